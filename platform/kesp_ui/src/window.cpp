/*
 * Runs an application object in a Qt raster window. Qt input becomes toolkit events in device
 * pixels, and each event is handed to a FrameDriver. Frames run on a 16 ms timer or when another
 * thread wakes the window; a frame that drew copies the driver's scene and repaints only the
 * changed regions, and paintEvent replays that copy. The accessibility bridge and an optional bus
 * entry hear of every event and drawn frame. run_window builds the window, the signal-to-close
 * helper and the bus entry, then runs a local loop that the window's Close event quits.
 */
#include "window.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QRegion>
#include <QSocketNotifier>
#include <QTimer>
#include <QWheelEvent>

#include "accessibility_bridge.h"
#include "frame_driver.h"
#include "painter.h"
#include "qt_platform.h"
#include "suite_entry.h"

namespace kesp_ui::qt {
namespace {

constexpr int frame_interval_ms = 16;

Modifiers to_modifiers(Qt::KeyboardModifiers m) {
  Modifiers out;
  // Each Qt modifier sets its own bit; any others are dropped.
  if (m & Qt::ShiftModifier) out.bits |= Modifiers::shift_bit;
  if (m & Qt::ControlModifier) out.bits |= Modifiers::control_bit;
  if (m & Qt::AltModifier) out.bits |= Modifiers::alt_bit;
  if (m & Qt::MetaModifier) out.bits |= Modifiers::meta_bit;
  return out;
}

std::optional<NamedKey> named_key(int key) {
  switch (key) {
    case Qt::Key_Return:
    // Return and keypad Enter are one key, as are Tab and Backtab.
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
    // F1 to F12 map by offset, so NamedKey::F1 through F12 must stay consecutive.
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
    // Space and Tab keep their text, so a field can type them.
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

Theme themed(double text_scale) {
  Theme theme = Theme::light();
  // The light theme, with the scale clamped as the renderer clamps it.
  theme.text_scale = TextRenderer::clamp_text_scale(text_scale);
  return theme;
}

// SIGTERM and SIGINT become a close request on the event loop: the handler only writes a byte into a
// pipe, and a notifier on the pipe's other end closes the window as the user would.
class CloseOnSignal {
 public:
  explicit CloseOnSignal(QWindow& window) {
    // If the pipe cannot be made, no handler is installed, and the destructor then has nothing to
    // undo.
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // The handler cannot reach this object, so the write end lives in a process-wide atomic.
    write_end() = fds_[1];
    struct sigaction action {};
    action.sa_handler = &CloseOnSignal::on_signal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART restarts system calls the signal interrupts, so the rest of the process goes on
    // unaffected.
    action.sa_flags = SA_RESTART;
    // Previous handlers are kept so the destructor can put them back.
    for (std::size_t i = 0; i < handled_signals.size(); ++i) ::sigaction(handled_signals[i], &action, &previous_[i]);
    notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this, &window] {
      char buffer[64];
      // The pipe is drained until reading fails, which the non-blocking end does at once when it
      // is empty, so several signals give one close.
      while (::read(fds_[0], buffer, sizeof buffer) > 0) {
      }
      window.close();
    });
  }
  CloseOnSignal(const CloseOnSignal&) = delete;
  CloseOnSignal& operator=(const CloseOnSignal&) = delete;
  ~CloseOnSignal() {
    if (!notifier_) return;
    // Handlers are restored before the write end is cleared, and the notifier goes before the
    // descriptors it watches are closed.
    for (std::size_t i = 0; i < handled_signals.size(); ++i) ::sigaction(handled_signals[i], &previous_[i], nullptr);
    write_end() = -1;
    notifier_.reset();
    ::close(fds_[0]);
    ::close(fds_[1]);
  }

 private:
  static constexpr std::array<int, 2> handled_signals{SIGTERM, SIGINT};

  static std::atomic<int>& write_end() {
    static std::atomic<int> fd{-1};
    return fd;
  }
  static void on_signal(int) {
    // errno is saved and restored, as the interrupted code may still be reading it.
    const int saved = errno;
    const int fd = write_end().load();
    // Write end -1 means no pipe; the non-blocking write never stalls the handler even when the
    // pipe is full.
    if (fd >= 0) {
      const char byte = 1;
      (void)!::write(fd, &byte, 1);
    }
    errno = saved;
  }

  int fds_[2] = {-1, -1};
  std::array<struct sigaction, 2> previous_{};
  std::unique_ptr<QSocketNotifier> notifier_;
};

// Where other threads' requests for a frame go: posted to the window's thread, one at a time, and
// dropped once the window has gone.
struct WakeTarget {
  std::mutex mutex;
  QObject* window = nullptr;  // null once the window is going
  std::function<void()> frame;
  std::atomic<bool> posted{false};

