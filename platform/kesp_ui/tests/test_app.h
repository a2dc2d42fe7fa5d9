// A small application object for the toolkit's tests: it counts what the toolkit calls, draws one of
// each kind of display-list command, and can ask to close its window after a number of frames.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kesp_ui/app_object.h"
#include "kesp_ui/surface.h"

namespace kesp_ui::test_support {

class TestApp final : public AppObject {
 public:
  int ticks = 0;
  int layouts = 0;
  int draws = 0;
  int closes = 0;
  int close_after_ticks = -1;  // < 0: never
  bool dirty = true;
  bool animating = false;
  std::vector<Event> events;
  crdt::Document* closed_with = nullptr;
  std::string label = "Hello, grid";
  std::function<void(const TestApp&)> on_close;
  std::function<void(TestApp&)> on_tick;
  // The theme's text scale at the last layout and the width of the label as last drawn, and both as the
  // last tick saw them (0 when it was not told).
  double layout_text_scale = 0;
  double drawn_label_width = 0;
  double ticked_text_scale = 0;
  double ticked_label_width = 0;
  // What the last tick was handed to wake its window.
  std::function<void()> wake;
  using AppObject::rect_;

  std::string_view type_name() const override { return "kesp_ui::test_support::TestApp"; }

  void tick(State&, FrameCtx& frame) override {
    ++ticks;
    ticked_text_scale = frame.theme != nullptr ? frame.theme->text_scale : 0;
    ticked_label_width = frame.text != nullptr ? frame.text->measure(label, 12).width : 0;
    wake = frame.wake;
    if (on_tick) on_tick(*this);
    if (close_after_ticks >= 0 && ticks >= close_after_ticks) frame.request_close();
  }

  widget::layout::NodeId build_layout(LayoutCtx& ctx) override {
    ++layouts;
    layout_text_scale = ctx.theme.text_scale;
    return AppObject::build_layout(ctx);
  }

  void draw_window(Scene& scene, const Affine& t, TextRenderer& text, const Theme& theme, DrawCtx&) override {
    ++draws;
    const Rect r = rect();
    scene.fill_rect(t, r, theme.colors.background);
    surface::card(scene, t, Rect{r.x0 + 8, r.y0 + 8, r.x1 - 8, r.y0 + 48}, theme.control_radius, theme.colors.surface);
    scene.line(t, {r.x0, r.y0 + 60}, {r.x1, r.y0 + 60}, Stroke{1.5, 4.0, {4, 3}}, theme.colors.accent);
    scene.push_layer(t, Shape{Rect{r.x0, r.y0, r.x1, r.y0 + 100}, 4}, 0.5f);
    drawn_label_width = text.draw_text(scene, t, label, {r.x0 + 16, r.y0 + 16}, 12, theme.colors.text);
    scene.pop_layer();
  }

  void handle_event(State&, const Event& event, EventCtx& ctx) override {
    events.push_back(event);
    dirty = true;
    ctx.handled = true;
  }

  bool needs_frame() override { return animating; }
  bool render_dirty() const override { return dirty; }
  void damage(std::vector<Rect>& out) const override {
    if (dirty) out.push_back(rect());
  }
  void clear_render_dirty() override { dirty = false; }

  void close(State& state) override {
    ++closes;
    closed_with = &state.document;
    if (on_close) on_close(*this);
  }
};

}  // namespace kesp_ui::test_support
