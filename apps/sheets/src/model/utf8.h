// UTF-8 text read one character at a time: the one reader that the text functions, the formula
// tokenizer, the reference tools and the JSON reader share, so that they count malformed text alike.
//
// A character is a Unicode scalar value in its well-formed encoding (shortest form, no surrogates,
// at most U+10FFFF). A byte that does not begin such a sequence (a stray continuation byte, the lead
// of a truncated, overlong, surrogate or too large sequence, or a byte 0xF5..0xFF) is a character of
// its own, read as U+FFFD. Every byte therefore belongs to exactly one character, and a sequence is
// never split or merged differently by two readers.
//
//   utf8_length("stra\u00dfe") == 6, utf8_length("\x80" "abc") == 4
//   utf8_char_at("\u20ac!", 0) == Utf8Char{U'\u20ac', 3, false}
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sheets::model {

struct Utf8Char {
  char32_t scalar = 0;      // U+FFFD for a stray byte
  std::uint32_t length = 1;  // bytes, 1..4; 1 for a stray byte
  bool stray = false;       // the byte begins no well-formed sequence

  friend bool operator==(const Utf8Char&, const Utf8Char&) = default;
};

namespace detail {
Utf8Char utf8_multibyte_char_at(std::string_view text, std::size_t pos);
}  // namespace detail

// The character that begins at byte `pos`, which must be inside the text.
inline Utf8Char utf8_char_at(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) {
    return {lead, 1, false};
  }
  return detail::utf8_multibyte_char_at(text, pos);
}

// The number of characters of the text.
std::size_t utf8_length(std::string_view text);

// The byte offset where character `chars` (0-based) begins; the text's size when it has no more
// characters than that.
std::size_t utf8_offset(std::string_view text, std::size_t chars);

// Appends the encoding of a scalar value; a surrogate or a value past U+10FFFF appends U+FFFD.
void append_utf8(std::string& out, char32_t scalar);

}  // namespace sheets::model
