// Runs one typed action: applies it to the document through its own apply operation, then hands the
// record (encoded form, actor, context) to the transport.
//
// A failed apply is returned exactly as the action reported it and nothing reaches the transport; the
// document is left as the apply left it. The two entry points differ only in the context the record
// carries: none, or the given one.
//
//   kesp_actions::LocalTransport transport;
//   auto done = kesp_actions::executor::dispatch_by(doc, typed, encoded, transport, actor);
#pragma once

#include <crdt/document.h>

#include <cstddef>
#include <cstdint>
#include <tl/expected.hpp>
#include <vector>

#include "kesp_actions/action_context.h"
#include "kesp_actions/action_error.h"
#include "kesp_actions/action_transport.h"
#include "kesp_actions/encoded_action.h"
#include "kesp_actions/typed_action.h"

namespace kesp_actions {

// What a successful dispatch did beyond the apply: how many replicas the record reached.
struct DispatchOutcome {
  std::size_t replicas = 0;
  friend bool operator==(const DispatchOutcome&, const DispatchOutcome&) = default;
};

namespace executor {

tl::expected<DispatchOutcome, ActionError> dispatch_by(crdt::Document& doc, const TypedAction& action,
                                                       EncodedAction encoded, ActionTransport& transport,
                                                       std::vector<std::uint8_t> actor);

tl::expected<DispatchOutcome, ActionError> dispatch_by_with_context(
    crdt::Document& doc, const TypedAction& action, EncodedAction encoded, ActionTransport& transport,
    std::vector<std::uint8_t> actor, ActionContext context);

}  // namespace executor
}  // namespace kesp_actions
