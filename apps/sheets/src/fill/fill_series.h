// The fill series: what the cells after a selected run of seed cells should hold when the run is
// extended down or to the right.
//
// A pure function of the seeds (raw input, evaluated value, format) and a count. The first rule that
// fits decides: formulas repeat with their references moved by whole seed runs; numbers continue
// their exact step or their least-squares line (times included); dates step by calendar months or by
// days; month and weekday names cycle through their list; texts ending in digits count on; anything
// else repeats. Generated texts that would read as something else carry a leading apostrophe.
// Example: seeds "Q01", "Q02" filled by two give "Q03", "Q04"; seeds "=A1", "=A2" filled down by two
// give "=A3", "=A4".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/cell_value.h"
#include "model/number_format.h"

namespace sheets::fill {

// One seed cell as the sheet holds it.
struct CellSnapshot {
  std::string raw;  // the input as stored
  model::CellValue value;
  std::optional<model::NumberFormat> format;
};

// One generated cell: the input to write and the format to write with it.
struct FillCell {
  std::string raw;
  std::optional<model::NumberFormat> format;

  friend bool operator==(const FillCell&, const FillCell&) = default;
};

// Exactly `count` cells (none without seeds). The steps are the movement of one cell in the fill
// direction, (0, 1) down and (1, 0) right; they only move formula references.
std::vector<FillCell> detect_fill_series(std::span<const CellSnapshot> seeds, std::size_t count,
                                         std::int64_t col_step, std::int64_t row_step);

// Generated cell k copies seed k mod n with its format; formulas have their references moved by the
// whole seed runs that lie behind them, (1 + k div n) * n cells.
std::vector<FillCell> repeat_seed_cells(std::span<const CellSnapshot> seeds, std::size_t count,
                                        std::int64_t col_step, std::int64_t row_step);

// The value at `position` of the series whose first values (positions 0 ... n-1) are given: the exact
// arithmetic step when the values have one (within a relative 1e-9), else the least-squares line.
// Needs at least two values; positions beyond 2^32 - 1 count as 2^32 - 1.
double extrapolate_linear(std::span<const double> values, std::uint64_t position);

// As `extrapolate_linear`, except that a single value counts up by one per position.
double extrapolate_series(std::span<const double> values, std::uint64_t position);

// The raw input, leading white space removed, starts with "=".
bool is_formula_input(const CellSnapshot& cell);

// The value's text as "&" writes it; for an empty value the raw input trimmed.
std::string cell_display_text(const CellSnapshot& cell);

// The raw text written for a generated number (the same text as typed numbers get).
std::string fill_number_text(double value);

}  // namespace sheets::fill
