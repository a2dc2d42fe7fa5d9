#include "app/chrome/chrome_press.h"

#include <cstdint>
#include <limits>

#include "app/chrome/draw_window.h"
#include "app/chrome/name_box.h"
#include "app/chrome/overlays.h"
#include "app/menu_commands.h"
#include "app/sheets_app.h"
#include "app/status_texts.h"
#include "app/workbook/commands.h"
#include "grid/cell_editor.h"

namespace sheets::app {
namespace {

constexpr std::uint64_t kTextEnd = std::numeric_limits<std::uint64_t>::max();

// The index of the first rectangle holding `at`, or -1.
template <class Items>
std::int64_t hit(const Items& items, kesp_ui::Point at) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].rect.contains(at)) return static_cast<std::int64_t>(i);
  }
  return -1;
}

// What the pointer hovers in the overlays that draw a hover: the open menu's row, the tab menu's row and
// swatch.
struct Hover {
  std::int64_t menu_row = -1;
  std::int64_t tab_row = -1;
  std::int64_t swatch = -1;

  friend bool operator==(const Hover&, const Hover&) = default;
};

Hover hover_at(const SheetsApp& app, kesp_ui::Point at) {
  const OverlayState& overlays = app.chrome.overlays;
  Hover hover;
  if (overlays.open_menu) hover.menu_row = hit(overlays.menu_rows, at);
  if (overlays.tab_menu) {
    hover.tab_row = hit(overlays.tab_menu_rows, at);
    hover.swatch = hit(overlays.swatches, at);
  }
  return hover;
}

}  // namespace

bool tab_menu_press(SheetsApp& app, crdt::Document& doc, const ChromePress& press) {
  OverlayState& overlays = app.chrome.overlays;
  if (!overlays.tab_menu) return false;
  const std::uint64_t sheet = *overlays.tab_menu;
  std::optional<TabCommand> command;
  if (const std::int64_t row = hit(overlays.tab_menu_rows, press.at); row >= 0) {
    command = overlays.tab_menu_rows[static_cast<std::size_t>(row)].command;
  } else if (const std::int64_t swatch = hit(overlays.swatches, press.at); swatch >= 0) {
    command = TabCommand::set_colour(overlays.swatches[static_cast<std::size_t>(swatch)].colour);
  } else if (overlays.tab_menu_rect.contains(press.at)) {
    return true;
  }
  overlays.tab_menu.reset();
  if (command) app.show(run_tab_command(app, doc, sheet, *command));
  return true;
}

bool settings_popover_press(SheetsApp& app, crdt::Document& doc, const ChromePress& press) {
  OverlayState& overlays = app.chrome.overlays;
  if (!overlays.settings_open) return false;
  if (const std::int64_t chip = hit(overlays.chips, press.at); chip >= 0) {
    app.show(apply_setting_chip(app, doc, overlays.chips[static_cast<std::size_t>(chip)]));
  } else if (!overlays.popover_rect.contains(press.at)) {
    overlays.settings_open = false;
  }
  return true;
}

bool open_menu_press(SheetsApp& app, crdt::Document& doc, const ChromePress& press) {
  OverlayState& overlays = app.chrome.overlays;
  if (!overlays.open_menu) return false;
  if (const std::int64_t index = hit(overlays.menu_rows, press.at); index >= 0) {
    const MenuRow row = overlays.menu_rows[static_cast<std::size_t>(index)];
    if (row.kind != kNoCommand) {
      overlays.open_menu.reset();
      overlays.menu_rows.clear();
      app.show(run_menu_command(app, doc, {row.kind, row.payload}));
      return true;
    }
  }
  // A press on the panel between its rows must not reach the cell hidden under it.
  if (!overlays.menu_rows.empty() && overlays.menu_rect.contains(press.at)) return true;
  if (!app.chrome.layout.toolbar.contains(press.at)) {
    overlays.open_menu.reset();
    overlays.menu_rows.clear();
  }
  return false;
}

