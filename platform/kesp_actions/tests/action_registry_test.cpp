/*
 * Tests ActionRegistry lookup, replacement, empty decoders, moves and concurrent decoding, using
 * decoders that build ScriptedAction objects named from a tag and the payload.
 */
#include "kesp_actions/action_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "test_actions.h"

namespace kesp_actions {
namespace {

using testing::ScriptedAction;

// A decoder that names its actions after `tag` and keeps `keepalive` for as long as it exists.
ActionDecoder tagged_decoder(std::string tag, std::shared_ptr<int> keepalive = nullptr) {
  // keepalive is copied into the lambda, so its use count shows whether the registry still holds
  // this decoder.
  return [tag = std::move(tag), keepalive](std::span<const std::uint8_t> payload) -> DecodeResult {
    // An empty payload gives a decode error, so tests can check that decoder errors pass through
    // unchanged.
    if (payload.empty()) return tl::unexpected(ActionError::decode(tag, "empty payload"));
    return std::make_unique<ScriptedAction>(tag + ":" + std::string(payload.begin(), payload.end()));
  };
}

std::string decoded_name(const DecodeResult& result) {
  if (!result) return "error: " + result.error().display();
  // Every decoder in this file builds a ScriptedAction, which is what makes this cast hold.
  return static_cast<const ScriptedAction&>(**result).name();
}

TEST(ActionRegistry, UnknownTypeNamesTheTypeId) {
  ActionRegistry registry;
  // An unregistered type id gives unknown_type naming that id, both before and after another type
  // is registered.
  EXPECT_EQ(registry.decode("sheets.action", payload_from_text("{}")).error(),
            ActionError::unknown_type("sheets.action"));
  registry.insert("sheets.action", tagged_decoder("first"));
  EXPECT_EQ(registry.decode(EncodedAction{"sheets.operation", payload_from_text("{}")}).error(),
            ActionError::unknown_type("sheets.operation"));
  EXPECT_TRUE(registry.contains("sheets.action"));
  EXPECT_FALSE(registry.contains("sheets.operation"));
}

TEST(ActionRegistry, InsertReplacesAndDropsTheEarlierDecoder) {
  ActionRegistry registry;
  auto first_alive = std::make_shared<int>(0);
  registry.insert("sheets.action", tagged_decoder("first", first_alive));
  EXPECT_EQ(decoded_name(registry.decode("sheets.action", payload_from_text("x"))), "first:x");
  // One reference is the local pointer and the other is the copy inside the registered decoder.
  EXPECT_EQ(first_alive.use_count(), 2);

  registry.insert("sheets.action", tagged_decoder("second"));
  EXPECT_EQ(first_alive.use_count(), 1);  // the registry no longer holds the first decoder
  EXPECT_EQ(registry.size(), 1u);
  EXPECT_EQ(decoded_name(registry.decode("sheets.action", payload_from_text("x"))), "second:x");
}

TEST(ActionRegistry, DecoderErrorsPassThroughUnchanged) {
  ActionRegistry registry;
  registry.insert("sheets.action", tagged_decoder("sheets.action"));
  EXPECT_EQ(registry.decode("sheets.action", {}).error(),
            ActionError::decode("sheets.action", "empty payload"));
  // An empty ActionDecoder is stored, but decoding through it gives unknown_type, the same as an
  // absent entry.
  registry.insert("empty", ActionDecoder{});
  EXPECT_EQ(registry.decode("empty", payload_from_text("x")).error(), ActionError::unknown_type("empty"));
}

TEST(ActionRegistry, MovingHandsTheDecodersOver) {
  ActionRegistry source;
  source.insert("sheets.action", tagged_decoder("moved"));
  ActionRegistry target(std::move(source));
  EXPECT_EQ(decoded_name(target.decode("sheets.action", payload_from_text("x"))), "moved:x");
  ActionRegistry assigned;
  assigned.insert("other", tagged_decoder("dropped"));
  // Move assignment drops the target's own decoders and takes the source's.
  assigned = std::move(target);
  EXPECT_FALSE(assigned.contains("other"));
  EXPECT_TRUE(assigned.contains("sheets.action"));
}

TEST(ActionRegistry, DecodesFromManyThreadsWhileDecodersAreReplaced) {
  ActionRegistry registry;
  registry.insert("t", tagged_decoder("a"));
  std::atomic<int> failures{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    // Readers decode while the main thread keeps swapping "t" between decoders tagged a and b;
    // each result must come from one whole decoder, never a missing or mixed one.
    readers.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        std::string name = decoded_name(registry.decode("t", payload_from_text("p")));
        if (name != "a:p" && name != "b:p") ++failures;
      }
    });
  }
  for (int i = 0; i < 200; ++i) registry.insert("t", tagged_decoder(i % 2 ? "a" : "b"));
  for (auto& t : readers) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace kesp_actions
