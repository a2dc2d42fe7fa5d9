// What the frame driver does with a command palette's invocation: a document action decoded and
// applied, a view operation dispatched, an effect begun under a fresh id and asked for its outcome once
// per frame until it has one.
#include "kesp_ui/palette_runner.h"

#include <gtest/gtest.h>

#include "frame_driver.h"

namespace kesp_ui {
namespace {

// Writes "ran" = the payload's text into the document's root.
class WriteAction final : public kesp_actions::TypedAction {
 public:
  // Keeps the decoded payload text as given; it becomes both what apply writes and the trigger for
  // refusal.
  explicit WriteAction(std::string text) : text_(std::move(text)) {}
  std::string debug_text() const override { return "Write " + text_; }
  tl::expected<void, kesp_actions::ActionError> apply(crdt::Document& doc) const override {
    // The payload "refuse" makes apply fail with the message "refused here", which the test
    // expects to find as the runner's last_error.
    if (text_ == "refuse") return tl::unexpected(kesp_actions::ActionError::refused("refused here"));
    (void)doc.put(crdt::ROOT, "ran", crdt::Scalar{text_});
    doc.commit();
    return {};
  }
  std::uint32_t schema_version() const override { return 0; }

 private:
  std::string text_;
};

// An object whose palette hands over what the test queued, and whose operations are recorded; an
// effect reaches its outcome on the third request for it.
class OperationsApp final : public AppObject {
 public:
  // Filled by deliver_with and emptied by take_palette_invocation, so each Enter hands over at
  // most one invocation.
  std::optional<PaletteInvocation> queued;
  std::vector<std::string> dispatched;
  std::vector<OperationId> begun;
  int outcome_requests = 0;

  std::string_view type_name() const override { return "test::OperationsApp"; }
  // std::exchange returns what was queued and leaves nullopt behind, so a second request before
  // the next deliver_with gets nothing.
  std::optional<PaletteInvocation> take_palette_invocation() override { return std::exchange(queued, std::nullopt); }
  // Records the payload text unchanged, so the test can check that a view invocation reached here
  // with its exact bytes.
  DispatchResult dispatch_operation(State&, kesp_actions::DispatchKind, const kesp_actions::EncodedAction& a) override {
    dispatched.emplace_back(a.payload_text());
    return DispatchHandled{};
  }
  BeginResult begin_operation(State&, const OperationId& id, kesp_actions::DispatchKind,
                              const kesp_actions::EncodedAction&) override {
    // Keeps the id the runner chose so the test can compare it with the runner's pending() and
    // final outcome.
    begun.push_back(id);
    return BeginPending{};
  }
  // Expects only polling, never a cancel. Requests 1 and 2 return nothing and request 3 returns
  // success, so frames 1, 2, 3 bring the counter to 1, 2, 3; frame 4 must not ask again.
  std::optional<OperationOutcome> cancel_operation(State&, const OperationId& id, bool cancel) override {
    EXPECT_FALSE(cancel);
    if (++outcome_requests < 3) return std::nullopt;
    return OperationSucceeded{id};
  }
};

// Every invocation targets the same object and runs Immediate; only kind, type id and payload vary
// between steps.
PaletteInvocation invocation(kesp_actions::DispatchKind kind, std::string type_id, std::string_view payload) {
  return {"sheets.workbook#x", kind, kesp_actions::Execution::Immediate,
          {std::move(type_id), kesp_actions::payload_from_text(payload)}};
}

struct PaletteRunnerTest : ::testing::Test {
  OperationsApp object;
  State state;
  app::App launcher;
  // Declared after object and state, so both are constructed before the driver that receives them.
  FrameDriver driver{object, state, TextRenderer::deterministic(), Theme{}, Size{400, 300}};

  void SetUp() override {
    // The decoder turns the payload bytes into WriteAction's text, so "hello" writes and "refuse"
    // refuses; "unknown.type" has no decoder.
    launcher.action_registry_mut().insert("test.action", [](std::span<const std::uint8_t> payload) {
      return kesp_actions::DecodeResult(
          std::make_unique<WriteAction>(std::string(payload.begin(), payload.end())));
    });
    driver.set_app(launcher);
  }
  // Queues first, then presses Enter; the driver is expected to take the invocation while handling
  // that key.
  void deliver_with(PaletteInvocation inv) {
    object.queued = std::move(inv);
    driver.deliver(KeyEvent::press(NamedKey::Enter), support::Instant{});
  }
};

TEST_F(PaletteRunnerTest, EachKindGoesItsWay) {
  deliver_with(invocation(kesp_actions::DispatchKind::Document, "test.action", "hello"));
  EXPECT_FALSE(driver.palette_runner().last_error());
  const auto ran = state.document.get(crdt::ROOT, "ran");
  ASSERT_TRUE(ran && *ran);

  deliver_with(invocation(kesp_actions::DispatchKind::Document, "test.action", "refuse"));
  EXPECT_EQ(driver.palette_runner().last_error(), "refused here");
  deliver_with(invocation(kesp_actions::DispatchKind::Document, "unknown.type", "x"));
  // Only the presence of an error is checked for an undecodable type, not its wording.
  EXPECT_TRUE(driver.palette_runner().last_error());

  deliver_with(invocation(kesp_actions::DispatchKind::View, "test.operation", "\"Toggle\""));
  EXPECT_EQ(object.dispatched, std::vector<std::string>{"\"Toggle\""});

  deliver_with(invocation(kesp_actions::DispatchKind::Effect, "test.operation", "{}"));
  ASSERT_EQ(object.begun.size(), 1u);
  EXPECT_EQ(driver.palette_runner().pending(), object.begun[0]);
  // Right after beginning, the effect has not been polled yet.
  EXPECT_EQ(object.outcome_requests, 0) << "asked for only from the next frame on";
  // Four frames: the expected count is min(frame, 3), that is 1, 2, 3, 3, since the third request
  // yields the outcome and clears pending.
  for (int frame = 1; frame <= 4; ++frame) {
    driver.frame(support::Instant{});
    EXPECT_EQ(object.outcome_requests, std::min(frame, 3)) << "once per frame, until the outcome";
  }
  EXPECT_FALSE(driver.palette_runner().pending());
  EXPECT_EQ(driver.palette_runner().last_outcome(), OperationOutcome(OperationSucceeded{object.begun[0]}));
}

TEST(RandomOperationId, IsFreshEachTime) {
  // Two calls in a row must give different ids.
  EXPECT_NE(random_operation_id(), random_operation_id());
}

}  // namespace
}  // namespace kesp_ui
