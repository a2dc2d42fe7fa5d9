#include "formula/text_chars.h"

#include <unicode/utf8.h>

namespace sheets::formula {

namespace {

// Moves `pos` past one character; a byte that does not start a well-formed sequence is a character
// of its own.
std::size_t next_char(std::string_view text, std::size_t pos) {
  if (static_cast<unsigned char>(text[pos]) < 0x80) {
    return pos + 1;
  }
  std::int32_t i = static_cast<std::int32_t>(pos);
  UChar32 c = 0;
  U8_NEXT(text.data(), i, static_cast<std::int32_t>(text.size()), c);
  return c < 0 ? pos + 1 : static_cast<std::size_t>(i);
}

}  // namespace

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); pos = next_char(text, pos)) {
    ++count;
  }
  return count;
}

std::size_t char_offset(std::string_view text, std::size_t chars) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < chars && pos < text.size(); ++n) {
    pos = next_char(text, pos);
  }
  return pos;
}

std::string_view char_slice(std::string_view text, std::size_t first, std::size_t count) {
  const std::size_t begin = char_offset(text, first);
  const std::string_view rest = text.substr(begin);
  return rest.substr(0, char_offset(rest, count));
}

std::string_view char_suffix(std::string_view text, std::size_t count) {
  const std::size_t total = char_count(text);
  return count >= total ? text : text.substr(char_offset(text, total - count));
}

std::int32_t first_code_point(std::string_view text) {
  if (text.empty()) {
    return -1;
  }
  std::int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(text.data(), i, static_cast<std::int32_t>(text.size()), c);
  return c < 0 ? 0xFFFD : c;
}

void append_code_point(std::string& out, std::uint32_t code_point) {
  char buffer[U8_MAX_LENGTH];
  std::int32_t length = 0;
  UBool error = false;
  U8_APPEND(buffer, length, U8_MAX_LENGTH, static_cast<UChar32>(code_point), error);
  if (!error) {
    out.append(buffer, static_cast<std::size_t>(length));
  }
}

}  // namespace sheets::formula
