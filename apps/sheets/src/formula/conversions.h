// The conversions between cell values that every operator and function relies on, and the reading of
// plain (non-formula) cell inputs.
//
// None of them depends on the process locale. Numbers read with the strict decimal grammar (no
// thousands separators, currency symbols or percent signs); texts compare as UTF-8 bytes.
//
//   value_as_number(CellValue{std::string{" 5 "}}) == 5.0
//   compare_values(BinaryOp::Eq, CellValue{model::Empty{}}, CellValue{0.0}) == CellValue{true}
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "formula/formula_expr.h"
#include "model/cell_value.h"

namespace sheets::formula {

// The longest text, in characters, that a formula may build; longer results are #VALUE!, decided
// before the text is allocated.
inline constexpr std::size_t kMaxTextLength = 32'767;

// Empty -> "", numbers in their general text ("0.1", "#NUM!", "∞"), texts as they are, "TRUE"/"FALSE",
// errors by their text.
std::string value_display_text(const model::CellValue& value);

// Empty -> 0, numbers themselves, TRUE -> 1, FALSE -> 0, texts read as decimals after trimming white
// space (inf, infinity and nan included), errors and other texts -> nothing.
std::optional<double> value_as_number(const model::CellValue& value);

// Empty, errors, 0, "", "FALSE" (ASCII letters in any case) are false; everything else is true
// (not-a-number and the text "0" included).
bool is_truthy(const model::CellValue& value);

// The comparison operators (Eq, Ne, Lt, Gt, Le, Ge): numerically when both sides convert to numbers
// (#VALUE! when either is not-a-number), otherwise by the display texts as bytes (case-sensitive).
// Gives a Bool, or #VALUE!. Any other operator gives #VALUE!.
model::CellValue compare_values(BinaryOp op, const model::CellValue& lhs, const model::CellValue& rhs);

// Equality for matching: equal numbers when both convert (not-a-number never matches), otherwise
// display texts equal ignoring ASCII letter case.
bool values_equal(const model::CellValue& lhs, const model::CellValue& rhs);

// Ordering for approximate lookups: lhs <= rhs numerically when both convert (false with
// not-a-number), otherwise the full Unicode lower-casing of both display texts compared as bytes.
bool value_le(const model::CellValue& lhs, const model::CellValue& rhs);

// The value of a raw input that is not a formula: a leading apostrophe makes the rest literal text
// (a lone apostrophe is the text "'");
// otherwise blank -> Empty, a decimal -> Number, a decimal followed by "%" -> Number / 100, TRUE or
// FALSE in any case -> Bool, anything else -> the raw text as it was.
model::CellValue parse_literal_value(std::string_view raw);

}  // namespace sheets::formula
