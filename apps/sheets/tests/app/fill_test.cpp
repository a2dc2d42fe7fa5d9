/*
 * Tests the fill commands against the sample workbook through CellFixture's helpers, which type
 * into, select and read cells by A1 names. Control+D and Control+R copy the first row or column of
 * the selection across it. A pending fill left by a drag of the fill handle is applied as a
 * series. Fills too large for the framework are refused. Each case first empties the cells it
 * uses, so no case sees values left by another. Status text, the selection label, heads and the
 * cell inputs or shown texts are checked after each command.
 */
#include "app/workbook/fill.h"

#include <map>

#include <gtest/gtest.h>

#include "actions/refusals.h"
#include "cell_fixture.h"
#include "grid/cell_editor.h"
#include "grid/fill_target.h"

namespace sheets::app {
namespace {

using model::NumberFormat;
using model::NumberFormatKind;

// An empty subclass that gives these tests the Fill name.
class Fill : public testing::CellFixture {};

// Control+D and Control+R: the first row or column of the selection copied into the rest, references
// shifted, formats written (General included), the selection kept.
TEST_F(Fill, DownAndRight) {
  // A selection is written as drawn, anchor first; letter is the control key pressed and inputs
  // are the expected raw texts afterwards.
  struct Case {
    const char* what;
    std::map<std::string, std::string> typed;
    std::string selection, letter;
    std::map<std::string, std::string> inputs;
    std::string status;
  };
  // H3:H1 still fills from the top row and reports H1:H3. Fill right with H1:J2 copies column H,
  // so H2's emptiness clears I2's "old". A single row or column is refused and leaves "old" in
  // place.
  const Case cases[] = {
      {"a formula down", {{"H1", "=I1+1"}}, "H1:H3", "d", {{"H2", "=I2+1"}, {"H3", "=I3+1"}}, "Filled down H1:H3"},
      {"drawn from the bottom", {{"H1", "=I1+1"}}, "H3:H1", "d", {{"H3", "=I3+1"}}, "Filled down H1:H3"},
      {"a value and an empty cell right", {{"H1", "5"}, {"I2", "old"}}, "H1:J2", "r",
       {{"I1", "5"}, {"J1", "5"}, {"I2", ""}, {"J2", ""}}, "Filled right H1:J2"},
      {"a formula right", {{"H1", "=H2*$A$1"}}, "H1:J1", "r", {{"I1", "=I2*$A$1"}, {"J1", "=J2*$A$1"}}, "Filled right H1:J1"},
      {"one row", {{"H1", "1"}, {"I1", "old"}}, "H1:I1", "d", {{"I1", "old"}}, "Select two or more rows to fill down"},
      {"one column", {{"H1", "1"}, {"H2", "old"}}, "H1:H2", "r", {{"H2", "old"}}, "Select two or more columns to fill right"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties every cell a case can touch so the cases stay independent.
    put({{"H1", ""}, {"I1", ""}, {"J1", ""}, {"H2", ""}, {"I2", ""}, {"J2", ""}, {"H3", ""}});
    // put takes ordered pairs, so the map is copied into a vector.
    std::vector<std::pair<std::string, std::string>> typed(c.typed.begin(), c.typed.end());
    put(typed);
    select(c.selection);
    // Taken before the fill so the check below shows the selection was kept.
    const std::string label = grid::selection_label(app.view);
    const crdt::Heads before = doc().heads();
    EXPECT_TRUE(control(c.letter));
    EXPECT_EQ(app.status.text, c.status);
    EXPECT_EQ(grid::selection_label(app.view), label);
    // The heads move exactly when the fill succeeds; both refusals write nothing.
    EXPECT_EQ(doc().heads() != before, c.status.starts_with("Filled"));
    for (const auto& [cell, raw] : c.inputs) EXPECT_EQ(input(cell), raw) << cell;
  }
  // Formats travel with the first cell; an unformatted first cell writes General over a formatted one.
  put({{"H1", "12%"}, {"H3", ""}});
  select("H1:H2");
  control("d");
  // The stored input is the parsed 0.12, and the percent format travels to H2.
  EXPECT_EQ(input("H2"), "0.12");
  EXPECT_EQ(format("H2"), NumberFormat::of(NumberFormatKind::Percent));
  // B1 is the sample's unformatted Jan header and B2 a currency cell; after the fill B2 reads as
  // having no format, so General was written over USD.
  select("B1:B2");
  control("d");
  EXPECT_EQ(input("B2"), "Jan");
  EXPECT_EQ(format("B2"), std::nullopt);
}

TEST_F(Fill, AnOpenEditorIsCommittedFirst) {
  // Drawn upward, with an editor opened on "7".
  select("H3:H1");
  grid::open_editor(app.view, "7");
  app.show(fill_down(app.workbook_scope(), doc()));
  EXPECT_FALSE(app.view.editor);
  // All three cells end as 7, so the editor's text was committed into the top row before the fill
  // copied it down.
  for (const char* cell : {"H1", "H2", "H3"}) EXPECT_EQ(input(cell), "7") << cell;
  EXPECT_EQ(app.status.text, "Filled down H1:H3");
}

// The pending fill that a drag of the fill handle leaves, extended by the fill engine's series.
TEST_F(Fill, SeriesFromThePendingFill) {
  // source is the range the drag started from, pointer the cell where it ended, shown the display
  // texts expected and label the selection afterwards.
  struct Case {
    const char* what;
    std::map<std::string, std::string> typed;
    std::string source;
    std::string pointer;
    std::map<std::string, std::string> shown;
    std::string label;
  };
  // A lone number repeats while numbered text such as Q1 or Task 1 counts up. A diagonal pointer
  // picks one axis: one right and one down fills down, two right and one down fills right.
  const Case cases[] = {
      {"a count down", {{"H1", "1"}, {"H2", "2"}}, "H1:H2", "H5", {{"H3", "3"}, {"H4", "4"}, {"H5", "5"}}, "H1:H5"},
      {"a step right", {{"H1", "1"}, {"I1", "3"}}, "H1:I1", "K1", {{"J1", "5"}, {"K1", "7"}}, "H1:K1"},
      {"dates by days", {{"H1", "2024-01-30"}, {"H2", "2024-01-31"}}, "H1:H2", "H4",
       {{"H3", "2024-02-01"}, {"H4", "2024-02-02"}}, "H1:H4"},
      {"weekdays", {{"H1", "Mon"}}, "H1", "H3", {{"H2", "Tue"}, {"H3", "Wed"}}, "H1:H3"},
      {"numbered text", {{"H1", "Task 1"}}, "H1", "H3", {{"H2", "Task 2"}, {"H3", "Task 3"}}, "H1:H3"},
      {"two columns down, a single number repeats", {{"H1", "1"}, {"I1", "Q1"}}, "H1:I1", "I3",
       {{"H2", "1"}, {"H3", "1"}, {"I2", "Q2"}, {"I3", "Q3"}}, "H1:I3"},
      {"one right and one down fills down", {{"H1", "x"}}, "H1", "I2", {{"H2", "x"}, {"I1", ""}}, "H1:H2"},
      {"two right and one down fills right", {{"H1", "x"}}, "H1", "J2", {{"I1", "x"}, {"J1", "x"}, {"H2", ""}}, "H1:J1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties every cell any case can touch.
    put({{"H1", ""}, {"I1", ""}, {"J1", ""}, {"K1", ""}, {"H2", ""}, {"I2", ""}, {"H3", ""}, {"H4", ""}, {"H5", ""}});
    std::vector<std::pair<std::string, std::string>> typed(c.typed.begin(), c.typed.end());
    put(typed);
    // Moving the selection away shows that applying the fill itself selects the filled range.
    select("A1");
    const auto source = model::parse_a1_range(c.source).value();
    // Builds the pending fill from the source range and the pointer cell; the assert guards that
    // one was produced.
    app.view.pending_fill = grid::fill_target(source, at(c.pointer));
    ASSERT_TRUE(app.view.pending_fill);
    app.show(apply_fill_series(app.workbook_scope(), doc()));
    // Applying consumes the pending fill.
    EXPECT_FALSE(app.view.pending_fill);
    EXPECT_EQ(app.status.text, "Filled " + c.label);
    EXPECT_EQ(grid::selection_label(app.view), c.label);
    for (const auto& [cell, text] : c.shown) EXPECT_EQ(shown(cell), text) << cell;
  }
}

TEST_F(Fill, NoPendingFillDoesNothing) {
  const crdt::Heads before = doc().heads();
  // Without a pending fill nothing is written and the fixture's Ready status stays.
  app.show(apply_fill_series(app.workbook_scope(), doc()));
  EXPECT_EQ(doc().heads(), before);
  EXPECT_EQ(app.status.text, "Ready");
}

// A fill the framework refuses shows the refusal and writes nothing.
TEST_F(Fill, RefusedFillsShowTheRefusal) {
  put({{"H1", "1"}, {"H2", "2"}});
  const crdt::Heads before = doc().heads();
  // Twenty thousand rows exceeds the cell limit, so Control+D is refused with kTooManyCells.
  select("H1:H20000");
  control("d");
  EXPECT_EQ(app.status.text, actions::refusal::kTooManyCells);
  select("J1:J2");
  // Source H1:H2 (column 7, rows 0 to 1) dragged down to row index 30,000, far past the same
  // limit.
  app.view.pending_fill = grid::FillTarget{{7, 0, 7, 1}, {7, 2, 7, 30'000}};
  app.show(apply_fill_series(app.workbook_scope(), doc()));
  EXPECT_EQ(app.status.text, actions::refusal::kTooManyCells);
  // The refused series keeps the J1:J2 selection but still drops the pending fill; the heads check
  // covers both refusals.
  EXPECT_EQ(grid::selection_label(app.view), "J1:J2");
  EXPECT_FALSE(app.view.pending_fill);
  EXPECT_EQ(doc().heads(), before);
}

}  // namespace
}  // namespace sheets::app
