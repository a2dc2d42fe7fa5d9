/*
 * Gives the grid the window's rectangle; only a changed rectangle clamps the scroll and marks the
 * view and the chrome dirty.
 */
#include "app/window_layout.h"

#include "app/sheets_app.h"
#include "grid/grid_view.h"

namespace sheets::app {

void layout_window(SheetsApp& app, const kesp_ui::Rect& rect) {
  // An unchanged rectangle returns before anything is touched, so repeated layouts with the same
  // size cost nothing.
  if (app.view.grid_rect == rect) return;
  app.view.grid_rect = rect;
  grid::clamp_scroll(app.view);
  app.view.dirty = true;
  app.flags.chrome_dirty = true;
}

}  // namespace sheets::app
