// The criteria of the conditional functions (COUNTIF, SUMIF, AVERAGEIF and their *IFS forms): a
// value, or a text that may begin with a comparison operator.
//
// A text criterion is trimmed and may start with "<=", ">=", "<>", "<", ">" or "=" (tried in that
// order); the operand after it, trimmed again, compares numerically when it reads as a number (the
// cell must then convert: an empty cell is 0, TRUE is 1, the text 7 is 7), otherwise "=" and "<>"
// compare display texts byte for byte and the ordering operators match nothing. Any other criterion
// matches equal numbers, or else equal display texts. Matching is case-sensitive; "*" and "?" are
// ordinary characters. Example: ">=2" matches 2, 3 and the text 5; "apple" does not match "Apple".
//
// A criterion is compiled once per call (`Criterion::from`) and then matched against every cell.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "model/cell_value.h"

namespace sheets::formula {

class Criterion {
 public:
  enum class Op { Equal, LessEqual, GreaterEqual, NotEqual, Less, Greater, Plain };

  static Criterion from(const model::CellValue& criterion);

  bool matches(const model::CellValue& value) const;

  // For an operator followed by a number: the operator and the number. Such a criterion matches
  // exactly the values that convert to numbers and compare as the operator says.
  std::optional<std::pair<Op, double>> numeric_comparison() const {
    if (op_ == Op::Plain || !number_) {
      return std::nullopt;
    }
    return std::pair{op_, *number_};
  }

 private:
  Op op_ = Op::Plain;
  std::optional<double> number_;  // numeric operand (or the plain criterion's number)
  std::string text_;              // text operand (or the plain criterion's display text)
};

// One-off form of `Criterion::from(criterion).matches(value)`.
bool matches_criterion(const model::CellValue& value, const model::CellValue& criterion);

}  // namespace sheets::formula
