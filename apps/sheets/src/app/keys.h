// What a key does in the window once no overlay has taken it: the shortcuts that need a closed editor
// (the name box, the formula view), Escape closing the menus, the editing shortcuts in both editor states
// (copy, cut, paste, select all; on cells also the fills down and right), and last the grid's own keys.
// The texts the grid keys commit are written at the end of the event in one `SetCells`.
//
//   handle_key(app, doc, kesp_ui::KeyEvent::press("7"), ctx);                        // editor "7"
//   handle_key(app, doc, kesp_ui::KeyEvent::press(kesp_ui::NamedKey::Enter), ctx);   // 7 written
#pragma once

#include <crdt/document.h>
#include <kesp_ui/app_object.h>

#include "app/workbook/command_outcome.h"

namespace sheets::app {

class SheetsApp;

// Sets `ctx.handled` when the key did something.
void handle_key(SheetsApp& app, crdt::Document& doc, const kesp_ui::KeyEvent& key, kesp_ui::EventCtx& ctx);

// Switches the grid between showing results and showing formulas, and says which.
CommandOutcome toggle_formula_view(SheetsApp& app);

}  // namespace sheets::app
