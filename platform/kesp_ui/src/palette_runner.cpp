/*
 * Runs actions chosen in a command palette. PaletteRunner takes an invocation from the app object
 * and routes it by dispatch kind. Document actions are decoded through the registry and executed
 * against the state's document. View actions go to the object's dispatch_operation. Effects start
 * an operation under a fresh random id that poll checks until it finishes. Each run clears
 * last_error_ and then sets it; a finished effect's outcome is kept in last_outcome_.
 */
#include "kesp_ui/palette_runner.h"

#include <random>
#include <utility>

#include <kesp_actions/action_transport.h>
#include <kesp_actions/executor.h>

#include "kesp_ui/bound_dispatch.h"

namespace kesp_ui {

// Each random_device word fills four bytes, low byte first: the word 0x0A0B0C0D gives 0D 0C 0B 0A.
OperationId random_operation_id() {
  std::random_device source;
  OperationId id{};
  for (std::size_t i = 0; i < id.size(); i += 4) {
    const std::uint32_t word = source();
    for (std::size_t k = 0; k < 4; ++k) id[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
  return id;
}

// Returns nothing on success and display text for a decode or execution failure.
std::optional<std::string> dispatch_document_action(const kesp_actions::ActionRegistry& registry, State& state,
                                                    kesp_actions::EncodedAction action) {
  auto typed = registry.decode(action);
  if (!typed) return typed.error().display();
  crdt::Document& doc = state.document;
  // The heads are captured before dispatch so that the report covers exactly this action's change;
  // without them nothing is reported.
  const std::optional<crdt::Heads> before = bound_dispatch::typed_action_before(doc);
  kesp_actions::LocalTransport transport;
  const auto& actor = doc.actor().bytes;
  auto done = kesp_actions::executor::dispatch_by(doc, **typed, std::move(action), transport,
                                                  std::vector<std::uint8_t>(actor.begin(), actor.end()));
  if (!done) return done.error().display();
  if (before) bound_dispatch::report_typed_action(doc, *before, doc.heads());
  return std::nullopt;
}

// Does nothing when the object holds no invocation.
void PaletteRunner::take_and_run(const kesp_actions::ActionRegistry* registry, AppObject& object, State& state) {
  if (std::optional<PaletteInvocation> invocation = object.take_palette_invocation()) {
    run(registry, object, state, std::move(*invocation));
  }
}

void PaletteRunner::run(const kesp_actions::ActionRegistry* registry, AppObject& object, State& state,
                        PaletteInvocation invocation) {
  // The reset keeps an error from an earlier run from being shown for this one.
  last_error_.reset();
  // This is generic over the result types; anything that is neither an error nor not-handled
  // counts as success.
  const auto error_of = [](const auto& result) -> std::optional<std::string> {
    if (const auto* e = std::get_if<OperationError>(&result)) return e->message;
    if (std::holds_alternative<OperationNotHandled>(result)) return std::string("the action was not handled");
    return std::nullopt;
  };
  switch (invocation.kind) {
    case kesp_actions::DispatchKind::Document:
      if (registry == nullptr) {
        last_error_ = "no action registry to decode the action";
        return;
      }
      last_error_ = dispatch_document_action(*registry, state, std::move(invocation.action));
      return;
    case kesp_actions::DispatchKind::View:
      last_error_ = error_of(object.dispatch_operation(state, invocation.kind, invocation.action));
      return;
    case kesp_actions::DispatchKind::Effect: {
      const OperationId id = make_id_();
      const BeginResult begun = object.begin_operation(state, id, invocation.kind, invocation.action);
      last_error_ = error_of(begun);
      if (std::holds_alternative<BeginPending>(begun)) {
        // An earlier effect still pending is no longer asked for: the object refuses a second import or
        // export while one runs, so only a finished one can be replaced here.
        pending_ = id;
      }
      return;
    }
  }
}

void PaletteRunner::poll(AppObject& object, State& state) {
  if (!pending_) return;
  // The object is asked about the pending id on every poll; an outcome ends the wait and is kept,
  // and no outcome leaves the id pending.
  if (std::optional<OperationOutcome> outcome = object.cancel_operation(state, *pending_, false)) {
    last_outcome_ = std::move(outcome);
    pending_.reset();
  }
}

}  // namespace kesp_ui
