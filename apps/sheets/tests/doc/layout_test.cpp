/*
 * Tests the layout accessors that find and create the workbook map, the sheet list and each
 * sheet's child maps inside a CRDT document. Read-only accessors treat a missing or wrongly typed
 * object as absent and write nothing. Creating accessors replace such an object with one of the
 * right type. Field reads convert only the kinds they accept, with numbers truncated, saturated or
 * rejected as the table shows. Further tests cover a non-sheet entry in the sheet list, concurrent
 * copies of a child map after a merge, and the abort when object creation fails.
 */
#include "doc/layout.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "doc/sheet_list.h"
#include "doc_fixture.h"

namespace sheets::doc {
namespace {

using namespace sheets::doc::testing;

// Empty heads prove the read-only count made no change. sheet_count, by contrast, leaves a
// workbook map holding a sheets list.
TEST(Layout, MissingWorkbookIsCreatedOnlyByTheCreatingAccessors) {
  crdt::Document doc(actor(1));
  EXPECT_EQ(sheet_count_if_present(doc), 0u);
  EXPECT_TRUE(doc.heads().empty()) << "the read-only count must not write";

  EXPECT_EQ(sheet_count(doc), 0u);
  auto wb = raw_object(doc, crdt::ROOT, keys::kWorkbook, crdt::ObjType::Map);
  ASSERT_TRUE(wb);
  EXPECT_TRUE(raw_object(doc, *wb, keys::kSheets, crdt::ObjType::List));
  EXPECT_TRUE(workbook_is_empty(doc));
}

// Each case stores the wrong kind of value under the workbook or sheets key. The read-only count
// must see no sheets, and the creating accessors must put a map and a list in its place.
TEST(Layout, MistypedObjectsReadAsMissingAndAreReplaced) {
  struct Case {
    const char* what;
    void (*store)(crdt::Document&);
  };
  const Case cases[] = {
      {"wb is a text", [](crdt::Document& d) { (void)d.put(crdt::ROOT, keys::kWorkbook, std::string("wb")); }},
      {"wb is a list", [](crdt::Document& d) { (void)d.put_object(crdt::ROOT, keys::kWorkbook, crdt::ObjType::List); }},
      {"wb is a table",
       [](crdt::Document& d) { (void)d.put_object(crdt::ROOT, keys::kWorkbook, crdt::ObjType::Table); }},
      {"sheets is a map",
       [](crdt::Document& d) {
         auto wb = must(d.put_object(crdt::ROOT, keys::kWorkbook, crdt::ObjType::Map));
         (void)d.put_object(wb, keys::kSheets, crdt::ObjType::Map);
       }},
      {"sheets is an integer",
       [](crdt::Document& d) {
         auto wb = must(d.put_object(crdt::ROOT, keys::kWorkbook, crdt::ObjType::Map));
         (void)d.put(wb, keys::kSheets, std::int64_t{3});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    crdt::Document doc(actor(1));
    c.store(doc);
    // Commits the mistyped value so it is in the document before the accessors read it.
    doc.commit();
    EXPECT_EQ(sheet_count_if_present(doc), 0u);
    EXPECT_EQ(sheet_count(doc), 0u);
    auto wb = raw_object(doc, crdt::ROOT, keys::kWorkbook, crdt::ObjType::Map);
    ASSERT_TRUE(wb);
    EXPECT_TRUE(raw_object(doc, *wb, keys::kSheets, crdt::ObjType::List));
    // The replaced list starts empty, so the first appended sheet gets index 0.
    EXPECT_EQ(append_sheet(doc, "A", "id-a"), 0u);
    EXPECT_EQ(sheet_count_if_present(doc), 1u);
  }
}

// get_integer accepts every numeric kind. Floats truncate toward zero, NaN reads as 0 and
// out-of-range floats saturate at the int64 limits. A uint64 above the int64 maximum reads back
// reinterpreted, so the largest uint64 becomes -1. get_u32_field keeps only integer reads from 0
// to 4,294,967,295: 2^32, negatives and saturated values give nothing. Text, booleans, null and
// bytes give nothing from either read.
TEST(Layout, IntegerAndUnsignedFieldReads) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* what;
    crdt::Scalar stored;
    std::optional<std::int64_t> integer;
    std::optional<std::uint32_t> u32;
  };
  const Case cases[] = {
      {"signed", std::int64_t{5}, 5, 5u},
      {"unsigned", std::uint64_t{5}, 5, 5u},
      {"float truncated", 5.9, 5, 5u},
      {"negative float truncated toward zero", -0.5, 0, 0u},
      {"counter", crdt::Counter{5}, 5, 5u},
      {"timestamp", crdt::Timestamp{7}, 7, 7u},
      {"negative", std::int64_t{-1}, -1, std::nullopt},
      {"largest u32", std::int64_t{4'294'967'295}, 4'294'967'295, 4'294'967'295u},
      {"2^32", std::int64_t{4'294'967'296}, 4'294'967'296, std::nullopt},
      {"unsigned above i64 reinterpreted", std::numeric_limits<std::uint64_t>::max(), -1, std::nullopt},
      {"NaN reads as 0", nan, 0, 0u},
      {"huge float saturates", 1e300, i64_max, std::nullopt},
      {"huge negative float saturates", -1e300, i64_min, std::nullopt},
      {"infinity saturates", std::numeric_limits<double>::infinity(), i64_max, std::nullopt},
      {"text", std::string("5"), std::nullopt, std::nullopt},
      {"boolean", true, std::nullopt, std::nullopt},
      {"null", crdt::Null{}, std::nullopt, std::nullopt},
      {"bytes", crdt::Bytes{5}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    crdt::Document doc(actor(1));
    (void)doc.put(crdt::ROOT, "c0", c.stored);
    EXPECT_EQ(get_integer(doc, crdt::ROOT, "c0"), c.integer);
    EXPECT_EQ(get_u32_field(doc, crdt::ROOT, "c0"), c.u32);
  }
}

// Each typed read returns only a value of its own kind and nothing for any other kind.
TEST(Layout, TextBooleanAndObjectReadsTakeOnlyTheirOwnKind) {
  crdt::Document doc(actor(1));
  (void)doc.put(crdt::ROOT, "empty", std::string());
  (void)doc.put(crdt::ROOT, "text", std::string("x"));
  (void)doc.put(crdt::ROOT, "flag", true);
  (void)doc.put(crdt::ROOT, "one", std::int64_t{1});
  (void)doc.put_object(crdt::ROOT, "map", crdt::ObjType::Map);
  (void)doc.put_object(crdt::ROOT, "list", crdt::ObjType::List);

  // An empty string is still a text value, not a missing one.
  EXPECT_EQ(get_text(doc, crdt::ROOT, "empty"), std::string());
  EXPECT_EQ(get_text(doc, crdt::ROOT, "text"), "x");
  EXPECT_EQ(get_text(doc, crdt::ROOT, "one"), std::nullopt);
  EXPECT_EQ(get_text(doc, crdt::ROOT, "map"), std::nullopt);
  EXPECT_EQ(get_text(doc, crdt::ROOT, "missing"), std::nullopt);
  EXPECT_EQ(get_bool(doc, crdt::ROOT, "flag"), true);
  EXPECT_EQ(get_bool(doc, crdt::ROOT, "one"), std::nullopt);
  EXPECT_EQ(get_integer(doc, crdt::ROOT, "map"), std::nullopt);
  EXPECT_TRUE(get_map(doc, crdt::ROOT, "map"));
  EXPECT_FALSE(get_map(doc, crdt::ROOT, "list"));
  EXPECT_TRUE(get_list(doc, crdt::ROOT, "list"));
  EXPECT_FALSE(get_list(doc, crdt::ROOT, "map"));
  // Reading from an object that does not exist is an error of the library, and counts as missing.
  crdt::ObjId unknown{999, actor(9)};
  EXPECT_EQ(get_text(doc, unknown, "text"), std::nullopt);
  // object_values_at gives an empty list for the unknown object instead of failing.
  EXPECT_TRUE(object_values_at(doc, unknown, "map").empty());
}

// A scalar inserted into the sheet list still counts as a position. It has no sheet object, its
// name falls back to "Sheet" plus its position counting from one, and later sheets keep their
// indices. The empty-named sheet at index 2 becomes "Sheet3", and its identity still resolves to
// index 2.
TEST(Layout, ScalarInSheetListOccupiesItsPosition) {
  crdt::Document doc(actor(1));
  EXPECT_TRUE(append_sheet(doc, "First", "id-1"));
  crdt::ObjId list = sheets_list(doc);
  ASSERT_TRUE(doc.insert(list, 1, std::int64_t{42}).has_value());
  EXPECT_TRUE(append_sheet(doc, "", "id-3"));

  EXPECT_EQ(sheet_count(doc), 3u);
  EXPECT_TRUE(sheet_object(doc, 0));
  EXPECT_FALSE(sheet_object(doc, 1));
  EXPECT_FALSE(sheet_object(doc, 3));
  EXPECT_FALSE(sheet_cells_map(doc, 1));
  EXPECT_FALSE(sheet_child_map(doc, 1, keys::kCharts));
  EXPECT_EQ(sheet_names(doc), (std::vector<std::string>{"First", "Sheet2", "Sheet3"}));
  EXPECT_EQ(sheet_resource_id(doc, 1), std::nullopt);
  EXPECT_EQ(find_sheet_index(doc, "id-3"), 2u);
}

// A string stored under the cells key is replaced by a new map. The same map is then found under
// that key and returned again on the next call.
TEST(Layout, CellsMapIsRecreatedWhenMistyped) {
  crdt::Document doc(actor(1));
  EXPECT_TRUE(append_sheet(doc, "S", "id"));
  auto sheet = sheet_object(doc, 0);
  ASSERT_TRUE(sheet);
  (void)doc.put(*sheet, keys::kCells, std::string("not a map"));
  auto cells = sheet_cells_map(doc, 0);
  ASSERT_TRUE(cells);
  EXPECT_EQ(raw_object(doc, *sheet, keys::kCells, crdt::ObjType::Map), cells);
  EXPECT_EQ(sheet_cells_map(doc, 0), cells) << "a second call reuses the map";
}

// Two forks each create the charts map on the same sheet. After the merge, the key holds both as
// concurrent values. Their order is not fixed, so either pairing is accepted, but single-map
// access always picks the first listed copy.
TEST(Layout, ChildMapsListEveryConcurrentCopy) {
  crdt::Document base(actor(1));
  crdt::ObjId list = sheets_list(base);
  insert_sheet_object(base, list, 0);  // a sheet without annotation maps, as a move leaves it
  base.commit();
  crdt::Document left = base.fork_with_actor(actor(2));
  crdt::Document right = base.fork_with_actor(actor(3));
  auto left_map = sheet_child_map(left, 0, keys::kCharts);
  auto right_map = sheet_child_map(right, 0, keys::kCharts);
  ASSERT_TRUE(left.merge(right).has_value());

  auto copies = sheet_child_maps(left, 0, keys::kCharts);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_NE(copies[0], copies[1]);
  EXPECT_TRUE((copies[0] == *left_map && copies[1] == *right_map) ||
              (copies[0] == *right_map && copies[1] == *left_map));
  EXPECT_EQ(sheet_child_map(left, 0, keys::kCharts), copies[0]) << "writes go to the first copy";
  // Index 5 has no sheet, so there are no copies to list.
  EXPECT_TRUE(sheet_child_maps(left, 5, keys::kCharts).empty());
}

using LayoutDeathTest = ::testing::Test;

// Creating an object where the layout assumes it cannot fail aborts the process with an
// internal-fault message. Here that means putting a map under a string key of a list, or inserting
// at index 3 of an empty sheet list.
TEST_F(LayoutDeathTest, ObjectCreationFailuresAreInternalFaults) {
  EXPECT_DEATH(
      {
        crdt::Document doc(actor(1));
        crdt::ObjId list = sheets_list(doc);
        put_map_object(doc, list, "key", crdt::ObjType::Map);
      },
      "put_object on a freshly-verified object never fails");
  EXPECT_DEATH(
      {
        crdt::Document doc(actor(1));
        insert_sheet_object(doc, sheets_list(doc), 3);
      },
      "insert_object at a freshly-verified index never fails");
}

}  // namespace
}  // namespace sheets::doc
