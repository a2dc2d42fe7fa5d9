// Well-formed and malformed UTF-8 shared by the tests of every reader of text, so that each one is
// checked against the same counts: a byte that begins no well-formed sequence is one character.
#pragma once

#include <cstddef>
#include <string_view>

namespace support::testing {

struct Utf8Case {
  const char* what;
  std::string_view bytes;  // never holds a double quote
  std::size_t chars;       // characters, a stray byte counting as one
  bool well_formed;
  bool white_space;        // every character is white space
};

inline constexpr Utf8Case kUtf8Cases[] = {
    {"ascii", "abc", 3, true, false},
    {"two-byte", "stra\xC3\x9F" "e", 6, true, false},
    {"three-byte", "\xE2\x82\xAC", 1, true, false},
    {"four-byte", "\xF0\x9F\x98\x80", 1, true, false},
    {"largest scalar value", "\xF4\x8F\xBF\xBF", 1, true, false},
    {"the replacement character itself", "\xEF\xBF\xBD", 1, true, false},
    {"no-break space", "\xC2\xA0", 1, true, true},
    {"ideographic space", "\xE3\x80\x80", 1, true, true},
    {"two spaces", "\xC2\xA0\xE3\x80\x80", 2, true, true},
    {"stray continuation first", "\x80" "abc", 4, false, false},
    {"two stray continuations", "\x80\x80", 2, false, false},
    {"stray continuation after a character", "\xE2\x82\xAC\xBF", 2, false, false},
    {"truncated two-byte at the end", "\xC3", 1, false, false},
    {"truncated two-byte before ASCII", "\xC3" "a", 2, false, false},
    {"truncated three-byte", "\xE2\x82", 2, false, false},
    {"truncated three-byte before ASCII", "\xE2\x82" "a", 3, false, false},
    {"truncated four-byte", "\xF0\x9F\x98", 3, false, false},
    {"truncated space", "\xE3\x80", 2, false, false},
    {"lead before a whole character", "\xE2\xE2\x82\xAC", 2, false, false},
    {"overlong two-byte", "\xC0\xAF", 2, false, false},
    {"overlong two-byte with C1", "\xC1\xBF", 2, false, false},
    {"overlong three-byte", "\xE0\x80\xAF", 3, false, false},
    {"overlong no-break space", "\xE0\x82\xA0", 3, false, false},
    {"overlong four-byte", "\xF0\x82\x82\xAC", 4, false, false},
    {"high surrogate", "\xED\xA0\x80", 3, false, false},
    {"low surrogate", "\xED\xBF\xBF", 3, false, false},
    {"past U+10FFFF", "\xF4\x90\x80\x80", 4, false, false},
    {"lead F5", "\xF5\x80\x80\x80", 4, false, false},
    {"byte FF", "\xFF", 1, false, false},
    {"old five-byte form", "\xF8\x88\x80\x80\x80", 5, false, false},
};

}  // namespace support::testing
