// The name box: the field beside the formula bar where the user types a cell or a range to go to.
// Focusing it opens a text input holding the active cell's name, all of it selected, so typing replaces
// it; while the input is open it takes every event. Enter goes to what it names, Escape or a press
// outside closes it without effect.
//
//   focus_name_box(app);                       // the input holds "E2"
//   go_to_cell_reference(app, " c3:a1 ");      // A1:C3 selected, {"Went to A1:C3"}
//   go_to_cell_reference(app, "A1:");          // {"Invalid cell reference: A1:"}
#pragma once

#include <string_view>

#include <kesp_ui/app_object.h>

#include "app/workbook/command_outcome.h"

namespace sheets::app {

class SheetsApp;

// Closes the menus, the settings popover and the tab menu, and opens a fresh, focused input holding the
// active cell's A1 name, selected; it replaces one that was open.
void focus_name_box(SheetsApp& app);

// While the input is open, hands it the event and returns true; false when it is closed.
bool name_box_event(SheetsApp& app, const kesp_ui::Event& event, kesp_ui::EventCtx& ctx);

// Selects the cell or range that the text names (surrounding white space ignored) and says which; an
// empty text does nothing. A name past XFD1048576 is invalid, as a malformed one is:
// nothing moves.
CommandOutcome go_to_cell_reference(SheetsApp& app, std::string_view text);

}  // namespace sheets::app
