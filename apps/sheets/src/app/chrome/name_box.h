// The name box: the field beside the formula bar where the user types a cell or a range to go to.
// Focusing it opens a text input holding the active cell's name, all of it selected, so typing replaces
// it; while the input is open it takes every event. Enter goes to what it names, Escape or a press
// outside closes it without effect.
//
//   focus_name_box(app.chrome, app.view);           // the input holds "E2"
//   go_to_cell_reference(app.view, " c3:a1 ");      // A1:C3 selected, {"Went to A1:C3"}
//   go_to_cell_reference(app.view, "A1:");          // {"Invalid cell reference: A1:"}
#pragma once

#include <string_view>

#include <optional>

#include <kesp_ui/events.h>

#include "app/workbook/command_outcome.h"

namespace sheets::grid {
struct GridView;
}

namespace kesp_ui {
struct EventCtx;
}  // namespace kesp_ui

namespace sheets::app {

struct WindowChrome;

// Closes the menus, the settings popover and the tab menu, and opens a fresh, focused input holding the
// active cell's A1 name, selected; it replaces one that was open.
void focus_name_box(WindowChrome& chrome, const grid::GridView& view);

// While the input is open, hands it the event and returns what going to the submitted name says (empty
// for any other event); none when the input is closed.
std::optional<CommandOutcome> name_box_event(WindowChrome& chrome, grid::GridView& view, const kesp_ui::Event& event,
                                             kesp_ui::EventCtx& ctx);

// Selects the cell or range that the text names (surrounding white space ignored) and says which; an
// empty text does nothing. A name past XFD1048576 is invalid, as a malformed one is:
// nothing moves.
CommandOutcome go_to_cell_reference(grid::GridView& view, std::string_view text);

}  // namespace sheets::app
