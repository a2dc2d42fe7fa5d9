#include "app/pointer.h"

#include <cmath>
#include <vector>

#include "app/commands.h"
#include "app/sheets_app.h"
#include "grid/cell_editor.h"
#include "grid/grid_pointer.h"

namespace sheets::app {
namespace {

using kesp_ui::PointerButton;
using kesp_ui::PointerEvent;
using Point = kesp_ui::Point;

// ---- the targets in front of the grid. Each answers whether it took the press (which then goes no
// further); the window's overlays, toolbar, formula bar, tabs and cards answer here once they take presses.

bool command_palette_press(SheetsApp&, crdt::Document&, Point, kesp_ui::Modifiers) { return false; }
bool tab_menu_press(SheetsApp&, crdt::Document&, Point, kesp_ui::Modifiers) { return false; }
bool settings_popover_press(SheetsApp&, crdt::Document&, Point, kesp_ui::Modifiers) { return false; }
bool open_menu_press(SheetsApp&, crdt::Document&, Point, kesp_ui::Modifiers) { return false; }
bool toolbar_press(SheetsApp&, crdt::Document&, Point, kesp_ui::Modifiers) { return false; }
bool name_box_press(SheetsApp&, crdt::Document&, Point, kesp_ui::Modifiers) { return false; }
bool fx_box_press(SheetsApp&, crdt::Document&, Point, kesp_ui::Modifiers) { return false; }
bool formula_field_press(SheetsApp&, crdt::Document&, Point, kesp_ui::Modifiers) { return false; }
bool sheet_tab_press(SheetsApp&, crdt::Document&, Point, kesp_ui::Modifiers) { return false; }
bool card_button_press(SheetsApp&, crdt::Document&, Point, kesp_ui::Modifiers) { return false; }

// A secondary press on a tab opens its menu.
bool tab_secondary_press(SheetsApp&, Point) { return false; }
// A text drag in the formula field follows moves and ends on release.
bool formula_field_drag(SheetsApp&, Point) { return false; }
void end_formula_field_drag(SheetsApp&) {}
// Menus, the tab menu and the status pill show hover from the last pointer position.
void pointer_hover(SheetsApp&, kesp_ui::EventCtx&) {}
// Performs the fill that a fill-handle drag left in the view.
void perform_pending_fill(SheetsApp&, crdt::Document&) {}

// The grid's press: a double click opens the editor on the cell pressed twice, anything else is the
// grid's own press. What either closes is written before the event ends.
bool grid_press(SheetsApp& app, crdt::Document& doc, Point at, kesp_ui::Modifiers mods, support::Instant now) {
  grid::GridView& view = app.view;
  std::vector<grid::PendingEdit> pending;
  const auto cell = grid::hit_test_cell(view, at.x, at.y);
  const bool double_click = !grid::editor_is_formula(view) && app.last_click && cell &&
                            cell->col == app.last_click->col && cell->row == app.last_click->row &&
                            now - app.last_click->time <= kDoubleClickInterval;
  if (double_click) {
    app.last_click.reset();
    // An edit typed since the first click is kept before the editor opens on the cell's input.
    if (auto edit = grid::cell_editor_commit(view)) pending.push_back(std::move(*edit));
    commit_cell_edits(app, doc, pending);
    grid::select_and_edit_at(view, at.x, at.y);
    return true;
  }
  const bool handled = grid::grid_pointer_down(view, mods.shift(), mods.primary(), pending, at.x, at.y);
  if (handled) {
    if (cell) {
      app.last_click = LastClick{now, cell->col, cell->row};
    } else {
      app.last_click.reset();
    }
  }
  commit_cell_edits(app, doc, pending);
  return handled;
}

bool primary_press(SheetsApp& app, crdt::Document& doc, Point at, kesp_ui::Modifiers mods, support::Instant now) {
  using Target = bool (*)(SheetsApp&, crdt::Document&, Point, kesp_ui::Modifiers);
  for (Target target : {command_palette_press, tab_menu_press, settings_popover_press, open_menu_press, toolbar_press,
                        name_box_press, fx_box_press, formula_field_press, sheet_tab_press, card_button_press}) {
    if (target(app, doc, at, mods)) return true;
  }
  return grid_press(app, doc, at, mods, now);
}

bool primary_release(SheetsApp& app, crdt::Document& doc) {
  grid::end_pointer_drag(app.view);
  perform_pending_fill(app, doc);
  end_formula_field_drag(app);
  return true;
}

double usable_scale(double scale) { return std::isfinite(scale) && scale > 0 ? scale : 1.0; }

}  // namespace

void handle_pointer(SheetsApp& app, crdt::Document& doc, const PointerEvent& pointer, kesp_ui::EventCtx& ctx) {
  const double scale = usable_scale(ctx.scale_factor);
  const Point at{pointer.x / scale, pointer.y / scale};
  bool handled = false;
  switch (pointer.kind) {
    case PointerEvent::Kind::Release:
      handled = pointer.button == PointerButton::Primary && primary_release(app, doc);
      break;
    case PointerEvent::Kind::Press:
      if (pointer.button == PointerButton::Primary) {
        handled = primary_press(app, doc, at, pointer.modifiers, ctx.now);
      } else if (pointer.button == PointerButton::Secondary) {
        handled = tab_secondary_press(app, at);
      }
      break;
    case PointerEvent::Kind::Move:
      handled = formula_field_drag(app, at) || grid::grid_pointer_move(app.view, at.x, at.y);
      pointer_hover(app, ctx);
      break;
  }
  if (handled) app.flags.chrome_dirty = true;
  ctx.handled = ctx.handled || handled;
}

void handle_wheel(SheetsApp& app, const kesp_ui::WheelEvent& wheel, kesp_ui::EventCtx& ctx) {
  grid::grid_wheel(app.view, wheel, usable_scale(ctx.scale_factor));
  ctx.handled = true;
}

}  // namespace sheets::app
