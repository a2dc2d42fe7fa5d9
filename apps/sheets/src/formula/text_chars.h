// Character-level views of UTF-8 text for the text functions: slicing and the first character by
// Unicode scalar value instead of by byte.
//
// Every length, position and count a text function works with is a number of characters as
// `model::utf8_length` counts them: a byte that does not begin well-formed UTF-8 is one character of
// its own, so a slice never cuts into the middle of a valid character. Example:
// char_slice("straße", 4, 2) is "ße".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sheets::formula {

// The characters [first, first + count) of the text, both clipped to its end.
std::string_view char_slice(std::string_view text, std::size_t first, std::size_t count);

// The last `count` characters of the text (all of it when it is shorter).
std::string_view char_suffix(std::string_view text, std::size_t count);

// The code point of the first character; U+FFFD for a stray byte, nothing (-1) when empty.
std::int32_t first_code_point(std::string_view text);

}  // namespace sheets::formula
