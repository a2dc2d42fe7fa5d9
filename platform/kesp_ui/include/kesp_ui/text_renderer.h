// Measuring and drawing text into a scene at the toolkit's text scale.
//
// Sizes passed in are nominal; the renderer multiplies them, and the line height, by its text scale
// (clamped to 0.5..4.0). The measured height of any text is its line height: 1.25 x size x scale for the
// input style. What `draw_*` records is exactly what `measure_*` reports: the run's width is the
// measured advance, so layout and drawing never disagree.
//
// Two back ends: `TextRenderer()` measures with the bundled DejaVu Sans through the platform's font
// engine (the same on every machine); `TextRenderer::deterministic()` gives every character an advance
// of 0.6 x size and needs no platform at all (unit tests).
//
//   kesp_ui::TextRenderer text;
//   text.set_text_scale(1.5);
//   auto m = text.measure("Sheet1", 12);     // m.height == 22.5
//   text.draw_text(scene, t, "Sheet1", {10, 4}, 12, colors.text);
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kesp_ui/geometry.h"
#include "kesp_ui/scene.h"
#include "kesp_ui/text_style.h"

namespace kesp_ui {

struct TextSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const TextSize&, const TextSize&) = default;
};

// The part that knows glyph advances. Sizes it receives already include the text scale.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  virtual double advance(std::string_view text, const TextStyle& style) const = 0;
  // For every character (Unicode scalar value) of `text`, the advance of the text up to and including
  // it, each equal to `advance` of that prefix. The default measures every prefix on its own; a font
  // engine gets them from one layout of the whole text.
  virtual std::vector<double> prefix_advances(std::string_view text, const TextStyle& style) const;
  // What `advance` gives, when the measurer has it at hand without laying the text out or waiting on
  // another thread (a sum of advances it keeps); absent otherwise. The default has nothing at hand.
  virtual std::optional<double> known_advance(std::string_view text, const TextStyle& style) const;
};

class TextRenderer {
 public:
  // The bundled font through the platform's font engine; starts the platform off screen when the
  // process has none yet.
  TextRenderer();
  // Fixed advances of 0.6 x size per character; no platform needed.
  static TextRenderer deterministic();
  explicit TextRenderer(std::shared_ptr<const TextMeasurer> measurer);

  static constexpr double min_text_scale = 0.5;
  static constexpr double max_text_scale = 4.0;
  // Clamped to 0.5..4.0; a non-finite value counts as 1.
  void set_text_scale(double scale);
  // The scale `set_text_scale` would keep for `scale`.
  static double clamp_text_scale(double scale);
  double text_scale() const { return scale_; }

  // The input style at `size`: regular, upright, line height 1.25 x size.
  static TextStyle renderer_input_style(float size);

  TextSize measure(std::string_view text, float size) const;
  TextSize measure_weighted(std::string_view text, float size, std::uint8_t weight) const;
  TextSize measure_style(std::string_view text, const TextStyle& style) const;
  // `measure(text, size).width` when the measurer has it at hand (`TextMeasurer::known_advance`), for
  // a caller that keeps widths of its own to look up otherwise.
  std::optional<double> known_width(std::string_view text, float size) const;
  // The width of every prefix of `text` that ends after a character, in order: entry i equals
  // `measure` of the first i + 1 characters (kerning included). Costs one layout of the text, not one
  // per prefix, so a caret can be placed in a long text.
  std::vector<double> prefix_widths(std::string_view text, float size) const;

  // Each draws one run with its line box's top-left corner at `top_left` and returns its width.
  double draw_text(Scene& scene, const Affine& t, std::string_view text, Point top_left, float size,
                   Color color) const;
  double draw_text_weighted(Scene& scene, const Affine& t, std::string_view text, Point top_left,
                            float size, std::uint8_t weight, Color color) const;
  double draw_text_styled(Scene& scene, const Affine& t, std::string_view text, Point top_left,
                          const TextStyle& style, Color color) const;

  // The text itself when it fits `max_width`, else the longest prefix (whole characters) followed by
  // "…" that fits, else the empty text.
  std::string elide_to_width(std::string_view text, float size, double max_width) const;
  std::string elide_to_width_weighted(std::string_view text, float size, std::uint8_t weight,
                                      double max_width) const;

 private:
  TextStyle scaled(const TextStyle& style) const;

  std::shared_ptr<const TextMeasurer> measurer_;
  double scale_ = 1.0;
};

}  // namespace kesp_ui
