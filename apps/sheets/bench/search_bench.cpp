// The search catalog of a workbook of one sheet of 100,000 cells (rows of nine numbers and a formula
// summing them): filling it from nothing and the share of that spent cutting the texts (normalising
// alone: argument 0; with tokens and grams: 1), a search as the suite sends it (a word every cell's
// title holds, and a rare value), and removing every result of the sheet, as deleting it does.
#include <benchmark/benchmark.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <kesp_ui/search_catalog.h>

#include <crdt/document.h>

#include "app/services/search_provider.h"
#include "app/services/search_worker.h"
#include "app/sheets_app.h"
#include "app/workbook/derived_sheets.h"
#include "app/workbook/refresh.h"
#include "doc/cells.h"
#include "doc/sheet_list.h"
#include "doc/workbook_open.h"

namespace {

using sheets::app::SheetsApp;

struct Workbook {
  crdt::Document doc;
  SheetsApp app = sheets::app::new_app_state();

  explicit Workbook(std::uint32_t cells) {
    (void)sheets::doc::append_sheet(doc, "Ledger", "20000000-0000-4000-8000-000000000001");
    for (std::uint32_t i = 0; i < cells; ++i) {
      const std::uint32_t col = i % 10;
      const std::uint32_t row = i / 10;
      const std::string r = std::to_string(row + 1);
      (void)sheets::doc::write_cell_input(doc, 0, col, row,
                                          col == 9 ? "=SUM(A" + r + ":I" + r + ")" : std::to_string((row * 7 + col) % 1000));
    }
    doc.commit();
    app.workbook.persistence->screenshot_mode = true;
    sheets::doc::finish_workbook_open(*app.workbook.persistence, doc, std::nullopt);
    sheets::app::refresh_after_change(app.workbook_scope(), doc);
    app.services.search.worker.drain();
    entries = sheets::app::build_search_entries(*app.workbook.derived.sheets);
    for (auto& entry : entries) {
      entry.cells =
          sheets::app::search_cells(*sheets::app::find_derived_sheet(*app.workbook.derived.sheets, entry.sheet_id),
                                    std::nullopt, std::numeric_limits<std::size_t>::max());
    }
  }

  std::vector<sheets::app::SheetSearchEntry> entries;  // with their cells
};

void BM_FillCatalog_100000(benchmark::State& state) {
  Workbook book(100'000);
  for (auto _ : state) {
    sheets::app::SheetsSearchCatalog catalog = sheets::app::sheets_search_catalog();
    sheets::app::update_search_catalog(catalog, book.entries,
                                       sheets::app::SearchChanges::everything());
    benchmark::DoNotOptimize(catalog.index.stats());
  }
}
BENCHMARK(BM_FillCatalog_100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void search(benchmark::State& state, const char* query) {
  Workbook book(100'000);
  const sheets::app::SheetsSearchProvider provider(book.app.services.search.catalog);
  for (auto _ : state) benchmark::DoNotOptimize(provider.search(query));
}
void BM_SearchCommonWord_100000(benchmark::State& state) { search(state, "ledger"); }
void BM_SearchRareValue_100000(benchmark::State& state) { search(state, "=SUM(A777:I777)"); }
BENCHMARK(BM_SearchCommonWord_100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchRareValue_100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every result of the sheet removed (timed), after a fill (not timed).
void BM_RemoveSheetResults_100000(benchmark::State& state) {
  Workbook book(100'000);
  for (auto _ : state) {
    state.PauseTiming();
    sheets::app::SheetsSearchCatalog catalog = sheets::app::sheets_search_catalog();
    sheets::app::update_search_catalog(catalog, book.entries,
                                       sheets::app::SearchChanges::everything());
    state.ResumeTiming();
    sheets::app::update_search_catalog(catalog, {}, sheets::app::SearchChanges::everything());
    benchmark::DoNotOptimize(catalog.index.stats());
  }
}
BENCHMARK(BM_RemoveSheetResults_100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The share of a fill that cuts the texts: normalising, then tokens and grams.
void BM_CutTexts_100000(benchmark::State& state) {
  Workbook book(100'000);
  std::vector<std::string> texts;
  for (const auto& entry : book.entries) {
    for (const auto& cell : entry.cells) texts.push_back(sheets::app::cell_search_result(entry, cell).indexed_text);
  }
  const bool normalise_only = state.range(0) == 0;
  for (auto _ : state) {
    std::size_t n = 0;
    for (const auto& t : texts) {
      const std::string normalized = kesp_ui::search::normalize_search_text(t);
      if (!normalise_only) n += kesp_ui::search::index_tokens(normalized).size() + kesp_ui::search::index_grams(normalized).size();
      n += normalized.size();
    }
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_CutTexts_100000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
