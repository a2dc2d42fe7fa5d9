/*
 * Exercises text_edit::EditCore, a caret and anchor kept as UTF-8 byte offsets into a caller-owned
 * string. Motions step over whole characters and collapse selections. Inserts and deletes return
 * an Edit (start, end, replacement, resulting caret) that apply_edit then applies to the text,
 * after which clamp_to re-snaps the core. Offsets past the end or inside a character are pulled
 * back to a valid character start. Malformed bytes count as one character each.
 */
#include "kesp_ui/edit_core.h"

#include <gtest/gtest.h>

namespace {

using namespace kesp_ui::text_edit;

// "aé€😀b": a (1 byte), é (2), € (3), 😀 (4), b (1); character starts 0 1 3 6 10 11.
const std::string mixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "b";

TEST(EditCore, MotionsStepByCharactersWithAndWithoutExtend) {
  struct Case {
    const char* what;
    std::size_t anchor, caret;
    Motion motion;
    bool extend;
    std::size_t anchor_after, caret_after;
  };
  const Case cases[] = {
      {"left over a 4-byte character", 10, 10, Motion::Left, false, 6, 6},
      {"left over a 2-byte character", 3, 3, Motion::Left, false, 1, 1},
      {"left at the start stays", 0, 0, Motion::Left, false, 0, 0},
      {"right over a 3-byte character", 3, 3, Motion::Right, false, 6, 6},
      {"right at the end stays", 11, 11, Motion::Right, false, 11, 11},
      {"extend left keeps the anchor", 10, 10, Motion::Left, true, 10, 6},
      {"extend right twice grows", 1, 3, Motion::Right, true, 1, 6},
      {"left collapses a selection to its start", 1, 10, Motion::Left, false, 1, 1},
      {"right collapses a selection to its end", 10, 1, Motion::Right, false, 10, 10},
      {"start", 6, 6, Motion::Start, false, 0, 0},
      {"end", 3, 3, Motion::End, false, 11, 11},
      {"extend to start", 6, 6, Motion::Start, true, 6, 0},
      {"extend to end", 3, 3, Motion::End, true, 3, 11},
      {"a caret inside a character moves from its start", 8, 8, Motion::Right, false, 10, 10},
      {"offsets past the text are clamped first", 40, 40, Motion::Left, false, 10, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The typing_run flag starts true so the final check shows that every motion clears it. In the
    // "inside a character" case, offset 8 lies within the emoji spanning 6 to 10, so it snaps to 6
    // and Right reaches 10. In the clamping case, 40 is first clamped to 11, and Left then reaches
    // 10.
    EditCore core{c.anchor, c.caret, true};
    const Edit edit = core.motion(mixed, c.motion, c.extend);
    EXPECT_FALSE(edit.changes_text());
    EXPECT_EQ(edit.caret, c.caret_after);
    EXPECT_EQ(core.anchor, c.anchor_after);
    EXPECT_EQ(core.caret, c.caret_after);
    EXPECT_FALSE(core.typing_run) << "a motion ends the typing run";
  }
}

TEST(EditCore, InsertAndDeletesReturnTheEditAndApplyToTheText) {
  struct Case {
    const char* what;
    std::size_t anchor, caret;
    int op;  // 0 insert "xy", 1 delete backward, 2 delete forward
    Edit edit;
    std::string after;
  };
  // Edit reads as {start, end, replacement, caret}. For the selection replacement, anchor 10 and
  // caret 1 give the range 1 to 10, and the caret becomes 1 + 2 = 3.
  const Case cases[] = {
      {"insert at the caret", 3, 3, 0, {3, 3, "xy", 5}, "a\xC3\xA9xy\xE2\x82\xAC\xF0\x9F\x98\x80" "b"},
      {"insert replaces the selection", 10, 1, 0, {1, 10, "xy", 3}, "axyb"},
      {"backspace removes a whole 4-byte character", 10, 10, 1, {6, 10, "", 6}, "a\xC3\xA9\xE2\x82\xAC" "b"},
      {"backspace at the start does nothing", 0, 0, 1, {0, 0, "", 0}, mixed},
      {"backspace removes the selection only", 1, 6, 1, {1, 6, "", 1}, "a\xF0\x9F\x98\x80" "b"},
      {"delete removes the 2-byte character after", 1, 1, 2, {1, 3, "", 1}, "a\xE2\x82\xAC\xF0\x9F\x98\x80" "b"},
      {"delete at the end does nothing", 11, 11, 2, {11, 11, "", 11}, mixed},
      {"delete removes the selection only", 6, 3, 2, {3, 6, "", 3}, "a\xC3\xA9\xF0\x9F\x98\x80" "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = mixed;
    EditCore core{c.anchor, c.caret, false};
    const Edit edit = c.op == 0 ? core.insert(text, "xy") : c.op == 1 ? core.delete_backward(text) : core.delete_forward(text);
    EXPECT_EQ(edit, c.edit);
    apply_edit(text, edit);
    // The core is re-clamped against the changed text. Each edit leaves no selection, and
    // typing_run ends true only after an insert.
    core.clamp_to(text);
    EXPECT_EQ(text, c.after);
    EXPECT_EQ(core.caret, c.edit.caret);
    EXPECT_EQ(core.anchor, c.edit.caret) << "no selection after an edit";
    EXPECT_EQ(core.typing_run, c.op == 0);
  }
}

TEST(EditCore, RangeClampAndCharacterIndices) {
  EditCore core{10, 1, false};
  EXPECT_EQ(core.range(), (std::pair<std::size_t, std::size_t>{1, 10}));
  // The anchor of 10 exceeds the three-byte text and becomes 3. The caret of 1 is already a
  // character start and stays.
  core.clamp_to("a\xC3\xA9");  // shorter text: both offsets to its end
  EXPECT_EQ(core.anchor, 3u);
  EXPECT_EQ(core.caret, 1u);
  core = EditCore{2, 9, false};
  // Offset 2 lies inside é (bytes 1 to 3) and goes back to 1. Offset 9 lies inside the emoji
  // (bytes 6 to 10) and goes back to 6.
  core.clamp_to(mixed);  // inside characters: back to their starts
  EXPECT_EQ(core.anchor, 1u);
  EXPECT_EQ(core.caret, 6u);

  struct Case {
    std::size_t index, offset;
  };
  for (const auto& c : {Case{0, 0}, Case{1, 1}, Case{2, 3}, Case{3, 6}, Case{4, 10}, Case{5, 11}}) {
    EXPECT_EQ(byte_offset_of_char(mixed, c.index), c.offset);
    EXPECT_EQ(char_index_of_byte(mixed, c.offset), c.index);
  }
  EXPECT_EQ(byte_offset_of_char(mixed, 99), mixed.size()) << "past the end is the end";
  EXPECT_EQ(char_index_of_byte(mixed, 8), 3u) << "inside the emoji counts its start";

  // Without extend, the snapped caret (8 goes to 6) moves the anchor too. With extend, 99 clamps
  // to 11 while the anchor stays at 6.
  core.set_caret(mixed, 8, false);
  EXPECT_EQ(core.caret, 6u);
  EXPECT_EQ(core.anchor, 6u);
  core.set_caret(mixed, 99, true);
  EXPECT_EQ(core.caret, 11u);
  EXPECT_EQ(core.anchor, 6u);
}

TEST(EditCore, MalformedBytesCountAsOneCharacterEach) {
  std::string text = "a\x80\xFF" "b";  // two stray bytes
  // The core starts at the end, offset 4. Each Left crosses one stray byte (4 to 3, then 3 to 2),
  // and backspace then removes only byte 1.
  EditCore core = EditCore::at_end(text);
  core.motion(text, Motion::Left, false);
  core.motion(text, Motion::Left, false);
  EXPECT_EQ(core.caret, 2u);
  const Edit edit = core.delete_backward(text);
  EXPECT_EQ(edit, (Edit{1, 2, "", 1}));
}

}  // namespace
