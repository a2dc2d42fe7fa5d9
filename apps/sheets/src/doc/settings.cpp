#include "doc/settings.h"

#include <string>

#include "doc/layout.h"
#include "doc/layout_keys.h"
#include "model/locale_enums.h"

namespace sheets::doc {

DocSettings read_doc_settings(const crdt::Document& doc) {
  DocSettings settings;
  auto wb = get_map(doc, crdt::ROOT, keys::kWorkbook);
  if (!wb) return settings;
  auto map = get_map(doc, *wb, keys::kSettings);
  if (!map) return settings;
  if (auto code = get_text(doc, *map, keys::kCurrency)) {
    if (auto currency = model::parse_currency_code(*code)) settings.currency = static_cast<std::uint8_t>(*currency);
  }
  if (auto name = get_text(doc, *map, keys::kDateFormat)) {
    if (auto date = model::parse_date_format_name(*name)) settings.date_format = static_cast<std::uint8_t>(*date);
  }
  if (auto name = get_text(doc, *map, keys::kTimeFormat)) {
    if (auto time = model::parse_time_format_name(*name)) settings.time_format = static_cast<std::uint8_t>(*time);
  }
  return settings;
}

crdt::Result<void> write_doc_settings(crdt::Document& doc, DocSettings settings) {
  crdt::ObjId map = settings_map(doc);
  auto set = [&](std::string_view key, bool unset, std::string_view text) {
    return unset ? delete_key(doc, map, key) : put_scalar(doc, map, key, std::string(text));
  };
  const bool no_currency = settings.currency == DocSettings::kCurrencyUnset;
  const bool no_date = settings.date_format == DocSettings::kDateUnset;
  const bool no_time = settings.time_format == DocSettings::kTimeUnset;
  auto currency = no_currency ? std::string_view() : model::currency_code(static_cast<model::Currency>(settings.currency));
  auto date = no_date ? std::string_view() : model::date_format_name(static_cast<model::DateFormat>(settings.date_format));
  auto time = no_time ? std::string_view()
                      : model::time_format_name(settings.time_format == 1 ? model::TimeFormat::H12 : model::TimeFormat::H24);
  if (auto done = set(keys::kCurrency, no_currency, currency); !done) return done;
  if (auto done = set(keys::kDateFormat, no_date, date); !done) return done;
  return set(keys::kTimeFormat, no_time, time);
}

}  // namespace sheets::doc
