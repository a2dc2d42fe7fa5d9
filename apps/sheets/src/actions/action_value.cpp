// The in-memory JSON value of an action, kept apart from the text reader and writer (action_json.cpp):
// only a caller that wants the value pays for building it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "actions/locale.h"
#include "actions/record_fields.h"
#include "actions/sheets_action.h"

namespace sheets::actions {
namespace {

// The scalar overloads map straight onto JSON numbers, booleans and strings. The record, optional
// and vector templates below call back into this overload set for each element or field.
nlohmann::json to_value(std::uint64_t value) { return value; }
nlohmann::json to_value(std::uint32_t value) { return value; }
nlohmann::json to_value(bool value) { return value; }
nlohmann::json to_value(const std::string& value) { return value; }
template <NamedEnum E>
nlohmann::json to_value(E value) {
  // An enum is written as the name enum_name gives it, not its number.
  return std::string(enum_name(value));
}
// These are declared before the record template so that a record's optional or vector field
// resolves to them, and so do nested containers.
template <class T>
nlohmann::json to_value(const std::optional<T>& value);
template <class T>
nlohmann::json to_value(const std::vector<T>& values);

template <FieldRecord T>
nlohmann::json to_value(const T& record) {
  nlohmann::json object = nlohmann::json::object();
  // Each field becomes a key under the name for_each_field passes, assigned in visiting order. A
  // repeated name keeps the later value.
  for_each_field(record, [&](std::string_view name, const auto& field) { object[std::string(name)] = to_value(field); });
  return object;
}

template <class T>
nlohmann::json to_value(const std::optional<T>& value) {
  // An empty optional still writes its key, with JSON null as the value.
  return value ? to_value(*value) : nlohmann::json(nullptr);
}

template <class T>
nlohmann::json to_value(const std::vector<T>& values) {
  nlohmann::json array = nlohmann::json::array();
  for (const T& value : values) array.push_back(to_value(value));
  return array;
}

}  // namespace

nlohmann::json SheetsAction::serialize_value() const {
  return std::visit(
      [](const auto& variant) {
        nlohmann::json object = nlohmann::json::object();
        // The result is a one-key object: the variant's kName maps to an object of its fields.
        object[std::string(variant.kName)] = to_value(variant);
        return object;
      },
      value);
}

}  // namespace sheets::actions
