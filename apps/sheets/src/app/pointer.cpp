/*
 * Routes primary presses, releases, moves and wheel turns to the chrome, the cards and the grid. A
 * primary press tries the palette, then each chrome target through `chrome_primary_press`, then
 * the card buttons, and last the grid. A chrome target returns a request that `ChromeRequestRun`
 * turns into a workbook command, and its outcome goes to `app.show`. The grid's press stores
 * `app.chrome.last_click`, which the next press reads to detect a double click.
 */
#include "app/pointer.h"

#include <cmath>
#include <vector>

#include "app/chrome/chrome_press.h"
#include "app/chrome/draw_window.h"
#include "app/chrome/palette.h"
#include "app/menu_commands.h"
#include "app/sheets_app.h"
#include "app/workbook/commands.h"
#include "app/workbook/fill.h"
#include "grid/cell_editor.h"
#include "grid/grid_pointer.h"

namespace sheets::app {
namespace {

using kesp_ui::PointerButton;
using kesp_ui::PointerEvent;
using Point = kesp_ui::Point;

// The command palette's press: a row activates, outside closes it.
bool command_palette_press(SheetsApp& app, crdt::Document&, const ChromePress& press) {
  // Takes the press only when `palette_press` says so; the document is not touched.
  return palette_press(app.chrome, press.at);
}
// A button of a chart or comment card runs its action.
bool card_button_press(SheetsApp& app, crdt::Document& doc, const ChromePress& press) {
  const std::optional<CardAction> action = card_button_at(app.chrome, press.at);
  if (!action) return false;
  app.show(apply_annotation_edit(app.workbook_scope(), app.chrome, doc, *action));
  return true;
}

// Runs what a press on the chrome asked of the workbook; returns its status text.
struct ChromeRequestRun {
  SheetsApp& app;
  crdt::Document& doc;

