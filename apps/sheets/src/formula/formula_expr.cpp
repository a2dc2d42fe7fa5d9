#include "formula/formula_expr.h"

#include <utility>

#include "formula/tree_pool.h"

namespace sheets::formula {
namespace {

// Moves the children of a node into `out`, leaving the node a leaf.
void detach_children(FormulaExpr::Node& node, std::vector<ExprPtr>& out) {
  if (auto* unary = std::get_if<UnaryExpr>(&node)) {
    if (unary->operand) {
      out.push_back(std::move(unary->operand));
    }
  } else if (auto* binary = std::get_if<BinaryExpr>(&node)) {
    if (binary->lhs) {
      out.push_back(std::move(binary->lhs));
    }
    if (binary->rhs) {
      out.push_back(std::move(binary->rhs));
    }
  } else if (auto* call = std::get_if<CallExpr>(&node)) {
    for (auto& arg : call->args) {
      if (arg) {
        out.push_back(std::move(arg));
      }
    }
    call->args.clear();
  }
}

bool has_children(const FormulaExpr::Node& node) {
  return std::holds_alternative<UnaryExpr>(node) || std::holds_alternative<BinaryExpr>(node) ||
         std::holds_alternative<CallExpr>(node);
}

// Dismantles a tree one node at a time so that a deep tree never recurses on the native stack.
void dismantle(FormulaExpr::Node& node) {
  if (!has_children(node)) {
    return;
  }
  std::vector<ExprPtr> pending;
  detach_children(node, pending);
  while (!pending.empty()) {
    ExprPtr next = std::move(pending.back());
    pending.pop_back();
    detach_children(next->node, pending);
    // `next` is now a leaf and its destruction does not recurse.
  }
}

}  // namespace

void* FormulaExpr::operator new(std::size_t bytes) { return allocate_tree_memory(bytes); }

void FormulaExpr::operator delete(void* memory) noexcept { free_tree_memory(memory); }

FormulaExpr& FormulaExpr::operator=(FormulaExpr&& other) noexcept {
  if (this != &other) {
    dismantle(node);
    node = std::move(other.node);
  }
  return *this;
}

FormulaExpr::~FormulaExpr() {
  // Shallow trees (nearly all) are destroyed the plain way, child by child; below a fixed depth the
  // rest is dismantled with an explicit stack.
  if (!has_children(node)) {
    return;
  }
  thread_local int depth = 0;
  if (depth >= 64) {
    dismantle(node);
    return;
  }
  ++depth;
  if (auto* unary = std::get_if<UnaryExpr>(&node)) {
    unary->operand.reset();
  } else if (auto* binary = std::get_if<BinaryExpr>(&node)) {
    binary->lhs.reset();
    binary->rhs.reset();
  } else if (auto* call = std::get_if<CallExpr>(&node)) {
    call->args.clear();
  }
  --depth;
}

FormulaExpr FormulaExpr::unary(char op, FormulaExpr operand) {
  return FormulaExpr{Node{UnaryExpr{std::make_unique<FormulaExpr>(std::move(operand)), op}}};
}

FormulaExpr FormulaExpr::binary(BinaryOp op, FormulaExpr lhs, FormulaExpr rhs) {
  return FormulaExpr{Node{BinaryExpr{std::make_unique<FormulaExpr>(std::move(lhs)),
                                     std::make_unique<FormulaExpr>(std::move(rhs)), op}}};
}

FormulaExpr FormulaExpr::call(std::string upper_name, std::vector<ExprPtr> args) {
  return FormulaExpr{Node{CallExpr{std::move(upper_name), std::move(args)}}};
}

}  // namespace sheets::formula
