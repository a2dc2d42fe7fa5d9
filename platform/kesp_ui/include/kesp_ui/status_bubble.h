// The status bubble: a pill that appears when the status changes, stays for a while and fades out.
// Pure timing logic over instants of the monotonic clock handed in by the caller, so it is exact in
// tests; drawing is separate (`pill_size`, `draw_pill`).
//
// A poke shows the bubble: it fades in over 120 ms (continuing from the current alpha when it is
// already showing), stays fully visible until `duration` after the poke, then fades out over 240 ms.
// While hovered it stays fully visible; when the hover ends the full `duration` starts again. Hovering
// a bubble that has already faded out does not bring it back.
//
//   kesp_ui::StatusBubble bubble(std::chrono::milliseconds(1900));
//   bubble.poke(support::now());
//   if (bubble.needs_frame(support::now())) request_redraw();
#pragma once

#include <optional>
#include <string_view>

#include <support/clock.h>

#include "kesp_ui/geometry.h"
#include "kesp_ui/scene.h"
#include "kesp_ui/text_renderer.h"
#include "kesp_ui/theme.h"

namespace kesp_ui {

class StatusBubble {
 public:
  static constexpr support::Duration fade_in = std::chrono::milliseconds(120);
  static constexpr support::Duration fade_out = std::chrono::milliseconds(240);

  explicit StatusBubble(support::Duration duration = std::chrono::milliseconds(1900));

  void poke(support::Instant now);
  void set_hover(bool hovered, support::Instant now);

  // 0 (hidden) to 1 (fully shown), including the fades.
  float alpha(support::Instant now) const;
  // Whether the bubble is meant to be shown: from a poke until `duration` after it (or while hovered),
  // fades not counted. Reduced-motion drawing uses this instead of `alpha`.
  bool is_visible(support::Instant now) const;
  // Whether the bubble still changes or shows: from a poke to the end of its fade-out, and while hovered.
  bool needs_frame(support::Instant now) const;

  support::Duration duration() const { return duration_; }

 private:
  support::Duration duration_;
  std::optional<support::Instant> appear_at_;  // start of the fade-in ramp
  support::Instant hide_at_{};                 // start of the fade-out
  bool hovered_ = false;
};

namespace status_bubble {

// Horizontal and vertical padding of the pill around its text.
inline constexpr double pill_padding_x = 12.0;
inline constexpr double pill_padding_y = 6.0;

// The pill's size for `text` at `size`: the measured text plus the padding on each side.
Size pill_size(const TextRenderer& text_renderer, std::string_view text, float size);
// A dark rounded pill filling `rect` with `text` centred in it.
void draw_pill(Scene& scene, const Affine& t, const TextRenderer& text_renderer, const Theme& theme,
               const Rect& rect, std::string_view text, float size);

}  // namespace status_bubble
}  // namespace kesp_ui
