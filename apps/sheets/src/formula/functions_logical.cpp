// The logical functions. Conditions and branches are evaluated lazily: IF evaluates only the branch it
// takes, TRUE and FALSE evaluate nothing. AND, OR and XOR stream over ranges, so a range as large as
// the grid costs what is populated in it.
#include <array>
#include <cstdint>

#include <tl/expected.hpp>

#include "formula/evaluator.h"
#include "formula/function_registry.h"

namespace sheets::formula {
namespace {

using model::CellValue;
using model::FormulaError;

// An error condition has answered before the body runs.
CellValue eval_if(EvalContext& ctx, const CallArgs& args) {
  if (is_truthy(args.value(0))) {
    return eval_expr(ctx, args[1]);
  }
  return args.size() > 2 ? eval_expr(ctx, args[2]) : CellValue{false};
}

CellValue eval_ifs(EvalContext& ctx, const CallArgs& args) {
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    const CellValue condition = eval_expr(ctx, args[i]);
    if (std::holds_alternative<FormulaError>(condition)) {
      return condition;
    }
    if (is_truthy(condition)) {
      return eval_expr(ctx, args[i + 1]);
    }
  }
  return FormulaError::NotAvailable;
}

template <bool OnlyNotAvailable>
CellValue eval_iferror(EvalContext& ctx, const CallArgs& args) {
  const CellValue& value = args.value(0);
  const auto* error = std::get_if<FormulaError>(&value);
  if (error != nullptr && (!OnlyNotAvailable || *error == FormulaError::NotAvailable)) {
    return eval_expr(ctx, args[1]);
  }
  return value;
}

CellValue eval_switch(EvalContext& ctx, const CallArgs& args) {
  const CellValue& subject = args.value(0);
  const std::size_t rest = args.size() - 1;
  for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
    if (values_equal(eval_expr(ctx, args[i]), subject)) {
      return eval_expr(ctx, args[i + 1]);
    }
  }
  if (rest % 2 == 1) {
    return eval_expr(ctx, args[args.size() - 1]);
  }
  return FormulaError::NotAvailable;
}

template <bool Value>
CellValue eval_constant(EvalContext&, const CallArgs&) {
  return Value;
}

// The truth entries of all arguments, counted: values that convert to numbers add (number != 0);
// other texts are skipped; the first error value ends the walk and is the result. A range's cells
// without input are Empty, each adding a false entry without being visited.
struct TruthCounts {
  std::uint64_t true_entries = 0;
  std::uint64_t false_entries = 0;
};

tl::expected<TruthCounts, FormulaError> truth_values(EvalContext& ctx, const CallArgs& args) {
  TruthCounts counts;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const ArgumentValues values = eval_argument_values(ctx, args[i]);
    std::uint64_t visited = 0;
    std::optional<FormulaError> error;
    values.for_each([&](std::uint64_t, const CellValue& value) {
      ++visited;
      if (const auto* e = std::get_if<FormulaError>(&value)) {
        error = *e;
        return false;
      }
      if (const auto number = value_as_number(value)) {
        ++(*number != 0.0 ? counts.true_entries : counts.false_entries);
      }
      return true;
    });
    if (error) {
      return tl::unexpected(*error);
    }
    counts.false_entries += values.size() - visited;
  }
  return counts;
}

CellValue eval_xor(EvalContext& ctx, const CallArgs& args) {
  const auto counts = truth_values(ctx, args);
  return counts ? CellValue{counts->true_entries % 2 == 1} : CellValue{counts.error()};
}

CellValue eval_and(EvalContext& ctx, const CallArgs& args) {
  const auto counts = truth_values(ctx, args);
  return counts ? CellValue{counts->false_entries == 0} : CellValue{counts.error()};
}

CellValue eval_or(EvalContext& ctx, const CallArgs& args) {
  const auto counts = truth_values(ctx, args);
  return counts ? CellValue{counts->true_entries > 0} : CellValue{counts.error()};
}

// Any non-number, an error value or the text TRUE included, is #VALUE!.
CellValue eval_not(EvalContext&, const CallArgs& args) {
  const auto number = args.maybe_number(0);
  return number ? CellValue{*number == 0.0} : CellValue{FormulaError::Value};
}

constexpr FunctionSpec kLogicalFunctions[] = {
    {.name = "IF", .min_args = 2, .max_args = 3, .args = {ArgKind::Value, ArgKind::Lazy, ArgKind::Lazy},
     .body = &eval_if},
    {.name = "IFS", .min_args = 0, .max_args = kAnyArgs, .rest = ArgKind::Lazy, .body = &eval_ifs},
    {.name = "IFERROR", .min_args = 2, .max_args = 2, .args = {ArgKind::Any, ArgKind::Lazy},
     .body = &eval_iferror<false>},
    {.name = "IFNA", .min_args = 2, .max_args = 2, .args = {ArgKind::Any, ArgKind::Lazy}, .body = &eval_iferror<true>},
    {.name = "SWITCH", .min_args = 1, .max_args = kAnyArgs, .args = {ArgKind::Any}, .rest = ArgKind::Lazy,
     .body = &eval_switch},
    {.name = "TRUE", .min_args = 0, .max_args = 0, .rest = ArgKind::Lazy, .body = &eval_constant<true>},
    {.name = "FALSE", .min_args = 0, .max_args = 0, .rest = ArgKind::Lazy, .body = &eval_constant<false>},
    {.name = "XOR", .min_args = 0, .max_args = kAnyArgs, .rest = ArgKind::Reference, .body = &eval_xor},
    {.name = "AND", .min_args = 0, .max_args = kAnyArgs, .rest = ArgKind::Reference, .body = &eval_and},
    {.name = "OR", .min_args = 0, .max_args = kAnyArgs, .rest = ArgKind::Reference, .body = &eval_or},
    {.name = "NOT", .min_args = 1, .max_args = 1, .strict_max = true, .args = {ArgKind::MaybeNumber},
     .body = &eval_not},
};

}  // namespace

std::span<const FunctionSpec> logical_functions() { return kLogicalFunctions; }

}  // namespace sheets::formula
