/*
 * Checks parse_formula by printing each tree in a compact nested form and comparing strings, and
 * by checking the FormulaError of inputs it rejects. describe walks the FormulaExpr variant
 * recursively, and parse_text joins parsing and printing, so one table covers precedence,
 * associativity, literals, references and error nodes. Further tests bound the nesting depth,
 * match cell-name parsing against model::parse_a1_name, and build long chains of one operator.
 */
#include "formula/parser.h"

#include <gtest/gtest.h>

#include <string>

#include "formula/conversions.h"
#include "model/cell_ref.h"

namespace sheets::formula {
namespace {

using model::FormulaError;

// Indexed by static_cast<int>(node.op), so the order of these names must follow the enumerator
// values of the binary operator type; a new operator needs its name at the matching position.
constexpr const char* kOpNames[] = {"Add", "Sub", "Mul", "Div", "Pow", "Concat", "Eq", "Ne", "Lt", "Gt", "Le", "Ge"};

// A tree written as nested calls: Add(1, Mul(2, 3)), Unary(-, 2), Range(A1, B2), SUM(...), "text".
std::string describe(const FormulaExpr& expr) {
  // The visit recurses once per tree level, so it is only used on trees of bounded depth. The
  // final branch passes the remaining alternative to model::error_text, which is how #REF! nodes
  // print.
  return std::visit(
      [](const auto& node) -> std::string {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, double>) {
          // Numbers print in their display text, so 1e3 shows as 1000, .5 as 0.5 and 5. as 5.
          return value_display_text(node);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return '"' + node + '"';
        } else if constexpr (std::is_same_v<T, bool>) {
          return node ? "TRUE" : "FALSE";
        } else if constexpr (std::is_same_v<T, model::CellRef>) {
          return model::cell_a1_name(node.col, node.row);
        } else if constexpr (std::is_same_v<T, model::CellRange>) {
          return "Range(" + model::cell_a1_name(node.c0, node.r0) + ", " + model::cell_a1_name(node.c1, node.r1) + ")";
        } else if constexpr (std::is_same_v<T, UnaryExpr>) {
          return std::string("Unary(") + node.op + ", " + describe(*node.operand) + ")";
        } else if constexpr (std::is_same_v<T, BinaryExpr>) {
          return std::string(kOpNames[static_cast<int>(node.op)]) + "(" + describe(*node.lhs) + ", " +
                 describe(*node.rhs) + ")";
        } else if constexpr (std::is_same_v<T, CallExpr>) {
          std::string out = "Call " + node.name + "(";
          for (std::size_t i = 0; i < node.args.size(); ++i) {
            out += (i ? ", " : "") + describe(*node.args[i]);
          }
          return out + ")";
        } else {
          return std::string(model::error_text(node));
        }
      },
      expr.node);
}

std::string parse_text(std::string_view text) {
  ParseResult result = parse_formula(text);
  // A failed parse prints its error text, so table rows can expect a string such as #ERROR!.
  return result ? describe(*result) : std::string(model::error_text(result.error()));
}

// ^ is right-associative and binds tighter than a prefix sign, so -2^2 is the negation of a power.
// Postfix % becomes a division by 100 and binds tighter than ^. Comparisons chain from the left,
// and & binds looser than +. Function names and cells are upper-cased, range corners are put in
// order, and a range with a #REF! corner collapses to #REF!.
TEST(Parser, BuildsTreesWithPrecedenceAndAssociativity) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"1+2*3", "Add(1, Mul(2, 3))"},
      {"(1+2)*3", "Mul(Add(1, 2), 3)"},
      {"10-4-3", "Sub(Sub(10, 4), 3)"},
      {"2^3^2", "Pow(2, Pow(3, 2))"},
      {"-2^2", "Unary(-, Pow(2, 2))"},
      {"2^-1", "Pow(2, Unary(-, 1))"},
      {"+-1", "Unary(+, Unary(-, 1))"},
      {"50%", "Div(50, 100)"},
      {"50%%", "Div(Div(50, 100), 100)"},
      {"-50%", "Unary(-, Div(50, 100))"},
      {"(1+1)%", "Div(Add(1, 1), 100)"},
      {"2%^2", "Pow(Div(2, 100), 2)"},
      {"2^50%", "Pow(2, Div(50, 100))"},
      {"SUM(A1:A3)%", "Div(Call SUM(Range(A1, A3)), 100)"},
      {"1<2<3", "Lt(Lt(1, 2), 3)"},
      {"1<>2", "Ne(1, 2)"},
      {"\"a\"&\"b\"=\"ab\"", "Eq(Concat(\"a\", \"b\"), \"ab\")"},
      {"1&2+3", "Concat(1, Add(2, 3))"},
      {"1e3", "1000"},
      {".5", "0.5"},
      {"5.", "5"},
      {"true", "TRUE"},
      {"False", "FALSE"},
      {"TRUE()", "Call TRUE()"},
      {"sum(a1:b2)", "Call SUM(Range(A1, B2))"},
      {"b2:a1", "Range(A1, B2)"},  // corners are put in order
      {"A1 : B2", "Range(A1, B2)"},
      {"$A$1", "A1"},
      {"  1", "1"},
      {"\"\"", "\"\""},
      {"SUM()", "Call SUM()"},
      {"if(a1, \"x\", 2)", "Call IF(A1, \"x\", 2)"},
      {"#REF!", "#REF!"},
      {"#REF!:B4", "#REF!"},
      {"A1:#REF!", "#REF!"},
      {"#REF!:#REF!+1", "Add(#REF!, 1)"},
      {"IFERROR(#REF!,0)", "Call IFERROR(#REF!, 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(parse_text(c.input), c.expected);
  }
}

