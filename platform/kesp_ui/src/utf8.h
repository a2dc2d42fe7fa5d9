// Counting and splitting UTF-8 text by Unicode scalar values. Malformed bytes count as one scalar each,
// so no input makes these loop or read out of bounds.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace kesp_ui::utf8 {

inline std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// Byte offsets of every scalar's start, followed by the text's length.
inline std::vector<std::size_t> scalar_boundaries(std::string_view text) {
  std::vector<std::size_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    out.push_back(i);
    std::size_t n = sequence_length(static_cast<unsigned char>(text[i]));
    std::size_t j = 1;
    while (j < n && i + j < text.size() && (static_cast<unsigned char>(text[i + j]) & 0xC0) == 0x80) ++j;
    i += j;
  }
  out.push_back(text.size());
  return out;
}

inline std::size_t count_scalars(std::string_view text) { return scalar_boundaries(text).size() - 1; }

// The code point of the scalar text[start, end) as split above; U+FFFD for a malformed one.
inline char32_t decode_scalar(std::string_view text, std::size_t start, std::size_t end) {
  const auto lead = static_cast<unsigned char>(text[start]);
  const std::size_t n = end - start;
  if (n == 1) return lead < 0x80 ? char32_t(lead) : char32_t(0xFFFD);
  if (n != sequence_length(lead)) return 0xFFFD;
  char32_t cp = lead & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[start + i]) & 0x3F);
  const char32_t min_for_length[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < min_for_length[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
}

}  // namespace kesp_ui::utf8
