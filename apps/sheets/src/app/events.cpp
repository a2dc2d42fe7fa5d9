// The application object's event operation: the order in which an event is offered to the window's
// parts. An editor that is open over the window (a tab's name, the name box, the command palette) takes
// every event while it is open; otherwise keys go to the shortcuts and the grid, and pointer and wheel
// events to the window's parts in front of the grid and then to the grid.
#include <variant>

#include "app/keys.h"
#include "app/menu_commands.h"
#include "app/name_box.h"
#include "app/palette.h"
#include "app/pointer.h"
#include "app/sheets_app.h"

namespace sheets::app {
namespace {

bool tab_rename_event(SheetsApp& app, crdt::Document& doc, const kesp_ui::Event& event, kesp_ui::EventCtx& ctx) {
  return rename_editor_event(app, doc, event, ctx);
}

// The command palette takes the keys while it is open.
bool command_palette_event(SheetsApp& app, const kesp_ui::Event& event, kesp_ui::EventCtx& ctx) {
  return palette_event(app, event, ctx);
}

}  // namespace

void SheetsApp::handle_event(kesp_ui::State& state, const kesp_ui::Event& event, kesp_ui::EventCtx& ctx) {
  if (tab_rename_event(*this, state.document, event, ctx) || name_box_event(*this, event, ctx) ||
      command_palette_event(*this, event, ctx)) {
    return;
  }
  if (const auto* key = std::get_if<kesp_ui::KeyEvent>(&event)) handle_key(*this, state.document, *key, ctx);
  if (const auto* pointer = std::get_if<kesp_ui::PointerEvent>(&event)) handle_pointer(*this, state.document, *pointer, ctx);
  if (const auto* wheel = std::get_if<kesp_ui::WheelEvent>(&event)) handle_wheel(*this, *wheel, ctx);
}

}  // namespace sheets::app
