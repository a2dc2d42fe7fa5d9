// Hooks around a typed action dispatch: before it, the toolkit may hand out the heads it wants the
// dispatch to be recorded against; after a successful dispatch, the caller reports the heads before
// (as given) and after. This toolkit keeps no history of its own, so it asks for nothing and records
// nothing; callers still follow the protocol so that a toolkit with history can be dropped in.
//
//   auto before = kesp_ui::bound_dispatch::typed_action_before(doc);   // std::nullopt here
//   ... dispatch ...
//   if (before) kesp_ui::bound_dispatch::report_typed_action(doc, *before, doc.heads());
#pragma once

#include <optional>

#include <crdt/document.h>

namespace kesp_ui::bound_dispatch {

std::optional<crdt::Heads> typed_action_before(crdt::Document& doc);
void report_typed_action(crdt::Document& doc, const crdt::Heads& before, const crdt::Heads& after);

}  // namespace kesp_ui::bound_dispatch
