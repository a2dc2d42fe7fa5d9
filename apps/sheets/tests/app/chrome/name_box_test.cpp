/*
 * Drives the name box through the application object. Typed references go through
 * go_to_cell_reference and app.show, which move the selection and set the status text.
 * focus_name_box or Ctrl+G opens the box as an overlay holding the active cell's name. While open,
 * the box takes keys and presses: Enter applies its text, and Escape or a primary press outside
 * closes it without effect. The fixture fixes the box rectangle so presses can be aimed inside or
 * outside, and send reports whether an event was handled.
 */
#include "app/chrome/name_box.h"

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "grid/cell_editor.h"
#include "grid/selection.h"

namespace sheets::app {
namespace {

using kesp_ui::KeyEvent;
using kesp_ui::Modifiers;
using kesp_ui::NamedKey;
using kesp_ui::PointerButton;
using kesp_ui::PointerEvent;
using testing::AppFixture;

// Control held: Ctrl+G opens the box and Ctrl+A selects all of its text.
constexpr Modifiers kCtrl{Modifiers::control_bit};

class NameBox : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // The press cases are measured against this rectangle: (20, 20) falls inside, while a press at
    // (110, 20) already counts as outside.
    app.chrome.name_box = {10, 10, 110, 40};
  }
  // Each call builds a fresh context, so the handled flag it returns belongs to this event alone;
  // scale is the display's physical pixels per pixel.
  bool send(const kesp_ui::Event& event, double scale = 1.0) {
    kesp_ui::EventCtx ctx;
    ctx.scale_factor = scale;
    app.handle_event(state, event, ctx);
    return ctx.handled;
  }
  static PointerEvent press_at(double x, double y, PointerButton button = PointerButton::Primary) {
    return PointerEvent{PointerEvent::Kind::Press, button, x, y, {}};
  }
};

TEST_F(NameBox, ReadsWhatTheUserTyped) {
  struct Case {
    const char* what;
    std::string typed;
    std::string label;   // the selection afterwards
    std::string status;  // "" for unchanged
  };
  // Every case starts from E2, the active cell after set_grid_extent(view, 4, 1): column index 4
  // is E and row index 1 is row 2. A rejected reference keeps E2 and reports the trimmed text,
  // while empty or blank input keeps E2 and leaves the status alone.
  const Case cases[] = {
      {"a cell", "C5", "C5", "Went to C5"},
      {"either case and surrounding blanks", " \u00a0b2\t", "B2", "Went to B2"},
      {"absolute", "$D$4", "D4", "Went to D4"},
      {"a range", "B2:C3", "B2:C3", "Went to B2:C3"},
      {"a range drawn backwards", "c3 : a1", "A1:C3", "Went to A1:C3"},
      {"the same cell twice", "A1:A1", "A1", "Went to A1"},
      {"the last cell of the grid", "xfd1048576", "XFD1048576", "Went to XFD1048576"},
      {"a range to it", "XFC1048575:XFD1048576", "XFC1048575:XFD1048576", "Went to XFC1048575:XFD1048576"},
      {"past the last column", "XFE1", "E2", "Invalid cell reference: XFE1"},
      {"past the last row", "A1048577", "E2", "Invalid cell reference: A1048577"},
      {"a range that ends past the grid", "A1:XFE1", "E2", "Invalid cell reference: A1:XFE1"},
      {"nothing after the colon", "A1:", "E2", "Invalid cell reference: A1:"},
      {"nothing before it", ":B2", "E2", "Invalid cell reference: :B2"},
      {"two colons", "A1:B2:C3", "E2", "Invalid cell reference: A1:B2:C3"},
      {"a sheet name", "Budget!A1", "E2", "Invalid cell reference: Budget!A1"},
      {"row zero", "A0", "E2", "Invalid cell reference: A0"},
      {"trimmed in the message", "  1A ", "E2", "Invalid cell reference: 1A"},
      {"empty", "", "E2", ""},
      {"blanks only", " \t ", "E2", ""},
  };
  for (const Case& c : cases) {
    grid::set_grid_extent(app.view, 4, 1);
    // A sentinel, so an input that sets no message can be told apart from one that does.
    app.status.text = "unchanged";
    app.show(go_to_cell_reference(app.view, c.typed));
    EXPECT_EQ(grid::selection_label(app.view), c.label) << c.what;
    EXPECT_EQ(app.status.text, c.status.empty() ? "unchanged" : c.status) << c.what;
  }
}

