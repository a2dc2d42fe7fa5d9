// One frame of the window at 1280 x 800: the scene built from the application's state (the chrome
// metrics measured, the grid painted, the chrome drawn) and the whole frame, that scene replayed off
// screen. The states: the sample workbook; a sheet of 100,000 cells scrolled to its middle; whole columns
// selected; an editor open on a 10,000-character formula (and typing in it, so the caret stops are
// measured again every frame); a workbook of 64 sheets; the sheet of 100,000 cells after a change of one
// cell (committed untimed, which measures that cell; the frame takes per-column maxima). The first frame
// after a saved workbook of 100,000 or 1,000,000 cells opened. And switching to an already evaluated sheet
// of 1,000,000 cells, from the tab press to the end of the next frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <crdt/document.h>
#include <kesp_ui/offscreen_renderer.h>
#include <kesp_ui/presence.h>

#include "app/sheets_app.h"
#include "app/workbook/commands.h"
#include "app/workbook/refresh.h"
#include "bench_sheets.h"
#include "doc/cells.h"
#include "doc/sheet_list.h"
#include "doc/workbook_open.h"
#include "grid/cell_editor.h"
#include "grid/grid_view.h"
#include "grid/selection.h"

namespace {

using sheets::app::SheetsApp;

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 800;

struct Window {
  kesp_ui::State state;
  SheetsApp app = sheets::app::new_app_state();
  kesp_ui::Theme theme = kesp_ui::Theme::light();
  kesp_ui::TextRenderer text;
  kesp_ui::PresenceCtx presence = kesp_ui::PresenceCtx::empty();

  // The sample workbook, as a screenshot opens it.
  Window() {
    app.workbook.persistence->screenshot_mode = true;
    kesp_ui::FrameCtx frame{support::now()};
    app.tick(state, frame);
    lay_out();
  }

  // `sheets` sheets of `cells` cells each: rows of nine numbers and a formula summing them.
  Window(std::uint32_t sheets, std::uint32_t cells) : Window(std::vector<std::uint32_t>(sheets, cells)) {}
  // Without `first_frame`, nothing is drawn yet and the sheets come as opening a saved workbook hands them
  // over: read, evaluated and measured with the window's measure by the load worker (here, on this thread).
  explicit Window(const std::vector<std::uint32_t>& sheet_cells, bool first_frame = true) {
    crdt::Document& doc = state.document;
    for (std::uint32_t s = 0; s < sheet_cells.size(); ++s) {
      const std::uint32_t cells = sheet_cells[s];
      const std::string digits = std::to_string(s);
      (void)sheets::doc::append_sheet(doc, "Sheet" + std::to_string(s + 1),
                                      "20000000-0000-4000-8000-" + std::string(12 - digits.size(), '0') + digits);
      for (std::uint32_t i = 0; i < cells; ++i) {
        const std::uint32_t col = i % 10;
        const std::uint32_t row = i / 10;
        const std::string r = std::to_string(row + 1);
        (void)sheets::doc::write_cell_input(
            doc, s, col, row, col == 9 ? "=SUM(A" + r + ":I" + r + ")" : std::to_string((row * 7 + col) % 1000));
      }
    }
    doc.commit();
    app.workbook.persistence->screenshot_mode = true;
    sheets::doc::finish_workbook_open(*app.workbook.persistence, doc, std::nullopt);
    if (!first_frame) {
      sheets::app::take_window_measure(app.workbook_scope(), text, theme);
      app.workbook.derived.prepared =
          sheets::app::prepare_loaded_workbook(app.workbook.suite_locale, app.workbook.derived.width_measure)(doc);
    }
    sheets::app::refresh_after_change(app.workbook_scope(), doc);
    if (first_frame) lay_out();
  }

  void lay_out() {
    kesp_ui::widget::layout::LayoutTree tree;
    kesp_ui::LayoutCtx ctx{tree, tree.root(), theme};
    const auto leaf = app.build_layout(ctx);
    (void)kesp_ui::widget::layout::compute_widget_layout(tree, kWidth, kHeight);
    app.apply_layout(tree.layout(leaf), {0, 0});
    build();  // the first frame measures the metrics, lays out and fits the columns
  }

