// The window's accessibility tree and what activating one of its nodes does.
// The tree is built from the application object's derived state and the
// chrome's layout rectangles alone (no document read): the root holds the
// toolbar group (its entries, the formula-view toggle, the name box, the
// formula bar and the add-sheet button), the sheet tabs, the grid's announced
// window of cells and the card group.
//
// Every node with an accessibility id also carries a numeric id hashed from it,
// so a screen reader's handle on a node survives from one frame to the next.
//
//   access_numeric_id("sheets.name-box");               // the same number in
//   every frame activate_access_id(app, "sheets.tab:s2",
//   kesp_ui::a11y::ActionKind::Activate, doc);   // shows s2
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <crdt/document.h>
#include <kesp_ui/access_node.h>

namespace sheets::app {

class SheetsApp;

// 64-bit FNV-1a over the id's UTF-8 bytes followed by one byte 0xFF.
std::uint64_t access_numeric_id(std::string_view id);

kesp_ui::a11y::AccessNode accessibility_tree(const SheetsApp &app);

// The nodes of the active sheet's chart and comment cards: every chart, then
// every comment (not only the drawn ones), each with its actions.
std::vector<kesp_ui::a11y::AccessNode> annotation_nodes(const SheetsApp &app);

// Carries out `kind` on the node with id `id` (compared whole); true when the
// id was handled. Only activation and focus are acted on.
bool activate_access_id(SheetsApp &app, std::string_view id,
                        kesp_ui::a11y::ActionKind kind, crdt::Document &doc);

// A card action id after "sheets.annotation:", "{kind}:{id}:{verb}": the
// chart or comment with that identity among the active sheet's carries out
// the verb's card action. Any other shape, kind, identity or verb declines.
bool activate_annotation_id(SheetsApp &app, std::string_view rest,
                            crdt::Document &doc);

} // namespace sheets::app
