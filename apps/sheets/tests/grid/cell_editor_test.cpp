/*
 * Drives a GridView's cell editor through its free functions. The tests cover opening on the
 * active cell, commit and cancel, caret and selection counted in characters, editing, and point
 * mode, in which clicking a cell while a formula is edited writes that cell's reference at the
 * caret. Each test opens the editor on a fresh view or on one built by view_with over a TestSheet,
 * acts, then reads the text, caret, selection and pointed_ref. pointed_ref holds the character
 * span of the reference point mode last inserted: the next click overwrites that span, and any
 * other edit clears it.
 */
#include "grid/cell_editor.h"

#include <functional>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "grid/grid_view.h"
#include "grid/selection.h"
#include "test_sheet.h"

namespace sheets::grid {
namespace {

using kesp_ui::text_edit::Motion;
using Chars = std::optional<std::pair<std::uint64_t, std::uint64_t>>;

// A view whose active cell B2 holds `input`, with these other inputs, reading `sheet`.
GridView view_with(TestSheet& sheet, std::string input, CellMap<std::string> others = {}) {
  // Cells are keyed by zero-based column then row, so {1, 1} is B2. The sheet is rebuilt from the
  // full map before the view is shown on it.
  GridView view = new_grid_view();
  others[{1, 1}] = std::move(input);
  sheet = TestSheet(others);
  sheet.show(view);
  set_grid_extent(view, 1, 1);
  return view;
}

// Opening clears point-mode state set beforehand. It puts the caret after the last character,
// index 5 for "=A1+1", with no selection.
TEST(CellEditor, OpensOnTheActiveCellWithTheCaretAtTheEnd) {
  TestSheet sheet;
  GridView view = view_with(sheet, "=A1+1");
  view.pointed_ref = PointedRef{1, 3};
  view.pointing = true;
  open_editor(view);
  ASSERT_TRUE(view.editor);
  EXPECT_EQ(view.editor->text, "=A1+1");
  EXPECT_EQ((std::pair{view.editor->col, view.editor->row}), (std::pair{1u, 1u}));
  EXPECT_EQ(caret_char_index(view), 5u);
  EXPECT_EQ(editor_selection_chars(view), std::nullopt);
  EXPECT_FALSE(view.editor->core.typing_run);
  EXPECT_FALSE(view.pointed_ref);
  EXPECT_FALSE(view.pointing);
  EXPECT_TRUE(editor_is_formula(view));

  // Opening again with a text replaces the edit without committing it; "if closed" keeps it.
  open_editor(view, "7");
  EXPECT_EQ(view.editor->text, "7");
  // open_editor_if_closed does nothing while an editor is open, so the replaced text "7" survives.
  open_editor_if_closed(view);
  EXPECT_EQ(view.editor->text, "7");
  EXPECT_FALSE(editor_is_formula(view));

  // A cell without input opens empty.
  set_grid_extent(view, 5, 5);
  // Setting the extent to 5 by 5 has closed the editor, and the active cell it leaves has no
  // input.
  EXPECT_FALSE(view.editor);
  open_editor_if_closed(view);
  EXPECT_EQ(view.editor->text, "");
}

// Commit returns nullopt while the editor is closed. When open, it returns the text with column
// and row, closes the editor and clears point mode. Cancel closes without producing an edit, so a
// later commit returns nullopt again.
TEST(CellEditor, CommitHandsBackTheTextAndCancelDropsIt) {
  TestSheet sheet;
  GridView view = view_with(sheet, "old");
  EXPECT_EQ(cell_editor_commit(view), std::nullopt);
  open_editor(view, "new");
  view.pointed_ref = PointedRef{0, 1};
  view.pointing = true;
  EXPECT_EQ(cell_editor_commit(view), (PendingEdit{"new", 1, 1}));
  EXPECT_FALSE(view.editor);
  EXPECT_FALSE(view.pointed_ref);
  EXPECT_FALSE(view.pointing);

  open_editor(view, "dropped");
  view.pointing = true;
  cancel_editor(view);
  EXPECT_FALSE(view.editor);
  EXPECT_FALSE(view.pointing);
  EXPECT_EQ(cell_editor_commit(view), std::nullopt);
}

// Caret work over a text of 1-, 2-, 3- and 4-byte characters: indices count characters, not bytes.
TEST(CellEditor, CaretAndSelectionByCharacter) {
  // caret and selection are character indices. selected is what editor_selected_text returns,
  // nullopt when nothing is selected.
  struct Case {
    const char* what;
    std::function<void(GridView&)> act;
    std::string text;
    std::uint64_t caret;
    Chars selection;
    std::optional<std::string> selected;
  };
  // Five characters take 1+2+3+4+1 = 11 bytes, so the caret opens at 5, not 11.
  const std::string start = "a\u00e9\u20ac\U0001F600b";  // a é € 😀 b
  // Shift+left twice from 5 moves the caret to 3 and selects characters 3 to 5. Setting the caret
  // with extend keeps the anchor, so 1 then 4 selects é € 😀. Paste turns tab, LF and CR each into
  // a space, so CR LF gives two and "a b c  d" has 8 characters, where the caret ends.
  const Case cases[] = {
      {"opened", [](GridView&) {}, start, 5, std::nullopt, std::nullopt},
      {"left twice", [](GridView& v) { editor_move_caret(v, Motion::Left, false); editor_move_caret(v, Motion::Left, false); },
       start, 3, std::nullopt, std::nullopt},
      {"shift+left twice selects the emoji and b",
       [](GridView& v) { editor_move_caret(v, Motion::Left, true); editor_move_caret(v, Motion::Left, true); },
       start, 3, Chars{{3, 5}}, "\U0001F600b"},
      {"home then shift+right", [](GridView& v) { editor_move_caret(v, Motion::Start, false); editor_move_caret(v, Motion::Right, true); },
       start, 1, Chars{{0, 1}}, "a"},
      {"shift+home", [](GridView& v) { editor_move_caret(v, Motion::Start, true); }, start, 0, Chars{{0, 5}}, start},
      {"end after home", [](GridView& v) { editor_move_caret(v, Motion::Start, false); editor_move_caret(v, Motion::End, false); },
       start, 5, std::nullopt, std::nullopt},
      {"plain left collapses a selection to its start",
       [](GridView& v) { editor_select_all(v); editor_move_caret(v, Motion::Left, false); }, start, 0, std::nullopt,
       std::nullopt},
      {"set caret to character 2", [](GridView& v) { editor_set_caret(v, 2, false); }, start, 2, std::nullopt, std::nullopt},
      {"set caret then extend", [](GridView& v) { editor_set_caret(v, 1, false); editor_set_caret(v, 4, true); },
       start, 4, Chars{{1, 4}}, "\u00e9\u20ac\U0001F600"},
      {"set caret past the end goes to the end", [](GridView& v) { editor_set_caret(v, 99, false); }, start, 5,
       std::nullopt, std::nullopt},
      {"select all", [](GridView& v) { editor_select_all(v); }, start, 5, Chars{{0, 5}}, start},
      {"typing replaces the selection", [](GridView& v) { editor_set_caret(v, 1, false); editor_set_caret(v, 3, true); editor_insert_text(v, "\u00df"); },
       "a\u00df\U0001F600b", 2, std::nullopt, std::nullopt},
      {"backspace deletes one character", [](GridView& v) { editor_set_caret(v, 4, false); editor_delete_backward(v); },
       "a\u00e9\u20acb", 3, std::nullopt, std::nullopt},
      {"delete deletes the character after", [](GridView& v) { editor_set_caret(v, 1, false); editor_delete_forward(v); },
       "a\u20ac\U0001F600b", 1, std::nullopt, std::nullopt},
      {"backspace deletes the selection only", [](GridView& v) { editor_set_caret(v, 1, false); editor_set_caret(v, 3, true); editor_delete_backward(v); },
       "a\U0001F600b", 1, std::nullopt, std::nullopt},
      {"delete deletes the selection only", [](GridView& v) { editor_set_caret(v, 3, false); editor_set_caret(v, 1, true); editor_delete_forward(v); },
       "a\U0001F600b", 1, std::nullopt, std::nullopt},
      {"backspace at the start changes nothing", [](GridView& v) { editor_set_caret(v, 0, false); editor_delete_backward(v); },
       start, 0, std::nullopt, std::nullopt},
      {"delete at the end changes nothing", [](GridView& v) { editor_delete_forward(v); }, start, 5, std::nullopt, std::nullopt},
      {"cut takes the selection out", [](GridView& v) { editor_set_caret(v, 2, false); editor_set_caret(v, 4, true); EXPECT_EQ(editor_cut_selection(v), "\u20ac\U0001F600"); },
       "a\u00e9b", 2, std::nullopt, std::nullopt},
      {"cut without a selection cuts nothing", [](GridView& v) { EXPECT_EQ(editor_cut_selection(v), std::nullopt); }, start, 5,
       std::nullopt, std::nullopt},
      {"paste makes one line", [](GridView& v) { editor_select_all(v); editor_paste(v, "a\tb\nc\r\nd"); }, "a b c  d", 8,
       std::nullopt, std::nullopt},
  };
  // Every row starts from a fresh view with start open, so rows share no state. active_cell_text
  // must match the editor text while the editor is open.
  for (const Case& c : cases) {
    GridView view = new_grid_view();
    open_editor(view, start);
    c.act(view);
    ASSERT_TRUE(view.editor) << c.what;
    EXPECT_EQ(view.editor->text, c.text) << c.what;
    EXPECT_EQ(caret_char_index(view), c.caret) << c.what;
    EXPECT_EQ(editor_selection_chars(view), c.selection) << c.what;
    EXPECT_EQ(editor_selected_text(view), c.selected) << c.what;
    EXPECT_EQ(active_cell_text(view), c.text) << c.what;
  }
}

// With no editor open, every editing call leaves the view unchanged, the caret reads 0 and the
// selection nothing. point_at_cell still returns the reference name, D4 for column 3 row 3, but
// sets no pointed_ref.
TEST(CellEditor, ClosedEditorIgnoresEditing) {
  TestSheet sheet;
  GridView view = view_with(sheet, "kept");
  editor_insert_text(view, "x");
  editor_paste(view, "x");
  editor_move_caret(view, Motion::Left, true);
  editor_set_caret(view, 1, false);
  editor_select_all(view);
  editor_delete_backward(view);
  editor_delete_forward(view);
  EXPECT_EQ(editor_cut_selection(view), std::nullopt);
  EXPECT_FALSE(view.editor);
  EXPECT_EQ(caret_char_index(view), 0u);
  EXPECT_EQ(editor_selection_chars(view), std::nullopt);
  EXPECT_FALSE(editor_is_formula(view));
  EXPECT_EQ(active_cell_text(view), "kept");
  EXPECT_EQ(point_at_cell(view, 3, 3), "D4");
  EXPECT_FALSE(view.pointed_ref);
}

// active_cell_text shows the editor's text only while the active cell is the edited one. Once the
// active cell moves to C3, it shows C3's input.
TEST(CellEditor, ActiveCellTextIsTheEditorsOnlyOnItsCell) {
  TestSheet sheet;
  GridView view = view_with(sheet, "=1", {{{2, 2}, "other"}});
  open_editor(view, "=12");
  EXPECT_EQ(active_cell_text(view), "=12");
  view.active = {2, 2};  // moved without closing the editor, as a drag in point mode does
  EXPECT_EQ(active_cell_text(view), "other");
}

// Repeated clicks replace only the reference the previous click inserted; anything the user does to the
// text in between makes the next click insert a new reference at the caret.
TEST(CellEditor, PointModeReplacesOnlyItsOwnReference) {
  // A click names a zero-based column and row.
  struct Click {
    std::uint32_t col, row;
  };
  struct Case {
    const char* what;
    std::string text;
    std::function<void(GridView&)> before;  // after opening, before the clicks
    std::vector<std::variant<Click, std::string>> steps;  // clicks, and texts typed
    std::string expected;
    std::uint64_t caret;
    std::optional<PointedRef> pointed;
  };
  const auto none = [](GridView&) {};
  // On "=SUM(", a click on B2 fills characters 5 to 7, and a click on C5 overwrites that span.
  // Typing "+" clears the claim, so a click on D1 inserts at caret 8 with span 8 to 10. AA100,
  // from column 26 row 99, is replaced whole by B2, so the span follows the inserted length. In
  // "=\"é\"&" the span starts at character 5 even though é takes two bytes.
  const Case cases[] = {
      {"one click", "=SUM(", none, {Click{1, 1}}, "=SUM(B2", 7, PointedRef{5, 7}},
      {"a second click replaces the first", "=SUM(", none, {Click{1, 1}, Click{2, 4}}, "=SUM(C5", 7, PointedRef{5, 7}},
      {"typing ends the claim", "=SUM(", none, {Click{1, 1}, Click{2, 4}, std::string("+"), Click{3, 0}}, "=SUM(C5+D1", 10,
       PointedRef{8, 10}},
      {"a longer name replaces a shorter one", "=", none, {Click{0, 0}, Click{26, 99}, Click{1, 1}}, "=B2", 3, PointedRef{1, 3}},
      {"what stands after the reference is kept", "=SUM()",
       [](GridView& v) { editor_move_caret(v, Motion::Left, false); }, {Click{1, 1}, Click{2, 4}}, "=SUM(C5)", 7,
       PointedRef{5, 7}},
      {"inside a formula with more after it", "=A1+B1*2",
       [](GridView& v) { editor_set_caret(v, 4, false); }, {Click{27, 9}, Click{2, 2}}, "=A1+C3B1*2", 6, PointedRef{4, 6}},
      {"a selection is replaced by the first click", "=X+1",
       [](GridView& v) { editor_set_caret(v, 1, false); editor_set_caret(v, 2, true); }, {Click{1, 1}, Click{4, 4}},
       "=E5+1", 3, PointedRef{1, 3}},
      {"after a non-ASCII character", "=\"\u00e9\"&", none, {Click{1, 1}, Click{0, 0}}, "=\"\u00e9\"&A1", 7,
       PointedRef{5, 7}},
  };
  // Each click must set point_cell and pointing, and each typed text must clear pointed_ref.
  for (const Case& c : cases) {
    GridView view = new_grid_view();
    open_editor(view, c.text);
    c.before(view);
    for (const auto& step : c.steps) {
      if (const auto* click = std::get_if<Click>(&step)) {
        point_at_cell(view, click->col, click->row);
        EXPECT_EQ(view.point_cell, (model::CellRef{click->col, click->row})) << c.what;
        EXPECT_TRUE(view.pointing) << c.what;
      } else {
        editor_insert_text(view, std::get<std::string>(step));
        EXPECT_FALSE(view.pointed_ref) << c.what;
      }
    }
    ASSERT_TRUE(view.editor) << c.what;
    EXPECT_EQ(view.editor->text, c.expected) << c.what;
    EXPECT_EQ(caret_char_index(view), c.caret) << c.what;
    EXPECT_EQ(view.pointed_ref, c.pointed) << c.what;
  }
}

// After one click, each of these actions clears pointed_ref: moving the caret, setting it,
// collapsing a selection, either deletion, and pasting.
TEST(CellEditor, MovingOrDeletingEndsThePointedReference) {
  const std::function<void(GridView&)> actions[] = {
      [](GridView& v) { editor_move_caret(v, Motion::End, false); },
      [](GridView& v) { editor_set_caret(v, 3, false); },
      [](GridView& v) { editor_select_all(v); editor_move_caret(v, Motion::End, false); },
      [](GridView& v) { editor_delete_backward(v); },
      [](GridView& v) { editor_delete_forward(v); },
      [](GridView& v) { editor_paste(v, "+"); },
  };
  // The failure message carries the action's index, since the actions have no labels.
  for (std::size_t i = 0; i < std::size(actions); ++i) {
    GridView view = new_grid_view();
    open_editor(view, "=");
    point_at_cell(view, 1, 1);
    actions[i](view);
    EXPECT_FALSE(view.pointed_ref) << i;
  }
}

// Control characters, including C1 codes 150 and 159, are not printable, and neither is any space
// tested: space, no-break space, em space and ideographic space. Visible characters are printable,
// from ! and ~ through non-ASCII letters, the euro sign and an emoji.
TEST(CellEditor, PrintableCharacters) {
  const std::pair<char32_t, bool> cases[] = {
      {9, false},    {10, false},   {31, false},   {32, false},  {127, false},  {150, false},  {159, false},
      {160, false},  {0x2003, false}, {0x3000, false}, {33, true}, {126, true}, {161, true}, {0xE9, true},
      {8364, true},  {0x1F600, true},
  };
  for (const auto& [code, printable] : cases) EXPECT_EQ(printable_char(code), printable) << std::hex << static_cast<std::uint32_t>(code);
}

}  // namespace
}  // namespace sheets::grid
