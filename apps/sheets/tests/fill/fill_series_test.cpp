/*
 * Tests detect_fill_series. It takes seed cells (raw text, value, optional number format), a
 * count, and a column and row step per new cell, and returns each new cell's raw text and format.
 * Numbers continue by their exact step or a least-squares line, and dates step by months or days.
 * Names cycle through weekday and month lists, and texts count on in their trailing digits.
 * Formulas are copied with their relative references moved, and any other value repeats in turn.
 * The helpers build seeds the way stored cells hold them.
 */
#include "fill/fill_series.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/cell_ref.h"
#include "model/numeric.h"
#include "model/serial_date.h"

namespace sheets::fill {
namespace {

using model::CellValue;
using model::DateFormat;
using model::FormulaError;
using model::NumberFormat;
using model::NumberFormatKind;
using model::TimeFormat;

constexpr NumberFormat kIsoDate = NumberFormat::of(DateFormat::ISO);
constexpr NumberFormat kUsDate = NumberFormat::of(DateFormat::US);
constexpr NumberFormat kTime = NumberFormat::of(TimeFormat::H24);
constexpr NumberFormat kNumber = NumberFormat::of(NumberFormatKind::Number);

// The raw text is the shortest fixed form of the value, so number(7) has raw "7" with no leading
// zeros.
CellSnapshot number(double value, std::optional<NumberFormat> format = std::nullopt) {
  return {model::format_shortest_fixed(value), value, format};
}

CellSnapshot text(std::string raw) { return {raw, CellValue{raw}, std::nullopt}; }

// The value is 0.0 whatever the formula, because the cases below compare only raw formula text.
CellSnapshot formula(std::string raw) { return {std::move(raw), CellValue{0.0}, std::nullopt}; }

// Expected raw text of a date cell: its serial with no decimals, since dates fill as whole days.
std::string serial(std::int64_t year, std::uint32_t month, std::uint32_t day) {
  return model::format_fixed(model::date_to_serial(year, month, day), 0);
}

CellSnapshot date(std::int64_t year, std::uint32_t month, std::uint32_t day, NumberFormat format = kIsoDate) {
  return number(model::date_to_serial(year, month, day), format);
}

std::vector<std::string> raws(const std::vector<FillCell>& cells) {
  std::vector<std::string> out;
  for (const FillCell& cell : cells) {
    out.push_back(cell.raw);
  }
  return out;
}

struct RawCase {
  const char* what;
  std::vector<CellSnapshot> seeds;
  std::size_t count;
  std::vector<std::string> expected;
};

// The defaults, col_step 0 and row_step 1, place each new cell one row below the last: a downward
// fill.
void expect_raws(const std::vector<RawCase>& cases, std::int64_t col_step = 0, std::int64_t row_step = 1) {
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto cells = detect_fill_series(c.seeds, c.count, col_step, row_step);
    EXPECT_EQ(raws(cells), c.expected);
  }
}

TEST(FillSeries, NumericSeriesContinueStepOrFittedLine) {
  struct Case {
    const char* what;
    std::vector<CellSnapshot> seeds;
    std::vector<double> expected;
  };
  // Least squares over {1, 2, 4} at positions 0 to 2 has means 1 and 7/3 and slope 3/2. Position 3
  // gives 7/3 + 3 = 5.333 and position 4 gives 6.833. Times 9:00 and 9:30 step by half an hour to
  // 10/24 and 10.5/24.
  const Case cases[] = {
      {"exact step", {number(1), number(2), number(3)}, {4, 5, 6}},
      {"least squares", {number(1), number(2), number(4)}, {5.3333333333333333, 6.8333333333333333}},
      {"a single number repeats", {number(5)}, {5, 5, 5}},
      {"decimal steps within tolerance", {number(0.1), number(0.2)}, {0.3, 0.4}},
      {"falling", {number(10), number(7)}, {4, 1, -2}},
      {"times are numbers too", {number(0.375, kTime), number(9.5 / 24, kTime)}, {10.0 / 24, 10.5 / 24}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto cells = detect_fill_series(c.seeds, c.expected.size(), 0, 1);
    ASSERT_EQ(cells.size(), c.expected.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const auto value = model::parse_decimal(cells[i].raw);
      ASSERT_TRUE(value.has_value()) << cells[i].raw;
      EXPECT_NEAR(*value, c.expected[i], 1e-9) << cells[i].raw;
      // Formats follow the seeds in turn: new cell i takes the format of seed i mod the seed
      // count.
      EXPECT_EQ(cells[i].format, c.seeds[i % c.seeds.size()].format);
    }
  }
}

TEST(FillSeries, NumericSeriesCycleSeedFormats) {
  const std::vector<CellSnapshot> seeds{number(1, kNumber), number(2), number(3, kTime)};
  // Not all times and not all plain: a Time seed among others is judged on display texts, and the
  // numbered texts it continues with stay texts.
  const auto mixed = detect_fill_series(seeds, 2, 0, 1);
  // The leading apostrophe keeps each continued number a text.
  EXPECT_EQ(raws(mixed), (std::vector<std::string>{"'4", "'5"}));

  const std::vector<CellSnapshot> plain{number(1, kNumber), number(2), number(3, kNumber)};
  const auto cells = detect_fill_series(plain, 4, 0, 1);
  EXPECT_EQ(raws(cells), (std::vector<std::string>{"4", "5", "6", "7"}));
  EXPECT_EQ(cells[0].format, kNumber);
  // Cell 1 copies seed 1, which has no format, and cell 3 wraps back to seed 0 (3 mod 3).
  EXPECT_EQ(cells[1].format, std::nullopt);
  EXPECT_EQ(cells[3].format, kNumber);
}

TEST(FillSeries, NineAndTenOClockContinueWithElevenAndNoon) {
  const std::vector<CellSnapshot> seeds{number(9.0 / 24, kTime), number(10.0 / 24, kTime)};
  const auto cells = detect_fill_series(seeds, 2, 0, 1);
  ASSERT_EQ(cells.size(), 2u);
  // Both results are read back and shown in the 24-hour format, so a step of 1/24 from 9:00 and
  // 10:00 lands on 11:00 and 12:00.
  EXPECT_EQ(model::format_value(*model::parse_decimal(cells[0].raw), kTime), "11:00");
  EXPECT_EQ(model::format_value(*model::parse_decimal(cells[1].raw), kTime), "12:00");
  EXPECT_EQ(cells[1].format, kTime);
}

TEST(FillSeries, DatesStepByMonthsOrDays) {
  // Seeds that share a day of the month step by whole months, and a day the month lacks is clamped
  // to its last day (31 becomes 30 in September). Other seeds step by days: Jan 31 to Feb 29 is 29
  // days, giving Mar 29 and then Apr 27.
  expect_raws({
      {"same day two months apart, clamped to short months",
       {date(2024, 1, 31), date(2024, 3, 31)},
       4,
       {serial(2024, 5, 31), serial(2024, 7, 31), serial(2024, 9, 30), serial(2024, 11, 30)}},
      {"leap February", {date(2023, 12, 31), date(2024, 1, 31)}, 2, {serial(2024, 2, 29), serial(2024, 3, 31)}},
      {"backwards over a year end", {date(2024, 5, 15), date(2024, 3, 15)}, 2, {serial(2024, 1, 15), serial(2023, 11, 15)}},
      {"different days step by days", {date(2024, 1, 31), date(2024, 2, 29)}, 2, {serial(2024, 3, 29), serial(2024, 4, 27)}},
      {"one date counts days", {date(2024, 3, 5)}, 3, {serial(2024, 3, 6), serial(2024, 3, 7), serial(2024, 3, 8)}},
      {"a week apart", {date(2024, 3, 1), date(2024, 3, 8)}, 2, {serial(2024, 3, 15), serial(2024, 3, 22)}},
      {"same date repeats by days", {date(2024, 3, 1), date(2024, 3, 1)}, 1, {serial(2024, 3, 1)}},
  });
}

TEST(FillSeries, DatesDropTheTimeAndTakeTheLastSeedsStyle) {
  const std::vector<CellSnapshot> seeds{number(model::date_to_serial(2024, 3, 5) + 0.75, kUsDate)};
  const auto cells = detect_fill_series(seeds, 1, 0, 1);
  // The 0.75 day fraction is dropped, and the single date counts on to the whole serial of the
  // next day, keeping its US format.
  EXPECT_EQ(cells, (std::vector<FillCell>{{serial(2024, 3, 6), kUsDate}}));

  const std::vector<CellSnapshot> styles{date(2024, 3, 1, kUsDate), date(2024, 4, 1, kIsoDate)};
  const auto months = detect_fill_series(styles, 2, 0, 1);
  // Unlike numbers, every new date takes the last seed's format instead of cycling through the
  // seeds' formats.
  EXPECT_EQ(months, (std::vector<FillCell>{{serial(2024, 5, 1), kIsoDate}, {serial(2024, 6, 1), kIsoDate}}));
}

TEST(FillSeries, NamesCycleThroughTheirList) {
  // Results use the list's own spelling. The step is the distance between the seeds modulo the
  // list, so Friday to Monday is 3 of 7, giving Thursday and then Sunday. Equal names or uneven
  // steps fall back to a step of one.
  expect_raws({
      {"weekday", {text("Mon")}, 7, {"Tue", "Wed", "Thu", "Fri", "Sat", "Sun", "Mon"}},
      {"step two in list spelling", {text("jan"), text("mar")}, 3, {"May", "Jul", "Sep"}},
      {"step taken modulo the list", {text("Friday"), text("Monday")}, 2, {"Thursday", "Sunday"}},
      {"full month names", {text("May"), text("June")}, 2, {"July", "August"}},
      {"equal names step by one", {text("Dec"), text("Dec")}, 2, {"Jan", "Feb"}},
      {"uneven steps step by one", {text("Jan"), text("Feb"), text("Apr")}, 1, {"May"}},
      {"white space around a name", {text(" sun ")}, 1, {"Mon"}},
      {"no common list repeats", {text("Jan"), text("Monday")}, 3, {"Jan", "Monday", "Jan"}},
  });
}

TEST(FillSeries, TextsEndingInDigitsCountOn) {
  const CellSnapshot apostrophe_text{"'007", CellValue{std::string("007")}, std::nullopt};
  const CellSnapshot formula_text{"'=A1", CellValue{std::string("=A1")}, std::nullopt};
  const CellSnapshot blank_with_raw{"  Item 2 ", CellValue{model::Empty{}}, std::nullopt};
  // The number after the prefix counts on by the seeds' step and keeps zero padding to its width.
  // A result that would read as a number or a formula, like 1.9 or =A2, gets a leading apostrophe.
  // Seeds whose prefixes differ or lack digits repeat in turn.
  expect_raws({
      {"step two", {text("Item 1"), text("Item 3")}, 2, {"Item 5", "Item 7"}},
      {"one seed counts by one", {text("Item7")}, 2, {"Item8", "Item9"}},
      {"zero padding kept", {text("Q01"), text("Q02")}, 2, {"Q03", "Q04"}},
      {"padding grows with the number", {text("Row 9")}, 1, {"Row 10"}},
      {"falling below zero", {text("A10"), text("A5")}, 2, {"A0", "A-5"}},
      {"digits alone stay texts", {apostrophe_text}, 2, {"'008", "'009"}},
      {"number-like results stay texts", {text("1.5"), text("1.7")}, 1, {"'1.9"}},
      {"formula-like results stay texts", {formula_text}, 1, {"'=A2"}},
      {"an empty value uses the trimmed raw text", {blank_with_raw}, 1, {"Item 3"}},
      {"different prefixes repeat", {text("a1"), text("b2")}, 2, {"a1", "b2"}},
      {"a seed without digits repeats", {text("a"), text("b1")}, 3, {"a", "b1", "a"}},
      {"a typed 007 is the number 7", {number(7)}, 2, {"7", "7"}},
  });
}

TEST(FillSeries, FormulasRepeatWithReferencesMovedByWholeRuns) {
  // Each copy lands a whole number of seed runs away from its seed, and its relative references
  // move as far. With two seeds filled down, =A1 becomes =A3 and then =A5, while the anchored $A$1
  // stays.
  expect_raws({
      {"down", {formula("=A1"), formula("=A2")}, 4, {"=A3", "=A4", "=A5", "=A6"}},
      {"anchors stay", {formula("=$A$1+A1")}, 2, {"=$A$1+A2", "=$A$1+A3"}},
      {"formula among numbers", {number(1), formula("=A1*2")}, 4, {"1", "=A3*2", "1", "=A5*2"}},
  });
  const std::vector<CellSnapshot> right{number(1), formula("=A1")};
  EXPECT_EQ(raws(detect_fill_series(right, 4, 1, 0)), (std::vector<std::string>{"1", "=C1", "1", "=E1"}));

  // Offsets saturate instead of wrapping: the reference sticks at the grid's far edges.
  const std::vector<CellSnapshot> far{formula("=B2")};
  // INT64_MAX columns pins the column at UINT32_MAX, and INT64_MIN rows pins the row at 1.
  const std::string edge = "=" + model::column_letters(UINT32_MAX) + "1";
  EXPECT_EQ(raws(detect_fill_series(far, 2, INT64_MAX, INT64_MIN)), (std::vector<std::string>{edge, edge}));

  const std::vector<CellSnapshot> formatted{{" =B1", CellValue{1.0}, kNumber}};
  EXPECT_EQ(detect_fill_series(formatted, 1, 0, 1), (std::vector<FillCell>{{" =B1", kNumber}}));
}

TEST(FillSeries, NothingToFill) {
  // Empty seeds or a count of zero yield no cells.
  EXPECT_TRUE(detect_fill_series({}, 3, 0, 1).empty());
  const std::vector<CellSnapshot> seeds{number(1)};
  EXPECT_TRUE(detect_fill_series(seeds, 0, 0, 1).empty());
}

TEST(FillSeries, OtherValuesRepeat) {
  const std::vector<CellSnapshot> seeds{{"TRUE", CellValue{true}, std::nullopt},
                                        {"#N/A", CellValue{std::string("#N/A")}, kNumber}};
  // Truth values and error texts neither count nor step: they repeat in order, each with its own
  // seed's format.
  EXPECT_EQ(detect_fill_series(seeds, 3, 0, 1),
            (std::vector<FillCell>{{"TRUE", std::nullopt}, {"#N/A", kNumber}, {"TRUE", std::nullopt}}));
}

TEST(FillSeries, Helpers) {
  EXPECT_NEAR(extrapolate_linear(std::vector<double>{1, 2, 4}, 3), 5.3333333333, 1e-9);
  // The result is capped: two points rising by 1, extrapolated 2^40 steps, give 4294967295 rather
  // than 2^40.
  EXPECT_EQ(extrapolate_linear(std::vector<double>{0, 1}, std::uint64_t{1} << 40), 4294967295.0);
  // With one value, extrapolate_series counts on by one per step (5 to 8 after 3), while
  // extrapolate_linear stays flat at 5.
  EXPECT_EQ(extrapolate_series(std::vector<double>{5}, 3), 8);
  EXPECT_EQ(extrapolate_linear(std::vector<double>{5}, 3), 5);

  struct Case {
    const char* what;
    CellSnapshot cell;
    const char* display;
    bool formula;
  };
  // Display text shows truth as TRUE and errors by their code. An empty value shows its trimmed
  // raw text, and an apostrophe input shows without its apostrophe. A raw text starting with =
  // after leading spaces counts as formula input.
  const Case cases[] = {
      {"number", number(1.5), "1.5", false},
      {"truth", {"true", CellValue{true}, std::nullopt}, "TRUE", false},
      {"error", {"=1/0", CellValue{FormulaError::DivZero}, std::nullopt}, "#DIV/0!", true},
      {"empty value", {" x ", CellValue{model::Empty{}}, std::nullopt}, "x", false},
      {"formula after spaces", {"  =1", CellValue{1.0}, std::nullopt}, "1", true},
      {"apostrophe", {"'=1", CellValue{std::string("=1")}, std::nullopt}, "=1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cell_display_text(c.cell), c.display);
    EXPECT_EQ(is_formula_input(c.cell), c.formula);
  }
  // Whole fill numbers print with no decimal point.
  EXPECT_EQ(fill_number_text(4), "4");
  EXPECT_EQ(fill_number_text(-2.5), "-2.5");
}

}  // namespace
}  // namespace sheets::fill
