/*
 * Dispatches a typed action: run applies it to the document, then packs the encoded form, actor
 * and optional context into a record and hands that record to the transport. The two public entry
 * points differ only in whether a context is attached.
 */
#include "kesp_actions/executor.h"

#include <optional>
#include <utility>

namespace kesp_actions::executor {
namespace {

tl::expected<DispatchOutcome, ActionError> run(crdt::Document& doc, const TypedAction& action,
                                               EncodedAction encoded, ActionTransport& transport,
                                               std::vector<std::uint8_t> actor,
                                               std::optional<ActionContext> context) {
  // An apply error returns before any record exists, so nothing is sent.
  if (auto applied = action.apply(doc); !applied) return tl::unexpected(std::move(applied.error()));
  ActionRecord record{std::move(encoded), std::move(actor), std::move(context), action.schema_version()};
  // The document has already been changed at this point, and a send failure does not undo the
  // apply.
  if (auto sent = transport.send(std::move(record)); !sent) return tl::unexpected(std::move(sent.error()));
  // The replica count is read from the transport only after a successful send.
  return DispatchOutcome{transport.replica_count()};
}

}  // namespace

tl::expected<DispatchOutcome, ActionError> dispatch_by(crdt::Document& doc, const TypedAction& action,
                                                       EncodedAction encoded, ActionTransport& transport,
                                                       std::vector<std::uint8_t> actor) {
  return run(doc, action, std::move(encoded), transport, std::move(actor), std::nullopt);
}

tl::expected<DispatchOutcome, ActionError> dispatch_by_with_context(
    crdt::Document& doc, const TypedAction& action, EncodedAction encoded, ActionTransport& transport,
    std::vector<std::uint8_t> actor, ActionContext context) {
  return run(doc, action, std::move(encoded), transport, std::move(actor), std::move(context));
}

}  // namespace kesp_actions::executor
