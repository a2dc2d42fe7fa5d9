// Expression evaluation: formula cells (with the retry that keeps the evaluation order from turning
// into errors), operators, calls and formulas evaluated on their own.
#include "formula/evaluator.h"

#include <cmath>
#include <optional>
#include <utility>

#include "formula/aggregate_caches.h"
#include "formula/eval_state.h"
#include "formula/parser.h"
#include "model/utf8.h"

namespace sheets::formula {

using model::CellRange;
using model::CellRef;
using model::CellValue;
using model::FormulaError;

namespace {

const CellValue kEmptyValue{model::Empty{}};
const CellValue kCycleValue{FormulaError::Cycle};
const CellValue kDeepValue{FormulaError::Error};

// SUM of one range with the call's nesting counted as the call counts it: a column of running sums
// goes straight to the running sums instead of through the function table. Nothing where the nesting
// is too deep for a call, which the call then answers.
std::optional<CellValue> sum_directly(EvalContext& ctx, const CellRange& range) {
  EvalState& st = ctx.state();
  if (st.depth >= kMaxEvalDepth) {
    return std::nullopt;
  }
  ++st.depth;
  CellValue value = range_total(ctx, range);
  --st.depth;
  return value;
}

CellValue evaluate_parsed(EvalContext& ctx, const ParseResult& parsed) {
  if (!parsed) {
    return parsed.error();
  }
  if (const CellRange* range = summed_range(*parsed)) {
    if (auto value = sum_directly(ctx, *range)) {
      return std::move(*value);
    }
  }
  return eval_expr(ctx, *parsed);
}

// Computes a formula cell, with the tree the ordering walk read if there is one. When the evaluation
// is being abandoned, nothing is stored and the cell is pending again (its tree kept for the retry).
void evaluate_formula_cell(EvalContext& ctx, std::uint32_t index, ParseResult* tree) {
  EvalState& st = ctx.state();
  st.states[index] = CellState::InProgress;
  st.in_progress.push_back(index);
  st.entry_depth.push_back(st.depth);
  ++st.depth;
  CellValue value;
  ParseResult owned;
  const ParseResult* kept = tree == nullptr ? st.kept_tree(index) : nullptr;
  if (tree == nullptr && kept == nullptr) {
    if (auto found = st.parsed.find(index); found != st.parsed.end()) {
      owned = std::move(found->second);
      st.parsed.erase(found);
    } else {
      owned = parse_formula(st.inputs[index].raw.substr(1), st.parser);
    }
    tree = &owned;
  }
  // A kept sum is known without reading its tree, which lies elsewhere in memory.
  const CellRange* summed = kept != nullptr ? st.kept_sum(index) : nullptr;
  std::optional<CellValue> direct = summed != nullptr ? sum_directly(ctx, *summed) : std::nullopt;
  value = direct ? std::move(*direct) : evaluate_parsed(ctx, kept != nullptr ? *kept : *tree);
  --st.depth;
  st.in_progress.pop_back();
  st.entry_depth.pop_back();
  if (st.blocker != kNoCell) {
    if (kept == nullptr) {
      st.parsed.insert_or_assign(index, std::move(*tree));
    }
    st.states[index] = CellState::Pending;
    return;
  }
  st.cells[index].second = std::move(value);
  st.states[index] = CellState::Done;
}

// Settles an abandoned evaluation: evaluates its blocker on its own at the top level, then the cells
// abandoned on the way back in turn, last first, each tried again once what stopped it is done.
// Every try either finishes a cell or abandons it for a cell not yet waiting, so this ends. A waiting
// cell read again is a loop of references longer than the nesting allows, and reads as #ERROR!.
void settle_blockers(EvalContext& ctx, std::size_t base) {
  EvalState& st = ctx.state();
  while (st.blocker != kNoCell || st.waiting.size() > base) {
    if (st.blocker != kNoCell) {
      if (st.waiting.size() > base) {
        st.states[st.waiting.back()] = CellState::Waiting;
      }
      st.waiting.push_back(std::exchange(st.blocker, kNoCell));
    }
    const std::uint32_t cell = st.waiting.back();
    evaluate_formula_cell(ctx, cell, nullptr);
    if (st.blocker == kNoCell) {
      st.waiting.pop_back();
    }
  }
}

}  // namespace

const CellRange* summed_range(const FormulaExpr& expr) {
  const auto* call = std::get_if<CallExpr>(&expr.node);
  if (call == nullptr || call->args.size() != 1 || call->name != "SUM") {
    return nullptr;
  }
  return std::get_if<CellRange>(&call->args.front()->node);
}

// Evaluates a formula cell at the top level, settling whatever stops it on the way.
void evaluate_settled(EvalContext& ctx, std::uint32_t index, ParseResult* tree) {
  EvalState& st = ctx.state();
  evaluate_formula_cell(ctx, index, tree);
  if (st.blocker == kNoCell) {
    return;
  }
  const std::size_t base = st.waiting.size();
  st.waiting.push_back(index);
  settle_blockers(ctx, base);
}

const CellValue& cell_value(EvalContext& ctx, std::uint32_t index) {
  EvalState& st = ctx.state();
  CellValue& slot = st.cells[index].second;
  const std::string_view raw = st.inputs[index].raw;
  switch (st.states[index]) {
    case CellState::Done:
      return slot;
    case CellState::InProgress:
      ++st.loop_reads;
      return kCycleValue;
    case CellState::Waiting:
      ++st.loop_reads;
      return kDeepValue;
    case CellState::Pending:
      break;
  }
  if (raw.empty()) {
    return kEmptyValue;
  }
  if (is_formula(raw)) {
    if (st.blocker != kNoCell) {
      return kDeepValue;  // abandoning: nothing new starts, and what this feeds is not kept
    }
    if (st.depth == 0) {
      evaluate_settled(ctx, index, nullptr);
    } else if (st.depth >= kMaxEvalDepth) {
      st.blocker = index;
      return kDeepValue;
    } else {
      evaluate_formula_cell(ctx, index, nullptr);
    }
  } else {
    slot = parse_literal_value(raw);
    st.states[index] = CellState::Done;
  }
  return slot;
}

namespace {

CellValue eval_leaf(EvalContext& ctx, const FormulaExpr& expr) {
  return std::visit(
      [&](const auto& node) -> CellValue {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, double> || std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                      std::is_same_v<T, FormulaError>) {
          return node;
        } else if constexpr (std::is_same_v<T, CellRef>) {
          const std::uint32_t index = ctx.state().find(node.col, node.row);
          return index == kNoCell ? kEmptyValue : cell_value(ctx, index);
        } else if constexpr (std::is_same_v<T, CallExpr>) {
          return eval_function(ctx, node.name, node.args);
        } else {
          return FormulaError::Value;  // a range where one value is needed (signs and operators never get here)
        }
      },
      expr.node);
}

CellValue apply_unary(char op, const CellValue& operand) {
  if (const auto* error = std::get_if<FormulaError>(&operand)) {
    return *error;
  }
  const std::optional<double> number = value_as_number(operand);
  if (!number) {
    return FormulaError::Value;
  }
  return op == '-' ? -*number : *number;
}

}  // namespace

