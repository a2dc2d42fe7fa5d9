/*
 * Writes window commands into the document and notes what each one changed for the next refresh.
 * Before dispatch, `record_action` works out whether the action writes only cells, moves one
 * sheet's rows or columns, or duplicates a sheet. It then takes the document's heads and starts
 * deriving the moved or copied sheet on another thread. After the framework dispatches the action
 * with the toolkit hooks, the journal gets the change between the heads before and after. The
 * outcome helpers turn a dispatch result into the text a command shows.
 */
#include "app/workbook/record.h"

#include <algorithm>

#include <kesp_ui/bound_dispatch.h>

#include "actions/action_labels.h"
#include "app/workbook/derived_sheets.h"
#include "app/workbook/locale.h"
#include "app/workbook/workbook_model.h"
#include "doc/sheet_list.h"

namespace sheets::app {

actions::DispatchHooks toolkit_dispatch_hooks() {
  return actions::DispatchHooks{
      [](crdt::Document& doc) { return kesp_ui::bound_dispatch::typed_action_before(doc); },
      [](crdt::Document& doc, const crdt::Heads& before, const crdt::Heads& after) {
        kesp_ui::bound_dispatch::report_typed_action(doc, before, after);
      }};
}

namespace {

// The sheet and cells an action writes when it writes nothing but cell inputs and formats.
struct WrittenCells {
  std::uint64_t sheet = 0;
  std::string sheet_id;
  std::vector<model::CellRef> cells;
};

template <class Action>
WrittenCells written_by(const Action& action) {
  // The sheet index and identity are taken as the action names them; `record_action` checks them
  // against the document after dispatch.
  WrittenCells written{action.sheet, action.sheet_id, {}};
  // Actions holding a list of cells (`SetCells`, `SetFormats`) give every listed cell; the others
  // give their single `col` and `row`.
  if constexpr (requires { action.cells; }) {
    written.cells.reserve(action.cells.size());
    for (const auto& cell : action.cells) written.cells.push_back(model::CellRef{cell.col, cell.row});
  } else {
    written.cells.push_back(model::CellRef{action.col, action.row});
  }
  return written;
}

std::optional<WrittenCells> cells_written(const actions::SheetsAction& action) {
  return std::visit(
      [](const auto& a) -> std::optional<WrittenCells> {
        using T = std::decay_t<decltype(a)>;
        // Only these four actions write nothing but inputs and formats; any other gives none, so
        // no cell list is journalled for it.
        if constexpr (std::is_same_v<T, actions::SheetsAction::SetCell> ||
                      std::is_same_v<T, actions::SheetsAction::SetCells> ||
                      std::is_same_v<T, actions::SheetsAction::SetFormat> ||
                      std::is_same_v<T, actions::SheetsAction::SetFormats>) {
          return written_by(a);
        } else {
          return std::nullopt;
        }
      },
      action.value);
}

// The sheet whose cells a row or column change moves, and the change; it touches no other sheet.
struct SheetMoved {
  std::uint64_t sheet;
  std::string sheet_id;
  model::LineChange change;
};
std::optional<SheetMoved> sheet_moved(const actions::SheetsAction& action) {
  using Axis = model::LineChange::Axis;
  return std::visit(
      [](const auto& a) -> std::optional<SheetMoved> {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, actions::SheetsAction::InsertRow>) {
          // The change holds the axis, true for an insert and false for a delete, and the line it
          // happens at.
          return SheetMoved{a.sheet, a.sheet_id, {Axis::Row, true, a.at}};
        } else if constexpr (std::is_same_v<T, actions::SheetsAction::DeleteRow>) {
          return SheetMoved{a.sheet, a.sheet_id, {Axis::Row, false, a.at}};
        } else if constexpr (std::is_same_v<T, actions::SheetsAction::InsertColumn>) {
          return SheetMoved{a.sheet, a.sheet_id, {Axis::Column, true, a.at}};
        } else if constexpr (std::is_same_v<T, actions::SheetsAction::DeleteColumn>) {
          return SheetMoved{a.sheet, a.sheet_id, {Axis::Column, false, a.at}};
        } else {
          return std::nullopt;
        }
      },
      action.value);
}

// Starts taking the moved sheet's kept sheet from the one kept now while the change writes the
// document, when what is kept is the document as it stands.
void start_move(DerivedState& derived, const SheetMoved& moved, const crdt::Heads& heads, model::Currency currency) {
  // The move starts only when the kept sheets were read with this currency and at the heads the
  // document has now; otherwise the kept sheet is not the one the change is applied to.
  if (!derived.sheets || derived.sheets->currency != currency || derived.doc_heads != heads) return;
  const auto& sheets = derived.sheets->sheets;
  // The sheet is found by identity, so an index that no longer points to it does not matter.
  const auto it = std::find_if(sheets.begin(), sheets.end(), [&](const std::shared_ptr<DerivedSheet>& sheet) {
    return sheet->sheet_id == moved.sheet_id;
  });
  if (it == sheets.end()) return;
  // Only the active sheet is measured while moving; the others are measured when shown.
  const bool shown = static_cast<std::uint64_t>(it - sheets.begin()) == derived.active_sheet;
  derived.sheet_move = start_sheet_move(*it, moved.change, currency, formula::EvalClock::now(),
                                        shown ? derived.width_measure : std::nullopt);
}

}  // namespace

