// Imports and exports from the window: the file dialog requests, the tick's chooser and worker steps with
// their status texts and lifecycle outcomes, a held result completed on request, and the application of
// an imported workbook. The dialog's answers and the worker's outcomes are fed through channels the test
// holds; one round trip runs the real worker thread.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "actions/refusals.h"
#include "app/app_fixture.h"
#include "app/interchange_jobs/file_requests.h"
#include "app/interchange_jobs/import_apply.h"
#include "app/interchange_jobs/tick_interchange.h"
#include "app/workbook/locale.h"
#include "doc/cells.h"
#include "doc/sheet_list.h"

namespace sheets::app {
namespace {

using namespace std::chrono_literals;
using doc::InterchangeCell;
using doc::InterchangeFormat;
using doc::InterchangeSheet;
using kesp_ui::portal::FileFilter;
using kesp_ui::portal::PickAnswer;
using kesp_ui::portal::PickRequest;
using model::CellRef;
using model::NumberFormat;
using testing::AppFixture;
using testing::TempFolder;

namespace fs = std::filesystem;

// Two distinct operation ids: kOtherOp stands for a commit or request that does not belong to the
// operation kOp owns.
constexpr kesp_ui::OperationId kOp{7, 7, 7};
constexpr kesp_ui::OperationId kOtherOp{9};

// Reads the whole file as bytes; a missing file gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Sorted so the comparison with expected names does not depend on directory order, and leftover
// temporary files show up.
std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Each row opens with begin_row and its size; empty strings add no cell, so they leave gaps. The
// cells carry text only, with no formula and no format.
InterchangeSheet text_sheet(std::string name, const std::vector<std::vector<std::string>>& rows) {
  InterchangeSheet sheet(std::move(name));
  for (const auto& row : rows) {
    sheet.begin_row(row.size());
    for (std::size_t col = 0; col < row.size(); ++col) {
      if (!row[col].empty()) sheet.add_cell(static_cast<std::uint32_t>(col), InterchangeCell{row[col], std::nullopt, {}});
    }
  }
  return sheet;
}

// The sample workbook (Budget, Sales) with dialogs answered by the test and a scratch folder.
class InterchangeTick : public AppFixture {
 protected:
  // Scratch folder that receives exports and temporary files and is checked for leftovers.
  TempFolder files;
  // Every file dialog request the code under test makes, in order.
  std::vector<PickRequest> dialogs;
  // Sender for the most recent dialog; the test answers the dialog by sending through it or
  // dropping it.
  std::optional<support::Sender<PickAnswer>> answer;

  // Replaces the dialog with a oneshot channel. Each pick call records its request and keeps the
  // new sender in answer, replacing any earlier one, and returns the receiver.
  void SetUp() override {
    AppFixture::SetUp();
    app.jobs.pick = [this](PickRequest request) {
      dialogs.push_back(std::move(request));
      auto [tx, rx] = support::oneshot<PickAnswer>();
      answer.emplace(std::move(tx));
      return std::move(rx);
    };
  }

  // The lifecycle operation kOp owns the open dialog and the worker's job, as its begin would.
  void begin_lifecycle() {
    // Marks the lifecycle as running under kOp and makes kOp own the job. An open chooser is taken
    // over as well, so its answers report outcomes for kOp.
    app.jobs.lifecycle = true;
    app.jobs.lifecycle_id = kOp;
    app.jobs.job_owner = kOp;
    if (app.jobs.chooser) app.jobs.chooser->owner = kOp;
  }

  // A job the test answers: the worker's receiver, marked busy under the next generation.
  support::Sender<interchange::InterchangeOutcome> fake_job() {
    // Installs the receiver and marks the worker busy. job_generation equals the bumped
    // generation, so outcomes sent with it are current and one lower is stale.
    auto [tx, rx] = support::oneshot<interchange::InterchangeOutcome>();
    interchange::InterchangeWorker& worker = app.jobs.worker;
    worker.receiver.emplace(std::move(rx));
    worker.busy = true;
    worker.job_generation = ++worker.generation;
    return std::move(tx);
  }

  // An export outcome whose temporary file was written into the scratch folder.
  interchange::InterchangeOutcome written_export(const fs::path& dest, std::uint64_t generation) {
    // Named as a hidden temporary next to nothing else in the folder. A successful publication
    // leaves only the destination, so finding this file afterwards shows it was not cleaned up.
    const fs::path temp = files.path() / ("." + dest.filename().string() + ".kesp-export-tmp");
    write_file(temp, "a,b\n");
    return {true, InterchangeFormat::Csv, generation, dest, interchange::ExportWritten{interchange::TempFile(temp)}};
  }

