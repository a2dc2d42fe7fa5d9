#include "support/thread.h"

#include "support/channel.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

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

TEST(SpawnNamed, AJoiningThreadIsJoinedWhenItIsReplacedOrLetGo) {
  std::atomic<bool> first_done = false;
  std::atomic<bool> second_done = false;
  std::atomic<bool> release = false;
  {
    // The first body outlives its spawn by a little, so a handle that let go without joining is seen.
    auto first = support::spawn_named<std::jthread>("sheets-first", [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      first_done = true;
    });
    ASSERT_TRUE(first.has_value());
    std::jthread held = std::move(*first);
    auto second = support::spawn_named<std::jthread>("sheets-second", [&] {
      while (!release) std::this_thread::yield();
      second_done = true;
    });
    ASSERT_TRUE(second.has_value());
    held = std::move(*second);  // joins the first before taking the second
    EXPECT_TRUE(first_done);
    EXPECT_FALSE(second_done);
    release = true;
  }
  EXPECT_TRUE(second_done);
}

TEST(RunParts, RunsEveryPartOnceAtOnceAndThrowsWhatAPartThrew) {
  constexpr std::size_t kParts = 4;
  std::atomic<int> runs[kParts] = {};
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::atomic<std::size_t> waiting{0};
  support::run_parts(kParts, [&](std::size_t part) {
    ++runs[part];
    {
      const std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
    }
    // Every part waits for all the others: the parts must run at once.
    ++waiting;
    while (waiting.load() < kParts) std::this_thread::yield();
  });
  for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
  EXPECT_EQ(threads.size(), kParts);
  EXPECT_TRUE(threads.contains(std::this_thread::get_id())) << "part 0 runs on the calling thread";

  std::atomic<int> ended{0};
  EXPECT_THROW(support::run_parts(kParts,
                                  [&](std::size_t part) {
                                    ++ended;
                                    if (part == 2) throw std::runtime_error("part 2");
                                  }),
               std::runtime_error);
  EXPECT_EQ(ended.load(), static_cast<int>(kParts)) << "every part ended before the throw";
}

// The threads that ran parts are kept for later calls: a part that runs parts of its own gets threads
// besides those busy with its caller, and a child process, which has none of its parent's threads, still
// runs every part.
TEST(RunParts, PartsOfPartsRunAtOnceAndAChildProcessRunsItsParts) {
  constexpr std::size_t kParts = 4;
  // Each part waits for all the parts of its call: false after a few seconds of waiting.
  const auto all_at_once = [](auto&& body) {
    std::atomic<std::size_t> waiting{0};
    std::atomic<bool> met{true};
    support::run_parts(kParts, [&](std::size_t part) {
      body(part);
      ++waiting;
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (waiting.load() < kParts) {
        if (std::chrono::steady_clock::now() > limit) {
          met = false;
          return;
        }
        std::this_thread::yield();
      }
    });
    return met.load();
  };
  std::atomic<int> inner_met{0};
  EXPECT_TRUE(all_at_once([&](std::size_t) { inner_met += all_at_once([](std::size_t) {}) ? 1 : 0; }));
  EXPECT_EQ(inner_met.load(), static_cast<int>(kParts));

  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    alarm(20);  // a child that hangs ends, and fails
    std::atomic<std::size_t> runs{0};
    support::run_parts(kParts, [&](std::size_t) { ++runs; });
    _exit(runs.load() == kParts ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

}  // namespace
