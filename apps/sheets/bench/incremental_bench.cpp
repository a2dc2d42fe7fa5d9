// One edit on a sheet whose evaluation is kept between changes, measured from a sheet already
// evaluated: the engine's share of the edit (the document write, reading the written cell again, the
// evaluation of what it reaches, a value read back), the same edit on the engine alone at different
// numbers of dependents, a cell that appears and disappears, and the memory that the kept evaluation
// holds.
//
// Sheets: arith (A = n, B = 2n, C = =An*2+Bn), runsum (A = n, B = =SUM(A$1:An)), text (a word, n,
// =CONCATENATE(An,"-",Bn), =LEFT(An,3), =LEN(Cn)), vlookup (an unsorted 10,000-row table in A:B and
// rows of a key in C and =VLOOKUP(Cn,$A$1:$B$10000,2,FALSE) in D). The edit types a new number into A1
// (for vlookup, into B1 of the table).
//
// Counters: cells, computed (cells evaluated again by one edit), held_MiB (heap the kept evaluation
// holds), peak_MiB (largest heap in use while it was first built).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <crdt/document.h>

#include "doc/cells.h"
#include "doc/sheet_list.h"
#include "formula/sheet_evaluation.h"
#include "model/cell_ref.h"

#include "bench_sheets.h"
#include "heap_counter.h"

using bench_heap::g_heap_in_use;
using bench_heap::g_heap_peak;

namespace {

using sheets::formula::CellChange;
using sheets::formula::CellMap;
using sheets::formula::EvalClock;
using sheets::formula::SheetEvaluation;
using sheets::model::CellRef;

using sheets::bench::a1;
using sheets::bench::arith_sheet;
using sheets::bench::Inputs;
using sheets::bench::runsum_sheet;
using sheets::bench::sheet_named;
using sheets::bench::text_sheet;

// The edited cell and a cell that reads it.
std::pair<CellRef, CellRef> edit_of(int kind) {
  switch (kind) {
    case 0:
      return {CellRef{0, 0}, CellRef{2, 0}};
    case 1:
      return {CellRef{0, 0}, CellRef{1, 0}};
    case 2:
      return {CellRef{1, 0}, CellRef{2, 0}};
    default:
      return {CellRef{1, 0}, CellRef{3, 0}};
  }
}

// Arguments: sheet (0 arith, 1 runsum, 2 text, 3 vlookup), cells.
void BM_EngineShareOfOneEdit(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const auto cells = static_cast<std::uint32_t>(state.range(1));
  crdt::Document doc;
  (void)sheets::doc::append_sheet(doc, "Sheet1", "20000000-0000-4000-8000-000000000001");
  {
    const Inputs inputs = sheet_named(kind, cells);
    for (const auto& [ref, raw] : inputs) {
      (void)sheets::doc::write_cell_input(doc, 0, ref.col, ref.row, raw);
    }
  }
  doc.commit();
  SheetEvaluation kept;
  kept.reset(sheets::doc::read_sheet_snapshot(doc, 0, sheets::model::Currency::USD).inputs, EvalClock::now());
  const auto [edited, reader] = edit_of(kind);
  std::uint32_t n = 0;
  for (auto _ : state) {
    // The document write, the written cell read again, the evaluation of what it reaches.
    (void)sheets::doc::write_cell_input(doc, 0, edited.col, edited.row, std::to_string(++n % 1000 + 1));
    doc.commit();
    sheets::doc::CellReading reading = sheets::doc::read_cell(doc, 0, edited, sheets::model::Currency::USD);
    kept.update(std::vector<CellChange>{{edited, std::move(reading.raw)}}, EvalClock::now());
    benchmark::DoNotOptimize(kept.find(reader));
  }
  state.counters["cells"] = static_cast<double>(kept.size());
  state.counters["computed"] = static_cast<double>(kept.last_report().computed);
}

// A cell typed where there was none, then cleared again, beside a sheet nothing in which reads it: the
// kept evaluation's cell list is built again each time (no cell is evaluated). Arguments: cells.
void BM_NewCellAndClear(benchmark::State& state) {
  const auto cells = static_cast<std::uint32_t>(state.range(0));
  SheetEvaluation kept;
  kept.reset(arith_sheet(cells), EvalClock::now());
  const CellRef fresh{5, 0};
  bool present = false;
  for (auto _ : state) {
    present = !present;
    kept.update(std::vector<CellChange>{{fresh, present ? "7" : ""}}, EvalClock::now());
    benchmark::DoNotOptimize(kept.find(fresh));
  }
  state.counters["cells"] = static_cast<double>(kept.size());
}

// The running sum of 100,000 rows (200,000 cells) or 500,000 rows (1,000,000 cells), edited in the
// row that leaves the given number of sums reading it. Arguments: cells, dependents.
void BM_OneCellManyDependents(benchmark::State& state) {
  const auto cells = static_cast<std::uint32_t>(state.range(0));
  const auto dependents = static_cast<std::uint32_t>(state.range(1));
  SheetEvaluation kept;
  kept.reset(runsum_sheet(cells), EvalClock::now());
  const CellRef edited{0, cells / 2 - dependents};
  std::uint32_t n = 0;
  for (auto _ : state) {
    kept.update(std::vector<CellChange>{{edited, std::to_string(++n % 1000 + 1)}}, EvalClock::now());
    benchmark::DoNotOptimize(kept.find({1, cells / 2 - 1}));
  }
  state.counters["cells"] = static_cast<double>(kept.size());
  state.counters["computed"] = static_cast<double>(kept.last_report().computed);
}

// The heap the kept evaluation of a sheet holds once built, and the largest heap in use while it was
// built. Arguments: sheet, cells.
void BM_KeptEvaluationMemory(benchmark::State& state) {
  const Inputs inputs = sheet_named(static_cast<int>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
  std::size_t held = 0;
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::size_t base = g_heap_in_use.load();
    g_heap_peak.store(base);
    auto kept = std::make_unique<SheetEvaluation>();
    kept->reset(inputs, EvalClock::now());
    held = g_heap_in_use.load() - base;
    peak = std::max(peak, g_heap_peak.load() - base);
    state.PauseTiming();
    kept.reset();
    state.ResumeTiming();
  }
  state.counters["cells"] = static_cast<double>(inputs.size());
  state.counters["held_MiB"] = static_cast<double>(held) / (1024.0 * 1024.0);
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

}  // namespace

BENCHMARK(BM_EngineShareOfOneEdit)
    ->Name("edit")
    ->ArgNames({"sheet", "cells"})
    ->ArgsProduct({{0, 1, 2, 3}, {100'000, 1'000'000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_NewCellAndClear)
    ->Name("new_cell")
    ->ArgNames({"cells"})
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_OneCellManyDependents)
    ->Name("dependents")
    ->ArgNames({"cells", "dependents"})
    ->Args({200'000, 100'000})
    ->Args({200'000, 10'000})
    ->Args({200'000, 1'000})
    ->Args({1'000'000, 100'000})
    ->Args({1'000'000, 1'000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_KeptEvaluationMemory)
    ->Name("kept_memory")
    ->ArgNames({"sheet", "cells"})
    ->Args({0, 1'000'000})
    ->Args({1, 1'000'000})
    ->Args({3, 1'000'000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return sheets::bench::run_evaluation_benchmarks(argc, argv); }
