/*
 * Table-driven tests for grid_editor_key, which takes one key event and either moves or extends
 * the selection or edits the open cell editor. It returns whether it consumed the key and queues
 * cell writes as PendingEdit entries. Each Case runs on a fresh view built by run, with C3 active
 * and holding "old". Every case checks the handled flag, the active cell, the anchor, the queued
 * writes, and the editor's text and caret. Later tests cover text selection inside the editor,
 * clearing a multi-cell selection, Page Down at the extent's last row, Shift+Home with extra
 * ranges, and select_used_range.
 */
#include "grid/grid_keys.h"

#include <gtest/gtest.h>

#include "test_sheet.h"

#include "grid/cell_editor.h"
#include "grid/selection.h"

namespace sheets::grid {
namespace {

using kesp_ui::KeyEvent;
using kesp_ui::Modifiers;
using kesp_ui::NamedKey;
using model::CellRef;

// Modifier sets built from the bit flags. kAltGr is Control plus Alt, which the handler lets type
// text, while Control, Alt or Meta alone type nothing.
constexpr Modifiers kShift{Modifiers::shift_bit};
constexpr Modifiers kCtrl{Modifiers::control_bit};
constexpr Modifiers kCtrlShift{Modifiers::control_bit | Modifiers::shift_bit};
constexpr Modifiers kAlt{Modifiers::alt_bit};
constexpr Modifiers kMeta{Modifiers::meta_bit};
constexpr Modifiers kAltGr{Modifiers::control_bit | Modifiers::alt_bit};

// Keys as the window delivers them: Space and Tab carry their text, a modifier pressed alone is a
// named key without text.
KeyEvent named(NamedKey key, Modifiers mods = {}) {
  // Only Space and Tab get text added here, so a lone modifier sent as NamedKey::Other arrives
  // with no text, as a window delivers it.
  KeyEvent event = KeyEvent::press(key, mods);
  if (key == NamedKey::Space) event.text = " ";
  if (key == NamedKey::Tab) event.text = "\t";
  return event;
}
// Takes the event by value and marks the copy as a release; in both modes the handler leaves
// releases unhandled and changes nothing.
KeyEvent released(KeyEvent event) {
  event.released = true;
  return event;
}

// One expected outcome of a single key. It holds whether the key was handled, the active cell and
// anchor afterwards (equal when one cell is selected), the editor state, the caret as a character
// index, and any queued writes.
struct Case {
  const char* what;
  KeyEvent key;
  bool handled;
  CellRef active;
  CellRef anchor;
  std::optional<std::string> editor;  // the text afterwards; absent: closed
  std::uint64_t caret = 0;            // when open
  std::vector<PendingEdit> pending{};
};

// Cells are zero-based {column, row}, so {2, 2} is C3; the local names follow the same rule, e.g.
// c15 is {2, 14}.
constexpr CellRef kC3{2, 2};

// C3 active, holding "old"; with `editing`, the editor is open on it with "ab".
void run(const Case& c, bool editing) {
  // A fresh view for every case, so one case's move or edit never leaks into the next.
  GridView view = new_grid_view();
  // Gives the grid an 800 by 600 window rectangle, as a laid-out window would have.
  view.grid_rect = {0, 0, 800, 600};
  TestSheet sheet({{kC3, "old"}});
  sheet.show(view);
  // Jumps to C3, making it both the active cell and the anchor, which every case's expectations
  // start from.
  set_grid_extent(view, kC3.col, kC3.row);
  // Opens the editor on the active cell with "ab"; the open cases expect the caret after it, at
  // index 2.
  if (editing) open_editor(view, "ab");
  std::vector<PendingEdit> pending;
  // All five outcomes are compared for every case, so a key that should do nothing must also leave
  // the selection, editor and queue unchanged.
  EXPECT_EQ(grid_editor_key(view, c.key, pending), c.handled) << c.what;
  EXPECT_EQ(view.active, c.active) << c.what;
  EXPECT_EQ(view.anchor, c.anchor) << c.what;
  EXPECT_EQ(pending, c.pending) << c.what;
  // ASSERT stops the case when the open state differs, so the editor is never dereferenced while
  // closed; when both are closed, text and caret are not compared.
  ASSERT_EQ(view.editor.has_value(), c.editor.has_value()) << c.what;
  if (c.editor) {
    EXPECT_EQ(view.editor->text, *c.editor) << c.what;
    EXPECT_EQ(caret_char_index(view), c.caret) << c.what;
  }
}

TEST(GridKeys, WithTheEditorClosed) {
  // The cells around C3, named by column letter and one-based row.
  const CellRef c2{2, 1}, c4{2, 3}, b3{1, 2}, d3{3, 2}, a3{0, 2}, c15{2, 14}, c1{2, 0};
  // Plain, shifted, non-ASCII and AltGr characters open the editor holding that character. Enter
  // and Tab move one cell without extending, and Shift reverses their direction. Shift with
  // arrows, Home or Page keys keeps the anchor at C3 and moves only the active cell. Page Up from
  // row 3 stops at row 1. Backspace and Delete queue one empty write. F2 opens the editor on the
  // stored input "old" with the caret at its end.
  const Case cases[] = {
      {"a character opens the editor with it", KeyEvent::press("7"), true, kC3, kC3, "7", 1},
      {"a non-ASCII character", KeyEvent::press("\u00e9"), true, kC3, kC3, "\u00e9", 1},
      {"shifted character", KeyEvent::press("Q", kShift), true, kC3, kC3, "Q", 1},
      {"a character with Control opens nothing", KeyEvent::press("q", kCtrl), false, kC3, kC3, {}},
      {"with Alt neither", KeyEvent::press("f", kAlt), false, kC3, kC3, {}},
      {"with Meta neither", KeyEvent::press("f", kMeta), false, kC3, kC3, {}},
      {"Control+Alt is AltGr and types", KeyEvent::press("\u20ac", kAltGr), true, kC3, kC3, "\u20ac", 1},
      {"Enter moves down", named(NamedKey::Enter), true, c4, c4, {}},
      {"Shift+Enter moves up", named(NamedKey::Enter, kShift), true, c2, c2, {}},
      {"Control+Enter is Enter", named(NamedKey::Enter, kCtrl), true, c4, c4, {}},
      {"Tab moves right", named(NamedKey::Tab), true, d3, d3, {}},
      {"Shift+Tab moves left", named(NamedKey::Tab, kShift), true, b3, b3, {}},
      {"down", named(NamedKey::ArrowDown), true, c4, c4, {}},
      {"up", named(NamedKey::ArrowUp), true, c2, c2, {}},
      {"left", named(NamedKey::ArrowLeft), true, b3, b3, {}},
      {"right", named(NamedKey::ArrowRight), true, d3, d3, {}},
      {"Shift+down extends", named(NamedKey::ArrowDown, kShift), true, c4, kC3, {}},
      {"Control+Shift+right extends", named(NamedKey::ArrowRight, kCtrlShift), true, d3, kC3, {}},
      {"Home goes to column A", named(NamedKey::Home), true, a3, a3, {}},
      {"Shift+Home extends to column A", named(NamedKey::Home, kShift), true, a3, kC3, {}},
      {"Page Down moves 12 rows", named(NamedKey::PageDown), true, c15, c15, {}},
      {"Shift+Page Down extends", named(NamedKey::PageDown, kShift), true, c15, kC3, {}},
      {"Page Up stops at the first row", named(NamedKey::PageUp), true, c1, c1, {}},
      {"Backspace clears the cell", named(NamedKey::Backspace), true, kC3, kC3, {}, 0, {{"", 2, 2}}},
      {"Delete clears the cell", named(NamedKey::Delete), true, kC3, kC3, {}, 0, {{"", 2, 2}}},
      {"F2 edits the cell's input", named(NamedKey::F2), true, kC3, kC3, "old", 3},
      {"Space does nothing", named(NamedKey::Space), false, kC3, kC3, {}},
      {"End does nothing", named(NamedKey::End), false, kC3, kC3, {}},
      {"Escape does nothing", named(NamedKey::Escape), false, kC3, kC3, {}},
      {"Shift pressed alone", named(NamedKey::Other, kShift), false, kC3, kC3, {}},
      {"Control pressed alone", named(NamedKey::Other, kCtrl), false, kC3, kC3, {}},
      {"a release of a character", released(KeyEvent::press("7")), false, kC3, kC3, {}},
      {"a release of Enter", released(named(NamedKey::Enter)), false, kC3, kC3, {}},
  };
  // Every case here starts with the editor closed.
  for (const Case& c : cases) run(c, false);
}

TEST(GridKeys, WithTheEditorOpen) {
  const CellRef c4{2, 3}, d3{3, 2};
  // The write that Enter or Tab queues: the editor's "ab" into C3.
  const PendingEdit committed{"ab", 2, 2};
  // A named key that carries text: the handler must type text from named keys too, not only from
  // character presses.
  KeyEvent other_with_text = named(NamedKey::Other);
  other_with_text.text = "\u00df";
  // With the editor open, characters, Space, AltGr and text-carrying named keys are typed at the
  // caret. Enter and Tab commit and always move down or right, ignoring Shift. Left, right, Home
  // and End move the caret within "ab". Backspace removes the character before the caret. Escape
  // closes the editor without a write. Up, down, Page Down, F2 and chords with Control, Alt or
  // Meta are left unhandled and keep "ab".
  const Case cases[] = {
      {"a character is typed", KeyEvent::press("7"), true, kC3, kC3, "ab7", 3},
      {"Control with a letter types nothing", KeyEvent::press("s", kCtrl), false, kC3, kC3, "ab", 2},
      {"Control+Shift with a letter", KeyEvent::press("K", kCtrlShift), false, kC3, kC3, "ab", 2},
      {"Alt with a letter", KeyEvent::press("x", kAlt), false, kC3, kC3, "ab", 2},
      {"Alt+Shift with a letter", KeyEvent::press("X", Modifiers{Modifiers::alt_bit | Modifiers::shift_bit}), false,
       kC3, kC3, "ab", 2},
      {"Meta with a letter", KeyEvent::press("z", kMeta), false, kC3, kC3, "ab", 2},
      {"Control+Alt is AltGr and types", KeyEvent::press("@", kAltGr), true, kC3, kC3, "ab@", 3},
      {"Space", named(NamedKey::Space), true, kC3, kC3, "ab ", 3},
      {"a named key with a text", other_with_text, true, kC3, kC3, "ab\u00df", 3},
      {"Enter commits and moves down", named(NamedKey::Enter), true, c4, c4, {}, 0, {committed}},
      {"Shift+Enter also moves down", named(NamedKey::Enter, kShift), true, c4, c4, {}, 0, {committed}},
      {"Tab commits and moves right", named(NamedKey::Tab), true, d3, d3, {}, 0, {committed}},
      {"Shift+Tab also moves right", named(NamedKey::Tab, kShift), true, d3, d3, {}, 0, {committed}},
      {"left", named(NamedKey::ArrowLeft), true, kC3, kC3, "ab", 1},
      {"Shift+left", named(NamedKey::ArrowLeft, kShift), true, kC3, kC3, "ab", 1},
      {"right at the end", named(NamedKey::ArrowRight), true, kC3, kC3, "ab", 2},
      {"Home", named(NamedKey::Home), true, kC3, kC3, "ab", 0},
      {"End", named(NamedKey::End, kShift), true, kC3, kC3, "ab", 2},
      {"Backspace", named(NamedKey::Backspace), true, kC3, kC3, "a", 1},
      {"Delete at the end", named(NamedKey::Delete), true, kC3, kC3, "ab", 2},
      {"Escape cancels", named(NamedKey::Escape), true, kC3, kC3, {}},
      {"up does nothing", named(NamedKey::ArrowUp), false, kC3, kC3, "ab", 2},
      {"down does nothing", named(NamedKey::ArrowDown), false, kC3, kC3, "ab", 2},
      {"Page Down does nothing", named(NamedKey::PageDown), false, kC3, kC3, "ab", 2},
      {"F2 does nothing", named(NamedKey::F2), false, kC3, kC3, "ab", 2},
      {"Shift pressed alone", named(NamedKey::Other, kShift), false, kC3, kC3, "ab", 2},
      {"Control pressed alone", named(NamedKey::Other, kCtrl), false, kC3, kC3, "ab", 2},
      {"a release of a character", released(KeyEvent::press("7")), false, kC3, kC3, "ab", 2},
      {"a release that arrives as another key", released(other_with_text), false, kC3, kC3, "ab", 2},
  };
  // Every case here starts with the editor open on C3 with "ab" and the caret after it.
  for (const Case& c : cases) run(c, true);
}

TEST(GridKeys, ShiftArrowsInTheEditorSelectText) {
  GridView view = new_grid_view();
  // No grid layout: text selection inside the editor works without one.
  open_editor(view, "abc");
  std::vector<PendingEdit> pending;
  // Two Shift+Left presses from the end of "abc" give the selection {1, 3}: the selection's anchor
  // stays at 3 while the caret moves to 1.
  grid_editor_key(view, named(NamedKey::ArrowLeft, kShift), pending);
  grid_editor_key(view, named(NamedKey::ArrowLeft, kShift), pending);
  EXPECT_EQ(editor_selection_chars(view), (std::pair<std::uint64_t, std::uint64_t>{1, 3}));
  // Shift+Home extends that selection to the start and keeps its anchor at 3.
  grid_editor_key(view, named(NamedKey::Home, kShift), pending);
  EXPECT_EQ(editor_selection_chars(view), (std::pair<std::uint64_t, std::uint64_t>{0, 3}));
  // Typing replaces the selected text, so all of "abc" becomes "x".
  grid_editor_key(view, KeyEvent::press("x"), pending);
  EXPECT_EQ(view.editor->text, "x");
}

TEST(GridKeys, ClearingASelectionClearsEveryCell) {
  GridView view = new_grid_view();
  // Selects A1:B2, four cells.
  select_range(view, 0, 0, 1, 1);
  std::vector<PendingEdit> pending;
  EXPECT_TRUE(grid_editor_key(view, named(NamedKey::Backspace), pending));
  // One empty write per cell of A1:B2; the vector comparison also fixes their order.
  const std::vector<PendingEdit> expected{{"", 0, 0}, {"", 1, 0}, {"", 0, 1}, {"", 1, 1}};
  EXPECT_EQ(pending, expected);
}

TEST(GridKeys, PageDownStopsAtTheLastRowOfTheExtent) {
  GridView view = new_grid_view();
  // The default extent has 200 rows, so row index 199 is the last.
  ASSERT_EQ(view.extent.rows, 200u);
  view.active = view.anchor = {0, 194};
  std::vector<PendingEdit> pending;
  // From row index 194 a full page would pass the extent, so Page Down stops at 199.
  grid_editor_key(view, named(NamedKey::PageDown), pending);
  EXPECT_EQ(view.active, (CellRef{0, 199}));
}

TEST(GridKeys, HomeEmptiesTheExtraRanges) {
  GridView view = new_grid_view();
  select_range(view, 1, 1, 2, 2);
  // The added range E5:F6 becomes the one holding the active cell and the anchor, and B2:C3
  // becomes an extra range.
  add_selection_range(view, 4, 4, 5, 5);
  std::vector<PendingEdit> pending;
  grid_editor_key(view, named(NamedKey::Home, kShift), pending);
  EXPECT_TRUE(view.extra_ranges.empty());
  // Shift+Home keeps the anchor E5 and moves the active cell to column A of row 6, leaving A5:E6
  // as the only range.
  EXPECT_EQ(view.active, (CellRef{0, 5}));
  EXPECT_EQ(view.anchor, (CellRef{4, 4}));
}

TEST(GridKeys, SelectUsedRange) {
  GridView view = new_grid_view();
  // With no sheet shown, nothing is used and the selection falls back to A1.
  select_used_range(view);
  EXPECT_EQ(selection_label(view), "A1");

  // Cells D2, B7 and C4 hold text, while J41's input is empty; the expected range shows the empty
  // cell is left out.
  TestSheet sheet({{{3, 1}, "x"}, {{1, 6}, "y"}, {{2, 3}, "z"}, {{9, 40}, ""}});
  sheet.show(view);
  // Moves to U21 first, so the result cannot come from the starting selection.
  set_grid_extent(view, 20, 20);
  // An extra range and an open editor; select_used_range clears both.
  add_selection_range(view, 0, 0, 0, 0);
  open_editor(view, "dropped");
  select_used_range(view);
  EXPECT_EQ(view.active, (CellRef{1, 1}));  // the smallest column and row
  EXPECT_EQ(view.anchor, (CellRef{3, 6}));  // the largest
  EXPECT_TRUE(view.extra_ranges.empty());
  EXPECT_FALSE(view.editor);
  // B2:D7 spans the smallest and largest column and row of the non-empty cells, although no cell
  // sits at B2 or D7.
  EXPECT_EQ(selection_label(view), "B2:D7");
}

}  // namespace
}  // namespace sheets::grid
