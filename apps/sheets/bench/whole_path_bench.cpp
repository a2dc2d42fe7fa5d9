// The whole path a user waits on when a sheet arrives (an import, a large paste, the sample workbook):
// typed texts read as input, written into the document in one change, the window's refresh (the sheet
// read back, viewed in the document, and evaluated, its cells measured) and the first frame that shows
// the values (the window laid out, its scene built and replayed into pixels at 1280 x 800); against the
// evaluation of the same inputs alone. Each case runs once from a fresh state, so the first evaluation's
// cost (page faults of new arrays, cold caches) is counted; run each case in a process of its own
// (--benchmark_filter) and take the median of several runs.
//
// Sheets as in eval_bench: 0 arith, 1 runsum, 2 text, 3 vlookup.
//
// Counters (milliseconds): typed (reading the texts as input), write (the document write and commit),
// refresh (refresh_after_change), frame (layout, scene and pixels of the first frame); cells.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <crdt/document.h>
#include <kesp_ui/offscreen_renderer.h>
#include <kesp_ui/presence.h>
#include <kesp_ui/theme.h>

#include "app/sheets_app.h"
#include "app/workbook/refresh.h"
#include "doc/cells.h"
#include "doc/sheet_list.h"
#include "doc/workbook_open.h"
#include "formula/evaluator.h"
#include "model/typed_input.h"

#include "bench_sheets.h"

namespace {

using sheets::bench::Inputs;
using sheets::bench::sheet_named;
using sheets::model::CellRef;
using Clock = std::chrono::steady_clock;

// The sheet's texts as a paste or an import hands them over: in reading order.
std::vector<std::pair<CellRef, std::string>> typed_texts(const Inputs& inputs) {
  std::vector<std::pair<CellRef, std::string>> texts(inputs.begin(), inputs.end());
  std::sort(texts.begin(), texts.end(),
            [](const auto& a, const auto& b) { return sheets::formula::row_major_less(a.first, b.first); });
  return texts;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The application of a window that shows no workbook yet.
struct Window {
  sheets::app::SheetsApp app = sheets::app::new_app_state();
  Window() { app.workbook.persistence->screenshot_mode = true; }  // no saves
};

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 800;

// The window's first frame: laid out, the scene built from the application's state and replayed off
// screen.
void show_first_frame(sheets::app::SheetsApp& app, const kesp_ui::OffscreenRenderer& renderer,
                      kesp_ui::TextRenderer& text) {
  const kesp_ui::Theme theme = kesp_ui::Theme::light();
  kesp_ui::widget::layout::LayoutTree tree;
  kesp_ui::LayoutCtx layout{tree, tree.root(), theme};
  const auto leaf = app.build_layout(layout);
  (void)kesp_ui::widget::layout::compute_widget_layout(tree, kWidth, kHeight);
  app.apply_layout(tree.layout(leaf), {0, 0});
  kesp_ui::Scene scene;
  kesp_ui::DrawCtx draw{kesp_ui::PermissionContext::permissive(), support::now()};
  app.draw_with_presence(scene, kesp_ui::Affine::identity(), text, theme, draw, kesp_ui::PresenceCtx::empty());
  benchmark::DoNotOptimize(renderer.render_resilient(scene));
}

// Arguments: sheet, cells.
void BM_WholePath(benchmark::State& state) {
  const auto texts = typed_texts(sheet_named(static_cast<int>(state.range(0)), static_cast<std::uint32_t>(state.range(1))));
  const kesp_ui::OffscreenRenderer renderer(kWidth, kHeight);
  kesp_ui::TextRenderer text_renderer;
  (void)text_renderer.measure("0", 14);  // the font engine is started before a sheet arrives
  double typed_ms = 0;
  double write_ms = 0;
  double refresh_ms = 0;
  double frame_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto window = std::make_unique<Window>();
    sheets::app::SheetsApp& app = window->app;
    // A window takes its cells' measure at its first frame, before any sheet can arrive.
    sheets::app::take_window_measure(app.workbook_scope(), text_renderer, kesp_ui::Theme::light());
    state.ResumeTiming();

    auto start = Clock::now();
    std::vector<sheets::doc::CellContent> cells;
    std::vector<sheets::model::TypedInput> typed;
    typed.reserve(texts.size());
    cells.reserve(texts.size());
    for (const auto& [ref, text] : texts) {
      typed.push_back(sheets::model::parse_typed_input(text, sheets::model::Currency::USD));
      cells.push_back(sheets::doc::CellContent{ref, typed.back().raw, typed.back().format});
    }
    typed_ms = ms_since(start);

    start = Clock::now();
    crdt::Document doc;
    (void)sheets::doc::append_sheet(doc, "Sheet1", "20000000-0000-4000-8000-000000000001");
    (void)sheets::doc::write_cells(doc, 0, cells);
    doc.commit();
    write_ms = ms_since(start);

    start = Clock::now();
    sheets::doc::finish_workbook_open(*app.workbook.persistence, doc, std::nullopt);
    sheets::app::refresh_after_change(app.workbook_scope(), doc);
    refresh_ms = ms_since(start);

    start = Clock::now();
    show_first_frame(app, renderer, text_renderer);
    frame_ms = ms_since(start);
    state.PauseTiming();
    // Tearing down the document and the application (its search worker included) is not part of the path.
    app.services.search.worker.drain();
    window.reset();
    { auto drop_doc = std::move(doc); }
    state.ResumeTiming();
  }
  state.counters["cells"] = static_cast<double>(texts.size());
  state.counters["typed"] = typed_ms;
  state.counters["write"] = write_ms;
  state.counters["refresh"] = refresh_ms;
  state.counters["frame"] = frame_ms;
}

// The evaluation alone, from the same fresh state. Arguments: sheet, cells.
void BM_EvaluationAlone(benchmark::State& state) {
  const Inputs inputs = sheet_named(static_cast<int>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
  for (auto _ : state) {
    sheets::formula::CellValues values = sheets::formula::evaluate_sheet(inputs);
    benchmark::DoNotOptimize(values);
    state.PauseTiming();
    { auto drop = std::move(values); }
    state.ResumeTiming();
  }
  state.counters["cells"] = static_cast<double>(inputs.size());
}

}  // namespace

BENCHMARK(BM_WholePath)
    ->Name("whole_path")
    ->ArgNames({"sheet", "cells"})
    ->ArgsProduct({{0, 1, 2, 3}, {100'000, 1'000'000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_EvaluationAlone)
    ->Name("eval_alone")
    ->ArgNames({"sheet", "cells"})
    ->ArgsProduct({{0, 1, 2, 3}, {100'000, 1'000'000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) { return sheets::bench::run_evaluation_benchmarks(argc, argv); }