  // A press that ended without a request shows nothing.
  CommandOutcome operator()(std::monostate) const { return {}; }
  CommandOutcome operator()(MenuCommand command) const { return run_menu_command(app, doc, command); }
  CommandOutcome operator()(const SettingChip& chip) const { return apply_setting_chip(app, doc, chip); }
  CommandOutcome operator()(const chrome_request::RunTabCommand& run) const {
    return run_tab_command(app, doc, run.sheet, run.command);
  }
  CommandOutcome operator()(chrome_request::AddSheet) const { return add_sheet(app.workbook_scope(), doc); }
  CommandOutcome operator()(chrome_request::SelectSheet select) const {
    return select_sheet(app.workbook_scope(), doc, select.index);
  }
  // An outcome the chrome has already worked out is shown as it is.
  CommandOutcome operator()(const CommandOutcome& said) const { return said; }
};

// The grid's press: a double click opens the editor on the cell pressed twice, anything else is the
// grid's own press. What either closes is written before the event ends.
bool grid_press(SheetsApp& app, crdt::Document& doc, Point at, kesp_ui::Modifiers mods, support::Instant now) {
  grid::GridView& view = app.view;
  std::vector<grid::PendingEdit> pending;
  const auto cell = grid::hit_test_cell(view, at.x, at.y);
  // A double click needs both presses on the same cell within `kDoubleClickInterval`. It is not
  // recognised while the editor holds a formula, so presses then go to the grid's own press.
  const bool double_click = !grid::editor_is_formula(view) && app.chrome.last_click && cell &&
                            cell->col == app.chrome.last_click->col && cell->row == app.chrome.last_click->row &&
                            now - app.chrome.last_click->time <= kDoubleClickInterval;
  if (double_click) {
    // The stored click is cleared so that a third press does not count as another double click.
    app.chrome.last_click.reset();
    // An edit typed since the first click is kept before the editor opens on the cell's input.
    if (auto edit = grid::cell_editor_commit(view)) pending.push_back(std::move(*edit));
    app.show(commit_cell_edits(app.workbook_scope(), doc, pending));
    grid::select_and_edit_at(view, at.x, at.y);
    return true;
  }
  // The grid's own press may close the editor, which leaves its edit in `pending`.
  const bool handled = grid::grid_pointer_down(view, mods.shift(), mods.primary(), pending, at.x, at.y);
  if (handled) {
    // Only a handled press on a cell becomes the first click of a possible double click. A handled
    // press off the cells forgets it, and an unhandled press leaves it as it was.
    if (cell) {
      app.chrome.last_click = LastClick{now, cell->col, cell->row};
    } else {
      app.chrome.last_click.reset();
    }
  }
  // The closed edits are written even when the grid did not take the press.
  app.show(commit_cell_edits(app.workbook_scope(), doc, pending));
  return handled;
}

bool primary_press(SheetsApp& app, crdt::Document& doc, const ChromePress& press, support::Instant now) {
  if (command_palette_press(app, doc, press)) return true;
  if (chrome_primary_press(app, doc, press)) return true;
  return card_button_press(app, doc, press) || grid_press(app, doc, press.at, press.modifiers, now);
}

bool primary_release(SheetsApp& app, crdt::Document& doc) {
  // Every primary release ends the grid drag, carries out any fill series the drag asked for, ends
  // a formula-field drag, and is always taken.
  grid::end_pointer_drag(app.view);
  app.show(apply_fill_series(app.workbook_scope(), doc));
  end_formula_field_drag(app.chrome);
  return true;
}

// A scale factor that is zero, negative, NaN or infinite is treated as 1.0, so positions are never
// divided by it.
double usable_scale(double scale) { return std::isfinite(scale) && scale > 0 ? scale : 1.0; }

}  // namespace

bool chrome_primary_press(SheetsApp& app, crdt::Document& doc, const ChromePress& press) {
  const ShownWorkbook book = shown_workbook(app);
  // Targets are tried in the order of `kChromePressTargets`; a target whose result has not ended
  // lets the next one try.
  for (const ChromePressTarget target : kChromePressTargets) {
    const PressResult result = target(app.chrome, app.view, book, press);
    if (!result.ended) continue;
    app.show(std::visit(ChromeRequestRun{app, doc}, result.request));
    return true;
  }
  return false;
}

void handle_pointer(SheetsApp& app, crdt::Document& doc, const PointerEvent& pointer, kesp_ui::EventCtx& ctx) {
  const double scale = usable_scale(ctx.scale_factor);
  // Physical pixels become logical ones: at scale 2.0, (120, 230) becomes (60, 115).
  const Point at{pointer.x / scale, pointer.y / scale};
  bool handled = false;
  switch (pointer.kind) {
    case PointerEvent::Kind::Release:
      // Only a primary release does anything; releases of other buttons stay unhandled.
      handled = pointer.button == PointerButton::Primary && primary_release(app, doc);
      break;
    case PointerEvent::Kind::Press:
      if (pointer.button == PointerButton::Primary) {
        handled = primary_press(app, doc, {at, pointer.modifiers}, ctx.now);
      } else if (pointer.button == PointerButton::Secondary) {
        handled = tab_secondary_press(app.chrome, app.view, shown_workbook(app), {at, pointer.modifiers});
      }
      break;
    case PointerEvent::Kind::Move:
      // The hover first: it stores the position that the drags below store again.
      handled = chrome_pointer_moved(app.chrome, app.view, app.status, app.workbook.persistence->services.now(), at);
      // While the formula field takes the move, the grid's move is not called at all. Either of
      // them returning true, or the hover doing so, marks the move handled.
      handled = formula_field_drag_move(app.chrome, app.view, at) || grid::grid_pointer_move(app.view, at.x, at.y) || handled;
      break;
  }
  // Handled is only ever added here, so this never clears a value set by an earlier handler.
  ctx.handled = ctx.handled || handled;
}

void handle_wheel(SheetsApp& app, const kesp_ui::WheelEvent& wheel, kesp_ui::EventCtx& ctx) {
  // The wheel is always taken, whatever the grid did with it.
  grid::grid_wheel(app.view, wheel, usable_scale(ctx.scale_factor));
  ctx.handled = true;
}

}  // namespace sheets::app
