// Whole-sheet evaluation from raw inputs (parsing included, as the refresh does it), with the peak of
// heap memory that one evaluation adds, counted by this program's own operator new.
//
// Counters: cells (input cells), peak_MiB (largest extra heap in use during one evaluation), rss_MiB
// (the process's maximum resident size so far).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <unordered_map>

#include <support/memory.h>

#include "formula/evaluator.h"
#include "model/cell_ref.h"

#include "bench_sheets.h"
#include "heap_counter.h"

using bench_heap::g_heap_in_use;
using bench_heap::g_heap_peak;

namespace {

using sheets::formula::CellMap;
using sheets::model::CellRef;

using sheets::bench::a1;
using sheets::bench::arith_sheet;
using sheets::bench::Inputs;
using sheets::bench::runsum_sheet;
using sheets::bench::text_sheet;

// A1 = 1 and each further cell = the previous one + 1, written top-down or bottom-up.
Inputs chain_sheet(std::uint32_t cells, bool downward) {
  Inputs inputs;
  for (std::uint32_t row = 0; row < cells; ++row) {
    const bool first = downward ? row == 0 : row == cells - 1;
    const std::uint32_t source = downward ? row - 1 : row + 1;
    inputs[{0, row}] = first ? "1" : "=" + a1(0, source) + "+1";
  }
  return inputs;
}

// A running balance read back through INDEX or VLOOKUP over its own column: A = n, C = 1, B = the
// balance of the row before (above when downward, below when upward) + C.
Inputs ledger_sheet(std::uint32_t rows, bool vlookup, bool downward) {
  Inputs inputs;
  const std::string last = std::to_string(rows);
  for (std::uint32_t row = 0; row < rows; ++row) {
    const std::string n = std::to_string(row + 1);
    const std::string key = "A" + n + (downward ? "-1" : "+1");
    const std::string before =
        vlookup ? "VLOOKUP(" + key + ",A$1:B$" + last + ",2,0)" : "INDEX(B$1:B$" + last + "," + key + ")";
    const bool first = downward ? row == 0 : row == rows - 1;
    inputs[{0, row}] = n;
    inputs[{1, row}] = first ? "=C" + n : "=" + before + "+C" + n;
    inputs[{2, row}] = "1";
  }
  return inputs;
}

// 1,000 numbers scattered over the grid, and three formulas in column XFD over everything left of it.
Inputs huge_range_sheet() {
  Inputs inputs;
  for (std::uint32_t i = 0; i < 1'000; ++i) {
    inputs[{(i % 40) * 400, i * 1'000}] = std::to_string(i);
  }
  inputs[{16'383, 0}] = "=SUM(A1:XFC1048576)";
  inputs[{16'383, 1}] = "=COUNTBLANK(A1:XFC1048576)";
  inputs[{16'383, 2}] = "=AND(A1:XFC1048576)";
  return inputs;
}

double rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void run(benchmark::State& state, const Inputs& inputs) {
  const auto now = sheets::formula::EvalClock::now();
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::size_t base = g_heap_in_use.load();
    g_heap_peak.store(base);
    sheets::formula::CellValues values = sheets::formula::evaluate_sheet(inputs, now);
    benchmark::DoNotOptimize(values);
    peak = std::max(peak, g_heap_peak.load() - base);
  }
  state.counters["cells"] = static_cast<double>(inputs.size());
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  state.counters["rss_MiB"] = rss_mib();
}

void BM_Arith(benchmark::State& state) { run(state, arith_sheet(static_cast<std::uint32_t>(state.range(0)))); }
void BM_RunSum(benchmark::State& state) { run(state, runsum_sheet(static_cast<std::uint32_t>(state.range(0)))); }
void BM_Text(benchmark::State& state) { run(state, text_sheet(static_cast<std::uint32_t>(state.range(0)))); }
void BM_ChainDown(benchmark::State& state) {
  run(state, chain_sheet(static_cast<std::uint32_t>(state.range(0)), true));
}
void BM_ChainUp(benchmark::State& state) { run(state, chain_sheet(static_cast<std::uint32_t>(state.range(0)), false)); }
void BM_HugeRanges(benchmark::State& state) { run(state, huge_range_sheet()); }
// Arguments: rows, VLOOKUP (1) or INDEX (0), downward (1) or upward (0).
void BM_Ledger(benchmark::State& state) {
  run(state, ledger_sheet(static_cast<std::uint32_t>(state.range(0)), state.range(1) != 0, state.range(2) != 0));
}

}  // namespace

BENCHMARK(BM_Arith)->Name("arith")->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunSum)->Name("runsum")->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text)->Name("text")->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainDown)->Name("chain_down")->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainUp)->Name("chain_up")->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugeRanges)->Name("huge_ranges")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ledger)
    ->Name("ledger")
    ->ArgNames({"rows", "vlookup", "down"})
    ->Args({100'000, 0, 1})
    ->Args({100'000, 0, 0})
    ->Args({100'000, 1, 1})
    ->Args({100'000, 1, 0})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return sheets::bench::run_evaluation_benchmarks(argc, argv); }
