/*
 * Reads and writes the JSON form of SheetsAction and SheetsOperation, whose alternatives each
 * carry a kName and whose records expose their fields through field_count, field_index and the
 * field visitors. A variant is read from its bare name, which is allowed only when it has no
 * fields, or from an object with exactly one member: the name, whose value is null or the record.
 * A record is read from an object with its fields by name in any order, or from an array with its
 * fields in declaration order. All readers share one JsonReader; a reader that meets bad input
 * records a message through fail or invalid_type and returns false, and the decode functions
 * return that recorded error.
 */
#include "actions/action_json.h"

#include <charconv>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "actions/record_text.h"

namespace sheets::actions {
namespace {

// read_map_form uses this to let an absent field pass when its type is an optional.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class Variant>
struct VariantNames;
// Collects each alternative's kName in alternative order, so a name's position equals the variant
// index that emplace_alternative expects.
template <class... Alternative>
struct VariantNames<std::variant<Alternative...>> {
  static constexpr std::array<std::string_view, sizeof...(Alternative)> kNames{Alternative::kName...};
};

// Returns N when the name is absent; callers compare the result with names.size().
template <std::size_t N>
std::size_t find_name(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return i;
  }
  return N;
}

// Builds a backtick-quoted list for the message; for example, names {A, B} give "`A`, `B`". The
// result of reader.fail is returned as the read's failure.
template <std::size_t N>
bool unknown_variant(JsonReader& reader, std::string_view found, const std::array<std::string_view, N>& names) {
  std::string list;
  for (std::size_t i = 0; i < N; ++i) {
    list += fmt::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
  }
  return reader.fail(fmt::format("unknown variant `{}`, expected one of {}", found, list));
}

// For example, ("struct X", 1) gives "struct X with 1 element" and ("struct X", 3) gives "struct X
// with 3 elements".
std::string length_text(std::string_view expecting, std::size_t fields) {
  return fmt::format("{} with {} element{}", expecting, fields, fields == 1 ? "" : "s");
}

bool invalid_length(JsonReader& reader, std::size_t found, std::string_view expected) {
  return reader.fail(fmt::format("invalid length {}, expected {}", found, expected));
}

// ---- field values

bool read_unsigned(JsonReader& reader, std::uint64_t max, std::string_view expecting, std::uint64_t& out) {
  // The sign is checked through the negative flag. Digits that overflow 64 bits make from_chars
  // report an error, and leftover characters leave ptr short of last, so all of these, and a value
  // above max, give the same invalid value message.
  if (reader.peek() != JsonReader::Next::Number) return reader.invalid_type(expecting);
  auto number = reader.read_number();
  if (!number) return false;
  if (!number->integral) {
    return reader.fail(fmt::format("invalid type: floating point `{}`, expected {}", number->text, expecting));
  }
  const char* first = number->text.data();
  const char* last = first + number->text.size();
  auto parsed = std::from_chars(first, last, out);
  if (number->negative || parsed.ec != std::errc{} || parsed.ptr != last || out > max) {
    return reader.fail(fmt::format("invalid value: integer `{}`, expected {}", number->text, expecting));
  }
  return true;
}

bool read_value(JsonReader& reader, std::uint64_t& out) {
  return read_unsigned(reader, std::numeric_limits<std::uint64_t>::max(), "an integer from 0 to 18446744073709551615",
                       out);
}

// The narrowing cast keeps the value, because read_unsigned has already rejected anything above
// the 32-bit maximum.
bool read_value(JsonReader& reader, std::uint32_t& out) {
  std::uint64_t value = 0;
  if (!read_unsigned(reader, std::numeric_limits<std::uint32_t>::max(), "an integer from 0 to 4294967295", value)) {
    return false;
  }
  out = static_cast<std::uint32_t>(value);
  return true;
}

bool read_value(JsonReader& reader, std::string& out) {
  if (reader.peek() != JsonReader::Next::String) return reader.invalid_type("a string");
  auto text = reader.read_string();
  if (!text) return false;
  out = std::move(*text);
  return true;
}

bool read_value(JsonReader& reader, bool& out) {
  auto next = reader.peek();
  if (next != JsonReader::Next::True && next != JsonReader::Next::False) return reader.invalid_type("a boolean");
  auto value = reader.read_bool();
  if (!value) return false;
  out = *value;
  return true;
}

// A value name as a string, or an object whose single member is the name with null.
template <NamedEnum E>
bool read_value(JsonReader& reader, E& out) {
  // The enumerator is cast from the name's position, so kNames must list the names in enumerator
  // order starting at 0.
  constexpr auto& names = EnumNames<E>::kNames;
  std::string expecting = fmt::format("enum {}", EnumNames<E>::kEnum);
  auto pick = [&](std::string_view name) {
    std::size_t index = find_name(names, name);
    if (index == names.size()) return unknown_variant(reader, name, names);
    out = static_cast<E>(index);
    return true;
  };
  switch (reader.peek()) {
    case JsonReader::Next::String: {
      auto name = reader.read_string();
      return name && pick(*name);
    }
    // The object form is {"Name":null}, with exactly one member.
    case JsonReader::Next::Object: {
      reader.begin_object();
      auto name = reader.next_key();
      // A missing key means either a reader error, which is already recorded, or an empty object,
      // which gets its own message.
      if (!name) {
        return reader.failed() ? false : reader.fail(fmt::format("invalid value: empty map, expected {}", expecting));
      }
      if (!pick(*name)) return false;
      if (reader.peek() != JsonReader::Next::Null) return reader.invalid_type("unit variant");
      if (!reader.read_null()) return false;
      if (reader.next_key()) {
        return reader.fail(fmt::format("invalid value: map with more than one member, expected {}", expecting));
      }
      return !reader.failed();
    }
    default:
      return reader.invalid_type(expecting);
  }
}

// Declared ahead because reading a vector of records calls it before its definition.
template <FieldRecord T>
bool read_record(JsonReader& reader, T& out, std::string_view expecting, std::string_view length);

// A null clears the optional. Otherwise T is read into a local value, so out is left untouched
// when that read fails.
template <class T>
bool read_value(JsonReader& reader, std::optional<T>& out) {
  if (reader.peek() == JsonReader::Next::Null) {
    out.reset();
    return reader.read_null();
  }
  T value{};
  if (!read_value(reader, value)) return false;
  out = std::move(value);
  return true;
}

// The message strings are static, built once for each record type. Each element is appended before
// it is read.
template <FieldRecord T>
bool read_value(JsonReader& reader, std::vector<T>& out) {
  if (reader.peek() != JsonReader::Next::Array) return reader.invalid_type("a sequence");
  reader.begin_array();
  static const std::string expecting = fmt::format("struct {}", T::kName);
  static const std::string length = length_text(expecting, field_count<T>);
  while (reader.next_element()) {
    if (!read_record(reader, out.emplace_back(), expecting, length)) return false;
  }
  return !reader.failed();
}

// ---- records

template <FieldRecord T>
bool read_map_form(JsonReader& reader, T& out) {
  // seen[i] records that field i has been read, where i is the field's position as given by
  // field_index.
  constexpr std::size_t count = field_count<T>;
  std::array<bool, count> seen{};
  reader.begin_object();
  while (auto key = reader.next_key()) {
    // field_index returns count for an unknown key; its value is skipped, not rejected.
    std::size_t index = field_index<T>(*key);
    if (index == count) {
      if (!reader.skip_value()) return false;
      continue;
    }
    if (seen[index]) return reader.fail(fmt::format("duplicate field `{}`", T::kFields[index]));
    seen[index] = true;
    bool ok = false;
    // Dispatches to the read_value overload that matches the field's type.
    visit_field_at(out, index, [&](auto& field) { ok = read_value(reader, field); });
    if (!ok) return false;
  }
  // The loop also ends when next_key fails, so an end caused by an error must be told apart from
  // the end of the object.
  if (reader.failed()) return false;
  bool ok = true;
  std::size_t index = 0;
  // for_each_field walks the fields in the same order as field_index, so index lines up with seen.
  // Only the first missing required field is reported, because ok stops further fail calls.
  for_each_field(out, [&](std::string_view name, auto& field) {
    using Field = std::remove_cvref_t<decltype(field)>;
    if (ok && !seen[index] && !IsOptional<Field>::value) ok = reader.fail(fmt::format("missing field `{}`", name));
    ++index;
  });
  return ok;
}

template <FieldRecord T>
bool read_sequence_form(JsonReader& reader, T& out, std::string_view length) {
  reader.begin_array();
  bool ok = true;
  std::size_t found = 0;
  for_each_field(out, [&](std::string_view, auto& field) {
    if (!ok) return;
    // Too few elements: for a struct with 3 fields given [1,2], the message is "invalid length 2,
    // expected struct X with 3 elements".
    if (!reader.next_element()) {
      ok = reader.failed() ? false : invalid_length(reader, found, length);
      return;
    }
    ok = read_value(reader, field);
    ++found;
  });
  if (!ok) return false;
  // No element after the last field means the array had exactly the right length.
  if (!reader.next_element()) return !reader.failed();
  // Count the surplus elements for the message.
  do {
    if (!reader.skip_value()) return false;
    ++found;
  } while (reader.next_element());
  return reader.failed() ? false : invalid_length(reader, found, length);
}

template <FieldRecord T>
bool read_record(JsonReader& reader, T& out, std::string_view expecting, std::string_view length) {
  switch (reader.peek()) {
    case JsonReader::Next::Object:
      return read_map_form(reader, out);
    case JsonReader::Next::Array:
      return read_sequence_form(reader, out, length);
    default:
      return reader.invalid_type(expecting);
  }
}

// Calls visit(alternative) on the freshly emplaced alternative at the index.
template <class Variant, class Visit>
void emplace_alternative(Variant& variant, std::size_t index, Visit&& visit) {
  // The fold compares index with every alternative position and emplaces only at the one that
  // matches, replacing the previous alternative. An index out of range emplaces nothing, so
  // callers check the name first.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((index == I ? (visit(variant.template emplace<I>()), 0) : 0), ...);
  }(std::make_index_sequence<std::variant_size_v<Variant>>{});
}

