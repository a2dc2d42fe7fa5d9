// The built-in functions, declared as data: one `FunctionSpec` per function, grouped in families.
//
// `eval_function` asks the families in a fixed order (aggregate, logical, math, text, lookup, date and
// time) and the first that knows the upper-cased name answers; no name belongs to two families. The
// dispatcher checks the argument count once, from the FunctionSpec, before the body runs:
//   - fewer than `min_args` arguments: the result is `too_few` (usually #ERROR!);
//   - more than `max_args`: #ERROR! when `strict_max` is set, otherwise the surplus is ignored and never
//     evaluated.
// Bodies receive their arguments unevaluated (`CallArgs`), so each evaluates only what it needs.
//
//   constexpr FunctionSpec kSum{"SUM", 0, kAnyArgs, false, model::FormulaError::Error, &eval_sum};
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "model/cell_value.h"

namespace sheets::formula {

class EvalContext;
class CallArgs;

using FunctionBody = model::CellValue (*)(EvalContext& ctx, const CallArgs& args);

inline constexpr std::uint16_t kAnyArgs = 0xFFFF;

struct FunctionSpec {
  std::string_view name;  // upper case
  std::uint16_t min_args = 0;
  std::uint16_t max_args = kAnyArgs;
  bool strict_max = false;
  model::FormulaError too_few = model::FormulaError::Error;
  FunctionBody body = nullptr;
};

// One table per family, each defined in its own functions_<family>.cpp.
std::span<const FunctionSpec> aggregate_functions();
std::span<const FunctionSpec> logical_functions();
std::span<const FunctionSpec> math_functions();
std::span<const FunctionSpec> text_functions();
std::span<const FunctionSpec> lookup_functions();
std::span<const FunctionSpec> datetime_functions();

// The FunctionSpec of an upper-cased name, searching the families in order; nullptr when none knows it.
const FunctionSpec* find_function(std::string_view upper_name);

}  // namespace sheets::formula
