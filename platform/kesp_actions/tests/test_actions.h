// Typed actions and transports for the framework's own tests.
#pragma once

#include <optional>
#include <string>

#include "kesp_actions/action_transport.h"
#include "kesp_actions/typed_action.h"

namespace kesp_actions::testing {

// Writes its name under "last" in the root map, or refuses with the given error and writes nothing.
class ScriptedAction final : public TypedAction {
 public:
  explicit ScriptedAction(std::string name, std::optional<ActionError> refusal = std::nullopt)
      : name_(std::move(name)), refusal_(std::move(refusal)) {}

  std::string debug_text() const override { return "Scripted { name: \"" + name_ + "\" }"; }
  tl::expected<void, ActionError> apply(crdt::Document& doc) const override {
    if (refusal_) return tl::unexpected(*refusal_);
    if (auto put = doc.put(crdt::ROOT, "last", name_); !put)
      return tl::unexpected(ActionError::document(put.error()));
    doc.commit();
    return {};
  }
  std::uint32_t schema_version() const override { return 0; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::optional<ActionError> refusal_;
};

// A transport that refuses every record.
class ClosedTransport final : public ActionTransport {
 public:
  tl::expected<void, ActionError> send(ActionRecord) override {
    return tl::unexpected(ActionError::unknown_type("closed"));
  }
  std::size_t replica_count() const override { return 0; }
};

}  // namespace kesp_actions::testing