std::optional<CellRange> reference_bounds(const FormulaExpr& expr) {
  if (const auto* cell = std::get_if<CellRef>(&expr.node)) {
    return CellRange::of(*cell);
  }
  if (const auto* range = std::get_if<CellRange>(&expr.node)) {
    return *range;
  }
  return std::nullopt;
}

CellValue eval_expr(EvalContext& ctx, const FormulaExpr& expr) {
  if (!std::holds_alternative<UnaryExpr>(expr.node) && !std::holds_alternative<BinaryExpr>(expr.node)) {
    return eval_leaf(ctx, expr);
  }
  // Signs and operators are walked with the context's own stacks, so a chain of thousands of terms
  // does not recurse. Calls inside may evaluate further expressions: they use the stacks above this
  // walk's bases and leave them as they found them.
  EvalState& st = ctx.state();
  const std::size_t task_base = st.tasks.size();
  const std::size_t value_base = st.values.size();
  st.tasks.push_back({&expr, EvalTask::Kind::Visit});
  while (st.tasks.size() > task_base) {
    const EvalTask task = st.tasks.back();
    st.tasks.pop_back();
    switch (task.kind) {
      case EvalTask::Kind::Visit:
        if (const auto* unary = std::get_if<UnaryExpr>(&task.expr->node)) {
          st.tasks.push_back({task.expr, EvalTask::Kind::ApplyUnary});
          st.tasks.push_back({unary->operand.get(), EvalTask::Kind::Visit});
        } else if (const auto* binary = std::get_if<BinaryExpr>(&task.expr->node)) {
          st.tasks.push_back({task.expr, EvalTask::Kind::ApplyBinary});
          st.tasks.push_back({binary->rhs.get(), EvalTask::Kind::Visit});
          st.tasks.push_back({binary->lhs.get(), EvalTask::Kind::Visit});
        } else {
          CellValue value = eval_leaf(ctx, *task.expr);
          st.values.push_back(std::move(value));
        }
        break;
      case EvalTask::Kind::ApplyUnary: {
        CellValue result = apply_unary(std::get<UnaryExpr>(task.expr->node).op, st.values.back());
        st.values.back() = std::move(result);
        break;
      }
      case EvalTask::Kind::ApplyBinary: {
        const std::size_t n = st.values.size();
        CellValue result = apply_binary(std::get<BinaryExpr>(task.expr->node).op, st.values[n - 2], st.values[n - 1]);
        st.values.pop_back();
        st.values.back() = std::move(result);
        break;
      }
    }
  }
  CellValue result = std::move(st.values.back());
  st.values.resize(value_base);
  return result;
}

