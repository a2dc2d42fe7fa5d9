/*
 * Tests build_imported_sheets, which turns read sheets into per-sheet cell writes with a total
 * cell count. Each cell write carries the stored input and a format tag, or no tag for General.
 * Blank names become "Imported", and each sheet gets its own version-4 UUID. A workbook past
 * 65,536 populated cells fails with a message.
 */
#include "interchange/imported_sheets.h"

#include <regex>

#include <gtest/gtest.h>

#include "interchange_fixture.h"

namespace sheets::interchange {
namespace {

using namespace testing;
using model::NumberFormat;
using model::NumberFormatKind;

TEST(ImportedSheets, CellsTakeTheirStoredInputAndFormat) {
  struct Case {
    const char* what;
    doc::InterchangeCell cell;
    std::string raw;
    std::optional<std::string> fmt;
  };
  // Each input is read as typed input under the EUR default currency. For example, "9:30 PM" is
  // 21.5 of 24 hours, giving 0.8958333333333334 with a 24-hour time tag. A formula keeps its
  // formula as the input and takes its cached value's format unless it carries its own.
  const Case cases[] = {
      {"grouped number", text("1,234"), "1234", "number"},
      {"percent", text("50%"), "0.5", "percent"},
      {"dollar amount", text("$5"), "5", "currency:USD"},
      {"the default currency's symbol", text("€5"), "5", "currency:EUR"},
      {"ISO date", text("2024-03-05"), "45356", "date:ISO"},
      {"12-hour time", text("9:30 PM"), "0.8958333333333334", "time:H24"},
      {"boolean", text("TRUE"), "TRUE", "boolean"},
      {"plain text", text("hello"), "hello", "text"},
      {"text cell keeps its text", text("007", NumberFormat::of(NumberFormatKind::Text)), "007", "text"},
      {"General number", text("42"), "42", std::nullopt},
      {"formula takes its value's format", formula("=A1", "50%"), "=A1", "percent"},
      {"formula keeps its own format", formula("=A1", "50%", {}, NumberFormat::of(model::Currency::GBP)), "=A1",
       "currency:GBP"},
      {"formula without a value", formula("=A1", ""), "=A1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cell sits in the second column of the first row, so the write is expected at (1, 0):
    // column first, then row.
    auto built = build_imported_sheets(std::vector{sheet("S", {{std::nullopt, c.cell}})}, model::Currency::EUR);
    ASSERT_TRUE(built);
    ASSERT_EQ(built->sheets.size(), 1u);
    EXPECT_EQ(built->cells, 1u);
    EXPECT_EQ(built->sheets[0].cells, (std::vector<actions::CellWrite>{{1, 0, c.raw, c.fmt}}));
  }
}

TEST(ImportedSheets, NamesIdentitiesOrderAndLimit) {
  // The first two names, one empty and one only spaces and a no-break space, both become
  // "Imported". " Data " keeps its spaces. Gaps in rows produce no writes.
  const std::vector<doc::InterchangeSheet> sheets = {
      sheet("", {{text("a")}}), sheet(" \u00a0 ", {}),
      sheet(" Data ", {{std::nullopt, text("b")}, {text("c"), std::nullopt, text("d")}})};
  auto built = build_imported_sheets(sheets, model::Currency::USD);
  ASSERT_TRUE(built);
  ASSERT_EQ(built->sheets.size(), 3u);
  EXPECT_EQ(built->cells, 4u);
  EXPECT_EQ(built->sheets[0].name, "Imported");
  EXPECT_EQ(built->sheets[1].name, "Imported");
  EXPECT_EQ(built->sheets[2].name, " Data ");
  EXPECT_EQ(built->sheets[2].cells, (std::vector<actions::CellWrite>{
                                        {1, 0, "b", "text"}, {0, 1, "c", "text"}, {2, 1, "d", "text"}}));
  const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (const auto& s : built->sheets) EXPECT_TRUE(std::regex_match(s.sheet_id, v4)) << s.sheet_id;
  // The two "Imported" sheets share a name, so only their ids tell them apart.
  EXPECT_NE(built->sheets[0].sheet_id, built->sheets[1].sheet_id);

  // Two sheets of 40,000 cells: the second passes the limit.
  doc::InterchangeSheet big("Big");
  // 400 rows of 100 cells make 40,000 cells. One sheet passes, while two make 80,000, which is
  // over 65,536.
  for (int row = 0; row < 400; ++row) {
    big.begin_row(100);
    for (std::uint32_t col = 0; col < 100; ++col) big.add_cell(col, text("1"));
  }
  ASSERT_TRUE(build_imported_sheets(std::vector{big}, model::Currency::USD));
  EXPECT_EQ(build_imported_sheets(std::vector{big, big}, model::Currency::USD).error(),
            "the workbook contains more than 65536 populated cells");
}

}  // namespace
}  // namespace sheets::interchange
