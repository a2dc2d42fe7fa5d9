/*
 * Checks how a number format is inferred for a formula's result from the formats of the cells it
 * reads. formats_of fills a CellFormats from A1 names, and formula_result_format parses a formula
 * and returns the implied NumberFormat or nullopt. The lower-level combine_inferred_formats,
 * inferred_format_eq and infer_argument_formats are exercised directly. Further tests cover
 * replacing and clearing a cell's format and a deep chain of additions.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "formula/parser.h"
#include "formula/result_format.h"
#include "model/cell_ref.h"

namespace sheets::formula {
namespace {

using model::Currency;
using model::DateFormat;
using model::NumberFormat;
using model::NumberFormatKind;
using model::TimeFormat;

// Each name is dereferenced straight from parse_a1_name, so callers may pass only valid A1 names.
CellFormats formats_of(std::initializer_list<std::pair<const char*, NumberFormat>> cells) {
  CellFormats out;
  for (const auto& [name, format] : cells) {
    out.set(*model::parse_a1_name(name), format);
  }
  return out;
}

TEST(ResultFormat, FormulasImplyFormats) {
  const NumberFormat usd = NumberFormat::of(Currency::USD);
  const NumberFormat eur = NumberFormat::of(Currency::EUR);
  const NumberFormat iso = NumberFormat::of(DateFormat::ISO);
  const NumberFormat us = NumberFormat::of(DateFormat::US);
  const NumberFormat h12 = NumberFormat::of(TimeFormat::H12);
  const NumberFormat percent = NumberFormat::of(NumberFormatKind::Percent);
  const CellFormats formats = formats_of({{"A1", usd}, {"A2", usd}, {"A3", eur}, {"B1", iso}, {"B2", iso},
                                          {"B3", us}, {"C1", h12}, {"C2", percent},
                                          {"D1", NumberFormat::of(NumberFormatKind::Number)}, {"XFD1048576", usd}});
  struct Case {
    const char* formula;
    std::optional<NumberFormat> expected;
  };
  // + and - keep a shared currency or date, while two dates subtracted give a plain day count. *,
  // / and ^ give nothing when both sides are formatted, but A1*2 and 2^A1 keep USD; comparisons
  // and & give nothing. SUM, ROUND and MIN pass on the format their arguments agree on, ignoring
  // plain numbers and unformatted cells, and any clash gives nullopt. NOW, TODAY and DATE imply an
  // ISO date and TIME a 24-hour time.
  const Case cases[] = {
      {"A1+A2", usd},
      {"A1+A3", std::nullopt},  // different currencies
      {"A1-7", usd},
      {"B1-B2", std::nullopt},  // a day count
      {"B1+7", iso},
      {"B1+B3", std::nullopt},  // ISO and US dates differ
      {"B1+C1", std::nullopt},
      {"A1*A2", std::nullopt},
      {"A1*2", usd},
      {"2^A1", usd},
      {"A1/A2", std::nullopt},
      {"A1/C2", std::nullopt},
      {"(A1*A2)+A1", std::nullopt},  // Mixed stays Mixed
      {"(A1*A2)/(A1*A2)", std::nullopt},
      {"(A1/A2)+A1", usd},
      {"A1&\"x\"", std::nullopt},
      {"A1>0", std::nullopt},
      {"-C2", percent},
      {"+C1", NumberFormat::of(TimeFormat::H12)},
      {"D1", std::nullopt},
      {"Z9", std::nullopt},
      {"SUM(A1:B9)", std::nullopt},
      {"SUM(A1:A2, 5, Z1:Z9)", usd},
      {"SUM(A1:A3)", std::nullopt},
      {"SUM(B1:A2)", std::nullopt},  // corners in any order: ISO date and USD
      {"SUM()", std::nullopt},
      {"ROUND(A1, 2)", usd},
      {"MAX(A1, A3)", std::nullopt},
      {"MIN(C2:C9) * 3", percent},
      {"SUM(Z1:XFD1048576)", usd},
      {"AVERAGE(A1:A2, SUM(A3))", std::nullopt},
      {"NOW()+1", iso},
      {"TODAY()", iso},
      {"DATE(2024, 1, 1)", iso},
      {"TIME(1, 2, 3)", NumberFormat::of(TimeFormat::H24)},
      {"IF(A1, A1, A2)", std::nullopt},
      {"VLOOKUP(1, A1:A2, 1)", std::nullopt},
      {"A1:A2", std::nullopt},
      {"1+", std::nullopt},
      {"foo(A1)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    EXPECT_EQ(formula_result_format(c.formula, formats), c.expected);
  }
}

TEST(ResultFormat, CombiningRules) {
  const InferredFormat none{};
  const InferredFormat usd{InferredTag::Currency, 0};
  const InferredFormat eur{InferredTag::Currency, 1};
  const InferredFormat date{InferredTag::Date, 0};
  const InferredFormat mixed{InferredTag::Mixed, 3};
  // Mixed marks a clash and absorbs further arithmetic. Adding USD (param 0) and EUR (param 1)
  // keeps the left param. By these cases, inferred_format_eq compares params for currencies but
  // ignores them for Percent and Mixed, so Mixed with param 3 matches the result with param 0.
  EXPECT_TRUE(inferred_format_eq(combine_inferred_formats(BinaryOp::Add, none, usd), usd));
  EXPECT_TRUE(inferred_format_eq(combine_inferred_formats(BinaryOp::Sub, date, date), none));
  EXPECT_TRUE(inferred_format_eq(combine_inferred_formats(BinaryOp::Add, usd, eur), mixed));
  EXPECT_EQ(combine_inferred_formats(BinaryOp::Add, usd, eur).param, 0);  // Mixed keeps the left param
  EXPECT_TRUE(inferred_format_eq(combine_inferred_formats(BinaryOp::Mul, mixed, none), mixed));
  EXPECT_TRUE(inferred_format_eq(combine_inferred_formats(BinaryOp::Le, usd, usd), none));
  EXPECT_TRUE(inferred_format_eq(InferredFormat{InferredTag::Percent, 1}, InferredFormat{InferredTag::Percent, 2}));
  EXPECT_FALSE(inferred_format_eq(usd, eur));
}

TEST(ResultFormat, ArgumentsOfARangeAreItsFormattedCells) {
  const CellFormats formats = formats_of({{"B2", NumberFormat::of(Currency::EUR)},
                                          {"A3", NumberFormat::of(NumberFormatKind::Percent)},
                                          {"C1", NumberFormat::of(DateFormat::Long)},
                                          {"A9", NumberFormat::of(Currency::USD)}});
  const auto range = parse_formula("C3:A1");
  ASSERT_TRUE(range.has_value());
  // The corners C3:A1 are put in order. Only the three formatted cells inside the range are
  // returned; A9 lies outside it, and unformatted cells add nothing.
  const std::vector<InferredFormat> found = infer_argument_formats(*range, formats);
  ASSERT_EQ(found.size(), 3U);  // row by row: C1, B2, A3
  EXPECT_EQ(found[0].tag, InferredTag::Date);
  EXPECT_EQ(found[1].tag, InferredTag::Currency);
  EXPECT_EQ(found[2].tag, InferredTag::Percent);
}

TEST(ResultFormat, ReplacingAFormatForgetsTheOldOne) {
  CellFormats formats = formats_of({{"A1", NumberFormat::of(Currency::USD)}, {"A2", NumberFormat::of(Currency::EUR)}});
  // set overwrites rather than adds: A1 becomes EUR, so the sum is EUR and the count stays 2.
  formats.set({0, 0}, NumberFormat::of(Currency::EUR));
  EXPECT_EQ(formula_result_format("SUM(A1:A2)", formats), NumberFormat::of(Currency::EUR));
  EXPECT_EQ(formats.find({0, 0}), NumberFormat::of(Currency::EUR));
  EXPECT_EQ(formats.size(), 2U);
  // A format that implies nothing for a result leaves the cell as if it had none.
  formats.set({0, 1}, NumberFormat::of(Currency::USD));
  EXPECT_EQ(formula_result_format("SUM(A1:A2)", formats), std::nullopt);
  // Setting Text removes A2's entry, so find returns nullopt and the count drops to 1.
  formats.set({0, 1}, NumberFormat::of(NumberFormatKind::Text));
  EXPECT_EQ(formula_result_format("SUM(A1:A2)", formats), NumberFormat::of(Currency::EUR));
  EXPECT_EQ(formats.find({0, 1}), std::nullopt);
  EXPECT_EQ(formats.size(), 1U);
}

// A long chain of operators is walked without native recursion.
TEST(ResultFormat, DeepChains) {
  std::string formula = "A1";
  for (int i = 0; i < 20000; ++i) {
    formula += "+1";
  }
  // Adding a plain number keeps a currency at every one of the 20000 steps, so A1's GBP reaches
  // the root.
  EXPECT_EQ(formula_result_format(formula, formats_of({{"A1", NumberFormat::of(Currency::GBP)}})),
            NumberFormat::of(Currency::GBP));
}

}  // namespace
}  // namespace sheets::formula
