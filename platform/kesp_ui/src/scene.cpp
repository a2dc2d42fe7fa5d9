/*
 * Records drawing as an ordered list of commands, each carrying its own transform, and counts the
 * layers still open in `depth_`. `pop_layer` and `append` keep that count in step with the pushes
 * and pops recorded, and `clear` empties both.
 */
#include "kesp_ui/scene.h"

namespace kesp_ui {

void Scene::fill_rect(const Affine& t, const Rect& rect, Color color) {
  commands_.emplace_back(draw::Fill{t, Shape{rect, 0}, color});
}

void Scene::fill_rounded_rect(const Affine& t, const Rect& rect, double radius, Color color) {
  commands_.emplace_back(draw::Fill{t, Shape{rect, radius}, color});
}

void Scene::stroke_rect(const Affine& t, const Rect& rect, const Stroke& stroke, Color color) {
  commands_.emplace_back(draw::StrokeShape{t, Shape{rect, 0}, stroke, color});
}

void Scene::stroke_rounded_rect(const Affine& t, const Rect& rect, double radius, const Stroke& stroke,
                                Color color) {
  commands_.emplace_back(draw::StrokeShape{t, Shape{rect, radius}, stroke, color});
}

void Scene::line(const Affine& t, Point from, Point to, const Stroke& stroke, Color color) {
  commands_.emplace_back(draw::Line{t, from, to, stroke, color});
}

void Scene::push_layer(const Affine& t, const Shape& clip, float alpha) {
  commands_.emplace_back(draw::PushLayer{t, clip, alpha});
  ++depth_;
}

void Scene::pop_layer() {
  // A pop with no open layer records nothing, so pops never outnumber pushes.
  if (depth_ == 0) return;
  commands_.emplace_back(draw::PopLayer{});
  --depth_;
}

void Scene::text(draw::TextRun run) { commands_.emplace_back(std::move(run)); }

void Scene::append(const Scene& other, const Affine& t) {
  std::size_t opened = 0;
  for (const DrawCommand& command : other.commands_) {
    DrawCommand copy = command;
    std::visit(
        [&](auto& c) {
          using C = std::decay_t<decltype(c)>;
          // The outer transform is applied after the command's own; a pop carries no transform.
          if constexpr (!std::is_same_v<C, draw::PopLayer>) c.transform = t * c.transform;
          if constexpr (std::is_same_v<C, draw::PushLayer>) ++opened;
          if constexpr (std::is_same_v<C, draw::PopLayer>) --opened;
        },
        copy);
    commands_.push_back(std::move(copy));
  }
  // Counted first because `pop_layer` ignores pops at depth zero; e.g. two pushes and one pop in
  // `other` leave one layer, closed by one appended pop.
  depth_ += opened;
  for (; opened > 0; --opened) pop_layer();
}

void Scene::clear() {
  commands_.clear();
  depth_ = 0;
}

}  // namespace kesp_ui
