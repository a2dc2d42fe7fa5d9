// What turns an encoded action's payload back into a typed action, named apart from the registry that
// keeps the decoders, so that code which only builds or registers decoders does not compile the
// registry's locking and lookup table.
//
//   kesp_actions::ActionDecoder decoder = [](std::span<const std::uint8_t> payload) { ... };
//   registry.insert("sheets.action", std::move(decoder));
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <tl/expected.hpp>

#include "kesp_actions/action_error.h"
#include "kesp_actions/typed_action.h"

namespace kesp_actions {

class ActionRegistry;

using DecodeResult = tl::expected<TypedActionPtr, ActionError>;
// A decoder owns everything it needs (its own copy of the type id, for instance): it outlives the
// call that registered it and may run on any thread.
using ActionDecoder = std::function<DecodeResult(std::span<const std::uint8_t> payload)>;

}  // namespace kesp_actions
