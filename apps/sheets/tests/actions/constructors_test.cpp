/*
 * Tests the SheetsAction factory functions and the address helpers in the sheets actions layer.
 * Chart spec text must parse into a replacing PutChart or be rejected, and every constructor that
 * mints an identity must produce a distinct lowercase version-4 UUID. Constructors must also lay
 * out their fields in order and turn NumberFormat values into string ids. A fixture-based test
 * applies the constructed actions in sequence to a workbook, reusing ids returned by earlier
 * actions. The last test pins the exact text of element addresses.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "actions/addresses.h"
#include "actions/apply.h"
#include "actions/sheets_action.h"
#include "actions/workbook_fixture.h"

namespace sheets::actions {
namespace {

using A = SheetsAction;
using model::NumberFormat;

// Accepts only the canonical 36-character form with hyphens at 8, 13, 18 and 23 and lowercase hex
// elsewhere, so uppercase hex fails.
bool is_lower_v4_uuid(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  // Index 14 holds the version nibble, which must be 4, and index 19 the variant nibble, which
  // must be one of 8, 9, a or b.
  return text[14] == '4' && std::string_view("89ab").find(text[19]) != std::string_view::npos;
}

TEST(Constructors, ChartTextParsesIntoAReplacingPutChart) {
  struct Case {
    std::string what;
    std::string text;
    std::optional<A> expected;
  };
  // Corners are normalised to zero-based bounds: B2:A10 gives columns 0..1 and rows 1..9, and a
  // lone C3 gives column 2, row 2 for both corners.
  const Case cases[] = {
      {"corners in any order", "Revenue | Line | B2:A10", A{A::PutChart{1, "s", "c", "Revenue", "line", 0, 1, 1, 9}}},
      {"single cell", "Sales|column|C3", A{A::PutChart{1, "s", "c", "Sales", "column", 2, 2, 2, 2}}},
      {"anchors, case and spaces", "  T  |\tCOLUMN | $a$1 : b2 ", A{A::PutChart{1, "s", "c", "T", "column", 0, 0, 1, 1}}},
      {"empty title is kept", "|line|A1", A{A::PutChart{1, "s", "c", "", "line", 0, 0, 0, 0}}},
      {"four parts", "T|line|A1|x", std::nullopt},
      {"two parts", "T|line", std::nullopt},
      {"kind bar", "T|bar|A1", std::nullopt},
      {"second corner not a cell", "T|line|A1:B", std::nullopt},
      {"empty range", "T|line| ", std::nullopt},
      {"row zero", "T|line|A0", std::nullopt},
  };
  for (const Case& c : cases) {
    // Labels any failure with the case name, since all cases share one assertion.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parse_chart_spec(1, "s", "c", c.text), c.expected);
  }
}

// The two identical add_sheet calls must still yield different ids, and the shared set catches any
// repeat across all the constructors.
TEST(Constructors, NewIdentitiesAreFreshVersion4Uuids) {
  std::set<std::string> seen;
  auto check = [&](const std::string& id) {
    EXPECT_TRUE(is_lower_v4_uuid(id)) << id;
    EXPECT_TRUE(seen.insert(id).second) << id;
  };
  check(std::get<A::AddSheet>(A::add_sheet("Same").value).new_sheet_id);
  check(std::get<A::AddSheet>(A::add_sheet("Same").value).new_sheet_id);
  check(std::get<A::DuplicateSheet>(A::duplicate_sheet(2, "s").value).new_sheet_id);
  check(std::get<A::InsertSheet>(A::insert_sheet(1, "b", std::nullopt, "N").value).new_sheet_id);
  check(std::get<A::PutChart>(A::put_chart(0, "s", "T", true, 0, 0, 1, 1).value).chart_id);
  check(std::get<A::PutComment>(A::put_comment(0, "s", 0, 0, 0, 0, "You", "New comment").value).comment_id);
  check(std::get<A::ReplyComment>(A::reply_comment(0, "s", "m", "You", "r").value).reply_id);
}

TEST(Constructors, FieldsAreAssembledInOrderWithFormatIds) {
  // Passing false here yields the kind "column" in the expected value.
  A chart = A::put_chart(3, "s", "Selection chart", false, 4, 5, 6, 7);
  auto& put = std::get<A::PutChart>(chart.value);
  // The chart id is random, so it is read back from the result and copied into the expected
  // action.
  EXPECT_EQ(chart, (A{A::PutChart{3, "s", put.chart_id, "Selection chart", "column", 4, 5, 6, 7}}));
  A comment = A::put_comment(1, "s", 1, 2, 3, 4, "You", "New comment");
  EXPECT_EQ(comment, (A{A::PutComment{1, "s", std::get<A::PutComment>(comment.value).comment_id, 1, 2, 3, 4, "You",
                                      "New comment"}}));
  A reply = A::reply_comment(1, "s", "m", "You", "Hi");
  EXPECT_EQ(reply, (A{A::ReplyComment{1, "s", "m", std::get<A::ReplyComment>(reply.value).reply_id, "You", "Hi"}}));

  // A NumberFormat becomes its string id, such as "currency:EUR". An absent format stays absent,
  // and a default NumberFormat{} becomes "general".
  EXPECT_EQ(A::set_cell(1, "s", 2, 3, "5", NumberFormat::of(model::Currency::EUR)),
            (A{A::SetCell{1, "s", 2, 3, "5", "currency:EUR"}}));
  EXPECT_EQ(A::set_cell(1, "s", 2, 3, "5", std::nullopt), (A{A::SetCell{1, "s", 2, 3, "5", std::nullopt}}));
  // CellItem takes text before row and column, while CellWrite stores row and column first, so the
  // constructor reorders the fields.
  EXPECT_EQ(A::set_cells(0, "s", {CellItem{"a", 1, 2, std::nullopt}, CellItem{"b", 3, 4, NumberFormat{}}}),
            (A{A::SetCells{0, "s", {CellWrite{1, 2, "a", std::nullopt}, CellWrite{3, 4, "b", "general"}}}}));
  EXPECT_EQ(A::set_formats(0, "s", {FormatItem{1, 2, NumberFormat::of(model::DateFormat::Long)}}),
            (A{A::SetFormats{0, "s", {FormatWrite{1, 2, "date:Long"}}}}));
  EXPECT_EQ(A::edit_comment(2, "s", "m", "b"), (A{A::EditComment{2, "s", "m", "b"}}));
  EXPECT_EQ(A::rename_sheet(2, "s", "N"), (A{A::RenameSheet{2, "s", "N"}}));
  std::vector<ImportedSheet> sheets{ImportedSheet{"one", "1", {}}, ImportedSheet{"two", "2", {}}};
  EXPECT_EQ(A::import_sheets(sheets), (A{A::ImportSheets{sheets}}));
}

class ConstructedActionsTest : public testing::WorkbookTest {};

// The order matters: the chart id from the first PutChart is reused by the parsed spec, so the
// second action edits rather than adds, leaving one chart titled "Edited". The comment id is
// reused the same way for the reply.
TEST_F(ConstructedActionsTest, PassValidationAndApply) {
  must_apply(A::add_sheet("Added"));
  must_apply(A::insert_sheet(0, testing::kA, std::nullopt, "First"));
  must_apply(A::duplicate_sheet(0, testing::kB));
  A chart = A::put_chart(0, testing::kA, "Selection chart", true, 0, 0, 1, 4);
  must_apply(chart);
  must_apply(*parse_chart_spec(0, testing::kA, std::get<A::PutChart>(chart.value).chart_id, "Edited|column|A1:C3"));
  auto charts = doc::read_sheet_charts(doc_, index_of(testing::kA));
  ASSERT_EQ(charts.size(), 1u);
  EXPECT_EQ(charts[0].title, "Edited");
  A comment = A::put_comment(0, testing::kA, 0, 0, 0, 0, "You", "New comment");
  must_apply(comment);
  must_apply(A::reply_comment(0, testing::kA, std::get<A::PutComment>(comment.value).comment_id, "You", "Reply"));
  // Inserting at A puts "First" before it, the duplicate of B lands right after B, and the added
  // sheet goes last.
  EXPECT_EQ(doc::sheet_names(doc_), (std::vector<std::string>{"First", "A", "B", "B copy", "C", "Added"}));
}

TEST(Addresses, NameElementsWithZeroBasedParts) {
  // The id is embedded verbatim even though it contains a colon, and cell parts follow as row then
  // column.
  const std::string id = "0b7e-id:x";
  EXPECT_EQ(sheet_address_text(id), "sheets.sheet:0b7e-id:x");
  EXPECT_EQ(cell_address_text(id, 1, 2), "sheets.cell:0b7e-id:x:1:2");
  EXPECT_EQ(chart_address_text("s", "c"), "sheets.chart:s:c");
  EXPECT_EQ(comment_address_text("s", "m"), "sheets.comment:s:m");
  // A range yields a target holding its address, its kind and a count label built from the number
  // of cells.
  EXPECT_EQ(range_address_text("s", 3), (kesp_actions::ActionTarget{"sheets.range:s", "sheets.range", "3 cells"}));
  EXPECT_EQ(sheet_open_entry("s"), (kesp_actions::ActionAddress{"sheets.sheet:s", "open"}));
  EXPECT_EQ(cell_open_entry("s", 27, 0), (kesp_actions::ActionAddress{"sheets.cell:s:27:0", "open"}));
  EXPECT_EQ(open_verb_entry("sheets.workbook", "open"), (kesp_actions::ActionAddress{"sheets.workbook", "open"}));
}

}  // namespace
}  // namespace sheets::actions
