// How workbook actions travel through the suite's action framework: encoded as JSON under a type id,
// decoded back by the decoder registered for "sheets.action", and dispatched to the document through the
// framework's executor with a description of where the change came from.
//
// A dispatch encodes the action once, notes the document's heads, applies the action through the executor
// and, only when that succeeds, records the heads from before the first action since they were last taken
// and the encoded form of this action. A refused action leaves `ActionDispatchState` exactly as it was.
//
// The toolkit may want to see each dispatch (the heads it wants the change recorded against, then the heads
// before and after). This module does not link the toolkit, so those two hooks come in as function
// objects (`DispatchHooks`) that the application wires to `kesp_ui::bound_dispatch`.
//
//   ActionDispatchState state;
//   auto done = dispatch_sheets_action(state, doc, "sheets.action", action, describe_sheets_action(action));
//   if (!done) status = done.error().display();
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <crdt/document.h>
#include <kesp_actions/action_context.h>
#include <kesp_actions/action_decoder.h>
#include <kesp_actions/action_error.h>
#include <kesp_actions/encoded_action.h>
#include <kesp_actions/typed_action.h>
#include <tl/expected.hpp>

#include "actions/sheets_action.h"
#include "actions/sheets_operation.h"

namespace sheets::actions {

// The type ids of the program's two kinds of encoded value. Only actions have a registered decoder;
// operations are parsed by the application object itself.
inline constexpr std::string_view kSheetsActionType = "sheets.action";
inline constexpr std::string_view kSheetsOperationType = "sheets.operation";

// Room reserved for the JSON text before writing; most actions fit.
inline constexpr std::size_t kEncodeInitialCapacity = 128;

using EncodeResult = tl::expected<kesp_actions::EncodedAction, kesp_actions::ActionError>;
using DispatchResult = tl::expected<void, kesp_actions::ActionError>;

// A `SheetsAction` behind the framework's interface: its debug text is the action's, applying validates
// and writes it, and its schema version is 0 for every action. `Held` is `SheetsAction` for an action the
// adapter owns (a decoded one) and `const SheetsAction&` for one it borrows (a dispatch applies the
// caller's action in place: copying a whole import into an owned adapter first would be for nothing).
template <class Held>
class SheetsActionAdapter final : public kesp_actions::TypedAction {
 public:
  explicit SheetsActionAdapter(Held action) : action_(std::forward<Held>(action)) {}

  std::string debug_text() const override;
  tl::expected<void, kesp_actions::ActionError> apply(crdt::Document& doc) const override;
  std::uint32_t schema_version() const override { return 0; }

  const SheetsAction& action() const { return action_; }

 private:
  Held action_;
};

using SheetsTypedAction = SheetsActionAdapter<SheetsAction>;
extern template class SheetsActionAdapter<SheetsAction>;
extern template class SheetsActionAdapter<const SheetsAction&>;

// ---- encoding

// The JSON text of the action as the payload under `type_id`; `Encode` when the text cannot be written.
EncodeResult encode_sheets_action(std::string_view type_id, const SheetsAction& action);

// The same for an operation; one form takes the type id over, the other copies it.
EncodeResult encode_sheets_operation(std::string type_id, const SheetsOperation& operation);
EncodeResult encode_sheets_operation(std::string_view type_id, const SheetsOperation& operation);
inline EncodeResult encode_sheets_operation(const char* type_id, const SheetsOperation& operation) {
  return encode_sheets_operation(std::string_view(type_id), operation);
}

// The action under "sheets.action"; should writing fail, the payload is "{}" so that callers that must
// hand something on always can (the decoder refuses it).
kesp_actions::EncodedAction encode_sheets_action_payload(const SheetsAction& action);

// ---- decoding and registration

// A decoder that owns its copy of `type_id`: it reads the payload as one JSON action (nothing but white
// space may follow) into a `SheetsTypedAction`, or gives `Decode` carrying that type id and the reader's
// message. It shares nothing, so any thread may call it.
kesp_actions::ActionDecoder sheets_action_decoder(std::string type_id);

// Registers `sheets_action_decoder` under `type_id`, replacing any decoder registered there before.
void register_action_decoder(kesp_actions::ActionRegistry& registry, std::string_view type_id);

// The program's whole registration: the action decoder under "sheets.action".
void register_sheets_action_type(kesp_actions::ActionRegistry& registry);

// ---- dispatch

struct ActionDispatchState {
  // The heads from before the first action dispatched since this was last taken (and emptied).
  std::optional<crdt::Heads> heads_before{};
  // The encoded form of the most recent action that was dispatched successfully.
  std::optional<kesp_actions::EncodedAction> last_action{};
  // Merged under every description when present.
  std::optional<kesp_actions::ActionContext> base_context{};
};

// The toolkit's view of a dispatch. An empty `typed_action_before` gives no heads, and then nothing is
// reported; `report_typed_action` receives the heads given before and the document's heads after a
// successful dispatch.
struct DispatchHooks {
  std::function<std::optional<crdt::Heads>(crdt::Document&)> typed_action_before{};
  std::function<void(crdt::Document&, const crdt::Heads& before, const crdt::Heads& after)>
      report_typed_action{};
};

// The context a dispatch is recorded with: the description alone without a base context, a copy of the
// base context without a description, the description enriched by the base context when both are
// present, and nothing when neither is (the executor then records no context).
std::optional<kesp_actions::ActionContext> dispatch_context(
    const ActionDispatchState& state, const std::optional<kesp_actions::ActionContext>& description);

// Encodes the action under `type_id`, applies it through the framework's executor to the document with a
// fresh local transport and the document's actor, and on success updates `heads_before` (when empty) and
// `last_action`. Encoding and executor errors come back unchanged and leave the state as it was.
DispatchResult dispatch_typed_action(ActionDispatchState& state, crdt::Document& doc, std::string_view type_id,
                                     const SheetsAction& action,
                                     const std::optional<kesp_actions::ActionContext>& description,
                                     const DispatchHooks& hooks = {});

// `dispatch_typed_action` with the description taken by value (as `describe_sheets_action` returns it).
DispatchResult dispatch_sheets_action(ActionDispatchState& state, crdt::Document& doc, std::string_view type_id,
                                      const SheetsAction& action,
                                      std::optional<kesp_actions::ActionContext> description,
                                      const DispatchHooks& hooks = {});

}  // namespace sheets::actions
