#include "formula/function_registry.h"

#include <array>
#include <optional>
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
  std::array<double, kDeclaredArgs> numbers{};
  std::array<model::CellValue, kDeclaredArgs> values;
  const std::size_t declared = std::min(args.size(), kDeclaredArgs);
  bool any = false;
  for (std::size_t i = 0; i < declared; ++i) {
    if (spec.args[i] == ArgKind::Number) {
      values[i] = eval_expr(ctx, *args[i]);
      any = true;
    }
  }
  if (any) {
    for (std::size_t i = 0; i < declared; ++i) {
      if (spec.args[i] != ArgKind::Number) {
        continue;
      }
      if (const auto* error = std::get_if<model::FormulaError>(&values[i])) {
        return *error;
      }
    }
    for (std::size_t i = 0; i < declared; ++i) {
      if (spec.args[i] != ArgKind::Number) {
        continue;
      }
      const std::optional<double> number = value_as_number(values[i]);
      if (!number) {
        return model::FormulaError::Value;
      }
      numbers[i] = *number;
    }
  }
  return spec.body(ctx, CallArgs(args, numbers));
}

}  // namespace sheets::formula
