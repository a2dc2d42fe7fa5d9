/*
 * Tests how edits made in an empty document before the saved workbook arrived are carried into the
 * saved one. The first test checks that early sheets land after the saved sheets with their
 * inputs, formats, charts, comments and color. It also checks that an early sheet reusing a saved
 * identity gets a fresh one, that a blank name becomes "Imported", and that only the settings
 * fields set early override the saved ones. The second test checks that an early document with
 * nothing in it leaves the saved heads untouched.
 */
#include "doc/early_edits.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doc/annotations.h"
#include "doc/cells.h"
#include "doc/settings.h"
#include "doc/sheet_list.h"
#include "persistence_fixture.h"

namespace sheets::doc {
namespace {

using model::CellRange;
using model::CellRef;
using model::NumberFormat;

// Two saved sheets, one input and all three settings fields. The commit makes the heads snapshot
// in the empty-document test cover every write made here.
crdt::Document saved_workbook() {
  crdt::Document saved;
  EXPECT_TRUE(append_sheet(saved, "Budget", "saved-budget"));
  EXPECT_TRUE(write_cell_input(saved, 0, 0, 0, "saved A1"));
  EXPECT_TRUE(append_sheet(saved, "Notes", "saved-notes"));
  EXPECT_TRUE(write_doc_settings(saved, DocSettings{model::TimeFormat::H12, model::DateFormat::US, model::Currency::GBP}));
  saved.commit();
  return saved;
}

TEST(CarryEarlyEdits, EarlySheetsFollowTheSavedOnesWithWhatACopyCarries) {
  crdt::Document saved = saved_workbook();
  crdt::Document early;
  // A sheet the user added and filled, one a peer added under a saved sheet's identity, one with a blank
  // name, and one whose identity is its object's.
  ASSERT_TRUE(append_sheet(early, "Mine", "early-mine"));
  ASSERT_TRUE(write_cell_input(early, 0, 0, 0, "typed early"));
  ASSERT_TRUE(write_cell_format(early, 0, 0, 0, NumberFormat::of(model::NumberFormatKind::Text)));
  ASSERT_TRUE(write_cell_format(early, 0, 1, 1, NumberFormat::of(model::Currency::EUR)));
  const SheetChart chart{"chart-1", "Totals", kChartLine, CellRange{0, 0, 0, 3}};
  ASSERT_TRUE(put_chart(early, 0, chart));
  const SheetComment comment{"comment-1", "ann", "check", false, CellRange::of(CellRef{0, 0}), {{"reply-1", "bo", "done"}}};
  ASSERT_TRUE(put_comment(early, 0, comment));
  ASSERT_TRUE(set_sheet_color(early, 0, 3));
  // "saved-notes" is already taken by a saved sheet, so this sheet is expected to get the first
  // fresh identity instead.
  ASSERT_TRUE(append_sheet(early, "Peer", "saved-notes"));
  // A name of only spaces is expected to come through as "Imported", while the identity
  // "early-blank" is kept.
  ASSERT_TRUE(append_sheet(early, "  ", "early-blank"));
  // This sheet gets its identity from the library rather than from the test, so it is read back
  // for the comparison below.
  const auto plain = add_sheet_named(early, "Plain");
  ASSERT_TRUE(plain);
  const std::string plain_identity = *sheet_resource_id(early, *plain);
  ASSERT_TRUE(write_doc_settings(early, DocSettings{std::nullopt, std::nullopt, model::Currency::JPY}));

  // Numbers each identity it hands out, so the "…000000000001" expected below proves exactly one
  // fresh identity was taken: the peer's.
  testing::FreshIdentities fresh;
  // std::ref passes the counter by reference, so identities taken inside the call advance this
  // object.
  const auto carried = carry_early_edits(early, saved, std::ref(fresh));
  ASSERT_TRUE(carried);
  // The four early sheets are expected at indices 2 to 5, after the two saved sheets, with the
  // flag set.
  EXPECT_EQ(*carried, (CarriedEdits{{2, 3, 4, 5}, true}));

  EXPECT_EQ(sheet_names(saved), (std::vector<std::string>{"Budget", "Notes", "Mine", "Peer", "Imported", "Plain"}));
  const std::vector<std::string> identities{"saved-budget", "saved-notes", "early-mine",
                                            "00000000-0000-4000-8000-000000000001", "early-blank", plain_identity};
  for (std::uint64_t index = 0; index < identities.size(); ++index) {
    EXPECT_EQ(sheet_resource_id(saved, index), identities[index]) << index;
  }
  EXPECT_EQ(read_cell_input(saved, 0, 0, 0), "saved A1");
  // Index 2 is "Mine", the first early sheet after the two saved ones.
  const SheetSnapshot mine = read_sheet_snapshot(saved, 2, model::Currency::USD);
  EXPECT_EQ(mine.inputs, (CellMap<std::string>{{CellRef{0, 0}, "typed early"}}));
  EXPECT_EQ(mine.formats, (CellMap<NumberFormat>{{CellRef{0, 0}, NumberFormat::of(model::NumberFormatKind::Text)},
                                                 {CellRef{1, 1}, NumberFormat::of(model::Currency::EUR)}}));
  EXPECT_EQ(read_sheet_charts(saved, 2), std::vector<SheetChart>{chart});
  EXPECT_EQ(read_sheet_comments(saved, 2), std::vector<SheetComment>{comment});
  // The color value 3 set early travels with the sheet.
  EXPECT_EQ(sheet_color(saved, 2), 3u);
  // Only the setting made early replaces the saved one.
  EXPECT_EQ(read_doc_settings(saved), (DocSettings{model::TimeFormat::H12, model::DateFormat::US, model::Currency::JPY}));
}

TEST(CarryEarlyEdits, AnEarlyDocumentWithoutSheetsOrSettingsWritesNothing) {
  crdt::Document saved = saved_workbook();
  const crdt::Heads before = saved.heads();
  crdt::Document early;
  (void)sheet_count(early);  // the empty sheet list a refresh puts in place
  // The generator returns a marker string; no sheet is carried, so no identity should be asked
  // for.
  const auto carried = carry_early_edits(early, saved, [] { return std::string("unused"); });
  ASSERT_TRUE(carried);
  EXPECT_FALSE(carried->any());
  // Equal heads show that carrying wrote no change at all to the saved document.
  EXPECT_EQ(saved.heads(), before);
}

}  // namespace
}  // namespace sheets::doc
