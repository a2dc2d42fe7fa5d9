/*
 * Replays a scene's draw commands onto a QPainter. replay visits each command with a Replayer,
 * which keeps a stack of frames. The bottom frame is the caller's painter. An opaque layer reuses
 * its parent's painter under a saved state, while a translucent layer paints into a full-size
 * offscreen image that is composited back at the layer's alpha when it is popped. Each drawing
 * command checks that its numbers are finite and drops itself otherwise, and sets its own
 * transform because layers reset the painter's. finish pops any layers left open and restores the
 * state saved at construction.
 */
#include "painter.h"

#include <cmath>
#include <memory>
#include <vector>

#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QString>

#include "qt_platform.h"

namespace kesp_ui::qt {
namespace {

bool finite(double v) { return std::isfinite(v); }
// A shape is usable only if every corner and its radius are finite; one NaN rejects the whole
// command.
bool finite(const Shape& s) { return s.rect.is_finite() && finite(s.radius); }
bool finite(Point p) { return finite(p.x) && finite(p.y); }
// A single non-finite dash length rejects the stroke, and with it the command.
bool finite(const Stroke& s) {
  if (!finite(s.width) || !finite(s.miter_limit)) return false;
  for (double d : s.dashes) {
    if (!finite(d)) return false;
  }
  return true;
}

QPainterPath shape_path(const Shape& shape) {
  const Rect& r = shape.rect;
  // Corners are sorted so that a rect given with x1 < x0 or y1 < y0 still has a positive width and
  // height.
  const QRectF rect(QPointF(std::min(r.x0, r.x1), std::min(r.y0, r.y1)),
                    QPointF(std::max(r.x0, r.x1), std::max(r.y0, r.y1)));
  QPainterPath path;
  // The radius is limited to half the shorter side: a 40 by 10 rect with radius 8 gets 5, and a
  // negative radius becomes 0 and draws a plain rect.
  const double radius = std::clamp(shape.radius, 0.0, std::min(rect.width(), rect.height()) / 2);
  if (radius > 0) path.addRoundedRect(rect, radius, radius);
  else path.addRect(rect);
  return path;
}

QPen make_pen(const Stroke& stroke, Color color) {
  QPen pen(to_qcolor(color));
  pen.setWidthF(std::max(stroke.width, 0.0));
  pen.setJoinStyle(Qt::MiterJoin);
  pen.setMiterLimit(std::max(stroke.miter_limit, 0.0));
  pen.setCapStyle(Qt::FlatCap);
  // A zero width would divide by zero below, so such a stroke stays solid.
  if (!stroke.dashes.empty() && stroke.width > 0) {
    QList<qreal> pattern;
    // Qt measures dashes in pen widths, so pixel lengths are divided by the width: dashes {6, 2}
    // at width 2 become {3, 1}.
    for (double d : stroke.dashes) pattern.push_back(std::max(d, 0.0) / stroke.width);
    // Qt wants pairs of on and off lengths.
    if (pattern.size() % 2 == 1) pattern.append(pattern);
    pen.setDashPattern(pattern);
  }
  return pen;
}

// One open layer: where its contents are painted and how they go back to the parent.
struct Frame {
  // This is either the parent's painter, for an opaque layer, or own, for a translucent one.
  QPainter* painter;
  std::unique_ptr<QImage> image;        // set when the layer composites at an alpha
  std::unique_ptr<QPainter> own;        // painter of `image`
  QPainterPath clip;                    // device-independent clip in logical pixels
  // This is read only on pop, and only for frames that have an image.
  double alpha = 1.0;
};

class Replayer {
 public:
  // The save here is matched by the restore in finish, so the caller's painter state comes back
  // unchanged.
  Replayer(QPainter& base, int width, int height, double dpr) : width_(width), height_(height), dpr_(dpr) {
    frames_.push_back(Frame{&base, nullptr, nullptr, {}, 1.0});
    base.save();
  }

  void operator()(const draw::Fill& c) {
    if (!c.transform.is_finite() || !finite(c.shape)) return;
    QPainter& p = current();
    // setTransform replaces rather than combines, so each command carries its full transform.
    p.setTransform(to_qtransform(c.transform));
    p.fillPath(shape_path(c.shape), to_qcolor(c.color));
  }

  void operator()(const draw::StrokeShape& c) {
    if (!c.transform.is_finite() || !finite(c.shape) || !finite(c.stroke)) return;
    QPainter& p = current();
    p.setTransform(to_qtransform(c.transform));
    p.strokePath(shape_path(c.shape), make_pen(c.stroke, c.color));
  }

