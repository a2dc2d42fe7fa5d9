// The workbook as the suite's action framework sees it: a tree of addressable resources rooted at the
// workbook ("sheets.workbook", "Workbook"), with one child per sheet and, below a sheet, the selected
// range (active sheet only), its charts and its comment threads; each resource carries the actions that
// apply to it. The tree is built afresh for every request from a `CommandListing` (the window's commands
// on the current selection) and the document; it owns copies of everything it holds.
//
//   auto tree = build_resource_tree(listing, doc);   // always one root
//   tree[0].children[0].actions[0].id;               // "open" of the first sheet
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <crdt/document.h>
#include <kesp_actions/resource.h>

namespace sheets::actions {

struct ListedSheet {
  std::string sheet_id;
  std::string name;
};

// The selection of the active sheet: its identity, the range text ("C3" or "A1:C3") and the commands
// that apply to a range.
struct ActiveRange {
  std::string sheet_id;
  std::string range_text;
  std::vector<kesp_actions::ActionSpec> commands;
};

struct CommandListing {
  std::vector<std::string> sheet_names;  // in workbook order; its length is the sheet count
  std::vector<ListedSheet> sheets;       // in workbook order
  std::vector<kesp_actions::ActionSpec> commands;
  std::optional<ActiveRange> active_range;
};

// The ids that only make sense for the whole window, not for a range.
inline constexpr std::string_view kGoToCellId = "go-to-cell";
inline constexpr std::string_view kToggleFormulaViewId = "toggle-formula-view";
inline constexpr std::string_view kOpenPaletteId = "commands";

// Whether a command applies to a range (all but "go-to-cell" and "toggle-formula-view").
bool is_range_command(std::string_view id);
// The first action with `id`, or nothing.
const kesp_actions::ActionSpec* find_action(const std::vector<kesp_actions::ActionSpec>& actions, std::string_view id);

kesp_actions::Resource new_resource(std::string_view address, std::string_view kind, std::string_view title);
kesp_actions::Resource new_resource(std::string address, std::string_view kind, std::string title);

// The root alone with its actions: the listing's commands, the six imports and exports, "commands" and
// "new-sheet".
kesp_actions::Resource workbook_action_specs(const CommandListing& listing);

// The whole tree: a list holding the root, whose children are the sheets of the listing.
std::vector<kesp_actions::Resource> build_resource_tree(const CommandListing& listing, const crdt::Document& doc);

// A cell found by search: "sheets.cell:{sheet}:{col}:{row}" titled by its A1 name, with "open".
kesp_actions::Resource cell_open_resource(std::string_view sheet_id, std::uint32_t col, std::uint32_t row);

}  // namespace sheets::actions
