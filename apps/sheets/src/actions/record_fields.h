// The field list of an action record, so that the JSON writer and reader, the in-memory JSON value and
// the debug text walk every record the same way and in declaration order.
//
// A record names itself (`kName`), lists its field names in declaration order (`kFields`) and returns its
// fields as a tuple of references in the same order (`fields()`). The two lists are checked against
// each other at compile time.
//
//   for_each_field(cell_write, [](std::string_view name, const auto& value) { ... });  // "col", "row", ...
#pragma once

#include <concepts>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace sheets::actions {

template <class T>
concept FieldRecord = requires(const T& record) {
  { T::kName } -> std::convertible_to<std::string_view>;
  T::kFields.size();
  record.fields();
};

template <FieldRecord T>
inline constexpr std::size_t field_count = T::kFields.size();

// Calls visit(name, field) for every field in declaration order; the record may be const or not.
template <class T, class Visit>
void for_each_field(T& record, Visit&& visit) {
  using Record = std::remove_const_t<T>;
  auto fields = record.fields();
  static_assert(std::tuple_size_v<decltype(fields)> == Record::kFields.size(),
                "the field names and the field tuple of a record differ in length");
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (visit(Record::kFields[I], std::get<I>(fields)), ...);
  }(std::make_index_sequence<Record::kFields.size()>{});
}

// Calls visit(field) for the field at the position, if any.
template <class T, class Visit>
void visit_field_at(T& record, std::size_t index, Visit&& visit) {
  using Record = std::remove_const_t<T>;
  auto fields = record.fields();
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((index == I ? (visit(std::get<I>(fields)), 0) : 0), ...);
  }(std::make_index_sequence<Record::kFields.size()>{});
}

// The position of a field name, or kFields.size() when the record has no such field.
template <FieldRecord T>
constexpr std::size_t field_index(std::string_view name) {
  for (std::size_t i = 0; i < T::kFields.size(); ++i) {
    if (T::kFields[i] == name) {
      return i;
    }
  }
  return T::kFields.size();
}

}  // namespace sheets::actions
