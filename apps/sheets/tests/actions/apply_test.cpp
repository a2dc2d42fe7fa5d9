/*
 * Exercises applying SheetsAction values to a CRDT workbook through the ApplyTest fixture, whose
 * base class supplies the document and the must_apply, expect_refused, put_rows, inputs and
 * formats helpers. The tests cover row and column changes that re-key cells, rewrite formulas and
 * move chart and comment ranges, sheet list edits, formats and settings, comment threads and reply
 * identities, and refusals that must leave the document as it was. The later tests apply each
 * change to one fork and rekey_whole, a plain clear-and-rewrite reference, to another, and compare
 * what both read as, also after a save and reload.
 */
#include "actions/apply.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "actions/refusals.h"
#include "actions/workbook_fixture.h"
#include "doc/layout.h"
#include "doc/layout_keys.h"
#include "doc/settings.h"
#include "formula/evaluator.h"
#include "formula/references.h"
#include "support/thread.h"

namespace sheets::actions {
namespace {

using testing::kA;
using testing::kB;
using testing::kC;
using testing::kFresh;
using A = SheetsAction;
using Cells = std::map<std::string, std::string>;

// Fixed identities for one chart, three comment threads and two replies.
const std::string kChart = "c0000000-0000-4000-8000-000000000001";
const std::string kM1 = "a0000000-0000-4000-8000-000000000001";
const std::string kM2 = "a0000000-0000-4000-8000-000000000002";
const std::string kM3 = "a0000000-0000-4000-8000-000000000003";
const std::string kR1 = "b0000000-0000-4000-8000-000000000001";
const std::string kR2 = "b0000000-0000-4000-8000-000000000002";

using model::CellRange;

// Helpers that read sheet 0 through the doc layer, or write to it without going through apply, so
// tests can see stored state and plant stored layouts directly.
class ApplyTest : public testing::WorkbookTest {
 protected:
  // No chart with the identity gives nullopt, which is how a deleted chart shows.
  std::optional<CellRange> chart_rect(const std::string& id) {
    for (const auto& chart : doc::read_sheet_charts(doc_, 0)) {
      if (chart.id == id) return chart.range;
    }
    return std::nullopt;
  }

  // Returns the whole thread as read, range and replies included, or nullopt when the reader lists
  // no thread with the identity.
  std::optional<doc::SheetComment> comment(const std::string& id) {
    for (auto& read : doc::read_sheet_comments(doc_, 0)) {
      if (read.id == id) return read;
    }
    return std::nullopt;
  }

  // The stored "fmt" text of a cell map, present or not.
  std::optional<std::string> stored_format(std::uint32_t col, std::uint32_t row) {
    // Reads the stored key rather than a parsed format, so an explicit "general" text can be told
    // apart from a format that was kept.
    auto cells = doc::sheet_cells_map(doc_, 0);
    auto cell = doc::get_map(doc_, *cells, doc::cell_key(col, row));
    if (!cell) return std::nullopt;
    return doc::get_text(doc_, *cell, doc::keys::kFormat);
  }

