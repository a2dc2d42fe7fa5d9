// The document reads and writes that run on the UI thread after every change: reading a sheet snapshot,
// writing many cells in one change, and building the interchange form of a sheet for export.
#include <benchmark/benchmark.h>

#include <string>

#include "doc/cells.h"
#include "doc/interchange_build.h"
#include "doc/sheet_list.h"

namespace {

using sheets::doc::CellMap;
using sheets::model::CellRef;
using sheets::model::CellValue;
using sheets::model::NumberFormat;

constexpr std::uint32_t kColumns = 100;

crdt::ActorId fixed_actor() {
  crdt::ActorId id;
  id.bytes[0] = 7;
  return id;
}

std::string input_for(std::uint32_t i) {
  return i % 3 == 0 ? "=A1+" + std::to_string(i) : std::to_string(i) + ".5";
}

void write_cells(crdt::Document& doc, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    (void)sheets::doc::write_cell_input(doc, 0, i % kColumns, i / kColumns, input_for(i));
    if (i % 10 == 0) {
      (void)sheets::doc::write_cell_format(doc, 0, i % kColumns, i / kColumns,
                                     NumberFormat::of(sheets::model::Currency::EUR));
    }
  }
}

void BM_ReadSheetSnapshot(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  crdt::Document doc(fixed_actor());
  (void)sheets::doc::append_sheet(doc, "S", "id");
  write_cells(doc, count);
  doc.commit();
  for (auto _ : state) {
    auto snapshot = sheets::doc::read_sheet_snapshot(doc, 0, sheets::model::Currency::USD);
    benchmark::DoNotOptimize(snapshot);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReadSheetSnapshot)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_WriteCellsInOneChange(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    crdt::Document doc(fixed_actor());
    (void)sheets::doc::append_sheet(doc, "S", "id");
    doc.commit();
    state.ResumeTiming();
    write_cells(doc, count);
    doc.commit();
    benchmark::DoNotOptimize(doc);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_WriteCellsInOneChange)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_BuildInterchangeSheet(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  CellMap<std::string> inputs;
  CellMap<NumberFormat> formats;
  std::vector<sheets::formula::CellValues::Entry> entries;  // in reading order, as the evaluator returns them
  for (std::uint32_t i = 0; i < count; ++i) {
    CellRef ref{i % kColumns, i / kColumns};
    inputs.emplace(ref, input_for(i));
    entries.emplace_back(ref, CellValue{i + 0.5});
    if (i % 10 == 0) formats.emplace(ref, NumberFormat::of(sheets::model::Currency::EUR));
  }
  sheets::formula::CellValues values(std::move(entries));
  for (auto _ : state) {
    auto sheet = sheets::doc::build_interchange_sheet("S", inputs, formats, values);
    benchmark::DoNotOptimize(sheet);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BuildInterchangeSheet)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
