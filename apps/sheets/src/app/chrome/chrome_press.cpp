#include "app/chrome/chrome_press.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include <fmt/format.h>
#include <kesp_actions/resource.h>
#include <kesp_ui/command_palette.h>

#include "actions/addresses.h"
#include "actions/resource_tree.h"
#include "actions/sheets_action.h"
#include "app/chrome/cards.h"
#include "app/chrome/draw_window.h"
#include "app/chrome/name_box.h"
#include "app/chrome/overlays.h"
#include "app/command_list.h"
#include "app/menu_commands.h"
#include "app/workbook/refresh.h"
#include "app/sheets_app.h"
#include "app/status_texts.h"
#include "app/workbook/commands.h"
#include "app/workbook/record.h"
#include "doc/annotations.h"
#include "grid/cell_editor.h"
#include "grid/selection.h"

namespace sheets::app {
namespace {

constexpr std::uint64_t kTextEnd = std::numeric_limits<std::uint64_t>::max();
constexpr std::string_view kEditVerb = "edit";
constexpr std::string_view kReplyAuthor = "You";
constexpr std::string_view kReplyBody = "Thanks \u2014 noted.";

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

template <class Item>
const Item* find_by_id(const std::vector<Item>& items, std::string_view id) {
  const auto it = std::find_if(items.begin(), items.end(), [&](const Item& item) { return item.id == id; });
  return it == items.end() ? nullptr : &*it;
}

// What a card action does; nothing is refreshed when it returns false.
struct AnnotationEdit {
  SheetsApp& app;
  crdt::Document& doc;
  std::uint64_t sheet;
  std::string sheet_id;
  CommandOutcome& said;

  void status(std::string_view text) const { said = shown(text); }
  void record(actions::SheetsAction action) const { record_sheets_action(app.workbook, doc, action); }

  bool operator()(const card::OpenRange& open) const {
    grid::set_grid_extent(app.view, open.col, open.row);
    status(fmt::format(status_text::kOpenedRange, model::cell_a1_name(open.col, open.row)));
    return true;
  }
  // The edits look in the document, not in what the last frame showed: the chart or comment may have
  // gone since.
  bool operator()(const card::EditChart& edit) const {
    const std::vector<doc::SheetChart> charts = doc::read_sheet_charts(doc, sheet);
    const doc::SheetChart* chart = find_by_id(charts, edit.chart_id);
    if (!chart) return status(status_text::kChartGone), false;
    const std::string initial = fmt::format("{} | {} | {}", chart->title,
                                            chart->kind == doc::kChartLine ? "line" : "column", range_text(chart->range));
    const bool opened =
        open_resource_edit_prompt(app, doc, actions::chart_address_text(sheet_id, chart->id), initial);
    status(opened ? status_text::kEditChart : status_text::kChartEditorGone);
    return true;
  }
  bool operator()(const card::DeleteChart& del) const {
    record({actions::SheetsAction::DeleteChart{sheet, sheet_id, del.chart_id}});
    status(status_text::kDeletedChart);
    return true;
  }
  bool operator()(const card::Reply& reply) const {
    record(actions::SheetsAction::reply_comment(sheet, sheet_id, reply.comment_id, std::string(kReplyAuthor),
                                                std::string(kReplyBody)));
    status(status_text::kRepliedToComment);
    return true;
  }
  bool operator()(const card::EditComment& edit) const {
    const std::vector<doc::SheetComment> comments = doc::read_sheet_comments(doc, sheet);
    const doc::SheetComment* comment = find_by_id(comments, edit.comment_id);
    if (!comment) return status(status_text::kCommentGone), false;
    const bool opened =
        open_resource_edit_prompt(app, doc, actions::comment_address_text(sheet_id, comment->id), comment->body);
    status(opened ? status_text::kEditingComment : status_text::kCommentEditorGone);
    return true;
  }
  bool operator()(const card::SetResolved& set) const {
    record({actions::SheetsAction::SetCommentResolved{sheet, sheet_id, set.comment_id, set.resolved}});
    status(set.resolved ? status_text::kResolvedComment : status_text::kReopenedComment);
    return true;
  }
  bool operator()(const card::DeleteComment& del) const {
    record({actions::SheetsAction::DeleteComment{sheet, sheet_id, del.comment_id}});
    status(status_text::kDeletedComment);
    return true;
  }
};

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

bool press_card_button(SheetsApp& app, crdt::Document& doc, kesp_ui::Point at) {
  for (const CardButton& button : app.chrome.card_buttons) {
    if (!button.rect.contains(at)) continue;
    // A copy: the action runs refreshes and must not depend on the list it came from.
    const CardAction action = button.action;
    app.show(apply_annotation_edit(app, doc, action));
    return true;
  }
  return false;
}

CommandOutcome apply_annotation_edit(SheetsApp& app, crdt::Document& doc, const CardAction& action) {
  const std::uint64_t sheet = app.workbook.derived.active_sheet;
  CommandOutcome said;
  const AnnotationEdit edit{app, doc, sheet, sheet_id_at(doc, sheet), said};
  if (std::visit(edit, action)) refresh_after_change(app.workbook_scope(), doc);
  return said;
}

bool open_resource_edit_prompt(SheetsApp& app, crdt::Document& doc, std::string_view address,
                               std::string initial_text) {
  const std::vector<kesp_actions::FlatAction> flat =
      kesp_actions::resource::flatten(actions::build_resource_tree(command_list(app.workbook, app.view), doc));
  const auto found = std::find_if(flat.begin(), flat.end(), [&](const kesp_actions::FlatAction& action) {
    return action.address.resource == address && action.address.action == kEditVerb;
  });
  if (found == flat.end()) return false;
  app.chrome.palette.widget.open_action_argument(kesp_ui::CommandEntry::from_flat_action(*found), std::move(initial_text));
  return true;
}

}  // namespace sheets::app
