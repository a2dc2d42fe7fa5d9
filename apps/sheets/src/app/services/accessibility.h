// The window's accessibility tree and what activating one of its nodes asks
// for. The tree is built from the workbook's derived state, the grid view and
// the chrome's layout rectangles alone (no document read): the root holds the
// toolbar group (its entries, the formula-view toggle, the name box, the
// formula bar and the add-sheet button), the sheet tabs, the grid's announced
// window of cells and the card group.
//
// Every node with an accessibility id also carries a numeric id hashed from it,
// so a screen reader's handle on a node survives from one frame to the next.
//
//   access_numeric_id("sheets.name-box");   // the same number in every frame
//   access_tab_index(workbook, "s2");        // the index of the sheet s2
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <kesp_ui/access_node.h>

#include "app/chrome/card_items.h"

namespace sheets::grid {
struct GridView;
}

namespace sheets::app {

struct WindowChrome;
struct WorkbookModel;

inline constexpr std::string_view kAccessTabPrefix = "sheets.tab:";
inline constexpr std::string_view kAccessAnnotationPrefix = "sheets.annotation:";

// 64-bit FNV-1a over the id's UTF-8 bytes followed by one byte 0xFF.
std::uint64_t access_numeric_id(std::string_view id);

// `busy` marks the grid while the workbook is still loading.
kesp_ui::a11y::AccessNode accessibility_tree(const grid::GridView &view,
                                             const WorkbookModel &workbook,
                                             const WindowChrome &chrome,
                                             bool busy);

// The nodes of the active sheet's chart and comment cards: every chart, then
// every comment (not only the drawn ones), each with its actions.
std::vector<kesp_ui::a11y::AccessNode>
annotation_nodes(const WorkbookModel &workbook);

// The index of the sheet whose tab id ends in `sheet_id` (after
// "sheets.tab:"); nothing for an unknown sheet.
std::optional<std::size_t> access_tab_index(const WorkbookModel &workbook,
                                            std::string_view sheet_id);

// A card action id after "sheets.annotation:", "{kind}:{id}:{verb}": the
// verb's card action on the chart or comment with that identity among the
// active sheet's. Any other shape, kind, identity or verb gives nothing.
std::optional<CardAction> annotation_action(const WorkbookModel &workbook,
                                            std::string_view rest);

} // namespace sheets::app
