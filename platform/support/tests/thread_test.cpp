#include "support/thread.h"

#include "support/channel.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ThreadName, PrefixKeepsAtMostFifteenBytesOnACharacterBoundary) {
  struct Case {
    const char* what;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"short name unchanged", "sheets-ui", "sheets-ui"},
      {"exactly fifteen bytes", "abcdefghijklmno", "abcdefghijklmno"},
      {"long name cut", "sheets-persistence-load", "sheets-persiste"},
      {"empty", "", ""},
      // "é" is two bytes at offsets 14 and 15: cutting at 15 would split it.
      {"multi-byte char at the limit", "abcdefghijklmn\xC3\xA9xyz", "abcdefghijklmn"},
      {"three-byte char straddling", "abcdefghijklm\xE2\x80\xA6z", "abcdefghijklm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(support::thread_name_prefix(c.input), c.expected);
  }
}

TEST(SpawnNamed, RunsTheBodyUnderTheShortenedName) {
  std::string seen;
  auto thread = support::spawn_named("sheets-persistence-save", [&] { seen = support::current_thread_name(); });
  ASSERT_TRUE(thread.has_value());
  thread->join();
  EXPECT_EQ(seen, "sheets-persiste");
}

TEST(SpawnNamed, AnUnusableNameStillStartsTheThread) {
  // An embedded NUL cannot reach the system intact; the body must run regardless.
  bool ran = false;
  auto thread = support::spawn_named(std::string_view("bad\0name", 8), [&] { ran = true; });
  ASSERT_TRUE(thread.has_value());
  thread->join();
  EXPECT_TRUE(ran);
}

TEST(SpawnNamed, AWorkerOwnsItsSenderAndAnswersOverTheChannel) {
  auto [tx, rx] = support::oneshot<std::string>();
  auto worker = support::spawn_named("sheets-interchange", [tx = std::move(tx)]() mutable {
    std::move(tx).send(support::current_thread_name());
  });
  ASSERT_TRUE(worker.has_value());
  EXPECT_EQ(rx.receive(), "sheets-intercha");
  worker->join();
}

}  // namespace
