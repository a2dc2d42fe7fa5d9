// The command palette of the window: opened with the window's commands and the workbook's actions
// ("go-to-cell" first, showing the active cell), fed key events while open, pressed on by the pointer,
// and drawn last over a dimmed window. Running an entry leaves its invocation in the widget, which the
// toolkit takes after the event (`SheetsApp::take_palette_invocation`) and runs.
//
//   open_command_palette(app.chrome, app.view, command_list(app.workbook, app.view), doc);
//   palette_event(app.chrome, kesp_ui::KeyEvent::press("sum"), ctx);   // filters
#pragma once

#include <crdt/document.h>
#include <kesp_ui/events.h>
#include <kesp_ui/geometry.h>

#include "actions/resource_tree.h"

namespace sheets::grid {
struct GridView;
}

namespace kesp_ui {
class Scene;
class TextRenderer;
struct EventCtx;
struct Theme;
}  // namespace kesp_ui

namespace sheets::app {

struct WindowChrome;

// Closes the menus and ends the text inputs without applying them, then fills and opens the palette.
void open_command_palette(WindowChrome& chrome, const grid::GridView& view, const actions::CommandListing& commands,
                          crdt::Document& doc);

// While the palette is open it takes every key event; true when it took this one.
bool palette_event(WindowChrome& chrome, const kesp_ui::Event& event, kesp_ui::EventCtx& ctx);

// A primary press at `p` (window pixels) while the palette is open: a row runs, outside closes it, the
// field takes the rest. False when the palette is closed, so that the press goes on.
bool palette_press(WindowChrome& chrome, kesp_ui::Point p);

// The palette, while open, stands centred near the top of the window at the size it asks for, and is
// drawn last; both do nothing while it is closed.
void lay_out_command_palette(WindowChrome& chrome, const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme);
void draw_command_palette(const WindowChrome& chrome, kesp_ui::Scene& scene, const kesp_ui::Affine& t,
                          const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme);

}  // namespace sheets::app
