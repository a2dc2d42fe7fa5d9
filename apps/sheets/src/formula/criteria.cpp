/*
 * Compiles a criterion value once into an operator, an optional numeric operand and a text
 * operand, then matches cells against that form; `matches_criterion` does both for a single check.
 * Text criteria may carry an operator prefix, while every other criterion becomes Plain with its
 * converted number and display text.
 */
#include "formula/criteria.h"

#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "formula/conversions.h"
#include "model/numeric.h"

namespace sheets::formula {

Criterion Criterion::from(const model::CellValue& criterion) {
  Criterion out;
  if (const auto* text = std::get_if<std::string>(&criterion)) {
    // The two-character operators come first, so "<=5" is read as LessEqual with operand "5", not
    // as Less with operand "=5".
    static constexpr std::array<std::pair<std::string_view, Op>, 6> kOperators{{
        {"<=", Op::LessEqual},
        {">=", Op::GreaterEqual},
        {"<>", Op::NotEqual},
        {"<", Op::Less},
        {">", Op::Greater},
        {"=", Op::Equal},
    }};
    const std::string_view trimmed = model::trim_white_space(*text);
    for (const auto& [prefix, op] : kOperators) {
      if (trimmed.starts_with(prefix)) {
        const std::string_view operand = model::trim_white_space(trimmed.substr(prefix.size()));
        out.op_ = op;
        // An operand that does not read as a decimal leaves `number_` empty, so only "=" and "<>"
        // can then match, by text.
        out.number_ = model::parse_decimal(operand);
        out.text_ = std::string(operand);
        return out;
      }
    }
  }
  out.number_ = value_as_number(criterion);
  out.text_ = value_display_text(criterion);
  return out;
}

namespace {

// Display text equality against a text that does not read as a number. A finite number's display
// text always reads as a number, so only the non-finite ones ("#NUM!", "∞", "-∞") can be equal.
bool display_equals(const model::CellValue& value, const std::string& text) {
  if (const auto* number = std::get_if<double>(&value); number != nullptr && std::isfinite(*number)) {
    return false;
  }
  if (const auto* own = std::get_if<std::string>(&value)) {
    return *own == text;
  }
  return value_display_text(value) == text;
}

}  // namespace

bool Criterion::matches(const model::CellValue& value) const {
  if (op_ == Op::Plain) {
    // A cell that does not convert falls through to the text comparison: criterion 5 against the
    // text "abc" compares "5" with "abc".
    if (number_) {
      if (const auto x = value_as_number(value)) {
        return *x == *number_;
      }
    }
    // A text cell compares its own bytes directly, without building a display text.
    if (const auto* own = std::get_if<std::string>(&value)) {
      return *own == text_;
    }
    return value_display_text(value) == text_;
  }
  if (number_) {
    const auto x = value_as_number(value);
    if (!x) {
      return false;
    }
    const double n = *number_;
    switch (op_) {
      case Op::LessEqual: return *x <= n;
      case Op::GreaterEqual: return *x >= n;
      case Op::NotEqual: return *x != n;
      case Op::Less: return *x < n;
      case Op::Greater: return *x > n;
      case Op::Equal:
      case Op::Plain: return *x == n;
    }
    return false;
  }
  // A non-numeric operand: ordering operators match nothing.
  switch (op_) {
    case Op::Equal: return display_equals(value, text_);
    case Op::NotEqual: return !display_equals(value, text_);
    default: return false;
  }
}

bool matches_criterion(const model::CellValue& value, const model::CellValue& criterion) {
  return Criterion::from(criterion).matches(value);
}

}  // namespace sheets::formula
