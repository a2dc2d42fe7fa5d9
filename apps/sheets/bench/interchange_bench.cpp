// Imports and exports as the interchange worker runs them, with the peak of heap memory that one run
// adds, counted by this program's own operator new.
//
// Import: a file at the import limit (65,536 cells) read, turned into the import action and applied to a
// workbook (validation and document writes included): one CSV sheet, one XLSX or ODS sheet, and an XLSX
// or ODS workbook of 16 sheets of 4,096 cells; the XLSX and ODS files are written by our own writers. Export: a sheet of numbers, texts
// and formulas, evaluated, built into its export form and written in each format, file sync included.
//
// Refusals: each crafted file of the interchange tests, read until it is refused.
//
// Counters: cells, peak_MiB (largest extra heap in use during one run), file_MiB (the file's size).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "actions/apply.h"
#include "actions/sheets_action.h"
#include "app/sheets_app.h"
#include "app/workbook/record.h"
#include "app/workbook/refresh.h"
#include "crafted_files.h"
#include "doc/workbook_open.h"
#include "export_form.h"
#include "interchange/imported_sheets.h"
#include "interchange/interchange_worker.h"
#include "interchange/ods_reader.h"
#include "interchange/xlsx_reader.h"
#include "model/cell_ref.h"

#include "heap_counter.h"

using bench_heap::g_heap_in_use;
using bench_heap::g_heap_peak;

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

// Sheets of numbers, words, dates, percents and formulas over them, `count` sheets of `side` x `side`
// cells, exported once to XLSX or ODS.
const fs::path& workbook_at_the_limit(InterchangeFormat format, std::uint32_t count, std::uint32_t side) {
  static std::map<std::tuple<InterchangeFormat, std::uint32_t, std::uint32_t>, fs::path> made;
  fs::path& path = made[{format, count, side}];
  if (!path.empty()) return path;
  std::vector<doc::SheetSnapshot> sheets(count);
  for (std::uint32_t s = 0; s < count; ++s) {
    sheets[s].name = "Sheet" + std::to_string(s + 1);
    for (std::uint32_t row = 0; row < side; ++row) {
      for (std::uint32_t col = 0; col < side; ++col) {
        const std::string left = model::cell_a1_name(col == 0 ? 0 : col - 1, row);
        std::string input;
        switch ((row + col) % 5) {
          case 0: input = std::to_string(row * side + col) + ".25"; break;
          case 1: input = "item " + std::to_string(row) + "-" + std::to_string(col); break;
          case 2:
            input = std::to_string(45000 + (row + col) % 900);
            sheets[s].formats[{col, row}] = model::NumberFormat::of(model::DateFormat::ISO);
            break;
          case 3:
            input = "0." + std::to_string(col % 100);
            sheets[s].formats[{col, row}] = model::NumberFormat::of(model::NumberFormatKind::Percent);
            break;
          default: input = col == 0 ? "=1+2" : "=" + left + "*2"; break;
        }
        sheets[s].inputs[{col, row}] = std::move(input);
      }
    }
  }
  path = scratch() / fmt::format("limit-{}x{}.{}", count, side, doc::interchange_extension(format));
  interchange::InterchangeResult written = interchange::run_export(path, sheets, 1, format, bench::export_form);
  auto* done = std::get_if<interchange::ExportWritten>(&written);
  if (done == nullptr || !interchange::finish_export(std::move(done->file), path)) std::abort();
  return path;
}

// Counters besides the totals: read_ms (the worker: the reader and the conversion into the import's
// records), apply_ms (validation and document writes), each the last run's.
void run_import_applied(benchmark::State& state, const fs::path& path, InterchangeFormat format) {
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  double peak = 0;
  std::size_t cells = 0;
  double read_ms = 0, apply_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    crdt::Document doc;
    state.ResumeTiming();
    PeakHeap heap;
    const auto t0 = Clock::now();
    interchange::InterchangeResult read = interchange::run_import(path, format);
    const auto t1 = Clock::now();
    auto* imported = std::get_if<interchange::ImportRead>(&read);
    if (imported == nullptr) {
      state.SkipWithError(std::get<interchange::InterchangeFailure>(read).message.c_str());
      break;
    }
    // The worker has converted the import already; what is left is what the window does with it.
    imported->sheets.clear();
    interchange::ImportRecords& built = *imported->records;
    cells = built.cells;
    const auto t2 = Clock::now();
    auto applied = actions::apply_sheets_action(doc, actions::SheetsAction::import_sheets(std::move(built.sheets)));
    if (!applied) {
      state.SkipWithError("the import action was refused");
      break;
    }
    const auto t3 = Clock::now();
    read_ms = ms(t1 - t0);
    apply_ms = ms(t3 - t2);
    peak = heap.mib();
    state.PauseTiming();
    { crdt::Document gone = std::move(doc); }
    state.ResumeTiming();
  }
  state.counters["cells"] = static_cast<double>(cells);
  state.counters["peak_MiB"] = peak;
  state.counters["file_MiB"] = static_cast<double>(fs::file_size(path)) / kMiB;
  state.counters["read_ms"] = read_ms;
  state.counters["apply_ms"] = apply_ms;
}

