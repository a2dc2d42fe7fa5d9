/*
 * Tests how charts and comments are stored as maps keyed by identity under a sheet and read back
 * sorted by identity. The Annotations fixture appends one sheet, and it writes entries by hand to
 * show which stored shapes the readers skip and which they accept. MergedCopies forks a base
 * document, whose sheet has no annotation maps, into two actors. Each fork creates its own maps,
 * so after the merge one key of the sheet holds two copies. Writers return true even when the
 * sheet or the target entry is absent.
 */
#include "doc/annotations.h"

#include <gtest/gtest.h>

#include "doc/layout.h"
#include "doc/sheet_list.h"
#include "doc_fixture.h"

namespace sheets::doc {
namespace {

using namespace sheets::doc::testing;

// Column chart over corners {0,1,2,3}; the default title makes two calls with one identity compare
// equal.
SheetChart chart(std::string id, std::string title = "T") {
  return SheetChart{std::move(id), std::move(title), kChartColumn, {0, 1, 2, 3}};
}

SheetComment comment(std::string id, std::string body = "b") {
  // Author "ann", unresolved, range {1,1,2,2} and no replies, which is how read_sheet_comments
  // returns a comment stored without replies.
  return SheetComment{std::move(id), "ann", std::move(body), false, {1, 1, 2, 2}, {}};
}

// Identities in the order read_sheet_charts returns them for sheet 0, so tests can check which
// entries survive reading.
std::vector<std::string> chart_ids(crdt::Document& doc) {
  std::vector<std::string> ids;
  for (const SheetChart& c : read_sheet_charts(doc, 0)) ids.push_back(c.id);
  return ids;
}

class Annotations : public ::testing::Test {
 protected:
  // Sheet 0 exists before each test; every call with index 0 targets it, and index 4 names no
  // sheet.
  void SetUp() override { EXPECT_TRUE(append_sheet(doc, "S", "id-s")); }
  // A chart map written directly, with one field replaced or removed.
  crdt::ObjId raw_chart(std::string_view id) {
    crdt::ObjId map = must(doc.put_object(*sheet_child_map(doc, 0, keys::kCharts), id, crdt::ObjType::Map));
    (void)doc.put(map, keys::kTitle, std::string("t"));
    (void)doc.put(map, keys::kKind, std::string("column"));
    // All four corners set to 1 form a valid one-cell range, so each case below breaks exactly one
    // field.
    for (auto key : {keys::kFirstColumn, keys::kFirstRow, keys::kLastColumn, keys::kLastRow}) {
      (void)doc.put(map, key, std::int64_t{1});
    }
    return map;
  }

