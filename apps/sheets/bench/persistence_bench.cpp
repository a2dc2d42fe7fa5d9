// Saving and loading a workbook of 100,000 cells as the workers do it: the UI thread's fork, the save
// worker's encode-write-fsync-rename-folder sync, the load worker's read, decode and state build, and the
// UI thread's opening of the loaded document.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "doc/cells.h"
#include "doc/persistence.h"
#include "doc/persistence_worker.h"
#include "doc/sheet_list.h"
#include "model/number_format.h"

namespace {

namespace fs = std::filesystem;
using sheets::doc::LoadedWorkbook;
using sheets::doc::PersistenceMessage;
using sheets::doc::SaveJob;

constexpr std::uint32_t kCells = 100'000;
constexpr std::uint32_t kColumns = 20;

crdt::Document& workbook() {
  static crdt::Document doc = [] {
    crdt::Document d;
    (void)sheets::doc::append_sheet(d, "Data", "bench-sheet");
    for (std::uint32_t i = 0; i < kCells; ++i) {
      const std::uint32_t col = i % kColumns;
      const std::uint32_t row = i / kColumns;
      std::string raw = col == kColumns - 1 ? "=SUM(A" + std::to_string(row + 1) + ":S" + std::to_string(row + 1) + ")"
                                            : std::to_string(i) + ".25";
      (void)sheets::doc::write_cell_input(d, 0, col, row, raw);
      if (col == 0) (void)sheets::doc::write_cell_format(d, 0, col, row, sheets::model::NumberFormat::of(sheets::model::Currency::EUR));
    }
    d.commit();
    return d;
  }();
  return doc;
}

fs::path scratch_store() {
  static fs::path store = [] {
    std::string pattern = (fs::temp_directory_path() / "persist-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern) / "kesp" / "sheets" / "workbook.crdt";
  }();
  return store;
}

void BM_ForkForSave(benchmark::State& state) {
  crdt::Document& doc = workbook();
  for (auto _ : state) {
    crdt::Document fork = doc.fork();
    benchmark::DoNotOptimize(fork);
  }
}
BENCHMARK(BM_ForkForSave)->Unit(benchmark::kMillisecond);

void BM_SaveWorkbook(benchmark::State& state) {
  crdt::Document& doc = workbook();
  const crdt::Heads heads = doc.heads();
  std::uint64_t generation = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto [tx, rx] = support::oneshot<PersistenceMessage>();
    SaveJob job{std::move(tx), scratch_store(), doc.fork(), heads, ++generation};
    state.ResumeTiming();
    sheets::doc::save_workbook_file(std::move(job));
    auto message = rx.try_receive();
    benchmark::DoNotOptimize(message);
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(scratch_store()));
}
BENCHMARK(BM_SaveWorkbook)->Unit(benchmark::kMillisecond);

void BM_LoadWorkbook(benchmark::State& state) {
  {
    auto [tx, rx] = support::oneshot<PersistenceMessage>();
    sheets::doc::save_workbook_file(SaveJob{std::move(tx), scratch_store(), workbook().fork(), workbook().heads(), 1});
  }
  for (auto _ : state) {
    auto outcome = sheets::doc::read_workbook_file(scratch_store());
    if (!std::holds_alternative<LoadedWorkbook>(outcome)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(BM_LoadWorkbook)->Unit(benchmark::kMillisecond);

// The UI thread's part of opening: handling the load worker's message, which hands the loaded document
// (its state already built by the worker) to the untouched live document, and opening it.
void BM_OpenLoadedWorkbook(benchmark::State& state) {
  {
    auto [tx, rx] = support::oneshot<PersistenceMessage>();
    sheets::doc::save_workbook_file(SaveJob{std::move(tx), scratch_store(), workbook().fork(), workbook().heads(), 1});
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto outcome = sheets::doc::read_workbook_file(scratch_store());
    if (!std::holds_alternative<LoadedWorkbook>(outcome)) {
      state.SkipWithError("load failed");
      break;
    }
    auto doc = std::make_unique<crdt::Document>();
    auto persistence = std::make_unique<sheets::doc::PersistenceState>();
    auto [tx, rx] = support::oneshot<PersistenceMessage>();
    (void)std::move(tx).send(PersistenceMessage{1, std::move(outcome)});
    persistence->receiver.emplace(std::move(rx));
    persistence->pending_job = sheets::doc::PendingJob{1, sheets::doc::PendingLoad{}};
    persistence->generation = 1;
    std::string status(sheets::doc::kLoadingWorkbookText);
    state.ResumeTiming();
    auto shown = sheets::doc::handle_persistence_result(*persistence, *doc, status);
    if (!shown || !persistence->ready) state.SkipWithError("not opened");
    benchmark::DoNotOptimize(sheets::doc::read_cell_input(*doc, 0, 3, 4000));
    state.PauseTiming();
    doc.reset();  // freeing the document is not part of opening
    persistence.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenLoadedWorkbook)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