ArgumentValues eval_argument_values(EvalContext& ctx, const FormulaExpr& expr) {
  if (const auto* range = std::get_if<CellRange>(&expr.node)) {
    return ArgumentValues(ctx, *range);
  }
  return ArgumentValues(eval_expr(ctx, expr));
}

CellValue apply_binary(BinaryOp op, const CellValue& lhs, const CellValue& rhs) {
  if (const auto* error = std::get_if<FormulaError>(&lhs)) {
    return *error;
  }
  if (const auto* error = std::get_if<FormulaError>(&rhs)) {
    return *error;
  }
  switch (op) {
    case BinaryOp::Concat: {
      std::string left = value_display_text(lhs);
      const std::string right = value_display_text(rhs);
      if (model::utf8_length(left) + model::utf8_length(right) > kMaxTextLength) {
        return FormulaError::Value;
      }
      left += right;
      return left;
    }
    case BinaryOp::Add:
    case BinaryOp::Sub:
    case BinaryOp::Mul:
    case BinaryOp::Div:
    case BinaryOp::Pow: {
      const std::optional<double> l = value_as_number(lhs);
      const std::optional<double> r = value_as_number(rhs);
      if (!l || !r) {
        return FormulaError::Value;
      }
      switch (op) {
        case BinaryOp::Add:
          return *l + *r;
        case BinaryOp::Sub:
          return *l - *r;
        case BinaryOp::Mul:
          return *l * *r;
        case BinaryOp::Div:
          if (*r == 0.0) {
            return FormulaError::DivZero;
          }
          return *l / *r;
        default:
          return std::pow(*l, *r);
      }
    }
    default:
      return compare_values(op, lhs, rhs);
  }
}

CellValue eval_function(EvalContext& ctx, std::string_view upper_name, std::span<const ExprPtr> args) {
  const FunctionSpec* spec = find_function(upper_name);
  if (spec == nullptr || spec->body == nullptr) {
    return FormulaError::Name;
  }
  if (args.size() < spec->min_args) {
    return spec->too_few;
  }
  std::size_t count = args.size();
  if (count > spec->max_args) {
    if (spec->strict_max) {
      return FormulaError::Error;
    }
    count = spec->max_args;
  }
  EvalState& st = ctx.state();
  if (st.depth >= kMaxEvalDepth) {
    // Calls nested this deep within one formula are its own error. Reached inside a cell that another
    // cell's evaluation entered, the depth is the order's doing: that cell is evaluated on its own first.
    if (!st.in_progress.empty() && st.entry_depth.back() > 0 && st.blocker == kNoCell) {
      st.blocker = st.in_progress.back();
    }
    return FormulaError::Error;
  }
  ++st.depth;
  CellValue result = call_function(ctx, *spec, args.first(count));
  --st.depth;
  return result;
}

CellValue eval_formula_text(EvalContext& ctx, std::string_view formula) {
  if (!formula.empty() && formula.front() == '=') {
    formula.remove_prefix(1);
  }
  const ParseResult parsed = parse_formula(formula);
  CellValue value = evaluate_parsed(ctx, parsed);
  EvalState& st = ctx.state();
  while (st.depth == 0 && st.blocker != kNoCell) {
    settle_blockers(ctx, st.waiting.size());
    value = evaluate_parsed(ctx, parsed);
  }
  return value;
}

}  // namespace sheets::formula