  crdt::Document doc{actor(1)};
};

// Writing an existing identity ("b") replaces that entry. Reading sorts by identity, not by
// insertion order. Deleting a missing identity, reading sheet 4 and writing to sheet 4 all succeed
// without effect.
TEST_F(Annotations, ChartsRoundTripSortedByIdentity) {
  EXPECT_TRUE(put_chart(doc, 0, chart("b")));
  EXPECT_TRUE(put_chart(doc, 0, SheetChart{"a", "", kChartLine, {4, 5, 6, 7}}));
  EXPECT_TRUE(put_chart(doc, 0, chart("c")));
  EXPECT_TRUE(put_chart(doc, 0, chart("b", "replaced")));
  EXPECT_EQ(read_sheet_charts(doc, 0), (std::vector<SheetChart>{SheetChart{"a", "", kChartLine, {4, 5, 6, 7}},
                                                                chart("b", "replaced"), chart("c")}));
  EXPECT_TRUE(delete_chart(doc, 0, "b"));
  EXPECT_TRUE(delete_chart(doc, 0, "missing"));
  EXPECT_EQ(chart_ids(doc), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(read_sheet_charts(doc, 4).empty());
  EXPECT_TRUE(put_chart(doc, 4, chart("nowhere")));
}

TEST_F(Annotations, UnreadableChartsAreSkipped) {
  struct Case {
    const char* what;
    std::string_view key;
    std::optional<crdt::Scalar> value;  // none: the key is removed
  };
  // The kind must be text naming a known kind, in exact case. The title must be present and be
  // text. Corners must fit in 32 unsigned bits, so -1 and 4'294'967'296 (2^32, one past the
  // maximum) are both rejected.
  const Case cases[] = {
      {"kind in other case", keys::kKind, std::string("Column")},
      {"unknown kind", keys::kKind, std::string("pie")},
      {"kind not a text", keys::kKind, std::int64_t{0}},
      {"no title", keys::kTitle, std::nullopt},
      {"title not a text", keys::kTitle, std::int64_t{1}},
      {"negative corner", keys::kFirstColumn, std::int64_t{-1}},
      {"corner of 2^32", keys::kLastRow, std::int64_t{4'294'967'296}},
      {"corner missing", keys::kLastColumn, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case description doubles as the chart identity, so every broken chart has its own key.
    crdt::ObjId map = raw_chart(c.what);
    if (c.value) {
      (void)doc.put(map, c.key, *c.value);
    } else {
      (void)doc.delete_key(map, c.key);
    }
  }
  // Only the untouched chart is read, so each broken entry is dropped on its own rather than
  // failing the whole read.
  raw_chart("good");
  EXPECT_EQ(chart_ids(doc), (std::vector<std::string>{"good"}));
}

TEST_F(Annotations, CommentsRepliesAndEdits) {
  SheetComment first = comment("c1");
  first.replies = {CommentReply{"r2", "bob", "two"}, CommentReply{"r1", "cy", "one"}};
  EXPECT_TRUE(put_comment(doc, 0, first));
  EXPECT_TRUE(put_comment(doc, 0, comment("c0")));
  // A reply to a comment identity that does not exist is still stored; a later step finds "r9" in
  // the replies map.
  EXPECT_TRUE(put_comment_reply(doc, 0, "ghost", CommentReply{"r9", "x", "orphan"}));

  EXPECT_TRUE(set_comment_body(doc, 0, "c1", "edited"));
  EXPECT_TRUE(set_comment_resolved(doc, 0, "c1", true));
  // The heads are captured so the next two edits of an unknown comment can be shown to add no
  // change.
  crdt::Heads before = doc.heads();
  EXPECT_TRUE(set_comment_body(doc, 0, "nobody", "x"));
  EXPECT_TRUE(set_comment_resolved(doc, 0, "nobody", true));
  EXPECT_EQ(doc.heads(), before) << "editing a missing comment creates nothing";

  // Comments come back sorted by identity (c0 before c1), and replies come back sorted by identity
  // (r1 before r2) even though r2 was written first.
  auto comments = read_sheet_comments(doc, 0);
  ASSERT_EQ(comments.size(), 2u);
  EXPECT_EQ(comments[0], comment("c0"));
  SheetComment expected = comment("c1", "edited");
  expected.resolved = true;
  expected.replies = {CommentReply{"r1", "cy", "one"}, CommentReply{"r2", "bob", "two"}};
  EXPECT_EQ(comments[1], expected);

  // Deleting the orphan's thread identity still removes the orphan; other replies stay.
  EXPECT_TRUE(delete_comment(doc, 0, "ghost"));
  // Replies live in a sheet-level map of their own, keyed by reply identity, apart from the
  // comments map.
  crdt::ObjId replies = *sheet_child_map(doc, 0, keys::kCommentReplies);
  EXPECT_FALSE(has_key(doc, replies, "r9"));
  EXPECT_TRUE(delete_comment(doc, 0, "c1"));
  EXPECT_EQ(read_sheet_comments(doc, 0), (std::vector<SheetComment>{comment("c0")}));
  // Deleting c1 also removed r1 and r2, leaving the replies map empty; value_or(99) makes a
  // missing map fail the check.
  EXPECT_EQ(doc.length(replies).value_or(99), 0u);
}

// A resolved flag stored as the integer 1 or the text "true" reads as false, not as an error. A
// comment without an author is not read at all, which is why only two comments come back.
TEST_F(Annotations, CommentLeniency) {
  EXPECT_TRUE(put_comment(doc, 0, comment("int-resolved")));
  EXPECT_TRUE(put_comment(doc, 0, comment("text-resolved")));
  EXPECT_TRUE(put_comment(doc, 0, comment("no-author")));
  crdt::ObjId comments = *sheet_child_map(doc, 0, keys::kComments);
  (void)doc.put(*get_map(doc, comments, "int-resolved"), keys::kResolved, std::int64_t{1});
  (void)doc.put(*get_map(doc, comments, "text-resolved"), keys::kResolved, std::string("true"));
  (void)doc.delete_key(*get_map(doc, comments, "no-author"), keys::kAuthor);
  // Nested replies: one readable, one without a body.
  crdt::ObjId nested = put_map_object(doc, *get_map(doc, comments, "int-resolved"), keys::kNestedReplies,
                                      crdt::ObjType::Map);
  crdt::ObjId good = put_map_object(doc, nested, "n1", crdt::ObjType::Map);
  (void)doc.put(good, keys::kAuthor, std::string("a"));
  (void)doc.put(good, keys::kBody, std::string("b"));
  crdt::ObjId bad = put_map_object(doc, nested, "n0", crdt::ObjType::Map);
  (void)doc.put(bad, keys::kAuthor, std::string("a"));
  // The same reply in both layouts is listed twice.
  EXPECT_TRUE(put_comment_reply(doc, 0, "int-resolved", CommentReply{"n1", "a", "b"}));

  auto read = read_sheet_comments(doc, 0);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].id, "int-resolved");
  EXPECT_FALSE(read[0].resolved);
  // n0 has no body and is dropped. n1 is listed once from the nested map and once from the
  // sheet-level replies map.
  EXPECT_EQ(read[0].replies, (std::vector<CommentReply>{{"n1", "a", "b"}, {"n1", "a", "b"}}));
  EXPECT_EQ(read[1].id, "text-resolved");
  EXPECT_FALSE(read[1].resolved);
}

// Two copies of one workbook that each created a sheet's annotation maps, merged into `left`.
class MergedCopies : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sheet has no annotation maps, so each fork's first write creates its own map under the
    // same key, and the merge keeps both.
    insert_sheet_object(base, sheets_list(base), 0);  // a sheet without annotation maps
    base.commit();
    left = base.fork_with_actor(actor(2));
    right = base.fork_with_actor(actor(3));
  }
  void merge() {
    ASSERT_TRUE(left.merge(right).has_value());
    // Every merged test writes a chart on both forks so that two chart copies exist.
    ASSERT_EQ(sheet_child_maps(left, 0, keys::kCharts).size(), 2u);
  }
  // Which of the two forks wrote the first copy of the key in the merged document.
  crdt::Document& first_writer(std::string_view key) {
    // front() is the first copy in the merged order. If right's only copy has the same id, right
    // wrote it; otherwise left did.
    crdt::ObjId first = sheet_child_maps(left, 0, key).front();
    auto in_right = sheet_child_maps(right, 0, key);
    return !in_right.empty() && in_right.front() == first ? right : left;
  }

  crdt::Document base{actor(1)};
  crdt::Document left, right;
};

TEST_F(MergedCopies, ChartsReadFromEveryCopyFirstCopyWins) {
  EXPECT_TRUE(put_chart(left, 0, chart("from-left")));
  EXPECT_TRUE(put_chart(left, 0, chart("both", "left title")));
  EXPECT_TRUE(put_chart(right, 0, chart("from-right")));
  EXPECT_TRUE(put_chart(right, 0, chart("both", "right title")));
  merge();
  // "both" exists in both copies and the first copy's value wins. Which fork comes first is only
  // known after the merge, so the expected title is chosen at run time.
  std::string winner = &first_writer(keys::kCharts) == &left ? "left title" : "right title";
  EXPECT_EQ(read_sheet_charts(left, 0), (std::vector<SheetChart>{chart("both", winner), chart("from-left"),
                                                                 chart("from-right")}));

  // New charts go into the first copy; deletes reach every copy.
  EXPECT_TRUE(put_chart(left, 0, chart("new")));
  // put_chart writes into the first copy only.
  crdt::ObjId first = sheet_child_maps(left, 0, keys::kCharts).front();
  EXPECT_TRUE(has_key(left, first, "new"));
  EXPECT_TRUE(delete_chart(left, 0, "both"));
  for (const crdt::ObjId& copy : sheet_child_maps(left, 0, keys::kCharts)) EXPECT_FALSE(has_key(left, copy, "both"));
  EXPECT_EQ(chart_ids(left), (std::vector<std::string>{"from-left", "from-right", "new"}));
}

TEST_F(MergedCopies, UnreadableEntryInFirstCopyHidesTheIdentity) {
  EXPECT_TRUE(put_chart(left, 0, chart("x")));
  EXPECT_TRUE(put_chart(right, 0, chart("x")));
  merge();
  crdt::ObjId first = sheet_child_maps(left, 0, keys::kCharts).front();
  (void)left.put(*get_map(left, first, "x"), keys::kKind, std::string("pie"));
  EXPECT_TRUE(read_sheet_charts(left, 0).empty());
}

TEST_F(MergedCopies, CommentEditsAndDeletesReachEveryCopy) {
  // The charts are written only so that merge() finds its two chart copies.
  EXPECT_TRUE(put_chart(left, 0, chart("k")));  // both forks also create "charts", which `merge` checks
  EXPECT_TRUE(put_chart(right, 0, chart("k")));
  EXPECT_TRUE(put_comment(left, 0, comment("shared", "left")));
  EXPECT_TRUE(put_comment(left, 0, comment("keep")));
  EXPECT_TRUE(put_comment_reply(left, 0, "shared", CommentReply{"r-left", "a", "1"}));
  EXPECT_TRUE(put_comment_reply(left, 0, "keep", CommentReply{"r-keep", "a", "3"}));
  EXPECT_TRUE(put_comment(right, 0, comment("shared", "right")));
  EXPECT_TRUE(put_comment_reply(right, 0, "shared", CommentReply{"r-right", "b", "2"}));
  merge();
  // The comments and replies maps were also created by both forks, so each has two copies.
  ASSERT_EQ(sheet_child_maps(left, 0, keys::kComments).size(), 2u);
  ASSERT_EQ(sheet_child_maps(left, 0, keys::kCommentReplies).size(), 2u);

  auto read = read_sheet_comments(left, 0);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].id, "shared");
  // read[1] is "shared" because "keep" sorts first. Its replies are gathered from both reply
  // copies and sorted by identity.
  EXPECT_EQ(read[1].replies, (std::vector<CommentReply>{{"r-left", "a", "1"}, {"r-right", "b", "2"}}));

