// The window chrome: everything around the grid that the window lays out and draws itself (the toolbar,
// formula bar and sheet tabs with their measured metrics, the formula field's caret stops, the status
// pill, the open overlays, the chart and comment cards and the command palette) and the last press that
// selected a cell. Layout fills it before every frame; drawing only reads it.
//
//   WindowChrome chrome;
//   chrome.overlays.open_menu = 1;   // the File menu opens on the next layout
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <kesp_ui/command_palette.h>
#include <kesp_ui/editable_label.h>
#include <kesp_ui/geometry.h>
#include <kesp_ui/text_input.h>
#include <support/clock.h>

#include "app/chrome/card_items.h"
#include "app/chrome/chrome_metrics.h"
#include "app/chrome/overlay_items.h"
#include "app/chrome/window_layout.h"

namespace sheets::app {

// The command palette and the entry the user ran in it (the widget keeps it until the toolkit takes it).
struct PaletteState {
  kesp_ui::CommandPalette widget = kesp_ui::CommandPalette::commands();

  bool is_open() const { return widget.is_open(); }
};

// The formula field's caret stops as last laid out, and the text and size they were measured for.
struct FormulaCaretStops {
  std::vector<double> stops;
  std::string text;
  float size = 0;
  double scale = 0;
  double start = 0;
  double right = 0;
};

// The status pill as laid out for the next frame: the status line and where it stands.
struct StatusPill {
  std::string line;
  kesp_ui::Rect rect;
};

struct OverlayState {
  // 1 File, 2 Format, 3 More.
  std::optional<std::uint8_t> open_menu;
  bool settings_open = false;
  // The sheet index whose tab menu is open.
  std::optional<std::uint64_t> tab_menu;
  // The name box's text input while the user types a cell reference into it.
  std::optional<kesp_ui::TextInput> name_box;
  // The geometry of the open overlays, rebuilt by every layout (app/chrome/overlays.h).
  std::vector<MenuRow> menu_rows;
  kesp_ui::Rect menu_rect;
  std::vector<SettingChip> chips;
  kesp_ui::Rect popover_rect;
  std::array<double, 3> popover_row_tops{};  // currency, date, time
  std::vector<TabMenuRow> tab_menu_rows;
  std::vector<TabSwatch> swatches;
  kesp_ui::Rect tab_menu_rect;
  // The tab-rename editor while a sheet is renamed, and the sheet it renames.
  std::optional<kesp_ui::EditableLabel> rename;
  std::uint64_t rename_sheet = 0;
  // A press in the formula field drags the editor's selection until the button is released.
  bool formula_drag = false;
  // Where the pointer last moved, as the overlays' hover last saw it.
  kesp_ui::Point hover_point;
};

// The last press that selected a cell, which a second press on the same cell soon after turns into a
// double click.
struct LastClick {
  support::Instant time;
  std::uint32_t col = 0;
  std::uint32_t row = 0;

  friend bool operator==(const LastClick&, const LastClick&) = default;
};

struct WindowChrome {
  // The text scale of the last layout.
  double text_scale = 1.0;
  // Where the name box stands; its text input is laid out inside it.
  kesp_ui::Rect name_box;
  ChromeMetrics metrics = chrome_metrics();
  WindowLayout layout;
  FormulaCaretStops caret;
  // Absent while there is no status line to show.
  std::optional<StatusPill> pill;
  PaletteState palette;
  OverlayState overlays;
  // The cards and their buttons as last laid out, in drawing order (app/chrome/cards.h).
  CardPlaces card_places;
  std::vector<CardButton> card_buttons;
  std::optional<LastClick> last_click;
};

}  // namespace sheets::app
