// UTF-8 text read one character at a time: the one reader that the toolkit's text editing and
// rendering and the spreadsheet's text functions, formula tokenizer, reference tools and JSON reader
// share, so that they all split malformed text alike.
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
#include <cstring>
#include <string>
#include <string_view>

namespace support {

struct Utf8Char {
  char32_t scalar = 0;      // U+FFFD for a stray byte
  std::uint32_t length = 1;  // bytes, 1..4; 1 for a stray byte
  bool stray = false;       // the byte begins no well-formed sequence

  friend bool operator==(const Utf8Char&, const Utf8Char&) = default;
};

namespace detail {

// The well-formed sequences: the lead fixes the length and the range of the second byte (which
// excludes overlong forms, surrogates and values past U+10FFFF); later bytes are 0x80..0xBF.
inline Utf8Char utf8_multibyte_char_at(std::string_view text, std::size_t pos) {
  constexpr Utf8Char kStray{0xFFFD, 1, true};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  std::uint32_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return kStray;
  }
  if (text.size() - pos < length || byte(1) < low || byte(1) > high) {
    return kStray;
  }
  char32_t scalar = lead & (0x7F >> length);
  for (std::uint32_t i = 1; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) {
      return kStray;
    }
    scalar = (scalar << 6) | (byte(i) & 0x3F);
  }
  return {scalar, length, false};
}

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
inline std::size_t utf8_length(std::string_view text) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Eight ASCII bytes at a time: long texts are mostly ASCII.
    if (text.size() - pos >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + pos, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        pos += 8;
        count += 8;
        continue;
      }
    }
    pos += utf8_char_at(text, pos).length;
    ++count;
  }
  return count;
}

// The byte offset where character `chars` (0-based) begins; the text's size when it has no more
// characters than that.
inline std::size_t utf8_offset(std::string_view text, std::size_t chars) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < chars && pos < text.size(); ++n) {
    pos += utf8_char_at(text, pos).length;
  }
  return pos;
}

// Appends the encoding of a scalar value; a surrogate or a value past U+10FFFF appends U+FFFD.
inline void append_utf8(std::string& out, char32_t scalar) {
  if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
    scalar = 0xFFFD;
  }
  if (scalar < 0x80) {
    out.push_back(static_cast<char>(scalar));
  } else if (scalar < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  } else if (scalar < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  }
}

}  // namespace support
