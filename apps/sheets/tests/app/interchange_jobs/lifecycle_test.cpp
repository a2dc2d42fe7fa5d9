// The operations the suite hands the window: direct dispatch of every operation, the begin / finish /
// cancel lifecycle of imports and exports with its outcomes, cancel races and late results, and the one
// guard that keeps a second import or export from starting beside a first.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "actions/action_json.h"
#include "actions/action_specs.h"
#include "actions/typed_dispatch.h"
#include "app/app_fixture.h"
#include "app/interchange_jobs/file_requests.h"
#include "app/interchange_jobs/lifecycle.h"
#include "app/status_texts.h"
#include "app/workbook/record.h"
#include "doc/sheet_list.h"
#include "grid/selection.h"

namespace sheets::app {
namespace {

using namespace std::chrono_literals;
using actions::SheetsOperation;
using kesp_actions::DispatchKind;
using kesp_ui::portal::PickAnswer;
using kesp_ui::portal::PickRequest;
using testing::AppFixture;
using testing::TempFolder;
namespace fs = std::filesystem;

constexpr kesp_ui::OperationId kOp{1, 2, 3};
constexpr kesp_ui::OperationId kOther{4};

// Wraps an operation as the encoded action the toolkit would hand the window, under the type id
// the app accepts, so each case differs only in the operation it carries.
kesp_actions::EncodedAction encoded(const SheetsOperation& operation) {
  return *actions::encode_sheets_operation("sheets.operation", operation);
}

// Builds an encoded action from any type id and literal payload text, so cases can send what the
// encoder never produces: a foreign type id or a payload the decoder rejects.
kesp_actions::EncodedAction raw(std::string type_id, std::string_view text) {
  return {std::move(type_id), kesp_actions::payload_from_text(text)};
}

class Lifecycle : public AppFixture {
 protected:
  TempFolder files;
  std::vector<PickRequest> dialogs;
  // Holds only the sender of the most recent pick; the next pick replaces it through emplace, so
  // dialogs must be answered before another one is requested.
  std::optional<support::Sender<PickAnswer>> answer;
  std::string budget_id, sales_id;

  void SetUp() override {
    AppFixture::SetUp();
    // The receiver goes back to the app while the sender stays with the test, so the app's wait on
    // the dialog lasts exactly until the test decides how it ends.
    app.jobs.pick = [this](PickRequest request) {
      dialogs.push_back(std::move(request));
      auto [tx, rx] = support::oneshot<PickAnswer>();
      answer.emplace(std::move(tx));
      return std::move(rx);
    };
    // The tests rely on the fixture document having at least two sheets; status texts later name
    // them Budget and Sales, and an import adding two sheets is expected to bring the count to
    // four.
    budget_id = *doc::sheet_resource_id(doc(), 0);
    sales_id = *doc::sheet_resource_id(doc(), 1);
  }

  // Direct dispatch with a caller-chosen kind, whereas begin derives the kind from the operation
  // itself, so begin's cases meet only lifecycle rules, not kind mismatches.
  kesp_ui::DispatchResult dispatch(DispatchKind kind, const SheetsOperation& op) {
    return app.dispatch_operation(state, kind, encoded(op));
  }
  kesp_ui::BeginResult begin(const kesp_ui::OperationId& id, const SheetsOperation& op) {
    return app.begin_operation(state, id, actions::operation_kind(op), encoded(op));
  }

