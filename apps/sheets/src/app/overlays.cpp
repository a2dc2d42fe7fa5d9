#include "app/overlays.h"

#include "app/sheets_app.h"

namespace sheets::app {

// The menus, the popover, the tab menu, the rename editor and the palette have no state of their own yet,
// so there is nothing to lay out or draw.

void layout_overlays(SheetsApp& app) { (void)app; }

void draw_open_menu(SheetsApp& app, kesp_ui::Scene& scene, const kesp_ui::Affine& t, const kesp_ui::TextRenderer& text,
                    const kesp_ui::Theme& theme) {
  (void)app, (void)scene, (void)t, (void)text, (void)theme;
}

void draw_settings_popover(SheetsApp& app, kesp_ui::Scene& scene, const kesp_ui::Affine& t,
                           const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme) {
  (void)app, (void)scene, (void)t, (void)text, (void)theme;
}

void draw_tab_menu(SheetsApp& app, kesp_ui::Scene& scene, const kesp_ui::Affine& t, const kesp_ui::TextRenderer& text,
                   const kesp_ui::Theme& theme) {
  (void)app, (void)scene, (void)t, (void)text, (void)theme;
}

void draw_rename_editor(SheetsApp& app, kesp_ui::Scene& scene, const kesp_ui::Affine& t,
                        const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme) {
  (void)app, (void)scene, (void)t, (void)text, (void)theme;
}

void draw_command_palette(SheetsApp& app, kesp_ui::Scene& scene, const kesp_ui::Affine& t,
                          const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme) {
  (void)app, (void)scene, (void)t, (void)text, (void)theme;
}

}  // namespace sheets::app
