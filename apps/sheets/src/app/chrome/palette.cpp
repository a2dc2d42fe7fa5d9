/*
 * Builds and runs the command palette overlay. open_command_palette closes the toolbar menu,
 * popover, rename editor and name box, then refills the palette from the flattened action tree
 * with Go to cell first. While the palette is open, palette_event takes key events and
 * palette_press takes presses. lay_out_command_palette places it near the top of the window,
 * draw_command_palette paints it over a scrim, and each of these does nothing while the palette is
 * closed.
 */
#include "app/chrome/palette.h"

#include <algorithm>

#include <kesp_actions/resource.h>
#include <kesp_ui/app_object.h>
#include <kesp_ui/command_palette.h>

#include "actions/resource_tree.h"
#include "app/chrome/overlays.h"
#include "app/chrome/window_chrome.h"
#include "grid/grid_view.h"
#include "model/cell_ref.h"

namespace sheets::app {
namespace {

// Black at alpha 110 of 255, laid over the whole window under the palette.
constexpr kesp_ui::Color kScrim = kesp_ui::Color::rgba(0, 0, 0, 110);

}  // namespace

void open_command_palette(WindowChrome& chrome, const grid::GridView& view, const actions::CommandListing& commands,
                          crdt::Document& doc) {
  chrome.overlays.open_menu.reset();
  chrome.overlays.settings_open = false;
  // A tab rename and the name box end without applying what was typed into them.
  chrome.overlays.rename.reset();
  chrome.overlays.name_box.reset();
  const std::string active = model::cell_a1_name(view.active.col, view.active.row);

  kesp_ui::CommandPalette& palette = chrome.palette.widget;
  // Each opening rebuilds the entries from the current commands and document.
  palette.clear();
  std::vector<kesp_actions::FlatAction> flat =
      kesp_actions::resource::flatten(actions::build_resource_tree(commands, doc));
  // A stable sort, so Go to cell moves to the front and every other action keeps its order in the
  // tree.
  std::stable_sort(flat.begin(), flat.end(), [](const auto& a, const auto& b) {
    return a.spec.id == actions::kGoToCellId && b.spec.id != actions::kGoToCellId;
  });
  for (const kesp_actions::FlatAction& action : flat) {
    // The palette leaves out the action that opens it.
    if (action.spec.id == actions::kOpenPaletteId) continue;
    kesp_ui::CommandEntry entry = kesp_ui::CommandEntry::from_flat_action(action);
    // Go to cell starts filled with the active cell's A1 name.
    if (action.spec.id == actions::kGoToCellId) entry.set_input_value(active);
    palette.push(std::move(entry));
  }
  palette.open();
}

bool palette_event(WindowChrome& chrome, const kesp_ui::Event& event, kesp_ui::EventCtx& ctx) {
  kesp_ui::CommandPalette& palette = chrome.palette.widget;
  // Only key events are taken, and only while open; each one is then passed to the palette and
  // marked handled.
  if (!palette.is_open() || !std::holds_alternative<kesp_ui::KeyEvent>(event)) return false;
  palette.handle_event(event, ctx);
  ctx.handled = true;
  return true;
}

bool palette_press(WindowChrome& chrome, kesp_ui::Point p) {
  kesp_ui::CommandPalette& palette = chrome.palette.widget;
  if (!palette.is_open()) return false;
  // A press on a row selects and runs it, a press outside the panel closes it, and any other press
  // inside goes to the widget as a primary press. Every press while the palette is open returns
  // true.
  if (const std::optional<std::size_t> row = palette.row_at(p)) {
    palette.set_cursor(*row);
    palette.activate_selected();
  } else if (!palette.rect().contains(p)) {
    palette.close();
  } else {
    kesp_ui::EventCtx ctx;
    palette.handle_event(kesp_ui::PointerEvent{kesp_ui::PointerEvent::Kind::Press, kesp_ui::PointerButton::Primary, p.x, p.y, {}},
                         ctx);
  }
  return true;
}

void lay_out_command_palette(WindowChrome& chrome, const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme) {
  kesp_ui::CommandPalette& palette = chrome.palette.widget;
  if (!palette.is_open()) return;
  const kesp_ui::Rect bounds = chrome.layout.bounds;
  const kesp_ui::Size size = palette.desired_size(text, theme);
  // Centred horizontally on the window at the palette's desired width.
  const double x0 = bounds.x0 + (bounds.width() - size.width) / 2;
  // The top sits at 12% of the window height but at least 24: an 800-high window puts it at 96,
  // and a 150-high one at 24 rather than 18.
  const double y0 = bounds.y0 + std::max(0.12 * bounds.height(), 24.0);
  palette.apply_layout_external(kesp_ui::Rect{x0, y0, x0 + size.width, y0 + size.height}, text, theme);
}

void draw_command_palette(const WindowChrome& chrome, kesp_ui::Scene& scene, const kesp_ui::Affine& t,
                          const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme) {
  const kesp_ui::CommandPalette& palette = chrome.palette.widget;
  if (!palette.is_open()) return;
  // The scrim is drawn over the whole window before the palette.
  scene.fill_rect(t, chrome.layout.bounds, kScrim);
  kesp_ui::DrawCtx ctx;
  palette.draw(scene, t, text, theme, ctx);
}

}  // namespace sheets::app
