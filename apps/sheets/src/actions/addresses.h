// The address texts that name the workbook's elements to the suite: a kind, then colon-separated parts.
// Identities are written exactly as stored (nothing is escaped); numbers are zero-based decimals.
//
//   cell_address_text("s1", 1, 2)   // "sheets.cell:s1:1:2", the cell B3
//   sheet_open_entry("s1")          // {"sheets.sheet:s1", "open"}
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <kesp_actions/action_address.h>
#include <kesp_actions/action_context.h>

namespace sheets::actions {

// The kinds carried by resources and action targets.
inline constexpr std::string_view kWorkbookKind = "sheets.workbook";
inline constexpr std::string_view kSheetKind = "sheets.sheet";
inline constexpr std::string_view kRowKind = "sheets.row";
inline constexpr std::string_view kColumnKind = "sheets.column";
inline constexpr std::string_view kCellKind = "sheets.cell";
inline constexpr std::string_view kRangeKind = "sheets.range";
inline constexpr std::string_view kChartKind = "sheets.chart";
inline constexpr std::string_view kCommentKind = "sheets.comment";

// The workbook's address is its kind.
inline constexpr std::string_view kWorkbookAddress = kWorkbookKind;
inline constexpr std::string_view kOpenVerb = "open";

std::string sheet_address_text(std::string_view sheet_id);
std::string cell_address_text(std::string_view sheet_id, std::uint32_t col, std::uint32_t row);
std::string chart_address_text(std::string_view sheet_id, std::string_view chart_id);
std::string comment_address_text(std::string_view sheet_id, std::string_view comment_id);
// The sheet-wide target of an action over many cells: "sheets.range:{sheet}", titled "{n} cells".
kesp_actions::ActionTarget range_address_text(std::string_view sheet_id, std::size_t cells);

// An (address, verb) pair as search hits carry it.
kesp_actions::ActionAddress open_verb_entry(std::string address, std::string_view verb);
kesp_actions::ActionAddress sheet_open_entry(std::string_view sheet_id);
kesp_actions::ActionAddress cell_open_entry(std::string_view sheet_id, std::uint32_t col, std::uint32_t row);

}  // namespace sheets::actions