  void wake(const std::shared_ptr<WakeTarget>& self) {
    // Only one call is in flight at a time: further wakes return here until the posted call clears
    // the flag. Once the window has gone the flag stays set, so later wakes stop at this check.
    if (posted.exchange(true)) return;
    // The lock orders this read of window against the destructor clearing it.
    const std::lock_guard lock(mutex);
    if (window == nullptr) return;
    // A posted call whose window is deleted first is dropped with the window's other events.
    QMetaObject::invokeMethod(
        window,
        [self] {
          // Cleared before the frame runs, so a wake during the frame posts another.
          self->posted = false;
          self->frame();
        },
        Qt::QueuedConnection);
  }
};

class Window final : public QRasterWindow {
 public:
  Window(app::App& app, AppObject& object, State& state, QEventLoop& loop, const WindowOptions& options)
      : driver_(object, state, TextRenderer(), themed(options.text_scale),
                Size{double(options.width), double(options.height)}),
        loop_(loop),
        accessibility_(*this, {.tree = [this] { return driver_.accessibility_tree(); },
                               .activate = [this](std::string_view id, a11y::ActionKind kind) {
                                 return driver_.activate(id, kind);
                               }}) {
    driver_.set_app(app);
    // Wiring happens in the body, after waker_ has been made, and each wake closure holds its own
    // share of the target.
    waker_->window = this;
    waker_->frame = [this] { on_frame(); };
    driver_.set_wake([target = waker_] { target->wake(target); });
    resize(static_cast<int>(options.width), static_cast<int>(options.height));
    // The timer gives a frame about every 16 ms; frames requested from other threads arrive
    // through the waker in between.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(frame_interval_ms);
    QObject::connect(&timer_, &QTimer::timeout, [this] { on_frame(); });
    timer_.start();
  }
  ~Window() override {
    // After this, wakes from other threads post nothing to the dying window.
    const std::lock_guard lock(waker_->mutex);
    waker_->window = nullptr;
  }

  // The suite's entry on the bus, told when what the object shows may have changed.
  void set_entry(suite::Entry* entry) { entry_ = entry; }

 protected:
  // The application object's accessibility tree stands in for the window's.
  QAccessibleInterface* accessibleRoot() const override { return accessibility_.root(); }

  bool event(QEvent* e) override {
    // Every close, by the user, a signal or the object, stops the frame timer and ends
    // run_window's loop; Qt still handles the event.
    if (e->type() == QEvent::Close) {
      timer_.stop();
      loop_.quit();
    }
    return QRasterWindow::event(e);
  }

  void resizeEvent(QResizeEvent* e) override {
    // The driver sees the logical size, not device pixels.
    driver_.resize(Size{double(width()), double(height())});
    QRasterWindow::resizeEvent(e);
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(QRectF(0, 0, width(), height()), to_qcolor(driver_.theme().colors.background));
    // Painting replays the scene of the last drawn frame, so a repaint between frames shows what
    // was last drawn.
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
    // Precise pixel deltas are preferred and scaled to device pixels; otherwise the angle is given
    // in lines, where 120 is one notch. Example: an angle delta of 240 is 2 lines.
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
    // A move carries no button, only the position in device pixels and the modifiers.
    return PointerEvent{kind, kind == PointerEvent::Kind::Move ? PointerButton::None : to_button(e.button()),
                        e.position().x() * dpr, e.position().y() * dpr, to_modifiers(e.modifiers())};
  }

  void deliver(const Event& event) {
    // The scale factor is refreshed before every event, as the window may have moved to another
    // screen.
    driver_.set_scale_factor(devicePixelRatio());
    driver_.deliver(event, support::now());
    accessibility_.mark_stale();
    if (entry_ != nullptr) entry_->window_changed();
  }

  void on_frame() {
    // A hidden window skips frames entirely, drawing and closing included.
    if (!isVisible()) return;
    driver_.set_scale_factor(devicePixelRatio());
    FrameOutcome out = driver_.frame(support::now());
    if (out.drew) {
      shown_ = driver_.scene();
      QRegion region;
      for (const Rect& r : out.repaint) {
        // Each changed rect is widened outward to whole pixels. Example: x from 10.5 to 20.25
        // becomes 10 to 21.
        region += QRect(QPoint(static_cast<int>(std::floor(r.x0)), static_cast<int>(std::floor(r.y0))),
                        QPoint(static_cast<int>(std::ceil(r.x1)), static_cast<int>(std::ceil(r.y1))));
      }
      update(region);
      if (entry_ != nullptr) entry_->window_changed();
    }
    accessibility_.after_frame(out.drew);
    // close goes through event(), which stops the timer and quits the loop.
    if (out.close_requested) close();
  }

  FrameDriver driver_;
  QEventLoop& loop_;
  suite::Entry* entry_ = nullptr;
  QTimer timer_;
  std::shared_ptr<WakeTarget> waker_ = std::make_shared<WakeTarget>();
  Scene shown_;
  AccessibilityBridge accessibility_;
};

}  // namespace

tl::expected<void, std::string> run_window(app::App& app, AppObject& object, State& state,
                                           const WindowOptions& options) {
  // Fails only when Qt cannot start; the error is passed on unchanged.
  if (auto started = ensure_gui_application(false); !started) return started;
  QEventLoop loop;
  Window window(app, object, state, loop, options);
  window.setTitle(QString::fromStdString(options.title));
  // Made after the window, so it is destroyed first and its notifier never reaches a destroyed
  // window.
  CloseOnSignal close_on_signal(window);
  // The rest of the desktop reaches the application's actions on the session bus while the window runs;
  // without a bus the window runs all the same.
  auto entry = suite::serve(QGuiApplication::desktopFileName().toStdString(), app, object, state);
  // Without an entry, entry_ stays null and window changes are told to no one.
  if (entry) window.set_entry(entry->get());
  window.show();
  // Blocks until the window's Close event quits the loop.
  loop.exec();
  return {};
}

}  // namespace kesp_ui::qt
