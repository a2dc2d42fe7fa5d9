// The sheets the evaluation benchmarks share, as typed inputs keyed by cell.
#pragma once

#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <crdt/parts.h>
#include <support/memory.h>
#include <support/thread.h>

#include "formula/evaluator.h"
#include "model/cell_ref.h"

namespace sheets::bench {

using Inputs = formula::CellMap<std::string>;

inline std::string a1(std::uint32_t col, std::uint32_t row) { return model::cell_a1_name(col, row); }

// Rows of A = n, B = 2n, C = =A{n}*2+B{n}.
inline Inputs arith_sheet(std::uint32_t cells) {
  Inputs inputs;
  for (std::uint32_t row = 0; row < cells / 3; ++row) {
    inputs[{0, row}] = std::to_string(row + 1);
    inputs[{1, row}] = std::to_string(2 * (row + 1));
    inputs[{2, row}] = "=" + a1(0, row) + "*2+" + a1(1, row);
  }
  return inputs;
}

// Rows of A = n, B = =SUM(A$1:A{n}).
inline Inputs runsum_sheet(std::uint32_t cells) {
  Inputs inputs;
  for (std::uint32_t row = 0; row < cells / 2; ++row) {
    inputs[{0, row}] = std::to_string(row + 1);
    inputs[{1, row}] = "=SUM(A$1:" + a1(0, row) + ")";
  }
  return inputs;
}

// Rows of A = word, B = n, C = =CONCATENATE(A,"-",B), D = =LEFT(A,3), E = =LEN(C).
inline Inputs text_sheet(std::uint32_t cells) {
  static const char* const kWords[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"};
  Inputs inputs;
  for (std::uint32_t row = 0; row < cells / 5; ++row) {
    const std::string n = std::to_string(row + 1);
    inputs[{0, row}] = kWords[row % 8];
    inputs[{1, row}] = n;
    inputs[{2, row}] = "=CONCATENATE(A" + n + ",\"-\",B" + n + ")";
    inputs[{3, row}] = "=LEFT(A" + n + ",3)";
    inputs[{4, row}] = "=LEN(C" + n + ")";
  }
  return inputs;
}

// An unsorted 10,000-row table in A:B (keys 1..10,000 scrambled) and rows of a key in C and
// =VLOOKUP(Cn,$A$1:$B$10000,2,FALSE) in D.
inline Inputs vlookup_sheet(std::uint32_t cells) {
  constexpr std::uint32_t kTable = 10'000;
  Inputs inputs;
  for (std::uint32_t row = 0; row < kTable; ++row) {
    // 7,919 is prime to 10,000.
    inputs[{0, row}] = std::to_string((std::uint64_t{row} * 7'919) % kTable + 1);
    inputs[{1, row}] = std::to_string(row * 3);
  }
  for (std::uint32_t row = 0; row < (cells - 2 * kTable) / 2; ++row) {
    inputs[{2, row}] = std::to_string((std::uint64_t{row} * 37) % kTable + 1);
    inputs[{3, row}] = "=VLOOKUP(C" + std::to_string(row + 1) + ",$A$1:$B$10000,2,FALSE)";
  }
  return inputs;
}

// 0 arith, 1 runsum, 2 text, 3 vlookup.
inline Inputs sheet_named(int kind, std::uint32_t cells) {
  switch (kind) {
    case 0:
      return arith_sheet(cells);
    case 1:
      return runsum_sheet(cells);
    case 2:
      return text_sheet(cells);
    default:
      return vlookup_sheet(cells);
  }
}

// The main of an evaluation benchmark. As the program does, large arrays of an evaluation get huge pages
// where the system allows, and a large sheet's formulas and the document's cells are read in parts at once.
inline int run_evaluation_benchmarks(int argc, char** argv) {
  sheets::formula::set_large_array_advice(&support::advise_huge_pages);
  sheets::formula::set_parts_runner(&support::run_parts);
  crdt::set_parts_runner(&support::run_parts);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace sheets::bench
