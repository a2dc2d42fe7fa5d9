/*
 * Tests validate_sheets_action on the fixture's three-sheet workbook. The first test walks a table
 * of actions, each expected either to pass or to be refused with one refusal message. Several
 * cases pin which refusal wins when an action breaks more than one rule. The second test writes
 * comment threads, replies and cells near the grid edge with must_apply, then checks the refusals
 * that depend on what the document holds. The last tests cover deleting down to one sheet and call
 * the text and format predicates directly.
 */
#include "actions/validation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/refusals.h"
#include "actions/workbook_fixture.h"

namespace sheets::actions {
namespace {

using testing::kA;
using testing::kB;
using testing::kC;
using testing::kFresh;
using A = SheetsAction;

// A hyphenated lower-case UUID used as the chart and comment identity. The table also rewrites it
// in braced upper-case, URN and plain 32-digit forms, and chart actions accept all of these.
constexpr const char* kUuid = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";

// Builds a distinct hyphenated UUID by left-padding the decimal digits of n with zeros to fill the
// 12-character last group, so 7 gives "10000000-0000-4000-8000-000000000007". Its leading group
// differs from the fixture's identities, so none of these values collides with kA, kB, kC or
// kFresh. Only numbers of up to 12 digits fit.
std::string uuid_number(std::size_t n) {
  std::string digits = std::to_string(n);
  return "10000000-0000-4000-8000-" + std::string(12 - digits.size(), '0') + digits;
}

// Writes input "1" down one column, from row 0 to row count-1, with no format. Every cell is
// distinct, so a large batch trips only the count limit and never the duplicate-cell refusal.
std::vector<CellWrite> cells_in_column(std::size_t count, std::uint32_t col = 0) {
  std::vector<CellWrite> cells;
  for (std::size_t i = 0; i < count; ++i) cells.push_back(CellWrite{col, static_cast<std::uint32_t>(i), "1", std::nullopt});
  return cells;
}

// Every sheet is named "S" because names need not be unique. Identities come from
// uuid_number(0..count-1), so the import never reuses an identity. Each sheet carries the same
// cells_each cells in column 0, which is allowed across sheets.
std::vector<ImportedSheet> imported_sheets(std::size_t count, std::size_t cells_each = 0) {
  std::vector<ImportedSheet> sheets;
  for (std::size_t i = 0; i < count; ++i) sheets.push_back(ImportedSheet{"S", uuid_number(i), cells_in_column(cells_each)});
  return sheets;
}

// One imported sheet under kFresh holding the given cells, so the per-cell import checks can be
// tested alone.
A import_of_cells(std::vector<CellWrite> cells) { return A{A::ImportSheets{{ImportedSheet{"S", kFresh, std::move(cells)}}}}; }

// Concatenates unit `times` times. With the two-byte "é", 100 repeats make 200 bytes but 100
// characters, which shows that the name limit counts characters, not bytes.
std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Each test starts from the three sheets A, B and C set up by WorkbookTest.
class ValidationTest : public testing::WorkbookTest {};

TEST_F(ValidationTest, ChecksEachVariantInOrderWithItsMessage) {
  // 16,385 cells, one over the 16,384 allowed in one SetCells action.
  std::vector<CellWrite> too_many = cells_in_column(16'385);
  std::vector<CellWrite> too_many_bad_first = too_many;
  // Moves the fourth cell to column 16,384, just off the grid. The case that uses this batch
  // expects the outside-grid refusal rather than the count refusal.
  too_many_bad_first[3].col = 16'384;
  // The two sheets hold 40,000 + 25,537 = 65,537 cells. The import limit of 65,536 applies to the
  // sum over all imported sheets, not to each sheet.
  std::vector<ImportedSheet> two_large{ImportedSheet{"S", uuid_number(1), cells_in_column(40'000)},
                                       ImportedSheet{"T", uuid_number(2), cells_in_column(25'537)}};
  std::vector<ImportedSheet> two_exact = two_large;
  // Dropping one cell leaves 40,000 + 25,536 = 65,536 cells, exactly the limit, so this import
  // passes.
  two_exact[1].cells.pop_back();
  std::vector<CellWrite> eight_mib;
  // 256 cells of 32,768 bytes each make 8,388,608 bytes, exactly 8 MiB. Each input is also at the
  // largest size one cell may hold.
  for (std::uint32_t i = 0; i < 256; ++i) eight_mib.push_back(CellWrite{0, i, std::string(32'768, 'x'), std::nullopt});
  std::vector<CellWrite> past_eight_mib = eight_mib;
  // One more byte, in a new cell at column 1, row 0, takes the total one byte past 8 MiB.
  past_eight_mib.push_back(CellWrite{1, 0, "y", std::nullopt});

  struct Case {
    std::string what;
    A action;
    std::string_view message;  // empty: the action passes
  };
  // The grid runs from column 0 to 16,383 and from row 0 to 1,048,575. Insertions stop one short
  // of the last index, while deletions reach it. Sheet colours 0 to 5 pass, and a missing colour
  // clears it. InsertSheet takes the identity to go before, then the one to go after, and both
  // must be neighbours in the current order A, B, C. A name fault is reported before an identity
  // fault. A sheet-target fault is reported before a comment-identity fault.
  const Case cases[] = {
      // Targets.
      {"target found by identity, not index", A{A::SetCell{7, kB, 0, 0, "x", {}}}, ""},
      {"empty identity", A{A::SetCell{0, "", 0, 0, "x", {}}}, refusal::kSheetIdentityMissing},
      {"unknown identity", A{A::SetCell{0, kFresh, 0, 0, "x", {}}}, refusal::kSheetTargetMismatch},
      // Cells.
      {"last cell of the grid", A{A::SetCell{0, kA, 16'383, 1'048'575, "x", {}}}, ""},
      {"column past the grid", A{A::SetCell{0, kA, 16'384, 0, "x", {}}}, refusal::kCellOutsideGrid},
      {"row past the grid", A{A::SetFormat{0, kA, 0, 1'048'576, "general"}}, refusal::kCellOutsideGrid},
      {"input of 32,768 bytes", A{A::SetCell{0, kA, 0, 0, std::string(32'768, 'x'), {}}}, ""},
      {"input of 32,769 bytes", A{A::SetCell{0, kA, 0, 0, std::string(32'769, 'x'), {}}}, refusal::kCellInputTooLarge},
      {"format general", A{A::SetCell{0, kA, 0, 0, "x", "general"}}, ""},
      {"format currency:USD", A{A::SetFormat{0, kA, 0, 0, "currency:USD"}}, ""},
      {"format time:H12", A{A::SetFormat{0, kA, 0, 0, "time:H12"}}, ""},
      {"bare currency", A{A::SetCell{0, kA, 0, 0, "x", "currency"}}, refusal::kCellFormatInvalid},
      {"lower-case code", A{A::SetFormat{0, kA, 0, 0, "currency:usd"}}, refusal::kCellFormatInvalid},
      {"unknown kind", A{A::SetFormat{0, kA, 0, 0, "fraction"}}, refusal::kCellFormatInvalid},
      {"16,384 cells", A{A::SetCells{0, kA, cells_in_column(16'384)}}, ""},
      {"16,385 cells", A{A::SetCells{0, kA, too_many}}, refusal::kTooManyCells},
      {"an earlier cell fails first", A{A::SetCells{0, kA, too_many_bad_first}}, refusal::kCellOutsideGrid},
      {"cells: input too large", A{A::SetCells{0, kA, {CellWrite{0, 0, std::string(32'769, 'x'), {}}}}},
       refusal::kCellInputTooLarge},
      {"cells: bad format", A{A::SetCells{0, kA, {CellWrite{0, 0, "x", "Number"}}}}, refusal::kCellFormatInvalid},
      {"cells: same cell twice", A{A::SetCells{0, kA, {CellWrite{1, 1, "x", {}}, CellWrite{1, 1, "y", {}}}}},
       refusal::kDuplicateCell},
      {"formats: same cell twice", A{A::SetFormats{0, kA, {FormatWrite{1, 1, "text"}, FormatWrite{1, 1, "text"}}}},
       refusal::kDuplicateCell},
      {"formats: bad format", A{A::SetFormats{0, kA, {FormatWrite{1, 1, "date:iso"}}}}, refusal::kCellFormatInvalid},
      {"formats: outside", A{A::SetFormats{0, kA, {FormatWrite{16'384, 1, "text"}}}}, refusal::kCellOutsideGrid},
      // Sheet names and new identities.
      {"name of 100 characters", A{A::AddSheet{repeat("\u00e9", 100), kFresh}}, ""},
      {"name of 101 characters", A{A::AddSheet{repeat("\u00e9", 101), kFresh}}, refusal::kSheetName},
      {"name of spaces", A{A::AddSheet{" \u3000 ", kFresh}}, refusal::kSheetName},
      {"name with a tab", A{A::AddSheet{"a\tb", kFresh}}, refusal::kSheetName},
      {"name with a C1 control", A{A::AddSheet{"a\u0085b", kFresh}}, refusal::kSheetName},
      {"name with DEL", A{A::AddSheet{"a\x7f", kFresh}}, refusal::kSheetName},
      {"names need not be unique", A{A::AddSheet{"A", kFresh}}, ""},
      {"new identity not a UUID", A{A::AddSheet{"N", "sheet-9"}}, refusal::kNewSheetNotUuid},
      {"new identity exists", A{A::AddSheet{"N", kB}}, refusal::kNewSheetExists},
      {"name checked before identity", A{A::AddSheet{"", "x"}}, refusal::kSheetName},
      {"rename checks the name first", A{A::RenameSheet{0, "", ""}}, refusal::kSheetName},
      {"rename of a missing sheet", A{A::RenameSheet{0, kFresh, "N"}}, refusal::kSheetTargetMismatch},
      {"duplicate onto an existing identity", A{A::DuplicateSheet{0, kA, kC}}, refusal::kNewSheetExists},
      {"duplicate", A{A::DuplicateSheet{0, kA, kFresh}}, ""},
      // Anchors over A, B, C.
      {"insert between A and B", A{A::InsertSheet{0, kB, kA, "N", kFresh}}, ""},
      {"insert with anchors apart", A{A::InsertSheet{0, kC, kA, "N", kFresh}}, refusal::kAnchorMismatch},
      {"insert after C only", A{A::InsertSheet{0, std::nullopt, kC, "N", kFresh}}, ""},
      {"insert before an unknown sheet", A{A::InsertSheet{0, kFresh, std::nullopt, "N", uuid_number(5)}},
       refusal::kAnchorMismatch},
      {"insert without anchors", A{A::InsertSheet{0, std::nullopt, std::nullopt, "N", kFresh}}, refusal::kAnchorMismatch},
      {"insert with an empty anchor", A{A::InsertSheet{0, "", std::nullopt, "N", kFresh}}, refusal::kAnchorMismatch},
      {"move A before B", A{A::MoveSheet{0, kA, 1, kB, std::nullopt}}, ""},
      {"move A between B and C", A{A::MoveSheet{0, kA, 1, kC, kB}}, ""},
      {"move A without anchors", A{A::MoveSheet{0, kA, 1, std::nullopt, std::nullopt}}, refusal::kAnchorMismatch},
      {"move A anchored to itself", A{A::MoveSheet{0, kA, 1, std::nullopt, kA}}, refusal::kAnchorMismatch},
      // Colours, rows and columns.
      {"colour 5", A{A::SetSheetColor{0, kA, 5}}, ""},
      {"colour 6", A{A::SetSheetColor{0, kA, 6}}, refusal::kSheetColor},
      {"no colour", A{A::SetSheetColor{0, kA, std::nullopt}}, ""},
      {"insert row 1,048,574", A{A::InsertRow{0, kA, 1'048'574}}, ""},
      {"insert row 1,048,575", A{A::InsertRow{0, kA, 1'048'575}}, refusal::kRowInsertPosition},
      {"delete row 1,048,575", A{A::DeleteRow{0, kA, 1'048'575}}, ""},
      {"delete row 1,048,576", A{A::DeleteRow{0, kA, 1'048'576}}, refusal::kRowOutsideGrid},
      {"insert column 16,382", A{A::InsertColumn{0, kA, 16'382}}, ""},
      {"insert column 16,383", A{A::InsertColumn{0, kA, 16'383}}, refusal::kColumnInsertPosition},
      {"delete column 16,383", A{A::DeleteColumn{0, kA, 16'383}}, ""},
      {"delete column 16,384", A{A::DeleteColumn{0, kA, 16'384}}, refusal::kColumnOutsideGrid},
      {"row change of a missing sheet", A{A::InsertRow{0, "", 0}}, refusal::kSheetIdentityMissing},
      {"settings all unset", A{A::SetDocSettings{}}, ""},
      {"delete a sheet of three", A{A::DeleteSheet{2, kC}}, ""},
      // Charts.
      {"chart", A{A::PutChart{0, kA, kUuid, "Sales", "column", 0, 0, 1, 9}}, ""},
      {"chart title with a tab", A{A::PutChart{0, kA, kUuid, "a\tb", "line", 0, 0, 0, 0}}, ""},
      {"braced upper-case chart identity",
       A{A::PutChart{0, kA, "{6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B}", "T", "line", 0, 0, 0, 0}}, ""},
      {"URN and simple chart identities", A{A::DeleteChart{0, kA, "urn:uuid:6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"}}, ""},
      {"simple chart identity", A{A::DeleteChart{0, kA, "6f1c2a3b4d5e4f608a7b9c0d1e2f3a4b"}}, ""},
      {"31-digit chart identity", A{A::DeleteChart{0, kA, "6f1c2a3b4d5e4f608a7b9c0d1e2f3a4"}}, refusal::kChartIdentity},
      {"misplaced hyphen", A{A::DeleteChart{0, kA, "6f1c2a3b4-d5e-4f60-8a7b-9c0d1e2f3a4b"}}, refusal::kChartIdentity},
      {"chart kind bar", A{A::PutChart{0, kA, kUuid, "T", "bar", 0, 0, 0, 0}}, refusal::kChartPayload},
      {"chart kind in capitals", A{A::PutChart{0, kA, kUuid, "T", "Line", 0, 0, 0, 0}}, refusal::kChartPayload},
      {"blank chart title", A{A::PutChart{0, kA, kUuid, " ", "line", 0, 0, 0, 0}}, refusal::kChartPayload},
      {"chart title of 4,097 bytes", A{A::PutChart{0, kA, kUuid, std::string(4'097, 't'), "line", 0, 0, 0, 0}},
       refusal::kChartPayload},
      {"reversed chart range", A{A::PutChart{0, kA, kUuid, "T", "line", 2, 0, 1, 0}}, refusal::kChartPayload},
      {"chart past the grid", A{A::PutChart{0, kA, kUuid, "T", "line", 0, 0, 0, 1'048'576}}, refusal::kChartPayload},
      {"chart identity not a UUID", A{A::PutChart{0, kA, "c1", "T", "line", 0, 0, 0, 0}}, refusal::kChartPayload},
      // Comments.
      {"comment body of 4,096 bytes", A{A::PutComment{0, kA, kUuid, 0, 0, 1, 1, "Ann", std::string(4'096, 'b')}}, ""},
      {"comment body of 4,097 bytes", A{A::PutComment{0, kA, kUuid, 0, 0, 1, 1, "Ann", std::string(4'097, 'b')}},
       refusal::kCommentPayload},
      {"comment author blank", A{A::PutComment{0, kA, kUuid, 0, 0, 1, 1, "\n", "b"}}, refusal::kCommentPayload},
      {"comment reversed range", A{A::PutComment{0, kA, kUuid, 0, 3, 1, 1, "Ann", "b"}}, refusal::kCommentPayload},
      {"reply body with a newline", A{A::ReplyComment{0, kA, kUuid, kFresh, "Ann", "a\nb"}}, refusal::kReplyPayload},
      {"reply identity not a UUID", A{A::ReplyComment{0, kA, kUuid, "r1", "Ann", "b"}}, refusal::kReplyPayload},
      {"reply body of 4,097 bytes", A{A::ReplyComment{0, kA, kUuid, kFresh, "Ann", std::string(4'097, 'b')}},
       refusal::kReplyPayload},
      {"edit body blank", A{A::EditComment{0, kA, kUuid, ""}}, refusal::kEditPayload},
      {"edit of a comment id that is no UUID", A{A::EditComment{0, kA, "m", "b"}}, refusal::kEditPayload},
      {"delete comment id not a UUID", A{A::DeleteComment{0, kA, "m"}}, refusal::kCommentIdentity},
      {"resolve comment id not a UUID", A{A::SetCommentResolved{0, kA, "m", true}}, refusal::kCommentIdentity},
      {"comment target first", A{A::DeleteComment{0, kFresh, "m"}}, refusal::kSheetTargetMismatch},
      // Imports.
      {"import of no sheet", A{A::ImportSheets{}}, refusal::kImportSheetCount},
      {"import of 64 sheets", A{A::ImportSheets{imported_sheets(64)}}, ""},
      {"import of 65 sheets", A{A::ImportSheets{imported_sheets(65)}}, refusal::kImportSheetCount},
      {"import of 65,536 cells", A{A::ImportSheets{two_exact}}, ""},
      {"import of 65,537 cells over two sheets", A{A::ImportSheets{two_large}}, refusal::kImportTooManyCells},
      {"import of exactly 8 MiB", import_of_cells(eight_mib), ""},
      {"import past 8 MiB", import_of_cells(past_eight_mib), refusal::kImportInputTooLarge},
      {"imported input of 32,769 bytes", import_of_cells({CellWrite{0, 0, std::string(32'769, 'x'), {}}}),
       refusal::kImportCellOutOfBounds},
      {"imported cell past the grid", import_of_cells({CellWrite{0, 1'048'576, "x", {}}}), refusal::kImportCellOutOfBounds},
      {"imported bad format", import_of_cells({CellWrite{0, 0, "x", "currency"}}), refusal::kImportFormatInvalid},
      {"imported same cell twice", import_of_cells({CellWrite{0, 0, "x", {}}, CellWrite{0, 0, "y", {}}}),
       refusal::kImportDuplicateCell},
      {"same cell in two imported sheets",
       A{A::ImportSheets{{ImportedSheet{"S", uuid_number(1), {CellWrite{0, 0, "x", {}}}},
                          ImportedSheet{"T", uuid_number(2), {CellWrite{0, 0, "x", {}}}}}}},
       ""},
      {"import reuses an identity",
       A{A::ImportSheets{{ImportedSheet{"S", kFresh, {}}, ImportedSheet{"T", kFresh, {}}}}}, refusal::kImportReusesIdentity},
      {"imported identity exists", A{A::ImportSheets{{ImportedSheet{"S", kA, {}}}}}, refusal::kNewSheetExists},
      {"imported identity not a UUID", A{A::ImportSheets{{ImportedSheet{"S", "x", {}}}}}, refusal::kNewSheetNotUuid},
      {"imported name blank", A{A::ImportSheets{{ImportedSheet{"", kFresh, {}}}}}, refusal::kImportSheetName},
  };
  // Cases run in table order against the same document.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A passing case is only validated, never applied. Later cases therefore still see A, B and C,
    // even after "delete a sheet of three" has passed.
    if (c.message.empty()) {
      auto checked = validate_sheets_action(doc_, c.action);
      // On failure the message shows which refusal was returned.
      EXPECT_TRUE(checked) << checked.error().display();
    } else {
      // expect_refused goes through apply_sheets_action and also checks that the document heads
      // did not move, so each refusal is shown to leave nothing written.
      expect_refused(c.action, c.message);
    }
  }
}

// What the document holds is checked before any write: the thread a comment action names, a reply
// identity, and content that an insertion would push off the grid.
TEST_F(ValidationTest, ChecksAgainstTheDocumentComeBeforeTheWrites) {
  // Neither identity is in the document yet.
  const std::string thread = uuid_number(7);
  const std::string reply = uuid_number(8);
  // Calls validate_sheets_action alone, without applying, so each refusal here is shown to come
  // from validation itself.
  auto refused_by_validation = [&](const A& action, std::string_view message) {
    SCOPED_TRACE(action.debug_fmt());
    auto checked = validate_sheets_action(doc_, action);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), refused_error(message));
  };
  // With no thread stored, all four actions that name a thread are refused with
  // kCommentThreadGone.
  refused_by_validation(A{A::ReplyComment{0, kA, thread, reply, "Bob", "Hi"}}, refusal::kCommentThreadGone);
  refused_by_validation(A{A::EditComment{0, kA, thread, "x"}}, refusal::kCommentThreadGone);
  refused_by_validation(A{A::DeleteComment{0, kA, thread}}, refusal::kCommentThreadGone);
  refused_by_validation(A{A::SetCommentResolved{0, kA, thread, true}}, refusal::kCommentThreadGone);
  // A payload fault is found before the thread is looked for.
  refused_by_validation(A{A::ReplyComment{0, kA, thread, reply, "Bob", ""}}, refusal::kReplyPayload);

  // Creates the thread on sheet A, anchored to the single cell 0,0.
  must_apply(A{A::PutComment{0, kA, thread, 0, 0, 0, 0, "Ann", "Check"}});
  must_apply(A{A::ReplyComment{0, kA, thread, reply, "Bob", "Done"}});
  const std::string other = uuid_number(9);
  must_apply(A{A::PutComment{0, kA, other, 1, 1, 1, 1, "Ann", "Other"}});
  // The reply identity is already used under the first thread, so a reply under another thread
  // with that identity is refused.
  refused_by_validation(A{A::ReplyComment{0, kA, other, reply, "Bob", "Again"}}, refusal::kReplyIdentityExists);
  // Once the thread exists, the edit that was refused above passes.
  EXPECT_TRUE(validate_sheets_action(doc_, A{A::EditComment{0, kA, thread, "x"}}));
  // The thread exists on sheet A only.
  refused_by_validation(A{A::DeleteComment{0, kB, thread}}, refusal::kCommentThreadGone);

  // Puts an input at column 2, row 5, below the row about to be inserted.
  must_apply(A{A::SetCell{0, kA, 2, 5, "kept", {}}});
  // Inserting at row 1 shifts that input down by one row.
  auto checked = validate_sheets_action(doc_, A{A::InsertRow{0, kA, 1}});
  ASSERT_TRUE(checked);
  // That one input is "kept". The validated result hands it on to the write step.
  EXPECT_EQ(checked->cells.inputs.size(), 1u);  // the cells the writes move, read once
  // A format in the last column counts as content. Any column insertion would push it past column
  // 16,383.
  must_apply(A{A::SetFormat{0, kA, 16'383, 3, "text"}});
  refused_by_validation(A{A::InsertColumn{0, kA, 0}}, refusal::kColumnInsertPushesOut);
  // Row insertion at 0 still passes because nothing lies in the last row.
  EXPECT_TRUE(validate_sheets_action(doc_, A{A::InsertRow{0, kA, 0}}));
  // A deletion pulls content inwards and never pushes it off the grid.
  EXPECT_TRUE(validate_sheets_action(doc_, A{A::DeleteColumn{0, kA, 0}}));
}

// Deleting A and then B leaves C as the only sheet. The index 0 in each action stays the front
// position as sheets are removed.
TEST_F(ValidationTest, TheOnlySheetIsNotDeleted) {
  must_apply(A{A::DeleteSheet{0, kA}});
  must_apply(A{A::DeleteSheet{0, kB}});
  // expect_refused also confirms that the refused deletion wrote nothing.
  expect_refused(A{A::DeleteSheet{0, kC}}, refusal::kLastSheet);
  // The remaining sheet moves without anchors, since no other sheet exists.
  EXPECT_TRUE(validate_sheets_action(doc_, A{A::MoveSheet{0, kC, 0, std::nullopt, std::nullopt}}));
}

// Calls the predicates directly, outside any action.
TEST(ValidationPredicates, ReadTextsAsTheLimitsDefineThem) {
  // U+009F is a C1 control. U+00A0, the no-break space, is not a control.
  EXPECT_TRUE(has_control_character("a\u009fb"));
  EXPECT_FALSE(has_control_character("a\u00a0b"));
  // The string is built with an explicit length of 3, so the NUL byte is kept and detected.
  EXPECT_TRUE(has_control_character(std::string("a\0b", 3)));
  // A byte that is not UTF-8 counts as one character and no control.
  EXPECT_TRUE(sheet_name_is_valid(std::string(100, '\xff')));
  // 101 stray 0xFF bytes count as 101 characters, one over the 100-character limit.
  EXPECT_FALSE(sheet_name_is_valid(std::string(101, '\xff')));
  // Only the untrimmed text is counted.
  EXPECT_FALSE(sheet_name_is_valid(std::string(99, 'x') + "  "));
  // 4,097 bytes is over the comment limit even though the text trims to one character.
  EXPECT_FALSE(comment_text_is_valid(std::string(4'096, ' ') + "x"));
  // Chart kinds map to 0, 1 and 2 in the order column, line, area.
  EXPECT_EQ(parse_chart_kind("column"), 0);
  EXPECT_EQ(parse_chart_kind("line"), 1);
  EXPECT_EQ(parse_chart_kind("area"), 2);
  // A format code is one that reads back as itself: no fallback currency or style fills a gap.
  EXPECT_TRUE(format_code_is_valid("currency:EUR"));
  EXPECT_FALSE(format_code_is_valid("currency"));
  // A currency code must be one the model knows. A well-shaped but unknown code such as XYZ is
  // refused.
  EXPECT_FALSE(format_code_is_valid("currency:XYZ"));
  // Format codes are case-sensitive. "date:long" is refused while "date:Long" parses to the long
  // date style.
  EXPECT_FALSE(format_code_is_valid("date:long"));
  EXPECT_EQ(parse_format_code("date:Long"), model::NumberFormat::of(model::DateFormat::Long));
  EXPECT_EQ(parse_format_code("Percent"), std::nullopt);
  // Braces are accepted only around the hyphenated form; the table's braced hyphenated chart
  // identity passes.
  EXPECT_FALSE(is_uuid_text("{6f1c2a3b4d5e4f608a7b9c0d1e2f3a4b}"));
  // "g" is not a hex digit.
  EXPECT_FALSE(is_uuid_text("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4g"));
  EXPECT_FALSE(is_uuid_text(""));
}

}  // namespace
}  // namespace sheets::actions
