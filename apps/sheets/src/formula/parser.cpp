/*
 * Parses a formula's text into an expression tree by recursive descent over the tokens from
 * tokenize_formula. Comparisons bind loosest, then "&", then "+" and "-", then "*" and "/". Below
 * those, a primary reads a leading sign, an operand, trailing "%" signs and "^". FormulaParser
 * carries the tokens, the read position pos and the nesting depth through all of these functions.
 * A syntax fault is returned as a FormulaError, while a "#REF!" corner yields a #REF! error value
 * that still parses.
 */
#include "formula/parser.h"

#include <utility>

#include "model/ascii.h"
#include "model/cell_ref.h"

namespace sheets::formula {
namespace {

using model::ascii_upper;
using model::equals_ignoring_ascii_case;
using model::FormulaError;
using Kind = FormulaToken::Kind;

// The levels of precedence, lowest first; each reads its operands from the next.
ParseResult parse_formula_expression(FormulaParser& parser);
// Declared ahead because a primary reaches back to the lowest level through parentheses and call
// arguments.
ParseResult parse_formula_concat(FormulaParser& parser);
ParseResult parse_formula_sum(FormulaParser& parser);
ParseResult parse_formula_product(FormulaParser& parser);
ParseResult parse_formula_primary(FormulaParser& parser);

// Nullptr once every token is read; every caller treats that as nothing more to consume.
const FormulaToken* peek(const FormulaParser& parser) {
  return parser.pos < parser.tokens.size() ? &parser.tokens[parser.pos] : nullptr;
}

bool next_is_op(const FormulaParser& parser, char op) {
  const FormulaToken* token = peek(parser);
  return token != nullptr && token->is_op(op);
}

// The cell an identifier names, anchors dropped.
std::optional<model::CellRef> cell_of_identifier(std::string_view ident) {
  // An identifier that is not an A1 name gives nothing; each caller decides between #NAME? and
  // #REF!.
  const std::optional<model::A1Name> name = model::read_a1_name(ident);
  if (!name) {
    return std::nullopt;
  }
  return name->ref;
}

// Counts one level of nesting for as long as it lives.
class NestingGuard {
 public:
  explicit NestingGuard(FormulaParser& parser) : parser_(parser) { ++parser_.depth; }
  // Undoing the count in the destructor restores depth on every return path, failures included.
  ~NestingGuard() { --parser_.depth; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
  // Checked after the increment, so the primary at depth kMaxFormulaNesting + 1 is the first to
  // fail.
  bool exceeded() const { return parser_.depth > kMaxFormulaNesting; }

 private:
  FormulaParser& parser_;
};

// A left-associative level: operands from `next_level`, joined while `op_of` maps the next token.
template <class OpOf>
ParseResult parse_left_assoc(FormulaParser& parser, ParseResult (*next_level)(FormulaParser&), OpOf op_of) {
  ParseResult lhs = next_level(parser);
  if (!lhs) {
    return lhs;
  }
  while (const FormulaToken* token = peek(parser)) {
    const std::optional<BinaryOp> op = op_of(*token);
    if (!op) {
      break;
    }
    // The operator is consumed before its right operand is read.
    ++parser.pos;
    ParseResult rhs = next_level(parser);
    if (!rhs) {
      return rhs;
    }
    // Folding into lhs makes the tree lean left: "1-2-3" becomes (1-2)-3.
    lhs = FormulaExpr::binary(*op, std::move(*lhs), std::move(*rhs));
  }
  return lhs;
}

// After an identifier or "#REF!" and a ":": the second corner. A corner that is "#REF!" makes the
// whole range the #REF! value.
ParseResult parse_range_rest(FormulaParser& parser, std::optional<model::CellRef> start) {
  const FormulaToken* token = peek(parser);
  if (token == nullptr) {
    return tl::unexpected(FormulaError::Ref);
  }
  if (token->kind == Kind::RefError) {
    ++parser.pos;
    // "A1:#REF!" parses as the #REF! value rather than failing.
    return FormulaExpr::error(FormulaError::Ref);
  }
  if (token->kind != Kind::Ident) {
    return tl::unexpected(FormulaError::Ref);
  }
  const std::optional<model::CellRef> end = cell_of_identifier(token->text);
  // The token is consumed whether or not it names a cell.
  ++parser.pos;
  if (!end) {
    return tl::unexpected(FormulaError::Ref);
  }
  if (!start) {
    // A first corner that was "#REF!" turns a valid "#REF!:B2" into the #REF! value.
    return FormulaExpr::error(FormulaError::Ref);
  }
  return FormulaExpr::range(*start, *end);
}

// The number of arguments of the call whose "(" was just read: the commas outside any inner
// parentheses before its ")", plus one (none for "()"). Counted on the tokens so that the arguments
// are kept in one allocation of their exact size.
std::size_t count_arguments(const FormulaParser& parser) {
  std::size_t depth = 0;
  std::size_t commas = 0;
  for (std::size_t at = parser.pos; at < parser.tokens.size(); ++at) {
    const FormulaToken& token = parser.tokens[at];
    if (token.is_op('(')) {
      ++depth;
    } else if (token.is_op(')')) {
      // Example: "SUM(A1,MAX(B1,C1))" counts one comma at depth 0 and gives 2; a ")" right after
      // "(" gives 0.
      if (depth == 0) return at == parser.pos ? 0 : commas + 1;
      --depth;
    } else if (depth == 0 && token.is_op(',')) {
      ++commas;
    }
  }
  // With no closing ")" the count runs to the end; parse_call then fails on the missing ")".
  return commas + 1;
}

ParseResult parse_call(FormulaParser& parser, std::string_view name) {
  ++parser.pos;  // "("
  std::vector<ExprPtr> args;
  args.reserve(count_arguments(parser));
  if (next_is_op(parser, ')')) {
    ++parser.pos;
    // Function names are stored upper-cased, so "sum(" and "SUM(" give the same call.
    return FormulaExpr::call(ascii_upper(name), std::move(args));
  }
  while (true) {
    ParseResult arg = parse_formula_expression(parser);
    if (!arg) {
      return arg;
    }
    args.push_back(std::make_unique<FormulaExpr>(std::move(*arg)));
    if (!next_is_op(parser, ',')) {
      break;
    }
    ++parser.pos;
  }
  if (!next_is_op(parser, ')')) {
    // Arguments not followed by ")" fail, e.g. "SUM(1 2".
    return tl::unexpected(FormulaError::Error);
  }
  ++parser.pos;
  return FormulaExpr::call(ascii_upper(name), std::move(args));
}

ParseResult parse_operand(FormulaParser& parser) {
  const FormulaToken* token = peek(parser);
  if (token == nullptr) {
    return tl::unexpected(FormulaError::Error);
  }
  switch (token->kind) {
    case Kind::Number:
      ++parser.pos;
      return FormulaExpr::number(token->number);
    case Kind::Text:
      ++parser.pos;
      return FormulaExpr::text(std::string(token->text));
    case Kind::RefError:
      ++parser.pos;
      if (next_is_op(parser, ':')) {
        ++parser.pos;
        // "#REF!:B2" reads its second corner with no first one.
        return parse_range_rest(parser, std::nullopt);
      }
      return FormulaExpr::error(FormulaError::Ref);
    case Kind::Ident: {
      ++parser.pos;
      // An identifier followed by "(" is always a call, even if it spells a cell name.
      if (next_is_op(parser, '(')) {
        return parse_call(parser, token->text);
      }
      // TRUE and FALSE in any case are booleans, not names.
      if (equals_ignoring_ascii_case(token->text, "TRUE")) {
        return FormulaExpr::boolean(true);
      }
      if (equals_ignoring_ascii_case(token->text, "FALSE")) {
        return FormulaExpr::boolean(false);
      }
      const std::optional<model::CellRef> cell = cell_of_identifier(token->text);
      if (next_is_op(parser, ':')) {
        ++parser.pos;
        if (!cell) {
          // The second corner is still read so that "foo:#REF!" and "foo:B2" fail alike.
          ParseResult rest = parse_range_rest(parser, std::nullopt);
          if (!rest) {
            return rest;
          }
          // A first corner that is neither a cell nor "#REF!" fails with #REF! once the second
          // corner has been read.
          return tl::unexpected(FormulaError::Ref);
        }
        return parse_range_rest(parser, cell);
      }
      if (!cell) {
        // A lone identifier that is not a cell is #NAME?.
        return tl::unexpected(FormulaError::Name);
      }
      return FormulaExpr::cell(*cell);
    }
    case Kind::Op:
      if (token->op == '(') {
        ++parser.pos;
        ParseResult inner = parse_formula_expression(parser);
        if (!inner) {
          return inner;
        }
        if (!next_is_op(parser, ')')) {
          return tl::unexpected(FormulaError::Error);
        }
        ++parser.pos;
        // Parentheses only group; they add no node of their own.
        return inner;
      }
      return tl::unexpected(FormulaError::Error);
    default:
      return tl::unexpected(FormulaError::Error);
  }
}

ParseResult parse_formula_expression(FormulaParser& parser) {
  return parse_left_assoc(parser, &parse_formula_concat, [](const FormulaToken& token) -> std::optional<BinaryOp> {
    switch (token.kind) {
      case Kind::Eq:
        return BinaryOp::Eq;
      case Kind::Ne:
        return BinaryOp::Ne;
      case Kind::Lt:
        return BinaryOp::Lt;
      case Kind::Gt:
        return BinaryOp::Gt;
      case Kind::Le:
        return BinaryOp::Le;
      case Kind::Ge:
        return BinaryOp::Ge;
      default:
        return std::nullopt;
    }
  });
}

ParseResult parse_formula_concat(FormulaParser& parser) {
  return parse_left_assoc(parser, &parse_formula_sum, [](const FormulaToken& token) -> std::optional<BinaryOp> {
    return token.is_op('&') ? std::optional(BinaryOp::Concat) : std::nullopt;
  });
}

ParseResult parse_formula_sum(FormulaParser& parser) {
  return parse_left_assoc(parser, &parse_formula_product, [](const FormulaToken& token) -> std::optional<BinaryOp> {
    if (token.is_op('+')) {
      return BinaryOp::Add;
    }
    if (token.is_op('-')) {
      return BinaryOp::Sub;
    }
    return std::nullopt;
  });
}

ParseResult parse_formula_product(FormulaParser& parser) {
  return parse_left_assoc(parser, &parse_formula_primary, [](const FormulaToken& token) -> std::optional<BinaryOp> {
    if (token.is_op('*')) {
      return BinaryOp::Mul;
    }
    if (token.is_op('/')) {
      return BinaryOp::Div;
    }
    return std::nullopt;
  });
}

ParseResult parse_formula_primary(FormulaParser& parser) {
  NestingGuard guard(parser);
  if (guard.exceeded()) {
    return tl::unexpected(FormulaError::Error);
  }
  const FormulaToken* token = peek(parser);
  // The sign applies to a whole primary, exponent included: "-2^2" parses as -(2^2), which is -4.
  if (token != nullptr && (token->is_op('-') || token->is_op('+'))) {
    const char sign = token->op;
    ++parser.pos;
    ParseResult operand = parse_formula_primary(parser);
    if (!operand) {
      return operand;
    }
    return FormulaExpr::unary(sign, std::move(*operand));
  }
  ParseResult operand = parse_operand(parser);
  if (!operand) {
    return operand;
  }
  while (next_is_op(parser, '%')) {
    ++parser.pos;
    // Example: "50%" becomes 50/100, and "5%%" becomes (5/100)/100.
    operand = FormulaExpr::binary(BinaryOp::Div, std::move(*operand), FormulaExpr::number(100.0));
  }
  if (next_is_op(parser, '^')) {
    ++parser.pos;
    // The exponent is itself a primary, so "^" groups to the right: "2^3^2" is 2^(3^2).
    ParseResult exponent = parse_formula_primary(parser);
    if (!exponent) {
      return exponent;
    }
    return FormulaExpr::binary(BinaryOp::Pow, std::move(*operand), std::move(*exponent));
  }
  return operand;
}

}  // namespace

ParseResult parse_formula(std::string_view text) {
  FormulaParser parser;
  // The token capacity is only an estimate of half the text's length.
  parser.tokens.reserve(text.size() / 2 + 1);
  return parse_formula(text, parser);
}

ParseResult parse_formula(std::string_view text, FormulaParser& parser) {
  if (auto read = tokenize_formula(text, parser.tokens); !read) {
    return tl::unexpected(read.error());
  }
  // Resetting pos and depth lets a caller reuse one FormulaParser across formulas.
  parser.pos = 0;
  parser.depth = 0;
  ParseResult result = parse_formula_expression(parser);
  // Tokens left over after a full expression fail the parse, e.g. "1 2".
  if (result && parser.pos < parser.tokens.size()) {
    return tl::unexpected(FormulaError::Error);
  }
  return result;
}

}  // namespace sheets::formula
