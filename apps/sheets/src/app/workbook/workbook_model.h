// The workbook as the window knows it, without any drawing: what the last refresh derived from the
// document (sheets, evaluations, search entries, the active sheet's charts and comments), the journal of
// the cells the window's own actions wrote, the action framework's dispatch state, the suite's locale,
// the persistence of the workbook file and the cells last copied. The document itself is the toolkit's
// `kesp_ui::State::document`, handed to every operation that reads or changes it.
//
//   WorkbookModel workbook;
//   workbook.derived.active_sheet;        // 0 until the first refresh says otherwise
//   workbook.persistence->ready;          // false until the saved workbook opened
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <crdt/document.h>

#include "actions/locale.h"
#include "actions/typed_dispatch.h"
#include "app/services/search_entries.h"
#include "app/workbook/cell_journal.h"
#include "app/workbook/clipboard.h"
#include "doc/annotations.h"
#include "doc/prepared_workbook.h"
#include "doc/settings.h"
#include "grid/grid_view.h"
#include "model/number_format.h"

namespace sheets::doc {
struct PersistenceState;
}  // namespace sheets::doc

namespace sheets::app {

class SearchWorker;

// What the last refresh built the active sheet's view from. The sheet's inputs, merged formats and values
// themselves are the grid view's copies (`GridView::inputs`, `formats`, `values`).
struct DerivedCache {
  crdt::Heads heads;
  std::uint64_t sheet = 0;
};

struct DerivedState {
  // The heads when the sheet list was last read; absent until the first refresh.
  std::optional<crdt::Heads> doc_heads;
  std::vector<std::string> sheet_names;
  std::vector<std::string> sheet_ids;  // empty for a sheet without an identity
  std::vector<std::optional<std::uint32_t>> sheet_colors;
  doc::DocSettings settings;
  std::vector<SheetSearchEntry> search_entries;
  // The cells the application's own actions wrote since the last refresh, and what is kept of each
  // sheet's evaluation (app/workbook/derived_sheets.h).
  CellJournal journal;
  std::shared_ptr<struct DerivedSheets> sheets;
  // A kept sheet's copy being taken for a duplicate recorded since the last refresh, which waits for it
  // before any kept sheet changes.
  std::shared_ptr<struct SheetCopy> sheet_copy;
  // The same for the sheet a row or column change recorded since the last refresh moves.
  std::shared_ptr<struct SheetMove> sheet_move;
  // How the window measures cells, from before the load starts when the frame says what it draws with,
  // else once it has drawn; cells are measured with their evaluation with it.
  std::optional<grid::WidthMeasure> width_measure;
  // What the load worker derived from the opened workbook, until the first refresh takes or drops it.
  std::shared_ptr<doc::PreparedWorkbook> prepared;
  std::uint64_t active_sheet = 0;
  std::optional<DerivedCache> cache;
  std::vector<doc::SheetChart> charts;
  std::vector<doc::SheetComment> comments;
  model::NumberFormat active_cell_format;
};

// What the load worker runs on a loaded document: every sheet read and evaluated, with the currency of
// the document's settings over the suite locale given (the one read when the load starts), and its
// cells' widths measured with `measure` when there is one.
doc::PrepareWorkbook prepare_loaded_workbook(const actions::Locale& suite_locale,
                                             std::optional<grid::WidthMeasure> measure = std::nullopt);
using PrepareLoad = std::function<doc::PrepareWorkbook(const actions::Locale&, std::optional<grid::WidthMeasure>)>;

// Brings what the load worker prepared up to the document it became, after sheets were added behind the
// saved ones (the few the window had before the saved workbook arrived): those are read here, so that the
// first refresh takes the saved sheets as the worker evaluated them. Nothing is kept when the workbook
// currency is no longer the one the worker read with, since every sheet must then be read again anyway.
void prepare_added_sheets(std::shared_ptr<doc::PreparedWorkbook>& prepared, crdt::Document& doc,
                          const actions::Locale& suite_locale, const std::optional<grid::WidthMeasure>& measure);

struct WorkbookModel {
  WorkbookModel();
  ~WorkbookModel();
  WorkbookModel(WorkbookModel&&) noexcept;
  WorkbookModel& operator=(WorkbookModel&&) noexcept;

  DerivedState derived;
  actions::ActionDispatchState dispatch;
  actions::Locale suite_locale;
  // Held apart so that code reading the model does not compile the persistence workers' threads, channels
  // and file system; made with the model, so never null but in a model moved from.
  std::unique_ptr<doc::PersistenceState> persistence;
  // The cells last copied or cut; absent before the first copy and after a cut has been pasted.
  std::optional<ClipboardCopy> clipboard;
  // Builds the load worker's step when the load starts; tests wrap it to watch the worker.
  PrepareLoad prepare_load = prepare_loaded_workbook;
};

// What the workbook's commands and its refresh work on besides the document: the model, the grid view that
// shows the active sheet, and the search worker that each refresh hands the changed sheets to. The
// application object, which holds all three, makes one for each call (`SheetsApp::workbook_scope`).
struct WorkbookScope {
  WorkbookModel& workbook;
  grid::GridView& view;
  SearchWorker& search;
};

}  // namespace sheets::app
