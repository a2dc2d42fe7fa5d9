/*
 * Drives the app's key handling one KeyEvent at a time through the fixture and checks what each
 * key leaves behind: whether it was handled, the cell editor's text and selection, the clipboard,
 * the status text, the overlays and whether the document's heads moved. The helpers build events
 * the way the window sends them, and the Keys fixture seeds the clipboard with a tab-separated
 * text before each test. The tests cover shortcuts with the editor open and closed, Escape with
 * menus open, one commit per typed cell, refused commits, modified letters in the other text
 * fields, and the editor's caret index.
 */
#include "app/keys.h"

#include <functional>

#include <gtest/gtest.h>
#include <kesp_ui/clipboard.h>

#include "actions/refusals.h"
#include "actions/typed_dispatch.h"
#include "app/menu_commands.h"
#include "app/workbook/commands.h"
#include "app_fixture.h"
#include "doc/cells.h"
#include "doc/sheet_list.h"
#include "grid/cell_editor.h"
#include "grid/selection.h"

namespace sheets::app {
namespace {

using kesp_ui::KeyEvent;
using kesp_ui::Modifiers;
using kesp_ui::NamedKey;
using model::CellRef;
namespace clipboard = kesp_ui::text_selection;

constexpr Modifiers kShift{Modifiers::shift_bit};
constexpr Modifiers kCtrl{Modifiers::control_bit};
constexpr Modifiers kMeta{Modifiers::meta_bit};
constexpr Modifiers kAlt{Modifiers::alt_bit};
// AltGr arrives as Control and Alt held together, and text fields type its character instead of
// reading it as a shortcut.
constexpr Modifiers kAltGr{Modifiers::control_bit | Modifiers::alt_bit};
// Shift with Control still selects the same shortcut as the lower-case letter, as the cases for
// Control+Shift+G, Control+Shift+X and Control+Shift+A show.
constexpr Modifiers kCtrlShift{Modifiers::control_bit | Modifiers::shift_bit};

// Keys as the window delivers them: a letter with Control held is the letter (upper case with Shift);
// Space and Tab carry their text; a modifier pressed alone is a named key without text.
KeyEvent letter(std::string text, Modifiers mods = {}) { return KeyEvent::press(std::move(text), mods); }
// Space and Tab get their text added because the window delivers them that way; other named keys,
// including a modifier pressed alone (NamedKey::Other), carry no text.
KeyEvent named(NamedKey key, Modifiers mods = {}) {
  KeyEvent event = KeyEvent::press(key, mods);
  if (key == NamedKey::Space) event.text = " ";
  if (key == NamedKey::Tab) event.text = "\t";
  return event;
}
// The event is taken by value, so this returns a release copy and leaves the press it came from
// unchanged.
KeyEvent released(KeyEvent event) {
  event.released = true;
  return event;
}

class Keys : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // Uses the process clipboard, then seeds it with a text holding a tab, so a paste shows
    // whether the tab was kept, flattened or split across cells.
    clipboard::use_process_clipboard(true);
    clipboard::clipboard_copy("clip\tboard");
  }

  // Each event gets a fresh context, so the return value reflects only this key.
  bool press(const KeyEvent& key) {
    kesp_ui::EventCtx ctx;
    app.handle_event(state, key, ctx);
    return ctx.handled;
  }
  // Opens the editor on the active cell with "hello", "el" selected.
  void edit_hello() {
    grid::open_editor(app.view, "hello");
    grid::editor_set_caret(app.view, 1, false);
    // The caret goes to 1 and is then extended to 3, which selects characters 1 to 3 of "hello",
    // that is "el".
    grid::editor_set_caret(app.view, 3, true);
  }
  // Returns empty when no action has been recorded, so a search of the result simply finds
  // nothing.
  std::string last_payload() const {
    return app.workbook.dispatch.last_action ? std::string(app.workbook.dispatch.last_action->payload_text())
                                             : std::string();
  }
};

