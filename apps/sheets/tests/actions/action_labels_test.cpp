/*
 * Checks the context that describe_sheets_action builds for every SheetsAction variant: its label,
 * the fixed Sheets application, a target kind, address and title, and no origin. Each check runs
 * over a table of cases, so one failing case does not hide the others. The second test checks
 * default_action_label, which turns the variant name into a sentence-case label and sets no
 * target.
 */
#include "actions/action_labels.h"

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>


namespace sheets::actions {
namespace {

using A = SheetsAction;
using kesp_actions::ActionContext;
using kesp_actions::ApplicationRef;

// The largest 32-bit value, used to show that positions are described as carried and do not wrap
// when turned into one-based titles.
constexpr std::uint32_t kMax32 = 4'294'967'295u;

// Builds a one-cell write with input "x" and no format; only the number of writes matters where it
// is used, giving the title "3 cells".
CellWrite cell(std::uint32_t col, std::uint32_t row) { return CellWrite{col, row, "x", std::nullopt}; }

// Addresses are the kind followed by the sheet identity and then a position or object identity;
// the leading sheet index (5 in the set-cell case) never appears. Titles use A1 names with
// one-based rows: column 27 row 0 is "AB1", row 41 is "Row 42" and column 16383 is "XFD". For the
// largest cell the row title is 4294967296, so the one-based row is computed without wrapping at
// 32 bits.
TEST(ActionLabels, EveryVariantHasItsLabelAndTarget) {
  struct Case {
    const char* what;
    SheetsAction action;
    const char* label;
    const char* kind;
    std::string address;
    std::string title;
  };
  // A sheet with no cells; the import title counts sheets, so one of them gives "1 imported
  // sheet(s)" and an empty import gives "0 imported sheet(s)".
  const ImportedSheet imported{"In", "n1", {}};
  // Duplicate and insert target the new sheet identity "N" rather than the source; resolve and
  // reopen share a variant and differ only in its flag.
  const Case cases[] = {
      {"import", A{A::ImportSheets{{imported}}}, "Import workbook", "sheets.workbook", "sheets.workbook",
       "1 imported sheet(s)"},
      {"import of none", A{A::ImportSheets{}}, "Import workbook", "sheets.workbook", "sheets.workbook",
       "0 imported sheet(s)"},
      {"set cell", A{A::SetCell{5, "S", 27, 0, "x", std::nullopt}}, "Edit cell", "sheets.cell", "sheets.cell:S:27:0",
       "AB1"},
      {"set format", A{A::SetFormat{0, "S", 0, 9, "general"}}, "Format cell", "sheets.cell", "sheets.cell:S:0:9",
       "A10"},
      {"set cells", A{A::SetCells{0, "S", {cell(0, 0), cell(9, 9), cell(500, 7)}}}, "Edit range", "sheets.range",
       "sheets.range:S", "3 cells"},
      {"set formats", A{A::SetFormats{0, "S", {FormatWrite{1, 1, "general"}}}}, "Format range", "sheets.range",
       "sheets.range:S", "1 cells"},
      {"add sheet", A{A::AddSheet{"Budget", "N"}}, "Add sheet", "sheets.sheet", "sheets.sheet:N", "Budget"},
      {"insert sheet", A{A::InsertSheet{2, "B", std::nullopt, "Q2", "N"}}, "Insert sheet", "sheets.sheet",
       "sheets.sheet:N", "Q2"},
      {"delete sheet", A{A::DeleteSheet{1, "S"}}, "Delete sheet", "sheets.sheet", "sheets.sheet:S", "Sheet"},
      {"rename sheet", A{A::RenameSheet{1, "S", "Totals"}}, "Rename sheet", "sheets.sheet", "sheets.sheet:S",
       "Totals"},
      {"move sheet", A{A::MoveSheet{0, "S", 2, std::nullopt, "B"}}, "Move sheet", "sheets.sheet", "sheets.sheet:S",
       "Sheet"},
      {"duplicate sheet targets the copy", A{A::DuplicateSheet{0, "S", "N"}}, "Duplicate sheet", "sheets.sheet",
       "sheets.sheet:N", "Sheet"},
      {"sheet color", A{A::SetSheetColor{0, "S", 3}}, "Change sheet color", "sheets.sheet", "sheets.sheet:S",
       "Sheet"},
      {"insert row", A{A::InsertRow{0, "S", 0}}, "Insert row", "sheets.row", "sheets.row:S:0", "Row 1"},
      {"delete row", A{A::DeleteRow{0, "S", 41}}, "Delete row", "sheets.row", "sheets.row:S:41", "Row 42"},
      {"insert column", A{A::InsertColumn{0, "S", 25}}, "Insert column", "sheets.column", "sheets.column:S:25", "Z"},
      {"delete column", A{A::DeleteColumn{0, "S", 16383}}, "Delete column", "sheets.column",
       "sheets.column:S:16383", "XFD"},
      {"settings", A{A::SetDocSettings{}}, "Update workbook settings", "sheets.workbook", "sheets.workbook",
       "Workbook"},
      {"put chart", A{A::PutChart{0, "S", "C", "Sales", "line", 0, 0, 1, 1}}, "Update chart", "sheets.chart",
       "sheets.chart:S:C", "Sales"},
      {"delete chart", A{A::DeleteChart{0, "S", "C"}}, "Delete chart", "sheets.chart", "sheets.chart:S:C", "Chart"},
      {"put comment", A{A::PutComment{0, "S", "M", 2, 4, 3, 5, "Ann", "Hi"}}, "Add comment", "sheets.comment",
       "sheets.comment:S:M", "C5"},
      {"reply", A{A::ReplyComment{0, "S", "M", "R", "Bob", "Yes"}}, "Reply to comment", "sheets.comment",
       "sheets.comment:S:M", "Comment thread"},
      {"edit comment", A{A::EditComment{0, "S", "M", "New"}}, "Edit comment", "sheets.comment", "sheets.comment:S:M",
       "Comment thread"},
      {"delete comment", A{A::DeleteComment{0, "S", "M"}}, "Delete comment", "sheets.comment", "sheets.comment:S:M",
       "Comment thread"},
      {"resolve", A{A::SetCommentResolved{0, "S", "M", true}}, "Resolve comment", "sheets.comment",
       "sheets.comment:S:M", "Comment thread"},
      {"reopen", A{A::SetCommentResolved{0, "S", "M", false}}, "Reopen comment", "sheets.comment",
       "sheets.comment:S:M", "Comment thread"},
      // Nothing is checked or escaped: whatever the action carries is described as it is.
      {"largest cell", A{A::SetCell{0, "S", kMax32, kMax32, "", std::nullopt}}, "Edit cell", "sheets.cell",
       "sheets.cell:S:4294967295:4294967295", "MWLQKWV4294967296"},
      {"largest row", A{A::InsertRow{0, "S", kMax32}}, "Insert row", "sheets.row", "sheets.row:S:4294967295",
       "Row 4294967296"},
      {"largest column", A{A::DeleteColumn{0, "S", kMax32}}, "Delete column", "sheets.column",
       "sheets.column:S:4294967295", "MWLQKWV"},
      {"comment at the last row", A{A::PutComment{0, "S", "M", 0, kMax32, 0, 0, "", ""}}, "Add comment",
       "sheets.comment", "sheets.comment:S:M", "A4294967296"},
      {"empty name and identity", A{A::RenameSheet{kMax32, "", ""}}, "Rename sheet", "sheets.sheet", "sheets.sheet:",
       ""},
      {"identity with colons", A{A::DeleteChart{0, "a:b", "c#d"}}, "Delete chart", "sheets.chart",
       "sheets.chart:a:b:c#d", "Chart"},
  };
  // SCOPED_TRACE tags every failure inside the loop with the case name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ActionContext context = describe_sheets_action(c.action);
    EXPECT_EQ(context.label, c.label);
    // The application reference is the same whatever the action is.
    EXPECT_EQ(context.application, (ApplicationRef{"org.kesp.Sheets", "Sheets"}));
    // ASSERT stops this case before the target is dereferenced when it is absent.
    ASSERT_TRUE(context.target);
    EXPECT_EQ(context.target->kind, c.kind);
    EXPECT_EQ(context.target->address, c.address);
    EXPECT_EQ(context.target->title, c.title);
    EXPECT_EQ(context.origin, std::nullopt);
  }
}

// "SetCell" becomes "Set cell" and "SetCommentResolved" becomes "Set comment resolved", whatever
// the variant's fields hold.
TEST(ActionLabels, DefaultLabelHumanizesTheVariantName) {
  struct Case {
    const char* what;
    SheetsAction action;
    const char* label;
  };
  const Case cases[] = {
      {"set cell", A{A::SetCell{}}, "Set cell"},
      {"import", A{A::ImportSheets{}}, "Import sheets"},
      {"settings", A{A::SetDocSettings{}}, "Set doc settings"},
      {"resolved", A{A::SetCommentResolved{}}, "Set comment resolved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The expected context sets only label and application, so the comparison also checks that the
    // target and origin stay empty and that the given application id and name are passed through.
    const ActionContext context = default_action_label("org.example.App", "App", c.action);
    EXPECT_EQ(context,
              (ActionContext{.label = c.label, .application = ApplicationRef{"org.example.App", "App"}}));
  }
}

}  // namespace
}  // namespace sheets::actions
