/*
 * Works out the number format a formula's result implies from its parse tree and the explicit
 * formats of the sheet's cells. CellFormats keeps two indexes in step, cell to format and format
 * to column to rows; set is the only method that writes them, so it must update both.
 * infer_expr_format computes each node's format from those of its inputs, children before parents,
 * without recursion. Binary operators go through combine_inferred_formats, and folding functions
 * go through a FormatFold, where a range adds only the distinct formats formats_in finds.
 * result_format turns the inferred tag back into a NumberFormat, and None or Mixed gives nothing.
 */
#include "formula/result_format.h"

#include <algorithm>
#include <array>

#include "formula/function_registry.h"
#include "formula/parser.h"

namespace sheets::formula {

namespace {

using model::NumberFormat;
using model::NumberFormatKind;

constexpr InferredFormat kNone{};

bool is_known(InferredFormat f) { return f.tag != InferredTag::None; }

// Keeps the left side's param, but Mixed values compare equal whatever their param, so the param
// plays no part in later folds.
InferredFormat mixed_of(InferredFormat left) { return {InferredTag::Mixed, left.param}; }

// The running result of folding the inferred formats of a function's arguments: it takes elements
// unchanged until one is known; after that a different known element makes it Mixed for good.
class FormatFold {
 public:
  // An unknown running result takes the next element as it is. For example, adding None, USD,
  // None, EUR gives None, then USD, then USD, then Mixed. A known result that meets an equal
  // element, or a None, stays as it is.
  void add(InferredFormat element) {
    if (!started_ || !is_known(result_)) {
      started_ = true;
      result_ = element;
    } else if (is_known(element) && !inferred_format_eq(element, result_)) {
      result_ = mixed_of(result_);
    }
  }
  // Mixed only ever turns into Mixed again, so a caller can stop adding elements once this is
  // true.
  bool settled() const { return result_.tag == InferredTag::Mixed; }
  InferredFormat result() const { return result_; }

 private:
  bool started_ = false;
  InferredFormat result_ = kNone;
};

}  // namespace

// The cell is first taken out of its old format's row set, so the index never lists it under two
// formats. A format that implies nothing drops the cell from cells_ altogether. A row set emptied
// this way stays in by_format_, but lower_bound finds no row in it, so queries skip it.
void CellFormats::set(model::CellRef cell, NumberFormat format) {
  const bool implies = is_known(inferred_from_number_format(format));
  const auto it = cells_.find(cell);
  if (it != cells_.end()) {
    by_format_[it->second][cell.col].erase(cell.row);
    if (!implies) {
      cells_.erase(it);
      return;
    }
    it->second = format;
  } else if (!implies) {
    return;
  } else {
    cells_.emplace(cell, format);
  }
  by_format_[format][cell.col].insert(cell.row);
}

std::optional<NumberFormat> CellFormats::find(model::CellRef cell) const {
  const auto it = cells_.find(cell);
  return it == cells_.end() ? std::nullopt : std::optional(it->second);
}

std::vector<NumberFormat> CellFormats::formats_in(const model::CellRange& range) const {
  std::vector<NumberFormat> out;
  for (const auto& [format, columns] : by_format_) {
    // For each format, only the columns from c0 to c1 that hold it are visited, and each needs one
    // lower_bound on its rows. For example, with USD only at B5 and the range A1:C3, column B's
    // first row at or after 1 is 5, which is past 3, so USD is not reported. The break records a
    // format once, at its first hit.
    for (auto col = columns.lower_bound(range.c0); col != columns.end() && col->first <= range.c1; ++col) {
      const auto row = col->second.lower_bound(range.r0);
      if (row != col->second.end() && *row <= range.r1) {
        out.push_back(format);
        break;
      }
    }
  }
  return out;
}

std::vector<std::pair<model::CellRef, NumberFormat>> CellFormats::cells_in(const model::CellRange& range) const {
  std::vector<std::pair<model::CellRef, NumberFormat>> out;
  for (const auto& [format, columns] : by_format_) {
    for (auto col = columns.lower_bound(range.c0); col != columns.end() && col->first <= range.c1; ++col) {
      for (auto row = col->second.lower_bound(range.r0); row != col->second.end() && *row <= range.r1; ++row) {
        out.emplace_back(model::CellRef{col->first, *row}, format);
      }
    }
  }
  // by_format_ yields cells grouped by format, so they are sorted into rows ascending, then
  // columns.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return std::pair(a.first.row, a.first.col) < std::pair(b.first.row, b.first.col);
  });
  return out;
}

// Percent, None and Mixed compare by tag alone, so any two Mixed values are equal.
bool inferred_format_eq(InferredFormat a, InferredFormat b) {
  if (a.tag != b.tag) {
    return false;
  }
  switch (a.tag) {
    case InferredTag::Currency:
    case InferredTag::Date:
    case InferredTag::Time: return a.param == b.param;
    default: return true;
  }
}

