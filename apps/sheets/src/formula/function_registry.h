// The built-in functions, declared as data: one `FunctionSpec` per function, grouped in families.
//
// `eval_function` asks the families in a fixed order (aggregate, logical, math, text, lookup, date and
// time) and the first that knows the upper-cased name answers; no name belongs to two families. The
// dispatcher checks the argument count once, from the FunctionSpec, before the body runs:
//   - fewer than `min_args` arguments: the result is `too_few` (usually #ERROR!);
//   - more than `max_args`: #ERROR! when `strict_max` is set, otherwise the surplus is ignored and never
//     evaluated.
// Then `call_function` evaluates and converts the arguments as their kinds say (see ArgKind) and hands
// the body what it needs (`CallArgs`): numbers, texts, values, and the expressions of the arguments
// that the body reads itself (references and ranges it streams, arguments it evaluates only on some
// paths). A row also says what the result implies for its cell's format (`ResultFormat`).
//
//   constexpr FunctionSpec kAbs{.name = "ABS", .min_args = 1, .max_args = 1, .args = {ArgKind::Number},
//                               .result = ResultFormat::FoldsArguments, .body = &eval_abs};
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "formula/formula_expr.h"
#include "model/cell_value.h"

namespace sheets::formula {

class EvalContext;
class CallArgs;

using FunctionBody = model::CellValue (*)(EvalContext& ctx, const CallArgs& args);

inline constexpr std::uint16_t kAnyArgs = 0xFFFF;

// What happens to an argument before the body runs. The routine evaluates, in order, first every
// Value and Number argument (the first error value among them answers for the call, then #VALUE! for
// the first Number that does not convert), then every Any, MaybeNumber and Text argument; an argument
// that the body evaluates only on some of its paths is Lazy, so that it is evaluated only then.
enum class ArgKind : std::uint8_t {
  Lazy,         // handed over unevaluated; the body evaluates it when it needs it, if at all
  Reference,    // a cell or range as written, whose cells the body reads or streams (or any value)
  Any,          // evaluated as one value
  Value,        // evaluated as one value; an error value answers for the call
  Number,       // evaluated and converted; an error value answers, a value that does not convert is #VALUE!
  MaybeNumber,  // evaluated and converted; nothing when it does not convert (an error value included)
  Text,         // evaluated and read as its display text, an error value as its text
};

// Whether the routine evaluates an argument of this kind before the body runs.
constexpr bool is_evaluated_first(ArgKind kind) { return kind >= ArgKind::Any; }

// What a function's result implies for the format of a cell without one of its own (result_format.h).
enum class ResultFormat : std::uint8_t {
  None,
  FoldsArguments,  // the format the arguments' formats agree on (SUM of amounts is an amount)
  IsoDate,         // a date, shown as ISO
  Time24,          // a time of day, on the 24-hour clock
};

// Argument kinds are declared for at most this many leading arguments; every later one is `rest`.
inline constexpr std::size_t kDeclaredArgs = 4;

struct FunctionSpec {
  std::string_view name;  // upper case
  std::uint16_t min_args = 0;
  std::uint16_t max_args = kAnyArgs;
  bool strict_max = false;
  model::FormulaError too_few = model::FormulaError::Error;
  std::array<std::optional<ArgKind>, kDeclaredArgs> args{};  // `rest` where not given
  ArgKind rest = ArgKind::Lazy;                               // Lazy or Reference: never evaluated first
  ResultFormat result = ResultFormat::None;
  FunctionBody body = nullptr;

  constexpr ArgKind kind_of(std::size_t index) const {
    return index < args.size() && args[index] ? *args[index] : rest;
  }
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

// Runs a function's body on arguments whose count the caller has checked, evaluating and converting
// them first as their kinds say (see ArgKind).
model::CellValue call_function(EvalContext& ctx, const FunctionSpec& spec, std::span<const ExprPtr> args);

}  // namespace sheets::formula
