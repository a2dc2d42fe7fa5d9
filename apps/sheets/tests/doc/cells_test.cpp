#include "doc/cells.h"

#include <gtest/gtest.h>

#include <crdt/parts.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "doc/layout.h"
#include "doc/sheet_list.h"
#include "doc_fixture.h"
#include "formula/evaluator.h"
#include "support/thread.h"

namespace sheets::doc {
namespace {

using namespace sheets::doc::testing;
using model::CellRef;
using model::Currency;
using model::NumberFormat;

class Cells : public ::testing::Test {
 protected:
  void SetUp() override { EXPECT_TRUE(append_sheet(doc, "S", "id-s")); }
  crdt::ObjId cells() { return *sheet_cells_map(doc, 0); }
  // Stores a value under a cell key directly, whatever its kind.
  crdt::ObjId raw_cell(std::string_view key) { return must(doc.put_object(cells(), key, crdt::ObjType::Map)); }

  crdt::Document doc{actor(1)};
};

TEST_F(Cells, KeysRoundTrip) {
  EXPECT_EQ(cell_key(0, 0), "0,0");
  EXPECT_EQ(cell_key(1, 2), "1,2");
  EXPECT_EQ(cell_key(4'294'967'295u, 16'383), "4294967295,16383");
  struct Case {
    const char* key;
    std::optional<CellRef> expected;
  };
  const Case cases[] = {
      {"3,4", CellRef{3, 4}},        {"+3,4", CellRef{3, 4}},   {"03,4", CellRef{3, 4}},
      {"3,+04", CellRef{3, 4}},      {"4294967295,0", CellRef{4'294'967'295u, 0}},
      {"3", std::nullopt},           {"3,4,5", std::nullopt},   {"a,1", std::nullopt},
      {"-1,2", std::nullopt},        {"3,4294967296", std::nullopt}, {",", std::nullopt},
      {"+,1", std::nullopt},         {"++3,4", std::nullopt},   {" 3,4", std::nullopt},
      {"3,", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(parse_cell_key(c.key), c.expected);
  }
}

TEST_F(Cells, ClearingAnInputKeepsOnlyCellsThatCarryAFormat) {
  EXPECT_TRUE(write_cell_input(doc, 0, 0, 0, "raw only"));
  EXPECT_TRUE(write_cell_input(doc, 0, 1, 0, "with format"));
  EXPECT_TRUE(write_cell_format(doc, 0, 1, 0, NumberFormat::of(model::NumberFormatKind::Percent)));
  EXPECT_EQ(read_cell_input(doc, 0, 0, 0), "raw only");

  EXPECT_TRUE(write_cell_input(doc, 0, 0, 0, ""));
  EXPECT_TRUE(write_cell_input(doc, 0, 1, 0, ""));
  EXPECT_FALSE(has_key(doc, cells(), "0,0"));
  auto kept = get_map(doc, cells(), "1,0");
  ASSERT_TRUE(kept);
  EXPECT_EQ(get_text(doc, *kept, keys::kRaw), "");
  EXPECT_EQ(get_text(doc, *kept, keys::kFormat), "percent");

  crdt::Heads before = doc.heads();
  EXPECT_TRUE(write_cell_input(doc, 0, 5, 5, ""));
  EXPECT_EQ(doc.heads(), before) << "clearing a cell that does not exist writes nothing";
}

TEST_F(Cells, NoSheetNoWrite) {
  EXPECT_TRUE(write_cell_input(doc, 3, 0, 0, "x"));
  EXPECT_TRUE(write_cell_format(doc, 3, 0, 0, NumberFormat::of(model::NumberFormatKind::Number)));
  EXPECT_EQ(read_cell_input(doc, 3, 0, 0), "");
  EXPECT_EQ(read_sheet_snapshot(doc, 3, Currency::USD), SheetSnapshot{});
  EXPECT_EQ(doc.length(cells()).value_or(99), 0u);
}

TEST_F(Cells, WritesReplaceAMistypedCell) {
  (void)doc.put(cells(), "2,2", std::int64_t{7});
  EXPECT_TRUE(write_cell_format(doc, 0, 2, 2, NumberFormat::of(model::NumberFormatKind::Text)));
  auto cell = get_map(doc, cells(), "2,2");
  ASSERT_TRUE(cell);
  EXPECT_FALSE(has_key(doc, *cell, keys::kRaw));
  EXPECT_EQ(get_text(doc, *cell, keys::kFormat), "text");
}

TEST_F(Cells, SnapshotReadsInputsAndNonGeneralFormats) {
  EXPECT_TRUE(write_cell_input(doc, 0, 0, 0, "1"));
  EXPECT_TRUE(write_cell_input(doc, 0, 2, 1, "=A1"));
  EXPECT_TRUE(write_cell_format(doc, 0, 3, 3, NumberFormat::of(model::DateFormat::US)));  // format only
  EXPECT_TRUE(write_cell_format(doc, 0, 0, 0, NumberFormat{}));                          // General: stored, not read
  auto general = get_map(doc, cells(), "0,0");
  EXPECT_EQ(get_text(doc, *general, keys::kFormat), "general");

  // Unusual content the reader must skip or interpret.
  (void)doc.put(cells(), "5,5", std::string("not a map"));
  (void)doc.put(raw_cell("6,6"), keys::kRaw, std::int64_t{6});
  (void)doc.put(raw_cell("7,7"), keys::kFormat, std::string("no such id"));
  (void)doc.put(raw_cell("x,1"), keys::kRaw, std::string("bad key"));
  (void)doc.put(raw_cell("8,8"), keys::kFormat, std::string("currency"));
  (void)doc.put(raw_cell("9,9"), keys::kFormat, std::string("currency:XYZ"));
  (void)doc.put(raw_cell("10,10"), keys::kFormat, std::string("currency:gbp"));
  // Three keys for one cell: the last in key order ("+4,4" < "04,4" < "4,4") wins.
  (void)doc.put(raw_cell("+4,4"), keys::kRaw, std::string("plus"));
  (void)doc.put(raw_cell("04,4"), keys::kRaw, std::string("zero"));
  (void)doc.put(raw_cell("4,4"), keys::kRaw, std::string("plain"));

  SheetSnapshot s = read_sheet_snapshot(doc, 0, Currency::EUR);
  EXPECT_EQ(s.name, "S");
  EXPECT_EQ(s.inputs, (CellMap<std::string>{{CellRef{0, 0}, "1"}, {CellRef{2, 1}, "=A1"}, {CellRef{4, 4}, "plain"}}));
  EXPECT_EQ(s.formats, (CellMap<NumberFormat>{{CellRef{3, 3}, NumberFormat::of(model::DateFormat::US)},
                                              {CellRef{8, 8}, NumberFormat::of(Currency::EUR)},
                                              {CellRef{9, 9}, NumberFormat::of(Currency::EUR)},
                                              {CellRef{10, 10}, NumberFormat::of(Currency::GBP)}}));
  EXPECT_EQ(read_sheet_snapshot(doc, 0, Currency::USD).formats.at(CellRef{8, 8}), NumberFormat::of(Currency::USD));
}

// Every cell key of the sheet with the raw input and format id it stores (absent fields as "-").
std::map<std::string, std::pair<std::string, std::string>> stored_cells(const crdt::Document& doc) {
  std::map<std::string, std::pair<std::string, std::string>> stored;
  auto cells = get_map(doc, *sheet_object(doc, 0), keys::kCells);
  auto listed = doc.keys(*cells);
  if (!listed) return stored;
  for (const std::string& key : *listed) {
    auto cell = get_map(doc, *cells, key);
    stored[key] = {get_text(doc, *cell, keys::kRaw).value_or("-"), get_text(doc, *cell, keys::kFormat).value_or("-")};
  }
  return stored;
}

TEST_F(Cells, ABulkWriteStoresWhatCellByCellWritesStore) {
  const NumberFormat percent = NumberFormat::of(model::NumberFormatKind::Percent);
  const NumberFormat euro = NumberFormat::of(Currency::EUR);
  // Cells as they stood before: input only, input and format, format only.
  EXPECT_TRUE(write_cell_input(doc, 0, 0, 0, "old"));
  EXPECT_TRUE(write_cell_input(doc, 0, 1, 0, "old"));
  EXPECT_TRUE(write_cell_format(doc, 0, 1, 0, euro));
  EXPECT_TRUE(write_cell_format(doc, 0, 2, 0, euro));
  EXPECT_TRUE(write_cell_input(doc, 0, 3, 0, "old"));
  crdt::Document bulk = doc.fork_with_actor(actor(2));
  crdt::Document single = doc.fork_with_actor(actor(2));

  const std::vector<CellWrite> writes = {
      {CellRef{0, 0}, "", std::nullopt},        // cleared: goes
      {CellRef{1, 0}, "", std::nullopt},        // cleared: its format keeps it
      {CellRef{2, 0}, "new", NumberFormat{}},   // General replaces the euro format
      {CellRef{3, 0}, "", percent},             // cleared and formatted
      {CellRef{4, 0}, "", std::nullopt},        // absent and cleared: nothing
      {CellRef{5, 0}, "", percent},             // format only
      {CellRef{6, 0}, "=A1", std::nullopt},
      {CellRef{7, 0}, "7", euro},
  };
  for (const CellWrite& write : writes) {
    EXPECT_TRUE(write_cell_input(single, 0, write.ref.col, write.ref.row, write.raw));
    if (write.format) {
      EXPECT_TRUE(write_cell_format(single, 0, write.ref.col, write.ref.row, *write.format));
    }
  }
  EXPECT_TRUE(write_cells(bulk, 0, writes));
  EXPECT_EQ(stored_cells(bulk), stored_cells(single));
  EXPECT_EQ(bulk.heads(), single.heads()) << "the same operations in the same order";
  using Stored = std::pair<std::string, std::string>;
  EXPECT_EQ(stored_cells(bulk).at("2,0"), Stored("new", "general"));
  EXPECT_FALSE(stored_cells(bulk).contains("0,0"));
  EXPECT_FALSE(stored_cells(bulk).contains("4,0"));
  EXPECT_TRUE(write_cells(bulk, 9, writes)) << "no sheet, no write";
}

// A sheet of more keys than one part reads, viewed in parts at once as the program views it: the inputs
// and formats of a view in key order, whether some cells hold only a format (the parts' stretches close
// up) and whether a key not written as one cell's key sends the view back to reading in key order.
TEST_F(Cells, ALargeSheetViewedInPartsHoldsEveryInputAndFormat) {
  constexpr std::uint32_t kCells = 70'000;
  std::vector<std::string> raws(kCells);
  std::vector<CellWrite> writes;
  std::map<CellRef, std::string> inputs;
  CellMap<NumberFormat> formats;
  for (std::uint32_t i = 0; i < kCells; ++i) {
    const CellRef ref{i % 7, i / 7};
    // The first part holds format-only cells, which leave holes in its stretch.
    std::string& raw = raws[i];
    if (i >= 20'000 || i % 3 != 0) raw = std::to_string(i);
    std::optional<NumberFormat> format;
    if (i % 5 == 0) format = NumberFormat::of(Currency::EUR);
    if (raw.empty() && !format) format = NumberFormat::of(model::NumberFormatKind::Percent);
    if (!raw.empty()) inputs[ref] = raw;
    if (format) formats[ref] = *format;
    writes.push_back(CellWrite{ref, raw, format});
  }
  ASSERT_TRUE(write_cells(doc, 0, writes));
  const auto viewed = [&] {
    crdt::set_parts_runner(&support::run_parts);
    SheetCellsView view = view_sheet_cells(doc, 0, Currency::USD);
    crdt::set_parts_runner(nullptr);
    std::map<CellRef, std::string> seen;
    for (const formula::CellInput& input : view.inputs) {
      EXPECT_TRUE(seen.emplace(input.ref, std::string(input.raw)).second) << "twice: " << input.ref.col << "," << input.ref.row;
    }
    EXPECT_EQ(seen, inputs);
    EXPECT_EQ(view.formats, formats);
    return view.canonical_keys;
  };
  EXPECT_TRUE(viewed());
  // Late in the last part, a second key of a cell that exists: the cell's own key, later in byte order, wins.
  (void)doc.put(raw_cell("06,9990"), keys::kRaw, std::string("shadowed"));
  EXPECT_FALSE(viewed());
}

TEST_F(Cells, SnapshotWithoutNameOrCells) {
  crdt::ObjId sheet = *sheet_object(doc, 0);
  (void)doc.put(sheet, keys::kName, std::int64_t{1});
  (void)doc.put(sheet, keys::kCells, std::string("gone"));
  crdt::Heads before = doc.heads();
  EXPECT_EQ(read_sheet_snapshot(doc, 0, Currency::USD), SheetSnapshot{});
  EXPECT_EQ(doc.heads(), before) << "the snapshot does not repair the sheet";
}

}  // namespace
}  // namespace sheets::doc
