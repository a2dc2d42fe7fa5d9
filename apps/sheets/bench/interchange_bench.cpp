// Imports and exports as the interchange worker runs them, with the peak of heap memory that one run
// adds, counted by this program's own operator new.
//
// Import: a CSV file of one sheet at the import limit (65,536 cells) read, turned into the import action
// and applied to a workbook (validation and document writes included). Export: a sheet of numbers, texts
// and formulas, evaluated, built into its export form and written in each format, file sync included.
//
// Counters: cells, peak_MiB (largest extra heap in use during one run), file_MiB (the file's size).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "actions/apply.h"
#include "actions/sheets_action.h"
#include "doc/interchange_build.h"
#include "formula/evaluator.h"
#include "formula/result_format.h"
#include "interchange/imported_sheets.h"
#include "interchange/interchange_worker.h"
#include "model/cell_ref.h"

namespace {

std::atomic<std::size_t> g_heap_in_use{0};
std::atomic<std::size_t> g_heap_peak{0};

void* counted_alloc(std::size_t size) {
  void* block = std::malloc(size + 16);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::size_t now = g_heap_in_use.fetch_add(size, std::memory_order_relaxed) + size;
  std::size_t peak = g_heap_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return static_cast<char*>(block) + 16;
}

void counted_free(void* pointer) {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - 16;
  g_heap_in_use.fetch_sub(*static_cast<std::size_t*>(block), std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* pointer) noexcept { counted_free(pointer); }
void operator delete[](void* pointer) noexcept { counted_free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { counted_free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { counted_free(pointer); }

namespace {

namespace fs = std::filesystem;
using namespace sheets;
using interchange::InterchangeFormat;

constexpr double kMiB = 1024.0 * 1024.0;

const fs::path& scratch() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "interchange-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  return dir;
}

// Peak heap over the baseline at the start of the run.
class PeakHeap {
 public:
  PeakHeap() : base_(g_heap_in_use.load()) { g_heap_peak.store(base_); }
  double mib() const { return static_cast<double>(g_heap_peak.load() - base_) / kMiB; }

 private:
  std::size_t base_;
};

doc::InterchangeSheet derive(const doc::SheetSnapshot& snapshot) {
  doc::CellMap<model::NumberFormat> formats = snapshot.formats;
  const formula::CellFormats explicit_formats(snapshot.formats);
  for (const auto& [ref, input] : snapshot.inputs) {
    if (input.starts_with('=') && !formats.contains(ref)) {
      if (auto implied = formula::formula_result_format(std::string_view(input).substr(1), explicit_formats)) {
        formats[ref] = *implied;
      }
    }
  }
  return doc::build_interchange_sheet(snapshot.name, snapshot.inputs, formats, formula::evaluate_sheet(snapshot.inputs));
}

// --- import

// 256 columns by 256 rows of numbers, amounts, dates, percents and words.
const fs::path& csv_at_the_limit() {
  static const fs::path path = [] {
    const fs::path p = scratch() / "limit.csv";
    std::ofstream out(p, std::ios::binary);
    for (int row = 0; row < 256; ++row) {
      for (int col = 0; col < 256; ++col) {
        if (col > 0) out << ',';
        switch ((row + col) % 5) {
          case 0: out << row * 256 + col << ".25"; break;
          case 1: out << "\"$" << col << ",0" << row % 10 << "0.50\""; break;
          case 2: out << "2024-0" << 1 + col % 9 << "-1" << row % 10; break;
          case 3: out << col % 100 << '%'; break;
          default: out << "item " << row << '-' << col; break;
        }
      }
      out << '\n';
    }
    return p;
  }();
  return path;
}

void BM_ImportCsvApplied(benchmark::State& state) {
  const fs::path& path = csv_at_the_limit();
  double peak = 0;
  std::size_t cells = 0;
  for (auto _ : state) {
    state.PauseTiming();
    crdt::Document doc;
    state.ResumeTiming();
    PeakHeap heap;
    interchange::InterchangeResult read = interchange::run_import(path, InterchangeFormat::Csv);
    auto* sheets = std::get_if<interchange::ImportRead>(&read);
    if (sheets == nullptr) {
      state.SkipWithError("the import failed");
      break;
    }
    auto built = interchange::build_imported_sheets(sheets->sheets, model::Currency::USD);
    if (!built) {
      state.SkipWithError(built.error().c_str());
      break;
    }
    cells = built->cells;
    auto applied = actions::apply_sheets_action(doc, actions::SheetsAction::import_sheets(std::move(built->sheets)));
    if (!applied) {
      state.SkipWithError("the import action was refused");
      break;
    }
    peak = heap.mib();
    state.PauseTiming();
    { crdt::Document gone = std::move(doc); }
    state.ResumeTiming();
  }
  state.counters["cells"] = static_cast<double>(cells);
  state.counters["peak_MiB"] = peak;
  state.counters["file_MiB"] = static_cast<double>(fs::file_size(path)) / kMiB;
}
BENCHMARK(BM_ImportCsvApplied)->Unit(benchmark::kMillisecond);

// --- export

// Rows of A = a number, B = a word, C = =A*2 (a formula), D = an amount in EUR.
const doc::SheetSnapshot& export_sheet(std::uint32_t cells) {
  static std::map<std::uint32_t, doc::SheetSnapshot> made;
  auto [it, inserted] = made.try_emplace(cells);
  if (inserted) {
    doc::SheetSnapshot& s = it->second;
    s.name = "Data";
    for (std::uint32_t row = 0; row < cells / 4; ++row) {
      const std::string n = std::to_string(row + 1);
      s.inputs[{0, row}] = n + ".5";
      s.inputs[{1, row}] = "item " + n;
      s.inputs[{2, row}] = "=A" + n + "*2";
      s.inputs[{3, row}] = n;
      s.formats[{3, row}] = model::NumberFormat::of(model::Currency::EUR);
    }
  }
  return it->second;
}

void BM_Export(benchmark::State& state) {
  const auto format = static_cast<InterchangeFormat>(state.range(0));
  const auto cells = static_cast<std::uint32_t>(state.range(1));
  const std::vector<doc::SheetSnapshot> snapshots{export_sheet(cells)};
  const fs::path dest = scratch() / ("export." + std::string(doc::interchange_extension(format)));
  double peak = 0;
  double file = 0;
  std::uint64_t generation = 0;
  for (auto _ : state) {
    PeakHeap heap;
    interchange::InterchangeResult written = interchange::run_export(dest, snapshots, ++generation, format, derive);
    auto* done = std::get_if<interchange::ExportWritten>(&written);
    if (done == nullptr) {
      state.SkipWithError(std::get<interchange::InterchangeFailure>(written).message.c_str());
      break;
    }
    peak = heap.mib();
    state.PauseTiming();
    file = static_cast<double>(fs::file_size(done->file.path())) / kMiB;
    written = interchange::InterchangeFailure{};  // removes the file
    state.ResumeTiming();
  }
  state.counters["cells"] = cells;
  state.counters["peak_MiB"] = peak;
  state.counters["file_MiB"] = file;
}
BENCHMARK(BM_Export)
    ->ArgNames({"format", "cells"})
    ->Args({0, 100'000})
    ->Args({1, 100'000})
    ->Args({2, 100'000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export)
    ->ArgNames({"format", "cells"})
    ->Args({0, 1'000'000})
    ->Args({1, 1'000'000})
    ->Args({2, 1'000'000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(scratch(), ec);
  return 0;
}