  // Puts a comment whose replies live in the nested layout that older copies of the program wrote.
  void put_nested_comment(const std::string& id, CellRange rect, const std::vector<std::string>& reply_ids) {
    // Writes author, body, range corners and each reply's author and body under the thread's
    // nested-replies map; no resolved flag and no parent identity are written.
    auto comments = *doc::sheet_child_map(doc_, 0, doc::keys::kComments);
    auto map = doc::get_or_create_map(doc_, comments, id);
    EXPECT_TRUE(doc::put_scalar(doc_, map, doc::keys::kAuthor, std::string("Ann")));
    EXPECT_TRUE(doc::put_scalar(doc_, map, doc::keys::kBody, std::string("Body")));
    EXPECT_TRUE(doc::put_scalar(doc_, map, doc::keys::kFirstColumn, std::int64_t{rect.c0}));
    EXPECT_TRUE(doc::put_scalar(doc_, map, doc::keys::kFirstRow, std::int64_t{rect.r0}));
    EXPECT_TRUE(doc::put_scalar(doc_, map, doc::keys::kLastColumn, std::int64_t{rect.c1}));
    EXPECT_TRUE(doc::put_scalar(doc_, map, doc::keys::kLastRow, std::int64_t{rect.r1}));
    auto nested = doc::get_or_create_map(doc_, map, doc::keys::kNestedReplies);
    for (const std::string& reply_id : reply_ids) {
      auto reply = doc::get_or_create_map(doc_, nested, reply_id);
      EXPECT_TRUE(doc::put_scalar(doc_, reply, doc::keys::kAuthor, std::string("Bob")));
      // The body takes the first two characters of the reply identity, so kR1 and kR2 both read as
      // "nested b0".
      EXPECT_TRUE(doc::put_scalar(doc_, reply, doc::keys::kBody, "nested " + reply_id.substr(0, 2)));
    }
    doc_.commit();
  }
};

// put_rows writes the same rows under kA and kB, and only kA is changed and checked. Deleting row
// 0 turns references to A1 into #REF! and shrinks A1:A2 to A1:A1; inserting at row 1 moves
// references to rows 2 and 3 down, and the lower-case a3 comes back as A4. Text that looks like a
// reference is left as it is, and deleting a row below all content changes nothing.
TEST_F(ApplyTest, RowAndColumnChangesReKeyCellsAndRewriteFormulas) {
  struct Case {
    std::string what;
    std::vector<std::vector<std::string>> rows;
    A action;
    Cells expected;
  };
  const Case cases[] = {
      {"delete the first row", {{"1"}, {"=A1*2"}, {"=SUM(A1:A2)"}}, A{A::DeleteRow{0, kA, 0}},
       {{"A1", "=#REF!*2"}, {"A2", "=SUM(A1:A1)"}}},
      {"insert a row between", {{"5"}, {"=A1+1"}}, A{A::InsertRow{0, kA, 1}}, {{"A1", "5"}, {"A3", "=A1+1"}}},
      {"a formula above refers below", {{"=A2*a3"}, {"7"}, {"8"}}, A{A::InsertRow{0, kA, 1}},
       {{"A1", "=A3*A4"}, {"A3", "7"}, {"A4", "8"}}},
      {"insert the first column", {{"1", "=A1"}}, A{A::InsertColumn{0, kA, 0}}, {{"B1", "1"}, {"C1", "=B1"}}},
      {"delete a middle column", {{"1", "2", "=A1+C1", "=B1"}}, A{A::DeleteColumn{0, kA, 1}},
       {{"A1", "1"}, {"B1", "=A1+B1"}, {"C1", "=#REF!"}}},
      {"texts stay as they are", {{"a1"}, {"B2 and C3"}}, A{A::DeleteRow{0, kA, 0}}, {{"A1", "B2 and C3"}}},
      {"a row below everything", {{"1", "=A1"}}, A{A::DeleteRow{0, kA, 9}}, {{"A1", "1"}, {"B1", "=A1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doc_ = crdt::Document(testing::test_actor());  // a fresh workbook per case
    // SetUp runs again so the new document gets the fixture's starting content.
    SetUp();
    put_rows(kA, c.rows);
    put_rows(kB, c.rows);
    must_apply(c.action);
    EXPECT_EQ(inputs(kA), c.expected);
  }
}

// The formula =A1 written at A2 becomes =A2 at A3, and the format-only position C3 moves to C4
// like the cells with inputs. The =A2 on kB keeps its reference, so the change stays on its own
// sheet.
TEST_F(ApplyTest, RowChangesTouchOnlyTheirSheetAndMoveFormats) {
  put_rows(kB, {{"=A2"}, {"x"}});
  must_apply(A{A::SetCells{0, kA, {CellWrite{0, 1, "=A1", "percent"}, CellWrite{2, 2, "", "date:EU"}}}});
  must_apply(A{A::InsertRow{0, kA, 0}});
  EXPECT_EQ(inputs(kA), (Cells{{"A3", "=A2"}}));
  EXPECT_EQ(formats(kA), (Cells{{"A3", "percent"}, {"C4", "date:EU"}}));
  EXPECT_EQ(inputs(kB), (Cells{{"A1", "=A2"}, {"A2", "x"}}));
  // Inserting then deleting the same row restores the sheet.
  must_apply(A{A::DeleteRow{0, kA, 0}});
  EXPECT_EQ(inputs(kA), (Cells{{"A2", "=A1"}}));
  EXPECT_EQ(formats(kA), (Cells{{"A2", "percent"}, {"C3", "date:EU"}}));
}

// Ranges read c0, r0, c1, r1. Deleting the one column a chart spans removes the chart; other
// changes shrink, shift or, for an insertion inside, grow it. A chart ending on the last row keeps
// that end when an insertion moves it, and a chart on column 16'383 stays where it is.
TEST_F(ApplyTest, ChartsMoveShrinkOrGoWithTheirWholeRange) {
  struct Case {
    std::string what;
    CellRange before;
    A action;
    std::optional<CellRange> after;
  };
  const Case cases[] = {
      {"insert column before", {0, 0, 1, 2}, A{A::InsertColumn{0, kA, 0}}, CellRange{1, 0, 2, 2}},
      {"delete the only column", {0, 0, 0, 4}, A{A::DeleteColumn{0, kA, 0}}, std::nullopt},
      {"delete the first column", {0, 0, 1, 2}, A{A::DeleteColumn{0, kA, 0}}, CellRange{0, 0, 0, 2}},
      {"delete a column before", {1, 0, 3, 0}, A{A::DeleteColumn{0, kA, 0}}, CellRange{0, 0, 2, 0}},
      {"delete the last row", {0, 2, 0, 4}, A{A::DeleteRow{0, kA, 4}}, CellRange{0, 2, 0, 3}},
      {"delete a row inside", {0, 2, 0, 4}, A{A::DeleteRow{0, kA, 3}}, CellRange{0, 2, 0, 3}},
      {"delete a row after", {0, 2, 0, 4}, A{A::DeleteRow{0, kA, 5}}, CellRange{0, 2, 0, 4}},
      {"insert a row inside", {0, 2, 0, 4}, A{A::InsertRow{0, kA, 3}}, CellRange{0, 2, 0, 5}},
      {"insert at the last row", {0, 1'048'570, 0, 1'048'575}, A{A::InsertRow{0, kA, 0}},
       CellRange{0, 1'048'571, 0, 1'048'575}},
      {"insert at the last column", {16'383, 0, 16'383, 0}, A{A::InsertColumn{0, kA, 16'000}},
       CellRange{16'383, 0, 16'383, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    must_apply(A{A::PutChart{0, kA, kChart, "T", "column", c.before.c0, c.before.r0, c.before.c1, c.before.r1}});
    must_apply(c.action);
    EXPECT_EQ(chart_rect(kChart), c.after);
    // Deleting the chart lets each case start without it.
    must_apply(A{A::DeleteChart{0, kA, kChart}});
  }
}

// The thread lying wholly on the deleted row goes, together with its reply; the others keep ranges
// as the expectations give. Inserting column 1 inside the thread spanning columns 0 to 1 stretches
// it to 0 to 2.
TEST_F(ApplyTest, CommentAnchorsFollowRowDeletion) {
  const std::string kM4 = "a0000000-0000-4000-8000-000000000004";
  must_apply(A{A::PutComment{0, kA, kM1, 0, 4, 2, 4, "Ann", "on row 5"}});
  must_apply(A{A::ReplyComment{0, kA, kM1, kR1, "Bob", "gone with it"}});
  must_apply(A{A::PutComment{0, kA, kM2, 0, 2, 2, 4, "Ann", "ends on row 5"}});
  must_apply(A{A::PutComment{0, kA, kM3, 0, 4, 2, 8, "Ann", "starts on row 5"}});
  must_apply(A{A::PutComment{0, kA, kM4, 0, 0, 1, 1, "Ann", "above"}});
  must_apply(A{A::DeleteRow{0, kA, 4}});
  EXPECT_FALSE(comment(kM1));
  ASSERT_TRUE(comment(kM2));
  EXPECT_EQ(comment(kM2)->range, (CellRange{0, 2, 0, 2}));
  EXPECT_EQ(comment(kM3)->range, (CellRange{2, 7, 2, 7}));
  EXPECT_EQ(comment(kM4)->range, (CellRange{0, 0, 1, 1}));
  // The deleted thread's reply went with it: putting the thread again shows no reply.
  must_apply(A{A::PutComment{0, kA, kM1, 0, 0, 0, 0, "Ann", "again"}});
  EXPECT_TRUE(comment(kM1)->replies.empty());
  must_apply(A{A::InsertColumn{0, kA, 1}});
  EXPECT_EQ(comment(kM4)->range, (CellRange{0, 0, 2, 1}));
}

// An insertion is refused when it would move an input or a non-General format past the last row
// (1'048'575) or the last column (16'383); the refusal tells the row case from the column case.
TEST_F(ApplyTest, InsertionThatWouldPushContentOffTheGridIsRefused) {
  struct Case {
    std::string what;
    A setup;
    A action;
    std::string_view message;
  };
  const Case cases[] = {
      {"input on the last row", A{A::SetCell{0, kA, 3, 1'048'575, "x", {}}}, A{A::InsertRow{0, kA, 0}},
       refusal::kRowInsertPushesOut},
      {"format on the last row", A{A::SetFormat{0, kA, 3, 1'048'575, "text"}}, A{A::InsertRow{0, kA, 1'048'574}},
       refusal::kRowInsertPushesOut},
      {"input on the last column", A{A::SetCell{0, kA, 16'383, 9, "x", {}}}, A{A::InsertColumn{0, kA, 5}},
       refusal::kColumnInsertPushesOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doc_ = crdt::Document(testing::test_actor());
    SetUp();
    must_apply(c.setup);
    expect_refused(c.action, c.message);
  }
  // Content that a foreign copy left beyond the edge is not pushed further either.
  doc_ = crdt::Document(testing::test_actor());
  SetUp();
  // Written straight through the doc layer at a row past the last one.
  EXPECT_TRUE(doc::write_cell_input(doc_, 0, 2, 1'048'600, "beyond"));
  doc_.commit();
  expect_refused(A{A::InsertRow{0, kA, 7}}, refusal::kRowInsertPushesOut);
  // Content that stays inside, and a General format on the edge, do not block.
  doc_ = crdt::Document(testing::test_actor());
  SetUp();
  // The x on row 1'048'574 moves onto the last row, and the General format already on that row
  // does not block the insertion.
  must_apply(A{A::SetCell{0, kA, 0, 1'048'574, "x", "general"}});
  must_apply(A{A::SetFormat{0, kA, 1, 1'048'575, "general"}});
  must_apply(A{A::InsertRow{0, kA, 0}});
  EXPECT_EQ(inputs(kA), (Cells{{"A1048576", "x"}}));
}

// The index fields, 0 and 9, do not place the sheet: the first optional identity is the sheet to
// go before and the second the one to go after, as the expected orders show.
TEST_F(ApplyTest, SheetListChangesFollowTheAnchors) {
  must_apply(A{A::MoveSheet{0, kA, 0, kC, kB}});
  EXPECT_EQ(doc::sheet_names(doc_), (std::vector<std::string>{"B", "A", "C"}));
  must_apply(A{A::InsertSheet{0, std::nullopt, kC, "End", kFresh}});
  EXPECT_EQ(doc::sheet_names(doc_), (std::vector<std::string>{"B", "A", "C", "End"}));
  // Deleting End frees kFresh, so the next insertion can use it again.
  must_apply(A{A::DeleteSheet{3, kFresh}});
  must_apply(A{A::InsertSheet{9, kB, std::nullopt, "Start", kFresh}});
  EXPECT_EQ(doc::sheet_names(doc_), (std::vector<std::string>{"Start", "B", "A", "C"}));
  must_apply(A{A::MoveSheet{0, kFresh, 0, std::nullopt, kC}});
  EXPECT_EQ(doc::sheet_names(doc_), (std::vector<std::string>{"B", "A", "C", "Start"}));

  put_rows(kA, {{"1", "=A1"}});
  const std::string copy = "d0000000-0000-4000-8000-000000000001";
  // The copy takes the identity the action gives, is named "A copy", sits right after its source
  // and holds the same inputs.
  must_apply(A{A::DuplicateSheet{0, kA, copy}});
  EXPECT_EQ(doc::sheet_names(doc_), (std::vector<std::string>{"B", "A", "A copy", "C", "Start"}));
  EXPECT_EQ(inputs(copy), inputs(kA));
  must_apply(A{A::RenameSheet{0, copy, "Copy"}});
  must_apply(A{A::SetSheetColor{0, copy, 3}});
  // Index 2 is the copy's position after the duplication.
  EXPECT_EQ(doc::sheet_color(doc_, 2), 3u);
  must_apply(A{A::SetSheetColor{0, copy, std::nullopt}});
  EXPECT_EQ(doc::sheet_color(doc_, 2), std::nullopt);
  // Added and imported sheets go to the end in the order given; the import's only cell is B2,
  // written with its text format.
  must_apply(A{A::AddSheet{"Last", "d0000000-0000-4000-8000-000000000002"}});
  must_apply(A{A::ImportSheets{{ImportedSheet{"I1", "d0000000-0000-4000-8000-000000000003", {CellWrite{1, 1, "=1", "text"}}},
                                ImportedSheet{"I2", "d0000000-0000-4000-8000-000000000004", {}}}}});
  EXPECT_EQ(doc::sheet_names(doc_),
            (std::vector<std::string>{"B", "A", "Copy", "C", "Start", "Last", "I1", "I2"}));
  EXPECT_EQ(inputs("d0000000-0000-4000-8000-000000000003"), (Cells{{"B2", "=1"}}));
  EXPECT_EQ(formats("d0000000-0000-4000-8000-000000000003"), (Cells{{"B2", "text"}}));
}

// SetCell with no format keeps the stored one, while "general" is stored as its own text instead
// of clearing it. SetDocSettings takes currency, date and time formats, the reverse of the
// DocSettings field order, and an empty one clears all three.
TEST_F(ApplyTest, CellFormatsAndSettings) {
  must_apply(A{A::SetCell{0, kA, 1, 1, "5", "currency:EUR"}});
  must_apply(A{A::SetCell{0, kA, 1, 1, "6", std::nullopt}});
  EXPECT_EQ(stored_format(1, 1), "currency:EUR");
  must_apply(A{A::SetCell{0, kA, 1, 1, "7", "general"}});
  EXPECT_EQ(stored_format(1, 1), "general");
  must_apply(A{A::SetFormats{0, kA, {FormatWrite{2, 2, "time:H12"}, FormatWrite{3, 3, "boolean"}}}});
  EXPECT_EQ(formats(kA), (Cells{{"C3", "time:H12"}, {"D4", "boolean"}}));
  // The index field is never read: the identity decides the sheet.
  must_apply(A{A::SetCell{2, kB, 0, 0, "on B", std::nullopt}});
  EXPECT_EQ(inputs(kB), (Cells{{"A1", "on B"}}));

  must_apply(A{A::SetDocSettings{model::Currency::JPY, model::DateFormat::Long, model::TimeFormat::H12}});
  EXPECT_EQ(doc::read_doc_settings(doc_),
            (doc::DocSettings{model::TimeFormat::H12, model::DateFormat::Long, model::Currency::JPY}));
  must_apply(A{A::SetDocSettings{}});
  EXPECT_EQ(doc::read_doc_settings(doc_), doc::DocSettings{});
}

TEST_F(ApplyTest, CommentThreads) {
  // Each of the four thread actions on an absent thread is refused with the same message.
  expect_refused(A{A::ReplyComment{0, kA, kM1, kR1, "Bob", "Hi"}}, refusal::kCommentThreadGone);
  expect_refused(A{A::EditComment{0, kA, kM1, "x"}}, refusal::kCommentThreadGone);
  expect_refused(A{A::DeleteComment{0, kA, kM1}}, refusal::kCommentThreadGone);
  expect_refused(A{A::SetCommentResolved{0, kA, kM1, true}}, refusal::kCommentThreadGone);

  must_apply(A{A::PutComment{0, kA, kM1, 1, 1, 2, 2, "Ann", "Check"}});
  must_apply(A{A::ReplyComment{0, kA, kM1, kR1, "Bob", "Done"}});
  must_apply(A{A::SetCommentResolved{0, kA, kM1, true}});
  // Editing the body after resolving keeps the thread resolved, as the expected value shows.
  must_apply(A{A::EditComment{0, kA, kM1, "Checked"}});
  EXPECT_EQ(comment(kM1),
            (doc::SheetComment{kM1, "Ann", "Checked", true, {1, 1, 2, 2}, {doc::CommentReply{kR1, "Bob", "Done"}}}));
  // Writing the thread again reopens it and keeps its replies.
  must_apply(A{A::PutComment{0, kA, kM1, 0, 0, 0, 0, "Ann", "Again"}});
  EXPECT_EQ(comment(kM1), (doc::SheetComment{kM1, "Ann", "Again", false, {0, 0, 0, 0}, {doc::CommentReply{kR1, "Bob", "Done"}}}));
  must_apply(A{A::DeleteComment{0, kA, kM1}});
  EXPECT_FALSE(comment(kM1));
}

TEST_F(ApplyTest, AReplyIdentityBelongsToOneThread) {
  must_apply(A{A::PutComment{0, kA, kM1, 0, 0, 0, 0, "Ann", "One"}});
  must_apply(A{A::PutComment{0, kA, kM2, 1, 1, 1, 1, "Ann", "Two"}});
  must_apply(A{A::ReplyComment{0, kA, kM1, kR1, "Bob", "First"}});
  // kR1 already belongs to kM1, so reusing it under kM2 is refused.
  expect_refused(A{A::ReplyComment{0, kA, kM2, kR1, "Bob", "Stolen"}}, refusal::kReplyIdentityExists);
  // The same reply under the same thread is written again.
  must_apply(A{A::ReplyComment{0, kA, kM1, kR1, "Bob", "Edited"}});
  EXPECT_EQ(comment(kM1)->replies, (std::vector<doc::CommentReply>{{kR1, "Bob", "Edited"}}));

  // A stored reply that the reader skips (no author) still owns its identity.
  auto replies = *doc::sheet_child_map(doc_, 0, doc::keys::kCommentReplies);
  // A reply map holding only a parent identity, with no author or body, written directly.
  auto hidden = doc::get_or_create_map(doc_, replies, kR2);
  EXPECT_TRUE(doc::put_scalar(doc_, hidden, doc::keys::kParentId, kM2));
  doc_.commit();
  expect_refused(A{A::ReplyComment{0, kA, kM1, kR2, "Bob", "Mine"}}, refusal::kReplyIdentityExists);

  // So does a reply in the nested layout of another thread.
  put_nested_comment(kM3, {5, 5, 5, 5}, {"e0000000-0000-4000-8000-000000000001"});
  expect_refused(A{A::ReplyComment{0, kA, kM1, "e0000000-0000-4000-8000-000000000001", "Bob", "Mine"}},
                 refusal::kReplyIdentityExists);
}

TEST_F(ApplyTest, RowChangesMoveNestedRepliesWithoutListingThemTwice) {
  // Both replies read as "nested b0" (see put_nested_comment).
  put_nested_comment(kM1, {0, 3, 1, 4}, {kR1, kR2});
  ASSERT_EQ(comment(kM1)->replies.size(), 2u);
  must_apply(A{A::InsertRow{0, kA, 0}});
  auto moved = comment(kM1);
  ASSERT_TRUE(moved);
  // The range shifts down one row, and the two replies are listed once each; the count is still
  // two after the row is deleted again.
  EXPECT_EQ(moved->range, (CellRange{0, 4, 1, 5}));
  EXPECT_EQ(moved->replies, (std::vector<doc::CommentReply>{{kR1, "Bob", "nested b0"}, {kR2, "Bob", "nested b0"}}));
  must_apply(A{A::DeleteRow{0, kA, 0}});
  EXPECT_EQ(comment(kM1)->replies.size(), 2u);
}


// Everything a reader of the workbook sees: sheet names and colours, each sheet's inputs, formats, charts
// and comments, and the settings.
std::string workbook_view(crdt::Document& doc) {
  std::string out;
  // A sheet with no resource id shows "-" and one with no colour shows 99. Inputs and formats of a
  // position are joined on one line under its A1 name, charts show only their rows and comments
  // their first row and reply count. Settings show currency and date format, not the time format.
  for (std::uint64_t i = 0; i < doc::sheet_count(doc); ++i) {
    out += doc::sheet_names(doc)[i] + " " + doc::sheet_resource_id(doc, i).value_or("-") + " " +
           std::to_string(doc::sheet_color(doc, i).value_or(99)) + "\n";
    auto snapshot = doc::read_sheet_snapshot(doc, i, model::Currency::USD);
    std::map<model::CellRef, std::string> cells;
    for (const auto& [ref, raw] : snapshot.inputs) cells[ref] += raw;
    for (const auto& [ref, format] : snapshot.formats) cells[ref] += " fmt " + model::format_id_string(format);
    for (const auto& [ref, text] : cells) out += model::cell_a1_name(ref.col, ref.row) + "=" + text + "\n";
    for (const auto& chart : doc::read_sheet_charts(doc, i)) {
      out += "chart " + chart.id + " " + chart.title + " " + std::to_string(chart.range.r0) + ":" + std::to_string(chart.range.r1) + "\n";
    }
    for (const auto& comment : doc::read_sheet_comments(doc, i)) {
      out += "comment " + comment.id + " " + comment.body + " " + std::to_string(comment.range.r0) + " replies " +
             std::to_string(comment.replies.size()) + "\n";
    }
  }
  auto settings = doc::read_doc_settings(doc);
  out += "settings " + std::string(settings.currency ? model::currency_code(*settings.currency) : "-") + " " +
         std::string(settings.date_format ? model::date_format_name(*settings.date_format) : "-") + "\n";
  return out;
}

// Each case fails on text that is not UTF-8 after earlier writes of the same action went through.
// It must return the document error, leave the heads and the whole view unchanged, and let the
// next action apply and survive a save and reload.
TEST_F(ApplyTest, AWriteRefusedMidwayLeavesTheWorkbookAsItWas) {
  put_rows(kA, {{"1", "=A1+1"}, {"x"}});
  must_apply(A{A::PutChart{0, kA, kChart, "T", "line", 0, 0, 1, 1}});
  must_apply(A{A::PutComment{0, kA, kM1, 0, 1, 0, 1, "Ann", "note"}});
  must_apply(A{A::SetDocSettings{model::Currency::EUR, std::nullopt, std::nullopt}});
  const std::string bad = "ok\xC3\x28";  // not UTF-8: validation lets it through, the document refuses it
  const kesp_actions::ActionError refused = kesp_actions::ActionError::document(crdt::Error{"text is not valid utf-8"});
  struct Case {
    std::string what;
    A action;
  };
  const Case cases[] = {
      {"the third of four cells", A{A::SetCells{0, kA, {CellWrite{0, 0, "changed", "percent"}, CellWrite{5, 5, "new", {}},
                                                        CellWrite{6, 6, bad, {}}, CellWrite{7, 7, "late", {}}}}}},
      {"the second sheet of an import",
       A{A::ImportSheets{{ImportedSheet{"I1", kFresh, {CellWrite{0, 0, "in", "text"}}},
                          ImportedSheet{"I2", "d0000000-0000-4000-8000-000000000001", {CellWrite{1, 1, bad, {}}}}}}}},
      {"a new sheet's name", A{A::InsertSheet{0, kB, std::nullopt, bad, kFresh}}},
      {"a sheet's new name", A{A::RenameSheet{0, kA, bad}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Heads and view are captured before each attempt, so a partial write would show in either.
    const crdt::Heads heads = doc_.heads();
    const std::string before = workbook_view(doc_);
    auto result = apply(c.action);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), refused);
    EXPECT_EQ(doc_.heads(), heads);
    EXPECT_EQ(workbook_view(doc_), before);
    // The workbook goes on: the next action applies and is one change on top of the old heads.
    must_apply(A{A::SetCell{0, kB, 0, 0, c.what, std::nullopt}});
    // Loading the saved bytes must read the same as the live document.
    auto loaded = crdt::Document::load(doc_.save());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(workbook_view(*loaded), workbook_view(doc_));
  }
}

TEST_F(ApplyTest, RowChangesWriteOnlyWhatMoves) {
  // A long column of distinct values and a formula column beside it; an insertion near the bottom.
  std::vector<std::vector<std::string>> rows;
  // Row r holds r in column A, the sum in B1 alone and "same" in column C: 40 + 1 + 40 = 81
  // inputs, the count that must hold after the insertion too.
  for (int r = 0; r < 40; ++r) rows.push_back({std::to_string(r), r == 0 ? "=SUM(A1:A40)" : "", "same"});
  put_rows(kA, rows);
  must_apply(A{A::PutComment{0, kA, kM1, 2, 1, 2, 2, "Ann", "above"}});
  must_apply(A{A::PutChart{0, kA, kChart, "T", "column", 0, 0, 0, 39}});
  // Forked before the insertion, so the edits made on it below are concurrent with it.
  crdt::Document other = doc_.fork();
  // The save size before the change; its growth bounds how much the insertion wrote.
  const std::size_t before = doc_.save().size();
  must_apply(A{A::InsertRow{0, kA, 35}});
  // Rows 36-40 of column A move down one, column C's texts are all "same" and only gain a cell, B1's formula
  // grows, the chart's last row moves; the cells above and the comment are not written.
  const std::size_t grown = doc_.save().size() - before;
  const Cells after = inputs(kA);
  EXPECT_EQ(after.count("A36"), 0u);
  EXPECT_EQ(after.count("C36"), 0u);
  EXPECT_EQ(after.at("A35"), "34");
  EXPECT_EQ(after.at("A37"), "35");
  EXPECT_EQ(after.at("A41"), "39");
  EXPECT_EQ(after.at("C41"), "same");
  EXPECT_EQ(after.at("B1"), "=SUM(A1:A41)");
  // Still 81, since the inserted row 36 holds nothing.
  EXPECT_EQ(after.size(), 81u);
  EXPECT_EQ(chart_rect(kChart), (CellRange{0, 0, 0, 40}));
  // Edits made meanwhile to an unmoved cell and to the comment's text survive the merge.
  ASSERT_TRUE(apply_sheets_action(other, A{A::SetCell{0, kA, 0, 3, "edited", std::nullopt}}));
  ASSERT_TRUE(apply_sheets_action(other, A{A::EditComment{0, kA, kM1, "edited note"}}));
  ASSERT_TRUE(doc_.merge(other));
  EXPECT_EQ(inputs(kA)["A4"], "edited");
  EXPECT_EQ(comment(kM1)->body, "edited note");
  EXPECT_EQ(chart_rect(kChart), (CellRange{0, 0, 0, 40}));
  EXPECT_LT(grown, 600u) << "a row inserted above five moved cells";
}

// The re-keying of a row or column change as clearing every old position and writing every moved cell
// gives it: kept here as the reference that the writes must read back as.
void rekey_whole(crdt::Document& doc, std::uint64_t sheet, bool rows, bool insert, std::uint32_t at) {
  // The snapshot is read with the USD fallback currency.
  const doc::SheetSnapshot snapshot = doc::read_sheet_snapshot(doc, sheet, model::Currency::USD);
  // An insertion moves every position at or after at up by one; a deletion drops the position at
  // at and moves later ones down, so deleting row 3 drops row 3 and moves row 5 to row 4.
  const auto move = [&](model::CellRef ref) -> std::optional<model::CellRef> {
    std::uint32_t& c = rows ? ref.row : ref.col;
    if (insert) {
      if (c >= at) ++c;
    } else if (c == at) {
      return std::nullopt;
    } else if (c > at) {
      --c;
    }
    return ref;
  };
  const auto rewrite = [&](std::string_view raw) {
    if (rows) return insert ? formula::rewrite_formula_for_insert_row(raw, at) : formula::rewrite_formula_for_delete_row(raw, at);
    return insert ? formula::rewrite_formula_for_insert_column(raw, at) : formula::rewrite_formula_for_delete_column(raw, at);
  };
  std::map<model::CellRef, std::string> inputs;
  std::map<model::CellRef, model::NumberFormat> formats;
  // Positions holding an input, a format or both, each cleared once.
  std::map<model::CellRef, bool> old_positions;
  for (const auto& [ref, raw] : snapshot.inputs) {
    old_positions[ref] = true;
    if (auto to = move(ref)) inputs[*to] = rewrite(raw);
  }
  for (const auto& [ref, format] : snapshot.formats) {
    old_positions[ref] = true;
    if (auto to = move(ref)) formats[*to] = format;
  }
  // Every old position is cleared before any moved cell is written, so a cell moved onto another
  // cell's old position is not wiped afterwards.
  for (const auto& [ref, _] : old_positions) {
    ASSERT_TRUE(doc::write_cell_input(doc, sheet, ref.col, ref.row, ""));
    ASSERT_TRUE(doc::write_cell_format(doc, sheet, ref.col, ref.row, {}));
  }
  for (const auto& [ref, raw] : inputs) ASSERT_TRUE(doc::write_cell_input(doc, sheet, ref.col, ref.row, raw));
  for (const auto& [ref, format] : formats) ASSERT_TRUE(doc::write_cell_format(doc, sheet, ref.col, ref.row, format));
  doc.commit();
}

// Every sheet as readers take it, with a fallback currency that shows which formats took it.
std::vector<doc::SheetSnapshot> sheets_read(const crdt::Document& doc, model::Currency fallback) {
  std::vector<doc::SheetSnapshot> out;
  // Only sheet indexes 0 to 2 are read.
  for (std::uint64_t i = 0; i < 3; ++i) out.push_back(doc::read_sheet_snapshot(doc, i, fallback));
  return out;
}

// The document reads as the reference does, cell for cell, and so does its saved and reloaded file.
void expect_reads_as(crdt::Document& doc, crdt::Document& reference) {
  // Both fallbacks are compared, so formats that take the fallback currency must agree under
  // either.
  for (model::Currency fallback : {model::Currency::USD, model::Currency::EUR}) {
    EXPECT_EQ(sheets_read(doc, fallback), sheets_read(reference, fallback));
  }
  auto loaded = crdt::Document::load(doc.save());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(sheets_read(*loaded, model::Currency::EUR), sheets_read(reference, model::Currency::EUR));
  EXPECT_EQ(workbook_view(*loaded), workbook_view(reference));
}

TEST_F(ApplyTest, RowAndColumnChangesReadAsTheWholeReKeying) {
  // Filled formula columns with relative, absolute and mixed references, texts that look like
  // references, formats with and without inputs, and content on the grid's last row and column.
  std::vector<std::vector<std::string>> rows;
  // Row 2, for example, holds 2, =SUM(A$1:A2), =$A$1*A2+$B2, =VLOOKUP(A2,$A$1:$B$6,2,FALSE),
  // "same" and the lower-case =d2.
  for (int r = 1; r <= 6; ++r) {
    const std::string n = std::to_string(r);
    rows.push_back({n, "=SUM(A$1:A" + n + ")", "=$A$1*A" + n + "+$B" + n, "=VLOOKUP(A" + n + ",$A$1:$B$6,2,FALSE)",
                    r % 2 ? "a1" : "same", "=d" + n});
  }
  put_rows(kA, rows);
  put_rows(kB, {{"=A!A1", "1"}});
  // G1 to G3 hold formats with and without inputs, and B4 keeps its formula while gaining the
  // number format.
  must_apply(A{A::SetCells{0, kA, {CellWrite{6, 0, "5", "currency:EUR"}, CellWrite{6, 1, "", "percent"},
                                   CellWrite{6, 2, "7", "date:ISO"}, CellWrite{1, 3, "=SUM(A$1:A4)", "number"}}}});
  // Next to the grid's edges, where an insertion moves them onto the last row or column.
  must_apply(A{A::SetCells{0, kA, {CellWrite{16'382, 3, "edge", "text"}, CellWrite{2, 1'048'574, "=C1", {}},
                                   CellWrite{16'382, 5, "=A1+XFC4", {}}, CellWrite{4, 1'048'574, "last", {}}}}});
  // Stored as older copies or other programs leave them: currency ids without a known code (with and
  // without an input), a position holding only the General format, a format text that is no id.
  auto cells = *doc::sheet_cells_map(doc_, 0);
  // Writes the raw and format keys directly; with no raw text the position holds only a format.
  const auto store = [&](std::uint32_t col, std::uint32_t row, std::optional<std::string> raw, std::string fmt) {
    auto cell = doc::get_or_create_map(doc_, cells, doc::cell_key(col, row));
    if (raw) {
      EXPECT_TRUE(doc::put_scalar(doc_, cell, doc::keys::kRaw, *raw));
    }
    EXPECT_TRUE(doc::put_scalar(doc_, cell, doc::keys::kFormat, fmt));
  };
  store(7, 0, "12", "currency");
  store(7, 2, std::nullopt, "currency:XYZ");
  store(7, 4, "", "currency");
  store(8, 1, std::nullopt, "general");
  store(8, 3, "text only", "no format");
  doc_.commit();

  struct Change {
    bool rows;
    bool insert;
    std::uint32_t at;
  };
  struct Case {
    std::string what;
    std::vector<Change> changes;  // each read back after it is made
  };
  const Case cases[] = {
      {"insert the first row and delete it", {{true, true, 0}, {true, false, 0}}},
      {"insert a row inside the formulas and delete it", {{true, true, 2}, {true, false, 2}}},
      {"insert a row below the formulas", {{true, true, 9}}},
      {"delete the first row", {{true, false, 0}}},
      {"delete a row inside the formulas", {{true, false, 3}}},
      {"delete a row below the formulas", {{true, false, 9}}},
      {"delete the row before the last", {{true, false, 1'048'574}}},
      {"insert a row before the last, then delete the last", {{true, true, 1'048'574}, {true, false, 1'048'575}}},
      {"insert the first column and delete it", {{false, true, 0}, {false, false, 0}}},
      {"insert a column inside", {{false, true, 2}}},
      {"insert a column after everything", {{false, true, 16'000}}},
      {"delete the first column", {{false, false, 0}}},
      {"delete a column inside", {{false, false, 3}}},
      {"delete the column holding the odd formats", {{false, false, 7}}},
      {"delete the column before the last", {{false, false, 16'382}}},
      {"insert a column before the last, then delete the last", {{false, true, 16'382}, {false, false, 16'383}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One fork takes apply_sheets_action and the other rekey_whole, and both are compared after
    // every change of the case.
    crdt::Document doc = doc_.fork();
    crdt::Document reference = doc_.fork();
    for (const Change& change : c.changes) {
      const A action = change.rows ? (change.insert ? A{A::InsertRow{0, kA, change.at}} : A{A::DeleteRow{0, kA, change.at}})
                                   : (change.insert ? A{A::InsertColumn{0, kA, change.at}}
                                                    : A{A::DeleteColumn{0, kA, change.at}});
      auto done = apply_sheets_action(doc, action);
      ASSERT_TRUE(done) << done.error().display();
      rekey_whole(reference, 0, change.rows, change.insert, change.at);
      expect_reads_as(doc, reference);
    }
  }
}

TEST_F(ApplyTest, ChangesOfALargeSheetPlannedInStretchesReadAsTheWholeReKeying) {
  // Enough cells to be planned in several stretches of positions (the first stretches end inside
  // column B), changed on and beside a stretch's first cell, where a deleted cell starts the stretch.
  constexpr std::uint32_t kRows = 11'000;
  std::vector<CellWrite> writes;
  // Column A holds r mod 97, column B a chain where each cell adds the one above to its row's A,
  // and column C "t" except on every third row, which refers to C$1.
  for (std::uint32_t r = 1; r <= kRows; ++r) {
    const std::string n = std::to_string(r);
    writes.push_back(CellWrite{0, r - 1, std::to_string(r % 97), {}});
    writes.push_back(CellWrite{1, r - 1, r == 1 ? "=A1" : "=B" + std::to_string(r - 1) + "+A" + n, {}});
    writes.push_back(CellWrite{2, r - 1, r % 3 ? "t" : "=C$1", {}});
    // Flushed at 3'000 writes, which is 1'000 rows of three cells per SetCells.
    if (writes.size() >= 3'000) {
      must_apply(A{A::SetCells{0, kA, writes}});
      writes.clear();
    }
  }
  must_apply(A{A::SetCells{0, kA, writes}});
  // Formats on B5500 and B5501, beside the rows the cases change.
  must_apply(A{A::SetFormats{0, kA, {FormatWrite{1, 5'499, "percent"}, FormatWrite{1, 5'500, "number"}}}});
  struct Case {
    std::string what;
    bool rows;
    bool insert;
    std::uint32_t at;
  };
  const Case cases[] = {
      {"delete the row of a stretch's first cell", true, false, 5'500},
      {"insert a row above a stretch's first cell", true, true, 5'499},
      {"delete the column where a stretch starts", false, false, 1},
      {"insert a column before it", false, true, 1},
      {"delete the first column", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same actor as the threaded fork below, so the two saves can be compared byte for byte.
    crdt::Document doc = doc_.fork_with_actor(crdt::ActorId{{7}});
    crdt::Document reference = doc_.fork();
    const A action = c.rows ? (c.insert ? A{A::InsertRow{0, kA, c.at}} : A{A::DeleteRow{0, kA, c.at}})
                            : (c.insert ? A{A::InsertColumn{0, kA, c.at}} : A{A::DeleteColumn{0, kA, c.at}});
    auto done = apply_sheets_action(doc, action);
    ASSERT_TRUE(done) << done.error().display();
    rekey_whole(reference, 0, c.rows, c.insert, c.at);
    EXPECT_EQ(sheets_read(doc, model::Currency::EUR), sheets_read(reference, model::Currency::EUR));
    // Planned on other threads while this one writes, the change is the same change.
    crdt::Document threaded = doc_.fork_with_actor(crdt::ActorId{{7}});
    // The runner is set for this one apply and reset to nullptr afterwards, so later applies run
    // without it.
    formula::set_parts_runner(&support::run_parts);
    done = apply_sheets_action(threaded, action);
    formula::set_parts_runner(nullptr);
    ASSERT_TRUE(done) << done.error().display();
    // Planning with the runner must produce exactly the same saved bytes.
    EXPECT_EQ(threaded.save(), doc.save());
  }
}

TEST_F(ApplyTest, RandomRowAndColumnChangesReadAsTheWholeReKeying) {
  // Running sums and lookups into a table beside them, changed and typed into at random.
  std::vector<std::vector<std::string>> rows;
  for (int r = 1; r <= 12; ++r) {
    const std::string n = std::to_string(r);
    rows.push_back({std::to_string(r * 3 % 7), "=SUM(A$1:A" + n + ")", std::to_string(r % 5 + 1),
                    "=VLOOKUP(C" + n + ",$E$1:$F$5,2,FALSE)", r <= 5 ? std::to_string(r) : "", r <= 5 ? "v" + n : ""});
  }
  put_rows(kA, rows);
  must_apply(A{A::SetFormats{0, kA, {FormatWrite{1, 2, "currency:GBP"}, FormatWrite{3, 4, "percent"}}}});
  crdt::Document reference = doc_.fork();
  // The fixed seed makes every run take the same sequence of steps.
  std::mt19937 random(20240611);
  // Picks a value below the bound by taking the generator output modulo it.
  const auto pick = [&](std::uint32_t below) { return static_cast<std::uint32_t>(random() % below); };
  for (int step = 0; step < 60; ++step) {
    // Kind 0 inserts a row, 1 deletes a row, 2 inserts a column, 3 deletes a column and 4 types
    // into a cell; rows are picked from 0 to 15 and columns from 0 to 7.
    const std::uint32_t kind = pick(5);
    const std::uint32_t at = pick(kind < 2 ? 16 : 8);
    SCOPED_TRACE(std::to_string(step) + ": kind " + std::to_string(kind) + " at " + std::to_string(at));
    if (kind == 4) {
      const std::string raw = pick(2) ? std::to_string(pick(100)) : "=SUM(A1:A" + std::to_string(at + 1) + ")";
      // A number or a SUM up to the picked row, typed into one of columns 0 to 6 and applied the
      // same way to both documents.
      const A typed{A::SetCell{0, kA, pick(7), at, raw, std::nullopt}};
      ASSERT_TRUE(apply_sheets_action(doc_, typed));
      ASSERT_TRUE(apply_sheets_action(reference, typed));
    } else {
      const bool rows_change = kind < 2;
      const bool insert = kind % 2 == 0;
      const A action = rows_change ? (insert ? A{A::InsertRow{0, kA, at}} : A{A::DeleteRow{0, kA, at}})
                                   : (insert ? A{A::InsertColumn{0, kA, at}} : A{A::DeleteColumn{0, kA, at}});
      ASSERT_TRUE(apply_sheets_action(doc_, action));
      rekey_whole(reference, 0, rows_change, insert, at);
    }
    EXPECT_EQ(sheets_read(doc_, model::Currency::EUR), sheets_read(reference, model::Currency::EUR));
    // Every tenth step also compares under both fallbacks and after a save and reload.
    if (step % 10 == 9) expect_reads_as(doc_, reference);
  }
}

}  // namespace
}  // namespace sheets::actions
