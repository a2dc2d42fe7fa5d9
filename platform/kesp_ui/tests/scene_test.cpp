/*
 * Checks that a Scene records drawing primitives as typed commands with their transforms, keeps
 * layer pushes and pops balanced, and composes transforms outside first when one scene is appended
 * into another. Then it checks helpers that draw into a scene or choose colours for it: the card
 * surface, contrast-keeping colour tokens, the shell's selection tiers and its scrim.
 */
#include "kesp_ui/scene.h"

#include <gtest/gtest.h>

#include "kesp_ui/chrome_shell.h"
#include "kesp_ui/surface.h"
#include "kesp_ui/theme.h"

namespace {

using namespace kesp_ui;

TEST(Scene, RecordsEachPrimitiveWithItsTransform) {
  Scene scene;
  const Affine t = Affine::translate(5, 6);
  const Stroke dashed{1.5, 4.0, {4, 3}};
  scene.fill_rect(t, {0, 0, 10, 10}, Color::rgb(1, 2, 3));
  scene.stroke_rounded_rect(t, {0, 0, 10, 10}, 3, Stroke{2.0, 4.0, {}}, Color::rgb(4, 5, 6));
  scene.line(t, {0, 0}, {10, 0}, dashed, Color::rgb(7, 8, 9));
  scene.push_layer(t, Shape{{0, 0, 5, 5}, 2}, 0.25f);
  scene.pop_layer();
  ASSERT_EQ(scene.commands().size(), 5u);
  // fill_rect is stored as a Fill of a Shape with radius 0, next to the transform it was given.
  EXPECT_EQ(std::get<draw::Fill>(scene.commands()[0]), (draw::Fill{t, Shape{{0, 0, 10, 10}, 0}, Color::rgb(1, 2, 3)}));
  EXPECT_EQ(std::get<draw::StrokeShape>(scene.commands()[1]).shape.radius, 3);
  EXPECT_EQ(std::get<draw::Line>(scene.commands()[2]).stroke, dashed);
  EXPECT_EQ(std::get<draw::PushLayer>(scene.commands()[3]).alpha, 0.25f);
  EXPECT_TRUE(std::holds_alternative<draw::PopLayer>(scene.commands()[4]));
}

TEST(Scene, LayersStayBalanced) {
  Scene scene;
  scene.pop_layer();
  EXPECT_TRUE(scene.empty()) << "a pop without a layer is dropped";
  scene.push_layer(Affine{}, Shape{{0, 0, 1, 1}}, 1.0f);
  scene.push_layer(Affine{}, Shape{{0, 0, 1, 1}}, 1.0f);
  EXPECT_EQ(scene.layer_depth(), 2u);

  Scene outer;
  // The appended scene has two open layers, so outer gets its two pushes plus two closing pops:
  // four commands and depth 0.
  outer.append(scene, Affine::translate(10, 0));
  EXPECT_EQ(outer.layer_depth(), 0u) << "layers left open by the appended scene are closed";
  EXPECT_EQ(outer.commands().size(), 4u);
  EXPECT_EQ(std::get<draw::PushLayer>(outer.commands()[0]).transform, Affine::translate(10, 0));
}

TEST(Scene, AppendComposesTransformsOutsideFirst) {
  Scene inner;
  inner.fill_rect(Affine::scale(2), {1, 1, 2, 2}, Color{});
  Scene outer;
  outer.append(inner, Affine::translate(10, 20));
  const auto& fill = std::get<draw::Fill>(outer.commands()[0]);
  // The inner scale by 2 applies first, then the outer translation: (1, 1) becomes (2, 2), then
  // (12, 22).
  EXPECT_EQ(fill.transform.apply({1, 1}), (Point{12, 22}));
}

TEST(SurfaceHelpers, CardIsAFillEdgedWithAHairline) {
  Scene scene;
  const Color surface = Theme{}.colors.surface;
  surface::card(scene, Affine{}, {0, 0, 100, 30}, 6, surface);
  ASSERT_EQ(scene.commands().size(), 2u);
  EXPECT_EQ(std::get<draw::Fill>(scene.commands()[0]).color, surface);
  const auto& edge = std::get<draw::StrokeShape>(scene.commands()[1]);
  // The hairline is inset by half a unit on each side of the card's {0, 0, 100, 30}, giving {0.5,
  // 0.5, 99.5, 29.5}.
  EXPECT_EQ(edge.shape.rect, (Rect{0.5, 0.5, 99.5, 29.5}));
  EXPECT_EQ(edge.color, surface::edge_on(surface));
  EXPECT_NE(surface::edge_on(surface), surface);
}

TEST(SurfaceHelpers, ColourTokensKeepTheirPromises) {
  const auto colors = tokens::colors::Colors::light();
  // on_accent(3.0) has to pick a text colour that contrasts with the accent by a ratio of at least
  // 3.0.
  EXPECT_GE(tokens::colors::contrast_ratio(colors.on_accent(3.0), colors.accent), 3.0);
  const Color pale_accent = Color::rgb(250, 240, 120);
  tokens::colors::Colors pale = colors;
  pale.accent = pale_accent;
  EXPECT_GE(tokens::colors::contrast_ratio(pale.on_accent(3.0), pale_accent), 3.0) << "dark text on a pale accent";
  const Color chip = colors.accent_chip_on(colors.surface, 3.0);
  EXPECT_NE(chip, colors.surface);
  // The chip differs from the surface in colour but keeps the surface's alpha.
  EXPECT_EQ(chip.a, colors.surface.a);
}

TEST(ShellChrome, SelectionTiers) {
  const Theme theme;
  using namespace chrome::shell;
  struct Case {
    const char* what;
    std::uint32_t flags;
    bool filled;
    bool outlined;
  };
  const Case cases[] = {
      {"plain row", 0, false, false},
      {"hovered", selection_hovered, true, false},
      {"current", selection_current, true, true},
      {"current and hovered", selection_current | selection_hovered, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SelectionTier tier = selection_tier(theme, c.flags);
    EXPECT_EQ(tier.fill.a > 0, c.filled);
    EXPECT_EQ(tier.outline.has_value(), c.outlined);
  }
  // Hovering over the current row makes its fill more opaque than current alone.
  EXPECT_GT(selection_tier(theme, selection_current | selection_hovered).fill.a,
            selection_tier(theme, selection_current).fill.a);

  Scene scene;
  fill_scrim(scene, Affine{}, {0, 0, 10, 10}, 0.45);
  // An opacity of 0.45 over 255 is 114.75, stored as alpha 115.
  EXPECT_EQ(std::get<draw::Fill>(scene.commands()[0]).color, Color::rgba(0, 0, 0, 115));
}

}  // namespace
