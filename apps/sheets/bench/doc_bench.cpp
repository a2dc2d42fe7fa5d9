// The document reads and writes that run on the UI thread after every change: reading a sheet snapshot,
// writing many cells in one change, and building the interchange form of a sheet for export.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "doc/cells.h"
#include "doc/interchange_build.h"
#include "doc/sheet_list.h"
#include "model/typed_input.h"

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
BENCHMARK(BM_ReadSheetSnapshot)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The same sheet viewed in place, as the evaluation reads it: no copy of any input.
void BM_ViewSheetCells(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  crdt::Document doc(fixed_actor());
  (void)sheets::doc::append_sheet(doc, "S", "id");
  write_cells(doc, count);
  doc.commit();
  for (auto _ : state) {
    auto view = sheets::doc::view_sheet_cells(doc, 0, sheets::model::Currency::USD);
    benchmark::DoNotOptimize(view);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ViewSheetCells)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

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

// Typed texts of a whole sheet (a word, an integer, a decimal, a formula, a currency amount) read as
// input and written into a new sheet in one change, as an import or a large paste does.
void BM_TypeAndWriteCells(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  static const char* const kTexts[] = {"alpha", "1234", "12.5", "=A1*2+B1", "$1,234.50"};
  std::vector<std::string> texts;
  texts.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) texts.push_back(i % 5 == 0 ? std::to_string(i) : kTexts[i % 5]);
  for (auto _ : state) {
    state.PauseTiming();
    crdt::Document doc(fixed_actor());
    (void)sheets::doc::append_sheet(doc, "S", "id");
    doc.commit();
    state.ResumeTiming();
    std::vector<sheets::model::TypedInput> typed;
    std::vector<sheets::doc::CellContent> cells;
    typed.reserve(count);
    cells.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      typed.push_back(sheets::model::parse_typed_input(texts[i], sheets::model::Currency::USD));
      cells.push_back({CellRef{i % kColumns, i / kColumns}, typed.back().raw, typed.back().format});
    }
    (void)sheets::doc::write_cells(doc, 0, cells);
    doc.commit();
    benchmark::DoNotOptimize(doc);
    state.PauseTiming();
    { auto drop = std::move(doc); }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TypeAndWriteCells)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Resident memory of this process, for what a document holds once written: the document's tables
// come from large page-aligned blocks whose untouched tail takes no memory, so the resident figure,
// not the allocated one, is what the document costs.
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The same cells as typed input gives, already parsed: only the document write is timed. The first
// iteration of the process's first run reports the resident memory the written document holds per
// cell; later runs reuse memory the earlier ones gave back, so their figure would mean nothing (run one
// size alone for it).
void BM_WriteCells(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  static const char* const kTexts[] = {"alpha", "1234", "12.5", "=A1*2+B1", "$1,234.50"};
  std::vector<sheets::model::TypedInput> typed;
  typed.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    typed.push_back(sheets::model::parse_typed_input(i % 5 == 0 ? std::to_string(i) : kTexts[i % 5],
                                                     sheets::model::Currency::USD));
  }
  std::vector<sheets::doc::CellContent> cells;
  cells.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) cells.push_back({CellRef{i % kColumns, i / kColumns}, typed[i].raw, typed[i].format});
  static bool measured = false;
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = std::make_unique<crdt::Document>(fixed_actor());
    (void)sheets::doc::append_sheet(*doc, "S", "id");
    doc->commit();
    const std::size_t before = resident_bytes();
    state.ResumeTiming();
    (void)sheets::doc::write_cells(*doc, 0, cells);
    doc->commit();
    benchmark::DoNotOptimize(doc);
    state.PauseTiming();
    if (!measured) {
      state.counters["bytes_per_cell"] = static_cast<double>(resident_bytes() - before) / count;
      measured = true;
    }
    doc.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_WriteCells)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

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
