// The built-in functions, declared as data: one `FunctionSpec` per function, grouped in families.
//
// `eval_function` asks the families in a fixed order (aggregate, logical, math, text, lookup, date and
// time) and the first that knows the upper-cased name answers; no name belongs to two families. The
// dispatcher checks the argument count once, from the FunctionSpec, before the body runs:
//   - fewer than `min_args` arguments: the result is `too_few` (usually #ERROR!);
//   - more than `max_args`: #ERROR! when `strict_max` is set, otherwise the surplus is ignored and never
//     evaluated.
// Then `call_function` evaluates the arguments declared as numbers (see ArgKind) and hands the body the
// numbers; every other argument reaches the body unevaluated (`CallArgs`), so it evaluates only what it
// needs. A row also says what the result implies for its cell's format (`ResultFormat`).
//
//   constexpr FunctionSpec kAbs{.name = "ABS", .min_args = 1, .max_args = 1, .args = {ArgKind::Number},
//                               .result = ResultFormat::FoldsArguments, .body = &eval_abs};
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "formula/formula_expr.h"
#include "model/cell_value.h"

namespace sheets::formula {

class EvalContext;
class CallArgs;

using FunctionBody = model::CellValue (*)(EvalContext& ctx, const CallArgs& args);

inline constexpr std::uint16_t kAnyArgs = 0xFFFF;

// What happens to an argument before the body runs.
enum class ArgKind : std::uint8_t {
  Any,        // the body evaluates it as one value, as it needs
  Number,     // evaluated and converted before the body runs (see `call_function`)
  Text,       // the body evaluates it and reads its display text
  Reference,  // a cell or range as written, whose cells the body reads or streams (or any value)
  Lazy,       // evaluated by the body only when it is needed, if at all (the branches of IF)
};

// What a function's result implies for the format of a cell without one of its own (result_format.h).
enum class ResultFormat : std::uint8_t {
  None,
  FoldsArguments,  // the format the arguments' formats agree on (SUM of amounts is an amount)
  IsoDate,         // a date, shown as ISO
  Time24,          // a time of day, on the 24-hour clock
};

// Argument kinds are declared for this many leading arguments; `rest` covers every later one.
inline constexpr std::size_t kDeclaredArgs = 4;

struct FunctionSpec {
  std::string_view name;  // upper case
  std::uint16_t min_args = 0;
  std::uint16_t max_args = kAnyArgs;
  bool strict_max = false;
  model::FormulaError too_few = model::FormulaError::Error;
  std::array<ArgKind, kDeclaredArgs> args{};  // Any where not given
  ArgKind rest = ArgKind::Any;                // never Number
  ResultFormat result = ResultFormat::None;
  FunctionBody body = nullptr;

  constexpr ArgKind kind_of(std::size_t index) const { return index < args.size() ? args[index] : rest; }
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

// Runs a function's body on arguments whose count the caller has checked. The arguments declared as
// Number are evaluated first, in order; the first error value among them answers for the call, then
// #VALUE! for the first that does not convert; otherwise the body gets their numbers.
model::CellValue call_function(EvalContext& ctx, const FunctionSpec& spec, std::span<const ExprPtr> args);

}  // namespace sheets::formula
