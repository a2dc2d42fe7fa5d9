// Writing action records as text: the compact JSON form and the debug form for logs, both walking the
// record's fields in declaration order (record_fields.h).
//
// JSON: no white space; strings escape the quotation mark, the reverse solidus and the control characters
// below 0x20, every other byte is copied; an absent optional value is null; an enumeration value is its
// name. Debug: `Name { field: value, ... }`, texts quoted as in JSON, an absent value as `none`.
//
//   std::string out;
//   write_json(out, CellWrite{1, 2, "x", std::nullopt});   // {"col":1,"row":2,"raw":"x","fmt":null}
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/locale.h"
#include "actions/record_fields.h"

namespace sheets::actions {

inline void write_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    out.push_back('\\');
    switch (c) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '\n':
        out.push_back('n');
        break;
      case '\r':
        out.push_back('r');
        break;
      case '\t':
        out.push_back('t');
        break;
      case '\b':
        out.push_back('b');
        break;
      case '\f':
        out.push_back('f');
        break;
      default:
        out.append("u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(text.substr(run));
  out.push_back('"');
}

template <std::unsigned_integral T>
void write_unsigned(std::string& out, T value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// ---- JSON

inline void write_json(std::string& out, std::uint64_t value) { write_unsigned(out, value); }
inline void write_json(std::string& out, std::uint32_t value) { write_unsigned(out, value); }
inline void write_json(std::string& out, bool value) { out.append(value ? "true" : "false"); }
inline void write_json(std::string& out, const std::string& value) { write_json_string(out, value); }

template <NamedEnum E>
void write_json(std::string& out, E value) {
  write_json_string(out, enum_name(value));
}

template <class T>
void write_json(std::string& out, const std::optional<T>& value);
template <class T>
void write_json(std::string& out, const std::vector<T>& values);

template <FieldRecord T>
void write_json(std::string& out, const T& record) {
  out.push_back('{');
  bool first = true;
  for_each_field(record, [&](std::string_view name, const auto& value) {
    if (!first) out.push_back(',');
    first = false;
    write_json_string(out, name);
    out.push_back(':');
    write_json(out, value);
  });
  out.push_back('}');
}

template <class T>
void write_json(std::string& out, const std::optional<T>& value) {
  if (value) {
    write_json(out, *value);
  } else {
    out.append("null");
  }
}

template <class T>
void write_json(std::string& out, const std::vector<T>& values) {
  out.push_back('[');
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out.push_back(',');
    write_json(out, values[i]);
  }
  out.push_back(']');
}

// ---- debug text

inline void write_debug(std::string& out, std::uint64_t value) { write_unsigned(out, value); }
inline void write_debug(std::string& out, std::uint32_t value) { write_unsigned(out, value); }
inline void write_debug(std::string& out, bool value) { out.append(value ? "true" : "false"); }
inline void write_debug(std::string& out, const std::string& value) { write_json_string(out, value); }

template <NamedEnum E>
void write_debug(std::string& out, E value) {
  out.append(enum_name(value));
}

template <class T>
void write_debug(std::string& out, const std::optional<T>& value);
template <class T>
void write_debug(std::string& out, const std::vector<T>& values);

template <FieldRecord T>
void write_debug(std::string& out, const T& record) {
  out.append(T::kName);
  if (T::kFields.empty()) return;
  out.append(" {");
  bool first = true;
  for_each_field(record, [&](std::string_view name, const auto& value) {
    out.append(first ? " " : ", ");
    first = false;
    out.append(name);
    out.append(": ");
    write_debug(out, value);
  });
  out.append(" }");
}

template <class T>
void write_debug(std::string& out, const std::optional<T>& value) {
  if (value) {
    write_debug(out, *value);
  } else {
    out.append("none");
  }
}

template <class T>
void write_debug(std::string& out, const std::vector<T>& values) {
  out.push_back('[');
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out.append(", ");
    write_debug(out, values[i]);
  }
  out.push_back(']');
}

template <class T>
std::string debug_text(const T& record) {
  std::string out;
  write_debug(out, record);
  return out;
}

}  // namespace sheets::actions
