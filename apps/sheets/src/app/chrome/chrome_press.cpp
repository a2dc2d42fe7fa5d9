/*
 * Routes pointer presses and moves over the chrome using the rectangles the last layout stored in
 * WindowChrome. Each press target tests its own rectangles and either changes chrome.overlays or
 * the grid view's editor, or returns a request for the application. chrome.overlays is the shared
 * state: the open menu, the tab menu, the settings popover, the formula-field drag and the last
 * hover point. A card press goes from card_button_at to apply_annotation_edit, which visits the
 * action with AnnotationEdit and refreshes derived state only when the visitor returns true; the
 * chart and comment edits go through open_resource_edit_prompt to the palette.
 */
#include "app/chrome/chrome_press.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include <fmt/core.h>
#include <kesp_actions/resource.h>
#include <kesp_ui/command_palette.h>

#include "actions/addresses.h"
#include "actions/resource_tree.h"
#include "actions/sheets_action.h"
#include "app/chrome/cards.h"
#include "app/chrome/draw_window.h"
#include "app/chrome/name_box.h"
#include "app/chrome/overlays.h"
#include "app/chrome/window_chrome.h"
#include "app/command_list.h"
#include "app/status_state.h"
#include "app/status_texts.h"
#include "app/workbook/commands.h"
#include "app/workbook/record.h"
#include "app/workbook/refresh.h"
#include "app/workbook/workbook_model.h"
#include "doc/annotations.h"
#include "grid/cell_editor.h"
#include "grid/selection.h"

namespace sheets::app {
namespace {

// Used as the caret position meaning the end of the editor's text.
constexpr std::uint64_t kTextEnd = std::numeric_limits<std::uint64_t>::max();
// Matched against each flattened action's verb in open_resource_edit_prompt.
constexpr std::string_view kEditVerb = "edit";
// Every Reply card action records this fixed author and the fixed body below.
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

Hover hover_at(const OverlayState& overlays, kesp_ui::Point at) {
  Hover hover;
  // Rows count only while their overlay is open, so rectangles left from a closed menu never read
  // as hovered.
  if (overlays.open_menu) hover.menu_row = hit(overlays.menu_rows, at);
  if (overlays.tab_menu) {
    hover.tab_row = hit(overlays.tab_menu_rows, at);
    hover.swatch = hit(overlays.swatches, at);
  }
  return hover;
}

template <class Item>
const Item* find_by_id(const std::vector<Item>& items, std::string_view id) {
  // The pointer points into the caller's vector and lives only as long as it; the edits below use
  // it within the vector's scope.
  const auto it = std::find_if(items.begin(), items.end(), [&](const Item& item) { return item.id == id; });
  return it == items.end() ? nullptr : &*it;
}

// What a card action does; nothing is refreshed when it returns false.
struct AnnotationEdit {
  // Taken by value; chrome, doc and said are references, so status writes through to the caller's
  // outcome even from the const call operators.
  WorkbookScope scope;
  WindowChrome& chrome;
  crdt::Document& doc;
  std::uint64_t sheet;
  std::string sheet_id;
  CommandOutcome& said;

  void status(std::string_view text) const { said = shown(text); }
  void record(actions::SheetsAction action) const { record_sheets_action(scope.workbook, doc, action); }

