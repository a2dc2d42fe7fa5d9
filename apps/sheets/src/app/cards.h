// The chart and comment cards drawn over the grid, and the buttons on them that a press can hit. The
// buttons describe the last drawn frame: every frame clears them before drawing the cards again.
#pragma once

#include <kesp_ui/app_object.h>

namespace sheets::app {

class SheetsApp;

void clear_card_buttons(SheetsApp& app);
void draw_cards(SheetsApp& app, kesp_ui::Scene& scene, const kesp_ui::Affine& t, const kesp_ui::TextRenderer& text,
                const kesp_ui::Theme& theme);

}  // namespace sheets::app
