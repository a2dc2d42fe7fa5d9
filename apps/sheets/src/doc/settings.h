// The workbook's own currency, date style and time style, which override the suite's locale for this
// workbook. Stored as three texts in the workbook's "settings" map; a missing or unreadable key means the
// setting is unset and the suite's value applies.
//
//   write_doc_settings(doc, DocSettings{DocSettings::kTimeUnset, 3, 1});  // date "Long", currency "EUR"
//   read_doc_settings(doc).currency == 1
#pragma once

#include <cstdint>

#include <crdt/document.h>

namespace sheets::doc {

// Members in packing order: time format, date format, currency (first byte first).
struct DocSettings {
  static constexpr std::uint8_t kTimeUnset = 2;
  static constexpr std::uint8_t kDateUnset = 255;
  static constexpr std::uint8_t kCurrencyUnset = 255;

  std::uint8_t time_format = kTimeUnset;     // model::TimeFormat: 0 H24, 1 H12
  std::uint8_t date_format = kDateUnset;     // model::DateFormat: 0 ISO, 1 US, 2 EU, 3 Long
  std::uint8_t currency = kCurrencyUnset;    // model::Currency: 0 USD ... 8 INR

  friend bool operator==(const DocSettings&, const DocSettings&) = default;
};

// Reads the three settings. Never writes: a workbook without "wb" or "settings" reads as all unset, so a
// refresh of a fresh workbook leaves its heads alone.
DocSettings read_doc_settings(const crdt::Document& doc);
// Replaces all three settings; an unset one is deleted. Creates "settings" when it is missing.
[[nodiscard]] crdt::Result<void> write_doc_settings(crdt::Document& doc, DocSettings settings);

}  // namespace sheets::doc
