/*
 * Tests the frame driver. Each frame it ticks the application object, lays the object out only
 * when the window size or text scale changed, and draws only when the object is dirty or
 * animating. It reports what it did in a FrameOutcome. A TestApp counts ticks, layouts and draws
 * and exposes dirty, animating and close flags, so each test can steer the driver frame by frame.
 * Events go through deliver, which hands the object an EventCtx carrying the scale factor.
 */
#include "frame_driver.h"

#include <gtest/gtest.h>

#include "test_app.h"

namespace {

using namespace kesp_ui;
using test_support::TestApp;

// Every frame reuses one fixed instant, so nothing here depends on time passing. Animation comes
// only from the object's flag.
const support::Instant t0{std::chrono::seconds(50)};

struct FrameDriverTest : ::testing::Test {
  TestApp app;
  State state;
  FrameDriver driver{app, state, TextRenderer::deterministic(), Theme{}, Size{800, 600}};
};

TEST_F(FrameDriverTest, FirstFrameTicksLaysOutAndDrawsTheWholeWindow) {
  const FrameOutcome out = driver.frame(t0);
  EXPECT_EQ(app.ticks, 1);
  EXPECT_EQ(app.layouts, 1);
  EXPECT_EQ(app.draws, 1);
  EXPECT_TRUE(out.laid_out);
  EXPECT_TRUE(out.drew);
  EXPECT_EQ(out.repaint, (std::vector<Rect>{{0, 0, 800, 600}}));
  EXPECT_EQ(app.rect(), (Rect{0, 0, 800, 600}));
  EXPECT_FALSE(app.dirty) << "dirty flags cleared after drawing";
  EXPECT_FALSE(driver.scene().empty());
}

TEST_F(FrameDriverTest, LaterFramesDrawOnlyWhenDirtyOrAnimating) {
  driver.frame(t0);
  const FrameOutcome idle = driver.frame(t0);
  EXPECT_EQ(app.ticks, 2) << "ticks every frame";
  EXPECT_FALSE(idle.drew);
  EXPECT_TRUE(idle.repaint.empty());
  EXPECT_EQ(app.layouts, 1) << "no relayout without a change";

  app.dirty = true;
  const FrameOutcome dirty = driver.frame(t0);
  EXPECT_TRUE(dirty.drew);
  // A dirty frame repaints the damage the object lists, which for TestApp is the whole window.
  EXPECT_EQ(dirty.repaint, (std::vector<Rect>{{0, 0, 800, 600}})) << "the damage the object listed";

  app.animating = true;
  const FrameOutcome animating = driver.frame(t0);
  EXPECT_TRUE(animating.drew);
  EXPECT_EQ(animating.repaint, (std::vector<Rect>{{0, 0, 800, 600}})) << "no damage listed: whole window";
  // There are three draws: the first frame, the dirty frame and the animating frame. app.dirty was
  // cleared after the dirty frame, so the animating frame drew because of the flag alone.
  EXPECT_EQ(app.draws, 3);
}

TEST_F(FrameDriverTest, ResizeAndTextScaleLayOutAgain) {
  driver.frame(t0);
  driver.resize(Size{800, 600});
  EXPECT_FALSE(driver.frame(t0).laid_out) << "same size";
  driver.resize(Size{1024, 700});
  const FrameOutcome resized = driver.frame(t0);
  EXPECT_TRUE(resized.laid_out);
  EXPECT_TRUE(resized.drew);
  EXPECT_EQ(app.rect(), (Rect{0, 0, 1024, 700}));

  driver.set_text_scale(1.5);
  EXPECT_TRUE(driver.frame(t0).laid_out);
  EXPECT_EQ(driver.theme().text_scale, 1.5);
  // There are three layouts: the first frame, the resize to 1024x700 and the text-scale change.
  // The same-size resize added none.
  EXPECT_EQ(app.layouts, 3);
  const auto& run = std::get<draw::TextRun>(driver.scene().commands()[5]);
  EXPECT_FLOAT_EQ(run.style.size, 18.0f) << "text drawn at the new scale";
  // The tick, which runs before the layout, already measures as the frame then draws.
  EXPECT_EQ(app.ticked_text_scale, 1.5);
  EXPECT_EQ(app.ticked_label_width, app.drawn_label_width);
}

TEST_F(FrameDriverTest, AnUnusableSizeIsReportedAndNothingCrashes) {
  // A negative width makes layout fail. The driver reports the error in the outcome and skips the
  // layout.
  driver.resize(Size{-5, 600});
  const FrameOutcome out = driver.frame(t0);
  ASSERT_TRUE(out.layout_error.has_value());
  EXPECT_FALSE(out.laid_out);
}

TEST_F(FrameDriverTest, EventsReachTheObjectWithTheScaleFactor) {
  struct ScaleApp final : AppObject {
    double seen = 0;
    std::string_view type_name() const override { return "ScaleApp"; }
    void handle_event(State&, const Event&, EventCtx& ctx) override {
      seen = ctx.scale_factor;
      ctx.handled = true;
    }
  } scale_app;
  FrameDriver d(scale_app, state, TextRenderer::deterministic(), Theme{}, Size{100, 100});
  d.set_scale_factor(2.0);
  // deliver returns true because the object set ctx.handled.
  EXPECT_TRUE(d.deliver(PointerEvent{PointerEvent::Kind::Press, PointerButton::Primary, 40, 20, {}}, t0));
  EXPECT_EQ(scale_app.seen, 2.0);

  EXPECT_TRUE(driver.deliver(KeyEvent::press(NamedKey::Enter), t0));
  EXPECT_EQ(app.events.size(), 1u);
}

TEST_F(FrameDriverTest, TheObjectCanAskToCloseItsWindow) {
  app.close_after_ticks = 2;
  // With close_after_ticks at 2, the first frame's tick does not ask to close and the second
  // frame's tick does.
  EXPECT_FALSE(driver.frame(t0).close_requested);
  EXPECT_TRUE(driver.frame(t0).close_requested);
}

}  // namespace
