// The refresh that follows one typed cell: the written cell read again, what reads it evaluated again
// and measured again, and the changed cells handed to the search worker. Workbooks of 64 sheets of 1,000
// cells, and one sheet of 100,000 or 1,000,000 cells; each sheet is rows of nine numbers and a formula
// summing them, or one of the four shapes of the evaluation benchmarks, where the first edit after
// opening and the worker's pass that follows an edit are measured too.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <crdt/document.h>
#include <crdt/memory.h>
#include <kesp_ui/presence.h>
#include <kesp_ui/scene.h>
#include <kesp_ui/state.h>

#include "actions/sheets_action.h"
#include "app/chrome/status_line.h"
#include "app/services/search_worker.h"
#include "app/sheets_app.h"
#include "app/workbook/commands.h"
#include "app/workbook/derived_sheets.h"
#include "app/workbook/record.h"
#include "app/workbook/refresh.h"
#include "bench_sheets.h"
#include "doc/cells.h"
#include "doc/persistence_worker.h"
#include "doc/sheet_list.h"
#include "doc/workbook_open.h"
#include "grid/selection.h"
#include "heap_counter.h"

namespace {

using sheets::actions::SheetsAction;
using sheets::app::SheetsApp;

void fill_sheet(crdt::Document& doc, std::uint64_t sheet, std::uint32_t cells) {
  for (std::uint32_t i = 0; i < cells; ++i) {
    const std::uint32_t col = i % 10;
    const std::uint32_t row = i / 10;
    const std::string r = std::to_string(row + 1);
    (void)sheets::doc::write_cell_input(doc, sheet, col, row,
                                        col == 9 ? "=SUM(A" + r + ":I" + r + ")" : std::to_string((row * 7 + col) % 1000));
  }
}

struct Workbook {
  crdt::Document doc;
  SheetsApp app = sheets::app::new_app_state();

  // The first sheet holds `cells_per_sheet` cells, the others `other_cells` (the same when not given).
  Workbook(std::uint32_t sheets, std::uint32_t cells_per_sheet, std::optional<std::uint32_t> other_cells = {}) {
    for (std::uint32_t s = 0; s < sheets; ++s) {
      const std::string digits = std::to_string(s);
      (void)sheets::doc::append_sheet(doc, "Sheet" + std::to_string(s + 1),
                                "20000000-0000-4000-8000-" + std::string(12 - digits.size(), '0') + digits);
      fill_sheet(doc, s, s == 0 ? cells_per_sheet : other_cells.value_or(cells_per_sheet));
    }
    doc.commit();
    app.workbook.persistence->screenshot_mode = true;  // no saves
    sheets::doc::finish_workbook_open(*app.workbook.persistence, doc, std::nullopt);
    sheets::app::refresh_after_change(app.workbook_scope(), doc);
    // As the first frame does: from now on the refresh measures the cells it evaluates.
    sheets::app::measure_active_sheet(app.workbook_scope(), kesp_ui::TextRenderer());
  }
};

// One typed cell recorded (not timed), then the refresh (timed).
void refresh_after_typing(benchmark::State& state, std::uint32_t sheets, std::uint32_t cells) {
  Workbook book(sheets, cells);
  const std::string sheet_id = sheets::app::sheet_id_at(book.doc, 0);
  std::uint32_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    sheets::app::record_sheets_action(
        book.app.workbook, book.doc,
        SheetsAction::set_cells(0, sheet_id, {{std::to_string(++n % 1000), 0, 0, std::nullopt}}));
    state.ResumeTiming();
    sheets::app::refresh_after_change(book.app.workbook_scope(), book.doc);
  }
  state.counters["search_cells"] = static_cast<double>(sheets) * cells;
}

