/*
 * Two hooks around a typed action on a document: the first yields no heads and the second does
 * nothing.
 */
#include "kesp_ui/bound_dispatch.h"

namespace kesp_ui::bound_dispatch {

std::optional<crdt::Heads> typed_action_before(crdt::Document& doc) {
  (void)doc;
  return std::nullopt;
}

void report_typed_action(crdt::Document& doc, const crdt::Heads& before, const crdt::Heads& after) {
  (void)doc, (void)before, (void)after;
}

}  // namespace kesp_ui::bound_dispatch
