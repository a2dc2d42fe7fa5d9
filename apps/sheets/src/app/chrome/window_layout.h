// The window's layout inside the application's rectangle: four bands from top to bottom (toolbar,
// formula bar, grid, bottom strip with the sheet tabs), the toolbar's items, the name box, "fx" box and
// formula field, the tab rectangles and the new-sheet button. Every size derives from `ChromeMetrics`;
// the layout is redone when the toolkit hands new bounds and when the measured metrics change, never
// otherwise, and the grid band becomes the grid view's rectangle.
//
// At the default theme and 1280 x 800: toolbar 0-44, formula bar 44-84, grid 84-762, bottom strip
// 762-800. When the four toolbar items do not fit (or the text is scaled up and the window is narrower
// than 720), the toolbar collapses to "File", "Format" and "More".
//
//   WindowLayout layout = compute_window_layout(chrome_metrics(), {0, 0, 1280, 800}, {"Budget"});
//   layout.grid;   // {0, 84, 1280, 762}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <kesp_ui/access_node.h>
#include <kesp_ui/geometry.h>

#include "app/chrome/chrome_metrics.h"

namespace sheets::grid {
struct GridView;
}

namespace sheets::app {

struct ShownWorkbook;
struct WindowChrome;

struct ToolbarItem {
  std::string label;  // without the menu arrow
  kesp_ui::Rect rect;
  std::uint8_t action_kind = kNoAction;
  std::uint8_t menu_id = kNoMenu;

  friend bool operator==(const ToolbarItem&, const ToolbarItem&) = default;
};

struct TabRect {
  kesp_ui::Rect rect;
  std::uint64_t sheet = 0;

  friend bool operator==(const TabRect&, const TabRect&) = default;
};

// One choice laid out as a chip: its rectangle, the row it belongs to and the value it stands for.
struct SettingChip {
  kesp_ui::Rect rect;
  std::uint8_t row = 0;
  std::uint8_t value = 0;

  friend bool operator==(const SettingChip&, const SettingChip&) = default;
};

struct WindowLayout {
  kesp_ui::Rect bounds;
  kesp_ui::Rect toolbar;
  kesp_ui::Rect formula_bar;
  kesp_ui::Rect grid;
  kesp_ui::Rect bottom_strip;
  std::vector<ToolbarItem> toolbar_items;
  kesp_ui::Rect name_box;
  kesp_ui::Rect fx_box;
  kesp_ui::Rect formula_field;
  std::vector<TabRect> tabs;
  kesp_ui::Rect new_sheet_button;
  // Meaningful while the tab-rename editor is open.
  kesp_ui::Rect rename_rect;

  friend bool operator==(const WindowLayout&, const WindowLayout&) = default;
};

// The layout of the bands, toolbar, formula bar and tabs for the bounds and sheet names.
WindowLayout compute_window_layout(const ChromeMetrics& metrics, const kesp_ui::Rect& bounds,
                                   const std::vector<std::string>& sheet_names);

// Lays the window out in `bounds` with the stored metrics, hands the grid band to the grid view and lays
// out the open overlays.
void layout_window(WindowChrome& chrome, grid::GridView& view, const ShownWorkbook& book, const kesp_ui::Rect& bounds);

// The tab-rename editor's rectangle for sheet `sheet` (the new-sheet button when no tab has that index):
// at least as wide as the tab, at most 150 x chrome scale, and not past the bounds less `space_s` unless
// the tab itself is.
kesp_ui::Rect rename_rect(const WindowLayout& layout, const ChromeMetrics& metrics, std::uint64_t sheet);

// Where chips flow: the right limit, the start of every row, the row height and the gap between chips.
struct FlowContext {
  const ChromeMetrics& metrics;
  double right_limit = 0;
  double row_start = 0;
  double row_height = 0;
  double gap = 0;
};

// Places one chip at (x, y), wrapping to a new row when it would pass the right limit (a chip wider than
// the whole row still gets a row of its own); appends it and moves x past it. Returns (x, y + row height).
std::pair<double, double> flow_layout_items(const FlowContext& context, std::vector<SettingChip>& out, double& x,
                                            double& y, std::string_view label, std::uint8_t row, std::uint8_t value);

// The accessibility node of a toolbar item; absent for an item that has none.
std::optional<kesp_ui::a11y::AccessNode> toolbar_entries(const ToolbarItem& item);

// (top of the cells below the column headers, right edge of the cells before the vertical scroll bar).
std::pair<double, double> cell_area_origin(const WindowChrome& chrome, const grid::GridView& view);

}  // namespace sheets::app
