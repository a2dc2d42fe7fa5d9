// Row and column changes and a sheet copy on a large sheet, on the application's path: the action
// recorded through the framework as the window records it (validation and the document writes), the
// window's refresh, and the next frame (laid out, its scene built and replayed into pixels at 1280 x 800).
//
// The sheet: rows of A = n, B = a number, C = a text, D = =SUM(B$1:Bn), E = a key and
// F = =VLOOKUP(En,$G$1:$H$5000,2,FALSE), beside a 5,000-row table in G:H; 100,000 rows are 610,000
// cells, 166,667 rows about a million; 10,000 rows (70,000 cells) is the size the hand-run comparison with
// HyperFormula still finishes at. Changes are made near the top or the left (row or column 2) and
// follow each other on one workbook, as a user's would; a copied sheet is deleted again (not timed).
// Run each case in a process of its own (--benchmark_filter) and take the median of several runs.
//
// Counters (milliseconds, medians of the iterations): `record` (validation and the document writes,
// the change committed), `validate` (validation alone, on the same document, timed apart), `refresh`
// (refresh_after_change), `frame` (the next frame), each also as the UI thread's processor time
// (`record_cpu`, `refresh_cpu`, `frame_cpu`); for row changes `file_growth_KiB`, the growth of the
// saved file per change (the document saved as the program saves it, before the first change and after
// the last).
//
// `BM_HeldAfterChanges`: the heap (counted allocations) and the document library's large tables that a
// window holds after twenty row and column changes, against what it holds after opening the changed
// workbook fresh from its saved bytes; both with the search worker drained.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <crdt/document.h>
#include <crdt/memory.h>
#include <kesp_ui/offscreen_renderer.h>
#include <kesp_ui/presence.h>
#include <kesp_ui/theme.h>

#include "actions/sheets_action.h"
#include "actions/validation.h"
#include "app/sheets_app.h"
#include "app/workbook/commands.h"
#include "app/workbook/record.h"
#include "app/workbook/refresh.h"
#include "bench_sheets.h"
#include "doc/cells.h"
#include "doc/sheet_list.h"
#include "doc/workbook_open.h"
#include "heap_counter.h"

