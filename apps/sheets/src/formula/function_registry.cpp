#include "formula/function_registry.h"

#include <string_view>
#include <unordered_map>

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

}  // namespace sheets::formula