  EXPECT_TRUE(set_comment_body(left, 0, "shared", "edited"));
  EXPECT_TRUE(set_comment_resolved(left, 0, "shared", true));
  // Body and resolved edits are written to the entry in every copy, not only the first.
  for (const crdt::ObjId& copy : sheet_child_maps(left, 0, keys::kComments)) {
    auto map = get_map(left, copy, "shared");
    ASSERT_TRUE(map);
    EXPECT_EQ(get_text(left, *map, keys::kBody), "edited");
    EXPECT_EQ(get_bool(left, *map, keys::kResolved), true);
  }

  EXPECT_TRUE(delete_comment(left, 0, "shared"));
  for (const crdt::ObjId& copy : sheet_child_maps(left, 0, keys::kComments)) {
    EXPECT_FALSE(has_key(left, copy, "shared"));
  }
  std::vector<std::string> remaining;
  // Deleting "shared" removed its replies from both reply copies; only the reply of "keep" is left
  // anywhere.
  for (const crdt::ObjId& copy : sheet_child_maps(left, 0, keys::kCommentReplies)) {
    for (const std::string& key : left.keys(copy).value_or(std::vector<std::string>{})) remaining.push_back(key);
  }
  EXPECT_EQ(remaining, (std::vector<std::string>{"r-keep"}));
  ASSERT_EQ(read_sheet_comments(left, 0).size(), 1u);
  EXPECT_EQ(read_sheet_comments(left, 0)[0].replies, (std::vector<CommentReply>{{"r-keep", "a", "3"}}));
}

}  // namespace
}  // namespace sheets::doc
