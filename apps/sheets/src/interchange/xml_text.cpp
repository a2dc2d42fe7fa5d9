#include "interchange/xml_text.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <optional>

namespace sheets::interchange {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool allowed_code_point(UChar32 c) {
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
  return c != 0xFFFE && c != 0xFFFF;
}

// Appends the text with replacements, passing each well-formed, allowed character to `put`.
template <class Put>
void walk_safe(std::string& out, std::string_view text, Put put) {
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const auto byte = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
    if (byte >= 0x20 && byte < 0x80) {
      put(out, static_cast<char>(byte));
      ++i;
      continue;
    }
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(text.data(), i, length, c);
    if (c < 0) {
      // One replacement per byte that does not begin a well-formed sequence.
      out.append(kReplacement);
      i = start + 1;
    } else if (!allowed_code_point(c)) {
      out.append(kReplacement);
    } else if (c < 0x80) {
      put(out, static_cast<char>(c));
    } else {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
}

// The code unit of an "_xHHHH_" escape at `at`; none when the text there is not one.
std::optional<std::uint16_t> xlsx_escape_at(std::string_view text, std::size_t at) {
  if (text.size() - at < 7 || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return std::nullopt;
  std::uint16_t unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    unit = static_cast<std::uint16_t>(unit * 16 + digit);
  }
  return unit;
}

void append_code_point(std::string& out, UChar32 c) {
  char bytes[U8_MAX_LENGTH];
  std::int32_t length = 0;
  UBool error = false;
  U8_APPEND(bytes, length, U8_MAX_LENGTH, c, error);
  if (!error) out.append(bytes, static_cast<std::size_t>(length));
}

void put_plain(std::string& out, char c) { out.push_back(c); }

void put_text(std::string& out, char c) {
  switch (c) {
    case '&': out.append("&amp;"); break;
    case '<': out.append("&lt;"); break;
    case '>': out.append("&gt;"); break;
    default: out.push_back(c);
  }
}

void put_attribute(std::string& out, char c) {
  switch (c) {
    case '"': out.append("&quot;"); break;
    case '\t': out.append("&#9;"); break;
    case '\n': out.append("&#10;"); break;
    case '\r': out.append("&#13;"); break;
    default: put_text(out, c);
  }
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    if (static_cast<unsigned char>(text[static_cast<std::size_t>(i)]) < 0x80) {
      ++i;
      continue;
    }
    UChar32 c = 0;
    U8_NEXT(text.data(), i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(text.data(), i, length, c);
    if (c < 0) {
      out.append(kReplacement);
      i = start + 1;
    } else {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  return out;
}

void append_xml_safe(std::string& out, std::string_view text) { walk_safe(out, text, put_plain); }
void append_xml_text(std::string& out, std::string_view text) { walk_safe(out, text, put_text); }
void append_xml_attribute(std::string& out, std::string_view text) { walk_safe(out, text, put_attribute); }

std::string xml_safe_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_xml_safe(out, text);
  return out;
}

std::string escape_xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_xml_text(out, text);
  return out;
}

std::string escape_xml_attribute(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_xml_attribute(out, text);
  return out;
}

std::string decode_xlsx_escapes(std::string_view text) {
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::optional<std::uint16_t> unit = text[i] == '_' ? xlsx_escape_at(text, i) : std::nullopt;
    if (!unit) {
      out.push_back(text[i++]);
      continue;
    }
    if (U16_IS_LEAD(*unit)) {
      const std::optional<std::uint16_t> trail = xlsx_escape_at(text, i + 7);
      if (trail && U16_IS_TRAIL(*trail)) {
        append_code_point(out, U16_GET_SUPPLEMENTARY(*unit, *trail));
        i += 14;
        continue;
      }
    }
    if (U16_IS_SURROGATE(*unit)) {
      out.append(text.substr(i, 7));
    } else {
      append_code_point(out, *unit);
    }
    i += 7;
  }
  return out;
}

std::string escape_xlsx_literals(std::string_view text) {
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_' && xlsx_escape_at(text, i)) {
      out.append("_x005F");
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace sheets::interchange
