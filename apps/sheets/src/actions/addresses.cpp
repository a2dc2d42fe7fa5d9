/*
 * Builds the suite's address texts by joining a kind constant and the given identities with colons
 * via fmt::format, and pairs addresses with verbs for search hits. The open entries reuse the
 * address builders with kOpenVerb, so a sheet or cell entry always matches the text the address
 * functions produce.
 */
#include "actions/addresses.h"

#include <fmt/format.h>

namespace sheets::actions {

std::string sheet_address_text(std::string_view sheet_id) { return fmt::format("{}:{}", kSheetKind, sheet_id); }

std::string cell_address_text(std::string_view sheet_id, std::uint32_t col, std::uint32_t row) {
  // Column comes before row, so cell (col 1, row 2) on "s1" gives "sheets.cell:s1:1:2".
  return fmt::format("{}:{}:{}:{}", kCellKind, sheet_id, col, row);
}

std::string chart_address_text(std::string_view sheet_id, std::string_view chart_id) {
  return fmt::format("{}:{}:{}", kChartKind, sheet_id, chart_id);
}

std::string comment_address_text(std::string_view sheet_id, std::string_view comment_id) {
  return fmt::format("{}:{}:{}", kCommentKind, sheet_id, comment_id);
}

kesp_actions::ActionTarget range_address_text(std::string_view sheet_id, std::size_t cells) {
  // The address names the whole sheet, and the cell count only reaches the title: 12 cells give
  // the title "12 cells".
  return kesp_actions::ActionTarget{fmt::format("{}:{}", kRangeKind, sheet_id), std::string(kRangeKind),
                                    fmt::format("{} cells", cells)};
}

kesp_actions::ActionAddress open_verb_entry(std::string address, std::string_view verb) {
  // The address is taken by value and moved into the pair, while the verb is copied.
  return kesp_actions::ActionAddress{std::move(address), std::string(verb)};
}

kesp_actions::ActionAddress sheet_open_entry(std::string_view sheet_id) {
  return open_verb_entry(sheet_address_text(sheet_id), kOpenVerb);
}

kesp_actions::ActionAddress cell_open_entry(std::string_view sheet_id, std::uint32_t col, std::uint32_t row) {
  return open_verb_entry(cell_address_text(sheet_id, col, row), kOpenVerb);
}

}  // namespace sheets::actions
