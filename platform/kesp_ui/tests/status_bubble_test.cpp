/*
 * Tests StatusBubble, whose opacity is a function of the instant passed to each query. After a
 * poke it fades in over 120 ms, then holds for the duration given to the constructor (1900 ms
 * here), then fades out over 240 ms. Hover keeps it at full opacity, and ending the hover restarts
 * the hold. Because every method takes the current time as an argument, the tests replay exact
 * timelines by adding offsets to a fixed instant instead of sleeping. The last test checks the
 * pill's size and its drawing: a rounded background fill, then the centred text run.
 */
#include "kesp_ui/status_bubble.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using kesp_ui::StatusBubble;

// A fixed base instant; every case adds an offset to it, so the timeline is exact and nothing
// sleeps.
const support::Instant t0{std::chrono::seconds(1000)};

TEST(StatusBubble, HiddenUntilPokedThenFadesInHoldsAndFadesOut) {
  StatusBubble bubble(1900ms);
  // Before any poke, the bubble is fully transparent, hidden, and asks for no frames.
  EXPECT_EQ(bubble.alpha(t0), 0.0f);
  EXPECT_FALSE(bubble.is_visible(t0));
  EXPECT_FALSE(bubble.needs_frame(t0));

  bubble.poke(t0);
  struct Case {
    const char* what;
    support::Duration at;
    float alpha;
    bool visible;
    bool needs_frame;
  };
  // Traced timeline: alpha rises linearly over 120 ms, so 60 ms gives 0.5. It stays at 1.0 until
  // the 1900 ms hold ends, then falls over 240 ms: 2020 ms is half way and 2140 ms is 0.
  // is_visible turns false as the fade-out starts, while alpha is still 1.0. needs_frame stays
  // true until alpha reaches 0.
  const Case cases[] = {
      {"at the poke", 0ms, 0.0f, true, true},
      {"half way in", 60ms, 0.5f, true, true},
      {"fully in", 120ms, 1.0f, true, true},
      {"holding", 1000ms, 1.0f, true, true},
      {"last moment of the hold", 1899ms, 1.0f, true, true},
      {"fade-out starts", 1900ms, 1.0f, false, true},
      {"half way out", 2020ms, 0.5f, false, true},
      {"gone", 2140ms, 0.0f, false, false},
      {"long after", 10s, 0.0f, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(bubble.alpha(t0 + c.at), c.alpha, 1e-4);
    EXPECT_EQ(bubble.is_visible(t0 + c.at), c.visible);
    EXPECT_EQ(bubble.needs_frame(t0 + c.at), c.needs_frame);
  }
}

TEST(StatusBubble, ASecondPokeRestartsTheHoldWithoutFlicker) {
  StatusBubble bubble(1900ms);
  bubble.poke(t0);
  // A poke while shown restarts the 1900 ms hold from 1500 ms and skips a second fade-in. It stays
  // visible until 3400 ms, so it is still visible at 3000 ms and hidden at 3400 ms.
  bubble.poke(t0 + 1500ms);
  EXPECT_FLOAT_EQ(bubble.alpha(t0 + 1500ms), 1.0f) << "no second fade-in";
  EXPECT_TRUE(bubble.is_visible(t0 + 3000ms));
  EXPECT_FALSE(bubble.is_visible(t0 + 3400ms));
}

TEST(StatusBubble, HoverKeepsItShownAndItsEndRestartsTheHold) {
  StatusBubble bubble(1900ms);
  bubble.poke(t0);
  // A hover that starts while shown holds full alpha indefinitely, and frames are still requested
  // during it.
  bubble.set_hover(true, t0 + 500ms);
  EXPECT_FLOAT_EQ(bubble.alpha(t0 + 60s), 1.0f);
  EXPECT_TRUE(bubble.is_visible(t0 + 60s));
  EXPECT_TRUE(bubble.needs_frame(t0 + 60s));
  // Ending the hover at 60 s starts a fresh 1900 ms hold from then. Alpha is still full 1800 ms
  // later, the bubble is hidden at 1900 ms, and no frames are needed once the fade ends at 2140
  // ms.
  bubble.set_hover(false, t0 + 60s);
  EXPECT_FLOAT_EQ(bubble.alpha(t0 + 60s + 1800ms), 1.0f);
  EXPECT_FALSE(bubble.is_visible(t0 + 60s + 1900ms));
  EXPECT_FALSE(bubble.needs_frame(t0 + 60s + 2140ms));
}

TEST(StatusBubble, HoveringAFadedBubbleDoesNotReviveIt) {
  StatusBubble bubble(1900ms);
  bubble.poke(t0);
  // At 5 s the fade-out already ended at 2140 ms, so hovering then leaves it hidden and needing no
  // frames.
  bubble.set_hover(true, t0 + 5s);
  EXPECT_EQ(bubble.alpha(t0 + 5s), 0.0f);
  EXPECT_FALSE(bubble.is_visible(t0 + 5s));
  EXPECT_FALSE(bubble.needs_frame(t0 + 5s));
}

TEST(StatusBubble, PillIsTheTextPlusPaddingAndDrawsTheTextCentred) {
  const auto text = kesp_ui::TextRenderer::deterministic();  // 7.2 px per character at 12
  // "Ready" is 5 characters at 7.2 px, so the text is 36 px wide. The pill adds 24 px across and
  // 12 px down to a 15 px text height, giving 60 by 27.
  const auto size = kesp_ui::status_bubble::pill_size(text, "Ready", 12);
  EXPECT_DOUBLE_EQ(size.width, 36 + 24);
  EXPECT_DOUBLE_EQ(size.height, 15 + 12);

  kesp_ui::Scene scene;
  const kesp_ui::Rect pill{100, 50, 160, 77};
  kesp_ui::status_bubble::draw_pill(scene, kesp_ui::Affine{}, text, kesp_ui::Theme{}, pill, "Ready", 12);
  // Exactly two commands in order: the background fill, then the text run.
  ASSERT_EQ(scene.commands().size(), 2u);
  const auto& ground = std::get<kesp_ui::draw::Fill>(scene.commands()[0]);
  EXPECT_EQ(ground.shape.rect, pill);
  // The radius is half the pill's height, 27 / 2 = 13.5, so the ends are fully round.
  EXPECT_DOUBLE_EQ(ground.shape.radius, 13.5);
  const auto& run = std::get<kesp_ui::draw::TextRun>(scene.commands()[1]);
  // Centred: x = 100 + (60 − 36) / 2 = 112, and y = 50 + (27 − 15) / 2 = 56.
  EXPECT_EQ(run.origin, (kesp_ui::Point{112, 56}));
}

}  // namespace
