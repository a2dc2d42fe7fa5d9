/*
 * Tests the sheet list of a workbook document: appending, inserting, deleting, moving,
 * duplicating, renaming and colouring sheets. It also checks how identity text, display names,
 * colours and the active index are read back from stored values of unexpected types. The fixture
 * holds one document for actor 1, and add_abc builds three sheets whose id order the tests compare
 * through ids(). fill_rich_sheet and expect_rich_content work as a pair: the first writes
 * everything a move or copy should carry plus some things it should drop, and the second checks
 * both. stored_cells reads the raw cell maps to show exactly how a duplicate wrote each cell.
 */
#include "doc/sheet_list.h"

#include <algorithm>
#include <span>

#include <gtest/gtest.h>

#include "doc/annotations.h"
#include "doc/cells.h"
#include "doc/layout.h"
#include "formula/evaluator.h"
#include "doc_fixture.h"

namespace sheets::doc {
namespace {

using namespace sheets::doc::testing;
using model::CellRef;
using model::NumberFormat;

class SheetList : public ::testing::Test {
 protected:
  // Sheets named A, B, C with identities id-a, id-b, id-c.
  void add_abc() {
    EXPECT_TRUE(append_sheet(doc, "A", "id-a"));
    EXPECT_TRUE(append_sheet(doc, "B", "id-b"));
    EXPECT_TRUE(append_sheet(doc, "C", "id-c"));
  }
  // "?" marks a sheet whose identity cannot be read, so a missing id still shows up in the
  // compared list.
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (std::uint64_t i = 0; i < sheet_count(doc); ++i) out.push_back(sheet_resource_id(doc, i).value_or("?"));
    return out;
  }

