#include "qt_platform.h"

#include "app_identity.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <xcb/xcb.h>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>

namespace kesp_ui::qt {
namespace {

#ifndef KESP_UI_FONT_DIR
#define KESP_UI_FONT_DIR "/usr/share/fonts/truetype/dejavu"
#endif

constexpr const char* bundled_family = "DejaVu Sans";

bool has_env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

QString& font_family() {
  static QString family = QString::fromLatin1(bundled_family);
  return family;
}

void load_bundled_fonts() {
  const char* files[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                         "DejaVuSans-BoldOblique.ttf"};
  for (const char* file : files) {
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(KESP_UI_FONT_DIR "/") + QString::fromLatin1(file));
    if (id >= 0) {
      const QStringList families = QFontDatabase::applicationFontFamilies(id);
      if (!families.isEmpty() && file == files[0]) font_family() = families.front();
    }
  }
}

struct Identity {
  std::string program_name;
  std::string app_id;
};

Identity& identity() {
  static Identity id;
  return id;
}

void apply_identity() {
  const Identity& id = identity();
  if (!id.program_name.empty()) {
    QGuiApplication::setApplicationName(QString::fromStdString(id.program_name));
    QGuiApplication::setApplicationDisplayName(QString::fromStdString(id.program_name));
  }
  if (!id.app_id.empty()) QGuiApplication::setDesktopFileName(QString::fromStdString(id.app_id));
}

// Whether Qt would open its windows on the X server that DISPLAY names: asked for by name, or chosen by
// default when no Wayland session is running.
bool uses_x_display() {
  if (!has_env("DISPLAY")) return false;
  if (has_env("QT_QPA_PLATFORM")) return std::string_view(std::getenv("QT_QPA_PLATFORM")).starts_with("xcb");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  return !(has_env("WAYLAND_DISPLAY") && session != nullptr && std::string_view(session) == "wayland");
}

// Qt ends the process with an abort when its X11 platform cannot connect, so the display is tried first
// (no server, no authorisation, a name that does not parse) and the launcher says so itself.
tl::expected<void, std::string> x_display_opens() {
  const char* display = std::getenv("DISPLAY");
  xcb_connection_t* connection = xcb_connect(display, nullptr);
  const int error = xcb_connection_has_error(connection);
  xcb_disconnect(connection);
  if (error == 0) return {};
  return tl::unexpected(fmt::format(
      "cannot open a window: the display \"{}\" named by DISPLAY cannot be opened (no X server answers there, or it "
      "refused the connection)",
      display));
}

tl::expected<void, std::string> start_platform(bool off_screen) {
  if (QGuiApplication::instance() != nullptr) return {};
  const bool has_display = has_env("DISPLAY") || has_env("WAYLAND_DISPLAY");
  if (!has_env("QT_QPA_PLATFORM")) {
    if (off_screen) {
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else if (!has_display) {
      return tl::unexpected(std::string("no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset)"));
    }
  }
  if (!off_screen && uses_x_display()) {
    if (auto opened = x_display_opens(); !opened) return opened;
  }
  // The application object lives for the rest of the process: Qt allows one, and tearing it down during
  // static destruction is unsafe. Qt keeps pointers into argv, so the name lives as long.
  static std::string name = identity().program_name.empty() ? std::string("app") : identity().program_name;
  static int argc = 1;
  static char* argv[] = {name.data(), nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
  apply_identity();
  return {};
}

}  // namespace

tl::expected<void, std::string> ensure_gui_application(bool off_screen) {
  if (auto started = start_platform(off_screen); !started) return started;
  // Whoever started the platform, the bundled font is registered once before any text is measured.
  static std::once_flag fonts_loaded;
  std::call_once(fonts_loaded, load_bundled_fonts);
  return {};
}

void set_application_identity(const std::string& program_name, const std::string& app_id) {
  identity() = Identity{program_name, app_id};
  if (QGuiApplication::instance() != nullptr) apply_identity();
}

AppIdentity current_application_identity() {
  if (QGuiApplication::instance() == nullptr) return {};
  return {QGuiApplication::applicationName().toStdString(), QGuiApplication::desktopFileName().toStdString()};
}

QFont reference_font(const TextStyle& style) {
  QFont font(font_family());
  font.setPixelSize(static_cast<int>(reference_pixel_size));
  font.setWeight(style.weight >= 2 ? QFont::Bold : QFont::Normal);
  font.setItalic(style.slant == 1);
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setStyleStrategy(QFont::PreferOutline);
  return font;
}

double baseline_offset(const QFontMetricsF& m, double pixel_size, double line_height) {
  const double k = pixel_size / reference_pixel_size;
  const double ascent = m.ascent() * k;
  const double descent = m.descent() * k;
  return (line_height - (ascent + descent)) / 2 + ascent;
}

}  // namespace kesp_ui::qt

// fontconfig keeps its caches until the process ends and Qt never finalises it; leak checkers in the
// sanitized builds would report those caches in every program that measures text.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
