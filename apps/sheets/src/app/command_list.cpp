/*
 * Builds the command palette's listing for the active sheet. Each command wraps a Sheets action
 * computed from the selection and active cell at the moment of listing, so running an entry later
 * applies the writes captured then. Also builds the column-sum formula used both by "Sum
 * selection" and by AutoSum. `command_list` gathers the sheet names and ids and builds the
 * commands. When the active sheet exists, it also records the selection's A1 range together with
 * the range commands.
 */
#include "app/command_list.h"

#include <utility>

#include <fmt/core.h>

#include "actions/action_specs.h"
#include "actions/typed_dispatch.h"
#include "app/menu_commands.h"
#include "app/workbook/cell_writes.h"
#include "app/workbook/commands.h"
#include "app/workbook/locale.h"
#include "app/workbook/workbook_model.h"
#include "formula/references.h"
#include "grid/selection.h"
#include "model/cell_ref.h"
#include "model/numeric.h"

namespace sheets::app {
namespace {

using actions::CellItem;
using actions::SheetsAction;
using kesp_actions::ActionSpec;

// The raw input and explicit format of a cell as a write would copy them; General counts as none.
struct CopiedCell {
  std::string raw;
  std::optional<model::NumberFormat> format;
};

CopiedCell copied_cell(const grid::GridView& view, std::uint32_t col, std::uint32_t row) {
  const fill::CellSnapshot snapshot = cell_snapshot(view, col, row);
  CopiedCell out{snapshot.raw, std::nullopt};
  // An empty cell copies no format even when it has one, and a General format is dropped as well.
  if (!snapshot.raw.empty() && snapshot.format && snapshot.format->kind != model::NumberFormatKind::General) {
    out.format = snapshot.format;
  }
  return out;
}

std::string shifted(const std::string& raw, std::int64_t dc, std::int64_t dr) {
  // Only formulas (text starting with '=') are shifted; plain values are copied verbatim.
  if (raw.empty() || raw.front() != '=') return raw;
  return formula::shift_formula_refs(raw, dc, dr);
}

// The selection's first row copied to the rows below it, column by column.
std::vector<CellItem> fill_down_writes(const grid::GridView& view, const model::CellRange& b) {
  std::vector<CellItem> writes;
  // A single-row selection has nothing below its first row to fill, so it yields no writes.
  if (b.r1 == b.r0) return writes;
  // Both loops check the write budget, so the writes stop partway through a column once the budget
  // is reached. For columns A to B over rows 0 to 2, the writes are A1 and A2 (shifted by 1 and 2
  // rows), then B1 and B2.
  for (std::uint64_t c = b.c0; c <= b.c1 && writes.size() < kCellWriteBudget; ++c) {
    const CopiedCell top = copied_cell(view, static_cast<std::uint32_t>(c), b.r0);
    for (std::uint64_t r = std::uint64_t{b.r0} + 1; r <= b.r1 && writes.size() < kCellWriteBudget; ++r) {
      writes.push_back(CellItem{shifted(top.raw, 0, static_cast<std::int64_t>(r - b.r0)), static_cast<std::uint32_t>(c),
                                static_cast<std::uint32_t>(r), top.format});
    }
  }
  return writes;
}

std::vector<CellItem> fill_right_writes(const grid::GridView& view, const model::CellRange& b) {
  std::vector<CellItem> writes;
  if (b.c1 == b.c0) return writes;
  // This mirrors fill-down: each row's leftmost cell is copied rightwards, shifted by its column
  // offset.
  for (std::uint64_t r = b.r0; r <= b.r1 && writes.size() < kCellWriteBudget; ++r) {
    const CopiedCell left = copied_cell(view, b.c0, static_cast<std::uint32_t>(r));
    for (std::uint64_t c = std::uint64_t{b.c0} + 1; c <= b.c1 && writes.size() < kCellWriteBudget; ++c) {
      writes.push_back(CellItem{shifted(left.raw, static_cast<std::int64_t>(c - b.c0), 0), static_cast<std::uint32_t>(c),
                                static_cast<std::uint32_t>(r), left.format});
    }
  }
  return writes;
}

// Every selected cell once; past the framework's limit only one cell more than it, since such an action
// is refused whatever it lists (a whole column costs the limit, not a million cells).
std::vector<model::CellRef> selected_within_budget(const grid::GridView& view) {
  // Below the budget the exact list is returned. Otherwise the ranges are walked in order, row by
  // row, until the list holds `kCellWriteBudget` cells.
  if (grid::selected_cell_count(view) < kCellWriteBudget) return grid::selected_cells(view);
  std::vector<model::CellRef> out;
  for (const grid::SelectionRange& range : grid::all_ranges(view)) {
    const model::CellRange b = grid::range_bounds(range);
    for (std::uint64_t r = b.r0; r <= b.r1 && out.size() < kCellWriteBudget; ++r) {
      for (std::uint64_t c = b.c0; c <= b.c1 && out.size() < kCellWriteBudget; ++c) {
        out.push_back({static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(r)});
      }
    }
  }
  return out;
}

std::vector<actions::FormatItem> formats_for(const std::vector<model::CellRef>& cells, model::NumberFormat format) {
  std::vector<actions::FormatItem> out;
  out.reserve(cells.size());
  for (const model::CellRef& cell : cells) out.push_back(actions::FormatItem{cell.col, cell.row, format});
  return out;
}

std::vector<ActionSpec> commands(const WorkbookModel& workbook, const grid::GridView& view, std::uint64_t sheet,
                                 const std::string& sheet_id) {
  // The bounds and the capped selected cells are computed once and shared by every command built
  // below.
  const model::CellRange b = grid::selection_bounds(view);
  const model::CellRef active = view.active;
  const std::vector<model::CellRef> selected = selected_within_budget(view);

  std::vector<CellItem> sums;
  // One sum per selected column, written into the row just below the selection. For columns 1 to 2
  // over rows 1 to 4, each column's rows 1 to 4 are summed into its row 5.
  for (std::uint64_t c = b.c0; c <= b.c1; ++c) push_column_sum(sums, static_cast<std::uint32_t>(c), b.r0, b.r1, b.r1 + 1);

  const auto cells = [&](std::vector<CellItem> writes) { return SheetsAction::set_cells(sheet, sheet_id, std::move(writes)); };
  const auto formats = [&](model::NumberFormat format) {
    return SheetsAction::set_formats(sheet, sheet_id, formats_for(selected, format));
  };

  std::vector<ActionSpec> out;
  // Appends a plain spec. The two delete commands are built separately so they can be marked
  // destructive.
  const auto command = [&](std::string_view id, std::string_view title, const SheetsAction& action) {
    out.push_back(actions::action_command_spec(id, title, action));
  };
  command("insert-column-chart", "Create column chart from selection",
          SheetsAction::put_chart(sheet, sheet_id, "Selection chart", false, b.c0, b.r0, b.c1, b.r1));
  command("insert-line-chart", "Create line chart from selection",
          SheetsAction::put_chart(sheet, sheet_id, "Selection chart", true, b.c0, b.r0, b.c1, b.r1));
  command("comment-selection", "Comment on selection",
          SheetsAction::put_comment(sheet, sheet_id, b.c0, b.r0, b.c1, b.r1, "You", "New comment"));
  command("sum-selection", "Sum selection", cells(std::move(sums)));
  command("insert-row-active", "Insert row above", {SheetsAction::InsertRow{sheet, sheet_id, active.row}});
  out.push_back(actions::action_command_spec("delete-row-active", "Delete row",
                                             {SheetsAction::DeleteRow{sheet, sheet_id, active.row}})
                    .destructive());
  command("insert-column-active", "Insert column left", {SheetsAction::InsertColumn{sheet, sheet_id, active.col}});
  out.push_back(actions::action_command_spec("delete-column-active", "Delete column",
                                             {SheetsAction::DeleteColumn{sheet, sheet_id, active.col}})
                    .destructive());
  // The currency style comes from the workbook's settings rather than a fixed kind.
  command("format-currency", "Format as currency", formats(model::NumberFormat::of(workbook_currency(workbook))));
  command("format-percent", "Format as percent", formats(model::NumberFormat::of(model::NumberFormatKind::Percent)));
  command("clear-format", "Clear formatting", formats(model::NumberFormat::of(model::NumberFormatKind::General)));
  command("fill-down", "Fill down", cells(fill_down_writes(view, b)));
  command("fill-right", "Fill right", cells(fill_right_writes(view, b)));
  // AutoSum is listed only when a run of summable cells lies directly above the active cell.
  if (std::optional<CellItem> sum = autosum_write(view)) {
    command("autosum-active", "AutoSum column",
            SheetsAction::set_cell(sheet, sheet_id, sum->col, sum->row, sum->raw, std::nullopt));
  }
  // Go-to-cell asks for a cell reference as a value and is dispatched as a view operation, not as
  // a workbook write.
  out.push_back(actions::value_input_spec(actions::kGoToCellId, "Go to cell…", "Cell reference", "e.g. B12",
                                          actions::kSheetsOperationType, kesp_actions::DispatchKind::View));
  // The title follows the current formula-view state, so the same entry reads "Hide formulas"
  // while formulas are shown.
  auto toggle = actions::operation_payload_spec(
      actions::kToggleFormulaViewId, view.formula_view ? "Hide formulas" : "Show formulas",
      kesp_actions::DispatchKind::View, actions::kSheetsOperationType, {actions::SheetsOperation::ToggleFormulaView{}});
  // When no spec is produced, the process writes a message to stderr and aborts.
  if (!toggle) {
    std::fputs("SheetsOperation is serializable\n", stderr);
    std::abort();
  }
  out.push_back(std::move(*toggle));
  return out;
}

}  // namespace

void push_column_sum(std::vector<CellItem>& writes, std::uint32_t col, std::uint32_t top, std::uint32_t bottom,
                     std::uint32_t target_row) {
  // The target row is given separately, so the formula cell need not be adjacent to the range. No
  // format is attached.
  writes.push_back(CellItem{fmt::format("=SUM({}:{})", model::cell_a1_name(col, top), model::cell_a1_name(col, bottom)),
                            col, target_row, std::nullopt});
}

std::optional<CellItem> autosum_write(const grid::GridView& view) {
  const model::CellRef active = view.active;
  // Row 0 has nothing above it to sum.
  if (active.row == 0) return std::nullopt;
  std::optional<std::uint32_t> top;
  // Walks upward from the row just above the active cell down to row 0; the `r-- > 0` form keeps
  // the unsigned index from wrapping. `top` ends at the highest row of the unbroken run. For
  // example, with the active cell at row 5, rows 2 to 4 in the run and row 1 not, rows 2 to 4 are
  // summed into row 5.
  for (std::uint32_t r = active.row; r-- > 0;) {
    if (!belongs_to_sum_run(cell_snapshot(view, active.col, r).raw)) break;
    top = r;
  }
  if (!top) return std::nullopt;
  std::vector<CellItem> writes;
  push_column_sum(writes, active.col, *top, active.row - 1, active.row);
  // `push_column_sum` is reused so that AutoSum writes exactly the same formula text as "Sum
  // selection".
  return std::move(writes.front());
}

actions::CommandListing command_list(const WorkbookModel& workbook, const grid::GridView& view) {
  const DerivedState& derived = workbook.derived;
  actions::CommandListing listing;
  listing.sheet_names = derived.sheet_names;
  for (std::size_t i = 0; i < derived.sheet_names.size(); ++i) {
    // A sheet with no matching id gets an empty id.
    listing.sheets.push_back({i < derived.sheet_ids.size() ? derived.sheet_ids[i] : std::string(), derived.sheet_names[i]});
  }
  const std::uint64_t sheet = derived.active_sheet;
  // An active index past the sheets gives an empty id; the commands are still built, but no active
  // range is recorded.
  const std::string sheet_id = sheet < listing.sheets.size() ? listing.sheets[sheet].sheet_id : std::string();
  listing.commands = commands(workbook, view, sheet, sheet_id);
  if (sheet < listing.sheets.size()) {
    const model::CellRange b = grid::selection_bounds(view);
    // A single cell is named alone, as in "B3"; a larger selection is named as a span, as in
    // "B3:D7".
    std::string range = b.c0 == b.c1 && b.r0 == b.r1
                            ? model::cell_a1_name(b.c0, b.r0)
                            : fmt::format("{}:{}", model::cell_a1_name(b.c0, b.r0), model::cell_a1_name(b.c1, b.r1));
    actions::ActiveRange active{sheet_id, std::move(range), {}};
    for (const ActionSpec& spec : listing.commands) {
      // Only the commands that `is_range_command` accepts are copied into the active range, as
      // copies of the specs already in `listing.commands`.
      if (actions::is_range_command(spec.id)) active.commands.push_back(spec);
    }
    listing.active_range = std::move(active);
  }
  return listing;
}

}  // namespace sheets::app
