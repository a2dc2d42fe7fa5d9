// What the pointer and the wheel do in the window once no editor open over the window (a tab's name, the
// name box) has taken them. Positions arrive in physical pixels and are divided by the window's scale
// factor first.
//
// A primary press goes to the first of these that takes it: the command palette, the sheet-tab menu, the
// settings popover, the open toolbar menu, the toolbar, the name box, the "fx" box, the formula field,
// the sheet tabs, the cards' buttons, and last the grid, where a second press on the same cell within
// 349 ms opens the editor on it. Cells typed before a press that closes the editor are written at the end
// of the event. A primary release ends every drag and performs the fill a fill-handle drag asked for. A
// secondary press on a tab opens the tab's menu. Every move is stored as the last pointer position (the
// hover of menus and the status pill reads it), and drags follow it.
//
//   kesp_ui::EventCtx ctx{.scale_factor = 2.0, .now = support::now()};
//   handle_pointer(app, doc, {Kind::Press, PointerButton::Primary, 2 * 60, 2 * 115, {}}, ctx);   // A1
#pragma once

#include <chrono>

#include <crdt/document.h>
#include <kesp_ui/app_object.h>

namespace sheets::app {

class SheetsApp;
struct ChromePress;

// The longest time between the two presses of a double click.
inline constexpr auto kDoubleClickInterval = std::chrono::milliseconds(349);

// Sets `ctx.handled` when the event did something.
void handle_pointer(SheetsApp& app, crdt::Document& doc, const kesp_ui::PointerEvent& pointer, kesp_ui::EventCtx& ctx);
// Offers a primary press to the chrome's targets in order and carries out what the first that takes it
// asks; true when one took it.
bool chrome_primary_press(SheetsApp& app, crdt::Document& doc, const ChromePress& press);
void handle_wheel(SheetsApp& app, const kesp_ui::WheelEvent& wheel, kesp_ui::EventCtx& ctx);

}  // namespace sheets::app
