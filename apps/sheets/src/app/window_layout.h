// The window's layout inside the application's rectangle. Until the chrome's bands are laid out the grid
// takes the whole rectangle.
#pragma once

#include <kesp_ui/geometry.h>

namespace sheets::app {

class SheetsApp;

void layout_window(SheetsApp& app, const kesp_ui::Rect& rect);

}  // namespace sheets::app
