#include "app/refresh.h"

#include <algorithm>

#include "app/locale.h"
#include "app/search_entries.h"
#include "app/sheet_cache.h"
#include "app/sheets_app.h"
#include "doc/annotations.h"
#include "doc/cells.h"
#include "doc/settings.h"
#include "doc/sheet_list.h"
#include "formula/evaluator.h"
#include "grid/selection.h"

namespace sheets::app {

void refresh_after_change(SheetsApp& app, crdt::Document& doc) {
  DerivedState& derived = app.derived;
  crdt::Heads heads = doc.heads();
  const std::uint64_t count = doc::sheet_count(doc);
  const std::uint64_t index = count == 0 ? 0 : std::min(derived.active_sheet, count - 1);
  derived.active_sheet = index;
  if (derived.cache && derived.cache->sheet == index && derived.cache->heads == heads) return;

  if (!derived.doc_heads || *derived.doc_heads != heads) {
    derived.sheet_names = doc::sheet_names(doc);
    derived.sheet_colors = doc::sheet_colors(doc);
    derived.settings = doc::read_doc_settings(doc);
    derived.search_entries = build_search_entries(doc, workbook_currency(app));
    derived.doc_heads = heads;
  }

  doc::SheetSnapshot snapshot = doc::read_sheet_snapshot(doc, index, workbook_currency(app));
  derived.charts = doc::read_sheet_charts(doc, index);
  derived.comments = doc::read_sheet_comments(doc, index);
  formula::CellValues values = formula::evaluate_sheet(snapshot.inputs);
  doc::CellMap<model::NumberFormat> formats = merged_formats(snapshot.inputs, snapshot.formats);

  derived.cache = DerivedCache{std::move(heads), index};
  grid::install_sheet_data(app.view, std::move(values), std::move(snapshot.inputs), std::move(formats));
  app.flags.chrome_dirty = true;
}

void apply_opened_workbook(SheetsApp& app, const doc::OpenedWorkbook& opened) {
  app.derived.active_sheet = opened.sheet;
  grid::set_grid_extent(app.view, opened.cell.col, opened.cell.row);
}

}  // namespace sheets::app
