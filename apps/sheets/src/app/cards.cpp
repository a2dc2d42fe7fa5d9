#include "app/cards.h"

#include "app/sheets_app.h"

namespace sheets::app {

// The cards and their buttons have no state of their own yet.

void clear_card_buttons(SheetsApp& app) { (void)app; }

void draw_cards(SheetsApp& app, kesp_ui::Scene& scene, const kesp_ui::Affine& t, const kesp_ui::TextRenderer& text,
                const kesp_ui::Theme& theme) {
  (void)app, (void)scene, (void)t, (void)text, (void)theme;
}

}  // namespace sheets::app
