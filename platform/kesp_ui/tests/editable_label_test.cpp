/*
 * Tests an editable label. It starts by showing its text. begin_edit enters editing with the whole
 * text selected. Key or pointer events then end the edit with a commit, a cancel, or no outcome.
 * The fixture places a size-10 label in the box from (50,10) to (150,30) and sends every event
 * through handle_event with one shared context, so the helpers differ only in the event they
 * build. The deterministic text renderer makes the drawn positions exact.
 */
#include "kesp_ui/editable_label.h"

#include <gtest/gtest.h>

#include "kesp_ui/app_object.h"

namespace {

using namespace kesp_ui;

struct EditableLabelTest : ::testing::Test {
  TextRenderer text = TextRenderer::deterministic();
  EventCtx ctx{};
  EditableLabel label = EditableLabel::from_text("Sheet1").with_id("sheet_tab_rename");

  void SetUp() override {
    label.set_font_size(10);
    label.apply_layout_external(Rect{50, 10, 150, 30});
  }
  std::optional<LabelOutcome> send(const Event& e) { return label.handle_event(e, ctx); }
  std::optional<LabelOutcome> key(NamedKey k) { return send(KeyEvent::press(k)); }
  std::optional<LabelOutcome> type(const char* s) { return send(KeyEvent::press(std::string(s))); }
  std::optional<LabelOutcome> press_at(double x, double y) {
    return send(PointerEvent{PointerEvent::Kind::Press, PointerButton::Primary, x, y, {}});
  }
};

TEST_F(EditableLabelTest, EndsCommittedCancelledOrNotAtAll) {
  struct Case {
    const char* what;
    std::function<std::optional<LabelOutcome>(EditableLabelTest&)> act;
    std::optional<LabelOutcome> outcome;
    std::string text_after;
  };
  // The point (10,10) lies left of the label's box, so a press there is outside it. The point
  // (60,20) lies inside it.
  const Case cases[] = {
      {"typing replaces the selected name and continues",
       [](auto& t) { t.type("B"); return t.type("x"); }, std::nullopt, "Bx"},
      {"enter commits the edited text",
       [](auto& t) { t.type("Q"); return t.key(NamedKey::Enter); }, LabelCommitted{"Q"}, "Q"},
      {"escape cancels and keeps the old name",
       [](auto& t) { t.type("Q"); return t.key(NamedKey::Escape); }, LabelCancelled{}, "Sheet1"},
      {"a press outside commits",
       [](auto& t) { t.key(NamedKey::End); t.type("2"); return t.press_at(10, 10); }, LabelCommitted{"Sheet12"}, "Sheet12"},
      {"a press inside places the caret without ending",
       [](auto& t) { return t.press_at(60, 20); }, std::nullopt, "Sheet1"},
      {"a released escape does nothing",
       [](auto& t) {
         KeyEvent k = KeyEvent::press(NamedKey::Escape);
         k.released = true;
         return t.send(k);
       },
       std::nullopt, "Sheet1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case rebuilds the fixture's label. Otherwise a commit or cancel in one case would leave
    // the next case starting out of edit mode with changed text.
    label = EditableLabel::from_text("Sheet1").with_id("sheet_tab_rename");
    label.set_font_size(10);
    label.apply_layout_external(Rect{50, 10, 150, 30});
    label.begin_edit();
    ASSERT_TRUE(label.editing());
    EXPECT_EQ(c.act(*this), c.outcome);
    EXPECT_EQ(label.text(), c.text_after);
    // Editing goes on exactly when the last event returned no outcome.
    EXPECT_EQ(label.editing(), !c.outcome.has_value());
  }
}

// Before begin_edit, keys return no outcome and leave the text untouched.
TEST_F(EditableLabelTest, NotEditingItTakesNoEventsAndShowsItsText) {
  EXPECT_FALSE(key(NamedKey::Enter).has_value());
  EXPECT_FALSE(type("x").has_value());
  EXPECT_EQ(label.text(), "Sheet1");
  Scene scene;
  DrawCtx draw;
  label.draw(scene, Affine{}, text, Theme{}, draw);
  ASSERT_EQ(scene.commands().size(), 3u);
  const auto& run = std::get<draw::TextRun>(scene.commands()[1]);
  EXPECT_EQ(run.text, "Sheet1");
  // The text starts 4 in from the left edge at 50. The y value 13.75 centres a 12.5-tall line in
  // the 10..30 box: 20 - 12.5/2.
  EXPECT_EQ(run.origin, (Point{54, 13.75}));
}

TEST_F(EditableLabelTest, EditingDrawsAFieldWithTheSelectedText) {
  label.begin_edit();
  Scene scene;
  DrawCtx draw;
  const Theme theme;
  label.draw(scene, Affine{}, text, theme, draw);
  const auto& cmds = scene.commands();
  ASSERT_GE(cmds.size(), 6u);
  EXPECT_EQ(std::get<draw::Fill>(cmds[0]).color, theme.colors.background);
  EXPECT_EQ(std::get<draw::StrokeShape>(cmds[1]).color, theme.colors.accent);
  // The selection runs from 54 to 90 across the six characters, in the same 12.5-tall band as the
  // text line.
  EXPECT_EQ(std::get<draw::Fill>(cmds[3]).shape.rect, (Rect{54, 13.75, 90, 26.25})) << "all six characters selected";
  EXPECT_EQ(std::get<draw::TextRun>(cmds[4]).text, "Sheet1");
}

TEST_F(EditableLabelTest, FontSizeChangeMarksItChanged) {
  label.clear_changed();
  // SetUp already set size 10, so setting it again must leave the label unchanged.
  label.set_font_size(10);
  EXPECT_FALSE(label.changed());
  label.set_font_size(14);
  EXPECT_TRUE(label.changed());
}

}  // namespace