  kesp_ui::Scene build() {
    kesp_ui::Scene scene;
    kesp_ui::DrawCtx ctx{kesp_ui::PermissionContext::permissive(), support::now()};
    app.draw_with_presence(scene, kesp_ui::Affine::identity(), text, theme, ctx, presence);
    return scene;
  }
};

std::string long_formula() {
  std::string formula = "=";
  for (std::uint32_t i = 0; formula.size() < 10'000; ++i) {
    if (i > 0) formula += '+';
    formula += sheets::model::cell_a1_name(i % 10, i % 1000);
  }
  return formula.substr(0, 10'000);
}

enum class Setup { Sample, Middle, Columns, Editor, Typing, Tabs, Edited };

std::unique_ptr<Window> make(Setup setup) {
  std::unique_ptr<Window> w;
  if (setup == Setup::Middle || setup == Setup::Columns || setup == Setup::Edited) {
    w = std::make_unique<Window>(1, 100'000);
  } else if (setup == Setup::Tabs) {
    w = std::make_unique<Window>(64, 100);
  } else {
    w = std::make_unique<Window>();
  }
  if (setup == Setup::Middle) sheets::grid::scroll_by(w->app.view, 0, sheets::grid::row_top(w->app.view, 5'000));
  if (setup == Setup::Columns) sheets::grid::select_range(w->app.view, 0, 0, 9, w->app.view.extent.rows - 1);
  if (setup == Setup::Editor || setup == Setup::Typing) sheets::grid::open_editor(w->app.view, long_formula());
  return w;
}

void scene_build(benchmark::State& state, Setup setup) {
  const std::unique_ptr<Window> owned = make(setup);
  Window& w = *owned;
  const std::string formula = long_formula();
  bool odd = false;
  for (auto _ : state) {
    if (setup == Setup::Typing) {
      state.PauseTiming();
      sheets::grid::open_editor(w.app.view, odd ? formula : formula.substr(0, formula.size() - 1));
      odd = !odd;
      state.ResumeTiming();
    }
    if (setup == Setup::Edited) {
      state.PauseTiming();
      w.app.show(
          sheets::app::commit_cell_edits(w.app.workbook_scope(), w.state.document, {{odd ? "123456" : "7", 3, 500}}));
      odd = !odd;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(w.build());
  }
}

void full_frame(benchmark::State& state, Setup setup) {
  const std::unique_ptr<Window> owned = make(setup);
  Window& w = *owned;
  const kesp_ui::OffscreenRenderer renderer(kWidth, kHeight);
  for (auto _ : state) benchmark::DoNotOptimize(renderer.render_resilient(w.build()));
}

// Switching from a sheet of 1,000 cells to an evaluated and once shown sheet of 1,000,000 cells (timed:
// the switch and the next frame, its scene or the scene replayed into pixels) and back (not timed).
void switch_to_large_sheet(benchmark::State& state, bool pixels) {
  Window w(std::vector<std::uint32_t>{1'000, 1'000'000});
  crdt::Document& doc = w.state.document;
  const kesp_ui::OffscreenRenderer renderer(kWidth, kHeight);
  w.app.show(sheets::app::select_sheet(w.app.workbook_scope(), doc, 1));
  w.build();  // shown once
  for (auto _ : state) {
    state.PauseTiming();
    w.app.show(sheets::app::select_sheet(w.app.workbook_scope(), doc, 0));
    w.build();
    state.ResumeTiming();
    w.app.show(sheets::app::select_sheet(w.app.workbook_scope(), doc, 1));
    if (pixels) {
      benchmark::DoNotOptimize(renderer.render_resilient(w.build()));
    } else {
      benchmark::DoNotOptimize(w.build());
    }
  }
}

// The first frame after a saved workbook of one sheet opened (the load worker's part and the refresh that
// moves its sheets in not timed): the column fit takes the per-column maxima of the widths the worker
// measured.
void first_frame(benchmark::State& state, std::uint32_t cells) {
  for (auto _ : state) {
    state.PauseTiming();
    auto w = std::make_unique<Window>(std::vector<std::uint32_t>{cells}, false);
    state.ResumeTiming();
    w->lay_out();
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
  }
}

BENCHMARK_CAPTURE(first_frame, cells_100k, 100'000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(first_frame, cells_1m, 1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(switch_to_large_sheet, scene, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(switch_to_large_sheet, full_frame, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(scene_build, sample, Setup::Sample)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scene_build, middle_of_100k_cells, Setup::Middle)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scene_build, whole_columns, Setup::Columns)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scene_build, editor_10k_formula, Setup::Editor)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scene_build, typing_10k_formula, Setup::Typing)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scene_build, tabs_64_sheets, Setup::Tabs)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scene_build, one_cell_changed_in_100k, Setup::Edited)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(full_frame, sample, Setup::Sample)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(full_frame, middle_of_100k_cells, Setup::Middle)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(full_frame, whole_columns, Setup::Columns)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(full_frame, editor_10k_formula, Setup::Editor)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(full_frame, tabs_64_sheets, Setup::Tabs)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return sheets::bench::run_evaluation_benchmarks(argc, argv); }
