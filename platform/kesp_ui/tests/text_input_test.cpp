/*
 * Tests a single-line text field with a character filter: typing and editing keys, selection, the
 * clipboard, which modifiers let a letter type, pointer placement of the caret, and drawing. The
 * fixture builds a focused field holding "B2" whose filter drops controls and white space, and
 * lays it out in a rectangle 100 wide and 20 high. Text is measured with the deterministic
 * renderer, so every position follows from 0.6 times the font size per character. Tests that
 * replace the field set its size and layout again before checking pointer or drawing positions.
 * The process clipboard is switched on for each test and off again in teardown.
 */
#include "kesp_ui/text_input.h"

#include <gtest/gtest.h>

#include "kesp_ui/app_object.h"
#include "kesp_ui/clipboard.h"

namespace {

using namespace kesp_ui;

// No controls, no white space: what a cell-reference field accepts.
bool no_space(char32_t c) { return c > 32 && !(c >= 127 && c <= 159) && c != 0xA0; }

struct TextInputTest : ::testing::Test {
  TextRenderer text = TextRenderer::deterministic();  // 0.6 x size per character
  EventCtx ctx{};
  // The filter is applied to typed and pasted text alike, as the space step and the clipboard test
  // show.
  TextInput input = TextInput::local().with_initial_value("B2").with_id("sheet_name_box").with_filter(no_space);

  void SetUp() override {
    // Switched on here and off in TearDown, so every test starts with it on and the clipboard
    // test's copy and paste see each other.
    text_selection::use_process_clipboard(true);
    input.set_font_size(10);  // 6 pixels per character
    input.set_focused(true);
    // Left edge at x 100: the pointer and drawing positions below are measured from there, 6
    // pixels per character at this size.
    input.apply_layout_external(Rect{100, 20, 200, 40});
  }
  void TearDown() override { text_selection::use_process_clipboard(false); }

