/*
 * Tests the off-screen renderer. shoot walks the screenshot path by hand and checks that the
 * encoded PNG has exactly the requested size. The other tests feed in unusable sizes and broken
 * scene commands and expect an empty image or skipped commands, never a failure. png_dimensions
 * reads the size back from encoded bytes and refuses anything that is not a PNG.
 */
#include "kesp_ui/offscreen_renderer.h"

#include <gtest/gtest.h>

#include <limits>

#include "kesp_ui/launch.h"
#include "kesp_ui/layout.h"
#include "test_app.h"

namespace {

using namespace kesp_ui;

// The screenshot path without the launcher: a fresh object and state, one tick, layout at the image
// size, drawing into a scene, rendering off screen and encoding.
std::vector<std::uint8_t> shoot(test_support::TestApp& app, std::uint32_t width, std::uint32_t height) {
  State state;
  FrameCtx frame;
  // The object is ticked once before layout, as a window's first frame does.
  app.tick(state, frame);
  widget::layout::LayoutTree tree;
  const Theme theme = launch::shot_theme({});
  LayoutCtx ctx{tree, tree.root(), theme};
  app.build_layout(ctx);
  widget::layout::BoundNodeMap bound;
  bound.rebuild(tree, app);
  EXPECT_TRUE(widget::layout::compute_widget_layout(tree, width, height));
  // apply follows compute, so the bound object receives the rectangle for this image size.
  bound.apply(tree, {0, 0});
  Scene scene;
  TextRenderer text;
  // The text renderer takes the shot theme's text scale, so text is drawn at the scale a
  // screenshot uses.
  text.set_text_scale(theme.text_scale);
  DrawCtx draw;
  app.draw_with_presence(scene, Affine::identity(), text, theme, draw, PresenceCtx::empty());
  OffscreenRenderer renderer(width, height);
  const Image image = renderer.render_resilient(scene);
  EXPECT_EQ(image.width, width);
  EXPECT_EQ(image.height, height);
  auto png = renderer.encode_png(image);
  EXPECT_TRUE(png.has_value());
  // A failed encode returns no bytes, which png_dimensions then rejects, so the caller's check
  // fails.
  return png ? *png : std::vector<std::uint8_t>{};
}

TEST(OffscreenRenderer, RendersTheTestApplicationToAPngOfExactlyTheRequestedSize) {
  struct Case {
    const char* what;
    std::uint32_t width, height;
  };
  const Case cases[] = {{"default window", 1280, 800}, {"odd size", 333, 77}, {"one pixel", 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TestApp app;
    const auto png = shoot(app, c.width, c.height);
    const auto dims = png_dimensions(png);
    ASSERT_TRUE(dims.has_value());
    EXPECT_EQ(dims->first, c.width);
    EXPECT_EQ(dims->second, c.height);
    EXPECT_EQ(app.draws, 1);
  }
}

TEST(OffscreenRenderer, UnusableSizesGiveAnEmptyImageThatDoesNotEncode) {
  // A zero width, a zero height, or one pixel past max_image_side on either side is unusable.
  for (auto [w, h] : {std::pair{0u, 10u}, std::pair{10u, 0u}, std::pair{max_image_side + 1, 10u}}) {
    OffscreenRenderer renderer(w, h);
    const Image image = renderer.render_resilient(Scene{});
    EXPECT_TRUE(image.empty());
    EXPECT_FALSE(renderer.encode_png(image).has_value());
  }
}

TEST(OffscreenRenderer, BrokenCommandsAreSkippedNotFatal) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Scene scene;
  // Each command below carries a NaN, an infinity, an unclosed layer or an inverted rectangle.
  // render_resilient must skip them and still return a full image.
  scene.fill_rect(Affine{}, {nan, 0, 10, 10}, Color{});
  scene.line(Affine{nan, 0, 0, 1, 0, 0}, {0, 0}, {5, 5}, Stroke{}, Color{});
  scene.stroke_rect(Affine{}, {0, 0, 5, 5}, Stroke{1.0, 4.0, {nan, 2}}, Color{});
  scene.push_layer(Affine{}, Shape{{0, 0, nan, 4}}, 0.5f);
  scene.push_layer(Affine{}, Shape{{0, 0, 4, 4}}, std::numeric_limits<float>::infinity());
  TextRenderer text;
  text.draw_text(scene, Affine{}, "left open", {0, 0}, 12, Color{});
  // Layers left open and an inverted rectangle.
  scene.fill_rect(Affine{}, {10, 10, 0, 0}, Color::rgb(1, 2, 3));
  OffscreenRenderer renderer(32, 16);
  const Image image = renderer.render_resilient(scene);
  // At full size, 32 by 16 pixels at four bytes each comes to 2048 bytes.
  EXPECT_EQ(image.rgba.size(), 32u * 16u * 4u);
  EXPECT_TRUE(renderer.encode_png(image).has_value());
}

TEST(OffscreenRenderer, PngDimensionsRejectNonPngBytes) {
  EXPECT_FALSE(png_dimensions({}).has_value());
  // Forty copies of one byte are long enough but still not a PNG.
  EXPECT_FALSE(png_dimensions(std::vector<std::uint8_t>(40, 0x89)).has_value());
}

}  // namespace
