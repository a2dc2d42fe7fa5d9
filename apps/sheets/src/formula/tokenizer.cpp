#include "formula/tokenizer.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <optional>

#include "model/numeric.h"

namespace sheets::formula {
namespace {

using model::FormulaError;

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_ascii_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }


}  // namespace

std::u32string decode_utf8(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t c = 0;
    char32_t min = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2, c = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, c = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, c = lead & 0x07, min = 0x10000;
    }
    bool valid = length != 0 && i + length <= utf8.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    if (valid && c >= min && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) {
      out.push_back(c);
      i += length;
    } else {
      out.push_back(0xFFFD);
      ++i;
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

FormulaScanner::FormulaScanner(std::string_view utf8) : chars(decode_utf8(utf8)) {}

bool is_white_space(char32_t c) {
  if (c < 0x80) {
    return c == U' ' || (c >= 0x09 && c <= 0x0D);
  }
  return c <= 0x10FFFF && u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_identifier_char(char32_t c) {
  return is_ascii_digit(c) || is_ascii_letter(c) || c == U'$' || c == U'.' || c == U'_';
}

void skip_to_quote(FormulaScanner& scanner) {
  while (!scanner.at_end() && scanner.peek() != U'"') {
    ++scanner.pos;
  }
}

void scan_reference_chars(FormulaScanner& scanner) {
  while (!scanner.at_end() && (is_ascii_digit(scanner.peek()) || is_ascii_letter(scanner.peek()) || scanner.peek() == U'$')) {
    ++scanner.pos;
  }
}

void scan_number_chars(FormulaScanner& scanner) {
  while (!scanner.at_end() && (is_ascii_digit(scanner.peek()) || scanner.peek() == U'.')) {
    ++scanner.pos;
  }
}

void scan_digits(FormulaScanner& scanner) {
  while (!scanner.at_end() && is_ascii_digit(scanner.peek())) {
    ++scanner.pos;
  }
}

void scan_identifier_chars(FormulaScanner& scanner) {
  while (!scanner.at_end() && is_identifier_char(scanner.peek())) {
    ++scanner.pos;
  }
}

void skip_whitespace(FormulaScanner& scanner) {
  while (!scanner.at_end() && is_white_space(scanner.peek())) {
    ++scanner.pos;
  }
}

// Works on the UTF-8 bytes: every character that means something is ASCII, a multi-byte character
// can only be white space or part of a string, and a double quote byte never occurs inside one.
tl::expected<std::vector<FormulaToken>, FormulaError> tokenize_formula(std::string_view text) {
  std::vector<FormulaToken> tokens;
  tokens.reserve(text.size() / 2 + 1);
  if (auto read = tokenize_formula(text, tokens); !read) {
    return tl::unexpected(read.error());
  }
  return tokens;
}

tl::expected<void, FormulaError> tokenize_formula(std::string_view text, std::vector<FormulaToken>& tokens) {
  using Kind = FormulaToken::Kind;
  const std::size_t n = text.size();
  auto digit_at = [&](std::size_t i) { return i < n && text[i] >= '0' && text[i] <= '9'; };
  tokens.clear();
  auto push = [&](Kind kind, char op = 0) {
    FormulaToken token;
    token.kind = kind;
    token.op = op;
    tokens.push_back(token);
  };
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      // Outside strings a non-ASCII character is only allowed as white space.
      const std::size_t length = std::min<std::size_t>(
          n - i, (static_cast<unsigned char>(c) >= 0xF0) ? 4 : (static_cast<unsigned char>(c) >= 0xE0 ? 3 : 2));
      const std::u32string decoded = decode_utf8(text.substr(i, length));
      if (decoded.size() != 1 || !is_white_space(decoded.front())) {
        return tl::unexpected(FormulaError::Error);
      }
      i += length;
      continue;
    }
    if (is_white_space(static_cast<char32_t>(c))) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    if (digit_at(i) || c == '.') {
      while (digit_at(i) || (i < n && text[i] == '.')) {
        ++i;
      }
      if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t exponent = i + 1;
        if (exponent < n && (text[exponent] == '+' || text[exponent] == '-')) {
          ++exponent;
        }
        if (digit_at(exponent)) {
          i = exponent;
          while (digit_at(i)) {
            ++i;
          }
        }
      }
      const std::optional<double> value = model::parse_decimal(text.substr(start, i - start));
      if (!value) {
        return tl::unexpected(FormulaError::Error);
      }
      FormulaToken token;
      token.kind = Kind::Number;
      token.number = *value;
      tokens.push_back(token);
    } else if (c == '"') {
      const std::size_t close = text.find('"', i + 1);
      if (close == std::string_view::npos) {
        return tl::unexpected(FormulaError::Error);
      }
      FormulaToken token;
      token.kind = Kind::Text;
      token.text = text.substr(i + 1, close - i - 1);
      tokens.push_back(token);
      i = close + 1;
    } else if (c == '%' || c == '&' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == '-' ||
               c == '/' || c == ':' || c == '^') {
      ++i;
      push(Kind::Op, c);
    } else if (c == '<') {
      ++i;
      if (i < n && text[i] == '=') {
        ++i;
        push(Kind::Le);
      } else if (i < n && text[i] == '>') {
        ++i;
        push(Kind::Ne);
      } else {
        push(Kind::Lt);
      }
    } else if (c == '>') {
      ++i;
      if (i < n && text[i] == '=') {
        ++i;
        push(Kind::Ge);
      } else {
        push(Kind::Gt);
      }
    } else if (c == '=') {
      ++i;
      push(Kind::Eq);
    } else if (is_ascii_letter(static_cast<char32_t>(c)) || c == '$' || c == '_') {
      while (i < n && is_identifier_char(static_cast<char32_t>(text[i]))) {
        ++i;
      }
      FormulaToken token;
      token.kind = Kind::Ident;
      token.text = text.substr(start, i - start);
      tokens.push_back(token);
    } else if (text.substr(i, 5) == "#REF!") {
      i += 5;
      push(Kind::RefError);
    } else {
      return tl::unexpected(FormulaError::Error);
    }
  }
  if (tokens.empty()) {
    return tl::unexpected(FormulaError::Error);
  }
  return {};
}

}  // namespace sheets::formula
