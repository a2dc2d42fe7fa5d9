// The whole path a user waits on when a sheet arrives (an import, a large paste, the sample workbook):
// typed texts read as input, written into the document in one change, the sheet snapshot read back and
// the sheet evaluated; against the evaluation of the same inputs alone. Each case runs once from a
// fresh state, so the first evaluation's cost (page faults of new arrays, cold caches) is counted; run
// each case in a process of its own (--benchmark_filter) and take the median of several runs.
//
// Sheets as in eval_bench: 0 arith, 1 runsum, 2 text, 3 vlookup.
//
// Counters (milliseconds): typed (reading the texts as input), write (the document write and commit),
// snapshot (reading the sheet back, viewed in the document), eval (evaluate_sheet); cells.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <crdt/document.h>
#include <support/memory.h>

#include "doc/cells.h"
#include "doc/sheet_list.h"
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

// Arguments: sheet, cells.
void BM_WholePath(benchmark::State& state) {
  const auto texts = typed_texts(sheet_named(static_cast<int>(state.range(0)), static_cast<std::uint32_t>(state.range(1))));
  double typed_ms = 0;
  double write_ms = 0;
  double snapshot_ms = 0;
  double eval_ms = 0;
  for (auto _ : state) {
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
    const sheets::doc::SheetCellsView view = sheets::doc::view_sheet_cells(doc, 0, sheets::model::Currency::USD);
    snapshot_ms = ms_since(start);

    start = Clock::now();
    sheets::formula::CellValues values = sheets::formula::evaluate_sheet(view.inputs);
    eval_ms = ms_since(start);
    benchmark::DoNotOptimize(values);
    state.PauseTiming();
    // Tearing down the document and the values is not part of the path.
    {
      auto drop_values = std::move(values);
      auto drop_doc = std::move(doc);
    }
    state.ResumeTiming();
  }
  state.counters["cells"] = static_cast<double>(texts.size());
  state.counters["typed"] = typed_ms;
  state.counters["write"] = write_ms;
  state.counters["snapshot"] = snapshot_ms;
  state.counters["eval"] = eval_ms;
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
