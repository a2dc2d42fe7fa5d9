// What a pointer press does to the window's chrome: the sheet-tab menu, the document-settings popover,
// the open toolbar menu, the toolbar, the name box, the "fx" box, the formula field and the sheet-tab
// strip. The event operation offers a primary press to them in that order, before the grid, and stops at
// the first that says the press ends there; a secondary press goes to `tab_secondary_press` only.
//
// Positions are window coordinates: the toolkit's physical pixels already divided by the scale factor.
//
//   const ChromePress press{{x / scale, y / scale}, pointer.modifiers};
//   for (auto target : kChromePressTargets) if (target(app, doc, press)) return;   // then the grid
#pragma once

#include <array>
#include <string>
#include <string_view>

#include <crdt/document.h>
#include <kesp_ui/events.h>
#include <kesp_ui/geometry.h>

#include "app/chrome/card_items.h"
#include "app/workbook/command_outcome.h"

namespace sheets::app {

class SheetsApp;

struct ChromePress {
  kesp_ui::Point at;  // window coordinates
  kesp_ui::Modifiers modifiers;
};

// Each returns true when the press ends there.

// While the tab menu is open every press ends here: a row or swatch runs its command for the menu's
// sheet, elsewhere inside does nothing, outside closes the menu.
bool tab_menu_press(SheetsApp& app, crdt::Document& doc, const ChromePress& press);
// While the popover is open every press ends here: a chip applies its setting and the popover stays,
// elsewhere inside does nothing, outside closes it.
bool settings_popover_press(SheetsApp& app, crdt::Document& doc, const ChromePress& press);
// While a toolbar menu is open: a row runs its command, a press inside the panel that hits no row does
// nothing (both end here); outside the panel and the toolbar the menu closes and the press goes on.
bool open_menu_press(SheetsApp& app, crdt::Document& doc, const ChromePress& press);
// A toolbar item opens or closes its menu, or closes any open menu and runs its command.
bool toolbar_press(SheetsApp& app, crdt::Document& doc, const ChromePress& press);
// Focuses the name box.
bool name_box_press(SheetsApp& app, crdt::Document& doc, const ChromePress& press);
// Opens the editor on the active cell when it is closed and makes its text a formula.
bool fx_box_press(SheetsApp& app, crdt::Document& doc, const ChromePress& press);
// Opens the editor when it is closed and puts the caret nearest the press (Shift extends the
// selection); a text drag then runs until `end_formula_field_drag`.
bool formula_field_press(SheetsApp& app, crdt::Document& doc, const ChromePress& press);
// The new-sheet button adds a sheet; a tab selects its sheet.
bool sheet_tab_strip_press(SheetsApp& app, crdt::Document& doc, const ChromePress& press);

using ChromePressTarget = bool (*)(SheetsApp&, crdt::Document&, const ChromePress&);
// The primary-press targets of the chrome in the order they are offered a press.
inline constexpr std::array<ChromePressTarget, 8> kChromePressTargets{
    tab_menu_press, settings_popover_press, open_menu_press,     toolbar_press,
    name_box_press, fx_box_press,           formula_field_press, sheet_tab_strip_press};

// A secondary press on a tab opens that tab's menu; true when it did.
bool tab_secondary_press(SheetsApp& app, crdt::Document& doc, const ChromePress& press);

// A pointer move while the formula field's text drag runs extends the editor's selection to the
// nearest caret stop; true while the drag runs.
bool formula_field_drag_move(SheetsApp& app, kesp_ui::Point at);
// Ends the text drag (every primary release).
void end_formula_field_drag(SheetsApp& app);

// ---- the card buttons

// A primary press at `at` (window pixels): runs the first card button holding it. False when none does.
bool press_card_button(SheetsApp& app, crdt::Document& doc, kesp_ui::Point at);

// Carries out a card action on the active sheet and returns its status text; every action but a vanished
// chart's or comment's edit then refreshes the derived state. An action on a chart or comment that has
// gone since the frame was drawn says so; a delete, reply or resolve is sent anyway and the framework's
// validation refuses it.
//
//   app.show(apply_annotation_edit(app, doc, card::SetResolved{id, true}));   // "Resolved comment"
CommandOutcome apply_annotation_edit(SheetsApp& app, crdt::Document& doc, const CardAction& action);

// Opens the palette's argument prompt of the "edit" action of the resource at `address`, starting with
// `initial_text`; false when the workbook offers no such action.
bool open_resource_edit_prompt(SheetsApp& app, crdt::Document& doc, std::string_view address,
                               std::string initial_text);

// Every pointer move: stores the position and asks for a redraw when what is under the pointer changed
// for the open menu, the tab menu or the status pill. True when it asked for one.
bool chrome_pointer_moved(SheetsApp& app, kesp_ui::Point at);

}  // namespace sheets::app
