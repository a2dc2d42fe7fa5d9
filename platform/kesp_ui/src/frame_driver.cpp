/*
 * Runs one window frame: the object ticks and the palette runner polls. The layout tree is rebuilt
 * when the size or text scale changed. The scene is redrawn when the first frame, a new layout,
 * dirty rendering or a requested frame calls for it. Events and accessibility actions go to the
 * object, and any palette entry it left is then run, using the app's action registry if an app was
 * set.
 */
#include "frame_driver.h"

namespace kesp_ui {

FrameDriver::FrameDriver(AppObject& object, State& state, TextRenderer text, Theme theme, Size window)
    : object_(object), state_(state), text_(std::move(text)), theme_(theme), window_(window) {
  // The renderer starts at the theme's text scale.
  text_.set_text_scale(theme_.text_scale);
}

void FrameDriver::resize(Size window) {
  if (window == window_) return;
  window_ = window;
  layout_needed_ = true;
}

void FrameDriver::set_text_scale(double scale) {
  text_.set_text_scale(scale);
  // The renderer's accepted scale is read back, and layout is only redone when it differs from the
  // theme's.
  if (text_.text_scale() == theme_.text_scale) return;
  theme_.text_scale = text_.text_scale();
  layout_needed_ = true;
}

FrameOutcome FrameDriver::frame(support::Instant now) {
  FrameOutcome out;
  FrameCtx frame{now, scale_factor_, false, &text_, &theme_, wake_};
  object_.tick(state_, frame);
  runner_.poll(object_, state_);
  out.close_requested = frame.close_requested;

  bool full_repaint = first_frame_;
  if (layout_needed_) {
    // Cleared before building; a failure is reported in layout_error and the flag stays cleared.
    layout_needed_ = false;
    tree_.clear();
    LayoutCtx ctx{tree_, tree_.root(), theme_};
    object_.build_layout(ctx);
    widget::layout::BoundNodeMap bound;
    // Only bindings to this object are kept, and each receives its computed layout at the window
    // origin.
    bound.rebuild(tree_, object_);
    if (auto laid = widget::layout::compute_widget_layout(tree_, window_.width, window_.height)) {
      bound.apply(tree_, Point{0, 0});
      out.laid_out = true;
      full_repaint = true;
    } else {
      out.layout_error = laid.error();
    }
  }

  if (full_repaint || object_.render_dirty() || object_.needs_frame()) {
    scene_.clear();
    DrawCtx draw{PermissionContext::permissive(), now};
    object_.draw_with_presence(scene_, Affine::identity(), text_, theme_, draw, presence_);
    // Damage is only gathered on partial repaints; a first frame or new layout leaves the list
    // empty, so the whole window is listed.
    if (!full_repaint) object_.damage(out.repaint);
    // Nothing listed (an animation, or a new layout) repaints the whole window.
    if (out.repaint.empty()) out.repaint.push_back(Rect{0, 0, window_.width, window_.height});
    object_.clear_render_dirty();
    out.drew = true;
    // Cleared only once a draw has happened.
    first_frame_ = false;
  }
  return out;
}

bool FrameDriver::deliver(const Event& event, support::Instant now) {
  EventCtx ctx{scale_factor_, now, false};
  object_.handle_event(state_, event, ctx);
  runner_.take_and_run(app_ != nullptr ? &app_->action_registry() : nullptr, object_, state_);
  // The object reports handling through the context it was given.
  return ctx.handled;
}

bool FrameDriver::activate(std::string_view id, a11y::ActionKind kind) {
  const bool handled = object_.activate_access_id(id, kind, state_);
  runner_.take_and_run(app_ != nullptr ? &app_->action_registry() : nullptr, object_, state_);
  return handled;
}

}  // namespace kesp_ui
