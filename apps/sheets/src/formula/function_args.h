// Argument helpers shared by the function families, for what the calling routine does not prepare:
// a Lazy argument read as a number once the body knows it needs it, and readings that caches must not
// keep.
//
//   if (const std::optional<double> flag = optional_number(ctx, args[3])) { ... }  // nothing unless numeric
#pragma once

#include <optional>

#include "formula/conversions.h"
#include "formula/evaluator.h"
#include "model/cell_value.h"

namespace sheets::formula {

// The argument evaluated as a scalar and converted, or nothing (an error value included).
inline std::optional<double> optional_number(EvalContext& ctx, const FormulaExpr& expr) {
  return value_as_number(eval_expr(ctx, expr));
}

// A reading that depends on the moment it was made: a cell being evaluated reads as #CYCLE!, and one
// that an evaluation reaching the nesting limit did not compute reads as #ERROR!. Caches never keep
// such a reading, so a later read sees the cell again.
inline bool may_be_transient(const model::CellValue& value) {
  const auto* error = std::get_if<model::FormulaError>(&value);
  return error != nullptr && (*error == model::FormulaError::Cycle || *error == model::FormulaError::Error);
}

}  // namespace sheets::formula