template <class Variant>
bool read_tagged(JsonReader& reader, Variant& out, std::string_view enum_name) {
  constexpr auto& names = VariantNames<Variant>::kNames;
  switch (reader.peek()) {
    // The bare name form is accepted only for alternatives without fields; naming a struct variant
    // this way fails with a message.
    case JsonReader::Next::String: {
      auto name = reader.read_string();
      if (!name) return false;
      std::size_t index = find_name(names, *name);
      if (index == names.size()) return unknown_variant(reader, *name, names);
      bool ok = false;
      emplace_alternative(out, index, [&](auto& alternative) {
        using A = std::remove_cvref_t<decltype(alternative)>;
        if constexpr (field_count<A> == 0) {
          ok = true;
        } else {
          ok = reader.fail(
              fmt::format("invalid type: unit variant, expected struct variant {}::{}", enum_name, A::kName));
        }
      });
      return ok;
    }
    case JsonReader::Next::Object: {
      reader.begin_object();
      auto name = reader.next_key();
      if (!name) {
        if (reader.failed()) return false;
        return reader.fail(fmt::format("invalid value: empty map, expected enum {}", enum_name));
      }
      std::size_t index = find_name(names, *name);
      if (index == names.size()) return unknown_variant(reader, *name, names);
      bool ok = false;
      emplace_alternative(out, index, [&](auto& alternative) {
        using A = std::remove_cvref_t<decltype(alternative)>;
        // A unit alternative in the object form must have null as its value.
        if constexpr (field_count<A> == 0) {
          ok = reader.peek() == JsonReader::Next::Null
                   ? reader.read_null()
                   : reader.invalid_type(fmt::format("unit variant {}::{}", enum_name, A::kName));
        } else {
          std::string expecting = fmt::format("struct variant {}::{}", enum_name, A::kName);
          ok = read_record(reader, alternative, expecting, length_text(expecting, field_count<A>));
        }
      });
      if (!ok) return false;
      // A second member makes the whole value invalid, even after a complete payload.
      if (reader.next_key()) {
        return reader.fail(fmt::format("invalid value: map with more than one member, expected enum {}", enum_name));
      }
      return !reader.failed();
    }
    default:
      return reader.invalid_type(fmt::format("enum {}", enum_name));
  }
}

