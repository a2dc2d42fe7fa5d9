// The constructors of `SheetsAction` that callers use instead of assembling records field by field.
#include <uuid/uuid.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "actions/sheets_action.h"
#include "model/ascii.h"
#include "model/cell_ref.h"
#include "model/number_format.h"
#include "model/numeric.h"

namespace sheets::actions {

// Returns a new random UUID as 36 lowercase characters. The 37-byte buffer leaves room for the
// terminator that `uuid_unparse_lower` writes, and the returned string drops it. Each call gives a
// different value, so each constructor below that calls this creates a distinct chart, comment,
// reply or sheet identity.
std::string new_identity() {
  uuid_t bytes;
  uuid_generate_random(bytes);
  char text[37];
  uuid_unparse_lower(bytes, text);
  return std::string(text, 36);
}

namespace {

// Turns an optional number format into its identity text with `model::format_id_string`; an absent
// format stays absent instead of becoming a default identity.
std::optional<std::string> format_id(const std::optional<model::NumberFormat>& format) {
  if (!format) return std::nullopt;
  return model::format_id_string(*format);
}

}  // namespace

SheetsAction SheetsAction::set_cell(std::uint64_t sheet, std::string sheet_id, std::uint32_t col, std::uint32_t row,
                                    std::string raw, std::optional<model::NumberFormat> format) {
  return SheetsAction{SetCell{sheet, std::move(sheet_id), col, row, std::move(raw), format_id(format)}};
}

// Makes one `CellWrite` per item, in the given order, moving each raw text out of the by-value
// vector. Duplicate positions are passed through as given.
SheetsAction SheetsAction::set_cells(std::uint64_t sheet, std::string sheet_id, std::vector<CellItem> cells) {
  std::vector<CellWrite> writes;
  writes.reserve(cells.size());
  for (CellItem& cell : cells) writes.push_back(CellWrite{cell.col, cell.row, std::move(cell.raw), format_id(cell.format)});
  return SheetsAction{SetCells{sheet, std::move(sheet_id), std::move(writes)}};
}

// Unlike `set_cells`, every item here carries a format, so each write always has a format
// identity.
SheetsAction SheetsAction::set_formats(std::uint64_t sheet, std::string sheet_id, std::vector<FormatItem> cells) {
  std::vector<FormatWrite> writes;
  writes.reserve(cells.size());
  for (const FormatItem& cell : cells) writes.push_back(FormatWrite{cell.col, cell.row, model::format_id_string(cell.format)});
  return SheetsAction{SetFormats{sheet, std::move(sheet_id), std::move(writes)}};
}

// The bool picks one of the two chart kinds, "line" or "column", the same two that
// `parse_chart_spec` accepts. The chart gets a fresh identity, and the corner cells are passed
// through without checks.
SheetsAction SheetsAction::put_chart(std::uint64_t sheet, std::string sheet_id, std::string title, bool line,
                                     std::uint32_t c0, std::uint32_t r0, std::uint32_t c1, std::uint32_t r1) {
  return SheetsAction{PutChart{sheet, std::move(sheet_id), new_identity(), std::move(title), line ? "line" : "column",
                               c0, r0, c1, r1}};
}

SheetsAction SheetsAction::put_comment(std::uint64_t sheet, std::string sheet_id, std::uint32_t c0, std::uint32_t r0,
                                       std::uint32_t c1, std::uint32_t r1, std::string author, std::string body) {
  return SheetsAction{
      PutComment{sheet, std::move(sheet_id), new_identity(), c0, r0, c1, r1, std::move(author), std::move(body)}};
}

// Replies to the comment named by `comment_id`; only the reply's own identity is new.
SheetsAction SheetsAction::reply_comment(std::uint64_t sheet, std::string sheet_id, std::string comment_id,
                                         std::string author, std::string body) {
  return SheetsAction{ReplyComment{sheet, std::move(sheet_id), std::move(comment_id), new_identity(), std::move(author),
                                   std::move(body)}};
}

SheetsAction SheetsAction::edit_comment(std::uint64_t sheet, std::string sheet_id, std::string comment_id,
                                        std::string body) {
  return SheetsAction{EditComment{sheet, std::move(sheet_id), std::move(comment_id), std::move(body)}};
}

SheetsAction SheetsAction::rename_sheet(std::uint64_t idx, std::string sheet_id, std::string name) {
  return SheetsAction{RenameSheet{idx, std::move(sheet_id), std::move(name)}};
}

SheetsAction SheetsAction::duplicate_sheet(std::uint64_t idx, std::string sheet_id) {
  // The copy's new sheet identity is minted here, so re-sending the same action refers to the same
  // copy.
  return SheetsAction{DuplicateSheet{idx, std::move(sheet_id), new_identity()}};
}

SheetsAction SheetsAction::add_sheet(std::string name) { return SheetsAction{AddSheet{std::move(name), new_identity()}}; }

SheetsAction SheetsAction::insert_sheet(std::uint64_t at, std::optional<std::string> before_sheet_id,
                                        std::optional<std::string> after_sheet_id, std::string name) {
  return SheetsAction{
      InsertSheet{at, std::move(before_sheet_id), std::move(after_sheet_id), std::move(name), new_identity()}};
}

SheetsAction SheetsAction::import_sheets(std::vector<ImportedSheet> sheets) {
  return SheetsAction{ImportSheets{std::move(sheets)}};
}

// Parses "title | kind | range", trimming each part. Exactly two bars are needed: "Sales | Line |
// A1:B4" gives title "Sales", kind "line" (lower-cased, so any case is accepted) and the range's
// corners. A wrong part count, an unknown kind or an unreadable range gives nothing. Unlike
// `put_chart`, the caller supplies the chart identity.
std::optional<SheetsAction> parse_chart_spec(std::uint64_t sheet, std::string sheet_id, std::string chart_id,
                                             std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t bar = text.find('|', start);
    // When no bar is left, `substr` with `npos` takes the rest of the text, so the last part is
    // added before the loop stops.
    parts.push_back(model::trim_white_space(text.substr(start, bar == std::string_view::npos ? bar : bar - start)));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (parts.size() != 3) return std::nullopt;

  const std::string kind = model::ascii_lower(std::string(parts[1]));
  if (kind != "column" && kind != "line") return std::nullopt;

  const std::optional<model::CellRange> cells = model::parse_a1_range(parts[2]);
  if (!cells) return std::nullopt;

  return SheetsAction{action::PutChart{sheet, std::move(sheet_id), std::move(chart_id), std::string(parts[0]),
                                       std::move(kind), cells->c0, cells->r0, cells->c1, cells->r1}};
}

}  // namespace sheets::actions
