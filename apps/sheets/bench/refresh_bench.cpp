// The refresh that follows one typed cell: the written cell read again, what reads it evaluated again
// and measured again, and the changed cells handed to the search worker. Workbooks of 64 sheets of 1,000
// cells, and one sheet of 100,000 or 1,000,000 cells; each sheet is rows of nine numbers and a formula
// summing them, or one of the four shapes of the evaluation benchmarks, where the first edit after
// opening and the worker's pass that follows an edit are measured too.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <crdt/document.h>

#include "actions/sheets_action.h"
#include "app/refresh.h"
#include "app/search_worker.h"
#include "app/sheets_app.h"
#include "app/status_line.h"
#include "app/workbook/commands.h"
#include "app/workbook/record.h"
#include "bench_sheets.h"
#include "doc/cells.h"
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
    app.persistence.screenshot_mode = true;  // no saves
    sheets::doc::finish_workbook_open(app.persistence, doc, std::nullopt);
    sheets::app::refresh_after_change(app, doc);
    // As the first frame does: from now on the refresh measures the cells it evaluates.
    sheets::app::measure_active_sheet(app, kesp_ui::TextRenderer());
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
        book.app, book.doc, SheetsAction::set_cells(0, sheet_id, {{std::to_string(++n % 1000), 0, 0, std::nullopt}}));
    state.ResumeTiming();
    sheets::app::refresh_after_change(book.app, book.doc);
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
    sheets::app::record_sheets_action(book.app, book.doc,
                                      SheetsAction::set_cells(0, sheet_id, {{present ? "7" : "", 10, 0, std::nullopt}}));
    state.ResumeTiming();
    sheets::app::refresh_after_change(book.app, book.doc);
  }
}
BENCHMARK(BM_RefreshAfterNewCell_1x1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Switching from a sheet of 1,000 cells to one of 1,000,000 (timed) and back (not timed): the refresh
// hands the view the active sheet's data.
void BM_SwitchToSheet_1000000(benchmark::State& state) {
  Workbook book(2, 1'000'000, 1'000);
  for (auto _ : state) {
    state.PauseTiming();
    book.app.derived.active_sheet = 1;
    sheets::app::refresh_after_change(book.app, book.doc);
    book.app.derived.active_sheet = 0;
    state.ResumeTiming();
    sheets::app::refresh_after_change(book.app, book.doc);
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
    sheets::app::refresh_after_change(book.app, book.doc);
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
    book.app.show(sheets::app::commit_cell_edits(book.app, book.doc, {{std::to_string(++n % 1000), 0, 0}}));
  }
}
BENCHMARK(BM_CommitOneCell_1x100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A refresh with nothing changed: a heads comparison.
void BM_RefreshUnchanged_1x100000(benchmark::State& state) {
  Workbook book(1, 100'000);
  for (auto _ : state) sheets::app::refresh_after_change(book.app, book.doc);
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
    app.persistence.screenshot_mode = true;
    if (opened) open();
  }

  void open() {
    sheets::doc::finish_workbook_open(app.persistence, doc, std::nullopt);
    sheets::app::refresh_after_change(app, doc);
    sheet_id = sheets::app::sheet_id_at(doc, 0);
  }

  // One typed cell on the application's path: the action recorded, then the refresh. The lookup
  // shape is edited at a value of its table (B1), the others at A1.
  void type(int shape, std::uint32_t n) {
    const std::uint32_t col = shape == 3 ? 1 : 0;
    const std::string raw = shape == 2 ? (n % 2 ? "kilo" : "lima") : std::to_string(n % 1000 + 1);
    sheets::app::record_sheets_action(app, doc, SheetsAction::set_cells(0, sheet_id, {{raw, col, 0, std::nullopt}}));
    sheets::app::refresh_after_change(app, doc);
  }
};

// args: shape (0 arith, 1 runsum, 2 text, 3 vlookup), sheets, cells per sheet.
void BM_TypedCell(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  ShapedWorkbook book(shape, static_cast<std::uint32_t>(state.range(1)), static_cast<std::uint32_t>(state.range(2)));
  book.type(shape, 0);  // the first edit after opening is measured on its own
  book.app.search.worker.drain();
  std::uint32_t n = 0;
  for (auto _ : state) {
    book.type(shape, ++n);
    state.PauseTiming();
    book.app.search.worker.drain();  // what the catalog costs is the worker's, measured below
    state.ResumeTiming();
  }
}

// The first typed cell after opening: a new workbook (not timed) for each.
void BM_FirstTypedCell(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto book = std::make_unique<ShapedWorkbook>(shape, static_cast<std::uint32_t>(state.range(1)),
                                                 static_cast<std::uint32_t>(state.range(2)));
    book->app.search.worker.drain();
    state.ResumeTiming();
    book->type(shape, 1);
    state.PauseTiming();
    book.reset();
    state.ResumeTiming();
  }
}

// The worker's pass after one typed cell: from the post to the catalog holding the new texts.
void BM_TypedCellCatalog(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  ShapedWorkbook book(shape, static_cast<std::uint32_t>(state.range(1)), static_cast<std::uint32_t>(state.range(2)));
  book.app.search.worker.drain();
  std::uint32_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    book.type(shape, ++n);
    state.ResumeTiming();
    book.app.search.worker.drain();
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
    book->app.search.worker.drain();
    catalog_ms += std::chrono::duration<double, std::milli>(Clock::now() - posted).count();
    const auto before = Clock::now();
    book->app.search.worker.post(book->app.derived.sheets, sheets::app::SearchChanges::everything());
    post_us += std::chrono::duration<double, std::micro>(Clock::now() - before).count();
    book->app.search.worker.drain();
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
    sheets::app::update_selection_summary(book.app);
    benchmark::DoNotOptimize(sheets::app::status_line_text(book.app));
  }
}
BENCHMARK(BM_StatusLineWholeColumns_1x100000)->Unit(benchmark::kMicrosecond);

// The summary of that selection computed again, as after a change of the data or the selection.
void BM_SelectionSummaryWholeColumns_1x100000(benchmark::State& state) {
  Workbook book(1, 100'000);
  sheets::grid::select_range(book.app.view, 0, 0, 1, sheets::model::kMaxRows - 1);
  sheets::grid::add_selection_range(book.app.view, 1, 0, 3, sheets::model::kMaxRows - 1);
  for (auto _ : state) benchmark::DoNotOptimize(sheets::app::selection_summary(book.app));
}
BENCHMARK(BM_SelectionSummaryWholeColumns_1x100000)->Unit(benchmark::kMicrosecond);

// The heap a workbook of one sheet of `cells` cells holds once open, refreshed and its search catalog
// filled, by structure, each the heap freed by dropping it: the kept sheets (evaluations, formats, cell
// widths), the sheets' search entries (names), the document, and the rest of the application (search
// catalog and the worker's entries, view, chrome). And the most heap in use while it opened. Once with 2 sheets of no cells and once with 1: their difference is what
// an empty sheet costs.
void BM_HeldAfterOpening(benchmark::State& state) {
  const auto sheets = static_cast<std::uint32_t>(state.range(0));
  const auto cells = static_cast<std::uint32_t>(state.range(1));
  using bench_heap::g_heap_in_use;
  using bench_heap::g_heap_peak;
  const auto mib = [](std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); };
  (void)kesp_ui::TextRenderer().measure("0", 14);  // the font engine started outside the figures
  for (auto _ : state) {
    const std::size_t base = g_heap_in_use.load();
    g_heap_peak.store(base);
    auto book = std::make_unique<Workbook>(sheets, cells);
    book->app.search.worker.drain();
    const std::size_t held = g_heap_in_use.load() - base;
    const std::size_t peak = g_heap_peak.load() - base;
    const auto freed_by = [&](auto&& drop) {
      const std::size_t before = g_heap_in_use.load();
      drop();
      return before - g_heap_in_use.load();
    };
    const std::size_t kept_sheets = freed_by([&] {
      sheets::grid::show_sheet(book->app.view, {});
      book->app.derived.sheets.reset();
    });
    const std::size_t search_entries = freed_by([&] { book->app.derived.search_entries = {}; });
    const std::size_t document = freed_by([&] { book->doc = crdt::Document(); });
    const std::size_t rest = freed_by([&] { book.reset(); });
    const double per_cell = cells == 0 ? 0.0 : static_cast<double>(held) / cells;
    state.counters["held_MiB"] = mib(held);
    state.counters["held_bytes"] = static_cast<double>(held);
    state.counters["bytes_per_cell"] = per_cell;
    state.counters["peak_MiB"] = mib(peak);
    state.counters["kept_sheets_MiB"] = mib(kept_sheets);
    state.counters["search_entries_MiB"] = mib(search_entries);
    state.counters["document_MiB"] = mib(document);
    state.counters["rest_MiB"] = mib(rest);
  }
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

BENCHMARK_MAIN();
