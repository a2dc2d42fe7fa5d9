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

}  // namespace kesp_ui::utf8
