/*
 * Counts and splits UTF-8 text by character and writes code points back as UTF-8. Multi-byte
 * sequences are checked strictly, and any byte that begins no well-formed sequence becomes one
 * character of length 1, read as U+FFFD. So every byte is always used, and counting, finding an
 * offset and decoding agree on where each character starts.
 */
#include "model/utf8.h"

#include <cstring>

namespace sheets::model {

namespace detail {

// The well-formed sequences: the lead fixes the length and the range of the second byte (which
// excludes overlong forms, surrogates and values past U+10FFFF); later bytes are 0x80..0xBF.
Utf8Char utf8_multibyte_char_at(std::string_view text, std::size_t pos) {
  // The stray result moves the reader on by one byte only, so a cut-off sequence such as E2 82 at
  // the end of the text is read byte by byte.
  constexpr Utf8Char kStray{0xFFFD, 1, true};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  std::uint32_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // C0 and C1 would only give overlong two-byte forms, F5 to FF give values past U+10FFFF, and 80
  // to BF are continuation bytes, so none of them can start a sequence.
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
  // Checked before any later byte is read, so that a short tail never reads past the text; pos
  // must be below the text's size.
  if (text.size() - pos < length || byte(1) < low || byte(1) > high) {
    return kStray;
  }
  // The lead keeps 5, 4 or 3 payload bits for lengths 2, 3 and 4; for C3 A9 this gives 0x03, then
  // (0x03 << 6) | 0x29 = U+00E9.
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

std::size_t utf8_length(std::string_view text) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Eight ASCII bytes at a time: long texts are mostly ASCII.
    if (text.size() - pos >= 8) {
      // memcpy avoids an unaligned load, and the mask tests the top bit of every byte, so the byte
      // order of the word does not matter.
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

// Stops at the end of the text when `chars` is more than the text holds, so the result is at most
// text.size().
std::size_t utf8_offset(std::string_view text, std::size_t chars) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < chars && pos < text.size(); ++n) {
    pos += utf8_char_at(text, pos).length;
  }
  return pos;
}

void append_utf8(std::string& out, char32_t scalar) {
  // Surrogates and values past U+10FFFF have no UTF-8 form and are written as U+FFFD, the three
  // bytes EF BF BD.
  if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
    scalar = 0xFFFD;
  }
  if (scalar < 0x80) {
    out.push_back(static_cast<char>(scalar));
  } else if (scalar < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  } else if (scalar < 0x10000) {
    // For example U+20AC becomes E2 82 AC: 0x20AC >> 12 is 2, (0x20AC >> 6) & 0x3F is 0x02, and
    // 0x20AC & 0x3F is 0x2C.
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

}  // namespace sheets::model