// Every shortcut in both editor states, with what else must stay as it was.
TEST_F(Keys, ShortcutsInBothEditorStates) {
  // An absent editor means the editor must be closed afterwards, the default clipboard means
  // nothing was copied, and the default check asserts nothing.
  struct Case {
    const char* what;
    bool editing;
    KeyEvent key;
    bool handled;
    std::optional<std::string> editor;  // the editor's text afterwards; absent: closed
    std::string clipboard = "clip\tboard";
    std::function<void(const SheetsApp&)> check = [](const SheetsApp&) {};
  };
  const auto name_box_open = [](const SheetsApp& a) {
    ASSERT_TRUE(a.chrome.overlays.name_box);
    EXPECT_EQ(a.chrome.overlays.name_box->text(), "E2");
    EXPECT_EQ(a.chrome.overlays.name_box->id(), "sheet_name_box");
    EXPECT_EQ(a.chrome.overlays.name_box->font_size(), 14.0f);
    EXPECT_TRUE(a.chrome.overlays.name_box->focused());
    // All of it selected, so that typing replaces it.
    EXPECT_EQ(a.chrome.overlays.name_box->core().range(), (std::pair<std::size_t, std::size_t>{0, 2}));
  };
  const auto no_name_box = [](const SheetsApp& a) { EXPECT_FALSE(a.chrome.overlays.name_box); };
  const auto formulas_shown = [](const SheetsApp& a) {
    EXPECT_TRUE(a.view.formula_view);
    EXPECT_EQ(a.status.text, "Showing formulas");
  };
  const auto not_toggled = [](const SheetsApp& a) {
    EXPECT_FALSE(a.view.formula_view);
    EXPECT_EQ(a.status.text, "Ready");
  };
  const auto e2_selected = [](const SheetsApp& a) { EXPECT_EQ(grid::selection_label(a.view), "E2"); };
  // Builds a check for an exact status text that also requires the selection to stay on E2.
  const auto status = [](std::string text) {
    return [text](const SheetsApp& a) {
      EXPECT_EQ(a.status.text, text);
      EXPECT_EQ(grid::selection_label(a.view), "E2");
    };
  };
  // Compares the editor's selection as a pair of character positions, from and to.
  const auto selection_chars = [](std::uint64_t from, std::uint64_t to) {
    return [=](const SheetsApp& a) {
      EXPECT_EQ(grid::editor_selection_chars(a.view), (std::pair<std::uint64_t, std::uint64_t>{from, to}));
    };
  };
  // Every case starts on E2, whose input is =SUM(B2:D2); its shown value $3,600.00 is what
  // Control+C and Control+Shift+X put on the clipboard. In the editor, a paste turns the tab into
  // a space, and AltGr's "@" replaces the selected "el".
  const Case cases[] = {
      // No editor open.
      {"Control+g focuses the name box", false, letter("g", kCtrl), true, {}, "clip\tboard", name_box_open},
      {"Control+G", false, letter("G", kCtrl), true, {}, "clip\tboard", name_box_open},
      {"Control+Shift+G", false, letter("G", kCtrlShift), true, {}, "clip\tboard", name_box_open},
      {"Meta+g", false, letter("g", kMeta), true, {}, "clip\tboard", name_box_open},
      {"Control+Shift+F shows formulas", false, letter("F", kCtrlShift), true, {}, "clip\tboard", formulas_shown},
      {"Control+F alone does nothing", false, letter("f", kCtrl), false, {}, "clip\tboard", not_toggled},
      {"Control+K opens the palette", false, letter("k", kCtrl), true, {}, "clip\tboard",
       [](const SheetsApp& a) { EXPECT_TRUE(a.chrome.palette.is_open()); }},
      {"Control+A selects the used range", false, letter("a", kCtrl), true, {}, "clip\tboard",
       [](const SheetsApp& a) { EXPECT_EQ(grid::selection_label(a.view), "A1:G12"); }},
      {"Control+C copies the cell", false, letter("c", kCtrl), true, {}, "$3,600.00", status("Copied E2")},
      {"Control+X cuts it", false, letter("X", kCtrlShift), true, {}, "$3,600.00", status("Cut E2")},
      {"Control+D on one row", false, letter("d", kCtrl), true, {}, "clip\tboard",
       status("Select two or more rows to fill down")},
      {"Control+R on one column", false, letter("r", kCtrl), true, {}, "clip\tboard",
       status("Select two or more columns to fill right")},
      {"Control+Shift+Tab moves left", false, named(NamedKey::Tab, kCtrlShift), true, {}, "clip\tboard",
       [](const SheetsApp& a) { EXPECT_EQ(grid::selection_label(a.view), "D2"); }},
      {"Shift pressed alone", false, named(NamedKey::Other, kShift), false, {}, "clip\tboard", e2_selected},
      {"Control pressed alone", false, named(NamedKey::Other, kCtrl), false, {}, "clip\tboard", e2_selected},
      {"a released Control+g", false, released(letter("g", kCtrl)), false, {}, "clip\tboard", no_name_box},
      {"a released Control+a", false, released(letter("a", kCtrl)), false, {}, "clip\tboard", e2_selected},
      // The editor open on E2 with "hello", "el" selected.
      {"Control+C copies the selected text", true, letter("c", kCtrl), true, "hello", "el", selection_chars(1, 3)},
      {"Control+X cuts it", true, letter("x", kCtrl), true, "hlo", "el"},
      {"Control+V pastes on one line", true, letter("v", kCtrl), true, "hclip boardlo"},
      {"Control+A selects all the text", true, letter("a", kCtrl), true, "hello", "clip\tboard", selection_chars(0, 5)},
      {"Control+Shift+A too", true, letter("A", kCtrlShift), true, "hello", "clip\tboard", selection_chars(0, 5)},
      // Shortcuts that only act on cells, and letters with Control, Meta or Alt, type nothing either.
      {"Control+g types nothing", true, letter("g", kCtrl), false, "hello", "clip\tboard", no_name_box},
      {"Control+Shift+F", true, letter("F", kCtrlShift), false, "hello", "clip\tboard", not_toggled},
      {"Control+K", true, letter("k", kCtrl), false, "hello"},
      {"Control+D", true, letter("d", kCtrl), false, "hello"},
      {"Control+R", true, letter("r", kCtrl), false, "hello"},
      {"Control+S", true, letter("s", kCtrl), false, "hello", "clip\tboard", selection_chars(1, 3)},
      {"Meta+Z", true, letter("z", kMeta), false, "hello"},
      {"Alt+X", true, letter("x", kAlt), false, "hello"},
      {"Control+Alt types as AltGr", true, letter("@", kAltGr), true, "h@lo"},
      {"Alt+F opens no editor", false, letter("f", kAlt), false, {}, "clip\tboard", e2_selected},
      {"Shift pressed alone", true, named(NamedKey::Other, kShift), false, "hello", "clip\tboard", selection_chars(1, 3)},
      {"Control pressed alone", true, named(NamedKey::Other, kCtrl), false, "hello", "clip\tboard", selection_chars(1, 3)},
      {"a released Control+x", true, released(letter("x", kCtrl)), false, "hello"},
      {"Escape cancels the edit", true, named(NamedKey::Escape), true, {}, "clip\tboard",
       [](const SheetsApp& a) { EXPECT_EQ(a.view.data.input({4, 1}), "=SUM(B2:D2)"); }},
      // Last: it writes E2.
      {"Shift+Tab commits and moves right", true, named(NamedKey::Tab, kShift), true, {}, "clip\tboard",
       [](const SheetsApp& a) {
         // Shift+Tab commits "hello" into E2, so this case has to come after every case that reads
         // E2's original input.
         EXPECT_EQ(grid::selection_label(a.view), "F2");
         EXPECT_EQ(a.view.data.input({4, 1}), "hello");
       }},
      {"Control+V pastes into the cells", false, letter("v", kCtrl), true, {}, "clip\tboard",
       [](const SheetsApp& a) {
         // The clipboard's tab splits the paste across two cells: "clip" goes into E2 and "board"
         // into F2.
         EXPECT_EQ(a.status.text, "Pasted into E2:F2");
         EXPECT_EQ(a.view.data.input({5, 1}), "board");
       }},
  };
  // Before each case, the selection returns to E2 (column 4, row 1) and the view, overlays, status
  // and clipboard are reset. Only the document carries over from one case to the next, and only
  // the last two cases write to it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    grid::set_grid_extent(app.view, 4, 1);
    app.view.formula_view = false;
    app.chrome.overlays.name_box.reset();
    app.chrome.palette.widget.close();
    app.status.text = "Ready";
    clipboard::clipboard_copy("clip\tboard");
    if (c.editing) edit_hello();
    // Only two kinds of case may write: a Tab that commits the open editor, and Control+V with no
    // editor. Every other key must leave the heads unchanged.
    const bool writes = (c.editing && c.key.named() == NamedKey::Tab) || (!c.editing && c.key.is_character("v"));
    const crdt::Heads before = doc().heads();

    EXPECT_EQ(press(c.key), c.handled);
    // This is an ASSERT so that the editor's text is read only when the editor exists.
    ASSERT_EQ(app.view.editor.has_value(), c.editor.has_value());
    if (c.editor) {
      EXPECT_EQ(app.view.editor->text, *c.editor);
    }
    // Reading the clipboard back shows whether the key copied, cut or left it alone.
    EXPECT_EQ(clipboard::clipboard_paste(), c.clipboard);
    EXPECT_EQ(doc().heads() != before, writes);
    c.check(app);
  }
}

