/*
 * Converts cell values for formulas into display text, numbers and truth values, and compares
 * them. `value_as_number` and `value_display_text` are the two views the comparison functions use:
 * they compare as numbers when both sides convert and otherwise as text. `parse_literal_value`
 * turns typed cell text into a value.
 */
#include "formula/conversions.h"

#include <cmath>
#include <variant>

#include "formula/text_case.h"
#include "model/ascii.h"
#include "model/number_format.h"
#include "model/numeric.h"

namespace sheets::formula {
namespace {

using model::CellValue;
using model::FormulaError;
using model::ascii_upper;

}  // namespace

std::string value_display_text(const CellValue& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, model::Empty>) {
          return {};
        } else if constexpr (std::is_same_v<T, double>) {
          return model::number_text(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "TRUE" : "FALSE";
        } else {
          return std::string(model::error_text(v));
        }
      },
      value);
}

std::optional<double> value_as_number(const CellValue& value) {
  return std::visit(
      [](const auto& v) -> std::optional<double> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, model::Empty>) {
          // An empty cell counts as 0, so it compares equal to 0 and to FALSE.
          return 0.0;
        } else if constexpr (std::is_same_v<T, double>) {
          return v;
        } else if constexpr (std::is_same_v<T, std::string>) {
          // Text is a number only when `model::parse_decimal` accepts it after trimming. Otherwise
          // the result is empty, and comparisons fall back to text.
          return model::parse_decimal(model::trim_white_space(v));
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? 1.0 : 0.0;
        } else {
          // Errors have no number.
          return std::nullopt;
        }
      },
      value);
}

bool is_truthy(const CellValue& value) {
  return std::visit(
      [](const auto& v) -> bool {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, double>) {
          return v != 0.0;  // not-a-number is true
        } else if constexpr (std::is_same_v<T, std::string>) {
          if (v.empty()) {
            return false;
          }
          // Any non-empty text except "false" in any case is true, so "no" is true.
          const std::string upper = ascii_upper(v);
          return upper != "FALSE";
        } else if constexpr (std::is_same_v<T, bool>) {
          return v;
        } else {
          return false;  // Empty and errors
        }
      },
      value);
}

CellValue compare_values(BinaryOp op, const CellValue& lhs, const CellValue& rhs) {
  int order = 0;
  const std::optional<double> l = value_as_number(lhs);
  const std::optional<double> r = value_as_number(rhs);
  // "10" against 9 compares as numbers and gives order 1.
  if (l && r) {
    if (std::isnan(*l) || std::isnan(*r)) {
      return FormulaError::Value;
    }
    order = *l < *r ? -1 : (*l > *r ? 1 : 0);
  } else {
    // Byte-wise and case-sensitive, unlike `values_equal`. For "apple" against "Banana", 'a' sorts
    // after 'B', so the order is 1.
    const int c = value_display_text(lhs).compare(value_display_text(rhs));
    order = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  switch (op) {
    case BinaryOp::Eq:
      return order == 0;
    case BinaryOp::Ne:
      return order != 0;
    case BinaryOp::Lt:
      return order < 0;
    case BinaryOp::Gt:
      return order > 0;
    case BinaryOp::Le:
      return order <= 0;
    case BinaryOp::Ge:
      return order >= 0;
    // Any op that is not a comparison yields FormulaError::Value.
    default:
      return FormulaError::Value;
  }
}

bool values_equal(const CellValue& lhs, const CellValue& rhs) {
  const std::optional<double> l = value_as_number(lhs);
  const std::optional<double> r = value_as_number(rhs);
  if (l && r) {
    return *l == *r;
  }
  // Text equality ignores ASCII case, so "Yes" equals "YES".
  return model::equals_ignoring_ascii_case(value_display_text(lhs), value_display_text(rhs));
}

bool value_le(const CellValue& lhs, const CellValue& rhs) {
  const std::optional<double> l = value_as_number(lhs);
  const std::optional<double> r = value_as_number(rhs);
  if (l && r) {
    return *l <= *r;
  }
  // Lower-cased as LOWER does, so bytes that are not well-formed UTF-8 keep their own order.
  return to_lower_text(value_display_text(lhs)) <= to_lower_text(value_display_text(rhs));
}

CellValue parse_literal_value(std::string_view raw) {
  // An apostrophe in front keeps the rest as typed ('007, '=1); a lone apostrophe is itself.
  if (raw.size() > 1 && raw.front() == '\'') {
    return std::string(raw.substr(1));
  }
  const std::string_view trimmed = model::trim_white_space(raw);
  if (trimmed.empty()) {
    return model::Empty{};
  }
  // Numbers are tried before the percent form and the truth words.
  if (const std::optional<double> number = model::parse_decimal(trimmed)) {
    return *number;
  }
  if (trimmed.back() == '%') {
    // For "50 %", the text before the sign is "50", which gives 0.5.
    const std::string_view before = model::trim_white_space(trimmed.substr(0, trimmed.size() - 1));
    if (const std::optional<double> number = model::parse_decimal(before)) {
      return *number / 100.0;
    }
  }
  const std::string upper = ascii_upper(trimmed);
  // TRUE and FALSE are recognised in any ASCII case.
  if (upper == "TRUE") {
    return true;
  }
  if (upper == "FALSE") {
    return false;
  }
  // Returns the raw text rather than the trimmed text, so surrounding spaces are kept.
  return std::string(raw);
}

}  // namespace sheets::formula
