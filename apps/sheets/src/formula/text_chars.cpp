/*
 * Turns character positions into byte offsets with `model::utf8_offset` and returns views into the
 * caller's text, valid only while that text lives. `char_suffix` counts every character first: for
 * "straße" (6 characters) and a count of 2 it starts at character 4, giving "ße".
 */
#include "formula/text_chars.h"

#include "model/utf8.h"

namespace sheets::formula {

std::string_view char_slice(std::string_view text, std::size_t first, std::size_t count) {
  const std::string_view rest = text.substr(model::utf8_offset(text, first));
  return rest.substr(0, model::utf8_offset(rest, count));
}

std::string_view char_suffix(std::string_view text, std::size_t count) {
  const std::size_t total = model::utf8_length(text);
  return count >= total ? text : text.substr(model::utf8_offset(text, total - count));
}

std::int32_t first_code_point(std::string_view text) {
  return text.empty() ? -1 : static_cast<std::int32_t>(model::utf8_char_at(text, 0).scalar);
}

}  // namespace sheets::formula
