#include "interchange/xml_text.h"

#include <unicode/utf8.h>

#include <cstdint>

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

}  // namespace sheets::interchange
