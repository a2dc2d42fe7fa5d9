// Costs of the action pipeline at the sizes the limits allow: decoding, validating and applying a full
// SetCells, inserting a row above a populated sheet, and an import at its limits; and what a row insertion
// in the middle of a 100,000-cell sheet adds to the document (operations, saved bytes), once and 100 times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include <crdt/document.h>

#include "actions/action_json.h"
#include "actions/apply.h"
#include "doc/sheet_list.h"

namespace {

using sheets::actions::CellWrite;
using sheets::actions::ImportedSheet;
using sheets::actions::SheetsAction;

// Identity of the one sheet that every workbook here starts with; each action below names it
// together with the first argument 0.
const std::string kSheet = "00000000-0000-4000-8000-00000000000a";

// Builds a workbook holding only that sheet and commits it, so every benchmark starts from the
// same single-sheet document.
crdt::Document one_sheet_workbook() {
  crdt::Document doc;
  (void)sheets::doc::append_sheet(doc, "Sheet1", kSheet);
  doc.commit();
  return doc;
}

// Left-pads the decimal digits of n to twelve, so n = 7 gives
// "10000000-0000-4000-8000-000000000007"; the first group differs from kSheet, so imported
// identities never match the existing sheet.
std::string sheet_identity(std::size_t n) {
  std::string digits = std::to_string(n);
  return "10000000-0000-4000-8000-" + std::string(12 - digits.size(), '0') + digits;
}

void BM_DecodeValidateApplySetCells(benchmark::State& state) {
  std::vector<CellWrite> cells;
  // 16,384 writes over 128 columns: i = 130 lands in column 2, row 1. Every fifth is a formula
  // "=A1+i", every seventh carries the "number" format, and i = 0 is both.
  for (std::uint32_t i = 0; i < 16'384; ++i) {
    cells.push_back(CellWrite{i % 128, i / 128, i % 5 == 0 ? "=A1+" + std::to_string(i) : std::to_string(i),
                              i % 7 == 0 ? std::optional<std::string>("number") : std::nullopt});
  }
  std::string payload;
  // Serialized once, outside the loop, so each iteration times decoding of the same bytes and not
  // their encoding.
  SheetsAction{SheetsAction::SetCells{0, kSheet, cells}}.serialize_json(payload);
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh workbook for each iteration, built outside the timing, so no write ever lands on
    // cells that an earlier iteration left behind.
    crdt::Document doc = one_sheet_workbook();
    state.ResumeTiming();
    auto action = sheets::actions::decode_sheets_action(payload);
    auto done = sheets::actions::apply_sheets_action(doc, *action);
    benchmark::DoNotOptimize(done);
  }
  state.counters["payload_bytes"] = static_cast<double>(payload.size());
}
BENCHMARK(BM_DecodeValidateApplySetCells)->Unit(benchmark::kMillisecond);

void BM_InsertRowAbovePopulatedSheet(benchmark::State& state) {
  crdt::Document base = one_sheet_workbook();
  std::vector<CellWrite> cells;
  // 10,000 cells over 50 columns, from row 1 down to row 200. Row 0 stays empty, so the insertion
  // at row 0 shifts every populated row. For example, i = 4 is column 4, row 1, "=SUM(A1:D2)*B1".
  for (std::uint32_t i = 0; i < 10'000; ++i) {
    std::uint32_t col = i % 50;
    std::uint32_t row = i / 50 + 1;
    // One cell in five is a formula over its neighbours.
    std::string raw = i % 5 == 4 ? "=SUM(A" + std::to_string(row) + ":D" + std::to_string(row + 1) + ")*B1"
                                 : std::to_string(i);
    cells.push_back(CellWrite{col, row, raw, std::nullopt});
  }
  auto seeded = sheets::actions::apply_sheets_action(base, SheetsAction{SheetsAction::SetCells{0, kSheet, cells}});
  if (!seeded) state.SkipWithError("seeding failed");
  for (auto _ : state) {
    state.PauseTiming();
    // Forked from the seeded base each time, so every insertion meets the same 10,000 unshifted
    // cells.
    crdt::Document doc = base.fork();
    state.ResumeTiming();
    auto done = sheets::actions::apply_sheets_action(doc, SheetsAction{SheetsAction::InsertRow{0, kSheet, 0}});
    benchmark::DoNotOptimize(done);
  }
}
BENCHMARK(BM_InsertRowAbovePopulatedSheet)->Unit(benchmark::kMillisecond);

