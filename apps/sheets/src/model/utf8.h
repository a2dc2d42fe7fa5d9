// UTF-8 text read one character at a time, for the engine: the platform's one reader (support/utf8.h),
// which the toolkit's text editing and rendering share, so that every reader splits malformed text
// alike (a byte that begins no well-formed sequence is one character, read as U+FFFD).
//
//   utf8_length("\x80" "abc") == 4
#pragma once

#include <support/utf8.h>

namespace sheets::model {

using support::append_utf8;
using support::Utf8Char;
using support::utf8_char_at;
using support::utf8_length;
using support::utf8_offset;

}  // namespace sheets::model