// A variant with fields as the object of one member named after it; one without as its bare name.
template <FieldRecord V>
void write_tagged(std::string& out, const V& variant) {
  // A variant with no fields is written as its bare name; otherwise it is written as
  // {"Name":payload}, which read_tagged reads back.
  if constexpr (field_count<V> == 0) {
    write_json_string(out, V::kName);
  } else {
    out.push_back('{');
    write_json_string(out, V::kName);
    out.push_back(':');
    write_json(out, variant);
    out.push_back('}');
  }
}

}  // namespace

void SheetsAction::serialize_json(std::string& out) const {
  std::visit([&](const auto& variant) { write_tagged(out, variant); }, value);
}

void SheetsOperation::serialize_json(std::string& out) const {
  std::visit([&](const auto& variant) { write_tagged(out, variant); }, value);
}

// The whole input must be read, so reader.finish must succeed as well. Any failure returns the
// error recorded in the reader.
tl::expected<SheetsAction, JsonError> decode_sheets_action(std::string_view bytes) {
  JsonReader reader(bytes);
  SheetsAction action;
  if (read_tagged(reader, action.value, "SheetsAction") && reader.finish()) return action;
  return tl::unexpected(reader.error());
}

tl::expected<SheetsOperation, JsonError> decode_sheets_operation(std::string_view bytes) {
  JsonReader reader(bytes);
  SheetsOperation operation;
  if (read_tagged(reader, operation.value, "SheetsOperation") && reader.finish()) return operation;
  return tl::unexpected(reader.error());
}

}  // namespace sheets::actions
