#include "actions/locale.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace sheets::actions {
namespace {

// The engine's tables are listed in value order; the name lists above rely on it.
constexpr bool tables_in_value_order() {
  // Evaluated at compile time. Each engine table entry's enum value must equal its index, because
  // `EnumNames` builds each name list by index. Reordering a table then breaks the build instead
  // of silently mismatching names.
  for (std::size_t i = 0; i < model::kCurrencies.size(); ++i) {
    if (static_cast<std::size_t>(model::kCurrencies[i].currency) != i) return false;
  }
  for (std::size_t i = 0; i < model::kDateFormatNames.size(); ++i) {
    if (static_cast<std::size_t>(model::kDateFormatNames[i].first) != i) return false;
  }
  for (std::size_t i = 0; i < model::kTimeFormatNames.size(); ++i) {
    if (static_cast<std::size_t>(model::kTimeFormatNames[i].first) != i) return false;
  }
  return true;
}
static_assert(tables_in_value_order());

constexpr std::string_view kLocaleExpecting = "struct Locale";
constexpr std::string_view kLocaleLength = "struct Locale with 4 elements";
constexpr std::array<std::string_view, 4> kLocaleFields{"currency", "date_format", "time_format", "measurement"};

// Line and column 0: these errors concern a value in memory, not a place in the text.
JsonError value_error(std::string message) { return JsonError{std::move(message), 0, 0}; }

// Uses the same wording as `JsonReader::describe_next`, so errors about in-memory values read like
// the reader's own. Objects and any remaining JSON types are reported as "map".
std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", value.get<double>());
    case nlohmann::json::value_t::string:
      return fmt::format("string \"{}\"", value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

JsonError invalid_type(const nlohmann::json& value, std::string_view expecting) {
  return value_error(fmt::format("invalid type: {}, expected {}", describe(value), expecting));
}

// Accepts either a bare name string, such as "EUR", or a one-member object whose value is null,
// such as {"EUR":null}. Any other member value fails as "expected unit variant". An unknown name
// lists every valid one: "XYZ" as a Measurement gives "unknown variant `XYZ`, expected one of
// `Metric`, `Imperial`".
template <NamedEnum E>
tl::expected<E, JsonError> enum_from_value(const nlohmann::json& value) {
  std::string expecting = fmt::format("enum {}", EnumNames<E>::kEnum);
  const std::string* name = nullptr;
  if (value.is_string()) {
    name = &value.get_ref<const std::string&>();
  } else if (value.is_object()) {
    if (value.size() != 1) {
      return tl::unexpected(value_error(fmt::format(
          "invalid value: {}, expected {}", value.empty() ? "empty map" : "map with more than one member", expecting)));
    }
    if (!value.begin().value().is_null()) return tl::unexpected(invalid_type(value.begin().value(), "unit variant"));
    name = &value.begin().key();
  } else {
    return tl::unexpected(invalid_type(value, expecting));
  }
  if (auto parsed = parse_enum_name<E>(*name)) return *parsed;
  std::string list;
  for (std::size_t i = 0; i < EnumNames<E>::kNames.size(); ++i) {
    list += fmt::format("{}`{}`", i == 0 ? "" : ", ", EnumNames<E>::kNames[i]);
  }
  return tl::unexpected(value_error(fmt::format("unknown variant `{}`, expected one of {}", *name, list)));
}

// The four member values in field order, each possibly missing.
tl::expected<Locale, JsonError> locale_from_parts(const std::array<const nlohmann::json*, 4>& parts) {
  // Missing fields are checked in field order, so only the first missing name is reported. The
  // enums are then converted in the same order, and the first failure is returned.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] == nullptr) return tl::unexpected(value_error(fmt::format("missing field `{}`", kLocaleFields[i])));
  }
  auto currency = enum_from_value<model::Currency>(*parts[0]);
  if (!currency) return tl::unexpected(currency.error());
  auto date = enum_from_value<model::DateFormat>(*parts[1]);
  if (!date) return tl::unexpected(date.error());
  auto time = enum_from_value<model::TimeFormat>(*parts[2]);
  if (!time) return tl::unexpected(time.error());
  auto measurement = enum_from_value<Measurement>(*parts[3]);
  if (!measurement) return tl::unexpected(measurement.error());
  return Locale{*currency, *date, *time, *measurement};
}

}  // namespace

// Takes the value by copy and decodes it with `from_value`.
tl::expected<Locale, JsonError> Locale::from_settings_value(nlohmann::json value) { return from_value(value); }

// An array must have exactly four values, in field order: three gives "invalid length 3, expected
// struct Locale with 4 elements". An object ignores members other than the four fields, and any of
// the four that is absent is reported as missing. Any other JSON type fails with "expected struct
// Locale".
tl::expected<Locale, JsonError> Locale::from_value(const nlohmann::json& value) {
  std::array<const nlohmann::json*, 4> parts{};
  if (value.is_array()) {
    if (value.size() != parts.size()) {
      return tl::unexpected(value_error(fmt::format("invalid length {}, expected {}", value.size(), kLocaleLength)));
    }
    for (std::size_t i = 0; i < parts.size(); ++i) parts[i] = &value[i];
    return locale_from_parts(parts);
  }
  if (value.is_object()) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      auto member = value.find(std::string(kLocaleFields[i]));
      if (member != value.end()) parts[i] = &member.value();
    }
    return locale_from_parts(parts);
  }
  return tl::unexpected(invalid_type(value, kLocaleExpecting));
}

// The value must be followed only by white space; `{} x` fails with "trailing characters". Reader
// errors keep their line and column.
tl::expected<nlohmann::json, JsonError> parse_settings_json(std::string_view text) {
  JsonReader reader(text);
  auto value = reader.read_json_value();
  if (value && reader.finish()) return std::move(*value);
  return tl::unexpected(reader.error());
}

}  // namespace sheets::actions
