// Runs what an application object's command palette hands over, the way the frame driver does after
// every event: a document action is decoded through the action registry and applied with the executor
// (inside the bound-dispatch hooks); a view operation goes to `dispatch_operation`; an effect is begun
// under a fresh random 16-byte id and, while it is pending, asked for its outcome once per frame
// (`cancel_operation(id, false)`) until one arrives.
//
//   kesp_ui::PaletteRunner runner;
//   runner.take_and_run(&app.action_registry(), object, state);   // after each event
//   runner.poll(object, state);                                     // once per frame
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <kesp_actions/action_registry.h>

#include "kesp_ui/app_object.h"
#include "kesp_ui/operation.h"
#include "kesp_ui/palette_invocation.h"
#include "kesp_ui/state.h"

namespace kesp_ui {

// 16 bytes from the system's random source.
OperationId random_operation_id();

class PaletteRunner {
 public:
  explicit PaletteRunner(std::function<OperationId()> make_id = random_operation_id) : make_id_(std::move(make_id)) {}

  // Takes the object's palette invocation, when it has one, and runs it. Without a registry a document
  // action cannot be decoded and fails.
  void take_and_run(const kesp_actions::ActionRegistry* registry, AppObject& object, State& state);
  void run(const kesp_actions::ActionRegistry* registry, AppObject& object, State& state, PaletteInvocation invocation);
  // Asks for the outcome of the pending effect, once.
  void poll(AppObject& object, State& state);

  // The effect begun and not yet ended.
  const std::optional<OperationId>& pending() const { return pending_; }
  // The outcome of the last effect, and why the last invocation failed, if it did.
  const std::optional<OperationOutcome>& last_outcome() const { return last_outcome_; }
  const std::optional<std::string>& last_error() const { return last_error_; }

 private:
  std::function<OperationId()> make_id_;
  std::optional<OperationId> pending_;
  std::optional<OperationOutcome> last_outcome_;
  std::optional<std::string> last_error_;
};

}  // namespace kesp_ui

namespace kesp_ui {

// Decodes a document action through `registry` and applies it to the state's document with the
// executor, inside the bound-dispatch hooks; the error text when it was not applied.
std::optional<std::string> dispatch_document_action(const kesp_actions::ActionRegistry& registry, State& state,
                                                    kesp_actions::EncodedAction action);

}  // namespace kesp_ui
