/*
 * Builds the window's accessibility tree from the grid view, the workbook's derived state and the
 * chrome layout, and maps activated card ids back to card actions. accessibility_tree puts four
 * children under an Application root: the toolbar, the sheet tabs, the grid window, and the
 * comments-and-charts group. It then walks the whole tree once to give each node with a string id
 * a numeric id from access_numeric_id. card_verb writes card ids as the card id, a colon and a
 * verb. annotation_action parses the part after kAccessAnnotationPrefix back into kind, identity
 * and verb, so the two must agree on that shape.
 */
#include "app/services/accessibility.h"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <fmt/core.h>

#include "app/chrome/overlays.h"
#include "app/chrome/window_chrome.h"
#include "app/workbook/workbook_model.h"
#include "doc/annotations.h"
#include "grid/cell_editor.h"
#include "grid/selection.h"
#include "model/cell_ref.h"
#include "model/number_format.h"

namespace sheets::app {

using kesp_ui::a11y::AccessNode;
using kesp_ui::a11y::ActionKind;
using kesp_ui::a11y::Role;

namespace {

// The counts handed to visible_window for the columns and rows announced when grid_has_room is
// false.
constexpr std::uint32_t kFallbackColumns = 8;
constexpr std::uint32_t kFallbackRows = 24;

// Sets the numeric id of the node and of every node below it that has an id.
void assign_numeric_ids(AccessNode &node) {
  // A node without an id keeps whatever numeric id it had, but the walk still descends into it, so
  // ids inside anonymous groups are covered too.
  if (!node.id.empty())
    node.numeric_id = access_numeric_id(node.id);
  for (AccessNode &child : node.children)
    assign_numeric_ids(child);
}

// Toolbar entries come first, in layout order, skipping items for which toolbar_entries yields
// nothing. The formula-view toggle, name box, formula bar and add-sheet button follow with fixed
// ids.
AccessNode toolbar_group(const grid::GridView &view,
                         const WindowChrome &chrome) {
  const WindowLayout &layout = chrome.layout;
  std::vector<AccessNode> children;
  for (const ToolbarItem &item : layout.toolbar_items) {
    if (std::optional<AccessNode> entry = toolbar_entries(item))
      children.push_back(std::move(*entry));
  }
  // The label names what pressing does, so it flips with formula_view: while formulas are shown it
  // offers calculated results.
  children.push_back({.role = Role::Button,
                      .label = view.formula_view ? "Show calculated results"
                                                     : "Show formulas",
                      .description = "Toggle calculated values and raw "
                                     "formulas; shortcut Control+Shift+F",
                      .id = "sheets.toolbar.formula-view",
                      .bounds = layout.fx_box});
  // Focused while the name-box overlay is open; its value is the current selection's label.
  children.push_back(
      {.role = Role::TextInput,
       .label = "Name box",
       .description = "Go to a cell or range; shortcut Control+G",
       .value = grid::selection_label(view),
       .id = "sheets.name-box",
       .bounds = layout.name_box,
       .focused = chrome.overlays.name_box.has_value()});
  // Focused while a cell editor is open; its value is the active cell's text.
  children.push_back({.role = Role::TextInput,
                      .label = "Formula bar",
                      .description = "Edit the active cell's value or formula",
                      .value = grid::active_cell_text(view),
                      .id = "sheets.formula-bar",
                      .bounds = layout.formula_field,
                      .focused = view.editor.has_value()});
  children.push_back({.role = Role::Button,
                      .label = "Add sheet",
                      .id = "sheets.new-sheet",
                      .bounds = layout.new_sheet_button});
  return AccessNode{.role = Role::Toolbar, .label = "Spreadsheet actions"}
      .with_children(std::move(children));
}

// One Tab per sheet name, in sheet order, with a 1-based position_in_set and set_size equal to the
// sheet count; only the active sheet's tab is selected.
AccessNode tab_group(const WorkbookModel &workbook,
                     const WindowChrome &chrome) {
  const std::vector<std::string> &names = workbook.derived.sheet_names;
  const std::vector<SheetSearchEntry> &entries =
      workbook.derived.search_entries;
  std::vector<AccessNode> tabs;
  for (std::size_t i = 0; i < names.size(); ++i) {
    kesp_ui::Rect bounds{};
    // Bounds come from the laid-out tab whose sheet index matches; a sheet with no laid-out tab
    // keeps a default Rect.
    for (const TabRect &tab : chrome.layout.tabs) {
      if (tab.sheet == i) {
        bounds = tab.rect;
        break;
      }
    }
    // The id is kAccessTabPrefix plus the sheet id from search_entries at the same index, which
    // access_tab_index reads back, so this relies on sheet_names and search_entries sharing one
    // index order.
    tabs.push_back(
        {.role = Role::Tab,
         .label = names[i],
         .id = fmt::format("{}{}", kAccessTabPrefix,
                           i < entries.size() ? entries[i].sheet_id : ""),
         .bounds = bounds,
         .position_in_set = static_cast<std::uint32_t>(i + 1),
         .set_size = static_cast<std::uint32_t>(names.size()),
         .selected = i == workbook.derived.active_sheet});
  }
  return AccessNode{.role = Role::TabList, .label = "Sheets"}.with_children(
      std::move(tabs));
}

// The columns or rows in [first, last).
std::vector<std::uint32_t>
index_range(std::pair<std::uint32_t, std::uint32_t> range) {
  // Empty when first is not below last.
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = range.first; i < range.second; ++i)
    out.push_back(i);
  return out;
}

// What the cell shows: the raw input in formula view, else the value through
// its format.
std::string shown_text(const grid::GridView &view, model::CellRef cell) {
  // Formula view shows the raw input of every cell, including cells with no input.
  if (view.formula_view)
    return std::string(view.data.input(cell));
  const model::CellValue *value = view.data.value(cell);
  // A missing value and an Empty value both show nothing, whatever the cell's format.
  if (value == nullptr || std::holds_alternative<model::Empty>(*value))
    return {};
  return model::format_value(*value, view.data.format(cell));
}

// Adds the input after the shown text only when the two differ; for example, a formula =A1*2
// showing 12 reads "12 (input: =A1*2)". A cell whose shown text is empty gets no value at all,
// even with non-empty input, and in formula view shown equals input so no suffix appears.
std::optional<std::string> cell_value(const grid::GridView &view,
                                      model::CellRef cell) {
  std::string shown = shown_text(view, cell);
  if (shown.empty())
    return std::nullopt;
  const std::string_view input = view.data.input(cell);
  if (!input.empty() && input != shown) {
    return fmt::format("{} (input: {})", shown, input);
  }
  return shown;
}

// A cell counts as selected when it lies in the rectangle spanned by anchor and active, or in any
// of the extra ranges.
bool in_selection(const grid::GridView &view, std::uint32_t col,
                  std::uint32_t row) {
  if (grid::cell_in_rect(col, row, {view.anchor, view.active}))
    return true;
  for (const grid::SelectionRange &range : view.extra_ranges) {
    if (grid::cell_in_rect(col, row, range))
      return true;
  }
  return false;
}

// Announces only a window of the sheet: a header row of column letters, then one Row per announced
// row. Each cell carries its A1 name, bounds, selection, focus and, when non-empty, its value. The
// grid's label is the active sheet's name, or "Worksheet" when active_sheet is out of range.
AccessNode grid_node(const grid::GridView &view, const WorkbookModel &workbook,
                     bool busy) {
  const std::vector<std::string> &names = workbook.derived.sheet_names;
  const std::string label = workbook.derived.active_sheet < names.size()
                                ? names[workbook.derived.active_sheet]
                                : std::string("Worksheet");

  // A grid without room for a cell still announces a small window around the
  // active cell.
  const bool room = grid::grid_has_room(view);
  // visible_columns and visible_rows give half-open ranges; the fallback lists come from
  // visible_window around the active column and row.
  const std::vector<std::uint32_t> cols =
      room ? index_range(grid::visible_columns(view))
           : visible_window(view.active.col, view.extent.columns,
                            kFallbackColumns);
  const std::vector<std::uint32_t> rows =
      room ? index_range(grid::visible_rows(view))
           : visible_window(view.active.row, view.extent.rows, kFallbackRows);

  std::vector<AccessNode> children;
  std::vector<AccessNode> headers;
  for (std::uint32_t col : cols) {
    // Header cells have no bounds or id, and position_in_set is 1-based, so column index 0 is
    // position 1.
    headers.push_back(
        {.role = Role::Cell,
         .label = fmt::format("Column {}", model::column_letters(col)),
         .value = model::column_letters(col),
         .position_in_set = col + 1,
         .set_size = view.extent.columns});
  }
  children.push_back(
      AccessNode{.role = Role::Row, .label = "Column headers"}.with_children(
          std::move(headers)));
  for (std::uint32_t row : rows) {
    std::vector<AccessNode> cells;
    for (std::uint32_t col : cols) {
      const model::CellRef cell{col, row};
      // Cells are 1-based within their row's set; the description adds 1 in 64 bits so the largest
      // row index cannot overflow.
      cells.push_back(AccessNode{
          .role = Role::Cell,
          .label = model::cell_a1_name(col, row),
          .description =
              fmt::format("Column {}, row {}", model::column_letters(col),
                          static_cast<std::uint64_t>(row) + 1),
          .bounds = grid::cell_rect(view, col, row),
          .position_in_set = col + 1,
          .set_size = view.extent.columns,
          .selected = in_selection(view, col, row),
          .focused = cell == view.active}
                          .with_optional_value(cell_value(view, cell)));
    }
    // The row's bounds run from the first cell's top-left to the last cell's bottom-right, which
    // assumes cols ascend; a row with no columns keeps a default Rect.
    kesp_ui::Rect bounds{};
    if (!cells.empty()) {
      bounds = {cells.front().bounds.x0, cells.front().bounds.y0,
                cells.back().bounds.x1, cells.back().bounds.y1};
    }
    children.push_back(AccessNode{
        .role = Role::Row,
        .label = fmt::format("Row {}", static_cast<std::uint64_t>(row) + 1),
        .bounds = bounds,
        .position_in_set = row + 1,
        .set_size = view.extent.rows}
                           .with_children(std::move(cells)));
  }
  // set_size and the description report the full extent, while the children cover only the
  // announced window.
  return AccessNode{
      .role = Role::Grid,
      .label = label,
      .description = fmt::format(
          "Worksheet; selected range {}; {} columns by {} rows; only the "
          "visible grid window is announced",
          grid::selection_label(view), view.extent.columns, view.extent.rows),
      .value =
          fmt::format("Active cell {}",
                      model::cell_a1_name(view.active.col, view.active.row)),
      .bounds = view.grid_rect,
      .busy = busy}
      .with_children(std::move(children));
}

// A chart's range in descriptions: its (c0, r0) and (c1, r1) corners in A1 form, joined by a
// colon.
std::string corner_names(const model::CellRange &range) {
  return fmt::format("{}:{}", model::cell_a1_name(range.c0, range.r0),
                     model::cell_a1_name(range.c1, range.r1));
}

// A card action's node: "{card id}:{verb}".
AccessNode card_verb(std::string_view card_id, std::string_view verb,
                     std::string_view label) {
  // The numeric id is computed here from the full id; assign_numeric_ids later gives the same node
  // the same number.
  std::string id = fmt::format("{}:{}", card_id, verb);
  const std::uint64_t numeric = access_numeric_id(id);
  return {.role = Role::Button,
          .label = std::string(label),
          .id = std::move(id),
          .numeric_id = numeric};
}

} // namespace

