// The evaluated value of a cell and the eight formula error values.
//
// A `CellValue` is empty, a number (64-bit float; infinities and not-a-number are ordinary numbers),
// a text, a truth value or a `FormulaError`, in that order of alternatives. Errors are values, not
// failures: they flow through formulas like any other value. Example: CellValue{FormulaError::DivZero}
// is what =1/0 evaluates to, and `error_text` gives "#DIV/0!".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace sheets::model {

enum class FormulaError : std::uint8_t {
  DivZero = 0,
  Name = 1,
  Ref = 2,
  Value = 3,
  NotAvailable = 4,
  Num = 5,
  Cycle = 6,
  Error = 7,
};

inline constexpr std::array<std::pair<FormulaError, std::string_view>, 8> kFormulaErrors{{
    {FormulaError::DivZero, "#DIV/0!"},
    {FormulaError::Name, "#NAME?"},
    {FormulaError::Ref, "#REF!"},
    {FormulaError::Value, "#VALUE!"},
    {FormulaError::NotAvailable, "#N/A"},
    {FormulaError::Num, "#NUM!"},
    {FormulaError::Cycle, "#CYCLE!"},
    {FormulaError::Error, "#ERROR!"},
}};

constexpr std::string_view error_text(FormulaError error) {
  for (const auto& [value, text] : kFormulaErrors) {
    if (value == error) {
      return text;
    }
  }
  return "#ERROR!";
}

// The value of a cell that holds nothing (an absent cell, an empty input, a reference to either).
struct Empty {
  friend bool operator==(const Empty&, const Empty&) = default;
};

using CellValue = std::variant<Empty, double, std::string, bool, FormulaError>;

}  // namespace sheets::model
