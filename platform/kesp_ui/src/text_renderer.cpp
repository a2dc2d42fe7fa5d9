/*
 * Measures and draws text through a shared TextMeasurer, scaling every style by the renderer's
 * text scale first, so widths, line heights and drawn runs agree. A size given as a float becomes
 * a style whose line height is 1.25 times the size. The deterministic renderer uses a measurer
 * whose widths depend only on the character count. Eliding shortens text to a width by bisecting
 * over character boundaries and appending an ellipsis.
 */
#include "kesp_ui/text_renderer.h"

#include <algorithm>
#include <cmath>

#include "utf8.h"

namespace kesp_ui {
namespace {

constexpr std::string_view ellipsis = "\xE2\x80\xA6";  // "…"

// Every character advances 0.6 of the size, whatever it is. Example: at size 10, five characters
// measure 30.
class FixedAdvanceMeasurer final : public TextMeasurer {
 public:
  double advance(std::string_view text, const TextStyle& style) const override {
    return static_cast<double>(utf8::count_scalars(text)) * style.size * 0.6;
  }
  std::vector<double> prefix_advances(std::string_view text, const TextStyle& style) const override {
    // Filled directly, one entry per character, instead of re-measuring every prefix as the base
    // class does.
    std::vector<double> out(utf8::count_scalars(text));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<double>(i + 1) * style.size * 0.6;
    return out;
  }
};

}  // namespace

std::vector<double> TextMeasurer::prefix_advances(std::string_view text, const TextStyle& style) const {
  // Entry i is the width of the first i+1 characters, one advance call per prefix. bounds always
  // ends with the text length, so empty text gives an empty result.
  const std::vector<std::size_t> bounds = utf8::scalar_boundaries(text);
  std::vector<double> out;
  out.reserve(bounds.size() - 1);
  for (std::size_t i = 1; i < bounds.size(); ++i) out.push_back(advance(text.substr(0, bounds[i]), style));
  return out;
}

// By default no width is known without measuring.
std::optional<double> TextMeasurer::known_advance(std::string_view, const TextStyle&) const { return std::nullopt; }

TextRenderer::TextRenderer(std::shared_ptr<const TextMeasurer> measurer) : measurer_(std::move(measurer)) {}

TextRenderer TextRenderer::deterministic() { return TextRenderer(std::make_shared<FixedAdvanceMeasurer>()); }

double TextRenderer::clamp_text_scale(double scale) {
  // A NaN or infinite scale falls back to 1 rather than to one of the bounds.
  return std::isfinite(scale) ? std::clamp(scale, min_text_scale, max_text_scale) : 1.0;
}

void TextRenderer::set_text_scale(double scale) { scale_ = clamp_text_scale(scale); }

TextStyle TextRenderer::renderer_input_style(float size) {
  // Example: size 12 gives a line height of 15; the two remaining fields start at 0.
  return TextStyle{size, size * 1.25f, 0, 0};
}

TextStyle TextRenderer::scaled(const TextStyle& style) const {
  TextStyle out = style;
  // Example: scale 1.5 turns size 12 and line height 15 into 18 and 22.5.
  out.size = static_cast<float>(style.size * scale_);
  out.line_height = static_cast<float>(style.line_height * scale_);
  return out;
}

TextSize TextRenderer::measure(std::string_view text, float size) const {
  return measure_style(text, renderer_input_style(size));
}

TextSize TextRenderer::measure_weighted(std::string_view text, float size, std::uint8_t weight) const {
  TextStyle style = renderer_input_style(size);
  style.weight = weight;
  return measure_style(text, style);
}

TextSize TextRenderer::measure_style(std::string_view text, const TextStyle& style) const {
  const TextStyle s = scaled(style);
  // Empty text never reaches the measurer and is 0 wide, yet it keeps the full scaled line height.
  const double width = text.empty() ? 0.0 : measurer_->advance(text, s);
  return {width, static_cast<double>(s.line_height)};
}

std::optional<double> TextRenderer::known_width(std::string_view text, float size) const {
  if (text.empty()) return 0.0;
  return measurer_->known_advance(text, scaled(renderer_input_style(size)));
}

std::vector<double> TextRenderer::prefix_widths(std::string_view text, float size) const {
  if (text.empty()) return {};
  return measurer_->prefix_advances(text, scaled(renderer_input_style(size)));
}

double TextRenderer::draw_text(Scene& scene, const Affine& t, std::string_view text, Point top_left,
                               float size, Color color) const {
  return draw_text_styled(scene, t, text, top_left, renderer_input_style(size), color);
}

double TextRenderer::draw_text_weighted(Scene& scene, const Affine& t, std::string_view text, Point top_left,
                                        float size, std::uint8_t weight, Color color) const {
  TextStyle style = renderer_input_style(size);
  style.weight = weight;
  return draw_text_styled(scene, t, text, top_left, style, color);
}

double TextRenderer::draw_text_styled(Scene& scene, const Affine& t, std::string_view text, Point top_left,
                                      const TextStyle& style, Color color) const {
  // The style given is unscaled: measuring scales it and so does the run, which carries the width
  // it was measured at.
  const TextSize size = measure_style(text, style);
  if (text.empty()) return 0.0;
  scene.text(draw::TextRun{t, std::string(text), top_left, scaled(style), color, size.width});
  return size.width;
}

std::string TextRenderer::elide_to_width(std::string_view text, float size, double max_width) const {
  return elide_to_width_weighted(text, size, 0, max_width);
}

std::string TextRenderer::elide_to_width_weighted(std::string_view text, float size, std::uint8_t weight,
                                                  double max_width) const {
  // A zero, negative or NaN width leaves nothing.
  if (!(max_width > 0)) return {};
  if (measure_weighted(text, size, weight).width <= max_width) return std::string(text);
  // Widths grow with the prefix, so the longest fitting prefix is found by bisection over the
  // character boundaries.
  const std::vector<std::size_t> bounds = utf8::scalar_boundaries(text);
  std::size_t lo = 0;
  std::size_t hi = bounds.size() - 1;  // bounds.back() is the whole text, which does not fit
  auto fits = [&](std::size_t i) {
    std::string candidate(text.substr(0, bounds[i]));
    candidate += ellipsis;
    return measure_weighted(candidate, size, weight).width <= max_width;
  };
  // When even the ellipsis alone does not fit, nothing is shown.
  if (!fits(0)) return {};
  // Throughout, lo fits and hi does not. Example: fixed advances of 6, eight characters, maximum
  // 40: lo 0, hi 8; 4 fits, so lo 4; 6 gives 42, so hi 6; 5 gives 36, so lo 5; the result is five
  // characters and the ellipsis.
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (fits(mid)) lo = mid;
    else hi = mid;
  }
  std::string out(text.substr(0, bounds[lo]));
  out += ellipsis;
  return out;
}

}  // namespace kesp_ui