  void operator()(const draw::Line& c) {
    if (!c.transform.is_finite() || !finite(c.from) || !finite(c.to) || !finite(c.stroke)) return;
    QPainter& p = current();
    p.setTransform(to_qtransform(c.transform));
    p.setPen(make_pen(c.stroke, c.color));
    p.drawLine(QPointF(c.from.x, c.from.y), QPointF(c.to.x, c.to.y));
  }

  void operator()(const draw::TextRun& c) {
    if (!c.transform.is_finite() || !finite(c.origin) || !finite(c.style.size) || !finite(c.style.line_height) ||
        c.style.size <= 0) {
      return;
    }
    QPainter& p = current();
    const QFont font = reference_font(c.style);
    const QFontMetricsF metrics(font);
    // The font is built at the reference pixel size and scaled by k; a style twice the reference
    // size draws the reference glyphs at double scale.
    const double k = c.style.size / reference_pixel_size;
    p.setTransform(to_qtransform(c.transform));
    // The origin is the top of the line box; baseline_offset centres ascent plus descent in
    // line_height and moves down by the ascent to reach the baseline.
    p.translate(c.origin.x, c.origin.y + baseline_offset(metrics, c.style.size, c.style.line_height));
    p.scale(k, k);
    p.setFont(font);
    p.setPen(to_qcolor(c.color));
    // The explicit length means the text needs no terminating NUL.
    p.drawText(QPointF(0, 0), QString::fromUtf8(c.text.data(), static_cast<qsizetype>(c.text.size())));
  }

  void operator()(const draw::PushLayer& c) {
    // A layer that cannot be placed still opens, so that its pop stays balanced; it clips everything.
    QPainterPath clip;
    // The clip is mapped into device coordinates because the layer paints with its transform
    // reset; on non-finite input it stays an empty path.
    if (c.transform.is_finite() && finite(c.clip)) clip = to_qtransform(c.transform).map(shape_path(c.clip));
    // A non-finite alpha hides the layer, and values outside 0 to 1 are clamped, so 1.5 becomes 1.
    const double alpha = finite(c.alpha) ? std::clamp(static_cast<double>(c.alpha), 0.0, 1.0) : 0.0;
    QPainter& parent = current();
    if (alpha >= 1.0) {
      parent.save();
      parent.resetTransform();
      // The transform is reset first so that the already-mapped clip is taken as is, and
      // intersecting keeps the parent's clip in force.
      parent.setClipPath(clip, Qt::IntersectClip);
      frames_.push_back(Frame{&parent, nullptr, nullptr, clip, 1.0});
      return;
    }
    // The image is sized in device pixels: 100 logical pixels at ratio 1.5 give 150.
    auto image = std::make_unique<QImage>(static_cast<int>(std::ceil(width_ * dpr_)),
                                          static_cast<int>(std::ceil(height_ * dpr_)),
                                          QImage::Format_ARGB32_Premultiplied);
    image->setDevicePixelRatio(dpr_);
    image->fill(Qt::transparent);
    auto own = std::make_unique<QPainter>(image.get());
    own->setRenderHint(QPainter::Antialiasing);
    own->setRenderHint(QPainter::TextAntialiasing);
    // Only the layer's own clip is set here; the parent's clip still applies when the image is
    // drawn back.
    own->setClipPath(clip);
    QPainter* raw = own.get();
    frames_.push_back(Frame{raw, std::move(image), std::move(own), clip, alpha});
  }

  void operator()(const draw::PopLayer&) {
    // A pop with no open layer is ignored, so the base frame is never removed.
    if (frames_.size() <= 1) return;
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    if (!frame.image) {
      frame.painter->restore();
      return;
    }
    // The image's painter must end before the image is drawn into the parent.
    frame.own->end();
    QPainter& parent = current();
    parent.save();
    parent.resetTransform();
    // Opacity multiplies, so a 0.5 layer nested inside another 0.5 layer reaches the base at 0.25.
    parent.setOpacity(parent.opacity() * frame.alpha);
    // Because of its device pixel ratio, the image covers the parent's full logical size from the
    // origin.
    parent.drawImage(QPointF(0, 0), *frame.image);
    parent.restore();
  }

  void finish() {
    while (frames_.size() > 1) (*this)(draw::PopLayer{});
    frames_.front().painter->restore();
  }

 private:
  // Commands always draw into the innermost open layer.
  QPainter& current() { return *frames_.back().painter; }

  int width_;
  int height_;
  double dpr_;
  std::vector<Frame> frames_;
};

}  // namespace

void replay(QPainter& painter, const Scene& scene, int width, int height, double device_pixel_ratio) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  Replayer replayer(painter, width, height, device_pixel_ratio);
  // std::visit calls the Replayer overload that matches each command's alternative, in scene
  // order.
  for (const DrawCommand& command : scene.commands()) std::visit(replayer, command);
  replayer.finish();
}

}  // namespace kesp_ui::qt