void BM_RefreshAfterTyping_64x1000(benchmark::State& state) { refresh_after_typing(state, 64, 1'000); }
void BM_RefreshAfterTyping_1x100000(benchmark::State& state) { refresh_after_typing(state, 1, 100'000); }
void BM_RefreshAfterTyping_1x1000000(benchmark::State& state) { refresh_after_typing(state, 1, 1'000'000); }
BENCHMARK(BM_RefreshAfterTyping_64x1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RefreshAfterTyping_1x100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RefreshAfterTyping_1x1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A cell typed where there was none, near the top of a sheet of 1,000,000 cells (every later cell of
// the kept evaluation moves up one place), and cleared again on the next iteration.
void BM_RefreshAfterNewCell_1x1000000(benchmark::State& state) {
  Workbook book(1, 1'000'000);
  const std::string sheet_id = sheets::app::sheet_id_at(book.doc, 0);
  bool present = false;
  for (auto _ : state) {
    state.PauseTiming();
    present = !present;
    sheets::app::record_sheets_action(
        book.app.workbook, book.doc, SheetsAction::set_cells(0, sheet_id, {{present ? "7" : "", 10, 0, std::nullopt}}));
    state.ResumeTiming();
    sheets::app::refresh_after_change(book.app.workbook_scope(), book.doc);
  }
}
BENCHMARK(BM_RefreshAfterNewCell_1x1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Switching from a sheet of 1,000 cells to one of 1,000,000 (timed) and back (not timed): the refresh
// hands the view the active sheet's data.
void BM_SwitchToSheet_1000000(benchmark::State& state) {
  Workbook book(2, 1'000'000, 1'000);
  for (auto _ : state) {
    state.PauseTiming();
    book.app.workbook.derived.active_sheet = 1;
    sheets::app::refresh_after_change(book.app.workbook_scope(), book.doc);
    book.app.workbook.derived.active_sheet = 0;
    state.ResumeTiming();
    sheets::app::refresh_after_change(book.app.workbook_scope(), book.doc);
  }
}
BENCHMARK(BM_SwitchToSheet_1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same refresh after a write the application did not record (as after a merge): every sheet is
// read and evaluated whole.
void refresh_after_unrecorded_write(benchmark::State& state, std::uint32_t sheets, std::uint32_t cells) {
  Workbook book(sheets, cells);
  std::uint32_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    (void)sheets::doc::write_cell_input(book.doc, 0, 0, 0, std::to_string(++n % 1000));
    book.doc.commit();
    state.ResumeTiming();
    sheets::app::refresh_after_change(book.app.workbook_scope(), book.doc);
  }
}
void BM_RefreshAfterUnrecordedWrite_64x1000(benchmark::State& state) { refresh_after_unrecorded_write(state, 64, 1'000); }
void BM_RefreshAfterUnrecordedWrite_1x100000(benchmark::State& state) {
  refresh_after_unrecorded_write(state, 1, 100'000);
}
BENCHMARK(BM_RefreshAfterUnrecordedWrite_64x1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RefreshAfterUnrecordedWrite_1x100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole commit of one typed cell: typed reading, dispatch through the framework, refresh.
void BM_CommitOneCell_1x100000(benchmark::State& state) {
  Workbook book(1, 100'000);
  std::uint32_t n = 0;
  for (auto _ : state) {
    book.app.show(
        sheets::app::commit_cell_edits(book.app.workbook_scope(), book.doc, {{std::to_string(++n % 1000), 0, 0}}));
  }
}
BENCHMARK(BM_CommitOneCell_1x100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A refresh with nothing changed: a heads comparison.
void BM_RefreshUnchanged_1x100000(benchmark::State& state) {
  Workbook book(1, 100'000);
  for (auto _ : state) sheets::app::refresh_after_change(book.app.workbook_scope(), book.doc);
}
BENCHMARK(BM_RefreshUnchanged_1x100000)->Unit(benchmark::kMicrosecond);

// The four sheet shapes of the evaluation benchmarks (bench_sheets.h) as workbooks: one sheet of
// `cells` cells, or 64 sheets of `cells / 64`.
struct ShapedWorkbook {
  crdt::Document doc;
  SheetsApp app = sheets::app::new_app_state();
  std::string sheet_id;

  ShapedWorkbook(int shape, std::uint32_t sheets, std::uint32_t cells, bool opened = true) {
    for (std::uint32_t s = 0; s < sheets; ++s) {
      const std::string digits = std::to_string(s);
      (void)sheets::doc::append_sheet(doc, "Sheet" + std::to_string(s + 1),
                                      "20000000-0000-4000-8000-" + std::string(12 - digits.size(), '0') + digits);
      for (const auto& [ref, raw] : sheets::bench::sheet_named(shape, cells)) {
        (void)sheets::doc::write_cell_input(doc, s, ref.col, ref.row, raw);
      }
    }
    doc.commit();
    app.workbook.persistence->screenshot_mode = true;
    if (opened) open();
  }

  void open() {
    sheets::doc::finish_workbook_open(*app.workbook.persistence, doc, std::nullopt);
    sheets::app::refresh_after_change(app.workbook_scope(), doc);
    // As the first frame does: from now on the refresh measures the cells it evaluates.
    sheets::app::measure_active_sheet(app.workbook_scope(), kesp_ui::TextRenderer());
    sheet_id = sheets::app::sheet_id_at(doc, 0);
  }

  // One typed cell on the application's path: the action recorded, then the refresh. The lookup
  // shape is edited at a value of its table (B1), the others at A1.
  void type(int shape, std::uint32_t n) {
    const std::uint32_t col = shape == 3 ? 1 : 0;
    const std::string raw = shape == 2 ? (n % 2 ? "kilo" : "lima") : std::to_string(n % 1000 + 1);
    sheets::app::record_sheets_action(app.workbook, doc,
                                      SheetsAction::set_cells(0, sheet_id, {{raw, col, 0, std::nullopt}}));
    sheets::app::refresh_after_change(app.workbook_scope(), doc);
  }
};

// args: shape (0 arith, 1 runsum, 2 text, 3 vlookup), sheets, cells per sheet.
void BM_TypedCell(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  ShapedWorkbook book(shape, static_cast<std::uint32_t>(state.range(1)), static_cast<std::uint32_t>(state.range(2)));
  book.type(shape, 0);  // the first edit after opening is measured on its own
  book.app.services.search.worker.drain();
  std::uint32_t n = 0;
  for (auto _ : state) {
    book.type(shape, ++n);
    state.PauseTiming();
    book.app.services.search.worker.drain();  // what the catalog costs is the worker's, measured below
    state.ResumeTiming();
  }
}

// The first typed cell after opening: a new workbook (not timed) for each. Counter `next_ms`: the
// typed cell that follows it in the same workbook, as `BM_TypedCell` times it, so that the first and
// the next edit are compared on one workbook under the same load of the machine.
void BM_FirstTypedCell(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  double next_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto book = std::make_unique<ShapedWorkbook>(shape, static_cast<std::uint32_t>(state.range(1)),
                                                 static_cast<std::uint32_t>(state.range(2)));
    book->app.services.search.worker.drain();
    state.ResumeTiming();
    book->type(shape, 1);
    state.PauseTiming();
    book->app.services.search.worker.drain();
    const auto before = std::chrono::steady_clock::now();
    book->type(shape, 2);
    next_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
    book->app.services.search.worker.drain();
    book.reset();
    state.ResumeTiming();
  }
  state.counters["next_ms"] = next_ms / static_cast<double>(state.iterations());
}

// The worker's pass after one typed cell: from the post to the catalog holding the new texts.
void BM_TypedCellCatalog(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  ShapedWorkbook book(shape, static_cast<std::uint32_t>(state.range(1)), static_cast<std::uint32_t>(state.range(2)));
  book.app.services.search.worker.drain();
  std::uint32_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    book.type(shape, ++n);
    state.ResumeTiming();
    book.app.services.search.worker.drain();
  }
}

void shape_sizes(benchmark::internal::Benchmark* b, bool large) {
  for (int shape = 0; shape < 4; ++shape) {
    if (shape != 3) b->Args({shape, 64, 1'000});  // the lookup table alone is 20,000 cells
    b->Args({shape, 1, 100'000});
    if (large) b->Args({shape, 1, 1'000'000});
  }
}
BENCHMARK(BM_TypedCell)->Apply([](auto* b) { shape_sizes(b, true); })->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstTypedCell)
    ->Apply([](auto* b) { shape_sizes(b, true); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_TypedCellCatalog)->Apply([](auto* b) { shape_sizes(b, true); })->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening a workbook of 1,000,000 cells (arithmetic rows): the refresh that reads and evaluates it on
// the UI thread (timed). Counters: the worker's fill of the catalog afterwards (`catalog_ms`), and the
// UI thread's share of search, handing the worker the kept sheets (`post_us`).
void BM_OpenRefresh_1x1000000(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  double catalog_ms = 0;
  double post_us = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto book = std::make_unique<ShapedWorkbook>(0, 1, 1'000'000, false);
    state.ResumeTiming();
    book->open();
    state.PauseTiming();
    const auto posted = Clock::now();
    book->app.services.search.worker.drain();
    catalog_ms += std::chrono::duration<double, std::milli>(Clock::now() - posted).count();
    const auto before = Clock::now();
    book->app.services.search.worker.post(book->app.workbook.derived.sheets, sheets::app::SearchChanges::everything());
    post_us += std::chrono::duration<double, std::micro>(Clock::now() - before).count();
    book->app.services.search.worker.drain();
    book.reset();
    state.ResumeTiming();
  }
  state.counters["catalog_ms"] = catalog_ms / static_cast<double>(state.iterations());
  state.counters["post_us"] = post_us / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OpenRefresh_1x1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The status line of a whole-column selection over 100,000 cells, as every frame gets it: the summary
// from its cache, since neither the data nor the selection changed.
void BM_StatusLineWholeColumns_1x100000(benchmark::State& state) {
  Workbook book(1, 100'000);
  sheets::grid::select_range(book.app.view, 0, 0, 1, sheets::model::kMaxRows - 1);
  sheets::grid::add_selection_range(book.app.view, 1, 0, 3, sheets::model::kMaxRows - 1);
  for (auto _ : state) {
    const sheets::model::NumberFormat format = sheets::app::active_cell_format(book.app.workbook, book.app.view);
    sheets::app::update_selection_summary(book.app.status.summary, book.app.view,
                                          book.app.workbook.derived.cache.has_value(), format);
    benchmark::DoNotOptimize(sheets::app::status_line_text(book.app.status, format));
  }
}
BENCHMARK(BM_StatusLineWholeColumns_1x100000)->Unit(benchmark::kMicrosecond);

// The summary of that selection computed again, as after a change of the data or the selection.
void BM_SelectionSummaryWholeColumns_1x100000(benchmark::State& state) {
  Workbook book(1, 100'000);
  sheets::grid::select_range(book.app.view, 0, 0, 1, sheets::model::kMaxRows - 1);
  sheets::grid::add_selection_range(book.app.view, 1, 0, 3, sheets::model::kMaxRows - 1);
  for (auto _ : state) {
    const sheets::app::SheetsApp& app = book.app;
    benchmark::DoNotOptimize(sheets::app::selection_summary(app.view, app.workbook.derived.cache.has_value(),
                                                            sheets::app::active_cell_format(app.workbook, app.view)));
  }
}
BENCHMARK(BM_SelectionSummaryWholeColumns_1x100000)->Unit(benchmark::kMicrosecond);

// A row or column change, or a copy of a sheet, on the application's path and what the window does
// next: the action recorded through the framework (not timed; counter `record_ms`), then the refresh and
// the next frame's scene (timed). The sheet: `rows` rows of a number, a lookup key, two texts, a running
// sum of the keys and a lookup of the key into a table of 5,000 rows (H:I), as a window shows it after
// opening. Each timed change is undone by its opposite, recorded and refreshed untimed. Counter
// `search_ms`: from the end of the refresh until the search worker has written the catalog.
struct StructuralWindow {
  crdt::Document doc;
  SheetsApp app = sheets::app::new_app_state();
  kesp_ui::Theme theme = kesp_ui::Theme::light();
  kesp_ui::TextRenderer text;
  kesp_ui::PresenceCtx presence = kesp_ui::PresenceCtx::empty();
  std::string sheet_id = "20000000-0000-4000-8000-000000000000";

  explicit StructuralWindow(std::uint32_t rows) {
    static const char* const kWords[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"};
    (void)sheets::doc::append_sheet(doc, "Sheet1", sheet_id);
    for (std::uint32_t row = 0; row < rows; ++row) {
      const std::string n = std::to_string(row + 1);
      const std::string word = kWords[row % 8];
      (void)sheets::doc::write_cell_input(doc, 0, 0, row, n);
      (void)sheets::doc::write_cell_input(doc, 0, 1, row, std::to_string((std::uint64_t{row} * 37) % 5'000 + 1));
      (void)sheets::doc::write_cell_input(doc, 0, 2, row, word);
      (void)sheets::doc::write_cell_input(doc, 0, 3, row, word + " " + n);
      (void)sheets::doc::write_cell_input(doc, 0, 4, row, "=SUM(B$1:B" + n + ")");
      (void)sheets::doc::write_cell_input(doc, 0, 5, row, "=VLOOKUP(B" + n + ",$H$1:$I$5000,2,FALSE)");
    }
    for (std::uint32_t row = 0; row < 5'000; ++row) {
      (void)sheets::doc::write_cell_input(doc, 0, 7, row, std::to_string(row + 1));
      (void)sheets::doc::write_cell_input(doc, 0, 8, row, "item " + std::to_string(row * 3));
    }
    doc.commit();
    app.workbook.persistence->screenshot_mode = true;
    sheets::doc::finish_workbook_open(*app.workbook.persistence, doc, std::nullopt);
    sheets::app::refresh_after_change(app.workbook_scope(), doc);
    kesp_ui::widget::layout::LayoutTree tree;
    kesp_ui::LayoutCtx ctx{tree, tree.root(), theme};
    const auto leaf = app.build_layout(ctx);
    (void)kesp_ui::widget::layout::compute_widget_layout(tree, 1280, 800);
    app.apply_layout(tree.layout(leaf), {0, 0});
    frame();
    app.services.search.worker.drain();
  }

  kesp_ui::Scene frame() {
    kesp_ui::Scene scene;
    kesp_ui::DrawCtx ctx{kesp_ui::PermissionContext::permissive(), support::now()};
    app.draw_with_presence(scene, kesp_ui::Affine::identity(), text, theme, ctx, presence);
    return scene;
  }

  void record(const SheetsAction& action) {
    if (!sheets::app::record_action(app.workbook, doc, action)) std::abort();
  }
  // Untimed: the action, its refresh, a frame and the search worker's pass.
  void settle(const SheetsAction& action) {
    record(action);
    sheets::app::refresh_after_change(app.workbook_scope(), doc);
    frame();
    app.services.search.worker.drain();
  }
};

enum class Structural { InsertRow, DeleteRow, InsertColumn, DeleteColumn, DuplicateSheet };

void structural_change(benchmark::State& state, Structural change, std::uint32_t rows) {
  using Clock = std::chrono::steady_clock;
  using A = SheetsAction;
  StructuralWindow w(rows);
  const std::string& id = w.sheet_id;
  double record_ms = 0;
  double search_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (change == Structural::DeleteRow) w.settle(A{A::InsertRow{0, id, 4}});
    if (change == Structural::DeleteColumn) w.settle(A{A::InsertColumn{0, id, 1}});
    const auto recorded = Clock::now();
    switch (change) {
      case Structural::InsertRow: w.record(A{A::InsertRow{0, id, 4}}); break;
      case Structural::DeleteRow: w.record(A{A::DeleteRow{0, id, 4}}); break;
      case Structural::InsertColumn: w.record(A{A::InsertColumn{0, id, 1}}); break;
      case Structural::DeleteColumn: w.record(A{A::DeleteColumn{0, id, 1}}); break;
      case Structural::DuplicateSheet: w.record(A::duplicate_sheet(0, id)); break;
    }
    record_ms += std::chrono::duration<double, std::milli>(Clock::now() - recorded).count();
    state.ResumeTiming();
    sheets::app::refresh_after_change(w.app.workbook_scope(), w.doc);
    benchmark::DoNotOptimize(w.frame());
    state.PauseTiming();
    const auto refreshed = Clock::now();
    w.app.services.search.worker.drain();
    search_ms += std::chrono::duration<double, std::milli>(Clock::now() - refreshed).count();
    if (change == Structural::InsertRow) w.settle(A{A::DeleteRow{0, id, 4}});
    if (change == Structural::InsertColumn) w.settle(A{A::DeleteColumn{0, id, 1}});
    if (change == Structural::DuplicateSheet) w.settle(A{A::DeleteSheet{1, sheets::app::sheet_id_at(w.doc, 1)}});
    state.ResumeTiming();
  }
  state.counters["record_ms"] = record_ms / static_cast<double>(state.iterations());
  state.counters["search_ms"] = search_ms / static_cast<double>(state.iterations());
}
void structural_sizes(benchmark::internal::Benchmark* b) {
  for (int change = 0; change < 5; ++change) {
    b->Args({change, 100'000});
    b->Args({change, 166'667});
  }
}
void BM_StructuralChange(benchmark::State& state) {
  structural_change(state, static_cast<Structural>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
}
BENCHMARK(BM_StructuralChange)
    ->ArgNames({"change", "rows"})
    ->Apply(structural_sizes)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Resident memory of this process now and the most since `reset_resident_peak`.
struct Resident {
  std::size_t now = 0;
  std::size_t peak = 0;
};
Resident resident() {
  std::ifstream status("/proc/self/status");
  Resident out;
  for (std::string line; std::getline(status, line);) {
    const auto kib = [&](std::string_view name, std::size_t& into) {
      if (line.starts_with(name)) into = std::stoull(line.substr(name.size())) * 1024;
    };
    kib("VmRSS:", out.now);
    kib("VmHWM:", out.peak);
  }
  return out;
}
void reset_resident_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A saved workbook of `sheets` sheets, the first of `cells` cells, the others of none, as a window
// opens it: the file in a scratch data folder of its own.
std::filesystem::path saved_workbook(std::uint32_t sheets, std::uint32_t cells) {
  std::string pattern = (std::filesystem::temp_directory_path() / "held-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  const std::filesystem::path path = std::filesystem::path(pattern) / "kesp" / "sheets" / "workbook.crdt";
  crdt::Document doc;
  for (std::uint32_t s = 0; s < sheets; ++s) {
    const std::string digits = std::to_string(s);
    (void)sheets::doc::append_sheet(doc, "Sheet" + std::to_string(s + 1),
                                    "20000000-0000-4000-8000-" + std::string(12 - digits.size(), '0') + digits);
    fill_sheet(doc, s, s == 0 ? cells : 0);
  }
  doc.commit();
  auto [tx, rx] = support::oneshot<sheets::doc::PersistenceMessage>();
  sheets::doc::save_workbook_file(sheets::doc::SaveJob{std::move(tx), path, doc.fork(), doc.heads(), 1});
  return path;
}

// A window opening a saved workbook as the program does: its frames (tick, then the scene drawn) until
// the workbook is open, then the search worker drained.
struct OpenedWindow {
  std::unique_ptr<kesp_ui::State> state = std::make_unique<kesp_ui::State>();
  std::unique_ptr<SheetsApp> app = std::make_unique<SheetsApp>();

  explicit OpenedWindow(const std::filesystem::path& path) {
    app->workbook.persistence->services.store_path = [path] { return path; };
    const kesp_ui::Theme theme = kesp_ui::Theme::light();
    kesp_ui::TextRenderer text;
    const kesp_ui::PresenceCtx presence = kesp_ui::PresenceCtx::empty();
    {
      kesp_ui::widget::layout::LayoutTree tree;
      kesp_ui::LayoutCtx ctx{tree, tree.root(), theme};
      const auto leaf = app->build_layout(ctx);
      (void)kesp_ui::widget::layout::compute_widget_layout(tree, 1280, 800);
      app->apply_layout(tree.layout(leaf), {0, 0});
    }
    for (bool open = false; !open;) {
      open = app->ready();
      kesp_ui::FrameCtx frame{support::now()};
      app->tick(*state, frame);
      kesp_ui::Scene scene;
      kesp_ui::DrawCtx draw{kesp_ui::PermissionContext::permissive(), support::now()};
      app->draw_with_presence(scene, kesp_ui::Affine::identity(), text, theme, draw, presence);
      if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    app->services.search.worker.drain();
  }
};

// The memory a workbook of `sheets` sheets holds once a window has opened it from its saved file (the
// load worker reads and evaluates it, the first frames show it) and the search catalog is filled; the
// first sheet holds `cells` cells, the others none. Twice with no cells (1 and 2 sheets): their
// difference is what an empty sheet costs.
//
// Resident figures of the process (its peak reset before the opening): `peak_bytes_per_cell` and
// `held_bytes_per_cell` above what it held before. They count this program's heap counter too (16 bytes
// a block), which the real program has not. Heap figures (counted allocations): `heap_held_MiB` and
// `heap_peak_MiB`. By structure, each the memory freed by dropping it, in this order: the cells' needed
// widths (`widths`), the rest of the kept sheets (evaluations and formats, `kept_sheets`), the document
// (its heap and its large tables, `document`), and the window with the rest of the application
// (`rest`, which holds the search). The search's share is measured apart, by filling a catalog of its
// own from the same kept sheets: its key table (`search_keys`) and the index (`search_index`, the
// rest of it; the worker keeps no cells). Beside them what is resident but not held:
// the document library's kept tables (`pool_kept`) and the allocator's free memory and block headers
// (`allocator_idle`, the resident figure less the heap and the large tables).
void BM_HeldAfterOpening(benchmark::State& state) {
  const auto sheets = static_cast<std::uint32_t>(state.range(0));
  const auto cells = static_cast<std::uint32_t>(state.range(1));
  using bench_heap::g_heap_in_use;
  using bench_heap::g_heap_peak;
  const auto mib = [](double bytes) { return bytes / (1024.0 * 1024.0); };
  const std::filesystem::path path = saved_workbook(sheets, cells);
  crdt::release_kept_memory();  // what writing the file left is not the opening's
  (void)malloc_trim(0);
  (void)kesp_ui::TextRenderer().measure("0", 14);  // the font engine started outside the figures
  for (auto _ : state) {
    const std::size_t base = g_heap_in_use.load();
    const crdt::LargeMemory large_base = crdt::large_memory();
    g_heap_peak.store(base);
    const Resident before = resident();
    reset_resident_peak();
    auto window = std::make_unique<OpenedWindow>(path);
    const Resident after = resident();
    const std::size_t held = g_heap_in_use.load() - base;
    const std::size_t peak = g_heap_peak.load() - base;
    const crdt::LargeMemory large = crdt::large_memory();
    const auto freed_by = [&](auto&& drop) {
      const std::size_t heap = g_heap_in_use.load();
      const std::size_t tables = crdt::large_memory().in_use;
      drop();
      return static_cast<double>((heap - g_heap_in_use.load()) + (tables - crdt::large_memory().in_use));
    };
    SheetsApp& app = *window->app;
    // The search apart: a catalog filled from the same kept sheets.
    double search_keys = 0;
    double search_index = 0;
    {
      const std::size_t start = g_heap_in_use.load();
      auto search = std::make_unique<sheets::app::SheetsSearch>();
      search->worker.post(app.workbook.derived.sheets, sheets::app::SearchChanges::everything());
      search->worker.drain();
      const auto total = static_cast<double>(g_heap_in_use.load() - start);
      search_keys = freed_by([&] { search->catalog.keys->sheets.clear(); });
      search_index = total - search_keys;
    }
    const double widths = freed_by([&] {
      const auto hold = app.services.search.worker.hold_sheets();
      for (const auto& sheet : app.workbook.derived.sheets->sheets) sheet->widths = {};
    });
    const double kept_sheets = freed_by([&] {
      sheets::grid::show_sheet(app.view, {});
      app.workbook.derived.sheets.reset();
    });
    const double document = freed_by([&] { window->state->document = crdt::Document(); });
    const double rest = freed_by([&] { window.reset(); });
    const double resident_held = static_cast<double>(after.now) - static_cast<double>(before.now);
    const double per = cells == 0 ? 1.0 : static_cast<double>(cells);
    state.counters["peak_bytes_per_cell"] = (static_cast<double>(after.peak) - static_cast<double>(before.now)) / per;
    state.counters["held_bytes_per_cell"] = resident_held / per;
    state.counters["peak_MiB"] = mib(static_cast<double>(after.peak) - static_cast<double>(before.now));
    state.counters["held_MiB"] = mib(resident_held);
    state.counters["heap_held_MiB"] = mib(static_cast<double>(held));
    state.counters["heap_peak_MiB"] = mib(static_cast<double>(peak));
    state.counters["widths_MiB"] = mib(widths);
    state.counters["kept_sheets_MiB"] = mib(kept_sheets);
    state.counters["document_MiB"] = mib(document);
    state.counters["rest_MiB"] = mib(rest);
    state.counters["search_keys_MiB"] = mib(search_keys);
    state.counters["search_index_MiB"] = mib(search_index);
    state.counters["pool_kept_MiB"] = mib(static_cast<double>(large.kept));
    state.counters["allocator_idle_MiB"] =
        mib(resident_held - static_cast<double>(held) - static_cast<double>(large.in_use - large_base.in_use) -
            static_cast<double>(large.kept) + static_cast<double>(large_base.kept));
  }
  std::filesystem::remove_all(path.parent_path().parent_path().parent_path());
}
BENCHMARK(BM_HeldAfterOpening)
    ->ArgNames({"sheets", "cells"})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 100'000})
    ->Args({1, 1'000'000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return sheets::bench::run_evaluation_benchmarks(argc, argv); }
