/*
 * Reads and writes the workbook's three locale overrides, which are stored as texts under the
 * workbook's settings map. Reading uses lookups that only query the document, and returns the
 * defaults when the workbook map or the settings map is absent. Writing gets the map through
 * settings_map, then puts or deletes each key in turn: currency, then date format, then time
 * format.
 */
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
  if (auto code = get_text(doc, *map, keys::kCurrency)) settings.currency = model::parse_currency_code(*code);
  if (auto name = get_text(doc, *map, keys::kDateFormat)) settings.date_format = model::parse_date_format_name(*name);
  if (auto name = get_text(doc, *map, keys::kTimeFormat)) settings.time_format = model::parse_time_format_name(*name);
  return settings;
}

crdt::Result<void> write_doc_settings(crdt::Document& doc, DocSettings settings) {
  crdt::ObjId map = settings_map(doc);
  // An unset setting's key is deleted; a set one holds the value's name.
  auto set = [&](std::string_view key, const auto& setting, auto name) {
    return setting ? put_scalar(doc, map, key, std::string(name(*setting))) : delete_key(doc, map, key);
  };
  // Stops at the first refusal, so a failed currency write leaves the date and time keys as they
  // were.
  if (auto done = set(keys::kCurrency, settings.currency, model::currency_code); !done) return done;
  if (auto done = set(keys::kDateFormat, settings.date_format, model::date_format_name); !done) return done;
  return set(keys::kTimeFormat, settings.time_format, model::time_format_name);
}

}  // namespace sheets::doc
