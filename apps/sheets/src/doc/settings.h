// The workbook's own currency, date style and time style, which override the suite's locale for this
// workbook. Stored as three texts in the workbook's "settings" map; a missing or unreadable key means the
// setting is unset and the suite's value applies.
//
//   write_doc_settings(doc, DocSettings{std::nullopt, model::DateFormat::Long, model::Currency::EUR});
//   read_doc_settings(doc).currency == model::Currency::EUR
#pragma once

#include <optional>

#include <crdt/document.h>

#include "model/locale_enums.h"

namespace sheets::doc {

// Each setting absent when it is unset.
struct DocSettings {
  std::optional<model::TimeFormat> time_format;
  std::optional<model::DateFormat> date_format;
  std::optional<model::Currency> currency;

  friend bool operator==(const DocSettings&, const DocSettings&) = default;
};

// Reads the three settings. Never writes: a workbook without "wb" or "settings" reads as all unset, so a
// refresh of a fresh workbook leaves its heads alone.
DocSettings read_doc_settings(const crdt::Document& doc);
// Replaces all three settings; an unset one is deleted. Creates "settings" when it is missing.
[[nodiscard]] crdt::Result<void> write_doc_settings(crdt::Document& doc, DocSettings settings);

}  // namespace sheets::doc