  // The leading false marks an import, as true marks the export outcomes above; the records are
  // left empty and the sheets were read as USD.
  interchange::InterchangeOutcome read_import(std::uint64_t generation, std::vector<InterchangeSheet> sheets) {
    return {false, InterchangeFormat::Xlsx, generation, files.path() / "book.xlsx",
            interchange::ImportRead{std::move(sheets), std::nullopt, model::Currency::USD}};
  }

  // Ticks until the running job's outcome has been handled (bounded).
  void tick_until_worker_done() {
    // At most 10,000 ticks with a 1 ms sleep between them, ending as soon as the outcome has been
    // taken off the receiver.
    for (int i = 0; i < 10000 && app.jobs.worker.receiver; ++i) {
      tick();
      if (app.jobs.worker.receiver) std::this_thread::sleep_for(1ms);
    }
    ASSERT_FALSE(app.jobs.worker.receiver) << "the worker never answered";
  }
};

TEST_F(InterchangeTick, DialogRequestsDescribeTheFormat) {
  struct Case {
    bool export_flag;
    InterchangeFormat format;
    PickRequest::Mode mode;
    std::string title, label;
    std::optional<std::string> suggested;
    std::string thread;
    std::vector<FileFilter> filters;
    std::string status;
  };
  // Exports suggest the active sheet's name, Budget, plus the extension; an import opens with no
  // suggested name and adds an All files filter. The two kinds run on different portal thread
  // names.
  const Case cases[] = {
      {true, InterchangeFormat::Csv, PickRequest::Mode::Save, "Export spreadsheet", "Export", "Budget.csv",
       "sheets-portal-export", {FileFilter("CSV").glob("*.csv")}, "Choose where to save…"},
      {true, InterchangeFormat::Ods, PickRequest::Mode::Save, "Export spreadsheet", "Export", "Budget.ods",
       "sheets-portal-export", {FileFilter("Calc spreadsheet").glob("*.ods")}, "Choose where to save…"},
      {false, InterchangeFormat::Xlsx, PickRequest::Mode::Open, "Import spreadsheet", "Import", std::nullopt,
       "sheets-portal-import", {FileFilter("Excel workbook").glob("*.xlsx"), FileFilter("All files").glob("*")},
       "Choose a .xlsx file to import…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(doc::interchange_extension(c.format)));
    dialogs.clear();
    // Cleared so each case may open a fresh dialog.
    app.jobs.chooser.reset();
    if (c.export_flag) {
      request_export(c.format);
    } else {
      request_import(c.format);
    }
    ASSERT_EQ(dialogs.size(), 1u);
    const PickRequest& dialog = dialogs.front();
    EXPECT_EQ(dialog.mode(), c.mode);
    EXPECT_EQ(dialog.title(), c.title);
    EXPECT_EQ(dialog.accept_label(), c.label);
    EXPECT_EQ(dialog.suggested_name(), c.suggested);
    EXPECT_EQ(dialog.thread(), c.thread);
    EXPECT_EQ(dialog.filters(), c.filters);
    EXPECT_EQ(app.status.text, c.status);
    ASSERT_TRUE(app.jobs.chooser);
    EXPECT_EQ(app.jobs.chooser->export_flag, c.export_flag);
    EXPECT_EQ(app.jobs.chooser->format, c.format);
  }

  // A second request while a dialog waits does nothing.
  app.status.text = "Ready";
  request_export(InterchangeFormat::Csv);
  request_import(InterchangeFormat::Csv);
  EXPECT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(app.status.text, "Ready");
  EXPECT_FALSE(app.jobs.chooser->export_flag);
  EXPECT_EQ(app.jobs.chooser->format, InterchangeFormat::Xlsx);

  // Without an active sheet the suggestion is "Sheet".
  app.jobs.chooser.reset();
  // Index 5 is past the two sheets, so there is no active sheet name and the suggestion falls back
  // to Sheet.
  app.workbook.derived.active_sheet = 5;
  request_export(InterchangeFormat::Xlsx);
  EXPECT_EQ(dialogs.back().suggested_name(), "Sheet.xlsx");
}

TEST_F(InterchangeTick, ChooserAnswersWithAndWithoutTheLifecycle) {
  write_file(files.path() / "data.csv", "1,2\n");
  struct Case {
    const char* what;
    std::function<void(support::Sender<PickAnswer>&&)> answer;
    std::string status;  // after the answer
    std::optional<kesp_ui::OperationOutcome> outcome;
    bool worker_started;
  };
  // A real file with two numbers, so an applied import reports 2 cells.
  const std::string chosen = (files.path() / "data.csv").string();
  // Picking starts the worker. Cancelling keeps the prompt on screen. A portal failure shows its
  // message, and dropping the sender reports a disconnect. Cancel and failures report an outcome
  // only under the lifecycle.
  const Case cases[] = {
      {"chosen", [&](auto&& tx) { std::move(tx).send(kesp_ui::portal::Picked{chosen}); }, "", std::nullopt, true},
      {"cancelled", [](auto&& tx) { std::move(tx).send(kesp_ui::portal::PickCancelled{}); }, "Choose a .csv file to import…",
       kesp_ui::OperationCancelled{kOp, "spreadsheet file selection was cancelled"}, false},
      {"failed", [](auto&& tx) { std::move(tx).send(kesp_ui::portal::PickFailed{"no portal on the session bus"}); },
       "File chooser unavailable: no portal on the session bus",
       kesp_ui::OperationFailed{kOp, "sheets.portal_failed", "File chooser unavailable: no portal on the session bus",
                                std::nullopt, false},
       false},
      {"closed without an answer", [](auto&& tx) { auto dropped = std::move(tx); }, "File chooser disconnected before returning a selection",
       kesp_ui::OperationFailed{kOp, "sheets.portal_disconnected", "File chooser disconnected before returning a selection",
                                std::nullopt, true},
       false},
  };
  // Every case runs twice, first outside and then under the lifecycle, since only the latter
  // reports outcomes.
  for (bool lifecycle : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (lifecycle ? ", lifecycle" : ""));
      app.jobs.outcome.reset();
      request_import(InterchangeFormat::Csv);
      if (lifecycle) begin_lifecycle();
      // Without an answer, a tick leaves the chooser waiting and the prompt shown.
      tick();  // nothing yet: the dialog stays open
      ASSERT_TRUE(app.jobs.chooser);
      EXPECT_EQ(app.status.text, "Choose a .csv file to import…");

      // Remembered so the check below tells whether the answer started a worker job.
      const std::uint64_t jobs = app.jobs.worker.generation;
      // Consumes the dialog's sender, either sending an answer or dropping it.
      c.answer(std::move(*answer));
      tick();
      EXPECT_FALSE(app.jobs.chooser);
      EXPECT_EQ(app.jobs.worker.generation, jobs + (c.worker_started ? 1 : 0));
      // A started worker may already have answered within the same tick.
      if (!c.worker_started) {
        EXPECT_EQ(app.status.text, c.status);
      }
      EXPECT_EQ(app.jobs.outcome, lifecycle ? c.outcome : std::nullopt);
      // The lifecycle survives only when a worker started under it; every other ending finishes
      // the operation.
      EXPECT_EQ(app.jobs.lifecycle, lifecycle && c.worker_started);
      if (c.worker_started) {
        tick_until_worker_done();
        if (lifecycle) {
          // Under the lifecycle the import is held until a commit rather than applied.
          EXPECT_EQ(app.status.text, "Spreadsheet import is ready to apply");
          // Held result and lifecycle are cleared by hand so the next case starts from a clean
          // state.
          app.jobs.held.reset();
          app.jobs.lifecycle = false;
        } else {
          // Outside the lifecycle the import is applied at once.
          EXPECT_EQ(app.status.text, "Imported 2 cells from .csv data.csv");
        }
      }
    }
  }
}

TEST_F(InterchangeTick, AChosenPathThatCannotStartTheWorker) {
  // A spawn that always fails, so the picked path can never reach a worker thread.
  app.jobs.spawn = [](std::string_view, std::function<void()>) -> tl::expected<std::thread, support::SpawnError> {
    return tl::unexpected(support::SpawnError{"Resource temporarily unavailable"});
  };
  request_export(InterchangeFormat::Csv);
  begin_lifecycle();
  std::move(*answer).send(kesp_ui::portal::Picked{files.path() / "out.csv"});
  tick();
  const std::string error = "could not start spreadsheet worker: Resource temporarily unavailable";
  // The spawn error becomes the status and a failed outcome for kOp; the lifecycle ends and the
  // scratch folder stays empty.
  EXPECT_EQ(app.status.text, "Spreadsheet operation failed: " + error);
  EXPECT_EQ(app.jobs.outcome,
            kesp_ui::OperationOutcome(kesp_ui::OperationFailed{kOp, "sheets.io_failed", error, std::nullopt, false}));
  EXPECT_FALSE(app.jobs.lifecycle);
  EXPECT_TRUE(fs::is_empty(files.path()));
}

TEST_F(InterchangeTick, PendingRequestStartsUnderTheLifecycle) {
  const fs::path dest = files.path() / "deep" / "out.csv";
  // A request handed in with its operation id, exporting into a deep folder that does not exist
  // yet.
  app.jobs.pending_request = PendingRequest{kOp, {actions::SheetsOperation::ExportCsv{dest.string()}}};
  tick();
  EXPECT_FALSE(app.jobs.pending_request);
  EXPECT_TRUE(app.jobs.lifecycle);
  EXPECT_EQ(app.jobs.lifecycle_id, kOp);
  // The first job in this fixture, so the generation counter reads 1.
  EXPECT_EQ(app.jobs.worker.generation, 1u);
  tick_until_worker_done();
  EXPECT_EQ(app.status.text, "Spreadsheet export is ready to save");
  ASSERT_TRUE(app.jobs.held);
  EXPECT_TRUE(app.jobs.held->export_flag);
  // The export stays held under the lifecycle, so the destination is not created yet.
  EXPECT_FALSE(fs::exists(dest)) << "nothing is published before the commit";

  // A busy worker refuses the next request, which ends its own lifecycle operation.
  app.jobs.held.reset();
  // Kept in a variable so its sender stays alive; a dropped sender would be seen as a worker
  // disconnect.
  auto job = fake_job();
  app.jobs.pending_request = PendingRequest{kOtherOp, {actions::SheetsOperation::ImportOds{"/tmp/x.ods"}}};
  tick();
  // The busy worker refuses the request. The failure is reported under kOtherOp, the request's own
  // id, and its lifecycle ends at once.
  EXPECT_EQ(app.status.text, "Spreadsheet operation failed: a spreadsheet import or export is already in progress");
  EXPECT_EQ(app.jobs.outcome,
            kesp_ui::OperationOutcome(kesp_ui::OperationFailed{
                kOtherOp, "sheets.io_failed", "a spreadsheet import or export is already in progress", std::nullopt, false}));
  EXPECT_FALSE(app.jobs.lifecycle);
}

TEST_F(InterchangeTick, WorkerOutcomesOutsideTheLifecycle) {
  const fs::path dest = files.path() / "out.csv";
  struct Case {
    const char* what;
    std::function<void(support::Sender<interchange::InterchangeOutcome>&&, std::uint64_t)> send;
    std::string status;
    std::vector<std::string> files_after;
  };
  // A written export is published and a worker error shows its text. A stale generation is dropped
  // silently and leaves Ready. A closed channel reports a disconnect. A destination in a missing
  // folder fails at publication. Only the published export leaves a file behind.
  const Case cases[] = {
      {"export written", [&](auto&& tx, std::uint64_t g) { std::move(tx).send(written_export(dest, g)); },
       "Exported .csv to out.csv", {"out.csv"}},
      {"worker error",
       [&](auto&& tx, std::uint64_t g) {
         std::move(tx).send({true, InterchangeFormat::Ods, g, dest, interchange::InterchangeFailure{"disk full"}});
       },
       "Spreadsheet .ods operation failed: disk full", {}},
      {"stale generation", [&](auto&& tx, std::uint64_t g) { std::move(tx).send(written_export(dest, g - 1)); },
       "Ready", {}},
      {"closed without a result", [](auto&& tx, std::uint64_t) { auto dropped = std::move(tx); },
       "Spreadsheet worker disconnected", {}},
      {"publication fails", [&](auto&& tx, std::uint64_t g) { std::move(tx).send(written_export(files.path() / "missing" / "out.csv", g)); },
       "Spreadsheet operation failed: No such file or directory", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app.status.text = "Ready";
    auto job = fake_job();
    tick();
    // A tick before anything is sent leaves the status untouched and the job waiting.
    EXPECT_EQ(app.status.text, "Ready") << "nothing arrived yet";
    c.send(std::move(job), app.jobs.worker.job_generation);
    tick();
    EXPECT_FALSE(app.jobs.worker.receiver);
    EXPECT_FALSE(app.jobs.worker.busy);
    // A prefix match, since a failure status may carry more text after the expected part.
    EXPECT_TRUE(app.status.text.starts_with(c.status)) << app.status.text;
    EXPECT_EQ(folder_names(files.path()), c.files_after);
    EXPECT_FALSE(app.jobs.outcome) << "no outcome outside the lifecycle";
    // Removes the published file so the next case starts with an empty folder.
    fs::remove_all(dest);
  }

  // A cancelled job's export is dropped and the marker cleared.
  auto job = fake_job();
  // A cancelled job's export is discarded on arrival, its temporary file removed and the flag
  // reset.
  app.jobs.worker.cancelled = true;
  std::move(job).send(written_export(dest, app.jobs.worker.job_generation));
  tick();
  EXPECT_FALSE(app.jobs.worker.cancelled);
  EXPECT_TRUE(fs::is_empty(files.path()));
}

TEST_F(InterchangeTick, HeldResultsWaitForTheirCommit) {
  const fs::path dest = files.path() / "out.csv";
  begin_lifecycle();
  auto job = fake_job();
  // Under the lifecycle the export is held and not published.
  std::move(job).send(written_export(dest, app.jobs.worker.job_generation));
  tick();
  EXPECT_EQ(app.status.text, "Spreadsheet export is ready to save");
  ASSERT_TRUE(app.jobs.held);
  EXPECT_FALSE(fs::exists(dest));

  // A commit for another operation is dropped; the held result stays.
  app.jobs.commit_requested = true;
  // A commit for another operation is consumed without effect: the held result stays and no
  // outcome is reported.
  app.jobs.commit_id = kOtherOp;
  tick();
  EXPECT_FALSE(app.jobs.commit_requested);
  EXPECT_TRUE(app.jobs.held);
  EXPECT_FALSE(app.jobs.outcome);

  // The commit for kOp publishes the held file, reports success and ends the lifecycle.
  app.jobs.commit_requested = true;
  app.jobs.commit_id = kOp;
  tick();
  EXPECT_EQ(app.status.text, "Exported .csv to out.csv");
  EXPECT_EQ(read_file(dest), "a,b\n");
  EXPECT_EQ(folder_names(files.path()), std::vector<std::string>{"out.csv"});
  EXPECT_EQ(app.jobs.outcome, kesp_ui::OperationOutcome(kesp_ui::OperationSucceeded{kOp}));
  EXPECT_FALSE(app.jobs.lifecycle);
  EXPECT_FALSE(app.jobs.held);

  // An import: held, then applied on commit; a commit that finds nothing held is forgotten.
  app.jobs.outcome.reset();
  // A commit that arrives while nothing is held is cleared and forgotten, and the lifecycle keeps
  // running.
  begin_lifecycle();
  app.jobs.commit_requested = true;
  app.jobs.commit_id = kOp;
  tick();
  EXPECT_FALSE(app.jobs.commit_requested);
  EXPECT_TRUE(app.jobs.lifecycle);
  // A fresh job; the previous sender was already consumed by its send.
  job = fake_job();
  std::move(job).send(read_import(app.jobs.worker.job_generation, {text_sheet("Data", {{"1", "x"}})}));
  tick();
  EXPECT_EQ(app.status.text, "Spreadsheet import is ready to apply");
  EXPECT_EQ(app.workbook.derived.sheet_names.size(), 2u);
  // commit_id is still kOp from above, so this commit applies the held import.
  app.jobs.commit_requested = true;
  tick();
  // The row "1", "x" gives two cells, and the Data sheet is appended after the sample's two.
  EXPECT_EQ(app.status.text, "Imported 2 cells from .xlsx book.xlsx");
  EXPECT_EQ(app.workbook.derived.sheet_names, (std::vector<std::string>{"Budget", "Sales", "Data"}));
  EXPECT_EQ(app.jobs.outcome, kesp_ui::OperationOutcome(kesp_ui::OperationSucceeded{kOp}));

  // An import the workbook refuses ends with that failure.
  app.jobs.outcome.reset();
  begin_lifecycle();
  job = fake_job();
  // A sheet name holding a \x01 byte; the worker hands it over, and the workbook refuses it only
  // when the import is applied.
  std::move(job).send(read_import(app.jobs.worker.job_generation, {text_sheet("Bad\x01", {{"1"}})}));
  tick();
  app.jobs.commit_requested = true;
  tick();
  const std::string refusal(actions::refusal::kImportSheetName);
  EXPECT_EQ(app.status.text, "Spreadsheet operation failed: " + refusal);
  EXPECT_EQ(app.jobs.outcome,
            kesp_ui::OperationOutcome(kesp_ui::OperationFailed{kOp, "sheets.io_failed", refusal, std::nullopt, false}));
  // Still three sheets: the refused import added nothing.
  EXPECT_EQ(app.workbook.derived.sheet_names.size(), 3u);
}

TEST_F(InterchangeTick, RealWorkerRoundTrip) {
  // The sample's Budget sheet exported to CSV, then imported back as a new sheet.
  const fs::path dest = files.path() / "budget.csv";
  // Runs the real worker thread on a snapshot of the workbook; true asks for an export of the
  // active Budget sheet.
  auto started = start_interchange_worker(app.jobs, doc(), job_workbook(app), true, InterchangeFormat::Csv, dest);
  ASSERT_TRUE(started);
  app.show(*started);
  EXPECT_EQ(app.status.text, "Exporting .csv…");
  tick_until_worker_done();
  EXPECT_EQ(app.status.text, "Exported .csv to budget.csv");
  const std::string csv = read_file(dest);
  // The CSV opens with Budget's header row.
  EXPECT_TRUE(csv.starts_with("Category,Jan,Feb,Mar,Q1 Total,")) << csv;

  // Read before the import so the expected cell count matches what was exported.
  const doc::SheetSnapshot budget = doc::read_sheet_snapshot(doc(), 0, model::Currency::USD);
  started = start_interchange_worker(app.jobs, doc(), job_workbook(app), false, InterchangeFormat::Csv, dest);
  ASSERT_TRUE(started);
  app.show(*started);
  EXPECT_EQ(app.status.text, "Importing .csv…");
  tick_until_worker_done();
  EXPECT_EQ(app.status.text, "Imported " + std::to_string(budget.inputs.size()) + " cells from .csv budget.csv");
  // The new sheet takes its name from the file's stem and becomes the active sheet.
  EXPECT_EQ(app.workbook.derived.sheet_names, (std::vector<std::string>{"Budget", "Sales", "budget"}));
  EXPECT_EQ(app.workbook.derived.active_sheet, 2u);
  EXPECT_EQ(app.status.last_line.empty(), false);
}

// An import the worker converted with a currency the workbook no longer has is converted again when it
// is applied: "$" is the workbook's dollar at the time of the apply.
TEST_F(InterchangeTick, AnImportConvertedInAnotherCurrencyIsConvertedAgain) {
  // The fixture's workbook currency, which decides what "$" means when the import is applied.
  ASSERT_EQ(workbook_currency(app.workbook), model::Currency::USD);
  for (model::Currency read_with : {model::Currency::USD, model::Currency::CAD}) {
    SCOPED_TRACE(std::string(model::currency_code(read_with)));
    std::vector<InterchangeSheet> sheets;
    sheets.push_back(text_sheet("Money " + std::string(model::currency_code(read_with)), {{"$5"}}));
    // Records built under the currency the worker used, USD in one case and CAD in the other.
    auto records = interchange::build_imported_sheets(sheets, read_with);
    ASSERT_TRUE(records) << records.error();
    auto applied = apply_imported_workbook(app.workbook_scope(), doc(),
                                           interchange::ImportRead{std::move(sheets), std::move(*records), read_with});
    ASSERT_TRUE(applied) << applied.error();
    const doc::SheetSnapshot money =
        doc::read_sheet_snapshot(doc(), app.workbook.derived.active_sheet, model::Currency::USD);
    // In both cases the stored input is 5 with USD currency, so records built under CAD were
    // converted again under the workbook's currency.
    EXPECT_EQ(money.inputs, (doc::CellMap<std::string>{{CellRef{0, 0}, "5"}}));
    EXPECT_EQ(money.formats, (doc::CellMap<NumberFormat>{{CellRef{0, 0}, NumberFormat::of(model::Currency::USD)}}));
  }
}

TEST_F(InterchangeTick, ApplyingAMultiSheetImport) {
  InterchangeSheet numbers("Numbers");
  numbers.begin_row(3);
  // Grouped digits become the number 1234 with a number format.
  numbers.add_cell(0, InterchangeCell{"1,234", std::nullopt, {}});
  numbers.add_cell(1, InterchangeCell{"=A1*2", std::nullopt, {}});  // a CSV field is typed input
  // A cell with a formula stores the formula; its text 12% still gives the percent format.
  numbers.add_cell(2, InterchangeCell{"12%", "=A1/1000", {}});  // its value implies the format
  // Two empty rows follow, so the next row is row index 3, that is A4.
  numbers.push_empty_rows(2, 3);
  numbers.begin_row(1);
  // An explicit text format keeps the leading zeros of 007.
  numbers.add_cell(0, InterchangeCell{"007", std::nullopt, NumberFormat::of(model::NumberFormatKind::Text)});
  std::vector<InterchangeSheet> sheets;
  sheets.push_back(std::move(numbers));
  // A blank sheet name is replaced by Imported.
  sheets.push_back(text_sheet("  ", {{"blank name"}}));
  sheets.push_back(text_sheet("Last", {{"", "TRUE"}}));

  auto applied = apply_imported_workbook(app.workbook_scope(), doc(), std::move(sheets));
  ASSERT_TRUE(applied) << applied.error();
  // Six cells were written: four on Numbers and one each on Imported and Last.
  EXPECT_EQ(*applied, 6u);
  EXPECT_EQ(app.workbook.derived.sheet_names,
            (std::vector<std::string>{"Budget", "Sales", "Numbers", "Imported", "Last"}));
  // The last imported sheet becomes active and its single cell, TRUE in B1, is what the view
  // holds.
  EXPECT_EQ(app.workbook.derived.active_sheet, 4u);
  EXPECT_EQ(app.view.active, (CellRef{0, 0}));
  ASSERT_EQ(app.view.data.inputs().size(), 1u);
  EXPECT_EQ(app.view.data.input({1, 0}), "TRUE");

  const doc::SheetSnapshot first = doc::read_sheet_snapshot(doc(), 2, model::Currency::USD);
  EXPECT_EQ(first.inputs, (doc::CellMap<std::string>{
                              {CellRef{0, 0}, "1234"}, {CellRef{1, 0}, "=A1*2"}, {CellRef{2, 0}, "=A1/1000"}, {CellRef{0, 3}, "007"}}));
  EXPECT_EQ(first.formats, (doc::CellMap<NumberFormat>{{CellRef{0, 0}, NumberFormat::of(model::NumberFormatKind::Number)},
                                                       {CellRef{2, 0}, NumberFormat::of(model::NumberFormatKind::Percent)},
                                                       {CellRef{0, 3}, NumberFormat::of(model::NumberFormatKind::Text)}}));

  struct Refused {
    const char* what;
    std::vector<InterchangeSheet> sheets;
    std::string message;
  };
  std::vector<Refused> refused;
  // Each refusal is an error message, with no heads change and Last still active: an empty import,
  // too many populated cells overall (two sheets of 40,000 each), and too many sheets.
  refused.push_back({"no sheets", {}, std::string(actions::refusal::kImportSheetCount)});
  {
    std::vector<InterchangeSheet> big;
    for (int s = 0; s < 2; ++s) {
      InterchangeSheet sheet("Big");
      for (int r = 0; r < 40'000; ++r) {
        sheet.begin_row(1);
        sheet.add_cell(0, InterchangeCell{"1", std::nullopt, {}});
      }
      big.push_back(std::move(sheet));
    }
    refused.push_back({"two sheets of 40,000 cells", std::move(big), "the workbook contains more than 65536 populated cells"});
  }
  {
    std::vector<InterchangeSheet> many;
    for (int s = 0; s < 65; ++s) many.push_back(text_sheet("S" + std::to_string(s), {{"1"}}));
    refused.push_back({"65 sheets", std::move(many), std::string(actions::refusal::kImportSheetCount)});
  }
  for (Refused& r : refused) {
    SCOPED_TRACE(r.what);
    const crdt::Heads before = doc().heads();
    auto result = apply_imported_workbook(app.workbook_scope(), doc(), std::move(r.sheets));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), r.message);
    // A refused import leaves the document exactly as it was.
    EXPECT_EQ(doc().heads(), before);
    EXPECT_EQ(app.workbook.derived.active_sheet, 4u);
  }
}

}  // namespace
}  // namespace sheets::app
