// The one place that starts the Qt platform and knows the bundled font. Private to the toolkit.
#pragma once

#include <string>

#include <QFont>
#include <QFontMetricsF>
#include <QTransform>
#include <QColor>

#include <tl/expected.hpp>

#include "kesp_ui/geometry.h"
#include "kesp_ui/text_style.h"

namespace kesp_ui::qt {

// Pixel size at which glyphs are measured and drawn; runs are scaled from it so that widths grow exactly
// in proportion to the size and measuring agrees with drawing at every size.
inline constexpr double reference_pixel_size = 64.0;

// Starts the platform when the process has none. `off_screen` (or no display at all) selects Qt's
// off-screen platform unless QT_QPA_PLATFORM already names one. Fails only when a window is wanted and
// there is no display to open it on.
tl::expected<void, std::string> ensure_gui_application(bool off_screen);

// The name the desktop and screen readers know the program by (its program name) and its application
// id. Given before the platform starts, the name is also the process name Qt reports to the window
// system; given later, it still renames the running application.
void set_application_identity(const std::string& program_name, const std::string& app_id);

// The bundled font at the reference size with the style's weight and slant.
QFont reference_font(const TextStyle& style);

// The vertical offset from the top of a line box of `line_height` to the baseline, at `pixel_size`.
double baseline_offset(const QFontMetricsF& reference_metrics, double pixel_size, double line_height);

inline QColor to_qcolor(Color c) { return QColor(c.r, c.g, c.b, c.a); }
inline QTransform to_qtransform(const Affine& t) { return QTransform(t.a, t.b, t.c, t.d, t.e, t.f); }

}  // namespace kesp_ui::qt