// Column A of rows 1 to 100,000: numbers, and every fifth row a formula over the row above.
crdt::Document hundred_thousand_cells() {
  crdt::Document doc = one_sheet_workbook();
  constexpr std::uint32_t kRows = 100'000;
  // Seven batches of at most 16,384 rows; the last covers rows 98,304 to 99,999, which is 1,696
  // rows.
  for (std::uint32_t first = 0; first < kRows; first += 16'384) {
    std::vector<CellWrite> cells;
    for (std::uint32_t row = first; row < std::min(kRows, first + 16'384); ++row) {
      cells.push_back(CellWrite{0, row, row % 5 == 4 ? "=A" + std::to_string(row) + "*2" : std::to_string(row),
                                std::nullopt});
    }
    (void)sheets::actions::apply_sheets_action(doc, SheetsAction{SheetsAction::SetCells{0, kSheet, cells}});
  }
  return doc;
}

// The operations a document has written so far: the counter of a new object's id is one past them. The
// probe goes into a fork, so the measured document is untouched.
std::uint64_t operations_so_far(crdt::Document& doc) {
  crdt::Document probe = doc.fork();
  return probe.put_object(crdt::ROOT, "probe", crdt::ObjType::Map)->counter - 1;
}

// Zero-based row 49,999 of the 0 to 99,999 that hundred_thousand_cells fills, so the 50,001 rows
// from there down all shift.
const SheetsAction kInsertAtRow50000{SheetsAction::InsertRow{0, kSheet, 49'999}};

void BM_InsertRowInTheMiddleOf100000Cells(benchmark::State& state) {
  crdt::Document base = hundred_thousand_cells();
  // Saved size before any insertion, the baseline that saved_growth_bytes is measured against.
  const std::size_t saved = base.save().size();
  for (auto _ : state) {
    state.PauseTiming();
    crdt::Document doc = base.fork();
    (void)sheets::doc::find_sheet_index(doc, kSheet);  // builds the fork's state outside the timing
    state.ResumeTiming();
    auto done = sheets::actions::apply_sheets_action(doc, kInsertAtRow50000);
    benchmark::DoNotOptimize(done);
  }
  // The counters come from one more insertion on a separate fork, outside the timed loop, so
  // counting operations and saving add nothing to the measured time.
  crdt::Document once = base.fork();
  const std::uint64_t before = operations_so_far(once);
  (void)sheets::actions::apply_sheets_action(once, kInsertAtRow50000);
  state.counters["operations"] = static_cast<double>(operations_so_far(once) - before);
  state.counters["saved_growth_bytes"] = static_cast<double>(once.save().size() - saved);
  state.counters["saved_bytes"] = static_cast<double>(saved);
}
BENCHMARK(BM_InsertRowInTheMiddleOf100000Cells)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HundredInsertionsInTheMiddleOf100000Cells(benchmark::State& state) {
  crdt::Document base = hundred_thousand_cells();
  const std::size_t saved = base.save().size();
  std::size_t grown = 0;
  std::uint64_t operations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    crdt::Document doc = base.fork();
    // Counted on each fork before its insertions and with the timing paused, so the probe's own
    // work stays out of the timing.
    const std::uint64_t before = operations_so_far(doc);
    state.ResumeTiming();
    // Inserts at the same row each time, so each insertion shifts the rows that the ones before it
    // have already shifted.
    for (int i = 0; i < 100; ++i) (void)sheets::actions::apply_sheets_action(doc, kInsertAtRow50000);
    state.PauseTiming();
    // Overwritten each iteration; with Iterations(1) the figures reported are those of the single
    // run.
    operations = operations_so_far(doc) - before;
    grown = doc.save().size() - saved;
    state.ResumeTiming();
  }
  state.counters["operations"] = static_cast<double>(operations);
  state.counters["saved_growth_bytes"] = static_cast<double>(grown);
}
BENCHMARK(BM_HundredInsertionsInTheMiddleOf100000Cells)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ImportSheetsAtLimits(benchmark::State& state) {
  std::vector<ImportedSheet> sheets;
  // 64 sheets of 1,024 cells each, in a 32 by 32 block: i = 33 is column 1, row 1, holding "99".
  for (std::size_t s = 0; s < 64; ++s) {
    ImportedSheet sheet{"Imported " + std::to_string(s), sheet_identity(s), {}};
    for (std::uint32_t i = 0; i < 1'024; ++i) {
      sheet.cells.push_back(CellWrite{i % 32, i / 32, std::to_string(i * 3), std::nullopt});
    }
    sheets.push_back(std::move(sheet));
  }
  // Built once; each iteration applies it to a fresh single-sheet workbook, so every import adds
  // all 64 sheets beside Sheet1.
  SheetsAction action{SheetsAction::ImportSheets{std::move(sheets)}};
  for (auto _ : state) {
    state.PauseTiming();
    crdt::Document doc = one_sheet_workbook();
    state.ResumeTiming();
    auto done = sheets::actions::apply_sheets_action(doc, action);
    benchmark::DoNotOptimize(done);
  }
}
BENCHMARK(BM_ImportSheetsAtLimits)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
