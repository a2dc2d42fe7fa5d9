/*
 * Commands that commit typed edits and manage sheets, plus small queries the window reads about
 * the active sheet and cell. A command that changes the document does four things in order: it
 * commits any open editor, records one action through `record_action`, calls
 * `refresh_after_change`, and turns the framework's result into a `CommandOutcome`. These commands
 * share `scope.workbook.derived` (active sheet, cache, heads, sheet names) and the view's grid
 * extent.
 */
#include "app/workbook/commands.h"

#include <algorithm>
#include <cstdint>

#include <fmt/core.h>

#include "actions/sheets_action.h"
#include "app/status_state.h"
#include "app/status_texts.h"
#include "app/workbook/locale.h"
#include "app/workbook/record.h"
#include "app/workbook/refresh.h"
#include "app/workbook/workbook_model.h"
#include "doc/layout.h"
#include "doc/sheet_list.h"
#include "grid/cell_editor.h"
#include "grid/selection.h"
#include "model/typed_input.h"

namespace sheets::app {
// A closed editor yields nothing, and the outcome is then empty.
CommandOutcome commit_open_editor(WorkbookScope scope, crdt::Document& doc) {
  if (std::optional<grid::PendingEdit> edit = grid::cell_editor_commit(scope.view)) {
    return commit_cell_edits(scope, doc, {std::move(*edit)});
  }
  return {};
}

CommandOutcome add_sheet(WorkbookScope scope, crdt::Document& doc) {
  (void)commit_open_editor(scope, doc);
  // The count is read before the add: with 3 sheets the new one is "Sheet4" at index 3.
  const std::uint64_t count = doc::sheet_count(doc);
  const auto done =
      record_action(scope.workbook, doc, actions::SheetsAction::add_sheet(fmt::format("Sheet{}", count + 1)));
  if (done) {
    scope.workbook.derived.active_sheet = count;
    // The extent (0, 0) selects A1, as the clipboard example's (5, 1) selects F2.
    grid::set_grid_extent(scope.view, 0, 0);
  }
  // The refresh runs even when the action was refused.
  refresh_after_change(scope, doc);
  return outcome_of(done, status_text::kAddedSheet);
}

CommandOutcome select_sheet(WorkbookScope scope, crdt::Document& doc, std::uint64_t index) {
  std::optional<grid::PendingEdit> edit = grid::cell_editor_commit(scope.view);
  if (edit) (void)commit_cell_edits(scope, doc, {std::move(*edit)});
  const std::uint64_t count = doc::sheet_count(doc);
  // The index is clamped: with 3 sheets, index 7 gives 2; with none, it gives 0.
  scope.workbook.derived.active_sheet = count == 0 ? 0 : std::min(index, count - 1);
  // Nothing changed since the last refresh: only the newly active sheet needs reading. Otherwise the
  // marker stays, so that the refresh also re-reads the sheet list, the settings and the search entries.
  if (!edit && scope.workbook.derived.cache) {
    crdt::Heads heads = doc.heads();
    if (scope.workbook.derived.cache->heads == heads) scope.workbook.derived.doc_heads = std::move(heads);
  }
  grid::set_grid_extent(scope.view, 0, 0);
  refresh_after_change(scope, doc);
  const std::uint64_t active = scope.workbook.derived.active_sheet;
  const std::vector<std::string>& names = scope.workbook.derived.sheet_names;
  // With no names read, the status shows an empty name.
  return shown(fmt::format(status_text::kSheetShown, active < names.size() ? names[active] : ""));
}

CommandOutcome commit_cell_edits(WorkbookScope scope, crdt::Document& doc,
                                 const std::vector<grid::PendingEdit>& pending) {
  const model::Currency currency = workbook_currency(scope.workbook);
  std::vector<actions::CellItem> cells;
  cells.reserve(pending.size());
  for (const grid::PendingEdit& edit : pending) {
    // Empty text clears the cell: no input and no format.
    if (edit.text.empty()) {
      cells.push_back(actions::CellItem{"", edit.col, edit.row, std::nullopt});
      continue;
    }
    model::TypedInput typed = model::parse_typed_input(edit.text, currency);
    std::optional<model::NumberFormat> format;
    // Only a format that the text itself implies is written, for example percent for "12%".
    if (typed.format.kind != model::NumberFormatKind::General) format = typed.format;
    cells.push_back(actions::CellItem{std::move(typed.raw), edit.col, edit.row, format});
  }
  // Clearing cells of a workbook without sheets (while it loads) clears nothing.
  const bool writes_something = std::any_of(cells.begin(), cells.end(), [](const actions::CellItem& cell) {
    return !cell.raw.empty() || cell.format.has_value();
  });
  // Clearing with no sheet at all records nothing and shows nothing.
  if (cells.empty() || (!writes_something && doc::sheet_count_if_present(doc) == 0)) return {};
  // This may first add "Sheet1" so that the cells have a sheet to go into.
  const std::uint64_t sheet = sheet_for_cell_writes(scope.workbook, doc);
  const auto done = record_action(scope.workbook, doc,
                                  actions::SheetsAction::set_cells(sheet, sheet_id_at(doc, sheet), std::move(cells)));
  refresh_after_change(scope, doc);
  return refusal_of(done);
}

void poke_status(StatusState& status, support::Instant now) {
  status.pinned = true;
  status.bubble.poke(now);
}

std::optional<std::uint32_t> editor_caret_index(const grid::GridView& view) {
  if (!view.editor) return std::nullopt;
  // A cell's text is capped far below 2^32 characters; saturate rather than wrap all the same.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(grid::caret_char_index(view), UINT32_MAX));
}

std::string sheet_id_at(const crdt::Document& doc, std::uint64_t index) {
  return doc::sheet_resource_id(doc, index).value_or(std::string());
}

std::uint64_t sheet_for_cell_writes(WorkbookModel& workbook, crdt::Document& doc) {
  if (doc::sheet_count_if_present(doc) == 0) {
    // Refused only if the framework refuses every action, and then the cell writes are refused too.
    (void)record_action(workbook, doc, actions::SheetsAction::add_sheet("Sheet1"));
    workbook.derived.active_sheet = 0;
  }
  return workbook.derived.active_sheet;
}

model::NumberFormat active_cell_format(const WorkbookModel& workbook, const grid::GridView& view) {
  // Without a cache no sheet has been read, so the format is General.
  if (!workbook.derived.cache) return {};
  return view.data.format(view.active);
}

fill::CellSnapshot cell_snapshot(const grid::GridView& view, std::uint32_t col, std::uint32_t row) {
  const model::CellRef cell{col, row};
  // These defaults stay in place for a cell that the view holds no value or format for.
  fill::CellSnapshot snapshot{{}, model::Empty{}, model::NumberFormat{}};
  snapshot.raw = view.data.input(cell);
  if (const model::CellValue* value = view.data.value(cell)) snapshot.value = *value;
  if (const model::NumberFormat* format = view.data.find_format(cell)) snapshot.format = *format;
  return snapshot;
}

}  // namespace sheets::app
