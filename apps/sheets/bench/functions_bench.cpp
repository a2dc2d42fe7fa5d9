// Benchmarks of the function families over whole-sheet evaluations: exact VLOOKUPs into an unsorted
// table, a column of running sums, COUNTIF over a column, and result-format inference over formulas
// with large ranges. Each reports the peak heap in use during one run (peak_heap_MiB), measured by
// counting this program's allocations.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "formula/evaluator.h"
#include "formula/result_format.h"
#include "model/cell_ref.h"
#include "model/number_format.h"

namespace {

std::atomic<std::int64_t> g_heap_now{0};
std::atomic<std::int64_t> g_heap_peak{0};

void note_allocation(void* p) {
  const auto bytes = static_cast<std::int64_t>(malloc_usable_size(p));
  const std::int64_t now = g_heap_now.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  std::int64_t peak = g_heap_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  note_allocation(p);
  return p;
}

void operator delete(void* p) noexcept {
  if (p != nullptr) {
    g_heap_now.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
  }
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using sheets::formula::CellFormats;
using sheets::formula::evaluate_sheet;
using sheets::model::CellRef;
using sheets::model::CellValue;
using Inputs = std::map<CellRef, std::string>;

std::string a1(std::uint32_t col, std::uint32_t row) { return sheets::model::cell_a1_name(col, row); }

// A key for each row that visits 0 .. n-1 in a scrambled order (a multiplier coprime to n).
std::uint64_t scrambled(std::uint64_t i, std::uint64_t n) { return (i * 7919 + 13) % n; }

// Peak heap in use from here on, in MiB, measured over the benchmark's runs.
class HeapPeak {
 public:
  HeapPeak() : base_(g_heap_now.load()) { g_heap_peak.store(base_); }
  double mib() const { return static_cast<double>(g_heap_peak.load() - base_) / (1024.0 * 1024.0); }

 private:
  std::int64_t base_;
};

void run_sheet(benchmark::State& state, const Inputs& inputs, CellRef probe, const CellValue& expected) {
  std::vector<sheets::formula::CellInput> cells;
  for (const auto& [ref, raw] : inputs) {
    cells.push_back({ref, raw});
  }
  const HeapPeak peak;
  for (auto _ : state) {
    auto values = evaluate_sheet(std::span<const sheets::formula::CellInput>(cells),
                                 sheets::formula::EvalClock::time_point{});
    if (values.at(probe) != expected) {
      state.SkipWithError("wrong result");
      return;
    }
    benchmark::DoNotOptimize(values);
  }
  state.counters["peak_heap_MiB"] = peak.mib();
}

// =VLOOKUP(Dn, $A$1:$B$10000, 2, 0) for n lookups into a 10,000-row table in scrambled key order.
void BM_ExactVlookup(benchmark::State& state) {
  const auto lookups = static_cast<std::uint32_t>(state.range(0));
  constexpr std::uint32_t kRows = 10'000;
  Inputs inputs;
  for (std::uint32_t r = 0; r < kRows; ++r) {
    const std::uint64_t key = scrambled(r, kRows);
    inputs[{0, r}] = std::to_string(key);
    inputs[{1, r}] = "v" + std::to_string(key);
  }
  for (std::uint32_t r = 0; r < lookups; ++r) {
    inputs[{3, r}] = std::to_string(scrambled(r * 31 + 5, kRows));
    inputs[{4, r}] = "=VLOOKUP(" + a1(3, r) + ", $A$1:$B$10000, 2, 0)";
  }
  const std::uint32_t last = lookups - 1;
  run_sheet(state, inputs, {4, last}, CellValue{"v" + std::to_string(scrambled(last * 31 + 5, kRows))});
}
BENCHMARK(BM_ExactVlookup)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

// Bn = SUM(A$1:An) down a column of n numbers.
void BM_RunningSum(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  Inputs inputs;
  double total = -0.0;
  for (std::uint32_t r = 0; r < rows; ++r) {
    const double x = static_cast<double>(scrambled(r, 1000)) / 8.0;
    total += x;
    inputs[{0, r}] = std::to_string(x);
    inputs[{1, r}] = "=SUM(A$1:" + a1(0, r) + ")";
  }
  run_sheet(state, inputs, {1, rows - 1}, CellValue{total});
}
BENCHMARK(BM_RunningSum)->Arg(100'000)->Unit(benchmark::kMillisecond);

// n formulas =COUNTIF($A$1:$A$10000, ">"&An) over a column of 10,000 numbers.
void BM_Countif(benchmark::State& state) {
  const auto formulas = static_cast<std::uint32_t>(state.range(0));
  constexpr std::uint32_t kRows = 10'000;
  Inputs inputs;
  for (std::uint32_t r = 0; r < kRows; ++r) {
    inputs[{0, r}] = std::to_string(scrambled(r, kRows));
  }
  for (std::uint32_t r = 0; r < formulas; ++r) {
    inputs[{1, r}] = "=COUNTIF($A$1:$A$10000, \">\"&" + a1(0, r) + ")";
  }
  const double above = static_cast<double>(kRows - 1 - scrambled(formulas - 1, kRows));
  run_sheet(state, inputs, {1, formulas - 1}, CellValue{above});
}
BENCHMARK(BM_Countif)->Arg(10'000)->Unit(benchmark::kMillisecond);

// Result formats of n formulas over large ranges, with 10,000 formatted cells on the sheet.
void BM_ResultFormatInference(benchmark::State& state) {
  const auto formulas = static_cast<std::uint32_t>(state.range(0));
  const HeapPeak peak;  // the format index included
  CellFormats formats;
  for (std::uint32_t i = 0; i < 10'000; ++i) {
    formats.set({i % 20, i * 97 % 100'000}, sheets::model::NumberFormat::of(sheets::model::Currency::USD));
  }
  std::vector<std::string> texts;
  for (std::uint32_t i = 0; i < formulas; ++i) {
    texts.push_back("SUM(A1:T100000)+AVERAGE(" + a1(i % 20, 0) + ":XFD1048576)*2-" + a1(30, i));
  }
  for (auto _ : state) {
    std::size_t known = 0;
    for (const std::string& text : texts) {
      known += sheets::formula::formula_result_format(text, formats).has_value() ? 1 : 0;
    }
    if (known != texts.size()) {
      state.SkipWithError("wrong result");
      return;
    }
  }
  state.counters["peak_heap_MiB"] = peak.mib();
}
BENCHMARK(BM_ResultFormatInference)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
