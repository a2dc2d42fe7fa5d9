#include "app/tick.h"

#include <fmt/core.h>

#include "app/chrome/status_line.h"
#include "app/interchange_jobs/import_apply.h"
#include "app/interchange_jobs/tick_interchange.h"
#include "app/sheets_app.h"
#include "app/status_texts.h"
#include "app/workbook/commands.h"
#include "app/workbook/locale.h"
#include "app/workbook/refresh.h"
#include "app/workbook/suite_locale.h"
#include "doc/persistence.h"
#include "doc/sheet_list.h"
#include "grid/selection.h"
#include <utility>

namespace sheets::app {
namespace {

// Shows what a step of the workbook's persistence returned. A saved workbook that arrived after the
// document was edited is added as an import first, which ends the opening.
void show_persistence_step(SheetsApp& app, crdt::Document& doc, doc::PersistenceStep step) {
  if (step.saved_after_edits) {
    const auto imported = import_saved_workbook(app.workbook_scope(), doc, step.saved_after_edits->document);
    step = doc::finish_saved_workbook_import(*app.workbook.persistence, doc, imported);
  }
  app.status.text = doc::status_after(step, std::move(app.status.text));
  if (step.opened) apply_opened_workbook(app.workbook_scope(), *step.opened);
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
  show_persistence_step(app, doc, doc::handle_persistence_result(*app.workbook.persistence, doc));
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
