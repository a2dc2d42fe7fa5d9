// Drawing one frame of the window into the toolkit's scene, in a fixed order: the ground, the toolbar,
// the formula bar with the name box and the formula field, the bottom strip with the sheet tabs, the
// grid, the cards, the loading overlay, the status pill, the menus and popovers, the rename editor and
// the command palette. Every position comes from the window layout, every size from `ChromeMetrics`.
//
// A frame is laid out, then drawn. The layout writes what depends on the text renderer or the frame's
// time: the chrome metrics and the window layout (only when the measured metrics changed), the name box's
// and rename editor's inputs, the palette's place, the formula field's caret stops, the card buttons,
// the status pill, the bubble's hover and the grid's column fit and formula colouring. Drawing reads that
// state and changes nothing. The caret stops describe the last drawn frame; a press on the formula field
// finds the nearest.
//
//   lay_out_frame(app, text, theme, ctx.now);
//   draw_window(app, scene, kesp_ui::Affine::identity(), text, theme, ctx);
//   nearest_caret_stop(app.chrome, x);   // the character index a press at x places the caret before
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <kesp_ui/app_object.h>
#include <support/clock.h>

#include "app/chrome/shown_workbook.h"

namespace sheets::app {

class SheetsApp;
struct WindowChrome;

// What the chrome shows of the application's workbook, for one layout or one frame.
ShownWorkbook shown_workbook(const SheetsApp& app);

inline constexpr double kLoadingOverlayAlpha = 0.88;
inline constexpr double kPillHoverMarginX = 40.0;
inline constexpr double kPillHoverMarginY = 24.0;
inline constexpr double kPillLift = 16.0;  // above the grid's bottom, besides `space_s`

void lay_out_frame(SheetsApp& app, const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme,
                   support::Instant now);
void draw_window(const SheetsApp& app, kesp_ui::Scene& scene, const kesp_ui::Affine& t,
                 const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme, const kesp_ui::DrawCtx& ctx);
// `draw_window`, then a mark on every tab whose sheet another collaborator is on.
void draw_with_presence(const SheetsApp& app, kesp_ui::Scene& scene, const kesp_ui::Affine& t,
                        const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme, const kesp_ui::DrawCtx& ctx,
                        const kesp_ui::PresenceCtx& presence);

// Measures the chrome again; when anything differs from the stored metrics, stores them (and the grid's
// text measures) and lays the window out again.
void refresh_chrome_metrics(SheetsApp& app, const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme);

// The x positions where the formula field's caret can stand: its text start, then after each character,
// up to the first at or past `right` (the field's edge: what lies beyond shows nowhere, and a press can
// reach no further), so a long formula costs what the field shows.
std::vector<double> formula_caret_stops(const kesp_ui::TextRenderer& text, const std::string& shown, float size,
                                        double start, double right = std::numeric_limits<double>::infinity());
// The index of the drawn caret stop closest to x (`kesp_ui::text_edit::nearest_caret_stop`).
std::size_t nearest_caret_stop(const WindowChrome& chrome, double x);

// The tab colour of a palette index (taken modulo the six colours).
kesp_ui::Color tab_colour(std::uint32_t index);

// Whether "Opening workbook…" covers the grid: the screenshot asks for it, or a load runs in a window.
bool loading_overlay_shown(const SheetsApp& app);

}  // namespace sheets::app
