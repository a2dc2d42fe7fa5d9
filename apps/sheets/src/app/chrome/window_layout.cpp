/*
 * Derives the window's bands and item rectangles from the chrome metrics and the bounds, stores
 * them in the chrome and hands the grid band to the grid view. Also supplies the rename editor's
 * rectangle, the chip flow used by the overlays, the toolbar's accessibility nodes and the cell
 * area's origin. `compute_window_layout` is pure; `layout_window` is the step that writes the
 * result into the chrome and the view.
 */
#include "app/chrome/window_layout.h"

#include <algorithm>

#include "app/chrome/overlays.h"
#include "app/chrome/shown_workbook.h"
#include "app/chrome/window_chrome.h"
#include "grid/grid_view.h"

namespace sheets::app {
namespace {

constexpr double kMinToolbarHeight = 44.0;
constexpr double kMinControlHeight = 32.0;    // times scale
constexpr double kMinNameBoxWidth = 92.0;
constexpr double kCollapseBelowWidth = 720.0;  // when the text is scaled up
constexpr double kMinTabWidth = 64.0;          // times chrome scale
constexpr double kMaxTabWidth = 180.0;         // times chrome scale
constexpr double kRenameWidth = 150.0;         // times chrome scale

}  // namespace

WindowLayout compute_window_layout(const ChromeMetrics& m, const kesp_ui::Rect& b,
                                   const std::vector<std::string>& sheet_names) {
  WindowLayout layout;
  layout.bounds = b;
  const double s = m.scale;
  const double width = b.x1 - b.x0;
  // The control height is one body line plus `space_m`, but never below 32 times the scale.
  // Toolbar items, tabs and the new-sheet button all share this height.
  const double control = std::max(m.body_line + m.space_m, kMinControlHeight * s);

  // The toolbar is at least 44 unscaled pixels tall, whatever the scale.
  const double toolbar_height = std::max(m.space_m + control, kMinToolbarHeight);
  layout.toolbar = {b.x0, b.y0, b.x1, b.y0 + toolbar_height};
  // The formula bar fits one large line plus `space_s` (at least the scaled minimum control
  // height), with `space_xs` of padding above and below.
  const double bar_height = std::max(m.large_line + m.space_s, kMinControlHeight * s) + 2 * m.space_xs;
  layout.formula_bar = {b.x0, layout.toolbar.y1, b.x1, layout.toolbar.y1 + bar_height};
  // The bottom strip is one control tall plus `space_xs` and 2 more pixels.
  const double strip_height = control + m.space_xs + 2;
  layout.bottom_strip = {b.x0, b.y1 - strip_height, b.x1, b.y1};
  // The grid takes all the height left between the formula bar and the bottom strip.
  layout.grid = {b.x0, layout.formula_bar.y1, b.x1, layout.bottom_strip.y0};

  // Toolbar items are centred vertically in the toolbar.
  const double item_top = b.y0 + (toolbar_height - control) / 2;
  // The toolbar collapses when the text is scaled up in a window narrower than 720, or when the
  // full items' widths exceed the width less `space_s` on each side.
  const bool collapse = (s > 1.0 && width < kCollapseBelowWidth) ||
                        sum_item_widths(m, kToolbarEntries) > width - 2 * m.space_s;
  double x = b.x0 + m.space_s;
  for (std::size_t i = 0; i < std::size(kToolbarEntries); ++i) {
    const ToolbarEntry& entry = kToolbarEntries[i];
    // The first two entries always appear. When collapsed, entry 2 is replaced by one "More" item
    // at its position, and the entries after it produce nothing.
    if (i < 2 || !collapse) {
      // The label width includes the menu arrow only for entries that open a menu.
      const double w = label_box_width(m, menu_label(entry.label, entry.menu_id != kNoMenu));
      layout.toolbar_items.push_back(
          {std::string(entry.label), {x, item_top, x + w, item_top + control}, entry.action_kind, entry.menu_id});
      x += w + m.space_s;
    } else if (i == 2) {
      const double w = label_box_width(m, menu_label("More", true));
      layout.toolbar_items.push_back({"More", {x, item_top, x + w, item_top + control}, kNoAction, kMoreMenu});
    }
  }

  const kesp_ui::Rect& fb = layout.formula_bar;
  const double name_left = fb.x0 + m.space_s;
  // The name box is inset by `space_xs` from the formula bar's top and bottom. It is as wide as
  // the sample name plus padding, but never narrower than 92.
  layout.name_box = {name_left, fb.y0 + m.space_xs,
                     name_left + std::max(m.name_sample_width + 2 * m.space_s, kMinNameBoxWidth), fb.y1 - m.space_xs};
  layout.fx_box = {layout.name_box.x1, layout.name_box.y0, layout.name_box.x1 + m.fx_width + 2 * m.space_s,
                   layout.name_box.y1};
  // The formula field's right edge never falls left of the fx box, so its width never goes below
  // zero in a narrow window.
  layout.formula_field = {layout.fx_box.x1, layout.name_box.y0, std::max(fb.x1 - m.space_s, layout.fx_box.x1),
                          layout.name_box.y1};

  const double c = chrome_scale(m);
  const double tab_top = layout.bottom_strip.y0 + m.space_xs;
  x = layout.bottom_strip.x0 + m.space_s;
  for (std::uint64_t i = 0; i < sheet_names.size(); ++i) {
    // The tab width is the label plus `space_m` on each side, clamped to 64 to 180 times the
    // chrome scale. At a chrome scale of 1, a short name gets 64 and a very long one gets 180.
    const double w = std::clamp(label_width(m, sheet_names[i]) + 2 * m.space_m, kMinTabWidth * c, kMaxTabWidth * c);
    // The tab's position in `sheet_names` is recorded as its sheet index.
    layout.tabs.push_back({{x, tab_top, x + w, tab_top + control}, i});
    x += w + m.space_xs;
  }
  // The new-sheet button is a square one control wide, placed after the last tab (or at the
  // strip's start when there are no sheets).
  layout.new_sheet_button = {x, tab_top, x + control, tab_top + control};
  return layout;
}

void layout_window(WindowChrome& chrome, grid::GridView& view, const ShownWorkbook& book, const kesp_ui::Rect& bounds) {
  WindowLayout layout = compute_window_layout(chrome.metrics, bounds, book.sheet_names);
  // The rename rectangle is recomputed only while the rename editor is open; otherwise the
  // previous layout's value is carried over.
  layout.rename_rect = chrome.overlays.rename ? rename_rect(layout, chrome.metrics, chrome.overlays.rename_sheet)
                                             : chrome.layout.rename_rect;
  chrome.layout = std::move(layout);
  chrome.name_box = chrome.layout.name_box;
  // Scrolling is clamped only when the grid band actually changed, so an unchanged layout leaves
  // the scroll position alone.
  if (view.grid_rect != chrome.layout.grid) {
    view.grid_rect = chrome.layout.grid;
    grid::clamp_scroll(view);
  }
  // Runs after the new layout has been stored in the chrome.
  layout_overlays(chrome, view, book);
}

kesp_ui::Rect rename_rect(const WindowLayout& layout, const ChromeMetrics& metrics, std::uint64_t sheet) {
  // Falls back to the new-sheet button's rectangle when no tab carries that sheet index.
  kesp_ui::Rect tab = layout.new_sheet_button;
  for (const TabRect& candidate : layout.tabs) {
    if (candidate.sheet == sheet) {
      tab = candidate.rect;
      break;
    }
  }
  const double right = std::min(tab.x0 + kRenameWidth * chrome_scale(metrics), layout.bounds.x1 - metrics.space_s);
  // The right edge is never left of the tab's own right edge, so the editor is at least as wide as
  // the tab even past the bounds.
  return {tab.x0, tab.y0, std::max(right, tab.x1), tab.y1};
}

std::pair<double, double> flow_layout_items(const FlowContext& context, std::vector<SettingChip>& out, double& x,
                                            double& y, std::string_view label, std::uint8_t row, std::uint8_t value) {
  const double w = label_width(context.metrics, label) + 2 * context.metrics.space_m;
  // A chip wraps only when it overflows and is not already at the start of a row. A chip at a
  // row's start stays there even if wider than the row.
  if (x + w > context.right_limit && x > context.row_start) {
    x = context.row_start;
    y += context.row_height + context.gap;
  }
  out.push_back({{x, y, x + w, y + context.row_height}, row, value});
  x += w + context.gap;
  // The returned x already includes the trailing gap; the second value is the bottom of the chip's
  // row.
  return {x, y + context.row_height};
}

std::optional<kesp_ui::a11y::AccessNode> toolbar_entries(const ToolbarItem& item) {
  struct Entry {
    std::string_view label, id, description;
  };
  std::optional<Entry> entry;
  // Menu items are identified by their menu id. Items without a menu are identified by their
  // action kind, and any other item gets no node.
  switch (item.menu_id) {
    case kFileMenu: entry = Entry{"File menu", "sheets.toolbar.file", "Open file and interchange actions"}; break;
    case kFormatMenu:
      entry = Entry{"Format menu", "sheets.toolbar.format", "Apply a number or text format to the selection"};
      break;
    case kMoreMenu:
      entry = Entry{"More sheet actions", "sheets.toolbar.more",
                    "Open AutoSum, document settings, and formula-view actions"};
      break;
    default:
      if (item.action_kind == kDocumentSettingsAction) {
        entry = Entry{"Document settings", "sheets.toolbar.settings",
                      "Set workbook-wide currency, date, and time conventions"};
      } else if (item.action_kind == kAutoSumAction) {
        entry = Entry{"AutoSum", "sheets.toolbar.autosum", "Insert a sum for the numeric run above the active cell"};
      }
  }
  if (!entry) return std::nullopt;
  return kesp_ui::a11y::AccessNode{.role = kesp_ui::a11y::Role::Button,
                                   .label = std::string(entry->label),
                                   .description = std::string(entry->description),
                                   .id = std::string(entry->id),
                                   .bounds = item.rect};
}

std::pair<double, double> cell_area_origin(const WindowChrome& chrome, const grid::GridView& view) {
  const kesp_ui::Rect& grid = chrome.layout.grid;
  // The pair is ordered top first, then right: the grid's top plus the column header height, and
  // the grid's right edge less the scroll bar thickness.
  return {grid.y0 + grid::column_header_height(view), grid.x1 - grid::kScrollBarThickness};
}

}  // namespace sheets::app
