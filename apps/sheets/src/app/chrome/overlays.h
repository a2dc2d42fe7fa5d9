// The window's overlays: the open toolbar menu (File, Format or More) below its toolbar button, the
// document-settings popover in the middle of the window, the sheet-tab menu above its tab and the
// tab-rename editor, with the command palette (app/chrome/palette.h) last. The window layout lays them out
// after the bands and the window drawing draws them over everything else, in this order; each does
// nothing while it is closed.
//
// A menu's rows show the label of their command's kind, which is not always the label its width was
// measured from: the More menu is as wide as "Show formulas" or "Hide formulas" and shows
// "Show/hide formulas".
//
//   app.chrome.overlays.open_menu = kFileMenu;
//   layout_overlays(app.chrome, app.view, shown_workbook(app));
//   app.chrome.overlays.menu_rows[0];   // "New sheet" below the File button, 30 high at the default metrics
//   visible_window(5, 10, 4);    // 3, 4, 5, 6
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <kesp_ui/geometry.h>

#include "app/chrome/overlay_items.h"
#include "doc/settings.h"

namespace sheets::grid {
struct GridView;
}

namespace kesp_ui {
class Scene;
class TextRenderer;
struct Theme;
}  // namespace kesp_ui

namespace sheets::app {

struct SettingChip;
struct ShownWorkbook;
struct WindowChrome;

// An entry of a toolbar menu: the label its width is measured from and its command.
struct MenuEntry {
  std::string_view label;
  std::uint8_t kind = kNoCommand;
  std::uint8_t payload = 0;
};

inline constexpr double kFileMenuWidth = 196.0;
inline constexpr double kFormatMenuWidth = 160.0;
inline constexpr double kMoreMenuWidth = 190.0;

// The entries of menu 1 (File), 2 (Format, with the workbook's effective currency, date and time styles)
// or 3 (More, with the formula-view entry as it stands); none for any other id.
std::vector<MenuEntry> menu_entries(const ShownWorkbook& book, const grid::GridView& view, std::uint8_t menu);
// The label a row of that command kind shows.
std::string_view menu_kind_label(std::uint8_t kind);
// Kinds 0-7 keep their payload; every other kind carries 0.
MenuCommand item_style_pair(const MenuEntry& entry);

// Clears the menu rows and the chips, then lays out the open menu, the popover and the tab menu.
void layout_overlays(WindowChrome& chrome, const grid::GridView& view, const ShownWorkbook& book);
// A menu panel below `anchor` with one row per entry, appended to the menu rows.
void popover_rows(WindowChrome& chrome, const kesp_ui::Rect& anchor, std::span<const MenuEntry> entries,
                  double min_width);
// Closes the toolbar menu and the popover, drops the rename editor and opens the tab menu of `sheet`.
void open_tab_menu(WindowChrome& chrome, const grid::GridView& view, const ShownWorkbook& book, std::uint64_t sheet);

// The settings popover's chips stand for a setting of their row (0 currency, 1 date, 2 time) and hold its
// value's number, or 255, 255 and 2 for the rows' "Default" chips, which leave the setting unset. The value
// of the chip that the settings select in a row, and the settings with a chip's setting applied.
std::uint8_t chosen_chip_value(const doc::DocSettings& settings, std::uint8_t row);
void apply_chip_setting(doc::DocSettings& settings, const SettingChip& chip);

// "Colour" for both colour commands, else the command's own word.
std::string_view tab_menu_label(const TabCommand& command);

// At most `window` consecutive indices of 0..total around `centre`; empty when total is 0.
std::vector<std::uint32_t> visible_window(std::uint32_t centre, std::uint32_t total, std::uint32_t window);

// A panel with its shadow, ground and border.
void draw_chrome_panel(kesp_ui::Scene& scene, const kesp_ui::Affine& t, const kesp_ui::Theme& theme,
                       const kesp_ui::Rect& rect, double radius);
// A row's hover and current marks (`kesp_ui::chrome::shell::selection_hovered`, `selection_current`).
void draw_selection_chrome(kesp_ui::Scene& scene, const kesp_ui::Affine& t, const kesp_ui::Theme& theme,
                           const kesp_ui::Rect& rect, std::uint32_t flags);

// The hovered rows are those under the pointer (`view.last_pointer`).
void draw_open_menu(const WindowChrome& chrome, const grid::GridView& view, const ShownWorkbook& book,
                    kesp_ui::Scene& scene, const kesp_ui::Affine& t, const kesp_ui::TextRenderer& text,
                    const kesp_ui::Theme& theme);
void draw_settings_popover(const WindowChrome& chrome, const ShownWorkbook& book, kesp_ui::Scene& scene,
                           const kesp_ui::Affine& t, const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme);
void draw_tab_menu(const WindowChrome& chrome, const grid::GridView& view, const ShownWorkbook& book,
                   kesp_ui::Scene& scene, const kesp_ui::Affine& t, const kesp_ui::TextRenderer& text,
                   const kesp_ui::Theme& theme);
void draw_rename_editor(const WindowChrome& chrome, kesp_ui::Scene& scene, const kesp_ui::Affine& t,
                        const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme);
// The rename editor takes the body size and its rectangle of the window layout.
void lay_out_rename_editor(WindowChrome& chrome);

}  // namespace sheets::app
