/*
 * Turns the sheets a reader produced into the records of an import action. Each sheet's entries
 * are visited row by row and converted into a `CellWrite` by `imported_cell`, while running totals
 * of input bytes and of cells are checked against the action's limits, so a refusal can name the
 * sheet and the cell. A sheet gets a fresh identity and joins the output only after every one of
 * its cells has passed.
 */
#include "interchange/imported_sheets.h"

#include <fmt/format.h>

#include "actions/validation.h"
#include "interchange/imported_cells.h"
#include "interchange/reader_messages.h"
#include "model/number_format.h"
#include "model/numeric.h"
#include "model/typed_input.h"

namespace sheets::interchange {
namespace {

// General becomes no stored format; any other kind is stored as its format id string.
std::optional<std::string> stored_format(model::NumberFormat format) {
  if (format.kind == model::NumberFormatKind::General) return std::nullopt;
  return model::format_id_string(format);
}

actions::CellWrite imported_cell(std::uint32_t col, std::uint32_t row, const doc::InterchangeCell& cell,
                                 model::Currency currency) {
  // The formula is stored unchanged; when the cell has no format of its own, the format comes from
  // parsing its cached text as typed input.
  if (cell.formula) {
    model::NumberFormat format = cell.format;
    if (format.kind == model::NumberFormatKind::General) format = model::parse_typed_input(cell.text, currency).format;
    return actions::CellWrite{col, row, *cell.formula, stored_format(format)};
  }
  // Without a formula, both the raw input and the format come from parsing the text as typed
  // input.
  if (cell.format.kind == model::NumberFormatKind::General) {
    model::TypedInput typed = model::parse_typed_input(cell.text, currency);
    return actions::CellWrite{col, row, std::move(typed.raw), stored_format(typed.format)};
  }
  // Any other format keeps the text and the format exactly as they were read.
  return actions::CellWrite{col, row, cell.text, stored_format(cell.format)};
}

}  // namespace

tl::expected<ImportRecords, std::string> build_imported_sheets(std::span<const doc::InterchangeSheet> sheets,
                                                                model::Currency default_currency) {
  ImportRecords out;
  out.sheets.reserve(sheets.size());
  std::uint64_t bytes = 0;
  for (const doc::InterchangeSheet& sheet : sheets) {
    actions::ImportedSheet imported;
    imported.name = model::trim_white_space(sheet.name).empty() ? std::string("Imported") : sheet.name;
    // Rows in order and cells in column order within a row: the list is sorted by row, then column.
    for (std::size_t row = 0; row < sheet.row_count(); ++row) {
      for (const doc::InterchangeEntry& entry : sheet.row_cells(row)) {
        actions::CellWrite& cell =
            imported.cells.emplace_back(imported_cell(entry.col, static_cast<std::uint32_t>(row), entry.cell, default_currency));
        // The limits validation applies to the action, checked here first so that the refusal names the cell.
        bytes += cell.raw.size();
        // The single-cell limit is tested before the running total, so one oversized cell is
        // reported as too large rather than as the import overflowing.
        if (cell.raw.size() > actions::kMaxRawInputBytes) {
          return tl::unexpected(fmt::format(kCellTooLarge, imported.name, cell_name(entry.col, row), actions::kMaxRawInputBytes));
        }
        if (bytes > actions::kMaxImportInputBytes) {
          return tl::unexpected(fmt::format(kTextTooLarge, actions::kMaxImportInputBytes, imported.name, cell_name(entry.col, row)));
        }
      }
      // Checked after every row against the cells of earlier sheets plus this sheet's so far, so
      // an oversized file fails at the row that passes the limit.
      if (out.cells + imported.cells.size() > actions::kMaxImportCells) {
        return tl::unexpected(fmt::format("the workbook contains more than {} populated cells", actions::kMaxImportCells));
      }
    }
    out.cells += imported.cells.size();
    imported.sheet_id = actions::new_identity();
    out.sheets.push_back(std::move(imported));
  }
  return out;
}

}  // namespace sheets::interchange