  crdt::Document doc{actor(1)};
};

// With no sheets, the active index still reads as 0, while delete and duplicate refuse.
TEST_F(SheetList, EmptyWorkbook) {
  EXPECT_EQ(sheet_count(doc), 0u);
  EXPECT_EQ(active_sheet_index(doc), 0u);
  EXPECT_TRUE(sheet_names(doc).empty());
  EXPECT_TRUE(sheet_colors(doc).empty());
  EXPECT_EQ(delete_sheet(doc, 0), false);
  EXPECT_EQ(duplicate_sheet(doc, 0, "x"), std::nullopt);
}

TEST_F(SheetList, AppendWritesIdentityNameAndEmptyMaps) {
  // append_sheet returns the new sheet's index, which is 0 for the first sheet.
  EXPECT_EQ(append_sheet(doc, "Budget", "id-budget"), 0u);
  auto sheet = sheet_object(doc, 0);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(get_text(doc, *sheet, keys::kResourceId), "id-budget");
  EXPECT_EQ(get_text(doc, *sheet, keys::kName), "Budget");
  // Every new sheet gets four empty maps; 99 is only a fallback that cannot equal 0.
  for (auto key : {keys::kCells, keys::kCharts, keys::kComments, keys::kCommentReplies}) {
    SCOPED_TRACE(key);
    auto map = raw_object(doc, *sheet, key, crdt::ObjType::Map);
    ASSERT_TRUE(map);
    EXPECT_EQ(doc.length(*map).value_or(99), 0u);
  }
  EXPECT_FALSE(has_key(doc, *sheet, keys::kColor));
}

TEST_F(SheetList, SheetWithoutIdentityUsesItsObjectIdText) {
  // Without a given identity, the sheet's own object-id text is stored as its resource id.
  EXPECT_EQ(add_sheet_named(doc, "Sheet1"), 0u);
  auto sheet = sheet_object(doc, 0);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(get_text(doc, *sheet, keys::kResourceId), sheet->to_text());

  // A sheet map that lacks the key is found under the same fallback text, which a move then writes down.
  crdt::ObjId bare = insert_sheet_object(doc, sheets_list(doc), 1);
  // The bare map has no resource id key, yet it reads and is found under its object-id text.
  EXPECT_EQ(sheet_resource_id(doc, 1), bare.to_text());
  EXPECT_EQ(find_sheet_index(doc, bare.to_text()), 1u);
  // After the move the sheet at index 0 holds the same identity text, now written as a key, so
  // lookups by that text keep working.
  EXPECT_TRUE(move_sheet(doc, 1, 0));
  auto moved = sheet_object(doc, 0);
  ASSERT_TRUE(moved);
  EXPECT_EQ(get_text(doc, *moved, keys::kResourceId), bare.to_text());
  EXPECT_EQ(find_sheet_index(doc, bare.to_text()), 0u);
  EXPECT_EQ(find_sheet_index(doc, "nobody"), std::nullopt);
}

TEST_F(SheetList, ActiveSheetIsClamped) {
  add_abc();
  struct Case {
    const char* what;
    crdt::Scalar stored;
    std::uint64_t expected;
  };
  // With three sheets, the index is clamped and truncated: 7 becomes the last index 2, -4 becomes
  // 0, and 1.9 becomes 1. A text value counts as unset and gives 0.
  const Case cases[] = {
      {"past the end", std::int64_t{7}, 2},   {"negative", std::int64_t{-4}, 0}, {"float", 1.9, 1},
      {"text", std::string("2"), 0},           {"in range", std::int64_t{1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    (void)doc.put(workbook_map(doc), keys::kActive, c.stored);
    EXPECT_EQ(active_sheet_index(doc), c.expected);
  }
}

TEST_F(SheetList, DisplayNamesFallBackToPosition) {
  add_abc();
  // An empty name and a non-text name both display as "Sheet" plus the 1-based position, giving
  // Sheet2 and Sheet3.
  EXPECT_TRUE(rename_sheet(doc, 1, ""));
  (void)doc.put(*sheet_object(doc, 2), keys::kName, std::int64_t{3});
  EXPECT_EQ(sheet_names(doc), (std::vector<std::string>{"A", "Sheet2", "Sheet3"}));
  EXPECT_TRUE(rename_sheet(doc, 1, "Renamed"));
  // Renaming a missing index still returns true and changes nothing.
  EXPECT_TRUE(rename_sheet(doc, 9, "Nowhere"));
  EXPECT_EQ(sheet_names(doc), (std::vector<std::string>{"A", "Renamed", "Sheet3"}));
}

TEST_F(SheetList, Colors) {
  add_abc();
  struct Case {
    const char* what;
    crdt::Scalar stored;
    std::optional<std::uint32_t> expected;
  };
  // 4'294'967'298 is 2^32 + 2, so keeping the low 32 bits gives 2; -1 wraps to 4'294'967'295. A
  // text value gives no colour.
  const Case cases[] = {
      {"palette index", std::int64_t{3}, 3u},
      {"low 32 bits", std::int64_t{4'294'967'298}, 2u},
      {"negative wraps", std::int64_t{-1}, 4'294'967'295u},
      {"unsigned", std::uint64_t{5}, 5u},
      {"text", std::string("2"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    (void)doc.put(*sheet_object(doc, 0), keys::kColor, c.stored);
    EXPECT_EQ(sheet_color(doc, 0), c.expected);
  }
  EXPECT_TRUE(set_sheet_color(doc, 1, 4u));
  EXPECT_EQ(get_integer(doc, *sheet_object(doc, 1), keys::kColor), 4);
  // Passing nullopt removes the colour key rather than storing an empty value.
  EXPECT_TRUE(set_sheet_color(doc, 0, std::nullopt));
  EXPECT_FALSE(has_key(doc, *sheet_object(doc, 0), keys::kColor));
  EXPECT_TRUE(set_sheet_color(doc, 7, 1u));  // no sheet: nothing
  EXPECT_EQ(sheet_colors(doc), (std::vector<std::optional<std::uint32_t>>{std::nullopt, 4u, std::nullopt}));
}

TEST_F(SheetList, InsertAndDelete) {
  add_abc();
  // An index past the end appends: 10 with four sheets gives index 4.
  EXPECT_EQ(insert_sheet(doc, 1, "X", "id-x"), 1u);
  EXPECT_EQ(insert_sheet(doc, 10, "Y", "id-y"), 4u);
  EXPECT_EQ(ids(), (std::vector<std::string>{"id-a", "id-x", "id-b", "id-c", "id-y"}));

  EXPECT_EQ(delete_sheet(doc, 5), false);
  EXPECT_EQ(delete_sheet(doc, 1), true);
  EXPECT_EQ(ids(), (std::vector<std::string>{"id-a", "id-b", "id-c", "id-y"}));
  while (sheet_count(doc) > 1) EXPECT_EQ(delete_sheet(doc, 0), true);
  EXPECT_EQ(delete_sheet(doc, 0), false) << "the last sheet stays";
  EXPECT_EQ(ids(), (std::vector<std::string>{"id-y"}));
}

TEST_F(SheetList, MoveReordersByRebuilding) {
  struct Case {
    std::uint64_t from, to;
    std::vector<std::string> expected;
  };
  // The document is rebuilt for each case. Moving from 0 to 2 takes A out and places it last. An
  // index of 3 with three sheets leaves the order as it was, yet the move still reports true.
  const Case cases[] = {
      {0, 2, {"id-b", "id-c", "id-a"}},
      {2, 0, {"id-c", "id-a", "id-b"}},
      {1, 1, {"id-a", "id-b", "id-c"}},
      {0, 3, {"id-a", "id-b", "id-c"}},
      {3, 0, {"id-a", "id-b", "id-c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.from) + "->" + ::testing::PrintToString(c.to));
    crdt::Document fresh(actor(1));
    doc = std::move(fresh);
    add_abc();
    EXPECT_TRUE(move_sheet(doc, c.from, c.to));
    EXPECT_EQ(ids(), c.expected);
  }
}

// A sheet with everything a move or copy carries, and things it drops.
void fill_rich_sheet(crdt::Document& doc, std::uint64_t index) {
  EXPECT_TRUE(write_cell_input(doc, index, 0, 0, "12"));
  EXPECT_TRUE(write_cell_input(doc, index, 1, 0, "=A1*2"));
  EXPECT_TRUE(write_cell_format(doc, index, 0, 0, NumberFormat::of(model::Currency::EUR)));
  EXPECT_TRUE(write_cell_format(doc, index, 2, 2, NumberFormat::of(model::DateFormat::Long)));  // format-only cell
  EXPECT_TRUE(write_cell_format(doc, index, 3, 3, NumberFormat{}));                             // General, no input: dropped
  EXPECT_TRUE(set_sheet_color(doc, index, 4u));
  EXPECT_TRUE(put_chart(doc, index, SheetChart{"chart-1", "Sales", kChartLine, {0, 0, 1, 5}}));
  EXPECT_TRUE(put_comment(doc, index,
              SheetComment{"comment-1", "ann", "check", true, {1, 1, 1, 1}, {CommentReply{"reply-2", "bob", "ok"}}}));
  // A reply in the nested layout, and a key the layout does not know.
  crdt::ObjId sheet = *sheet_object(doc, index);
  crdt::ObjId comments = *get_map(doc, sheet, keys::kComments);
  crdt::ObjId comment = *get_map(doc, comments, "comment-1");
  crdt::ObjId nested = put_map_object(doc, comment, keys::kNestedReplies, crdt::ObjType::Map);
  crdt::ObjId reply = put_map_object(doc, nested, "reply-1", crdt::ObjType::Map);
  (void)doc.put(reply, keys::kAuthor, std::string("cy"));
  (void)doc.put(reply, keys::kBody, std::string("nested"));
  (void)doc.put(sheet, "unknown", std::string("dropped"));
}

// The nested reply-1 and the flat reply-2 must come back together, ordered by id, after a move or
// copy.
void expect_rich_content(crdt::Document& doc, std::uint64_t index) {
  SheetSnapshot snapshot = read_sheet_snapshot(doc, index, model::Currency::USD);
  EXPECT_EQ(snapshot.inputs, (CellMap<std::string>{{CellRef{0, 0}, "12"}, {CellRef{1, 0}, "=A1*2"}}));
  EXPECT_EQ(snapshot.formats, (CellMap<NumberFormat>{{CellRef{0, 0}, NumberFormat::of(model::Currency::EUR)},
                                                     {CellRef{2, 2}, NumberFormat::of(model::DateFormat::Long)}}));
  EXPECT_EQ(sheet_color(doc, index), 4u);
  EXPECT_EQ(read_sheet_charts(doc, index),
            (std::vector<SheetChart>{SheetChart{"chart-1", "Sales", kChartLine, {0, 0, 1, 5}}}));
  EXPECT_EQ(read_sheet_comments(doc, index),
            (std::vector<SheetComment>{SheetComment{"comment-1",
                                                    "ann",
                                                    "check",
                                                    true,
                                                    {1, 1, 1, 1},
                                                    {CommentReply{"reply-1", "cy", "nested"},
                                                     CommentReply{"reply-2", "bob", "ok"}}}}));
  crdt::ObjId sheet = *sheet_object(doc, index);
  EXPECT_FALSE(has_key(doc, sheet, "unknown"));
  crdt::ObjId cells = *get_map(doc, sheet, keys::kCells);
  // The General-only cell at 3,3 must not be written at all.
  EXPECT_FALSE(has_key(doc, cells, cell_key(3, 3)));
  // Nested replies come back in the written layout only.
  crdt::ObjId comment = *get_map(doc, *get_map(doc, sheet, keys::kComments), "comment-1");
  // The nested reply map is not recreated; both replies live in the sheet's flat reply map.
  EXPECT_FALSE(has_key(doc, comment, keys::kNestedReplies));
  crdt::ObjId replies = *get_map(doc, sheet, keys::kCommentReplies);
  EXPECT_EQ(doc.keys(replies).value_or(std::vector<std::string>{}),
            (std::vector<std::string>{"reply-1", "reply-2"}));
}

TEST_F(SheetList, MoveCarriesContentAndDropsTheRest) {
  add_abc();
  fill_rich_sheet(doc, 0);
  EXPECT_TRUE(move_sheet(doc, 0, 2));
  EXPECT_EQ(ids(), (std::vector<std::string>{"id-b", "id-c", "id-a"}));
  // A move keeps the sheet's name along with its identity.
  EXPECT_EQ(sheet_names(doc)[2], "A");
  expect_rich_content(doc, 2);
}

TEST_F(SheetList, DuplicateInsertsACopyAfterTheSource) {
  EXPECT_TRUE(append_sheet(doc, "Budget", "id-budget"));
  EXPECT_TRUE(append_sheet(doc, "Other", "id-other"));
  fill_rich_sheet(doc, 0);
  // The copy goes right after its source at index 1, its name gets " copy" appended, and Other
  // shifts to index 2.
  EXPECT_EQ(duplicate_sheet(doc, 0, "id-copy"), 1u);
  EXPECT_EQ(sheet_names(doc), (std::vector<std::string>{"Budget", "Budget copy", "Other"}));
  EXPECT_EQ(ids(), (std::vector<std::string>{"id-budget", "id-copy", "id-other"}));
  expect_rich_content(doc, 1);
  EXPECT_EQ(read_sheet_charts(doc, 0), read_sheet_charts(doc, 1));

  // A source without a text name gives " copy"; an empty identity takes the object-id text.
  (void)doc.delete_key(*sheet_object(doc, 2), keys::kName);
  // Duplicating index 2 places the copy at 3; the missing name makes the copy's name just " copy",
  // and the empty identity is replaced by the object-id text.
  EXPECT_EQ(duplicate_sheet(doc, 2, ""), 3u);
  auto copy = sheet_object(doc, 3);
  ASSERT_TRUE(copy);
  EXPECT_EQ(get_text(doc, *copy, keys::kName), " copy");
  EXPECT_EQ(sheet_resource_id(doc, 3), copy->to_text());
  // A source index past the end gives nullopt and adds nothing.
  EXPECT_EQ(duplicate_sheet(doc, 9, "x"), std::nullopt);
}

// Every cell map of a sheet as the library stores it: key, then "raw" and "fmt" when present.
std::vector<std::string> stored_cells(const crdt::Document& doc, std::uint64_t index) {
  // Keys whose value is not a map are skipped, and a field is listed only when it holds text.
  std::vector<std::string> rows;
  const crdt::ObjId cells = *get_map(doc, *sheet_object(doc, index), keys::kCells);
  for (const std::string& key : doc.keys(cells).value_or(std::vector<std::string>{})) {
    const auto cell = get_map(doc, cells, key);
    if (!cell) continue;
    std::string row = key;
    for (const std::string_view field : {keys::kRaw, keys::kFormat}) {
      if (const auto text = get_text(doc, *cell, field)) row += " " + std::string(field) + "=" + *text;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

TEST_F(SheetList, DuplicateWritesEachCellAsTheSourceReads) {
  EXPECT_TRUE(append_sheet(doc, "Big", "id-big"));
  fill_rich_sheet(doc, 0);
  const crdt::ObjId cells = *get_map(doc, *sheet_object(doc, 0), keys::kCells);
  // put_cell writes cell maps directly under the cells map, so the duplicate has to handle values
  // the normal writers would never produce.
  const auto put_cell = [&](std::string_view key, std::optional<std::string> raw, std::optional<std::string> format) {
    const crdt::ObjId cell = put_map_object(doc, cells, key, crdt::ObjType::Map);
    if (raw) (void)doc.put(cell, keys::kRaw, *raw);
    if (format) (void)doc.put(cell, keys::kFormat, *format);
  };
  put_cell("4,0", "=NOW()", "time:H24");
  put_cell("4,1", "5", "currency");            // no code: the reader's fallback currency is written
  put_cell("4,2", "6", "general");             // General is not carried
  put_cell("4,3", "", "percent");              // a format alone
  put_cell("4,4", "", std::nullopt);           // nothing to carry
  put_cell("5,07", "old", std::nullopt);       // two keys of one cell: the later in byte order wins
  put_cell("5,7", "new", "number");
  put_cell("x,1", "unreadable", std::nullopt);
  // Enough cells that the inputs are copied in several stretches at once.
  std::vector<std::string> texts;
  // Row r holds r×7, so row 40000 reads 280000 and the last row, 3×kCellsPerPart−1, is checked in
  // the table below.
  for (std::uint32_t row = 0; row < 3 * formula::kCellsPerPart; ++row) texts.push_back(std::to_string(row * 7));
  std::vector<CellContent> column;
  for (std::uint32_t row = 0; row < texts.size(); ++row) column.push_back(CellContent{{6, row}, texts[row], {}});
  EXPECT_TRUE(write_cells(doc, 0, std::span<const CellContent>(column)));
  // This adds a format to a cell that already has an input, so that cell carries both raw and fmt.
  EXPECT_TRUE(write_cell_format(doc, 0, 6, 40'000, NumberFormat::of(model::Currency::JPY)));
  const SheetSnapshot source = read_sheet_snapshot(doc, 0, model::Currency::USD);

  EXPECT_EQ(duplicate_sheet(doc, 0, "id-copy"), 1u);
  EXPECT_EQ(sheet_color(doc, 1), 4u);
  EXPECT_EQ(read_sheet_charts(doc, 1), read_sheet_charts(doc, 0));
  EXPECT_EQ(read_sheet_comments(doc, 1), read_sheet_comments(doc, 0));
  SheetSnapshot copied = read_sheet_snapshot(doc, 1, model::Currency::USD);
  EXPECT_EQ(copied.name, "Big copy");
  // The name and canonical_keys are expected to differ between copy and source; everything else
  // must match.
  copied.name = source.name;
  copied.canonical_keys = source.canonical_keys;
  EXPECT_EQ(copied, source);
  const std::vector<std::string> stored = stored_cells(doc, 1);
  const auto row_of = [&](std::string_view key) {
    const auto it = std::find_if(stored.begin(), stored.end(), [&](const std::string& row) {
      return row.starts_with(std::string(key) + " ");
    });
    return it == stored.end() ? std::string("none") : *it;
  };
  // A currency format without a code is written with the reader's USD fallback. General formats,
  // empty cells and unreadable keys are not carried, and the key "5,07" folds into "5,7".
  const std::pair<std::string_view, std::string_view> expected[] = {
      {"0,0", "0,0 raw=12 fmt=currency:EUR"}, {"2,2", "2,2 fmt=date:Long"},
      {"4,0", "4,0 raw==NOW() fmt=time:H24"}, {"4,1", "4,1 raw=5 fmt=currency:USD"},
      {"4,2", "4,2 raw=6"},                   {"4,3", "4,3 fmt=percent"},
      {"4,4", "none"},                        {"5,7", "5,7 raw=new fmt=number"},
      {"5,07", "none"},                       {"6,40000", "6,40000 raw=280000 fmt=currency:JPY"},
      {"6,49151", "6,49151 raw=344057"},
  };
  for (const auto& [key, row] : expected) EXPECT_EQ(row_of(key), row) << key;
  // The copy holds one row per input plus the two format-only cells, 2,2 and 4,3.
  EXPECT_EQ(stored.size(), source.inputs.size() + 2);  // the two cells with a format alone

  // The saved document reads back the same.
  auto loaded = crdt::Document::load(doc.save());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(stored_cells(*loaded, 1), stored);
  EXPECT_EQ(read_sheet_snapshot(*loaded, 1, model::Currency::USD), read_sheet_snapshot(doc, 1, model::Currency::USD));
  // The reloaded copy's comments are compared with the source sheet in the live document, not with
  // the reloaded copy.
  EXPECT_EQ(read_sheet_comments(*loaded, 1), read_sheet_comments(doc, 0));
}

}  // namespace
}  // namespace sheets::doc