TEST_F(Keys, FormulaViewTogglesBackAndForth) {
  // Each press flips the formula view, so two presses return to results, and the status names the
  // state reached.
  press(letter("F", kCtrlShift));
  press(letter("F", kCtrlShift));
  EXPECT_FALSE(app.view.formula_view);
  EXPECT_EQ(app.status.text, "Showing results");
}

TEST_F(Keys, EscapeClosesTheMenusFirstAndKeepsTheEditor) {
  // The first pass runs with no editor; the second opens "hello" first, because the previous pass
  // ended with the editor closed.
  for (bool editing : {false, true}) {
    if (editing) edit_hello();
    app.chrome.overlays.open_menu = 2;
    app.chrome.overlays.settings_open = true;
    app.chrome.overlays.tab_menu = 0;
    // A single Escape closes the menu, the settings and the tab menu together, and it does not
    // reach the editor.
    EXPECT_TRUE(press(named(NamedKey::Escape)));
    EXPECT_FALSE(app.chrome.overlays.open_menu);
    EXPECT_FALSE(app.chrome.overlays.settings_open);
    EXPECT_FALSE(app.chrome.overlays.tab_menu);
    EXPECT_EQ(app.view.editor.has_value(), editing);
    // With nothing open, a released Escape does nothing, and a pressed one reaches the grid.
    EXPECT_FALSE(press(released(named(NamedKey::Escape))));
    EXPECT_EQ(app.view.editor.has_value(), editing);
    // With the overlays closed, Escape reaches the grid, and it is handled only when there is an
    // open editor to cancel.
    EXPECT_EQ(press(named(NamedKey::Escape)), editing);
    EXPECT_FALSE(app.view.editor);
  }
}

