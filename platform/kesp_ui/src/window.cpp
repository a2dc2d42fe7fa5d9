#include "window.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QRegion>
#include <QTimer>
#include <QWheelEvent>

#include "frame_driver.h"
#include "painter.h"
#include "qt_platform.h"

namespace kesp_ui::qt {
namespace {

constexpr int frame_interval_ms = 16;

Modifiers to_modifiers(Qt::KeyboardModifiers m) {
  Modifiers out;
  if (m & Qt::ShiftModifier) out.bits |= Modifiers::shift_bit;
  if (m & Qt::ControlModifier) out.bits |= Modifiers::control_bit;
  if (m & Qt::AltModifier) out.bits |= Modifiers::alt_bit;
  if (m & Qt::MetaModifier) out.bits |= Modifiers::meta_bit;
  return out;
}

std::optional<NamedKey> named_key(int key) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return NamedKey::Enter;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return NamedKey::Tab;
    case Qt::Key_Space: return NamedKey::Space;
    case Qt::Key_Up: return NamedKey::ArrowUp;
    case Qt::Key_Down: return NamedKey::ArrowDown;
    case Qt::Key_Left: return NamedKey::ArrowLeft;
    case Qt::Key_Right: return NamedKey::ArrowRight;
    case Qt::Key_Home: return NamedKey::Home;
    case Qt::Key_End: return NamedKey::End;
    case Qt::Key_PageUp: return NamedKey::PageUp;
    case Qt::Key_PageDown: return NamedKey::PageDown;
    case Qt::Key_Backspace: return NamedKey::Backspace;
    case Qt::Key_Delete: return NamedKey::Delete;
    case Qt::Key_Escape: return NamedKey::Escape;
    case Qt::Key_Insert: return NamedKey::Insert;
    default: break;
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
    return static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + (key - Qt::Key_F1));
  }
  return std::nullopt;
}

KeyEvent to_key_event(const QKeyEvent& e, bool released) {
  KeyEvent out;
  out.released = released;
  out.modifiers = to_modifiers(e.modifiers());
  const QString text = e.text();
  if (auto named = named_key(e.key())) {
    out.key = *named;
    if (*named == NamedKey::Space) out.text = " ";
    else if (*named == NamedKey::Tab) out.text = "\t";
    return out;
  }
  const bool printable = !text.isEmpty() && text.front().isPrint();
  if (printable) {
    out.key = text.toStdString();
  } else if (e.key() >= Qt::Key_Space && e.key() <= Qt::Key_AsciiTilde) {
    // With Control held the platform reports a control character; the key code still names the key.
    QString s(QChar(e.key()));
    out.key = (out.modifiers.shift() ? s.toUpper() : s.toLower()).toStdString();
  } else {
    out.key = NamedKey::Other;
  }
  return out;
}

PointerButton to_button(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return PointerButton::Primary;
    case Qt::RightButton: return PointerButton::Secondary;
    case Qt::MiddleButton: return PointerButton::Middle;
    default: return PointerButton::None;
  }
}

class Window final : public QRasterWindow {
 public:
  Window(AppObject& object, State& state, QEventLoop& loop, std::uint32_t width, std::uint32_t height)
      : driver_(object, state, TextRenderer(), Theme::light(), Size{double(width), double(height)}), loop_(loop) {
    resize(static_cast<int>(width), static_cast<int>(height));
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(frame_interval_ms);
    QObject::connect(&timer_, &QTimer::timeout, [this] { on_frame(); });
    timer_.start();
  }

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::Close) {
      timer_.stop();
      loop_.quit();
    }
    return QRasterWindow::event(e);
  }

  void resizeEvent(QResizeEvent* e) override {
    driver_.resize(Size{double(width()), double(height())});
    QRasterWindow::resizeEvent(e);
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(QRectF(0, 0, width(), height()), to_qcolor(driver_.theme().colors.background));
    replay(painter, shown_, width(), height(), devicePixelRatio());
  }

  void keyPressEvent(QKeyEvent* e) override { deliver(to_key_event(*e, false)); }
  void keyReleaseEvent(QKeyEvent* e) override { deliver(to_key_event(*e, true)); }

  void mousePressEvent(QMouseEvent* e) override { deliver(pointer(*e, PointerEvent::Kind::Press)); }
  void mouseReleaseEvent(QMouseEvent* e) override { deliver(pointer(*e, PointerEvent::Kind::Release)); }
  void mouseMoveEvent(QMouseEvent* e) override { deliver(pointer(*e, PointerEvent::Kind::Move)); }

  void wheelEvent(QWheelEvent* e) override {
    WheelEvent w;
    const double dpr = devicePixelRatio();
    if (!e->pixelDelta().isNull()) {
      w.unit = WheelEvent::Unit::Pixels;
      w.dx = e->pixelDelta().x() * dpr;
      w.dy = e->pixelDelta().y() * dpr;
    } else {
      w.unit = WheelEvent::Unit::Lines;
      w.dx = e->angleDelta().x() / 120.0;
      w.dy = e->angleDelta().y() / 120.0;
    }
    w.x = e->position().x() * dpr;
    w.y = e->position().y() * dpr;
    w.modifiers = to_modifiers(e->modifiers());
    deliver(w);
  }

 private:
  PointerEvent pointer(const QMouseEvent& e, PointerEvent::Kind kind) const {
    const double dpr = devicePixelRatio();
    return PointerEvent{kind, kind == PointerEvent::Kind::Move ? PointerButton::None : to_button(e.button()),
                        e.position().x() * dpr, e.position().y() * dpr, to_modifiers(e.modifiers())};
  }

  void deliver(const Event& event) {
    driver_.set_scale_factor(devicePixelRatio());
    driver_.deliver(event, support::now());
  }

  void on_frame() {
    if (!isVisible()) return;
    driver_.set_scale_factor(devicePixelRatio());
    FrameOutcome out = driver_.frame(support::now());
    if (out.drew) {
      shown_ = driver_.scene();
      QRegion region;
      for (const Rect& r : out.repaint) {
        region += QRect(QPoint(static_cast<int>(std::floor(r.x0)), static_cast<int>(std::floor(r.y0))),
                        QPoint(static_cast<int>(std::ceil(r.x1)), static_cast<int>(std::ceil(r.y1))));
      }
      update(region);
    }
    if (out.close_requested) close();
  }

  FrameDriver driver_;
  QEventLoop& loop_;
  QTimer timer_;
  Scene shown_;
};

}  // namespace

tl::expected<void, std::string> run_window(AppObject& object, State& state, const std::string& title,
                                           std::uint32_t width, std::uint32_t height) {
  if (auto started = ensure_gui_application(false); !started) return started;
  QEventLoop loop;
  Window window(object, state, loop, width, height);
  window.setTitle(QString::fromStdString(title));
  window.show();
  loop.exec();
  return {};
}

}  // namespace kesp_ui::qt
