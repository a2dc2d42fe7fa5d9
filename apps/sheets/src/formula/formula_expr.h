// The expression tree of a formula, as the parser builds it and the evaluator walks it.
//
// A `FormulaExpr` is one node; every node owns its children. Parentheses leave no node: (1+2)*3 is
// Binary(Mul, Binary(Add, 1, 2), 3). A range keeps its corners as written (b2:a1 stays B2, A1); the
// evaluator orders them. Trees may be deep (a long chain of "+" is a left-leaning spine as long as the
// chain), so code that walks a whole tree uses an explicit stack, and the destructor never recurses.
//
//   FormulaExpr e = FormulaExpr::binary(BinaryOp::Add, FormulaExpr::number(1), FormulaExpr::number(2));
//   std::get<BinaryExpr>(e.node).op == BinaryOp::Add
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "model/cell_ref.h"
#include "model/cell_value.h"

namespace sheets::formula {

enum class BinaryOp : std::uint8_t {
  Add = 0,
  Sub = 1,
  Mul = 2,
  Div = 3,
  Pow = 4,
  Concat = 5,
  Eq = 6,
  Ne = 7,
  Lt = 8,
  Gt = 9,
  Le = 10,
  Ge = 11,
};

struct FormulaExpr;
using ExprPtr = std::unique_ptr<FormulaExpr>;

struct UnaryExpr {
  ExprPtr operand;
  char op = '-';  // '-' or '+'
};

struct BinaryExpr {
  ExprPtr lhs;
  ExprPtr rhs;
  BinaryOp op = BinaryOp::Add;
};

struct CallExpr {
  std::string name;  // upper case
  std::vector<ExprPtr> args;
};

struct FormulaExpr {
  // Number, Text, Bool, one cell, a range, a sign, an operator, a call, and an error literal (the text
  // "#REF!" that deleting rows or columns writes into formulas).
  using Node = std::variant<double, std::string, bool, model::CellRef, model::CellRange, UnaryExpr, BinaryExpr, CallExpr,
                            model::FormulaError>;
  Node node;

  // Nodes take their memory from the tree pool in use on this thread, if any (tree_pool.h).
  static void* operator new(std::size_t bytes);
  static void operator delete(void* memory) noexcept;
  // Constructing in place (inside a ParseResult, a variant) stays as it is.
  static void* operator new(std::size_t, void* place) noexcept { return place; }
  static void operator delete(void*, void*) noexcept {}

  FormulaExpr() = default;
  explicit FormulaExpr(Node n) : node(std::move(n)) {}
  FormulaExpr(FormulaExpr&&) noexcept = default;
  FormulaExpr& operator=(FormulaExpr&& other) noexcept;
  FormulaExpr(const FormulaExpr&) = delete;
  FormulaExpr& operator=(const FormulaExpr&) = delete;
  ~FormulaExpr();

  static FormulaExpr number(double value) { return FormulaExpr{Node{std::in_place_type<double>, value}}; }
  static FormulaExpr text(std::string value) {
    return FormulaExpr{Node{std::in_place_type<std::string>, std::move(value)}};
  }
  static FormulaExpr boolean(bool value) { return FormulaExpr{Node{std::in_place_type<bool>, value}}; }
  static FormulaExpr cell(model::CellRef ref) { return FormulaExpr{Node{ref}}; }
  // Corners in any order; the range keeps them ordered.
  static FormulaExpr range(model::CellRef a, model::CellRef b) {
    return FormulaExpr{Node{model::CellRange::spanning(a, b)}};
  }
  static FormulaExpr unary(char op, FormulaExpr operand);
  static FormulaExpr binary(BinaryOp op, FormulaExpr lhs, FormulaExpr rhs);
  static FormulaExpr call(std::string upper_name, std::vector<ExprPtr> args);
  static FormulaExpr error(model::FormulaError error) { return FormulaExpr{Node{error}}; }
};

}  // namespace sheets::formula
