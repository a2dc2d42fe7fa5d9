// The suite's locale setting as the program reads it from the settings file: currency, date style, time
// style and measurement system, none optional.
//
// `Currency`, `DateFormat` and `TimeFormat` are the engine's own enumerations; `Measurement` is carried
// here only. Each enumeration's value names (its JSON form) are listed in `EnumNames`, in declaration
// order, so a value's index is its position.
//
//   auto value = parse_settings_json(R"({"locale":{"currency":"EUR","date_format":"EU",
//                                        "time_format":"H24","measurement":"Metric"}})");
//   auto locale = Locale::from_settings_value((*value)["locale"]);   // locale->currency == Currency::EUR
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>
#include <tl/expected.hpp>

#include "actions/json_reader.h"
#include "model/locale_enums.h"

namespace sheets::actions {

enum class Measurement : std::uint8_t { Metric = 0, Imperial = 1 };

// The names of an enumeration's values, index = value.
template <class E>
struct EnumNames;

template <>
struct EnumNames<model::Currency> {
  static constexpr std::string_view kEnum = "Currency";
  static constexpr std::array<std::string_view, 9> kNames = [] {
    std::array<std::string_view, 9> names{};
    for (std::size_t i = 0; i < names.size(); ++i) {
      names[i] = model::kCurrencies[i].code;
    }
    return names;
  }();
};

template <>
struct EnumNames<model::DateFormat> {
  static constexpr std::string_view kEnum = "DateFormat";
  static constexpr std::array<std::string_view, 4> kNames = [] {
    std::array<std::string_view, 4> names{};
    for (std::size_t i = 0; i < names.size(); ++i) {
      names[i] = model::kDateFormatNames[i].second;
    }
    return names;
  }();
};

template <>
struct EnumNames<model::TimeFormat> {
  static constexpr std::string_view kEnum = "TimeFormat";
  static constexpr std::array<std::string_view, 2> kNames = [] {
    std::array<std::string_view, 2> names{};
    for (std::size_t i = 0; i < names.size(); ++i) {
      names[i] = model::kTimeFormatNames[i].second;
    }
    return names;
  }();
};

template <>
struct EnumNames<Measurement> {
  static constexpr std::string_view kEnum = "Measurement";
  static constexpr std::array<std::string_view, 2> kNames{"Metric", "Imperial"};
};

template <class E>
concept NamedEnum = requires { EnumNames<E>::kNames; };

template <NamedEnum E>
constexpr std::string_view enum_name(E value) {
  auto index = static_cast<std::size_t>(value);
  return index < EnumNames<E>::kNames.size() ? EnumNames<E>::kNames[index] : std::string_view{};
}

template <NamedEnum E>
constexpr std::optional<E> parse_enum_name(std::string_view name) {
  for (std::size_t i = 0; i < EnumNames<E>::kNames.size(); ++i) {
    if (EnumNames<E>::kNames[i] == name) {
      return static_cast<E>(i);
    }
  }
  return std::nullopt;
}

struct Locale {
  model::Currency currency = model::Currency::USD;
  model::DateFormat date_format = model::DateFormat::ISO;
  model::TimeFormat time_format = model::TimeFormat::H24;
  Measurement measurement = Measurement::Metric;

  // The locale from the value of the settings' "locale" member.
  static tl::expected<Locale, JsonError> from_settings_value(nlohmann::json value);
  // An object with the four members (others skipped) or an array of the four values in order.
  static tl::expected<Locale, JsonError> from_value(const nlohmann::json& value);

  friend bool operator==(const Locale&, const Locale&) = default;
};

// Reads the whole settings text as one JSON value (the strict reader of json_reader.h).
tl::expected<nlohmann::json, JsonError> parse_settings_json(std::string_view text);

}  // namespace sheets::actions
