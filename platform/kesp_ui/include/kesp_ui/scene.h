// A 2D display list: what an application draws in one frame, recorded as plain commands that the window
// and the off-screen renderer replay with the same painter. Tests read the commands; they never need
// pixels.
//
// Every command carries the transform it was drawn with. Clip layers nest: `push_layer` clips what
// follows to a shape and composites it at an alpha (below 1, as one group through an off-screen layer,
// so overlapping shapes inside do not show through each other); `pop_layer` ends the innermost layer.
//
//   kesp_ui::Scene scene;
//   const auto t = kesp_ui::Affine::identity();
//   scene.fill_rounded_rect(t, {0, 0, 100, 30}, 6, kesp_ui::Color::rgb(240, 240, 240));
//   scene.push_layer(t, kesp_ui::Shape{{0, 0, 50, 30}}, 0.5f);
//   scene.line(t, {0, 15}, {50, 15}, kesp_ui::Stroke{.width = 1.5, .dashes = {4, 3}}, kesp_ui::Color{});
//   scene.pop_layer();
#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "kesp_ui/geometry.h"
#include "kesp_ui/text_style.h"

namespace kesp_ui {

// A rectangle, rounded when `radius` is above 0.
struct Shape {
  Rect rect;
  double radius = 0;
  friend bool operator==(const Shape&, const Shape&) = default;
};

struct Stroke {
  double width = 1.0;
  double miter_limit = 4.0;
  // Alternating on and off lengths; empty for a solid line.
  std::vector<double> dashes;
  friend bool operator==(const Stroke&, const Stroke&) = default;
};

namespace draw {

struct Fill {
  Affine transform;
  Shape shape;
  Color color;
  friend bool operator==(const Fill&, const Fill&) = default;
};

struct StrokeShape {
  Affine transform;
  Shape shape;
  Stroke stroke;
  Color color;
  friend bool operator==(const StrokeShape&, const StrokeShape&) = default;
};

struct Line {
  Affine transform;
  Point from;
  Point to;
  Stroke stroke;
  Color color;
  friend bool operator==(const Line&, const Line&) = default;
};

struct PushLayer {
  Affine transform;
  Shape clip;
  float alpha = 1.0f;
  friend bool operator==(const PushLayer&, const PushLayer&) = default;
};

struct PopLayer {
  friend bool operator==(const PopLayer&, const PopLayer&) = default;
};

// One run of text placed by the top-left corner of its line box. `style` holds the size in pixels as
// drawn (the text scale already applied); `width` is the advance the text renderer measured for it.
struct TextRun {
  Affine transform;
  std::string text;
  Point origin;
  TextStyle style;
  Color color;
  double width = 0;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

}  // namespace draw

using DrawCommand =
    std::variant<draw::Fill, draw::StrokeShape, draw::Line, draw::PushLayer, draw::PopLayer, draw::TextRun>;

class Scene {
 public:
  void fill_rect(const Affine& t, const Rect& rect, Color color);
  void fill_rounded_rect(const Affine& t, const Rect& rect, double radius, Color color);
  void stroke_rect(const Affine& t, const Rect& rect, const Stroke& stroke, Color color);
  void stroke_rounded_rect(const Affine& t, const Rect& rect, double radius, const Stroke& stroke,
                           Color color);
  void line(const Affine& t, Point from, Point to, const Stroke& stroke, Color color);
  void push_layer(const Affine& t, const Shape& clip, float alpha);
  // Ends the innermost layer; ignored when none is open.
  void pop_layer();
  void text(draw::TextRun run);

  // Appends another scene's commands, each transform preceded by `t`; layers left open there are closed.
  void append(const Scene& other, const Affine& t);

  const std::vector<DrawCommand>& commands() const { return commands_; }
  // How many layers are open.
  std::size_t layer_depth() const { return depth_; }
  bool empty() const { return commands_.empty(); }
  void clear();

 private:
  std::vector<DrawCommand> commands_;
  std::size_t depth_ = 0;
};

}  // namespace kesp_ui