// FNV-1a as the header states: each byte is XORed in and then multiplied by the prime, and one
// final 0xFF byte is folded in the same way. Equal ids give equal numbers in every frame; distinct
// ids can still collide.
std::uint64_t access_numeric_id(std::string_view id) {
  constexpr std::uint64_t kOffsetBasis = 14695981039346656037ull;
  constexpr std::uint64_t kPrime = 1099511628211ull;
  std::uint64_t hash = kOffsetBasis;
  for (char c : id)
    hash = (hash ^ static_cast<unsigned char>(c)) * kPrime;
  return (hash ^ 0xFFu) * kPrime;
}

// Charts come first, then comments. Each becomes an Article whose children are card_verb buttons,
// and the verbs named here must match those annotation_action accepts.
std::vector<AccessNode> annotation_nodes(const WorkbookModel &workbook) {
  std::vector<AccessNode> nodes;
  for (const doc::SheetChart &chart : workbook.derived.charts) {
    // The card id is kAccessAnnotationPrefix, then "chart:" and the chart id, so an action id
    // after the prefix reads "chart:{id}:{verb}".
    const std::string id = fmt::format("{}chart:{}", kAccessAnnotationPrefix, chart.id);
    const std::string range = corner_names(chart.range);
    std::vector<AccessNode> verbs{
        card_verb(id, "open", "Open chart range"),
        card_verb(id, "edit", "Edit chart"),
        card_verb(id, "delete", "Delete chart"),
    };
    // The edit button's description carries the chart's current title, kind and range; any kind
    // other than kChartLine reads as "column".
    verbs[1].description = fmt::format(
        "Current value: {} | {} | {}", chart.title,
        chart.kind == doc::kChartLine ? "line" : "column", range);
    nodes.push_back(
        AccessNode{.role = Role::Article,
                   .label = fmt::format("{} chart", chart.title),
                   .description = fmt::format(
                       "{}; open, edit, or delete from the chart card", range),
                   .id = id,
                   .numeric_id = access_numeric_id(id)}
            .with_children(std::move(verbs)));
  }
  for (const doc::SheetComment &comment : workbook.derived.comments) {
    const std::string id =
        fmt::format("{}comment:{}", kAccessAnnotationPrefix, comment.id);
    // The toggle label follows resolved: a resolved comment offers to reopen, an open one to
    // resolve, matching annotation_action's inversion of resolved.
    std::vector<AccessNode> verbs{
        card_verb(id, "reply", "Reply to comment"),
        card_verb(id, "edit", "Edit comment"),
        card_verb(id, "open", "Open comment anchor"),
        card_verb(id, "delete", "Delete comment"),
        card_verb(id, "toggle",
                  comment.resolved ? "Reopen comment" : "Resolve comment"),
    };
    // The edit button exposes the comment body as its value.
    verbs[1].value = comment.body;
    nodes.push_back(
        AccessNode{.role = Role::Article,
                   .label = fmt::format("Comment by {}", comment.author),
                   .description = fmt::format(
                       "{}; {} replies; {}", comment.body,
                       comment.replies.size(),
                       comment.resolved ? "resolved" : "open"),
                   .id = id,
                   .numeric_id = access_numeric_id(id)}
            .with_children(std::move(verbs)));
  }
  return nodes;
}

