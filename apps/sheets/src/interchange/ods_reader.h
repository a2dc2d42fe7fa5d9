// Reading the sheets of an ODS spreadsheet into interchange sheets.
//
// Every table of the document's body, in order, with its cells at their positions: floats, percentages
// (Percent format), currencies (the currency's format when the system knows its code), dates and
// date-times (serials with the ISO date format), times and durations (day fractions with the H24 time
// format), booleans, strings with their paragraphs, spans and spaces, and formulas with their cached
// results. Repeated rows and columns cost one run when empty and are repeated only when they hold
// cells. A damaged or hostile file (ZIP, XML, limits) fails with a message.
//
//   auto sheets = import_ods_sheets("book.ods");
#pragma once

#include <filesystem>

#include "interchange/imported_cells.h"

namespace sheets::interchange {

// Reads from the file's descriptor; `counters`, when given, receives what the read took, also when it
// fails.
ImportedSheets import_ods_sheets(ImportFile file, const ReadLimits& limits = {}, ReadCounters* counters = nullptr);
// Opens the file (`open_import_file`, within the import size limit) and reads it.
ImportedSheets import_ods_sheets(const std::filesystem::path& path, const ReadLimits& limits = {},
                                 ReadCounters* counters = nullptr);

}  // namespace sheets::interchange
