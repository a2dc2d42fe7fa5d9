#include "app/interchange_jobs/import_apply.h"

#include "actions/sheets_action.h"
#include "app/workbook/commands.h"
#include "app/workbook/locale.h"
#include "app/workbook/record.h"
#include "app/workbook/refresh.h"
#include "app/workbook/sheet_cache.h"
#include "app/workbook/workbook_model.h"
#include "doc/interchange_build.h"
#include "doc/sheet_list.h"
#include "formula/evaluator.h"
#include "grid/selection.h"
#include "interchange/imported_sheets.h"

namespace sheets::app {

namespace {

tl::expected<std::size_t, std::string> record_import(WorkbookScope scope, crdt::Document& doc,
                                                     interchange::ImportRecords records) {
  // Validation refuses an import without sheets before the lookup below.
  const std::string last_id = records.sheets.empty() ? std::string() : records.sheets.back().sheet_id;
  const std::size_t cells = records.cells;

  // An open editor belongs to the sheet that is active now; commit it before another sheet is shown.
  (void)commit_open_editor(scope, doc);
  const auto done = record_action(scope.workbook, doc, actions::SheetsAction::import_sheets(std::move(records.sheets)));
  if (auto refused = refusal_text(done)) return tl::unexpected(std::move(*refused));

  const std::optional<std::uint64_t> index = doc::find_sheet_index(doc, last_id);
  if (!index) return tl::unexpected(std::string("the imported sheet was not created"));
  scope.workbook.derived.active_sheet = *index;
  grid::set_grid_extent(scope.view, 0, 0);
  refresh_after_change(scope, doc);
  return cells;
}

}  // namespace

tl::expected<std::size_t, std::string> apply_imported_workbook(WorkbookScope scope, crdt::Document& doc,
                                                               std::vector<doc::InterchangeSheet> sheets) {
  auto records = interchange::build_imported_sheets(sheets, workbook_currency(scope.workbook));
  if (!records) return tl::unexpected(std::move(records.error()));
  sheets.clear();
  return record_import(scope, doc, std::move(*records));
}

tl::expected<std::size_t, std::string> apply_imported_workbook(WorkbookScope scope, crdt::Document& doc,
                                                               interchange::ImportRead import) {
  if (!import.records || import.currency != workbook_currency(scope.workbook)) {
    return apply_imported_workbook(scope, doc, std::move(import.sheets));
  }
  import.sheets.clear();
  return record_import(scope, doc, std::move(*import.records));
}

doc::InterchangeSheet saved_sheet_form(const doc::SheetSnapshot& snapshot) {
  formula::CellValues values = formula::evaluate_sheet(snapshot.inputs);
  // The builder writes a plain cell without a value as its input after a leading apostrophe; doubling the
  // apostrophe keeps it, and clearing the values of plain cells keeps numbers as they were typed instead
  // of their 10-decimal text.
  doc::CellMap<std::string> inputs = snapshot.inputs;
  for (auto& [cell, raw] : inputs) {
    if (raw.starts_with('\'')) raw.insert(0, 1, '\'');
  }
  for (auto& [cell, value] : values) {
    auto input = snapshot.inputs.find(cell);
    if (input == snapshot.inputs.end() || !input->second.starts_with('=')) value = model::Empty{};
  }
  return doc::build_interchange_sheet(snapshot.name, inputs, merged_formats(snapshot.inputs, snapshot.formats), values);
}

tl::expected<std::size_t, std::string> import_saved_workbook(WorkbookScope scope, crdt::Document& doc,
                                                             crdt::Document& saved) {
  const model::Currency currency = workbook_currency(scope.workbook);
  std::vector<doc::InterchangeSheet> sheets;
  const std::uint64_t count = doc::sheet_count(saved);
  sheets.reserve(count);
  for (std::uint64_t index = 0; index < count; ++index) {
    sheets.push_back(saved_sheet_form(doc::read_sheet_snapshot(saved, index, currency)));
  }
  return apply_imported_workbook(scope, doc, std::move(sheets));
}

}  // namespace sheets::app
