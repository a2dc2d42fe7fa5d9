// What a command palette hands its application when the user runs an entry: the entry's id, how the
// action runs and the encoded action itself. The toolkit takes it from the application object after
// each event and routes it: document actions through the action registry, view operations through
// `dispatch_operation`, effects through the begin / finish / cancel lifecycle.
//
//   if (auto inv = object.take_palette_invocation()) route(inv->kind, inv->action);
#pragma once

#include <string>

#include <kesp_actions/action_description.h>
#include <kesp_actions/dispatch_kind.h>
#include <kesp_actions/encoded_action.h>

namespace kesp_ui {

struct PaletteInvocation {
  std::string id{};  // the flat action's id (its encoded address)
  kesp_actions::DispatchKind kind = kesp_actions::DispatchKind::Document;
  kesp_actions::Execution execution = kesp_actions::Execution::Immediate;
  kesp_actions::EncodedAction action{};

  friend bool operator==(const PaletteInvocation&, const PaletteInvocation&) = default;
};

}  // namespace kesp_ui