namespace {

using sheets::actions::SheetsAction;
using sheets::bench::a1;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kTableRows = 5'000;
constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 800;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The processor time this thread has used, in milliseconds: on a busy machine the wall time of a step
// also counts the waits for a processor.
double thread_cpu_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The sheet's inputs in reading order.
std::vector<std::pair<sheets::model::CellRef, std::string>> structural_sheet(std::uint32_t rows) {
  static const char* const kWords[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"};
  std::vector<std::pair<sheets::model::CellRef, std::string>> cells;
  cells.reserve(std::size_t{rows} * 6 + 2 * kTableRows);
  const std::string table = "$G$1:$H$" + std::to_string(kTableRows);
  for (std::uint32_t row = 0; row < rows; ++row) {
    const std::string n = std::to_string(row + 1);
    cells.push_back({{0, row}, n});
    cells.push_back({{1, row}, std::to_string((std::uint64_t{row} * 7) % 1000)});
    cells.push_back({{2, row}, kWords[row % 8]});
    cells.push_back({{3, row}, "=SUM(B$1:B" + n + ")"});
    cells.push_back({{4, row}, std::to_string((std::uint64_t{row} * 37) % kTableRows + 1)});
    cells.push_back({{5, row}, "=VLOOKUP(E" + n + "," + table + ",2,FALSE)"});
    if (row < kTableRows) {
      // 7,919 is prime to 5,000: the keys 1..5,000 scrambled.
      cells.push_back({{6, row}, std::to_string((std::uint64_t{row} * 7'919) % kTableRows + 1)});
      cells.push_back({{7, row}, std::to_string(std::uint64_t{row} * 3)});
    }
  }
  return cells;
}

crdt::Document structural_document(std::uint32_t rows) {
  const auto texts = structural_sheet(rows);
  std::vector<sheets::doc::CellContent> cells;
  cells.reserve(texts.size());
  for (const auto& [ref, raw] : texts) cells.push_back({ref, raw, {}});
  crdt::Document doc;
  (void)sheets::doc::append_sheet(doc, "Sheet1", "20000000-0000-4000-8000-000000000001");
  (void)sheets::doc::write_cells(doc, 0, cells);
  doc.commit();
  return doc;
}

// A window that has opened the workbook and drawn its first frame.
struct Window {
  crdt::Document doc;
  sheets::app::SheetsApp app = sheets::app::new_app_state();
  kesp_ui::OffscreenRenderer renderer{kWidth, kHeight};
  kesp_ui::TextRenderer text;
  std::string sheet_id;

  explicit Window(crdt::Document opened) : doc(std::move(opened)) {
    app.workbook.persistence->screenshot_mode = true;  // no saves
    sheets::app::take_window_measure(app.workbook_scope(), text, kesp_ui::Theme::light());
    sheets::doc::finish_workbook_open(*app.workbook.persistence, doc, std::nullopt);
    sheets::app::refresh_after_change(app.workbook_scope(), doc);
    frame();
    app.services.search.worker.drain();
    sheet_id = sheets::app::sheet_id_at(doc, 0);
  }

  // The window's next frame: laid out, the shown sheet measured, the scene built and replayed off screen.
  void frame() {
    const kesp_ui::Theme theme = kesp_ui::Theme::light();
    kesp_ui::widget::layout::LayoutTree tree;
    kesp_ui::LayoutCtx layout{tree, tree.root(), theme};
    const auto leaf = app.build_layout(layout);
    (void)kesp_ui::widget::layout::compute_widget_layout(tree, kWidth, kHeight);
    app.apply_layout(tree.layout(leaf), {0, 0});
    sheets::app::measure_active_sheet(app.workbook_scope(), text);
    kesp_ui::Scene scene;
    kesp_ui::DrawCtx draw{kesp_ui::PermissionContext::permissive(), support::now()};
    app.draw_with_presence(scene, kesp_ui::Affine::identity(), text, theme, draw, kesp_ui::PresenceCtx::empty());
    benchmark::DoNotOptimize(renderer.render_resilient(scene));
  }
};

enum Change { kInsertRow, kDeleteRow, kInsertColumn, kDeleteColumn, kDuplicateSheet };

SheetsAction change_action(int change, const std::string& sheet_id) {
  switch (change) {
    case kInsertRow:
      return SheetsAction{SheetsAction::InsertRow{0, sheet_id, 1}};
    case kDeleteRow:
      return SheetsAction{SheetsAction::DeleteRow{0, sheet_id, 1}};
    case kInsertColumn:
      return SheetsAction{SheetsAction::InsertColumn{0, sheet_id, 1}};
    case kDeleteColumn:
      return SheetsAction{SheetsAction::DeleteColumn{0, sheet_id, 1}};
    default:
      return SheetsAction::duplicate_sheet(0, sheet_id);
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  if (n == 0) return 0;
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Arguments: change, rows.
void BM_Structural(benchmark::State& state) {
  const int change = static_cast<int>(state.range(0));
  auto window = std::make_unique<Window>(structural_document(static_cast<std::uint32_t>(state.range(1))));
  const bool rows = change == kInsertRow || change == kDeleteRow;
  const std::size_t saved_before = rows ? window->doc.save().size() : 0;
  std::vector<double> record_ms, validate_ms, refresh_ms, frame_ms, record_cpu_ms, refresh_cpu_ms, frame_cpu_ms;
  for (auto _ : state) {
    const SheetsAction action = change_action(change, window->sheet_id);
    auto start = Clock::now();
    benchmark::DoNotOptimize(sheets::actions::validate_sheets_action(window->doc, action));
    validate_ms.push_back(ms_since(start));

    start = Clock::now();
    double cpu = thread_cpu_ms();
    const auto result = sheets::app::record_action(window->app.workbook, window->doc, action);
    const double record = ms_since(start);
    record_cpu_ms.push_back(thread_cpu_ms() - cpu);
    if (!result) state.SkipWithError("the change was refused");
    start = Clock::now();
    cpu = thread_cpu_ms();
    sheets::app::refresh_after_change(window->app.workbook_scope(), window->doc);
    const double refresh = ms_since(start);
    refresh_cpu_ms.push_back(thread_cpu_ms() - cpu);
    start = Clock::now();
    cpu = thread_cpu_ms();
    window->frame();
    const double frame = ms_since(start);
    frame_cpu_ms.push_back(thread_cpu_ms() - cpu);
    state.SetIterationTime((record + refresh + frame) / 1000);
    record_ms.push_back(record);
    refresh_ms.push_back(refresh);
    frame_ms.push_back(frame);

    window->app.services.search.worker.drain();
    if (change == kDuplicateSheet) {
      (void)sheets::app::record_action(window->app.workbook, window->doc,
                                       SheetsAction{SheetsAction::DeleteSheet{1, sheets::app::sheet_id_at(window->doc, 1)}});
      sheets::app::refresh_after_change(window->app.workbook_scope(), window->doc);
      window->frame();
      window->app.services.search.worker.drain();
    }
  }
  if (rows) {
    const std::size_t saved_after = window->doc.save().size();
    state.counters["file_growth_KiB"] =
        (static_cast<double>(saved_after) - static_cast<double>(saved_before)) / 1024 / static_cast<double>(state.iterations());
  }
  state.counters["record"] = median(record_ms);
  state.counters["validate"] = median(validate_ms);
  state.counters["refresh"] = median(refresh_ms);
  state.counters["frame"] = median(frame_ms);
  state.counters["record_cpu"] = median(record_cpu_ms);
  state.counters["refresh_cpu"] = median(refresh_cpu_ms);
  state.counters["frame_cpu"] = median(frame_cpu_ms);
  window.reset();
}

// What the window and its document hold now: the counted heap and the library's large tables, MiB.
double held_mib() {
  crdt::release_kept_memory();
  (void)malloc_trim(0);
  return static_cast<double>(bench_heap::g_heap_in_use.load() + crdt::large_memory().in_use) / (1 << 20);
}

// Arguments: rows.
void BM_HeldAfterChanges(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    const double base = held_mib();
    auto window = std::make_unique<Window>(structural_document(rows));
    const double opened = held_mib() - base;
    for (int i = 0; i < 20; ++i) {
      const int change = i % 4;  // insert row, delete row, insert column, delete column
      (void)sheets::app::record_action(window->app.workbook, window->doc, change_action(change, window->sheet_id));
      sheets::app::refresh_after_change(window->app.workbook_scope(), window->doc);
      window->frame();
    }
    window->app.services.search.worker.drain();
    const double changed = held_mib() - base;
    const std::vector<std::uint8_t> bytes = window->doc.save();
    window.reset();
    auto loaded = crdt::Document::load(bytes);
    if (!loaded) {
      state.SkipWithError("the saved workbook does not load");
      break;
    }
    window = std::make_unique<Window>(std::move(*loaded));
    const double fresh = held_mib() - base;
    window.reset();
    state.counters["opened_MiB"] = opened;
    state.counters["after_20_changes_MiB"] = changed;
    state.counters["reopened_MiB"] = fresh;
    state.counters["file_MiB"] = static_cast<double>(bytes.size()) / (1 << 20);
  }
}

}  // namespace

BENCHMARK(BM_Structural)
    ->Name("structural")
    ->ArgNames({"change", "rows"})
    ->ArgsProduct({{kInsertRow, kDeleteRow, kInsertColumn, kDeleteColumn, kDuplicateSheet}, {10'000, 100'000, 166'667}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeldAfterChanges)
    ->Name("held_after_changes")
    ->ArgNames({"rows"})
    ->Arg(100'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) { return sheets::bench::run_evaluation_benchmarks(argc, argv); }