// Typing into the grid as a person does: each Enter commits one action; moving commits nothing.
TEST_F(Keys, TypedCellsAreCommittedOnePerEvent) {
  grid::set_grid_extent(app.view, 9, 0);  // J1
  // A new head is pushed only when a key changed the document, so the vector holds the starting
  // heads plus one entry per commit.
  std::vector<crdt::Heads> heads{doc().heads()};
  const auto pressed = [&](const KeyEvent& key) {
    press(key);
    if (doc().heads() != heads.back()) heads.push_back(doc().heads());
  };
  // 42 and Enter commit J1 and move to J2. =J1*2 and Tab commit J2 and move to K2. é, Space, ß and
  // x are typed, Shift+ArrowLeft selects the x and Backspace removes it, then Enter commits "é ß"
  // and moves to K3. Shift+ArrowUp extends the selection to K2:K3 without writing.
  for (const KeyEvent& key : {letter("4"), letter("2"), named(NamedKey::Enter), letter("="), letter("J"), letter("1"),
                              letter("*"), letter("2"), named(NamedKey::Tab), letter("\u00e9"), named(NamedKey::Space),
                              letter("\u00df"), letter("x"), named(NamedKey::ArrowLeft, kShift), named(NamedKey::Backspace),
                              named(NamedKey::Enter), named(NamedKey::ArrowUp, kShift)}) {
    pressed(key);
  }
  EXPECT_EQ(heads.size(), 4u);  // three commits
  EXPECT_EQ(doc::read_cell_input(doc(), 0, 9, 0), "42");
  EXPECT_EQ(doc::read_cell_input(doc(), 0, 9, 1), "=J1*2");
  EXPECT_EQ(doc::read_cell_input(doc(), 0, 10, 1), "\u00e9 \u00df");
  // J2 shows 84, which is 42 × 2, so the view's values are recomputed after the commit.
  EXPECT_EQ(*app.view.data.value({9, 1}), model::CellValue(84.0));  // refreshed
  EXPECT_EQ(grid::selection_label(app.view), "K2:K3");
  // The last Enter left no editor, so there is no caret.
  EXPECT_EQ(editor_caret_index(app.view), std::nullopt);
}

