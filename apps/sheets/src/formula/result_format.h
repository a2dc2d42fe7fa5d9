// The number format that a formula implies for its result when its cell has no format of its own:
// =A1+A2 over two USD amounts is a USD amount, =TODAY() a date, =A1/A2 of two amounts a plain number.
//
// Inference reads only the formula's expression tree and the explicit formats of the sheet's cells,
// never values. A range contributes the formats of the formatted cells inside it, so a range as large
// as the grid costs what is formatted there, not its area. Example: with A1 and A2 formatted as
// currency:USD, formula_result_format("A1+A2", formats) is the USD format; "A1*A2" gives none.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <string_view>
#include <vector>

#include "formula/formula_expr.h"
#include "model/cell_ref.h"
#include "model/number_format.h"

namespace sheets::formula {

enum class InferredTag : std::uint8_t { None = 0, Currency = 1, Percent = 2, Date = 3, Time = 4, Mixed = 5 };

// `param` is the Currency, DateFormat or TimeFormat of those tags and 0 (ignored) for the others.
struct InferredFormat {
  InferredTag tag = InferredTag::None;
  std::uint8_t param = 0;
};

// Tags equal, and for Currency, Date and Time the params too.
bool inferred_format_eq(InferredFormat a, InferredFormat b);

// The explicit formats of a sheet's cells, indexed so that the formats present in a rectangle are
// found by visiting the columns that hold each format, never the rectangle's cells. Only the formats
// that imply one for a result are held (currencies, percent, dates and times): a cell of any other
// format reads as a cell without one, which is what inference makes of it, so a sheet of text and
// plain numbers costs nothing here.
class CellFormats {
 public:
  CellFormats() = default;
  template <class Map>
  explicit CellFormats(const Map& formats) {
    for (const auto& [cell, format] : formats) {
      set(cell, format);
    }
  }

  // Gives a cell its format, replacing any earlier one (a format that implies nothing removes it).
  void set(model::CellRef cell, model::NumberFormat format);
  std::optional<model::NumberFormat> find(model::CellRef cell) const;
  std::size_t size() const { return cells_.size(); }

  // The distinct formats held by cells inside the rectangle, each once.
  std::vector<model::NumberFormat> formats_in(const model::CellRange& range) const;
  // Every formatted cell inside the rectangle with its format, rows ascending, then columns.
  std::vector<std::pair<model::CellRef, model::NumberFormat>> cells_in(const model::CellRange& range) const;

 private:
  std::map<model::CellRef, model::NumberFormat> cells_;
  // format -> column -> rows holding it
  std::map<model::NumberFormat, std::map<std::uint32_t, std::set<std::uint32_t>>> by_format_;
};

// Parses the formula text (without its "="); a text that does not parse, or a None or Mixed result,
// gives no format.
std::optional<model::NumberFormat> formula_result_format(std::string_view formula, const CellFormats& formats);
// The same for a formula already parsed.
std::optional<model::NumberFormat> result_format(const FormulaExpr& expr, const CellFormats& formats);

InferredFormat infer_expr_format(const FormulaExpr& expr, const CellFormats& formats);
InferredFormat inferred_from_number_format(model::NumberFormat format);
InferredFormat combine_inferred_formats(BinaryOp op, InferredFormat left, InferredFormat right);
// The format a call of the function implies. The folding functions (SUM, ROUND, ...) fold their
// arguments' formats: a range adds the formats of its formatted cells, any other argument
// `argument_format` of it (callers that walk a tree bottom up pass what they have already inferred);
// DATE, TODAY and NOW give an ISO date, TIME a 24-hour time, every other function None.
InferredFormat function_result_format(std::string_view upper_name, const std::vector<ExprPtr>& args,
                                      const CellFormats& formats,
                                      const std::function<InferredFormat(const FormulaExpr&)>& argument_format);

// One element per formatted cell of a range argument (rows ascending, then columns; cells without a
// format would only add None, which never changes a fold), or the single inferred format of any other
// argument.
std::vector<InferredFormat> infer_argument_formats(const FormulaExpr& arg, const CellFormats& formats);

}  // namespace sheets::formula
