/*
 * Carries workbook actions and operations through the action framework. Every encoder funnels
 * through `encode_record`, which writes a record's JSON into a fresh buffer and pairs it with its
 * type id, and the decoder from `sheets_action_decoder` turns a payload back into an owning
 * `SheetsTypedAction`. `dispatch_typed_action` encodes first, takes the heads from before the
 * change, and hands the caller's action to the executor in a borrowing adapter. It writes to
 * `ActionDispatchState` only after the executor succeeds.
 */
#include "actions/typed_dispatch.h"

#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include <kesp_actions/action_registry.h>
#include <kesp_actions/action_transport.h>
#include <kesp_actions/executor.h>

#include "actions/action_json.h"
#include "actions/apply.h"

namespace sheets::actions {
namespace {

using kesp_actions::ActionContext;
using kesp_actions::ActionError;
using kesp_actions::EncodedAction;

// Writes a record's JSON text into a fresh buffer. Writing into memory fails only when memory does.
template <class Record>
EncodeResult encode_record(std::string type_id, const Record& record) {
  std::string text;
  try {
    // `reserve` sits inside the try because it can itself throw `std::bad_alloc`; the catch turns
    // that, or any failure of `serialize_json`, into an `Encode` error instead of letting it
    // escape.
    text.reserve(kEncodeInitialCapacity);
    record.serialize_json(text);
  } catch (const std::exception& e) {
    return tl::unexpected(ActionError::encode(e.what()));
  }
  return EncodedAction{std::move(type_id), kesp_actions::payload_from_text(text)};
}

}  // namespace

template <class Held>
std::string SheetsActionAdapter<Held>::debug_text() const {
  return action_.debug_fmt();
}

template <class Held>
tl::expected<void, kesp_actions::ActionError> SheetsActionAdapter<Held>::apply(crdt::Document& doc) const {
  return apply_sheets_action(doc, action_);
}

// The header's `extern template` declarations tell other files not to instantiate these, so these
// two lines supply `debug_text` and `apply` for both the owning and the borrowing form.
template class SheetsActionAdapter<SheetsAction>;
template class SheetsActionAdapter<const SheetsAction&>;

EncodeResult encode_sheets_action(std::string_view type_id, const SheetsAction& action) {
  return encode_record(std::string(type_id), action);
}

EncodeResult encode_sheets_operation(std::string type_id, const SheetsOperation& operation) {
  return encode_record(std::move(type_id), operation);
}

EncodeResult encode_sheets_operation(std::string_view type_id, const SheetsOperation& operation) {
  return encode_record(std::string(type_id), operation);
}

EncodedAction encode_sheets_action_payload(const SheetsAction& action) {
  auto encoded = encode_sheets_action(kSheetsActionType, action);
  if (encoded) return std::move(*encoded);
  // The encoding error is dropped here; only the "{}" payload shows that writing failed.
  return EncodedAction{std::string(kSheetsActionType), kesp_actions::payload_from_text("{}")};
}

kesp_actions::ActionDecoder sheets_action_decoder(std::string type_id) {
  return [type_id = std::move(type_id)](std::span<const std::uint8_t> payload) -> kesp_actions::DecodeResult {
    // The bytes are viewed as characters without a copy, so `text` is valid only for this call.
    std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
    auto decoded = decode_sheets_action(text);
    if (!decoded) return tl::unexpected(ActionError::decode(type_id, decoded.error().text()));
    return std::make_unique<SheetsTypedAction>(std::move(*decoded));
  };
}

void register_action_decoder(kesp_actions::ActionRegistry& registry, std::string_view type_id) {
  std::string key(type_id);
  registry.insert(std::move(key), sheets_action_decoder(std::string(type_id)));
}

void register_sheets_action_type(kesp_actions::ActionRegistry& registry) {
  register_action_decoder(registry, kSheetsActionType);
}

std::optional<ActionContext> dispatch_context(const ActionDispatchState& state,
                                              const std::optional<ActionContext>& description) {
  if (!state.base_context) return description;
  if (!description) return state.base_context;
  return description->enriched_by(*state.base_context);
}

DispatchResult dispatch_typed_action(ActionDispatchState& state, crdt::Document& doc, std::string_view type_id,
                                     const SheetsAction& action, const std::optional<ActionContext>& description,
                                     const DispatchHooks& hooks) {
  auto encoded = encode_sheets_action(type_id, action);
  if (!encoded) return tl::unexpected(std::move(encoded.error()));

  std::optional<crdt::Heads> given_before;
  if (hooks.typed_action_before) given_before = hooks.typed_action_before(doc);
  // Heads given by the hook take precedence; either way they are read before the executor runs, so
  // they describe the document without this action.
  crdt::Heads before = given_before ? *given_before : doc.heads();

  const auto& actor_id = doc.actor().bytes;
  // The actor bytes are copied into a vector of their own, which is then moved into the executor
  // call.
  std::vector<std::uint8_t> actor(actor_id.begin(), actor_id.end());

  std::optional<ActionContext> context = dispatch_context(state, description);
  kesp_actions::LocalTransport transport;
  // The adapter borrows `action` rather than copying it, so `action` must stay alive through the
  // executor call below.
  const SheetsActionAdapter<const SheetsAction&> typed(action);
  auto outcome = context ? kesp_actions::executor::dispatch_by_with_context(doc, typed, *encoded, transport,
                                                                           std::move(actor), std::move(*context))
                         : kesp_actions::executor::dispatch_by(doc, typed, *encoded, transport, std::move(actor));
  if (!outcome) return tl::unexpected(std::move(outcome.error()));

  // Only heads the hook supplied are reported; `doc.heads()` now includes the applied change.
  if (given_before && hooks.report_typed_action) hooks.report_typed_action(doc, *given_before, doc.heads());
  // Set only when empty: after three successful dispatches it still holds the heads from before
  // the first, until the owner takes it.
  if (!state.heads_before) state.heads_before = std::move(before);
  state.last_action = std::move(*encoded);
  return {};
}

DispatchResult dispatch_sheets_action(ActionDispatchState& state, crdt::Document& doc, std::string_view type_id,
                                      const SheetsAction& action, std::optional<ActionContext> description,
                                      const DispatchHooks& hooks) {
  return dispatch_typed_action(state, doc, type_id, action, description, hooks);
}

}  // namespace sheets::actions
