// The OpenDocument spreadsheet writer: every sheet of an export as one table of content.xml, in a ZIP
// archive whose first entry is the uncompressed "mimetype", then the manifest, then the content.
//
// Numbers are written as the double itself (the shortest plain decimal that reads back to it) with the
// cell's format as a style and its display text as the paragraph; formulas in the OpenFormula notation
// ("of:=SUM([.A1:.B2];[.C3])"), which LibreOffice computes. Texts pass through `escape_xml_text`, so
// characters XML cannot carry become U+FFFD. Large sparse sheets (over a million slots) write runs of
// empty cells and rows with repeat counts instead of one element per slot. The content is made row by
// row as the archive deflates it, so it is never held whole in memory.
//
//   auto written = write_ods("/tmp/out.ods", sheets);   // or the failure's text
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "doc/interchange_sheet.h"

namespace sheets::interchange {

inline constexpr std::string_view kOdsMimeType = "application/vnd.oasis.opendocument.spreadsheet";
// Sheets with more slots than this write empty runs with repeat counts.
inline constexpr std::size_t kOdsRepeatThreshold = 1'000'000;

// The manifest entry, exactly.
std::string_view ods_manifest();
// The content.xml document of the sheets.
std::string ods_content(std::span<const doc::InterchangeSheet> sheets);
// The table:formula value of a formula ("=A1+$B$1" -> "of:=[.A1]+[.$B$1]"), before attribute escaping:
// references as "[.A1]" and "[.A1:.B2]" with their "$" anchors kept, and "," between arguments as ";".
// A range's corners are put in order, its columns and its rows separately, and every column and row
// keeps its own anchor: "$B3:A$1" is written "[.A$1:.$B3]". Quoted strings are copied unchanged.
std::string ods_formula(std::string_view formula);
// The largest number of slots in a row of the sheet.
std::size_t max_row_width(const doc::InterchangeSheet& sheet);

tl::expected<void, std::string> write_ods(const std::filesystem::path& path,
                                          std::span<const doc::InterchangeSheet> sheets);

}  // namespace sheets::interchange