  // Ticks, asking for the outcome as the toolkit does, until there is one (bounded).
  std::optional<kesp_ui::OperationOutcome> finish(const kesp_ui::OperationId& id) {
    // cancel_operation with false acts as a poll: it returns the outcome once one exists and
    // otherwise nothing, and each empty poll is followed by a tick to move the work along. Ten
    // thousand rounds of 1 ms cap the wait; nullopt then fails the caller's comparison.
    for (int i = 0; i < 10000; ++i) {
      // Returning the outcome also collects it: a second poll for the same id returns nothing, as
      // the export test checks.
      if (auto outcome = app.cancel_operation(state, id, false)) return outcome;
      tick();
      std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
  }

  // Ticks once (starting a recorded request), then until the worker's result has been handled.
  void tick_until_worker_done() {
    tick();
    // worker.receiver stays set while the worker's result has not yet been taken in by a tick, so
    // its clearing marks the result handled.
    for (int i = 0; i < 10000 && app.jobs.worker.receiver; ++i) {
      tick();
      std::this_thread::sleep_for(1ms);
    }
    // An ASSERT in a void helper ends only this helper; the calling test goes on, so later checks
    // there may also fail.
    ASSERT_FALSE(app.jobs.worker.receiver);
  }
};

// Each case clears the status first, so an expected empty status means the dispatch wrote none.
// Results cover the three shapes: not handled, an error, and handled with a status message.
TEST_F(Lifecycle, DirectDispatchOfEveryOperation) {
  const std::string bad_json = R"({"GoToCell":{"reference":5}})";
  // The expected error is taken from the decoder itself, so this case checks that dispatch passes
  // the decoder's error through unchanged rather than fixing its wording.
  const std::string reader_error = actions::decode_sheets_operation(bad_json).error().text();
  struct Case {
    const char* what;
    DispatchKind kind;
    kesp_actions::EncodedAction action;
    kesp_ui::DispatchResult expected;
    std::string status;  // empty: unchanged
  };
  const Case cases[] = {
      {"a document kind", DispatchKind::Document, encoded({SheetsOperation::ToggleFormulaView{}}),
       kesp_ui::OperationNotHandled{}, ""},
      {"another type", DispatchKind::View, raw("sheets.action", R"("ToggleFormulaView")"), kesp_ui::OperationNotHandled{}, ""},
      {"unreadable", DispatchKind::View, raw("sheets.operation", bad_json), kesp_ui::OperationError{reader_error}, ""},
      {"kind mismatch", DispatchKind::Effect, encoded({SheetsOperation::ToggleFormulaView{}}),
       kesp_ui::OperationError{"operation kind Effect does not match sheets operation kind View"}, ""},
      {"an export as a view", DispatchKind::View, encoded({SheetsOperation::ExportCsv{}}),
       kesp_ui::OperationError{"operation kind View does not match sheets operation kind Effect"}, ""},
      {"a path needs the lifecycle", DispatchKind::Effect, encoded({SheetsOperation::ImportCsv{"/tmp/a.csv"}}),
       kesp_ui::OperationError{"direct spreadsheet I/O requires lifecycle dispatch"}, ""},
      {"go to the grid's last cell", DispatchKind::View, encoded({SheetsOperation::GoToCell{"xfd1048576"}}),
       kesp_ui::DispatchHandled{}, "Jumped to XFD1048576"},
      {"go to a range's first cell", DispatchKind::View, encoded({SheetsOperation::GoToCell{"  b12:c20 "}}),
       kesp_ui::DispatchHandled{}, "Jumped to B12"},
      {"go to nowhere", DispatchKind::View, encoded({SheetsOperation::GoToCell{" zz "}}), kesp_ui::DispatchHandled{},
       "'zz' is not a valid cell reference"},
      {"past the last column", DispatchKind::View, encoded({SheetsOperation::GoToCell{"XFE1"}}),
       kesp_ui::DispatchHandled{}, "'XFE1' is not a valid cell reference"},
      {"past the last row", DispatchKind::View, encoded({SheetsOperation::GoToCell{"A1048577:B2"}}),
       kesp_ui::DispatchHandled{}, "'A1048577:B2' is not a valid cell reference"},
      {"an unknown sheet", DispatchKind::View, encoded({SheetsOperation::RevealSheet{"nope"}}),
       kesp_ui::OperationError{"sheet no longer exists"}, ""},
      {"an empty cell", DispatchKind::View, encoded({SheetsOperation::RevealCell{budget_id, 30, 300}}),
       kesp_ui::OperationError{"cell no longer exists"}, ""},
  };
  for (const Case& c : cases) {
    app.status.text = "";
    EXPECT_EQ(app.dispatch_operation(state, c.kind, c.action), c.expected) << c.what;
    EXPECT_EQ(app.status.text, c.status) << c.what;
  }
  // The active cell is the one from the last successful jump, B12 as zero-based column 1, row 11;
  // the three invalid references after it left it alone, the two failed reveals queued nothing,
  // and the not-handled toggle never turned formula view on.
  EXPECT_EQ(app.view.active, (model::CellRef{1, 11}));
  EXPECT_FALSE(app.jobs.pending_reveal);
  EXPECT_FALSE(app.view.formula_view);

  // Formula view is off at this point, so a handled toggle turns it on.
  EXPECT_EQ(dispatch(DispatchKind::View, {SheetsOperation::ToggleFormulaView{}}), kesp_ui::DispatchResult{kesp_ui::DispatchHandled{}});
  EXPECT_TRUE(app.view.formula_view);
  EXPECT_EQ(dispatch(DispatchKind::View, {SheetsOperation::OpenCommandPalette{}}), kesp_ui::DispatchResult{kesp_ui::DispatchHandled{}});
  EXPECT_TRUE(app.chrome.palette.is_open());

  // Reveals wait for the tick.
  EXPECT_EQ(dispatch(DispatchKind::View, {SheetsOperation::RevealSheet{sales_id}}), kesp_ui::DispatchResult{kesp_ui::DispatchHandled{}});
  // A reveal returns handled at once but takes effect on the next tick, when the active sheet and
  // status change; a sheet reveal lands on A1.
  tick();
  EXPECT_EQ(app.workbook.derived.active_sheet, 1u);
  EXPECT_EQ(app.status.text, "Went to Sales!A1");
  // Coordinates 1, 1 report B2, so reveal coordinates are zero-based.
  EXPECT_EQ(dispatch(DispatchKind::View, {SheetsOperation::RevealCell{budget_id, 1, 1}}), kesp_ui::DispatchResult{kesp_ui::DispatchHandled{}});
  tick();
  EXPECT_EQ(app.status.text, "Went to Budget!B2");

  // Without a path an import or export opens the file dialog.
  EXPECT_EQ(dispatch(DispatchKind::Effect, {SheetsOperation::ImportXlsx{}}), kesp_ui::DispatchResult{kesp_ui::DispatchHandled{}});
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].mode(), PickRequest::Mode::Open);
}

// An empty cell is still revealable when a chart corner or a comment anchor sits on it; the fixed
// ids only name the chart and the comment.
TEST_F(Lifecycle, ChartCornersAndCommentAnchorsRevealEvenWhenEmpty) {
  const std::string chart = "00000000-0000-4000-8000-0000000000c1";
  const std::string comment = "00000000-0000-4000-8000-0000000000d1";
  ASSERT_TRUE(record_action(app.workbook, doc(),
                            {actions::SheetsAction::PutChart{0, budget_id, chart, "C", "line", 20, 40, 22, 45}}));
  ASSERT_TRUE(record_action(app.workbook, doc(),
                            {actions::SheetsAction::PutComment{0, budget_id, comment, 30, 50, 31, 51, "A", "b"}}));
  // The tick runs between recording and revealing, so the reveals see both recorded actions in
  // place.
  tick();
  EXPECT_EQ(dispatch(DispatchKind::View, {SheetsOperation::RevealCell{budget_id, 20, 40}}), kesp_ui::DispatchResult{kesp_ui::DispatchHandled{}});
  EXPECT_EQ(dispatch(DispatchKind::View, {SheetsOperation::RevealCell{budget_id, 30, 50}}), kesp_ui::DispatchResult{kesp_ui::DispatchHandled{}});
  // The comment's second pair of coordinates is refused, so only its first pair counts as an
  // anchor.
  EXPECT_EQ(dispatch(DispatchKind::View, {SheetsOperation::RevealCell{budget_id, 31, 51}}),
            kesp_ui::DispatchResult{kesp_ui::OperationError{"cell no longer exists"}});
  // The same coordinates on the other sheet are refused: the lookup is per sheet.
  EXPECT_EQ(dispatch(DispatchKind::View, {SheetsOperation::RevealCell{sales_id, 20, 40}}),
            kesp_ui::DispatchResult{kesp_ui::OperationError{"cell no longer exists"}});
}

TEST_F(Lifecycle, BeginCompletesTheFiveOthersAndRecordsFilesWithAPath) {
  // These five finish inside begin and so report BeginCompleted, leaving no outcome to poll.
  const SheetsOperation others[] = {{SheetsOperation::OpenCommandPalette{}}, {SheetsOperation::GoToCell{"C3"}},
                                    {SheetsOperation::ToggleFormulaView{}}, {SheetsOperation::RevealSheet{sales_id}},
                                    {SheetsOperation::RevealCell{budget_id, 1, 1}}};
  for (const SheetsOperation& op : others) {
    EXPECT_EQ(begin(kOp, op), kesp_ui::BeginResult{kesp_ui::BeginCompleted{}}) << op.variant_name();
    EXPECT_FALSE(app.cancel_operation(state, kOp, false)) << "nothing to collect";
  }
  EXPECT_EQ(begin(kOp, {SheetsOperation::RevealSheet{"gone"}}),
            kesp_ui::BeginResult{kesp_ui::OperationError{"sheet no longer exists"}});
  EXPECT_EQ(app.begin_operation(state, kOp, DispatchKind::View, raw("other.type", "{}")),
            kesp_ui::BeginResult{kesp_ui::OperationNotHandled{}});
  EXPECT_EQ(app.begin_operation(state, kOp, DispatchKind::Effect, encoded({SheetsOperation::ToggleFormulaView{}})),
            kesp_ui::BeginResult{kesp_ui::OperationError{"operation kind Effect does not match sheets operation kind View"}});

  // file_operation builds the six path-carrying file variants. Each begins pending with its
  // request recorded but not started, since only a tick starts it.
  for (std::size_t variant = 0; variant < 6; ++variant) {
    const SheetsOperation op = actions::file_operation(variant, "/tmp/x");
    EXPECT_EQ(begin(kOp, op), kesp_ui::BeginResult{kesp_ui::BeginPending{}}) << op.variant_name();
    ASSERT_TRUE(app.jobs.pending_request);
    EXPECT_EQ(app.jobs.pending_request->operation, op);
    // A second one is refused while the first waits; the first is cancelled before the tick takes it.
    EXPECT_EQ(begin(kOther, op), kesp_ui::BeginResult{kesp_ui::OperationError{std::string(interchange::kInterchangeBusy)}});
    // Cancelled before any tick, the outcome says nothing changed, and the pending request is
    // cleared so the next round can begin.
    EXPECT_EQ(app.cancel_operation(state, kOp, true),
              kesp_ui::OperationOutcome(kesp_ui::OperationCancelled{kOp, "spreadsheet operation cancelled before it changed data or files"}));
    EXPECT_EQ(app.status.text, "Spreadsheet operation cancelled");
    EXPECT_FALSE(app.jobs.pending_request);
  }
  tick();
  // generation staying at zero shows that none of the six begins launched a worker.
  EXPECT_EQ(app.jobs.worker.generation, 0u) << "nothing was started";
}

TEST_F(Lifecycle, AnExportWithAPathRunsHeldCommitsAndIsCollectedOnce) {
  const fs::path dest = files.path() / "out.ods";
  ASSERT_EQ(begin(kOp, {SheetsOperation::ExportOds{dest.string()}}), kesp_ui::BeginResult{kesp_ui::BeginPending{}});
  // Polling runs the export to its end: the worker writes it, it is held, and then it is
  // committed. The status names only the destination's file name.
  EXPECT_EQ(finish(kOp), kesp_ui::OperationOutcome(kesp_ui::OperationSucceeded{kOp}));
  EXPECT_EQ(app.status.text, "Exported .ods to out.ods");
  EXPECT_TRUE(fs::exists(dest));
  EXPECT_FALSE(app.cancel_operation(state, kOp, false)) << "taken once";
  EXPECT_FALSE(interchange_in_progress(app.jobs));

  // An import of that file the same way adds its two sheets.
  ASSERT_EQ(begin(kOther, {SheetsOperation::ImportOds{dest.string()}}), kesp_ui::BeginResult{kesp_ui::BeginPending{}});
  EXPECT_EQ(finish(kOther), kesp_ui::OperationOutcome(kesp_ui::OperationSucceeded{kOther}));
  EXPECT_EQ(app.workbook.derived.sheet_names.size(), 4u);

  // A failing worker ends the operation with its error.
  ASSERT_EQ(begin(kOp, {SheetsOperation::ImportCsv{(files.path() / "missing.csv").string()}}),
            kesp_ui::BeginResult{kesp_ui::BeginPending{}});
  auto failed = finish(kOp);
  ASSERT_TRUE(failed && std::holds_alternative<kesp_ui::OperationFailed>(*failed));
  EXPECT_EQ(std::get<kesp_ui::OperationFailed>(*failed).code, "sheets.io_failed");
}

// The file system reads a path only up to a NUL byte, which would name another file: an import or an
// export with one is refused, and nothing is read or written.
TEST_F(Lifecycle, PathsWithANulByteAreRefused) {
  const fs::path existing = files.path() / "a.csv";
  // The file truly exists and is readable, so a path cut at the NUL would import successfully; the
  // refusal must come from the check, not from a failed read.
  std::ofstream(existing) << "1,2\n";
  // The explicit length keeps the NUL and the four bytes after it; constructing from the literal
  // alone would stop at the NUL.
  const std::string tail("\0.ods", 5);
  const SheetsOperation cases[] = {
      SheetsOperation{SheetsOperation::ImportCsv{existing.string() + tail}},
      SheetsOperation{SheetsOperation::ExportCsv{(files.path() / "b.csv").string() + tail}},
      SheetsOperation{SheetsOperation::ExportXlsx{tail}},
  };
  const std::vector<std::string> sheets_before = app.workbook.derived.sheet_names;
  for (const SheetsOperation& operation : cases) {
    EXPECT_EQ(begin(kOp, operation), kesp_ui::BeginResult{kesp_ui::OperationError{std::string(kNulInPath)}});
    // A tick after each refusal shows nothing was queued to start later.
    tick();
    EXPECT_FALSE(interchange_in_progress(app.jobs));
  }
  EXPECT_EQ(app.workbook.derived.sheet_names, sheets_before);
  std::vector<fs::path> present;
  // Only the file made beforehand remains: no export to b.csv and no temporary file.
  for (const auto& entry : fs::directory_iterator(files.path())) present.push_back(entry.path());
  EXPECT_EQ(present, std::vector<fs::path>{existing});
}

TEST_F(Lifecycle, ASecondImportWaitsUntilTheOutcomeIsCollected) {
  const fs::path dest = files.path() / "a.csv";
  ASSERT_EQ(begin(kOp, {SheetsOperation::ExportCsv{dest.string()}}), kesp_ui::BeginResult{kesp_ui::BeginPending{}});
  tick_until_worker_done();
  ASSERT_TRUE(app.jobs.held);
  (void)app.cancel_operation(state, kOp, false);
  tick();
  ASSERT_TRUE(app.jobs.outcome);
  // An outcome that exists but has not been collected still counts as an interchange in progress.
  EXPECT_EQ(begin(kOther, {SheetsOperation::ImportCsv{dest.string()}}),
            kesp_ui::BeginResult{kesp_ui::OperationError{std::string(interchange::kInterchangeBusy)}});
  // Collecting the stored outcome frees the guard, so the same import now begins.
  EXPECT_EQ(app.cancel_operation(state, kOp, true), kesp_ui::OperationOutcome(kesp_ui::OperationSucceeded{kOp}))
      << "a cancel after the outcome only collects it";
  EXPECT_EQ(begin(kOther, {SheetsOperation::ImportCsv{dest.string()}}), kesp_ui::BeginResult{kesp_ui::BeginPending{}});
}

TEST_F(Lifecycle, CancelRacesLeaveNothingBehind) {
  // Cancelled while the worker runs: its late result is dropped with the temporary file.
  const fs::path dest = files.path() / "late.xlsx";
  ASSERT_EQ(begin(kOp, {SheetsOperation::ExportXlsx{dest.string()}}), kesp_ui::BeginResult{kesp_ui::BeginPending{}});
  // One tick starts the worker, which may already have finished by the check, hence either a live
  // receiver or a held result.
  tick();
  EXPECT_TRUE(app.jobs.worker.receiver || app.jobs.held);
  EXPECT_FALSE(app.cancel_operation(state, kOther, true)) << "another id changes nothing";
  EXPECT_TRUE(app.jobs.lifecycle);
  // Cancelling mid-run answers at once with the cancelled outcome; the worker's result, arriving
  // later, must then be discarded.
  EXPECT_EQ(app.cancel_operation(state, kOp, true),
            kesp_ui::OperationOutcome(kesp_ui::OperationCancelled{kOp, "spreadsheet operation cancelled before it changed data or files"}));
  tick_until_worker_done();
  // The extra tick after the worker's result is handled lets the late result be discarded along
  // with its temporary file.
  tick();
  EXPECT_TRUE(fs::is_empty(files.path())) << "no export and no temporary file";
  EXPECT_FALSE(app.jobs.outcome);
  EXPECT_FALSE(interchange_in_progress(app.jobs));

  // Cancelled with the export held: the held file goes.
  ASSERT_EQ(begin(kOp, {SheetsOperation::ExportCsv{dest.string()}}), kesp_ui::BeginResult{kesp_ui::BeginPending{}});
  tick_until_worker_done();
  ASSERT_TRUE(app.jobs.held);
  EXPECT_FALSE(fs::is_empty(files.path())) << "the temporary file waits beside the destination";
  (void)app.cancel_operation(state, kOp, false);  // a commit asked for, then cancelled before the tick
  // The cancel still returns an outcome, because the commit had not happened yet.
  EXPECT_TRUE(app.cancel_operation(state, kOp, true));
  tick();
  EXPECT_TRUE(fs::is_empty(files.path()));
  EXPECT_EQ(app.status.text, "Spreadsheet operation cancelled");
}

TEST_F(Lifecycle, WithoutAPathTheDialogAsksAndItsAnswerEndsTheOperation) {
  struct Case {
    const char* what;
    std::function<void(support::Sender<PickAnswer>&&)> answer;
    kesp_ui::OperationOutcome outcome;
  };
  // Each way a dialog can end without a path gives its own outcome: a cancel, or a failure with
  // its own code and message.
  const Case cases[] = {
      {"cancelled", [](auto&& tx) { std::move(tx).send(kesp_ui::portal::PickCancelled{}); },
       kesp_ui::OperationCancelled{kOp, "spreadsheet file selection was cancelled"}},
      {"no dialog could open", [](auto&& tx) { std::move(tx).send(kesp_ui::portal::PickFailed{"no desktop portal"}); },
       kesp_ui::OperationFailed{kOp, "sheets.portal_failed", "File chooser unavailable: no desktop portal", std::nullopt, false}},
      {"gone", [](auto&& tx) { auto dropped = std::move(tx); },
       kesp_ui::OperationFailed{kOp, "sheets.portal_disconnected", "File chooser disconnected before returning a selection",
                                std::nullopt, true}},
  };
  for (const Case& c : cases) {
    // Each round starts a path-less export, which opens a Save-mode dialog and marks the lifecycle
    // active until the answer is collected.
    ASSERT_EQ(begin(kOp, {SheetsOperation::ExportXlsx{}}), kesp_ui::BeginResult{kesp_ui::BeginPending{}}) << c.what;
    EXPECT_TRUE(app.jobs.lifecycle);
    EXPECT_EQ(dialogs.back().mode(), PickRequest::Mode::Save);
    // The sender is moved out to be answered; the next round's begin opens a new dialog whose
    // sender takes its place.
    c.answer(std::move(*answer));
    EXPECT_EQ(finish(kOp), c.outcome) << c.what;
  }

  // A chosen path runs the export under the same id.
  ASSERT_EQ(begin(kOp, {SheetsOperation::ExportCsv{}}), kesp_ui::BeginResult{kesp_ui::BeginPending{}});
  // The picked path feeds the same operation: the export runs under kOp and writes the chosen
  // file.
  std::move(*answer).send(kesp_ui::portal::Picked{files.path() / "picked.csv"});
  EXPECT_EQ(finish(kOp), kesp_ui::OperationOutcome(kesp_ui::OperationSucceeded{kOp}));
  EXPECT_TRUE(fs::exists(files.path() / "picked.csv"));
}

TEST_F(Lifecycle, OneGuardForMenusDirectDispatchAndBegin) {
  // A pending lifecycle request alone makes the guard active; this one never starts, since it is
  // cancelled before any tick.
  ASSERT_EQ(begin(kOp, {SheetsOperation::ImportCsv{"/tmp/never.csv"}}), kesp_ui::BeginResult{kesp_ui::BeginPending{}});
  // The menus are refused aloud and open no dialog.
  app.status.text = "";
  // Each menu request reports busy and opens no dialog.
  request_export(doc::InterchangeFormat::Csv);
  request_import(doc::InterchangeFormat::Ods);
  EXPECT_TRUE(dialogs.empty());
  EXPECT_EQ(app.status.text, interchange::kInterchangeBusy);
  EXPECT_EQ(dispatch(DispatchKind::Effect, {SheetsOperation::ExportOds{}}),
            kesp_ui::DispatchResult{kesp_ui::OperationError{std::string(interchange::kInterchangeBusy)}});
  // The cancel clears the pending request so the menu can open its own dialog next.
  EXPECT_TRUE(app.cancel_operation(state, kOp, true));

  // A menu's dialog: a second request while it waits is dropped silently, and the lifecycle may not begin.
  request_import(doc::InterchangeFormat::Csv);
  app.status.text = "typing";
  // A second menu request while the first dialog waits is dropped without touching the status or
  // opening another dialog.
  request_export(doc::InterchangeFormat::Csv);
  EXPECT_EQ(app.status.text, "typing");
  EXPECT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(begin(kOp, {SheetsOperation::ExportCsv{"/tmp/x.csv"}}),
            kesp_ui::BeginResult{kesp_ui::OperationError{std::string(interchange::kInterchangeBusy)}});

  // Only the lifecycle's own dialog ends it: a menu dialog's cancel leaves a running operation alone.
  app.jobs.lifecycle = true;
  app.jobs.lifecycle_id = kOther;
  std::move(*answer).send(kesp_ui::portal::PickCancelled{});
  tick();
  EXPECT_TRUE(app.jobs.lifecycle);
  EXPECT_FALSE(app.jobs.outcome);
}

}  // namespace
}  // namespace sheets::app
