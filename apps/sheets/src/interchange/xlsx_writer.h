// The XLSX export: what each sheet and cell is handed to the XLSX workbook writer (libxlsxwriter) as.
//
// Worksheet names are made valid and unique (at most 31 characters, none of [ ] : * ? / \, no
// apostrophe at either end, unique ignoring case); numbers are written as doubles with a number-format
// code, texts as strings (a literal "_xHHHH_" escaped), booleans as booleans, formulas with their
// cached results (a boolean or an error result with its own cell type). The library prints
// numbers with printf, so the export runs under the C locale whatever the process locale is; it prints
// 16 significant digits, so a double needing 17 comes back rounded (0.30000000000000004 as 0.3).
//
//   auto written = export_xlsx("/tmp/out.xlsx", sheets);   // or the failure's text
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "doc/interchange_sheet.h"
#include "model/number_format.h"

namespace sheets::interchange {

inline constexpr std::size_t kMaxXlsxSheetNameChars = 31;

// The number-format code of a format; none for General, Boolean and Text.
std::optional<std::string_view> xlsx_number_format(model::NumberFormat format);

// Every one of [ ] : * ? / \ replaced by "_".
std::string sanitize_sheet_name(std::string_view name);
std::string collect_sanitized_sheet_name(std::string_view name);

// The worksheet names of the sheets, in order: sanitized, "Sheet" when empty, cut to 31 characters, an
// apostrophe at either end replaced by "_", then made unique ignoring case with " (2)", " (3)", ...
std::vector<std::string> xlsx_sheet_names(std::span<const doc::InterchangeSheet> sheets);

// A formula cell of one worksheet whose result the library wrote as a text (t="str") but is a boolean
// or an error: its value as written, and the type and value it gets instead.
struct TypedResult {
  std::uint32_t row = 0;
  std::uint32_t col = 0;
  std::string_view written;  // "TRUE", "FALSE", "#DIV/0!", ...
  std::string_view type;     // "b" or "e"
  std::string_view value;    // "1", "0", "#DIV/0!", ...
};
using TypedResults = std::vector<TypedResult>;

// The worksheet XML with each listed cell given its type:
// <c r="A1" t="str"><f>1&gt;0</f><v>TRUE</v></c> becomes <c r="A1" t="b"><f>1&gt;0</f><v>1</v></c>, and
// <c r="A2" t="str"><f>1/0</f><v>#DIV/0!</v></c> becomes <c r="A2" t="e"><f>1/0</f><v>#DIV/0!</v></c>.
std::string mark_typed_result_cells(std::string_view sheet_xml, const TypedResults& cells);

tl::expected<void, std::string> export_xlsx(const std::filesystem::path& path,
                                            std::span<const doc::InterchangeSheet> sheets);

}  // namespace sheets::interchange
