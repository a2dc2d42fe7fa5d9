// Saving and loading a workbook of 100,000 cells as the workers do it: the UI thread's fork, the save
// worker's encode-write-fsync-rename-folder sync, the load worker's read, decode and state build, and the
// UI thread's opening of the loaded document. Then the whole opening of a saved workbook of 100,000 and
// 1,000,000 cells in a window of 1280 x 800: the longest frame of the UI thread (tick, scene, off-screen
// drawing) and the time until the first frame with cells, beside the load worker's read and one
// `evaluate_sheet` of the sheet, measured in the same run; with `typed`, a cell is typed into the window
// before the saved workbook arrives, which then opens with the typed sheet after its own.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <kesp_ui/offscreen_renderer.h>
#include <kesp_ui/presence.h>
#include <kesp_ui/state.h>

#include "app/sheets_app.h"
#include "app/workbook/derived_sheets.h"
#include "app/workbook/refresh.h"
#include "doc/cells.h"
#include "doc/persistence.h"
#include "doc/persistence_worker.h"
#include "doc/sheet_list.h"
#include "formula/evaluator.h"
#include "model/number_format.h"

#include "bench_sheets.h"

namespace {

namespace fs = std::filesystem;
using sheets::doc::LoadedWorkbook;
using sheets::doc::PersistenceMessage;
using sheets::doc::SaveJob;

constexpr std::uint32_t kCells = 100'000;
constexpr std::uint32_t kColumns = 20;

// Rows of 19 numbers (the first as an amount in euros) and their sum.
crdt::Document make_workbook(std::uint32_t cells) {
  crdt::Document d;
  (void)sheets::doc::append_sheet(d, "Data", "bench-sheet");
  for (std::uint32_t i = 0; i < cells; ++i) {
    const std::uint32_t col = i % kColumns;
    const std::uint32_t row = i / kColumns;
    std::string raw = col == kColumns - 1 ? "=SUM(A" + std::to_string(row + 1) + ":S" + std::to_string(row + 1) + ")"
                                          : std::to_string(i) + ".25";
    (void)sheets::doc::write_cell_input(d, 0, col, row, raw);
    if (col == 0) (void)sheets::doc::write_cell_format(d, 0, col, row, sheets::model::NumberFormat::of(sheets::model::Currency::EUR));
  }
  d.commit();
  return d;
}

crdt::Document& workbook() {
  static crdt::Document doc = make_workbook(kCells);
  return doc;
}

// A folder of its own, removed with everything in it when the program ends.
struct ScratchFolder {
  fs::path path;
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

fs::path scratch_store() {
  static const ScratchFolder folder{[] {
    std::string pattern = (fs::temp_directory_path() / "persist-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern);
  }()};
  return folder.path / "kesp" / "sheets" / "workbook.crdt";
}

void save_to_scratch(crdt::Document& doc) {
  auto [tx, rx] = support::oneshot<PersistenceMessage>();
  sheets::doc::save_workbook_file(SaveJob{std::move(tx), scratch_store(), doc.fork(), doc.heads(), 1});
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_ForkForSave(benchmark::State& state) {
  crdt::Document& doc = workbook();
  for (auto _ : state) {
    crdt::Document fork = doc.fork();
    benchmark::DoNotOptimize(fork);
  }
}
BENCHMARK(BM_ForkForSave)->Unit(benchmark::kMillisecond);

void BM_SaveWorkbook(benchmark::State& state) {
  crdt::Document& doc = workbook();
  const crdt::Heads heads = doc.heads();
  std::uint64_t generation = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto [tx, rx] = support::oneshot<PersistenceMessage>();
    SaveJob job{std::move(tx), scratch_store(), doc.fork(), heads, ++generation};
    state.ResumeTiming();
    sheets::doc::save_workbook_file(std::move(job));
    auto message = rx.try_receive();
    benchmark::DoNotOptimize(message);
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(scratch_store()));
}
BENCHMARK(BM_SaveWorkbook)->Unit(benchmark::kMillisecond);

void BM_LoadWorkbook(benchmark::State& state) {
  save_to_scratch(workbook());
  for (auto _ : state) {
    auto outcome = sheets::doc::read_workbook_file(scratch_store());
    if (!std::holds_alternative<LoadedWorkbook>(outcome)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(BM_LoadWorkbook)->Unit(benchmark::kMillisecond);

// The UI thread's part of opening: handling the load worker's message, which hands the loaded document
// (its state already built by the worker) to the untouched live document, and opening it.
void BM_OpenLoadedWorkbook(benchmark::State& state) {
  save_to_scratch(workbook());
  for (auto _ : state) {
    state.PauseTiming();
    auto outcome = sheets::doc::read_workbook_file(scratch_store());
    if (!std::holds_alternative<LoadedWorkbook>(outcome)) {
      state.SkipWithError("load failed");
      break;
    }
    auto doc = std::make_unique<crdt::Document>();
    auto persistence = std::make_unique<sheets::doc::PersistenceState>();
    auto [tx, rx] = support::oneshot<PersistenceMessage>();
    (void)std::move(tx).send(PersistenceMessage{1, std::move(outcome)});
    persistence->receiver.emplace(std::move(rx));
    persistence->pending_job = sheets::doc::PendingJob{1, sheets::doc::PendingLoad{}};
    persistence->generation = 1;
    std::string status(sheets::doc::kLoadingWorkbookText);
    state.ResumeTiming();
    const sheets::doc::PersistenceStep step = sheets::doc::handle_persistence_result(*persistence, *doc);
    status = sheets::doc::status_after(step, std::move(status));
    if (!step.opened || !persistence->ready) state.SkipWithError("not opened");
    benchmark::DoNotOptimize(sheets::doc::read_cell_input(*doc, 0, 3, 4000));
    state.PauseTiming();
    doc.reset();  // freeing the document is not part of opening
    persistence.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenLoadedWorkbook)->Unit(benchmark::kMillisecond)->Iterations(10);

// The window's frames from the start until the first frame that shows the loaded cells: each frame is a
// tick, the scene and its off-screen drawing, with a millisecond's pause between frames while the load
// worker runs. Before that, in the same run, the load worker's read of the file alone and one
// `evaluate_sheet` of the sheet's inputs: the time the cells could appear at the earliest; and the rest of
// the worker's part: the sheet read from the document and evaluated as it is kept, without and with its
// cells measured with the window's measure.
void BM_OpenSavedWorkbookInWindow(benchmark::State& state) {
  const auto cells = static_cast<std::uint32_t>(state.range(0));
  const bool type_while_opening = state.range(1) != 0;
  {
    crdt::Document doc = make_workbook(cells);
    save_to_scratch(doc);
  }
  constexpr std::uint32_t kWidth = 1280;
  constexpr std::uint32_t kHeight = 800;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto outcome = sheets::doc::read_workbook_file(scratch_store());
    const double read_ms = ms_since(start);
    auto* loaded = std::get_if<LoadedWorkbook>(&outcome);
    if (loaded == nullptr) {
      state.SkipWithError("load failed");
      break;
    }
    const auto inputs = sheets::doc::read_sheet_snapshot(loaded->document, 0, sheets::model::Currency::USD).inputs;
    start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(sheets::formula::evaluate_sheet(inputs));
    const double evaluate_ms = ms_since(start);
    kesp_ui::Theme theme = kesp_ui::Theme::light();
    kesp_ui::TextRenderer text;
    double read_evaluate_ms = 0;
    double read_evaluate_measure_ms = 0;
    {
      auto measuring = std::make_unique<sheets::app::SheetsApp>();
      sheets::app::take_window_measure(measuring->workbook_scope(), text, theme);
      start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(sheets::app::read_derived_sheet(loaded->document, 0, sheets::model::Currency::USD,
                                                               sheets::formula::EvalClock::now()));
      read_evaluate_ms = ms_since(start);
      start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(sheets::app::read_derived_sheet(loaded->document, 0, sheets::model::Currency::USD,
                                                               sheets::formula::EvalClock::now(),
                                                               measuring->workbook.derived.width_measure));
      read_evaluate_measure_ms = ms_since(start);
    }
    outcome = sheets::doc::LoadMissing{};

    auto window = std::make_unique<kesp_ui::State>();
    auto app = std::make_unique<sheets::app::SheetsApp>();
    app->workbook.persistence->services.store_path = [] { return scratch_store(); };
    const kesp_ui::PresenceCtx presence = kesp_ui::PresenceCtx::empty();
    const kesp_ui::OffscreenRenderer renderer(kWidth, kHeight);
    {
      kesp_ui::widget::layout::LayoutTree tree;
      kesp_ui::LayoutCtx ctx{tree, tree.root(), theme};
      const auto leaf = app->build_layout(ctx);
      (void)kesp_ui::widget::layout::compute_widget_layout(tree, kWidth, kHeight);
      app->apply_layout(tree.layout(leaf), {0, 0});
    }

    double longest_ms = 0;
    double ready_frame_ms = 0;
    double on_screen_ms = 0;
    bool typed = !type_while_opening;
    const auto opening = std::chrono::steady_clock::now();
    for (;;) {
      const auto frame_start = std::chrono::steady_clock::now();
      // Told what the frame draws with, as the window's frames are.
      kesp_ui::FrameCtx frame{support::now()};
      frame.text = &text;
      frame.theme = &theme;
      app->tick(*window, frame);
      if (!typed) {
        // A cell typed and entered as soon as the window shows, before the saved workbook arrives.
        for (const char* key : {"4", "2"}) {
          kesp_ui::EventCtx ctx;
          app->handle_event(*window, kesp_ui::KeyEvent::press(std::string(key), {}), ctx);
        }
        kesp_ui::EventCtx ctx;
        app->handle_event(*window, kesp_ui::KeyEvent::press(kesp_ui::NamedKey::Enter, {}), ctx);
        typed = true;
      }
      kesp_ui::Scene scene;
      kesp_ui::DrawCtx draw{kesp_ui::PermissionContext::permissive(), support::now()};
      app->draw_with_presence(scene, kesp_ui::Affine::identity(), text, theme, draw, presence);
      benchmark::DoNotOptimize(renderer.render_resilient(scene));
      const double frame_ms = ms_since(frame_start);
      longest_ms = std::max(longest_ms, frame_ms);
      if (app->ready()) {
        ready_frame_ms = frame_ms;
        on_screen_ms = ms_since(opening);
        break;
      }
      if (ms_since(opening) > 15 * 60 * 1000.0) {
        state.SkipWithError("not opened within 15 minutes");
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!app->workbook.derived.sheets || app->workbook.derived.sheets->sheets.at(0)->evaluation.size() != cells ||
        app->workbook.derived.sheets->sheets.size() != (type_while_opening ? 2u : 1u))
      state.SkipWithError("the cells are not shown");
    state.counters["load_worker_read_ms"] = read_ms;
    state.counters["evaluate_sheet_ms"] = evaluate_ms;
    state.counters["worker_read_evaluate_ms"] = read_evaluate_ms;
    state.counters["worker_read_evaluate_measure_ms"] = read_evaluate_measure_ms;
    state.counters["cells_on_screen_ms"] = on_screen_ms;
    state.counters["longest_ui_frame_ms"] = longest_ms;
    state.counters["first_frame_with_cells_ms"] = ready_frame_ms;
    state.PauseTiming();
    app->close(*window);
    app.reset();
    window.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenSavedWorkbookInWindow)
    ->ArgsProduct({{100'000, 1'000'000}, {0, 1}})
    ->ArgNames({"cells", "typed"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return sheets::bench::run_evaluation_benchmarks(argc, argv); }
