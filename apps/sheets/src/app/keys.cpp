/*
 * Routes each key event through a fixed order of handlers, and the first one that claims the key
 * ends the search. The command palette's shortcut comes first, then the shortcuts for when no cell
 * is edited, closing overlays, and the editor's own clipboard and select-all. After those come the
 * cell clipboard and fill shortcuts. Anything left goes to the grid editor, whose collected edits
 * are committed to the document. Each step reads and changes the shared `SheetsApp` view and
 * chrome, and status texts go out through `app.show`.
 */
#include "app/keys.h"

#include <vector>

#include <kesp_ui/clipboard.h>

#include "app/chrome/name_box.h"
#include "app/chrome/palette.h"
#include "app/command_list.h"
#include "app/sheets_app.h"
#include "app/status_texts.h"
#include "app/workbook/clipboard.h"
#include "app/workbook/commands.h"
#include "app/workbook/fill.h"
#include "grid/cell_editor.h"
#include "grid/grid_keys.h"

namespace sheets::app {
namespace {

using kesp_ui::KeyEvent;
namespace clipboard = kesp_ui::text_selection;

// Handled stops the chain and marks the event handled, Unhandled stops it without marking, and
// Continue passes the key to the next step; none of the shown steps returns Unhandled.
enum class Step : std::uint8_t { Handled, Unhandled, Continue };

// A shortcut is a press, not a release, with the primary modifier held and a character produced;
// plain typing therefore falls through to the grid editor.
bool is_shortcut(const KeyEvent& key) { return !key.released && key.modifiers.primary() && key.character(); }

// Shortcuts that act only while no cell is being edited.
Step closed_editor_shortcut(SheetsApp& app, const KeyEvent& key) {
  if (app.view.editor || !is_shortcut(key)) return Step::Continue;
  if (key.is_character("g")) {
    focus_name_box(app.chrome, app.view);
    return Step::Handled;
  }
  // The "g" test ignores shift, so primary+shift+g also focuses the name box, while "f" acts only
  // with shift.
  if (key.is_character("f") && key.modifiers.shift()) {
    app.show(toggle_formula_view(app));
    return Step::Handled;
  }
  return Step::Continue;
}

Step close_overlays(SheetsApp& app, const KeyEvent& key) {
  OverlayState& overlays = app.chrome.overlays;
  const bool any_open = overlays.open_menu || overlays.settings_open || overlays.tab_menu;
  // Escape closes the menus only when one is open; otherwise it falls through to the later steps
  // and the grid editor.
  if (key.released || key.named() != kesp_ui::NamedKey::Escape || !any_open) return Step::Continue;
  // All three overlays close together, whichever of them was open.
  overlays.open_menu.reset();
  overlays.settings_open = false;
  overlays.tab_menu.reset();
  return Step::Handled;
}

Step editing_shortcut(SheetsApp& app, const KeyEvent& key) {
  if (!is_shortcut(key)) return Step::Continue;
  grid::GridView& view = app.view;
  if (view.editor) {
    // While a cell is edited, these letters act on the editor's text rather than on cells, and any
    // other shortcut continues on to later steps.
    if (key.is_character("c")) {
      if (auto selected = grid::editor_selected_text(view)) clipboard::clipboard_copy(*selected);
    } else if (key.is_character("x")) {
      if (auto cut = grid::editor_cut_selection(view)) clipboard::clipboard_copy(*cut);
    } else if (key.is_character("v")) {
      if (auto pasted = clipboard::clipboard_paste()) grid::editor_paste(view, *pasted);
    } else if (key.is_character("a")) {
      grid::editor_select_all(view);
    } else {
      return Step::Continue;
    }
    return Step::Handled;
  }
  // With no editor open, primary+a selects the used range instead of the editor's text.
  if (key.is_character("a")) {
    grid::select_used_range(view);
    return Step::Handled;
  }
  return Step::Continue;
}

// Copy, cut and paste of cells and the two fills, while no cell is being edited.
bool cell_shortcut(SheetsApp& app, crdt::Document& doc, const KeyEvent& key) {
  if (app.view.editor || !is_shortcut(key)) return false;
  if (key.is_character("c")) {
    app.show(copy_or_cut_selection(app.workbook_scope(), doc, false));
  } else if (key.is_character("x")) {
    app.show(copy_or_cut_selection(app.workbook_scope(), doc, true));
  } else if (key.is_character("v")) {
    app.show(paste_clipboard(app.workbook_scope(), doc));
  } else if (key.is_character("d")) {
    app.show(fill_down(app.workbook_scope(), doc));
  } else if (key.is_character("r")) {
    app.show(fill_right(app.workbook_scope(), doc));
  } else {
    return false;
  }
  return true;
}

}  // namespace

void handle_key(SheetsApp& app, crdt::Document& doc, const KeyEvent& key, kesp_ui::EventCtx& ctx) {
  // The palette's shortcut works only with no cell being edited; the palette lists the document's actions.
  if (!app.view.editor && is_shortcut(key) && key.is_character("k")) {
    open_command_palette(app.chrome, app.view, command_list(app.workbook, app.view), doc);
    ctx.handled = true;
    return;
  }
  // The order matters: close_overlays runs before editing_shortcut so that Escape shuts open menus
  // before anything else sees it.
  for (Step (*step)(SheetsApp&, const KeyEvent&) : {closed_editor_shortcut, close_overlays, editing_shortcut}) {
    const Step done = step(app, key);
    if (done == Step::Continue) continue;
    ctx.handled = done == Step::Handled;
    return;
  }
  if (cell_shortcut(app, doc, key)) {
    ctx.handled = true;
    return;
  }
  // The grid editor fills `pending` with finished cell edits, and those are committed in the same
  // call whatever its return value.
  std::vector<grid::PendingEdit> pending;
  const bool handled = grid::grid_editor_key(app.view, key, pending);
  app.show(commit_cell_edits(app.workbook_scope(), doc, pending));
  ctx.handled = handled;
}

CommandOutcome toggle_formula_view(SheetsApp& app) {
  app.view.formula_view = !app.view.formula_view;
  return shown(app.view.formula_view ? status_text::kShowingFormulas : status_text::kShowingResults);
}

}  // namespace sheets::app
