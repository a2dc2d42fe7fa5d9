#include "app/tick.h"

#include <fmt/core.h>

#include "app/chrome/status_line.h"
#include "actions/sheets_action.h"
#include "app/interchange_jobs/import_apply.h"
#include "app/interchange_jobs/tick_interchange.h"
#include "app/sheets_app.h"
#include "app/status_texts.h"
#include "app/workbook/commands.h"
#include "app/workbook/locale.h"
#include "app/workbook/refresh.h"
#include "app/workbook/suite_locale.h"
#include "doc/layout.h"
#include "doc/persistence.h"
#include "doc/sheet_list.h"
#include "grid/selection.h"
#include <utility>

namespace sheets::app {
namespace {

// Opens a saved workbook that arrived after the document was edited: the saved sheets come first, as the
// load worker evaluated them, and the early ones after them. When the window showed one of the early
// sheets, it goes on showing it (see `poll_opening`); otherwise it shows what the saved workbook opens on.
doc::PersistenceStep open_saved_after_edits(SheetsApp& app, crdt::Document& doc, doc::SavedWorkbookArrival arrival) {
  WorkbookModel& workbook = app.workbook;
  const std::uint64_t shown = workbook.derived.active_sheet;
  const bool early_sheet_shown = shown < doc::sheet_count_if_present(doc);
  doc::PersistenceStep step =
      doc::open_saved_after_edits(*workbook.persistence, doc, std::move(arrival), actions::new_identity);
  if (!step.opened) return step;
  if (early_sheet_shown && step.carried && shown < step.carried->sheets.size()) {
    if (const std::optional<std::uint64_t> at = step.carried->sheets[shown]) {
      step.opened->sheet = *at;
      step.opened->keep_cell = true;
    }
  }
  prepare_added_sheets(step.opened->prepared, doc, workbook.suite_locale, workbook.derived.width_measure);
  return step;
}

// Shows what a step of the workbook's persistence returned.
void show_persistence_step(SheetsApp& app, crdt::Document& doc, doc::PersistenceStep step) {
  if (step.saved_after_edits) step = open_saved_after_edits(app, doc, std::move(*step.saved_after_edits));
  app.status.text = doc::status_after(step, std::move(app.status.text));
  if (step.opened) apply_opened_workbook(app.workbook_scope(), *step.opened);
}

// Shows a step of the opening phase. The window accepts keys while the workbook loads: when the opening
// goes on showing the sheet an open editor belongs to (no file, a file that could not be read, or a saved
// workbook that arrived after it, which keeps that sheet after its own), the active cell, the selection
// and the editor stay, so that keys still being typed land where they were going, never on a saved cell.
void show_opening_step(SheetsApp& app, crdt::Document& doc, const std::string& editing_sheet,
                       doc::PersistenceStep step) {
  if (step.opened && !editing_sheet.empty() && sheet_id_at(doc, step.opened->sheet) == editing_sheet) {
    step.opened->keep_cell = true;
  }
  show_persistence_step(app, doc, std::move(step));
}

// Returns whether the workbook is ready, so that the rest of the tick may run.
bool complete_start_up(SheetsApp& app, crdt::Document& doc, const std::function<void()>& wake) {
  if (app.ready()) return true;
  app.workbook.suite_locale = read_suite_locale();
  if (!app.flags.load_started) {
    app.flags.load_started = true;
    // The worker gets the suite locale and the window's measure as they are now, never this object.
    WorkbookModel& workbook = app.workbook;
    workbook.persistence->services.wake = wake;
    show_persistence_step(app, doc,
                          doc::start_workbook_load(*workbook.persistence, doc,
                                                   workbook.prepare_load(workbook.suite_locale,
                                                                         workbook.derived.width_measure)));
  }
  // Keys being typed into a workbook without sheets get the sheet they will be entered into.
  std::string editing_sheet;
  if (app.view.editor) {
    editing_sheet = sheet_id_at(doc, sheet_for_cell_writes(app.workbook, doc));
  }
  show_opening_step(app, doc, editing_sheet, doc::handle_persistence_result(*app.workbook.persistence, doc));
  return app.ready();
}

// Shows what a job step said and adds an import it handed over to the workbook.
void apply_job_step(SheetsApp& app, crdt::Document& doc, JobStep step) {
  app.show(std::move(step.shown));
  if (!step.import) return;
  const auto applied = apply_imported_workbook(app.workbook_scope(), doc, std::move(step.import->read));
  app.show(finish_import(app.jobs, *step.import, applied));
}

void update_status_line(SheetsApp& app, support::Instant now) {
  const model::NumberFormat active_format = active_cell_format(app.workbook, app.view);
  update_selection_summary(app.status.summary, app.view, app.workbook.derived.cache.has_value(), active_format);
  std::string line = status_line_text(app.status, active_format).value_or(std::string());
  if (line == app.status.last_line) return;
  if (!line.empty()) app.status.bubble.poke(now);
  app.status.last_line = std::move(line);
}

}  // namespace

JobWorkbook job_workbook(const SheetsApp& app) {
  return {workbook_currency(app.workbook), app.workbook.derived.active_sheet};
}

void serve_pending_reveal(SheetsApp& app, crdt::Document& doc) {
  std::optional<PendingReveal> reveal = std::exchange(app.jobs.pending_reveal, std::nullopt);
  if (!reveal) return;
  const std::optional<std::uint64_t> index = doc::find_sheet_index(doc, reveal->sheet_id);
  if (!index) {
    app.show(shown(status_text::kSheetGone));
    return;
  }
  (void)select_sheet(app.workbook_scope(), doc, *index);
  grid::set_grid_extent(app.view, reveal->cell.col, reveal->cell.row);
  const std::uint64_t active = app.workbook.derived.active_sheet;
  const std::string name =
      active < app.workbook.derived.sheet_names.size() ? app.workbook.derived.sheet_names[active] : "";
  app.show(shown(fmt::format(status_text::kWentToSheetCell, name, model::cell_a1_name(reveal->cell.col, reveal->cell.row))));
}

void run_tick(SheetsApp& app, crdt::Document& doc, support::Instant now, const std::function<void()>& wake) {
  if (!complete_start_up(app, doc, wake)) return;
  app.show(start_pending_request(app.jobs, doc, job_workbook(app)));
  serve_pending_reveal(app, doc);
  app.show(poll_file_chooser(app.jobs, doc, job_workbook(app)));
  apply_job_step(app, doc, poll_interchange_worker(app.jobs));
  apply_job_step(app, doc, complete_commit_request(app.jobs));
  show_persistence_step(app, doc, doc::handle_persistence_result(*app.workbook.persistence, doc));
  refresh_after_change(app.workbook_scope(), doc);
  app.workbook.derived.active_cell_format = active_cell_format(app.workbook, app.view);
  update_status_line(app, now);
  show_persistence_step(app, doc, doc::start_workbook_save(*app.workbook.persistence, doc));
}

}  // namespace sheets::app
