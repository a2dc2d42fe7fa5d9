// What a pointer press does to the window's chrome: the sheet-tab menu, the document-settings popover,
// the open toolbar menu, the toolbar, the name box, the "fx" box, the formula field and the sheet-tab
// strip. The event operation offers a primary press to them in that order, before the grid, and stops at
// the first that says the press ends there; a secondary press goes to `tab_secondary_press` only.
//
// A press changes only the chrome and the grid view (a menu opens, the name box takes focus, the editor's
// caret moves); what it asks of the workbook (a command, a new or selected sheet, a status text) comes back
// as a `ChromeRequest` that the application carries out and shows.
//
// Positions are window coordinates: the toolkit's physical pixels already divided by the scale factor.
//
//   const ChromePress press{{x / scale, y / scale}, pointer.modifiers};
//   for (auto target : kChromePressTargets) {
//     const PressResult result = target(app.chrome, app.view, shown_workbook(app), press);
//     if (result.ended) return carry_out(result.request);   // then the grid
//   }
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <crdt/document.h>
#include <kesp_ui/events.h>
#include <kesp_ui/geometry.h>
#include <support/clock.h>

#include "app/chrome/card_items.h"
#include "app/chrome/overlay_items.h"
#include "app/chrome/window_layout.h"
#include "app/workbook/command_outcome.h"

namespace sheets::grid {
struct GridView;
}

namespace sheets::app {

struct ShownWorkbook;
struct StatusState;
struct WindowChrome;
struct WorkbookModel;
struct WorkbookScope;

struct ChromePress {
  kesp_ui::Point at;  // window coordinates
  kesp_ui::Modifiers modifiers;
};

// What a press asks of the workbook.
namespace chrome_request {
// A tab menu's row or swatch for the menu's sheet.
struct RunTabCommand {
  std::uint64_t sheet = 0;
  TabCommand command;

  friend bool operator==(const RunTabCommand&, const RunTabCommand&) = default;
};
struct AddSheet {
  friend bool operator==(const AddSheet&, const AddSheet&) = default;
};
struct SelectSheet {
  std::uint64_t index = 0;

  friend bool operator==(const SelectSheet&, const SelectSheet&) = default;
};
}  // namespace chrome_request

// Nothing; a toolbar or menu command; a settings chip; a tab command; a new sheet; a selected sheet; or
// only a status text to show.
using ChromeRequest = std::variant<std::monostate, MenuCommand, SettingChip, chrome_request::RunTabCommand,
                                   chrome_request::AddSheet, chrome_request::SelectSheet, CommandOutcome>;

struct PressResult {
  bool ended = false;  // the press ends here and goes to no later target
  ChromeRequest request;
};

// While the tab menu is open every press ends here: a row or swatch asks for its command for the menu's
// sheet, elsewhere inside does nothing, outside closes the menu.
PressResult tab_menu_press(WindowChrome& chrome, grid::GridView& view, const ShownWorkbook& book,
                           const ChromePress& press);
// While the popover is open every press ends here: a chip asks for its setting and the popover stays,
// elsewhere inside does nothing, outside closes it.
PressResult settings_popover_press(WindowChrome& chrome, grid::GridView& view, const ShownWorkbook& book,
                                   const ChromePress& press);
// While a toolbar menu is open: a row asks for its command, a press inside the panel that hits no row
// does nothing (both end here); outside the panel and the toolbar the menu closes and the press goes on.
PressResult open_menu_press(WindowChrome& chrome, grid::GridView& view, const ShownWorkbook& book,
                            const ChromePress& press);
// A toolbar item opens or closes its menu, or closes any open menu and asks for its command.
PressResult toolbar_press(WindowChrome& chrome, grid::GridView& view, const ShownWorkbook& book,
                          const ChromePress& press);
// Focuses the name box.
PressResult name_box_press(WindowChrome& chrome, grid::GridView& view, const ShownWorkbook& book,
                           const ChromePress& press);
// Opens the editor on the active cell when it is closed and makes its text a formula.
PressResult fx_box_press(WindowChrome& chrome, grid::GridView& view, const ShownWorkbook& book,
                         const ChromePress& press);
// Opens the editor when it is closed and puts the caret nearest the press (Shift extends the
// selection); a text drag then runs until `end_formula_field_drag`.
PressResult formula_field_press(WindowChrome& chrome, grid::GridView& view, const ShownWorkbook& book,
                                const ChromePress& press);
// The new-sheet button asks for a sheet; a tab asks for its sheet to be selected.
PressResult sheet_tab_strip_press(WindowChrome& chrome, grid::GridView& view, const ShownWorkbook& book,
                                  const ChromePress& press);

using ChromePressTarget = PressResult (*)(WindowChrome&, grid::GridView&, const ShownWorkbook&,
                                          const ChromePress&);
// The primary-press targets of the chrome in the order they are offered a press.
inline constexpr std::array<ChromePressTarget, 8> kChromePressTargets{
    tab_menu_press, settings_popover_press, open_menu_press,     toolbar_press,
    name_box_press, fx_box_press,           formula_field_press, sheet_tab_strip_press};

// A secondary press on a tab opens that tab's menu; true when it did.
bool tab_secondary_press(WindowChrome& chrome, const grid::GridView& view, const ShownWorkbook& book,
                         const ChromePress& press);

// A pointer move while the formula field's text drag runs extends the editor's selection to the
// nearest caret stop; true while the drag runs.
bool formula_field_drag_move(WindowChrome& chrome, grid::GridView& view, kesp_ui::Point at);
// Ends the text drag (every primary release).
void end_formula_field_drag(WindowChrome& chrome);

// ---- the card buttons

// The action of the first card button holding `at` (window pixels), in drawing order.
std::optional<CardAction> card_button_at(const WindowChrome& chrome, kesp_ui::Point at);

// Carries out a card action on the active sheet and returns its status text; every action but a vanished
// chart's or comment's edit then refreshes the derived state. An action on a chart or comment that has
// gone since the frame was drawn says so; a delete, reply or resolve is sent anyway and the framework's
// validation refuses it.
//
//   app.show(apply_annotation_edit(app.workbook_scope(), app.chrome, doc, card::SetResolved{id, true}));
//   // "Resolved comment"
CommandOutcome apply_annotation_edit(WorkbookScope scope, WindowChrome& chrome, crdt::Document& doc,
                                     const CardAction& action);

// Opens the palette's argument prompt of the "edit" action of the resource at `address`, starting with
// `initial_text`; false when the workbook offers no such action.
bool open_resource_edit_prompt(WindowChrome& chrome, const WorkbookModel& workbook, const grid::GridView& view,
                               const crdt::Document& doc, std::string_view address, std::string initial_text);

// Every pointer move: stores the position and says whether what is under the pointer changed for the
// open menu, the tab menu or the status pill (which decides its hover when drawn, so while it shows every
// move may change it). True when the window must be drawn again.
bool chrome_pointer_moved(WindowChrome& chrome, grid::GridView& view, const StatusState& status,
                          support::Instant now, kesp_ui::Point at);

}  // namespace sheets::app