// The children are built in the order toolbar, tabs, grid, cards, and numeric ids are assigned
// only once the tree is whole.
AccessNode accessibility_tree(const grid::GridView &view,
                              const WorkbookModel &workbook,
                              const WindowChrome &chrome, bool busy) {
  AccessNode root =
      AccessNode{.role = Role::Application,
                 .label = "Spreadsheet",
                 .description =
                     "Editable workbook with formula bar and sheet tabs"}
          .with_children(
              {toolbar_group(view, chrome), tab_group(workbook, chrome),
               grid_node(view, workbook, busy),
               AccessNode{.role = Role::Group, .label = "Comments and charts"}
                   .with_children(annotation_nodes(workbook))});
  assign_numeric_ids(root);
  return root;
}

// Linear search whose position in search_entries is the returned index; the first match wins.
std::optional<std::size_t> access_tab_index(const WorkbookModel &workbook,
                                            std::string_view sheet_id) {
  const std::vector<SheetSearchEntry> &entries =
      workbook.derived.search_entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].sheet_id == sheet_id)
      return i;
  }
  return std::nullopt;
}

// Parses text such as "comment:c7:toggle" by splitting on every colon, so an identity holding a
// colon gives four parts and is rejected. A verb is matched only on the item with that identity;
// an unknown verb or an unknown kind leaves the result empty.
std::optional<CardAction> annotation_action(const WorkbookModel &workbook,
                                            std::string_view rest) {
  // Exactly three parts: kind, identity and verb.
  std::array<std::string_view, 3> parts;
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    const std::size_t colon = rest.find(':', start);
    // Checked before storing, so a fourth part returns nothing instead of writing past parts; for
    // example, "a:b:c:d" fails on reaching "d".
    if (count == parts.size())
      return std::nullopt;
    // When colon is npos, colon - start is huge and substr takes the rest of the string.
    parts[count++] = rest.substr(start, colon - start);
    if (colon == std::string_view::npos)
      break;
    start = colon + 1;
  }
  // Fewer than three parts, as in "chart:c7", fail here; empty parts such as "chart::open" still
  // pass the count.
  if (count != parts.size())
    return std::nullopt;
  const auto [kind, identity, verb] = parts;
  std::optional<CardAction> action;
  if (kind == "chart") {
    for (const doc::SheetChart &chart : workbook.derived.charts) {
      if (chart.id != identity)
        continue;
      // Opening a chart or a comment targets the (c0, r0) corner of its range.
      if (verb == "open")
        action = card::OpenRange{chart.range.c0, chart.range.r0};
      else if (verb == "edit")
        action = card::EditChart{chart.id};
      else if (verb == "delete")
        action = card::DeleteChart{chart.id};
      // The first chart with the identity decides, even when its verb matches nothing.
      break;
    }
  } else if (kind == "comment") {
    for (const doc::SheetComment &comment : workbook.derived.comments) {
      if (comment.id != identity)
        continue;
      if (verb == "open")
        action = card::OpenRange{comment.range.c0, comment.range.r0};
      else if (verb == "reply")
        action = card::Reply{comment.id};
      else if (verb == "edit")
        action = card::EditComment{comment.id};
      else if (verb == "delete")
        action = card::DeleteComment{comment.id};
      else if (verb == "toggle")
        action = card::SetResolved{comment.id, !comment.resolved};
      break;
    }
  }
  return action;
}

} // namespace sheets::app