  // Every key goes through the fixture's one EventCtx; the overloads build a press from a named
  // key or from typed text.
  TextInputResponse press(KeyEvent key) { return input.handle_event(key, ctx); }
  TextInputResponse press(NamedKey key, Modifiers m = {}) { return press(KeyEvent::press(key, m)); }
  TextInputResponse type(std::string s, Modifiers m = {}) { return press(KeyEvent::press(std::move(s), m)); }
};

const Modifiers shift{Modifiers::shift_bit};
const Modifiers control{Modifiers::control_bit};

TEST_F(TextInputTest, TypingEditingAndTheFilter) {
  struct Step {
    const char* what;
    std::function<TextInputResponse(TextInputTest&)> act;
    std::string text;
    std::size_t caret;
    bool changed;
  };
  // Each step acts on the field the previous step left, so their order matters; caret counts
  // bytes, which is why the two-byte character moves it from 3 to 5.
  const Step steps[] = {
      {"starts with the caret at the end", [](auto&) { return TextInputResponse{}; }, "B2", 2, false},
      {"a character is inserted", [](auto& t) { return t.type("0"); }, "B20", 3, true},
      {"space is filtered out", [](auto& t) { return t.press(NamedKey::Space); }, "B20", 3, false},
      {"non-ASCII passes the filter", [](auto& t) { return t.type("\xC3\xA9"); }, "B20\xC3\xA9", 5, true},
      {"backspace removes a whole character", [](auto& t) { return t.press(NamedKey::Backspace); }, "B20", 3, true},
      {"home", [](auto& t) { return t.press(NamedKey::Home); }, "B20", 0, false},
      {"delete forward", [](auto& t) { return t.press(NamedKey::Delete); }, "20", 0, true},
      {"shift+end selects", [](auto& t) { return t.press(NamedKey::End, shift); }, "20", 2, false},
      {"typing replaces the selection", [](auto& t) { return t.type("C"); }, "C", 1, true},
      {"control+a then typing replaces all",
       [](auto& t) {
         // Selecting all first makes "D" replace the whole "C" rather than insert beside it.
         t.type("a", control);
         return t.type("D");
       },
       "D", 1, true},
      {"left", [](auto& t) { return t.press(NamedKey::ArrowLeft); }, "D", 0, false},
      {"typing at the caret", [](auto& t) { return t.type("A"); }, "AD", 1, true},
  };
  for (const auto& s : steps) {
    // Names the failing step, since one loop checks them all.
    SCOPED_TRACE(s.what);
    const TextInputResponse r = s.act(*this);
    EXPECT_EQ(input.text(), s.text);
    EXPECT_EQ(input.core().caret, s.caret);
    EXPECT_EQ(r.changed, s.changed);
    EXPECT_FALSE(r.submitted);
  }
}

TEST_F(TextInputTest, EnterSubmitsAndOtherKeysAreLeftToTheOwner) {
  const TextInputResponse enter = press(NamedKey::Enter);
  EXPECT_TRUE(enter.handled);
  EXPECT_TRUE(enter.submitted);
  EXPECT_EQ(input.text(), "B2");
  // These keys come back unhandled and leave the text alone, so the field's owner can act on them.
  for (NamedKey k : {NamedKey::Escape, NamedKey::Tab, NamedKey::Other, NamedKey::F2}) {
    EXPECT_FALSE(press(k).handled);
  }
  KeyEvent released = KeyEvent::press("x");
  // A released key types nothing and is not handled.
  released.released = true;
  EXPECT_FALSE(press(released).handled);
  EXPECT_EQ(input.text(), "B2");
}

// The cell editor's rule: a letter with Control, Meta or Alt is a shortcut or nothing, never typed;
// Control and Alt together stand for AltGr and type. The field's own shortcuts win over AltGr.
TEST_F(TextInputTest, LettersTypeOnlyWithoutShortcutModifiers) {
  struct Case {
    const char* what;
    std::string letter;
    Modifiers mods;
    bool handled;
    std::string text;
  };
  const Case cases[] = {
      {"a plain letter", "q", {}, true, "B2q"},
      {"with Shift", "Q", shift, true, "B2Q"},
      {"with Alt", "x", Modifiers{Modifiers::alt_bit}, false, "B2"},
      {"with Alt and Shift", "X", Modifiers{Modifiers::alt_bit | Modifiers::shift_bit}, false, "B2"},
      {"with Meta", "z", Modifiers{Modifiers::meta_bit}, false, "B2"},
      {"with Control", "q", control, false, "B2"},
      {"with Meta and Alt", "q", Modifiers{Modifiers::meta_bit | Modifiers::alt_bit}, false, "B2"},
      {"with Control and Alt (AltGr)", "@", Modifiers{Modifiers::control_bit | Modifiers::alt_bit}, true, "B2@"},
      {"AltGr with Shift", "E", Modifiers{Modifiers::control_bit | Modifiers::alt_bit | Modifiers::shift_bit}, true,
       "B2E"},
      {"Control+Alt+A still selects all", "a", Modifiers{Modifiers::control_bit | Modifiers::alt_bit}, true, "B2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh "B2" so an earlier case's text or selection cannot leak into
    // the next.
    input = TextInput::local().with_initial_value("B2");
    const TextInputResponse r = type(c.letter, c.mods);
    EXPECT_EQ(r.handled, c.handled);
    EXPECT_EQ(input.text(), c.text);
    // Changed exactly when the text moved away from "B2".
    EXPECT_EQ(r.changed, c.text != "B2");
  }
  input = TextInput::local().with_initial_value("B2");
  // The AltGr case above leaves the text as is, so the selection is checked here: range 0 to 2
  // covers all of "B2".
  type("a", Modifiers{Modifiers::control_bit | Modifiers::alt_bit});
  EXPECT_EQ(input.core().range(), (std::pair<std::size_t, std::size_t>{0, 2}));
}

TEST_F(TextInputTest, ClipboardCutCopyPasteThroughTheFilter) {
  type("a", control);
  type("c", control);
  EXPECT_EQ(text_selection::clipboard_paste(), "B2");
  type("x", control);
  EXPECT_EQ(input.text(), "");
  // The tab, line break and space become spaces and the filter then drops them, leaving "C3D4".
  text_selection::clipboard_copy("C\t3\nD 4");
  EXPECT_TRUE(type("v", control).changed);
  EXPECT_EQ(input.text(), "C3D4") << "breaks become spaces, which the filter drops";
}

TEST_F(TextInputTest, FontSizeChangeMarksItChanged) {
  // Cleared first so that only the font-size calls decide the flag.
  input.clear_changed();
  input.set_font_size(10);
  EXPECT_FALSE(input.changed()) << "the same size changes nothing";
  input.set_font_size(14);
  EXPECT_TRUE(input.changed());
  EXPECT_EQ(input.font_size(), 14.0f);
}

TEST_F(TextInputTest, PointerPlacesAndDragsTheCaret) {
  input = TextInput::local().with_initial_value("ABCDE");
  input.set_font_size(10);
  input.apply_layout_external(Rect{100, 20, 200, 40});
  // Pointer positions map to the text as drawn: here at text scale 2, 12 pixels per character.
  TextRenderer scaled = TextRenderer::deterministic();
  scaled.set_text_scale(2.0);
  Scene scene;
  DrawCtx draw;
  // Drawing first lets the field map later pointer positions to the text at scale 2, 0.6 x 10 x 2
  // = 12 pixels per character.
  input.draw(scene, Affine{}, scaled, Theme{}, draw);
  ctx.scale_factor = 2.0;  // pointer positions arrive in physical pixels
  const auto at = [](PointerEvent::Kind kind, double x, Modifiers m = {}) {
    return PointerEvent{kind, kind == PointerEvent::Kind::Move ? PointerButton::None : PointerButton::Primary,
                        x * 2, 30 * 2, m};
  };
  EXPECT_FALSE(input.handle_event(at(PointerEvent::Kind::Press, 90), ctx).handled) << "outside";
  EXPECT_FALSE(input.focused());
  EXPECT_TRUE(input.handle_event(at(PointerEvent::Kind::Press, 113), ctx).handled);
  EXPECT_TRUE(input.focused());
  // 113 is 13 px into the text; boundaries sit at 0, 12 and 24, and 12 is nearest.
  EXPECT_EQ(input.core().caret, 1u) << "nearest boundary to 13 px is after one 12 px character";
  input.handle_event(at(PointerEvent::Kind::Move, 125), ctx);
  // Dragging to 125 puts the moving end at the 24 px boundary, so the selection spans the second
  // character.
  input.handle_event(at(PointerEvent::Kind::Release, 125), ctx);
  EXPECT_EQ(input.core().range(), (std::pair<std::size_t, std::size_t>{1, 2}));
  input.handle_event(at(PointerEvent::Kind::Move, 160), ctx);
  EXPECT_EQ(input.core().caret, 2u) << "moves after the release do not drag";
}

TEST_F(TextInputTest, DrawsTextSelectionAndCaretClippedToItsRectangle) {
  input = TextInput::local().with_initial_value("ABCDE");
  input.set_font_size(10);
  input.apply_layout_external(Rect{100, 20, 200, 40});
  const Theme theme;
  DrawCtx draw;
  // Each call draws into a new scene, so the command lists of the different states never mix.
  const auto commands = [&] {
    Scene scene;
    input.draw(scene, Affine{}, text, theme, draw);
    return scene.commands();
  };

  auto unfocused = commands();
  ASSERT_EQ(unfocused.size(), 3u) << "clip, text, end of clip";
  EXPECT_EQ(std::get<draw::PushLayer>(unfocused[0]).clip.rect, (Rect{100, 20, 200, 40}));
  const auto& run = std::get<draw::TextRun>(unfocused[1]);
  EXPECT_EQ(run.text, "ABCDE");
  EXPECT_EQ(run.origin, (Point{100, 23.75})) << "centred: line 12.5 in 20";
  EXPECT_TRUE(std::holds_alternative<draw::PopLayer>(unfocused[2]));

  input.set_focused(true);
  input.handle_event(KeyEvent::press(NamedKey::ArrowLeft, shift), ctx);
  input.handle_event(KeyEvent::press(NamedKey::ArrowLeft, shift), ctx);
  auto focused = commands();
  ASSERT_EQ(focused.size(), 5u) << "clip, selection, text, caret, end of clip";
  // D starts at 100 + 3 x 6 = 118 and E ends at 130; the 23.75 to 36.25 band is the 12.5 line
  // centred in the 20-pixel height.
  EXPECT_EQ(std::get<draw::Fill>(focused[1]).shape.rect, (Rect{118, 23.75, 130, 36.25})) << "D and E selected";
  EXPECT_EQ(std::get<draw::Fill>(focused[3]).shape.rect, (Rect{118, 23.75, 119, 36.25})) << "caret at the selection's start";

  // A text wider than the field scrolls so that the caret stays inside.
  input = TextInput::local().with_initial_value(std::string(30, 'x'));
  input.set_font_size(10);
  input.set_focused(true);
  input.apply_layout_external(Rect{100, 20, 200, 40});
  auto scrolled = commands();
  const auto& long_run = std::get<draw::TextRun>(scrolled[1]);
  // Thirty characters are 180 px, and with the 1 px caret 181; the field is 100 wide, so the text
  // shifts left by 81.
  EXPECT_DOUBLE_EQ(long_run.origin.x, 100 - (180 + 1 - 100));
  // The caret's right edge meets the field's right edge at 200.
  EXPECT_EQ(std::get<draw::Fill>(scrolled[2]).shape.rect.x1, 200);
}

}  // namespace
