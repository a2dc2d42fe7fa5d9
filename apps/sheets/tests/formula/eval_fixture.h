// Small sheets for tests: cells given as {A1 name, raw input} pairs, evaluated with an optional fixed
// clock, values read back by A1 name; and one formula evaluated against such a sheet.
//
//   EvalSheet sheet({{"A1", "2"}, {"A2", "=A1*3"}});
//   EXPECT_EQ(sheet.value("A2"), CellValue{6.0});
//   EXPECT_EQ(formula_value("=SUM(A1:A2)", {{"A1", "1"}, {"A2", "2"}}), CellValue{3.0});
//   EXPECT_EQ(display(formula_value("=1/0")), "#DIV/0!");
#pragma once

#include <chrono>
#include <cmath>
#include <initializer_list>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formula/evaluator.h"
#include "model/cell_ref.h"
#include "model/cell_value.h"

namespace sheets::model {

// Readable failures: the printer of std::variant prints each alternative, so the two that would
// otherwise show as raw bytes get their own.
inline void PrintTo(FormulaError error, std::ostream* os) { *os << error_text(error); }
inline void PrintTo(const Empty&, std::ostream* os) { *os << "Empty"; }

}  // namespace sheets::model

namespace sheets::formula::testing {

using model::CellValue;
using SheetCells = std::vector<std::pair<std::string, std::string>>;

// A fixed instant for tests that read the clock: 2024-03-15 12:30:00 UTC.
inline EvalClock::time_point fixed_clock() {
  return EvalClock::time_point{std::chrono::seconds{1'710'505'800}};
}

inline model::CellRef cell_named(std::string_view a1) {
  const std::optional<model::CellRef> ref = model::parse_a1_name(a1);
  if (!ref) {
    throw std::invalid_argument("not a cell name: " + std::string(a1));
  }
  return *ref;
}

inline std::map<model::CellRef, std::string> sheet_inputs(const SheetCells& cells) {
  std::map<model::CellRef, std::string> inputs;
  for (const auto& [name, raw] : cells) {
    inputs[cell_named(name)] = raw;
  }
  return inputs;
}

class EvalSheet {
 public:
  explicit EvalSheet(const SheetCells& cells, std::optional<EvalClock::time_point> now = fixed_clock())
      : inputs_(sheet_inputs(cells)), values_(evaluate_sheet(inputs_, now)) {}

  // The value of a cell; Empty for a cell without input.
  CellValue value(std::string_view a1) const {
    auto found = values_.find(cell_named(a1));
    return found == values_.end() ? CellValue{} : found->second;
  }
  std::string text(std::string_view a1) const { return value_display_text(value(a1)); }
  const CellValues& values() const { return values_; }

 private:
  std::map<model::CellRef, std::string> inputs_;
  CellValues values_;
};

// One formula (with or without its "="), evaluated outside any cell of the sheet.
inline CellValue formula_value(std::string_view formula, const SheetCells& cells = {},
                               std::optional<EvalClock::time_point> now = fixed_clock()) {
  const std::map<model::CellRef, std::string> inputs = sheet_inputs(cells);
  std::vector<CellInput> list;
  for (const auto& [ref, raw] : inputs) {
    list.push_back(CellInput{ref, raw});
  }
  EvalContext ctx(list, now ? *now : EvalClock::now());
  return eval_formula_text(ctx, formula);
}

inline std::string display(const CellValue& value) { return value_display_text(value); }

}  // namespace sheets::formula::testing
