// Operations that the suite hands an application object through the action framework, outside the
// document's actions: a direct dispatch, and a two-phase lifecycle (begin, then finish or cancel) for
// work that outlives the call, such as a file dialog followed by a background export.
//
// The toolkit picks a 16-byte id per lifecycle operation; the application stores and compares it. An
// operation ends with an outcome that the toolkit collects through `cancel_operation`.
//
//   BeginResult r = app.begin_operation(state, id, kesp_actions::DispatchKind::Effect, encoded);
//   if (std::holds_alternative<BeginPending>(r)) { /* later */ app.cancel_operation(state, id, false); }
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace kesp_ui {

using OperationId = std::array<std::uint8_t, 16>;

struct OperationSucceeded {
  OperationId id{};
  friend bool operator==(const OperationSucceeded&, const OperationSucceeded&) = default;
};
struct OperationCancelled {
  OperationId id{};
  std::string message;
  friend bool operator==(const OperationCancelled&, const OperationCancelled&) = default;
};
struct OperationFailed {
  OperationId id{};
  std::string code;     // e.g. "sheets.io_failed"
  std::string message;
  std::optional<std::string> detail;
  bool disconnected = false;  // the other side went away before answering
  friend bool operator==(const OperationFailed&, const OperationFailed&) = default;
};
using OperationOutcome = std::variant<OperationSucceeded, OperationCancelled, OperationFailed>;

struct OperationNotHandled {
  friend bool operator==(OperationNotHandled, OperationNotHandled) = default;
};
struct OperationError {
  std::string message;
  friend bool operator==(const OperationError&, const OperationError&) = default;
};

// The answer of a direct dispatch.
struct DispatchHandled {
  friend bool operator==(DispatchHandled, DispatchHandled) = default;
};
using DispatchResult = std::variant<DispatchHandled, OperationNotHandled, OperationError>;

// The answer of a begin: it continues (collect the outcome later), or it is already complete.
struct BeginPending {
  friend bool operator==(BeginPending, BeginPending) = default;
};
struct BeginCompleted {
  friend bool operator==(BeginCompleted, BeginCompleted) = default;
};
using BeginResult = std::variant<BeginPending, OperationNotHandled, OperationError, BeginCompleted>;

// A direct dispatch seen as a finished operation.
using OperationResult = std::variant<BeginCompleted, OperationNotHandled, OperationError>;

}  // namespace kesp_ui
