// The window's frame logic without the window: tick, layout when needed, draw when asked, collect the
// damage. The Qt window calls it from its timer; tests call it directly.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <support/clock.h>

#include "kesp_ui/app.h"
#include "kesp_ui/app_object.h"
#include "kesp_ui/layout.h"
#include "kesp_ui/palette_runner.h"
#include "kesp_ui/presence.h"
#include "kesp_ui/scene.h"
#include "kesp_ui/state.h"
#include "kesp_ui/text_renderer.h"
#include "kesp_ui/theme.h"

namespace kesp_ui {

struct FrameOutcome {
  bool laid_out = false;
  bool drew = false;
  // What to repaint, in window pixels; empty when nothing was drawn.
  std::vector<Rect> repaint;
  bool close_requested = false;
  std::optional<widget::layout::LayoutError> layout_error;
};

class FrameDriver {
 public:
  FrameDriver(AppObject& object, State& state, TextRenderer text, Theme theme, Size window);

  // The launcher's application handle: its action registry decodes what the object hands over to run.
  void set_app(app::App& app) { app_ = &app; }
  app::App* app() const { return app_; }

  // A new window size or text scale lays the object out again before the next draw.
  void resize(Size window);
  void set_text_scale(double scale);
  void set_scale_factor(double factor) { scale_factor_ = factor; }
  // What the frames hand the object as `FrameCtx::wake`.
  void set_wake(std::function<void()> wake) { wake_ = std::move(wake); }

  FrameOutcome frame(support::Instant now);
  // Hands an input event to the object and runs the palette entry it left, if any; returns whether the
  // event was handled.
  bool deliver(const Event& event, support::Instant now);
  // The object's accessibility tree, and an assistive technology's action on one of its nodes (with
  // the palette entry it left run as after an event); true when the object handled it.
  a11y::AccessNode accessibility_tree() const { return object_.accessibility_tree(); }
  bool activate(std::string_view id, a11y::ActionKind kind);

  const Scene& scene() const { return scene_; }
  Size window() const { return window_; }
  const Theme& theme() const { return theme_; }
  // What runs the entries of the object's command palette.
  const PaletteRunner& palette_runner() const { return runner_; }

 private:
  AppObject& object_;
  app::App* app_ = nullptr;
  State& state_;
  TextRenderer text_;
  Theme theme_;
  Size window_;
  double scale_factor_ = 1.0;
  std::function<void()> wake_;
  bool layout_needed_ = true;
  bool first_frame_ = true;
  widget::layout::LayoutTree tree_;
  Scene scene_;
  PresenceCtx presence_ = PresenceCtx::empty();
  PaletteRunner runner_;
};

}  // namespace kesp_ui
