// The caches of the aggregate family, kept in the evaluation context's memo: the running sums of SUM's
// range origins and the sorted numbers that COUNTIF and its kin count with. Each gives exactly the
// result that reading the cells one by one would give, or nothing where it cannot. The running sums
// outlive one evaluation of a kept sheet: a change cuts them back to its first changed cell.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <tl/expected.hpp>

#include "formula/evaluator.h"
#include "model/cell_ref.h"
#include "model/cell_value.h"

namespace sheets::formula {

// The number a value contributes to SUM and its kin: numbers, and truth values as 1 or 0. Texts (also
// numeric ones) and Empty contribute nothing.
inline std::optional<double> aggregate_number(const model::CellValue& value) {
  if (const auto* number = std::get_if<double>(&value)) {
    return *number;
  }
  if (const auto* truth = std::get_if<bool>(&value)) {
    return *truth ? 1.0 : 0.0;
  }
  return std::nullopt;
}

// SUM of one range, from -0 and in order, reusing and extending the running sums of its origin;
// nothing when the range is to be summed cell by cell instead.
std::optional<tl::expected<double, model::FormulaError>> range_sum(EvalContext& ctx, const model::CellRange& range);

// The same, only where the running sums are already scanned as far as the range: they are read, never
// extended, so several threads may ask at once while nothing else uses the context. Nothing otherwise.
std::optional<tl::expected<double, model::FormulaError>> settled_range_sum(const EvalContext& ctx,
                                                                           const model::CellRange& range);

// A sum as a cell holds it: the number, or the error met.
inline model::CellValue sum_value(const tl::expected<double, model::FormulaError>& sum) {
  return sum ? model::CellValue{*sum} : model::CellValue{sum.error()};
}

// SUM of one range, as the call gives it: from the running sums where they are kept, cell by cell
// otherwise (functions_aggregate.cpp).
model::CellValue range_total(EvalContext& ctx, const model::CellRange& range);

// The numbers of a range's cells, sorted, for counting the cells that pass a numeric comparison with
// two binary searches.
struct SortedNumbers {
  bool usable = false;
  std::vector<double> numbers;  // the values that convert, not-a-number excluded, ascending
  std::uint64_t not_a_number = 0;
  std::uint64_t absent = 0;  // positions without input: Empty, which converts to 0
};

// The sorted numbers of a range, built once per evaluation and range and only from readings that can be
// kept; nothing when its cells are to be matched one by one.
const SortedNumbers* sorted_numbers(EvalContext& ctx, const model::CellRange& range);

}  // namespace sheets::formula
