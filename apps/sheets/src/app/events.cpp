// The application object's event operation: the order in which an event is offered to the window's
// parts. An editor that is open over the window (a tab's name, the name box, the command palette) takes
// every event while it is open; otherwise keys go to the shortcuts and the grid, and pointer and wheel
// events to the window's parts in front of the grid and then to the grid.
//
// The window is drawn again after every event that was handled, and after one that closed an overlay on
// its way to what lies under it; the parts themselves never mark the frame.
#include <variant>

#include "app/chrome/name_box.h"
#include "app/chrome/palette.h"
#include "app/keys.h"
#include "app/menu_commands.h"
#include "app/pointer.h"
#include "app/sheets_app.h"

namespace sheets::app {
namespace {

bool tab_rename_event(SheetsApp& app, crdt::Document& doc, const kesp_ui::Event& event, kesp_ui::EventCtx& ctx) {
  return rename_editor_event(app, doc, event, ctx);
}

// The name box takes every event while it is open; going to the name it was given shows what it says.
bool name_box_input_event(SheetsApp& app, const kesp_ui::Event& event, kesp_ui::EventCtx& ctx) {
  std::optional<CommandOutcome> outcome = name_box_event(app.chrome, app.view, event, ctx);
  if (!outcome) return false;
  app.show(std::move(*outcome));
  return true;
}

// The command palette takes the keys while it is open.
bool command_palette_event(SheetsApp& app, const kesp_ui::Event& event, kesp_ui::EventCtx& ctx) {
  return palette_event(app.chrome, event, ctx);
}

// Which of the overlays that a press outside closes are open.
struct OpenOverlays {
  bool menu = false;
  bool settings = false;
  bool tab_menu = false;

  friend bool operator==(const OpenOverlays&, const OpenOverlays&) = default;
};

OpenOverlays open_overlays(const OverlayState& overlays) {
  return {overlays.open_menu.has_value(), overlays.settings_open, overlays.tab_menu.has_value()};
}

void route_event(SheetsApp& app, crdt::Document& doc, const kesp_ui::Event& event, kesp_ui::EventCtx& ctx) {
  if (tab_rename_event(app, doc, event, ctx) || name_box_input_event(app, event, ctx) ||
      command_palette_event(app, event, ctx)) {
    return;
  }
  if (const auto* key = std::get_if<kesp_ui::KeyEvent>(&event)) handle_key(app, doc, *key, ctx);
  if (const auto* pointer = std::get_if<kesp_ui::PointerEvent>(&event)) handle_pointer(app, doc, *pointer, ctx);
  if (const auto* wheel = std::get_if<kesp_ui::WheelEvent>(&event)) handle_wheel(app, *wheel, ctx);
}

}  // namespace

void SheetsApp::handle_event(kesp_ui::State& state, const kesp_ui::Event& event, kesp_ui::EventCtx& ctx) {
  const OpenOverlays before = open_overlays(chrome.overlays);
  route_event(*this, state.document, event, ctx);
  if (ctx.handled || open_overlays(chrome.overlays) != before) mark_frame_dirty();
}

}  // namespace sheets::app
