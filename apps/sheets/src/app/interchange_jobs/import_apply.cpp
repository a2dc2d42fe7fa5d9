/*
 * Turns imported sheets into one recorded ImportSheets action. Sheets are converted to records
 * with the workbook's currency, or records the worker already converted are reused when the
 * currency still matches. record_import then commits any open editor, records the action, makes
 * the last imported sheet active and refreshes. A conversion error, the framework's refusal or a
 * missing sheet comes back as error text.
 */
#include "app/interchange_jobs/import_apply.h"

#include "actions/sheets_action.h"
#include "app/workbook/commands.h"
#include "app/workbook/locale.h"
#include "app/workbook/record.h"
#include "app/workbook/refresh.h"
#include "app/workbook/workbook_model.h"
#include "doc/sheet_list.h"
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

  // The new sheet's index is known only after recording, so it is looked up by id.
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
  // The source sheets are released once converted, before the action is recorded.
  sheets.clear();
  return record_import(scope, doc, std::move(*records));
}

tl::expected<std::size_t, std::string> apply_imported_workbook(WorkbookScope scope, crdt::Document& doc,
                                                               interchange::ImportRead import) {
  // The sheets are converted again when the worker produced no records or the currency has changed
  // since it converted them.
  if (!import.records || import.currency != workbook_currency(scope.workbook)) {
    return apply_imported_workbook(scope, doc, std::move(import.sheets));
  }
  import.sheets.clear();
  return record_import(scope, doc, std::move(*import.records));
}

}  // namespace sheets::app
