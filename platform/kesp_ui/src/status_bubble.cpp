/*
 * Drives the fade-in, hold and fade-out of a transient status bubble from the times it is shown,
 * and draws its pill. `poke` and `set_hover` only move two instants, `appear_at_` and `hide_at_`;
 * `alpha`, `is_visible` and `needs_frame` derive everything else from those instants and the time
 * passed in, so nothing advances between calls. Until the first poke, `appear_at_` is empty and
 * every query reports hidden.
 */
#include "kesp_ui/status_bubble.h"

#include <algorithm>

namespace kesp_ui {
namespace {

// Ratio of two durations in seconds, e.g. 50 ms over 200 ms gives 0.25.
double fraction(support::Duration part, support::Duration whole) {
  return std::chrono::duration<double>(part).count() / std::chrono::duration<double>(whole).count();
}

}  // namespace

StatusBubble::StatusBubble(support::Duration duration) : duration_(duration) {}

void StatusBubble::poke(support::Instant now) {
  // Read before `appear_at_` moves, so the new ramp starts where the old one was.
  const double current = alpha(now);
  // Continue the ramp from the alpha already shown so that a second poke does not flicker.
  appear_at_ = now - std::chrono::duration_cast<support::Duration>(fade_in * current);
  hide_at_ = now + duration_;
}

void StatusBubble::set_hover(bool hovered, support::Instant now) {
  if (hovered == hovered_) return;
  if (hovered) {
    // Hovering a bubble that shows nothing does not pin it.
    if (alpha(now) <= 0.0f) return;
    hovered_ = true;
    return;
  }
  hovered_ = false;
  // Leaving the bubble restarts it fully shown, with a full hold period before fading.
  appear_at_ = now - fade_in;
  hide_at_ = now + duration_;
}

float StatusBubble::alpha(support::Instant now) const {
  if (!appear_at_) return 0.0f;
  if (hovered_) return 1.0f;
  if (now < *appear_at_) return 0.0f;
  const auto ramp = [&](support::Instant at) { return std::clamp(fraction(at - *appear_at_, fade_in), 0.0, 1.0); };
  // Example: during fade-out with a 200 ms `fade_out`, 100 ms past `hide_at_` with the ramp
  // complete gives 0.5. The result is scaled by the level reached at `hide_at_`, so a bubble
  // hidden mid-ramp fades from that level.
  if (now < hide_at_) return static_cast<float>(ramp(now));
  const double out = 1.0 - fraction(now - hide_at_, fade_out);
  return static_cast<float>(std::clamp(out, 0.0, 1.0) * ramp(hide_at_));
}

bool StatusBubble::is_visible(support::Instant now) const {
  if (!appear_at_) return false;
  return hovered_ || now < hide_at_;
}

bool StatusBubble::needs_frame(support::Instant now) const {
  if (!appear_at_) return false;
  // Stays true through the fade-out after `is_visible` turns false, so the last frames of the fade
  // are drawn.
  return hovered_ || now < hide_at_ + fade_out;
}

namespace status_bubble {

Size pill_size(const TextRenderer& text_renderer, std::string_view text, float size) {
  const TextSize m = text_renderer.measure(text, size);
  // Padding is added on both sides of the measured text.
  return {m.width + 2 * pill_padding_x, m.height + 2 * pill_padding_y};
}

void draw_pill(Scene& scene, const Affine& t, const TextRenderer& text_renderer, const Theme& theme,
               const Rect& rect, std::string_view text, float size) {
  // Half the height rounds the ends into full semicircles.
  const double radius = rect.height() / 2;
  // The colours are inverted: text colour as the fill, background colour for the label.
  scene.fill_rounded_rect(t, rect, radius, theme.colors.text.with_alpha(235));
  const TextSize m = text_renderer.measure(text, size);
  const Point origin{rect.center().x - m.width / 2, rect.y0 + (rect.height() - m.height) / 2};
  text_renderer.draw_text(scene, t, text, origin, size, theme.colors.background);
}

}  // namespace status_bubble
}  // namespace kesp_ui