TEST_F(Keys, DeletingASelectionIsOneAction) {
  // Columns 0 to 1 and rows 0 to 1 make A1:B2, four cells.
  grid::select_range(app.view, 0, 0, 1, 1);
  const crdt::Heads before = doc().heads();
  // Clears any action the fixture recorded earlier, so the payload read below belongs to this
  // Backspace.
  app.workbook.dispatch.last_action.reset();
  EXPECT_TRUE(press(named(NamedKey::Backspace)));
  const std::string payload = last_payload();
  EXPECT_NE(payload.find("SetCells"), std::string::npos) << payload;
  std::size_t cleared = 0;
  // Every search restarts one character past the previous match, so each empty raw field is
  // counted once. Four matches mean a single SetCells cleared all four cells.
  for (std::size_t at = payload.find("\"raw\":\"\""); at != std::string::npos; at = payload.find("\"raw\":\"\"", at + 1)) ++cleared;
  EXPECT_EQ(cleared, 4u) << payload;
  EXPECT_EQ(doc::read_cell_input(doc(), 0, 1, 1), "");
  EXPECT_NE(doc().heads(), before);
}

// A commit the framework refuses shows its message, and nothing is written.
TEST_F(Keys, RefusedCommitsShowTheRefusal) {
  struct Case {
    const char* what;
    std::function<void()> act;
    std::string_view status;
  };
  const Case cases[] = {
      {"input over 32,768 bytes",
       [this] {
         grid::set_grid_extent(app.view, 9, 0);
         clipboard::clipboard_copy(std::string(40'000, 'x'));
         press(letter("y"));
         press(letter("v", kCtrl));
         press(named(NamedKey::Enter));
       },
       actions::refusal::kCellInputTooLarge},
      {"clearing more than 16,384 cells",
       [this] {
         // Rows 0 to 20,000 of column A make 20,001 cells.
         grid::select_range(app.view, 0, 0, 0, 20'000);
         press(named(NamedKey::Delete));
       },
       actions::refusal::kTooManyCells},
  };
  for (const Case& c : cases) {
    app.status.text = "Ready";
    const crdt::Heads before = doc().heads();
    c.act();
    // The status must equal the refusal text exactly, and the unchanged heads show that nothing
    // was partly written.
    EXPECT_EQ(app.status.text, c.status) << c.what;
    EXPECT_EQ(doc().heads(), before) << c.what;
  }
}

// The name box, the palette's filter and its prompt, and the tab-rename editor take letters as the cell
// editor does: Control, Meta or Alt with a letter types nothing, Control and Alt together (AltGr) types.
TEST_F(Keys, TheOtherTextFieldsTypeLettersAsTheCellEditorDoes) {
  struct Field {
    const char* what;
    std::function<void()> open;
    // Each field's text reader returns "(closed)" when its overlay is gone, so a field that shut
    // would fail the comparison.
    std::function<std::string(const SheetsApp&)> text;
  };
  const auto palette_text = [](const SheetsApp& a) { return a.chrome.palette.widget.filter_text(); };
  const Field fields[] = {
      {"name box", [&] { press(letter("g", kCtrl)); },
       [](const SheetsApp& a) { return a.chrome.overlays.name_box ? a.chrome.overlays.name_box->text() : "(closed)"; }},
      {"palette filter", [&] { press(letter("k", kCtrl)); }, palette_text},
      {"palette prompt",
       [&] {
         press(letter("k", kCtrl));
         // Confirming the first entry opens its prompt, and that prompt is the field under test.
         press(named(NamedKey::Enter));  // go to cell, the first entry
         ASSERT_NE(app.chrome.palette.widget.prompt_entry(), nullptr);
       },
       palette_text},
      {"tab rename", [&] { app.show(run_tab_command(app, doc(), 0, {TabCommand::Rename, 0})); },
       [](const SheetsApp& a) { return a.chrome.overlays.rename ? a.chrome.overlays.rename->text() : "(closed)"; }},
  };
  // The names are taken before any field opens, so a rename that was applied by mistake shows up
  // at the end.
  const std::vector<std::string> names = doc::sheet_names(doc());
  for (const Field& f : fields) {
    SCOPED_TRACE(f.what);
    f.open();
    // Control+A selects the field's whole text, so the first typed letter replaces it.
    press(letter("a", kCtrl));
    // Of these seven keys, only d, the AltGr e and 4 type anything, which gives "de4". Alt, Alt
    // with Shift, Meta and Control letters type nothing.
    for (const KeyEvent& key : {letter("d"), letter("x", kAlt), letter("X", Modifiers{Modifiers::alt_bit | Modifiers::shift_bit}),
                                letter("z", kMeta), letter("q", kCtrl), letter("e", kAltGr), letter("4")}) {
      press(key);
    }
    EXPECT_EQ(f.text(app), "de4");
    // Escape closes each field before the next one opens; for the rename field, it also cancels
    // the rename.
    press(named(NamedKey::Escape));
  }
  EXPECT_EQ(doc::sheet_names(doc()), names) << "the rename was cancelled";
}

TEST_F(Keys, CaretIndexOfTheOpenEditor) {
  EXPECT_EQ(editor_caret_index(app.view), std::nullopt);
  for (const char* typed : {"a", "\u00e9", "\u20ac"}) press(letter(typed));  // 1, 2 and 3 bytes
  // "a", "é" and "€" take 1, 2 and 3 bytes, six in all, yet the index is 3, so the caret counts
  // characters.
  EXPECT_EQ(editor_caret_index(app.view), 3u);
  press(named(NamedKey::Home));
  EXPECT_EQ(editor_caret_index(app.view), 0u);
}

}  // namespace
}  // namespace sheets::app
