/*
 * Turns arbitrary bytes into text that XML 1.0 can hold, and converts the XLSX "_xHHHH_" escapes
 * both ways. `walk_safe` is the one loop behind the three `append_` functions: printable ASCII
 * goes straight to a `put` function (plain, text-escaping or attribute-escaping), other bytes are
 * decoded with `model::utf8_char_at`, and stray bytes or refused code points become U+FFFD. The
 * string-returning functions reserve the input's size and call the matching `append_`.
 * `decode_xlsx_escapes` and `escape_xlsx_literals` both recognise an escape with `xlsx_escape_at`.
 */
#include "interchange/xml_text.h"

#include <cstdint>
#include <optional>

#include "model/utf8.h"

namespace sheets::interchange {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Below 0x20 only tab, line feed and carriage return pass; at or above it only U+FFFE and U+FFFF
// are refused.
bool allowed_code_point(char32_t c) {
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
  return c != 0xFFFE && c != 0xFFFF;
}

// Appends the text with replacements, passing each well-formed, allowed character to `put`.
template <class Put>
void walk_safe(std::string& out, std::string_view text, Put put) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Printable ASCII needs no decoding; bytes below 0x20 take the slow path so that controls are
    // checked, e.g. "\x01" decodes to scalar 1, is refused and becomes U+FFFD.
    if (byte >= 0x20 && byte < 0x80) {
      put(out, static_cast<char>(byte));
      ++i;
      continue;
    }
    // A byte that begins no well-formed sequence is a character of its own, so it gets one replacement.
    const model::Utf8Char c = model::utf8_char_at(text, i);
    if (c.stray || !allowed_code_point(c.scalar)) {
      out.append(kReplacement);
    } else if (c.scalar < 0x80) {
      put(out, static_cast<char>(c.scalar));
    } else {
      // Multi-byte characters are copied as their own bytes; the `put` functions only ever see
      // ASCII.
      out.append(text.substr(i, c.length));
    }
    i += c.length;
  }
}

// The code unit of an "_xHHHH_" escape at `at`; none when the text there is not one.
std::optional<std::uint16_t> xlsx_escape_at(std::string_view text, std::size_t at) {
  // An escape takes seven characters: "_x", four hex digits, "_". Callers pass `at` no greater
  // than the size, so the subtraction cannot wrap; the decoder passes i + 7 only after seven
  // characters were matched at i.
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
    // Four hex digits reach at most 0xFFFF, so the unit never overflows: "_x0041_" gives 0x41.
    unit = static_cast<std::uint16_t>(unit * 16 + digit);
  }
  return unit;
}

constexpr bool is_surrogate(std::uint16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
constexpr bool is_lead_surrogate(std::uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool is_trail_surrogate(std::uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Example: lead 0xD83D and trail 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
constexpr char32_t supplementary(std::uint16_t lead, std::uint16_t trail) {
  return 0x10000 + ((static_cast<char32_t>(lead) - 0xD800) << 10) + (static_cast<char32_t>(trail) - 0xDC00);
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

// Falls back to `put_text`, so "&", "<" and ">" are escaped in attributes too.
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
  for (std::size_t i = 0; i < text.size();) {
    const model::Utf8Char c = model::utf8_char_at(text, i);
    if (c.stray) return false;
    i += c.length;
  }
  return true;
}

// Unlike `walk_safe`, this keeps controls and U+FFFE; only ill-formed bytes are replaced.
std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const model::Utf8Char c = model::utf8_char_at(text, i);
    out.append(c.stray ? kReplacement : text.substr(i, c.length));
    i += c.length;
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
  // Without "_x" there can be no escape, so the text is copied unchanged.
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // An escape is tried only at an underscore, and a failed try copies that single byte, so
    // "__x0041_" decodes to "_A" from its second underscore.
    const std::optional<std::uint16_t> unit = text[i] == '_' ? xlsx_escape_at(text, i) : std::nullopt;
    if (!unit) {
      out.push_back(text[i++]);
      continue;
    }
    // A lead escape directly followed by a trail escape is one character and consumes 14
    // characters: "_xD83D__xDE00_" becomes the four UTF-8 bytes of U+1F600.
    if (is_lead_surrogate(*unit)) {
      const std::optional<std::uint16_t> trail = xlsx_escape_at(text, i + 7);
      if (trail && is_trail_surrogate(*trail)) {
        model::append_utf8(out, supplementary(*unit, *trail));
        i += 14;
        continue;
      }
    }
    // A lone surrogate has no UTF-8 form, so its seven characters are kept.
    if (is_surrogate(*unit)) {
      out.append(text.substr(i, 7));
    } else {
      model::append_utf8(out, *unit);
    }
    // Scanning resumes after the escape, so in "_x005F_x0041_" the "_x005F_" becomes "_" and the
    // following "x0041_" is copied as it stands.
    i += 7;
  }
  return out;
}

// Inserting "_x005F" before an escape's underscore makes that underscore the end of a "_x005F_"
// escape. Escapes sharing an underscore each get one: "_x0041_x0042_" becomes
// "_x005F_x0041_x005F_x0042_", which decodes back to the input.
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
