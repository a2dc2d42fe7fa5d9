/*
 * LocalTransport keeps every sent record in memory and never fails.
 */
#include "kesp_actions/action_transport.h"

#include <utility>

namespace kesp_actions {

tl::expected<void, ActionError> LocalTransport::send(ActionRecord record) {
  records_.push_back(std::move(record));
  return {};
}

}  // namespace kesp_actions