TEST_F(NameBox, FocusClosesTheMenusAndStartsFromTheActiveCell) {
  app.chrome.overlays.open_menu = 1;
  app.chrome.overlays.settings_open = true;
  app.chrome.overlays.tab_menu = 0;
  // Column index 27 and row index 99 make the active cell AB100, the name the box must open with.
  grid::set_grid_extent(app.view, 27, 99);
  // Cleared first, so the final check proves that focusing marked the chrome dirty.
  app.flags.chrome_dirty = false;
  focus_name_box(app.chrome, app.view);
  ASSERT_TRUE(app.chrome.overlays.name_box);
  EXPECT_EQ(app.chrome.overlays.name_box->text(), "AB100");
  // The name is selected: what the user types replaces it.
  for (const char* typed : {"c", "7"}) send(KeyEvent::press(typed));
  // The box keeps the lower case as typed; the label only becomes C7-style once a reference is
  // applied.
  EXPECT_EQ(app.chrome.overlays.name_box->text(), "c7");
  EXPECT_FALSE(app.chrome.overlays.open_menu);
  EXPECT_FALSE(app.chrome.overlays.settings_open);
  EXPECT_FALSE(app.chrome.overlays.tab_menu);
  EXPECT_TRUE(app.flags.chrome_dirty);
}

TEST_F(NameBox, TakesEveryEventWhileOpenAndGoesOnEnter) {
  send(KeyEvent::press("g", kCtrl));
  ASSERT_TRUE(app.chrome.overlays.name_box);
  // Keys edit the input, not the grid: no cell editor opens, and blanks are filtered out.
  EXPECT_TRUE(send(KeyEvent::press("a", kCtrl)));
  for (const char* typed : {"c", "1"}) EXPECT_TRUE(send(KeyEvent::press(typed)));
  // The space carries a text of one blank, so it would insert a blank if blanks were not filtered.
  KeyEvent space = KeyEvent::press(NamedKey::Space);
  space.text = " ";
  send(space);
  send(KeyEvent::press("0"));
  // A key with no text, even with Shift held, leaves the input as it was.
  send(KeyEvent::press(NamedKey::Other, Modifiers{Modifiers::shift_bit}));
  EXPECT_FALSE(app.view.editor);
  EXPECT_EQ(app.chrome.overlays.name_box->text(), "c10");
  // A press inside the box stays with it, also on a display with two physical pixels per pixel.
  EXPECT_TRUE(send(press_at(100, 40), 2.0));
  ASSERT_TRUE(app.chrome.overlays.name_box);
  // Enter applies "c10" as C10, closes the overlay and reports the jump.
  EXPECT_TRUE(send(KeyEvent::press(NamedKey::Enter)));
  EXPECT_FALSE(app.chrome.overlays.name_box);
  EXPECT_EQ(grid::selection_label(app.view), "C10");
  EXPECT_EQ(app.status.text, "Went to C10");
}

TEST_F(NameBox, EscapeOrAPressOutsideClosesItWithoutEffect) {
  struct Case {
    const char* what;
    kesp_ui::Event event;
    bool closes;
  };
  // Only the Escape press closes the box; its release must leave the box open.
  KeyEvent released_escape = KeyEvent::press(NamedKey::Escape);
  released_escape.released = true;
  const Case cases[] = {
      {"Escape", KeyEvent::press(NamedKey::Escape), true},
      {"a released Escape", released_escape, false},
      {"a primary press outside", press_at(300, 300), true},
      {"a press just past the right edge", press_at(110, 20), true},
      {"a secondary press outside", press_at(300, 300, PointerButton::Secondary), false},
      {"a primary press inside", press_at(20, 20), false},
  };
  for (const Case& c : cases) {
    // Each case reopens the box at E2 and replaces its name with "A9" via Ctrl+A and typing, so a
    // close that applied the text would move the selection to A9.
    grid::set_grid_extent(app.view, 4, 1);
    focus_name_box(app.chrome, app.view);
    send(KeyEvent::press("a", kCtrl));
    send(KeyEvent::press("A"));
    send(KeyEvent::press("9"));
    app.status.text = "unchanged";
    // While the box is open, every one of these events is reported handled, whether or not it
    // closes the box.
    EXPECT_TRUE(send(c.event)) << c.what;
    EXPECT_EQ(!app.chrome.overlays.name_box, c.closes) << c.what;
    EXPECT_EQ(grid::selection_label(app.view), "E2") << c.what;
    EXPECT_EQ(app.status.text, "unchanged") << c.what;
    app.chrome.overlays.name_box.reset();
  }
}

}  // namespace
}  // namespace sheets::app