// Syntax faults give Error, unknown names and malformed cell names give Name, and a name or a
// missing cell on either side of ':' gives Ref. In foo+1/0 only the name is a parse problem, since
// division by zero is not checked while parsing.
TEST(Parser, ReportsTheErrorOfWhatItCannotRead) {
  struct Case {
    const char* input;
    FormulaError expected;
  };
  const Case cases[] = {
      {"", FormulaError::Error},          {"  ", FormulaError::Error},        {"1+", FormulaError::Error},
      {"-", FormulaError::Error},         {"SUM(,1)", FormulaError::Error},   {"IF(A1,,1)", FormulaError::Error},
      {"SUM(1", FormulaError::Error},     {"(1", FormulaError::Error},        {")", FormulaError::Error},
      {"1 2", FormulaError::Error},       {"\"a\"\"b\"", FormulaError::Error}, {"A1:B2:C3", FormulaError::Error},
      {"1e", FormulaError::Error},        {"1.2.3", FormulaError::Error},     {"1><2", FormulaError::Error},
      {"Sheet2!A1", FormulaError::Error}, {"\"abc", FormulaError::Error},     {"*1", FormulaError::Error},
      {"foo", FormulaError::Name},        {"A0", FormulaError::Name},         {"A1.5", FormulaError::Name},
      {"$$A1", FormulaError::Name},       {"foo+1/0", FormulaError::Name},    {"A1:foo", FormulaError::Ref},
      {"foo:B2", FormulaError::Ref},      {"A1:", FormulaError::Ref},         {"A1:5", FormulaError::Ref},
      {"#REF!:", FormulaError::Ref},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ParseResult result = parse_formula(c.input);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.expected);
  }
}

// 16000 levels far exceed kMaxFormulaNesting. Parentheses, prefix signs and right-associative ^
// each add a level, and all three end in #ERROR! rather than recursing that deep.
TEST(Parser, DeepInputNeitherCrashesNorRecursesWithoutBound) {
  const std::string parens = std::string(16'000, '(') + "1" + std::string(16'000, ')');
  EXPECT_EQ(parse_text(parens), "#ERROR!");
  const std::string signs = std::string(16'000, '-') + "1";
  EXPECT_EQ(parse_text(signs), "#ERROR!");
  std::string powers = "2";
  for (int i = 0; i < 16'000; ++i) {
    powers += "^2";
  }
  EXPECT_EQ(parse_text(powers), "#ERROR!");
  // The innermost operand is one level, each parenthesis one more.
  const std::size_t most = kMaxFormulaNesting - 1;
  EXPECT_EQ(parse_text(std::string(most, '(') + "1" + std::string(most, ')')), "1");
  // One more parenthesis goes one level past kMaxFormulaNesting.
  EXPECT_EQ(parse_text(std::string(most + 1, '(') + "1" + std::string(most + 1, ')')), "#ERROR!");

  // A long chain of one operator is a loop, not nesting: it parses, and the deep tree it makes is
  // destroyed without recursion.
  std::string sum = "1";
  for (int i = 1; i < 16'000; ++i) {
    sum += "+1";
  }
  // Only the root alternative is checked, because describe recurses once per level and this tree
  // is about 16000 levels deep.
  ParseResult tree = parse_formula(sum);
  ASSERT_TRUE(tree.has_value());
  EXPECT_TRUE(std::holds_alternative<BinaryExpr>(tree->node));
}

// parse_a1_name is the reference. A name it accepts must parse to the same CellRef, and a name it
// rejects must fail to parse. The list probes the 32-bit row edge (4294967295 against 4294967296),
// row zero, leading zeros, misplaced '$' and long column strings.
TEST(Parser, CellNamesReadExactlyAsA1Names) {
  const char* names[] = {"A1",  "$A$1", "a01",    "XFD1048576", "A4294967295", "A4294967296", "A0",  "A",  "A$",
                         "$A",  "A1B",  "$$A1",   "A$$1",       "_A1",         "A1.5",        "$1",  "B$2", "$b2",
                         "AAAAAAA1", "AAAAAAAAAAAAAAA1", "A00000000000000000001"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    ParseResult result = parse_formula(name);
    const std::optional<model::CellRef> expected = model::parse_a1_name(name);
    if (expected) {
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(std::get<model::CellRef>(result->node), *expected);
    } else {
      EXPECT_FALSE(result.has_value());
    }
  }
}

}  // namespace
}  // namespace sheets::formula
