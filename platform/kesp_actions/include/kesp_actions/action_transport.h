// Where applied actions go after the executor has applied them to the local document: the record of
// each action (its encoded form, the actor that made it, its context and the schema version of its
// payload) is handed to a transport, which may keep it, replicate it or forward it.
//
// `LocalTransport` is the transport of a single replica: it keeps the records it was handed, in order,
// and reaches exactly one replica, this one.
//
//   kesp_actions::LocalTransport transport;
//   transport.send(record);
//   transport.replica_count();   // 1
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <tl/expected.hpp>
#include <vector>

#include "kesp_actions/action_context.h"
#include "kesp_actions/action_error.h"
#include "kesp_actions/encoded_action.h"

namespace kesp_actions {

struct ActionRecord {
  EncodedAction action{};
  std::vector<std::uint8_t> actor{};
  std::optional<ActionContext> context{};
  std::uint32_t schema_version = 0;
  friend bool operator==(const ActionRecord&, const ActionRecord&) = default;
};

class ActionTransport {
 public:
  virtual ~ActionTransport() = default;

  virtual tl::expected<void, ActionError> send(ActionRecord record) = 0;
  // How many replicas a sent record reaches, this one included.
  virtual std::size_t replica_count() const = 0;

 protected:
  ActionTransport() = default;
  ActionTransport(const ActionTransport&) = default;
  ActionTransport& operator=(const ActionTransport&) = default;
};

class LocalTransport final : public ActionTransport {
 public:
  LocalTransport() = default;

  tl::expected<void, ActionError> send(ActionRecord record) override;
  std::size_t replica_count() const override { return 1; }

  const std::vector<ActionRecord>& records() const { return records_; }

 private:
  std::vector<ActionRecord> records_;
};

}  // namespace kesp_actions
