// The window's overlays: the open toolbar menu, the document-settings popover, the sheet-tab menu, the
// tab-rename editor and the command palette. The window layout lays them out after the bands and the
// window drawing draws them over everything else, in this order; each does nothing while it is closed.
#pragma once

#include <kesp_ui/app_object.h>

namespace sheets::app {

class SheetsApp;

// The geometry of the open menu, the popover and the tab menu.
void layout_overlays(SheetsApp& app);

void draw_open_menu(SheetsApp& app, kesp_ui::Scene& scene, const kesp_ui::Affine& t, const kesp_ui::TextRenderer& text,
                    const kesp_ui::Theme& theme);
void draw_settings_popover(SheetsApp& app, kesp_ui::Scene& scene, const kesp_ui::Affine& t,
                           const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme);
void draw_tab_menu(SheetsApp& app, kesp_ui::Scene& scene, const kesp_ui::Affine& t, const kesp_ui::TextRenderer& text,
                   const kesp_ui::Theme& theme);
void draw_rename_editor(SheetsApp& app, kesp_ui::Scene& scene, const kesp_ui::Affine& t,
                        const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme);
void draw_command_palette(SheetsApp& app, kesp_ui::Scene& scene, const kesp_ui::Affine& t,
                          const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme);

}  // namespace sheets::app