  bool operator()(const card::OpenRange& open) const {
    // The status text names the opened range by its cell in A1 form.
    grid::set_grid_extent(scope.view, open.col, open.row);
    status(fmt::format(status_text::kOpenedRange, model::cell_a1_name(open.col, open.row)));
    return true;
  }
  // The edits look in the document, not in what the last frame showed: the chart or comment may have
  // gone since.
  bool operator()(const card::EditChart& edit) const {
    const std::vector<doc::SheetChart> charts = doc::read_sheet_charts(doc, sheet);
    const doc::SheetChart* chart = find_by_id(charts, edit.chart_id);
    // The comma returns false after setting the status, so a vanished chart triggers no refresh.
    if (!chart) return status(status_text::kChartGone), false;
    // A line chart titled Sales over B2:E7 starts the prompt as "Sales | line | B2:E7"; any kind
    // other than kChartLine reads "column".
    const std::string initial = fmt::format("{} | {} | {}", chart->title,
                                            chart->kind == doc::kChartLine ? "line" : "column", range_text(chart->range));
    const bool opened = open_resource_edit_prompt(chrome, scope.workbook, scope.view, doc,
                                                  actions::chart_address_text(sheet_id, chart->id), initial);
    // Returns true even when no prompt opened, so the refresh still runs and the status tells
    // which happened.
    status(opened ? status_text::kEditChart : status_text::kChartEditorGone);
    return true;
  }
  bool operator()(const card::DeleteChart& del) const {
    // Unlike the edits, deleting, replying and resolving record without reading the document
    // first.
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
    const bool opened = open_resource_edit_prompt(chrome, scope.workbook, scope.view, doc,
                                                  actions::comment_address_text(sheet_id, comment->id), comment->body);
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

PressResult tab_menu_press(WindowChrome& chrome, grid::GridView&, const ShownWorkbook&, const ChromePress& press) {
  OverlayState& overlays = chrome.overlays;
  // A closed tab menu leaves the press unended for the next target.
  if (!overlays.tab_menu) return {};
  const std::uint64_t sheet = *overlays.tab_menu;
  std::optional<TabCommand> command;
  // Rows are tried before swatches, and both before the panel's own rectangle.
  if (const std::int64_t row = hit(overlays.tab_menu_rows, press.at); row >= 0) {
    command = overlays.tab_menu_rows[static_cast<std::size_t>(row)].command;
  } else if (const std::int64_t swatch = hit(overlays.swatches, press.at); swatch >= 0) {
    command = TabCommand::set_colour(overlays.swatches[static_cast<std::size_t>(swatch)].colour);
  } else if (overlays.tab_menu_rect.contains(press.at)) {
    // A press inside the panel that hits nothing ends here and keeps the menu open.
    return {true, {}};
  }
  // Reached by a row, a swatch or a press outside: the menu closes in each case, and an outside
  // press still ends so it does not reach the grid.
  overlays.tab_menu.reset();
  if (!command) return {true, {}};
  return {true, chrome_request::RunTabCommand{sheet, *command}};
}

PressResult settings_popover_press(WindowChrome& chrome, grid::GridView&, const ShownWorkbook&,
                                   const ChromePress& press) {
  OverlayState& overlays = chrome.overlays;
  if (!overlays.settings_open) return {};
  // A chip's request comes back while the popover stays open, so several settings can be picked in
  // turn.
  if (const std::int64_t chip = hit(overlays.chips, press.at); chip >= 0) {
    return {true, overlays.chips[static_cast<std::size_t>(chip)]};
  }
  // A press outside closes the popover but still ends here, so the closing press selects no cell.
  if (!overlays.popover_rect.contains(press.at)) overlays.settings_open = false;
  return {true, {}};
}

PressResult open_menu_press(WindowChrome& chrome, grid::GridView&, const ShownWorkbook&, const ChromePress& press) {
  OverlayState& overlays = chrome.overlays;
  if (!overlays.open_menu) return {};
  if (const std::int64_t index = hit(overlays.menu_rows, press.at); index >= 0) {
    // Copied, because clearing menu_rows below would leave a reference dangling.
    const MenuRow row = overlays.menu_rows[static_cast<std::size_t>(index)];
    // A row without a command falls through to the panel test below, which ends the press.
    if (row.kind != kNoCommand) {
      overlays.open_menu.reset();
      overlays.menu_rows.clear();
      return {true, MenuCommand{row.kind, row.payload}};
    }
  }
  // A press on the panel between its rows must not reach the cell hidden under it.
  if (!overlays.menu_rows.empty() && overlays.menu_rect.contains(press.at)) return {true, {}};
  // A press on the toolbar keeps the menu open and goes on, so toolbar_press can toggle it or
  // switch to another menu.
  if (!chrome.layout.toolbar.contains(press.at)) {
    overlays.open_menu.reset();
    overlays.menu_rows.clear();
  }
  return {};
}

PressResult toolbar_press(WindowChrome& chrome, grid::GridView& view, const ShownWorkbook& book,
                          const ChromePress& press) {
  for (const ToolbarItem& item : chrome.layout.toolbar_items) {
    if (!item.rect.contains(press.at)) continue;
    OverlayState& overlays = chrome.overlays;
    if (item.menu_id != kNoMenu) {
      // Pressing the open menu's item closes it; another menu's item switches to that menu;
      // layout_overlays then recomputes the rows for the new state.
      if (overlays.open_menu == item.menu_id) {
        overlays.open_menu.reset();
      } else {
        overlays.open_menu = item.menu_id;
      }
      layout_overlays(chrome, view, book);
      return {true, {}};
    }
    // An item with neither a menu nor a command lets the press go on.
    if (item.action_kind == kNoAction) return {};
    overlays.open_menu.reset();
    layout_overlays(chrome, view, book);
    return {true, MenuCommand{item.action_kind, 0}};
  }
  return {};
}

PressResult name_box_press(WindowChrome& chrome, grid::GridView& view, const ShownWorkbook&,
                           const ChromePress& press) {
  if (!chrome.layout.name_box.contains(press.at)) return {};
  focus_name_box(chrome, view);
  return {true, {}};
}

PressResult fx_box_press(WindowChrome& chrome, grid::GridView& view, const ShownWorkbook&, const ChromePress& press) {
  if (!chrome.layout.fx_box.contains(press.at)) return {};
  grid::open_editor_if_closed(view);
  // Text "12" becomes "=12"; text already starting with '=' is left alone. The caret then goes to
  // the end either way.
  if (!view.editor->text.starts_with('=')) {
    grid::editor_set_caret(view, 0, false);
    grid::editor_insert_text(view, "=");
  }
  grid::editor_set_caret(view, kTextEnd, false);
  return {true, shown(status_text::kEditingFormula)};
}

PressResult formula_field_press(WindowChrome& chrome, grid::GridView& view, const ShownWorkbook&,
                                const ChromePress& press) {
  if (!chrome.layout.formula_field.contains(press.at)) return {};
  grid::open_editor_if_closed(view);
  // Shift extends the editor's selection to the pressed stop; the drag flag makes later moves
  // extend it until release.
  grid::editor_set_caret(view, nearest_caret_stop(chrome, press.at.x), press.modifiers.shift());
  chrome.overlays.formula_drag = true;
  return {true, {}};
}

PressResult sheet_tab_strip_press(WindowChrome& chrome, grid::GridView&, const ShownWorkbook&,
                                  const ChromePress& press) {
  const WindowLayout& layout = chrome.layout;
  // The new-sheet button is tested before the tabs.
  if (layout.new_sheet_button.contains(press.at)) return {true, chrome_request::AddSheet{}};
  if (const std::int64_t tab = hit(layout.tabs, press.at); tab >= 0) {
    return {true, chrome_request::SelectSheet{layout.tabs[static_cast<std::size_t>(tab)].sheet}};
  }
  return {};
}

bool tab_secondary_press(WindowChrome& chrome, const grid::GridView& view, const ShownWorkbook& book,
                         const ChromePress& press) {
  const std::vector<TabRect>& tabs = chrome.layout.tabs;
  const std::int64_t tab = hit(tabs, press.at);
  if (tab < 0) return false;
  open_tab_menu(chrome, view, book, tabs[static_cast<std::size_t>(tab)].sheet);
  return true;
}

bool formula_field_drag_move(WindowChrome& chrome, grid::GridView& view, kesp_ui::Point at) {
  if (!chrome.overlays.formula_drag) return false;
  // The editor can close while a drag runs; the flag is cleared so later moves stop extending.
  if (!view.editor) {
    chrome.overlays.formula_drag = false;
    return false;
  }
  grid::editor_set_caret(view, nearest_caret_stop(chrome, at.x), true);
  return true;
}

void end_formula_field_drag(WindowChrome& chrome) { chrome.overlays.formula_drag = false; }

bool chrome_pointer_moved(WindowChrome& chrome, grid::GridView& view, const StatusState& status,
                          support::Instant now, kesp_ui::Point at) {
  // Hover at the previous point, against the overlays as they stand now, compared below with hover
  // at the new point.
  const Hover before = hover_at(chrome.overlays, chrome.overlays.hover_point);
  chrome.overlays.hover_point = at;
  view.last_pointer = at;
  // The status pill decides its hover when it is drawn; while it shows, a move may change it.
  const bool pill_shown = status.bubble.needs_frame(now);
  return pill_shown || !(hover_at(chrome.overlays, at) == before);
}

std::optional<CardAction> card_button_at(const WindowChrome& chrome, kesp_ui::Point at) {
  for (const CardButton& button : chrome.card_buttons) {
    // The first button in card_buttons order wins where two overlap.
    if (button.rect.contains(at)) return button.action;
  }
  return std::nullopt;
}

CommandOutcome apply_annotation_edit(WorkbookScope scope, WindowChrome& chrome, crdt::Document& doc,
                                     const CardAction& action) {
  // Card actions always apply to the active sheet; its id is read from the document once for the
  // whole visit.
  const std::uint64_t sheet = scope.workbook.derived.active_sheet;
  CommandOutcome said;
  const AnnotationEdit edit{scope, chrome, doc, sheet, sheet_id_at(doc, sheet), said};
  if (std::visit(edit, action)) refresh_after_change(scope, doc);
  return said;
}

bool open_resource_edit_prompt(WindowChrome& chrome, const WorkbookModel& workbook, const grid::GridView& view,
                               const crdt::Document& doc, std::string_view address, std::string initial_text) {
  // The whole command list and resource tree are built on each call; the first action whose
  // resource is `address` and whose verb is "edit" is taken.
  const std::vector<kesp_actions::FlatAction> flat =
      kesp_actions::resource::flatten(actions::build_resource_tree(command_list(workbook, view), doc));
  const auto found = std::find_if(flat.begin(), flat.end(), [&](const kesp_actions::FlatAction& action) {
    return action.address.resource == address && action.address.action == kEditVerb;
  });
  if (found == flat.end()) return false;
  chrome.palette.widget.open_action_argument(kesp_ui::CommandEntry::from_flat_action(*found), std::move(initial_text));
  return true;
}

}  // namespace sheets::app
