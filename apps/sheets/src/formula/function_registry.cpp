#include "formula/function_registry.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "formula/conversions.h"
#include "formula/evaluator.h"

namespace sheets::formula {
namespace {

using FunctionIndex = std::unordered_map<std::string_view, const FunctionSpec*>;

// Every family's names in one index; where two families knew a name, the earlier family keeps it.
FunctionIndex build_index() {
  FunctionIndex index;
  for (auto family : {aggregate_functions, logical_functions, math_functions, text_functions, lookup_functions,
                      datetime_functions}) {
    for (const FunctionSpec& spec : family()) {
      index.emplace(spec.name, &spec);
    }
  }
  return index;
}

}  // namespace

const FunctionSpec* find_function(std::string_view upper_name) {
  static const FunctionIndex index = build_index();
  auto found = index.find(upper_name);
  return found == index.end() ? nullptr : found->second;
}

model::CellValue call_function(EvalContext& ctx, const FunctionSpec& spec, std::span<const ExprPtr> args) {
  std::array<model::CellValue, kDeclaredArgs> values;
  std::array<double, kDeclaredArgs> numbers{};
  std::uint32_t number_mask = 0;
  const std::size_t present = std::min(args.size(), kDeclaredArgs);
  // First the arguments whose error answers for the call: all of them are read, then the first error
  // value answers, then the first Number that does not convert.
  bool strict = false;
  for (std::size_t i = 0; i < present; ++i) {
    const ArgKind kind = spec.kind_of(i);
    if (kind == ArgKind::Value || kind == ArgKind::Number) {
      values[i] = eval_expr(ctx, *args[i]);
      strict = true;
    }
  }
  if (strict) {
    for (std::size_t i = 0; i < present; ++i) {
      const ArgKind kind = spec.kind_of(i);
      if (kind != ArgKind::Value && kind != ArgKind::Number) {
        continue;
      }
      if (const auto* error = std::get_if<model::FormulaError>(&values[i])) {
        return *error;
      }
    }
    for (std::size_t i = 0; i < present; ++i) {
      if (spec.kind_of(i) != ArgKind::Number) {
        continue;
      }
      const std::optional<double> number = value_as_number(values[i]);
      if (!number) {
        return model::FormulaError::Value;
      }
      numbers[i] = *number;
    }
  }
  // Then the others, in order; a missing Text argument is the empty text.
  for (std::size_t i = 0; i < kDeclaredArgs; ++i) {
    const ArgKind kind = spec.kind_of(i);
    if (kind == ArgKind::Text) {
      if (i >= present) {
        values[i] = std::string();
      } else if (model::CellValue value = eval_expr(ctx, *args[i]); std::holds_alternative<std::string>(value)) {
        values[i] = std::move(value);
      } else {
        values[i] = value_display_text(value);
      }
    } else if (i < present && kind == ArgKind::Any) {
      values[i] = eval_expr(ctx, *args[i]);
    } else if (i < present && kind == ArgKind::MaybeNumber) {
      if (const std::optional<double> number = value_as_number(eval_expr(ctx, *args[i]))) {
        numbers[i] = *number;
        number_mask |= 1U << i;
      }
    }
  }
  return spec.body(ctx, CallArgs(args, values, numbers, number_mask));
}

}  // namespace sheets::formula
