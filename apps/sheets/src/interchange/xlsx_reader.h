// Reading the sheets of an XLSX workbook into interchange sheets.
//
// Every worksheet of the workbook, in workbook order, with its cells at their positions: numbers,
// shared, inline and rich texts, booleans, errors, and formulas (shared formulas expanded per cell) with
// their cached results. Cells whose number format shows a date import as date serials with the ISO date
// format, those showing only a time with the H24 time format; a workbook in the 1904 date system has its
// date serials moved by 1,462 days to the system's own 1899-12-30 origin. A damaged or hostile file
// (ZIP, XML, limits) fails with a message.
//
//   auto sheets = import_xlsx_sheets("book.xlsx");
#pragma once

#include <filesystem>
#include <string_view>

#include "interchange/imported_cells.h"

namespace sheets::interchange {

// Reads from the file's descriptor; `counters`, when given, receives what the read took, also when it
// fails.
ImportedSheets import_xlsx_sheets(ImportFile file, const ReadLimits& limits = {}, ReadCounters* counters = nullptr);
// Opens the file (`open_import_file`, within the import size limit) and reads it.
ImportedSheets import_xlsx_sheets(const std::filesystem::path& path, const ReadLimits& limits = {},
                                 ReadCounters* counters = nullptr);

// What a number format code shows, for the formats that make a number a date or a time.
enum class NumberFormatShows { Number, Date, Time };
NumberFormatShows classify_number_format(std::string_view code);

}  // namespace sheets::interchange