void BM_ImportCsvApplied(benchmark::State& state) { run_import_applied(state, csv_at_the_limit(), InterchangeFormat::Csv); }
BENCHMARK(BM_ImportCsvApplied)->Unit(benchmark::kMillisecond);

// One sheet of 256 x 256 cells (sheets = 1) or 16 sheets of 64 x 64 (sheets = 16).
void BM_ImportApplied(benchmark::State& state) {
  const auto format = static_cast<InterchangeFormat>(state.range(0));
  const auto count = static_cast<std::uint32_t>(state.range(1));
  run_import_applied(state, workbook_at_the_limit(format, count, count == 1 ? 256 : 64), format);
}
BENCHMARK(BM_ImportApplied)
    ->ArgNames({"format", "sheets"})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({1, 16})
    ->Args({2, 16})
    ->Unit(benchmark::kMillisecond);

// The window's share of a converted import at the limit (one XLSX sheet of 256 x 256 cells): recording
// the import action through the action framework (encoding, validation, document writes, commit) and
// the refresh that follows, each timed on its own; the worker's read and conversion are not timed.
void BM_ImportOnUiThread(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  const fs::path& path = workbook_at_the_limit(InterchangeFormat::Xlsx, 1, 256);
  double record_ms = 0, refresh_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    crdt::Document doc;
    app::SheetsApp app = app::new_app_state();
    app.workbook.persistence->screenshot_mode = true;  // no saves
    doc::finish_workbook_open(*app.workbook.persistence, doc, std::nullopt);
    app::refresh_after_change(app.workbook_scope(), doc);
    interchange::InterchangeResult read = interchange::run_import(path, InterchangeFormat::Xlsx);
    auto* imported = std::get_if<interchange::ImportRead>(&read);
    if (imported == nullptr) {
      state.SkipWithError(std::get<interchange::InterchangeFailure>(read).message.c_str());
      break;
    }
    const actions::SheetsAction action = actions::SheetsAction::import_sheets(std::move(imported->records->sheets));
    state.ResumeTiming();
    const auto t0 = Clock::now();
    const auto done = app::record_action(app.workbook, doc, action);
    const auto t1 = Clock::now();
    app.workbook.derived.active_sheet = 0;
    app::refresh_after_change(app.workbook_scope(), doc);
    const auto t2 = Clock::now();
    if (app::refusal_text(done)) {
      state.SkipWithError("the import action was refused");
      break;
    }
    record_ms = ms(t1 - t0);
    refresh_ms = ms(t2 - t1);
    state.PauseTiming();
    { crdt::Document gone = std::move(doc); }
    state.ResumeTiming();
  }
  state.counters["record_ms"] = record_ms;
  state.counters["refresh_ms"] = refresh_ms;
}
BENCHMARK(BM_ImportOnUiThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- refusals

// The time to refuse each crafted file of the tests (its index in `crafted_files`), with the inflated
// bytes and the peak of heap that the refusal cost.
void BM_RefuseCrafted(benchmark::State& state) {
  const std::vector<bench::CraftedFile> files = bench::crafted_files();
  const bench::CraftedFile& file = files.at(static_cast<std::size_t>(state.range(0)));
  const fs::path path = scratch() / fmt::format("crafted-{}.{}", state.range(0), file.ods ? "ods" : "xlsx");
  if (!bench::write_crafted(path, file)) {
    state.SkipWithError("the crafted file could not be written");
    return;
  }
  double peak = 0;
  interchange::ReadCounters counters;
  for (auto _ : state) {
    PeakHeap heap;
    const interchange::ImportedSheets sheets = file.ods ? interchange::import_ods_sheets(path, file.limits, &counters)
                                                        : interchange::import_xlsx_sheets(path, file.limits, &counters);
    if (sheets || sheets.error() != file.message) {
      state.SkipWithError("the crafted file was not refused with its message");
      break;
    }
    peak = heap.mib();
  }
  state.SetLabel(file.what);
  state.counters["peak_MiB"] = peak;
  state.counters["inflated_MiB"] = static_cast<double>(counters.inflated_bytes) / kMiB;
  state.counters["file_MiB"] = static_cast<double>(fs::file_size(path)) / kMiB;
}
BENCHMARK(BM_RefuseCrafted)->DenseRange(0, static_cast<int>(bench::crafted_files().size()) - 1)->Unit(benchmark::kMillisecond);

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
    interchange::InterchangeResult written = interchange::run_export(dest, snapshots, ++generation, format, bench::export_form);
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