InferredFormat inferred_from_number_format(NumberFormat format) {
  switch (format.kind) {
    case NumberFormatKind::Currency: return {InferredTag::Currency, format.param};
    case NumberFormatKind::Percent: return {InferredTag::Percent, 0};
    case NumberFormatKind::Date: return {InferredTag::Date, format.param};
    // Only the lowest bit of a time format's param is kept, so time formats that differ only in
    // higher bits infer as equal.
    case NumberFormatKind::Time: return {InferredTag::Time, static_cast<std::uint8_t>(format.param & 1U)};
    default: return kNone;
  }
}

// Comparisons and concatenation give a plain value whatever their operands are.
InferredFormat combine_inferred_formats(BinaryOp op, InferredFormat left, InferredFormat right) {
  switch (op) {
    case BinaryOp::Concat:
    case BinaryOp::Eq:
    case BinaryOp::Ne:
    case BinaryOp::Lt:
    case BinaryOp::Gt:
    case BinaryOp::Le:
    case BinaryOp::Ge: return kNone;
    default: break;
  }
  // A side with no format takes the other side's format. For example, A1-5 with A1 a date stays a
  // date, and A1+5 with A1 in USD stays USD.
  if (!is_known(left)) {
    return right;
  }
  if (!is_known(right)) {
    return left;
  }
  if (left.tag == InferredTag::Mixed || right.tag == InferredTag::Mixed || !inferred_format_eq(left, right)) {
    return mixed_of(left);
  }
  switch (op) {
    case BinaryOp::Add: return left;
    // Two equal formats: a sum keeps the format, a difference of two dates is a plain number, and
    // a quotient of two amounts is plain. A product of USD and USD is Mixed, so it gives no
    // format.
    case BinaryOp::Sub: return left.tag == InferredTag::Date ? kNone : left;
    case BinaryOp::Div: return kNone;
    default: return mixed_of(left);  // Mul, Pow
  }
}

namespace {

// What the function's row says its result implies; nothing for a name no family knows.
ResultFormat result_format_of(std::string_view name) {
  const FunctionSpec* spec = find_function(name);
  return spec == nullptr ? ResultFormat::None : spec->result;
}

// A name that find_function does not know counts as a function that does not fold.
bool is_folding_function(std::string_view name) { return result_format_of(name) == ResultFormat::FoldsArguments; }

InferredFormat cell_format(model::CellRef ref, const CellFormats& formats) {
  const auto format = formats.find(ref);
  return format ? inferred_from_number_format(*format) : kNone;
}

// The format of a function that does not fold its arguments: a date or a time where its row says so.
InferredFormat clock_function_format(std::string_view name) {
  switch (result_format_of(name)) {
    case ResultFormat::IsoDate: return {InferredTag::Date, static_cast<std::uint8_t>(model::DateFormat::ISO)};
    case ResultFormat::Time24: return {InferredTag::Time, static_cast<std::uint8_t>(model::TimeFormat::H24)};
    default: break;
  }
  return kNone;
}

// Folds the formatted cells of a range into `fold`.
void fold_range(const model::CellRange& range, const CellFormats& formats, FormatFold& fold) {
  // The fold's result depends only on which formats occur, not on where or how often.
  for (const NumberFormat format : formats.formats_in(range)) {
    fold.add(inferred_from_number_format(format));
    if (fold.settled()) {
      return;
    }
  }
}

// The nodes whose formats a node's own format is built from.
template <class Visit>
void for_each_input(const FormulaExpr& expr, Visit visit) {
  // A non-folding call has no inputs, since its format depends only on its name. Range arguments
  // of a folding call are skipped here because function_result_format reads their cells from
  // CellFormats, not from a node.
  if (const auto* unary = std::get_if<UnaryExpr>(&expr.node)) {
    visit(*unary->operand);
  } else if (const auto* binary = std::get_if<BinaryExpr>(&expr.node)) {
    visit(*binary->lhs);
    visit(*binary->rhs);
  } else if (const auto* call = std::get_if<CallExpr>(&expr.node); call != nullptr && is_folding_function(call->name)) {
    for (const auto& arg : call->args) {
      if (!std::holds_alternative<model::CellRange>(arg->node)) {
        visit(*arg);
      }
    }
  }
}

// The format of one node, from those of its inputs (`inferred`).
template <class Inferred>
InferredFormat infer_node_format(const FormulaExpr& node, const CellFormats& formats, const Inferred& inferred) {
  // Numbers, text, booleans and errors fall through to kNone.
  if (const auto* ref = std::get_if<model::CellRef>(&node.node)) {
    return cell_format(*ref, formats);
  }
  if (const auto* unary = std::get_if<UnaryExpr>(&node.node)) {
    return inferred(*unary->operand);
  }
  if (const auto* binary = std::get_if<BinaryExpr>(&node.node)) {
    return combine_inferred_formats(binary->op, inferred(*binary->lhs), inferred(*binary->rhs));
  }
  if (const auto* call = std::get_if<CallExpr>(&node.node)) {
    return function_result_format(call->name, call->args, formats, inferred);
  }
  return kNone;
}

}  // namespace

