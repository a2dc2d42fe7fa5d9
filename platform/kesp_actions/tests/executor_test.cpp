/*
 * Tests that dispatch applies the action, sends one record with or without context, and stops on
 * errors. ScriptedAction writes its name under "last", which last_written reads back.
 */
#include "kesp_actions/executor.h"

#include <gtest/gtest.h>

#include "test_actions.h"

namespace kesp_actions {
namespace {

using testing::ClosedTransport;
using testing::ScriptedAction;

// A fixed actor id gives each test document the same identity on every run.
crdt::ActorId fixed_actor() {
  crdt::ActorId actor;
  actor.bytes.fill(7);
  return actor;
}

// Returns nullopt when "last" is missing or is not a string scalar, so a wrong type shows up as a
// failed comparison.
std::optional<std::string> last_written(crdt::Document& doc) {
  auto got = doc.get(crdt::ROOT, "last");
  if (!got || !*got) return std::nullopt;
  const auto* scalar = std::get_if<crdt::Scalar>(&**got);
  const auto* text = scalar ? std::get_if<std::string>(scalar) : nullptr;
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

const EncodedAction encoded{"sheets.action", payload_from_text("{\"AddSheet\":{}}")};
const std::vector<std::uint8_t> actor_bytes{1, 2, 3};

TEST(Executor, AppliesThenHandsTheRecordToTheTransport) {
  const ActionContext context{.label = "Add sheet",
                              .application = ApplicationRef{"org.kesp.Sheets", "Sheets"}};
  struct Case {
    const char* what;
    bool with_context;
    std::optional<ActionContext> expected_context;
  };
  // The two entry points should differ only in the context carried by the record.
  const Case cases[] = {
      {"dispatch_by carries no context", false, std::nullopt},
      {"dispatch_by_with_context carries the context", true, context},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    crdt::Document doc(fixed_actor());
    LocalTransport transport;
    ScriptedAction action("added");
    auto done = c.with_context ? executor::dispatch_by_with_context(doc, action, encoded, transport,
                                                                    actor_bytes, context)
                               : executor::dispatch_by(doc, action, encoded, transport, actor_bytes);
    ASSERT_TRUE(done.has_value()) << done.error().display();
    // LocalTransport is expected to report one replica.
    EXPECT_EQ(done->replicas, 1u);
    EXPECT_EQ(last_written(doc), "added");
    ASSERT_EQ(transport.records().size(), 1u);
    // The schema version 0 comes from ScriptedAction.
    EXPECT_EQ(transport.records()[0], (ActionRecord{encoded, actor_bytes, c.expected_context, 0}));
  }
}

TEST(Executor, ReturnsTheApplyErrorUnchangedAndSendsNothing) {
  const ActionError refusals[] = {
      ActionError::refused("sheet name is empty, too long, or contains control characters"),
      ActionError::document(crdt::Error{"unknown object"}),
  };
  for (const ActionError& refusal : refusals) {
    SCOPED_TRACE(refusal.display());
    crdt::Document doc(fixed_actor());
    // Heads are taken before dispatch, so the test can show that a refused apply leaves the
    // document untouched.
    const crdt::Heads before = doc.heads();
    LocalTransport transport;
    ScriptedAction action("never", refusal);
    auto done =
        executor::dispatch_by_with_context(doc, action, encoded, transport, actor_bytes, ActionContext{});
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), refusal);
    EXPECT_TRUE(transport.records().empty());
    EXPECT_EQ(doc.heads(), before);
  }
}

TEST(Executor, TransportFailureIsReturnedAfterTheApply) {
  crdt::Document doc(fixed_actor());
  ClosedTransport transport;
  ScriptedAction action("applied");
  // ClosedTransport refuses only after the apply has written, so the error comes back while the
  // document keeps the change.
  auto done = executor::dispatch_by(doc, action, encoded, transport, actor_bytes);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), ActionError::unknown_type("closed"));
  EXPECT_EQ(last_written(doc), "applied");
}

}  // namespace
}  // namespace kesp_actions
