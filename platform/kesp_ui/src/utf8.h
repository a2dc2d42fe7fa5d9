// Counting and splitting UTF-8 text by characters, as the platform's one reader (support/utf8.h) reads
// them: a byte that begins no well-formed sequence (overlong and truncated forms included) is a
// character of its own, so no input makes these loop or read out of bounds, and the toolkit splits
// text exactly as the application's text functions count it.
#pragma once

#include <support/utf8.h>

#include <cstddef>
#include <string_view>
#include <vector>

namespace kesp_ui::utf8 {

// Byte offsets of every character's start, followed by the text's length.
inline std::vector<std::size_t> scalar_boundaries(std::string_view text) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < text.size(); i += support::utf8_char_at(text, i).length) out.push_back(i);
  out.push_back(text.size());
  return out;
}

inline std::size_t count_scalars(std::string_view text) { return support::utf8_length(text); }

// The code point of the character text[start, end) as split above; U+FFFD for a stray byte.
inline char32_t decode_scalar(std::string_view text, std::size_t start, std::size_t end) {
  return support::utf8_char_at(text.substr(0, end), start).scalar;
}

}  // namespace kesp_ui::utf8
