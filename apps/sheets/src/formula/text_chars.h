// Character-level views of UTF-8 text for the text functions: counting, slicing and decoding by
// Unicode scalar value instead of by byte.
//
// Every length, position and count a text function works with is a number of characters. A byte that
// does not begin well-formed UTF-8 counts as one character of its own (as in `utf8_length`), so a
// slice never cuts into the middle of a valid character. Example: char_count("straße") is 6 although
// the text has 7 bytes, and char_offset("straße", 5) is 6.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sheets::formula {

// The number of characters of the text.
std::size_t char_count(std::string_view text);

// The byte offset where character `chars` (0-based) begins; the text's size when it has no more
// characters than that.
std::size_t char_offset(std::string_view text, std::size_t chars);

// The characters [first, first + count) of the text, both clipped to its end.
std::string_view char_slice(std::string_view text, std::size_t first, std::size_t count);

// The last `count` characters of the text (all of it when it is shorter).
std::string_view char_suffix(std::string_view text, std::size_t count);

// The code point of the first character; U+FFFD for an ill-formed start, nothing (-1) when empty.
std::int32_t first_code_point(std::string_view text);

// Appends the UTF-8 form of a Unicode scalar value.
void append_code_point(std::string& out, std::uint32_t code_point);

}  // namespace sheets::formula