InferredFormat infer_expr_format(const FormulaExpr& expr, const CellFormats& formats) {
  // Most formulas are one call that folds nothing, or one operand: those need no list.
  bool has_inputs = false;
  // With no inputs, the node is computed at once, and the input callback is never needed.
  for_each_input(expr, [&](const FormulaExpr&) { has_inputs = true; });
  if (!has_inputs) {
    return infer_node_format(expr, formats, [](const FormulaExpr&) { return kNone; });
  }
  // Trees can be deeper than the native stack allows, so the walk is iterative: list the nodes that
  // matter parents first, each node's inputs as one stretch of the list, then compute them in reverse,
  // children before parents.
  struct Listed {
    const FormulaExpr* node;
    std::size_t inputs = 0;  // the stretch of its inputs
    std::size_t inputs_end = 0;
    InferredFormat format = kNone;
  };
  // This is filled breadth first. Each node's inputs are appended together after it, into the
  // stretch [inputs, inputs_end). So every input sits later in the list than its parent, and the
  // reverse pass meets it first.
  std::vector<Listed> order{{&expr}};
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::size_t inputs = order.size();
    for_each_input(*order[i].node, [&](const FormulaExpr& child) { order.push_back({&child}); });
    order[i].inputs = inputs;
    order[i].inputs_end = order.size();
  }
  for (std::size_t i = order.size(); i-- > 0;) {
    const Listed& listed = order[i];
    // The lookup searches only this node's own stretch, and it compares by address, since each
    // child node appears once in the tree.
    const auto inferred = [&](const FormulaExpr& input) {
      for (std::size_t at = listed.inputs; at < listed.inputs_end; ++at) {
        if (order[at].node == &input) return order[at].format;
      }
      return kNone;
    };
    order[i].format = infer_node_format(*listed.node, formats, inferred);
  }
  return order.front().format;
}

std::vector<InferredFormat> infer_argument_formats(const FormulaExpr& arg, const CellFormats& formats) {
  // A range gives one element per formatted cell, in the order cells_in returns them. Any other
  // argument gives exactly one element.
  const auto* range = std::get_if<model::CellRange>(&arg.node);
  if (range == nullptr) {
    return {infer_expr_format(arg, formats)};
  }
  std::vector<InferredFormat> out;
  for (const auto& [cell, format] : formats.cells_in(*range)) {
    out.push_back(inferred_from_number_format(format));
  }
  return out;
}

InferredFormat function_result_format(std::string_view upper_name, const std::vector<ExprPtr>& args,
                                      const CellFormats& formats,
                                      const std::function<InferredFormat(const FormulaExpr&)>& argument_format) {
  if (!is_folding_function(upper_name)) {
    return clock_function_format(upper_name);
  }
  FormatFold fold;
  for (const auto& arg : args) {
    // A range is folded from the formats present in it. Once the fold is Mixed, fold_range stops
    // and later arguments leave it Mixed.
    if (const auto* range = std::get_if<model::CellRange>(&arg->node)) {
      fold_range(*range, formats, fold);
    } else {
      fold.add(argument_format(*arg));
    }
  }
  return fold.result();
}

std::optional<NumberFormat> formula_result_format(std::string_view formula, const CellFormats& formats) {
  const auto parsed = parse_formula(formula);
  // Text that does not parse gives no format, without any inference.
  return parsed ? result_format(*parsed, formats) : std::nullopt;
}

std::optional<NumberFormat> result_format(const FormulaExpr& expr, const CellFormats& formats) {
  const InferredFormat inferred = infer_expr_format(expr, formats);
  switch (inferred.tag) {
    case InferredTag::Currency: return NumberFormat{NumberFormatKind::Currency, inferred.param};
    case InferredTag::Percent: return NumberFormat::of(NumberFormatKind::Percent);
    case InferredTag::Date: return NumberFormat{NumberFormatKind::Date, inferred.param};
    // None and Mixed both fall to the default and give no format, so the cell is shown
    // unformatted.
    case InferredTag::Time: return NumberFormat{NumberFormatKind::Time, static_cast<std::uint8_t>(inferred.param & 1U)};
    default: return std::nullopt;
  }
}

}  // namespace sheets::formula
