#include "app/workbook/clipboard.h"

#include <functional>

#include <gtest/gtest.h>

#include "actions/refusals.h"
#include "actions/sheets_action.h"
#include "app/workbook/record.h"
#include "cell_fixture.h"
#include "doc/sheet_list.h"

namespace sheets::app {
namespace {

using model::NumberFormat;
using model::NumberFormatKind;
namespace system_clipboard = kesp_ui::text_selection;

class Clipboard : public testing::CellFixture {
 protected:
  void SetUp() override {
    CellFixture::SetUp();
    app.workbook.clipboard.reset();
    system_clipboard::clipboard_copy("before");
  }
  // Control+C (or X) on `from`, then Control+V on `to`.
  void copy_paste(std::string_view from, std::string_view to, std::string letter = "c") {
    select(from);
    EXPECT_TRUE(control(letter));
    select(to);
    EXPECT_TRUE(control("v"));
  }
};

TEST(ReplaceCharsWithSpace, EachOfTheThreeBecomesOneSpace) {
  EXPECT_EQ(replace_chars_with_space("a\tb\nc\r\nd", '\t', '\n', '\r'), "a b c  d");
  EXPECT_EQ(replace_chars_with_space("", '\t', '\n', '\r'), "");
}

// What a copy puts on the system clipboard and keeps inside, and what it reports.
TEST_F(Clipboard, CopyTakesTheDisplayedTextsAndTheInputs) {
  put({{"H1", "1"}, {"I1", "=H1*2"}, {"H2", "a\tb"}, {"I2", "12%"}});
  struct Case {
    const char* what;
    std::function<void()> select_cells;
    std::string letter;
    std::string text;
    std::string status;
    model::CellRef origin;
    std::size_t rows, cols;
  };
  const Case cases[] = {
      {"values, formulas and formats", [&] { select("I2:H1"); }, "c", "1\t2\na b\t12.00%", "Copied H1:I2", {7, 0}, 2, 2},
      {"cut", [&] { select("I1"); }, "x", "2", "Cut I1", {8, 0}, 1, 1},
      {"an empty cell", [&] { select("Z50"); }, "c", "", "Copied Z50", {25, 49}, 1, 1},
      {"two ranges copy their bounding rectangle", [&] {
         select("A1:A2");
         grid::add_selection_range(app.view, 2, 2, 2, 3);
       }, "c", "Category\tJan\tFeb\n" "Rent\t$1,200.00\t$1,200.00\n" "Groceries\t$420.00\t$460.00\n" "Utilities\t$180.00\t$165.00",
       "Copied bounding range A1", {0, 0}, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.select_cells();
    const crdt::Heads before = doc().heads();
    EXPECT_TRUE(control(c.letter));
    EXPECT_EQ(system_clipboard::clipboard_paste(), c.text);
    EXPECT_EQ(app.status.text, c.status);
    EXPECT_EQ(doc().heads(), before);
    ASSERT_TRUE(app.workbook.clipboard);
    EXPECT_EQ(app.workbook.clipboard->text, c.text);
    EXPECT_EQ(app.workbook.clipboard->origin, c.origin);
    EXPECT_EQ(app.workbook.clipboard->cut, c.letter == "x");
    EXPECT_EQ(app.workbook.clipboard->sheet_id, sheet_id_at(doc(), 0));
    ASSERT_EQ(app.workbook.clipboard->rows.size(), c.rows);
    for (const auto& row : app.workbook.clipboard->rows) EXPECT_EQ(row.size(), c.cols);
  }
  select("H1:I2");
  control("c");
  EXPECT_EQ(app.workbook.clipboard->rows[0][1], (ClipboardCell{"=H1*2", NumberFormat{}}));
  EXPECT_EQ(app.workbook.clipboard->rows[1][1], (ClipboardCell{"0.12", NumberFormat::of(NumberFormatKind::Percent)}));
}

// Internal pastes: references shift by the distance from the copied cell, formats travel, and a copy
// repeats over a target that is an exact multiple of it.
TEST_F(Clipboard, PasteShiftsReferencesAndRepeatsOnExactMultiples) {
  struct Case {
    const char* what;
    std::string from, to;
    std::map<std::string, std::string> inputs;  // afterwards, by cell; "" for an empty one
    std::string selection;
  };
  const Case cases[] = {
      {"a formula two columns right and two rows down", "H1", "J3", {{"J3", "=K3*2"}, {"H1", "=I1*2"}}, "J3"},
      {"a formula one column left", "H1", "G1", {{"G1", "=H1*2"}}, "G1"},
      {"two cells onto four repeat twice", "H2:I2", "J2:M2", {{"J2", "1"}, {"K2", "x"}, {"L2", "1"}, {"M2", "x"}}, "J2:M2"},
      {"two cells onto three paste once", "H2:I2", "J2:L2", {{"J2", "1"}, {"K2", "x"}, {"L2", ""}}, "J2:K2"},
      {"one cell onto ten", "H2", "N1:N10", {{"N1", "1"}, {"N10", "1"}}, "N1:N10"},
      {"a block onto twice its height", "H2:I2", "H4:I5", {{"H4", "1"}, {"I5", "x"}}, "H4:I5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put({{"H1", "=I1*2"}, {"H2", "1"}, {"I2", "x"}});
    copy_paste(c.from, c.to);
    EXPECT_EQ(app.status.text, "Pasted into " + c.selection);
    EXPECT_EQ(grid::selection_label(app.view), c.selection);
    for (const auto& [cell, raw] : c.inputs) EXPECT_EQ(input(cell), raw) << cell;
    ASSERT_TRUE(app.workbook.clipboard);  // a copy stays for further pastes
    put({{"G1", ""}, {"J2", ""}, {"K2", ""}, {"L2", ""}, {"M2", ""}, {"J3", ""}, {"N1", ""}, {"N10", ""},
         {"H4", ""}, {"I4", ""}, {"H5", ""}, {"I5", ""}});
  }
  // The copied format is written, General included: a percent pasted over a currency cell.
  put({{"H1", "12%"}});
  copy_paste("H1", "B2");
  EXPECT_EQ(format("B2"), NumberFormat::of(NumberFormatKind::Percent));
  copy_paste("H3", "B2");
  EXPECT_EQ(format("B2"), std::nullopt);
  EXPECT_EQ(input("B2"), "");
}

// A cut moves once, in one action: the sources are cleared, the pasted inputs are not shifted, and the
// next paste reads the system clipboard's text.
TEST_F(Clipboard, CutMovesOnceInOneAction) {
  put({{"H1", "=I1*2"}});
  const crdt::Heads before = doc().heads();
  copy_paste("H1", "J3", "x");
  EXPECT_EQ(input("J3"), "=I1*2");
  EXPECT_EQ(input("H1"), "");
  EXPECT_EQ(doc().heads().size(), 1u);
  EXPECT_NE(doc().heads(), before);
  EXPECT_FALSE(app.workbook.clipboard);
  EXPECT_EQ(app.status.text, "Pasted into J3");
  select("K3");
  control("v");
  EXPECT_EQ(input("K3"), "0");  // the text H1 showed
}

// A cut pasted onto cells that overlap its source: the pasted cells are not also cleared.
TEST_F(Clipboard, CutOntoAnOverlappingTarget) {
  struct Case {
    const char* what;
    std::string to;
    std::map<std::string, std::string> inputs;
    std::string selection;
  };
  const Case cases[] = {
      {"one row down", "H3", {{"H2", ""}, {"H3", "1"}, {"H4", "2"}}, "H3:H4"},
      {"one row up", "H1", {{"H1", "1"}, {"H2", "2"}, {"H3", ""}}, "H1:H2"},
      {"onto itself", "H2", {{"H2", "1"}, {"H3", "2"}}, "H2:H3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put({{"H1", ""}, {"H2", "1"}, {"H3", "2"}, {"H4", ""}});
    copy_paste("H2:H3", c.to, "x");
    EXPECT_EQ(app.status.text, "Pasted into " + c.selection);
    for (const auto& [cell, raw] : c.inputs) EXPECT_EQ(input(cell), raw) << cell;
    EXPECT_FALSE(app.workbook.clipboard);
  }
}

// A cut remembers its sheet: pasted on another sheet it writes there and clears its own sheet's cells,
// never the same coordinates of the target sheet; when its sheet is gone nothing is cleared.
TEST_F(Clipboard, CutFromAnotherSheet) {
  put({{"H1", "moved"}});
  app.show(select_sheet(app.workbook_scope(), doc(), 1));
  put({{"H1", "stays"}});
  app.show(select_sheet(app.workbook_scope(), doc(), 0));
  select("H1");
  control("x");
  app.show(select_sheet(app.workbook_scope(), doc(), 1));
  select("J5");
  control("v");
  EXPECT_EQ(input("J5", 1), "moved");
  EXPECT_EQ(input("H1", 1), "stays");
  EXPECT_EQ(input("H1", 0), "");
  EXPECT_EQ(app.status.text, "Pasted into J5");
  EXPECT_FALSE(app.workbook.clipboard);

  // Cut on a new third sheet, which is then deleted.
  app.show(add_sheet(app.workbook_scope(), doc()));
  put({{"A1", "gone"}});
  select("A1");
  control("x");
  const std::string gone = sheet_id_at(doc(), 2);
  app.show(select_sheet(app.workbook_scope(), doc(), 0));
  record_sheets_action(app.workbook, doc(), actions::SheetsAction{actions::SheetsAction::DeleteSheet{2, gone}});
  ASSERT_EQ(doc::sheet_count(doc()), 2u);
  const std::string budget_a1 = input("A1", 0), sales_a1 = input("A1", 1);
  select("J7");
  control("v");
  EXPECT_EQ(input("J7"), "gone");
  EXPECT_EQ(input("A1", 0), budget_a1);
  EXPECT_EQ(input("A1", 1), sales_a1);
  EXPECT_EQ(app.status.text, "Pasted into J7");
}

// Text from another program: CR removed, one trailing line feed dropped, tab-separated fields read as
// typed input (with the implied format written, General included).
TEST_F(Clipboard, TextFromAnotherProgramIsReadAsTypedInput) {
  struct Case {
    const char* what;
    std::string text;
    std::map<std::string, std::string> inputs;
    std::string status;
  };
  const Case cases[] = {
      {"two lines with CR LF", "1\t2\r\n3\t4\r\n", {{"H1", "1"}, {"I1", "2"}, {"H2", "3"}, {"I2", "4"}, {"H3", "keep"}},
       "Pasted into H1:I2"},
      {"an empty field clears its cell", "a\t\tb", {{"H1", "a"}, {"I1", ""}, {"J1", "b"}}, "Pasted into H1:J1"},
      {"a percent", "12%", {{"H1", "0.12"}}, "Pasted into H1"},
      {"a short last line", "1\t2\n3", {{"H2", "3"}, {"I2", "keep"}}, "Pasted into H1:H2"},
      {"an empty line between", "1\n\n3", {{"H2", ""}, {"H3", "3"}}, "Pasted into H1:H3"},
      {"only a line feed", "\r\n", {{"H1", "keep"}}, "Clipboard is empty"},
      {"nothing", "", {{"H1", "keep"}}, "Clipboard is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put({{"H1", "keep"}, {"I1", "keep"}, {"H2", "keep"}, {"I2", "keep"}, {"H3", "keep"}, {"J1", ""}});
    select("H1");
    system_clipboard::clipboard_copy(c.text);
    EXPECT_TRUE(control("v"));
    EXPECT_EQ(app.status.text, c.status);
    for (const auto& [cell, raw] : c.inputs) EXPECT_EQ(input(cell), raw) << cell;
  }
  system_clipboard::clipboard_copy("12%\t\t$5");
  control("v");
  EXPECT_EQ(format("H1"), NumberFormat::of(NumberFormatKind::Percent));
  EXPECT_EQ(format("I1"), std::nullopt);
  EXPECT_EQ(format("J1"), NumberFormat::of(model::Currency::USD));

  // Once another program has put its own text there, a copy kept inside is not used.
  put({{"H1", "=I1"}});
  select("H1");
  control("c");
  system_clipboard::clipboard_copy("=I1");
  select("K1");
  control("v");
  EXPECT_EQ(input("K1"), "=I1");
}

// A paste or cut the framework refuses shows the refusal, writes nothing and keeps the copy.
TEST_F(Clipboard, RefusedPastesShowTheRefusalAndKeepTheCopy) {
  put({{"H1", "1"}, {"H2", "2"}});
  struct Case {
    const char* what;
    std::string from, to, letter;
  };
  const Case cases[] = {
      {"one cell onto a whole column", "H1", "J1:J20000", "c"},
      {"one cell onto the whole sheet", "H1", "A1:XFD1048576", "c"},
      {"a cut of more cells than an action takes", "H1:H20000", "J1", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const crdt::Heads before = doc().heads();
    copy_paste(c.from, c.to, c.letter);
    EXPECT_EQ(app.status.text, actions::refusal::kTooManyCells);
    EXPECT_EQ(doc().heads(), before);
    ASSERT_TRUE(app.workbook.clipboard);
    EXPECT_EQ(app.workbook.clipboard->cut, c.letter == "x");
    EXPECT_EQ(input("H1"), "1");
  }
  // A cut refused on another sheet leaves its own sheet as it was.
  select("H1:H20000");
  control("x");
  app.show(select_sheet(app.workbook_scope(), doc(), 1));
  select("J1");
  const crdt::Heads before = doc().heads();
  control("v");
  EXPECT_EQ(app.status.text, actions::refusal::kTooManyCells);
  EXPECT_EQ(doc().heads(), before);
  EXPECT_EQ(input("H1", 0), "1");
  EXPECT_TRUE(app.workbook.clipboard);
}

TEST_F(Clipboard, ACopyLargerThanAWholeColumnIsRefused) {
  select("A1:B1048576");
  control("c");
  EXPECT_EQ(app.status.text, "Cannot copy more than 1,048,576 cells");
  EXPECT_FALSE(app.workbook.clipboard);
  EXPECT_EQ(system_clipboard::clipboard_paste(), "before");
}

}  // namespace
}  // namespace sheets::app
