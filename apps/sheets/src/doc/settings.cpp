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

void write_doc_settings(crdt::Document& doc, DocSettings settings) {
  crdt::ObjId map = settings_map(doc);
  if (settings.currency != DocSettings::kCurrencyUnset) {
    put_scalar(doc, map, keys::kCurrency,
               std::string(model::currency_code(static_cast<model::Currency>(settings.currency))));
  } else {
    delete_key(doc, map, keys::kCurrency);
  }
  if (settings.date_format != DocSettings::kDateUnset) {
    put_scalar(doc, map, keys::kDateFormat,
               std::string(model::date_format_name(static_cast<model::DateFormat>(settings.date_format))));
  } else {
    delete_key(doc, map, keys::kDateFormat);
  }
  if (settings.time_format == DocSettings::kTimeUnset) {
    delete_key(doc, map, keys::kTimeFormat);
  } else {
    put_scalar(doc, map, keys::kTimeFormat,
               std::string(model::time_format_name(settings.time_format == 1 ? model::TimeFormat::H12
                                                                              : model::TimeFormat::H24)));
  }
}

}  // namespace sheets::doc