actions::DispatchResult record_action(WorkbookModel& workbook, crdt::Document& doc,
                                      const actions::SheetsAction& action) {
  // Built once and shared by every dispatch.
  static const actions::DispatchHooks hooks = toolkit_dispatch_hooks();
  // What an action changes is noted for the refresh, which then reads only that again: the cells it
  // writes, the one sheet whose cells a row or column change moves, or the copy a duplicate adds.
  std::optional<WrittenCells> written = cells_written(action);
  std::optional<SheetMoved> moved = sheet_moved(action);
  const bool added = std::holds_alternative<actions::SheetsAction::DuplicateSheet>(action.value);
  crdt::Heads before;
  // The heads are taken only when a journal entry may follow.
  if (written || moved || added) before = doc.heads();
  // The move and the copy start before dispatch so they run while the framework writes the
  // document.
  if (moved) start_move(workbook.derived, *moved, before, workbook_currency(workbook));
  if (added && workbook.derived.sheets) {
    // The copy's kept sheet is taken from its source's while the document is written.
    const auto& duplicate = std::get<actions::SheetsAction::DuplicateSheet>(action.value);
    // Yields null when no kept sheet has the source identity.
    workbook.derived.sheet_copy = start_sheet_copy(*workbook.derived.sheets, duplicate.sheet_id,
                                                   duplicate.new_sheet_id, formula::EvalClock::now());
  }
  actions::DispatchResult result = actions::dispatch_sheets_action(
      workbook.dispatch, doc, actions::kSheetsActionType, action, actions::describe_sheets_action(action), hooks);
  // An entry is recorded only when the sheet at the action's index still carries the identity the
  // action named; otherwise the journal notes nothing for the action.
  if (written && doc::sheet_resource_id(doc, written->sheet) == written->sheet_id) {
    workbook.derived.journal.record(std::move(before), doc.heads(), std::move(written->sheet_id),
                                    std::move(written->cells));
  } else if (moved && doc::sheet_resource_id(doc, moved->sheet) == moved->sheet_id) {
    workbook.derived.journal.record_moved(std::move(before), doc.heads(), std::move(moved->sheet_id), moved->change);
  } else if (added) {
    // A duplicate is recorded without checking any sheet identity.
    workbook.derived.journal.record_added(std::move(before), doc.heads());
  }
  return result;
}

void record_sheets_action(WorkbookModel& workbook, crdt::Document& doc, const actions::SheetsAction& action) {
  (void)record_action(workbook, doc, action);
}

std::optional<std::string> refusal_text(const actions::DispatchResult& result) {
  // A successful dispatch gives nothing to show.
  if (result) return std::nullopt;
  return result.error().display();
}

CommandOutcome outcome_of(const actions::DispatchResult& result, std::string_view success) {
  if (!result) return CommandOutcome{result.error().display(), true};
  return shown(success);
}

// Unlike `outcome_of`, shows nothing when the action was applied, for callers that set their own
// text.
CommandOutcome refusal_of(const actions::DispatchResult& result) {
  if (!result) return CommandOutcome{result.error().display(), true};
  return {};
}

}  // namespace sheets::app
