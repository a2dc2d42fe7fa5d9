// Argument helpers shared by the function families: reading one argument as a number, with the
// error value that the function answers when it is not one.
//
//   tl::expected<double, FormulaError> x = scalar_number(ctx, args[0]);  // an error value passes through,
//   if (!x) return x.error();                                             // other non-numbers are #VALUE!
#pragma once

#include <optional>

#include <tl/expected.hpp>

#include "formula/conversions.h"
#include "formula/evaluator.h"
#include "model/cell_value.h"

namespace sheets::formula {

// The argument evaluated as a scalar: its error value, or #VALUE! when it does not convert to a number.
inline tl::expected<double, model::FormulaError> scalar_number(EvalContext& ctx, const FormulaExpr& expr) {
  const model::CellValue value = eval_expr(ctx, expr);
  if (const auto* error = std::get_if<model::FormulaError>(&value)) {
    return tl::unexpected(*error);
  }
  if (const auto number = value_as_number(value)) {
    return *number;
  }
  return tl::unexpected(model::FormulaError::Value);
}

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

inline model::CellValue to_value(const tl::expected<double, model::FormulaError>& result) {
  return result ? model::CellValue{*result} : model::CellValue{result.error()};
}

}  // namespace sheets::formula