bool toolbar_press(SheetsApp& app, crdt::Document& doc, const ChromePress& press) {
  for (const ToolbarItem& item : app.chrome.layout.toolbar_items) {
    if (!item.rect.contains(press.at)) continue;
    OverlayState& overlays = app.chrome.overlays;
    if (item.menu_id != kNoMenu) {
      if (overlays.open_menu == item.menu_id) {
        overlays.open_menu.reset();
      } else {
        overlays.open_menu = item.menu_id;
      }
      layout_overlays(app.chrome, app.view, shown_workbook(app));
      return true;
    }
    if (item.action_kind == kNoAction) return false;
    overlays.open_menu.reset();
    layout_overlays(app.chrome, app.view, shown_workbook(app));
    app.show(run_menu_command(app, doc, {item.action_kind, 0}));
    return true;
  }
  return false;
}

bool name_box_press(SheetsApp& app, crdt::Document& doc, const ChromePress& press) {
  (void)doc;
  if (!app.chrome.layout.name_box.contains(press.at)) return false;
  focus_name_box(app.chrome, app.view);
  return true;
}

bool fx_box_press(SheetsApp& app, crdt::Document& doc, const ChromePress& press) {
  (void)doc;
  if (!app.chrome.layout.fx_box.contains(press.at)) return false;
  grid::GridView& view = app.view;
  grid::open_editor_if_closed(view);
  if (!view.editor->text.starts_with('=')) {
    grid::editor_set_caret(view, 0, false);
    grid::editor_insert_text(view, "=");
  }
  grid::editor_set_caret(view, kTextEnd, false);
  app.show(shown(status_text::kEditingFormula));
  return true;
}

bool formula_field_press(SheetsApp& app, crdt::Document& doc, const ChromePress& press) {
  (void)doc;
  if (!app.chrome.layout.formula_field.contains(press.at)) return false;
  grid::open_editor_if_closed(app.view);
  grid::editor_set_caret(app.view, nearest_caret_stop(app, press.at.x), press.modifiers.shift());
  app.chrome.overlays.formula_drag = true;
  return true;
}

bool sheet_tab_strip_press(SheetsApp& app, crdt::Document& doc, const ChromePress& press) {
  const WindowLayout& layout = app.chrome.layout;
  if (layout.new_sheet_button.contains(press.at)) {
    app.show(add_sheet(app.workbook_scope(), doc));
    return true;
  }
  if (const std::int64_t tab = hit(layout.tabs, press.at); tab >= 0) {
    app.show(select_sheet(app.workbook_scope(), doc, layout.tabs[static_cast<std::size_t>(tab)].sheet));
    return true;
  }
  return false;
}

bool tab_secondary_press(SheetsApp& app, crdt::Document& doc, const ChromePress& press) {
  (void)doc;
  const std::vector<TabRect>& tabs = app.chrome.layout.tabs;
  const std::int64_t tab = hit(tabs, press.at);
  if (tab < 0) return false;
  open_tab_menu(app.chrome, app.view, shown_workbook(app), tabs[static_cast<std::size_t>(tab)].sheet);
  return true;
}

bool formula_field_drag_move(SheetsApp& app, kesp_ui::Point at) {
  if (!app.chrome.overlays.formula_drag) return false;
  if (!app.view.editor) {
    app.chrome.overlays.formula_drag = false;
    return false;
  }
  grid::editor_set_caret(app.view, nearest_caret_stop(app, at.x), true);
  return true;
}

void end_formula_field_drag(SheetsApp& app) { app.chrome.overlays.formula_drag = false; }

bool chrome_pointer_moved(SheetsApp& app, kesp_ui::Point at) {
  const Hover before = hover_at(app, app.chrome.overlays.hover_point);
  app.chrome.overlays.hover_point = at;
  app.view.last_pointer = at;
  // The status pill decides its hover when it is drawn; while it shows, a move may change it.
  const bool pill_shown = app.status.bubble.needs_frame(app.workbook.persistence.services.now());
  if (!pill_shown && hover_at(app, at) == before) return false;
  return true;
}

}  // namespace sheets::app
