// A save campaign: a child process edits a large workbook and saves it again and again until it is killed
// with SIGKILL at a random moment; this repeats, each child starting from the file the last one left.
// After every kill the workbook file loads and is exactly one of the states a child saved (or the state
// it started from), and the temporary files that killed saves leave behind are removed by a later save.
//
// The moments are drawn from a seed, printed at the start; SHEETS_SAVE_KILL_SEED repeats a campaign.
// The suite runs a short campaign; SHEETS_SAVE_KILLS sets the number of kills (200 for the full one).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "doc/cells.h"
#include "doc/persistence_worker.h"
#include "doc/sheet_list.h"
#include "persistence_fixture.h"

namespace sheets::doc {
namespace {

using namespace sheets::doc::testing;
using Clock = std::chrono::steady_clock;

constexpr int kSuiteKills = 16;

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

// The child tells the parent, in one write each (well below what a pipe writes at once), the heads it is
// about to save ('H', a count, the hashes) and that a save has ended ('S').
void send_heads(int fd, const crdt::Heads& heads) {
  std::vector<std::uint8_t> message(2 + heads.size() * 32);
  message[0] = 'H';
  message[1] = static_cast<std::uint8_t>(heads.size());
  for (std::size_t i = 0; i < heads.size(); ++i) {
    std::copy(heads[i].bytes.begin(), heads[i].bytes.end(), message.begin() + 2 + static_cast<std::ptrdiff_t>(i * 32));
  }
  [[maybe_unused]] const ssize_t n = ::write(fd, message.data(), message.size());
}

void send_saved(int fd) {
  const std::uint8_t message = 'S';
  [[maybe_unused]] const ssize_t n = ::write(fd, &message, 1);
}

struct ChildReport {
  std::vector<crdt::Heads> announced;
  int saves_ended = 0;
};

// Reads messages until the child's end of the pipe closes, or only until `saves` saves have ended.
ChildReport receive_report(int fd, int saves = -1) {
  ChildReport report;
  auto read_exactly = [fd](std::uint8_t* out, std::size_t size) {
    for (std::size_t got = 0; got < size;) {
      const ssize_t n = ::read(fd, out + got, size - got);
      if (n == 0 || (n < 0 && errno != EINTR)) return false;
      if (n > 0) got += static_cast<std::size_t>(n);
    }
    return true;
  };
  std::uint8_t kind = 0;
  while (report.saves_ended != saves && read_exactly(&kind, 1)) {
    if (kind == 'S') {
      ++report.saves_ended;
      continue;
    }
    std::uint8_t count = 0;
    if (!read_exactly(&count, 1)) break;
    crdt::Heads heads(count);
    for (auto& head : heads) {
      if (!read_exactly(head.bytes.data(), head.bytes.size())) return report;
    }
    report.announced.push_back(std::move(heads));
  }
  return report;
}

// The child: rounds of a few edits (inputs, formulas, clears, now and then a new sheet) each followed
// by a save, until it is killed. Before each save it tells the parent the heads it is about to write.
[[noreturn]] void edit_and_save(crdt::Document doc, const fs::path& store, std::uint64_t seed, int fd) {
  std::mt19937_64 rng(seed);
  for (std::uint64_t round = 1; round < 10'000; ++round) {
    const std::uint64_t sheets = sheet_count(doc);
    const int edits = 1 + static_cast<int>(rng() % 50);
    for (int e = 0; e < edits; ++e) {
      const auto sheet = rng() % sheets;
      const auto col = static_cast<std::uint32_t>(rng() % 120);
      const auto row = static_cast<std::uint32_t>(rng() % 200);
      std::string raw;
      switch (rng() % 4) {
        case 0: raw = std::to_string(rng() % 100'000); break;
        case 1: raw = "=A1+" + std::to_string(rng() % 1000); break;
        case 2: raw = "text " + std::to_string(round); break;
        default: break;  // a clear
      }
      if (!write_cell_input(doc, sheet, col, row, raw)) ::_exit(3);
    }
    if (rng() % 16 == 0 && !append_sheet(doc, "Sheet" + std::to_string(sheets + 1), "id-" + std::to_string(rng()))) {
      ::_exit(3);
    }
    const crdt::Heads heads = doc.heads();
    send_heads(fd, heads);
    save_workbook_file(SaveJob{support::oneshot<PersistenceMessage>().first, store, doc.fork(), heads, round});
    send_saved(fd);
  }
  ::_exit(0);
}

TEST(SaveCrash, CampaignOfRandomKillsWhileEditingAndSaving) {
  const std::uint64_t seed = env_number("SHEETS_SAVE_KILL_SEED", std::random_device{}());
  const std::uint64_t kills = env_number("SHEETS_SAVE_KILLS", kSuiteKills);
  std::cout << "save kill campaign: seed " << seed << ", " << kills << " kills" << std::endl;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);

  TempDir dir;
  const fs::path store = dir.path() / "kesp" / "sheets" / "workbook.crdt";
  const fs::path folder = store.parent_path();
  // The large workbook: 10,000 numbers and formulas on one sheet.
  crdt::Document current;
  ASSERT_TRUE(append_sheet(current, "Sheet1", "id-1"));
  for (std::uint32_t i = 0; i < 10'000; ++i) {
    ASSERT_TRUE(write_cell_input(current, 0, i % 100, i / 100, i % 3 == 0 ? "=A1+" + std::to_string(i) : std::to_string(i)));
  }
  save_workbook_file(SaveJob{support::oneshot<PersistenceMessage>().first, store, current.fork(), current.heads(), 1});
  // Every child starts from a loaded file, the calibrating one too: a loaded document is slower to
  // fork and to edit first than one built in memory.
  {
    LoadOutcome first = read_workbook_file(store);
    ASSERT_TRUE(std::holds_alternative<LoadedWorkbook>(first));
    current = std::move(std::get<LoadedWorkbook>(first).document);
  }

  // A child that runs until it has ended four saves gives the span the kills fall in: anywhere from
  // before its first save to after its fourth.
  auto start_child = [&](std::uint64_t child_seed, int fds[2]) {
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(fds[0]);
      edit_and_save(current.fork(), store, child_seed, fds[1]);
    }
    EXPECT_GT(child, 0);
    ::close(fds[1]);
    return child;
  };
  auto end_child = [](pid_t child, int fd) {
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ChildReport report = receive_report(fd);
    ::close(fd);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with status " << status;
    return report;
  };
  std::chrono::microseconds span{0};
  {
    int fds[2];
    const auto start = Clock::now();
    const pid_t child = start_child(rng(), fds);
    ASSERT_EQ(receive_report(fds[0], 4).saves_ended, 4);
    span = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    end_child(child, fds[0]);
    auto calibrated = read_workbook_file(store);
    ASSERT_TRUE(std::holds_alternative<LoadedWorkbook>(calibrated));
    current = std::move(std::get<LoadedWorkbook>(calibrated).document);
  }

  int unchanged = 0;
  int saved = 0;
  std::set<std::size_t> rounds_seen;
  for (std::uint64_t kill = 0; kill < kills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const crdt::Heads start_heads = current.heads();
    int fds[2];
    const pid_t child = start_child(rng(), fds);
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % static_cast<std::uint64_t>(span.count() + 1)));
    const std::vector<crdt::Heads> announced = end_child(child, fds[0]).announced;

    LoadOutcome outcome = read_workbook_file(store);
    auto* loaded = std::get_if<LoadedWorkbook>(&outcome);
    ASSERT_TRUE(loaded) << (std::holds_alternative<LoadFailed>(outcome) ? std::get<LoadFailed>(outcome).error
                                                                         : std::string("no workbook file"));
    if (loaded->heads == start_heads) {
      ++unchanged;
    } else {
      std::size_t round = 0;
      while (round < announced.size() && announced[round] != loaded->heads) ++round;
      ASSERT_LT(round, announced.size()) << "the file holds a state no child saved";
      ++saved;
      rounds_seen.insert(round);
    }
    current = std::move(loaded->document);
  }
  std::cout << "save kill campaign: " << kills << " kills within " << span.count() / 1000 << " ms of a child's start, " << unchanged << " left the file as it was, " << saved
            << " found a newer saved state (" << rounds_seen.size() << " distinct save rounds)" << std::endl;
  if (kills >= 50) {
    EXPECT_GT(unchanged, 0);
    EXPECT_GT(saved, 0);
  }

  // Whatever the killed saves left behind, one more save leaves only the workbook file.
  save_workbook_file(SaveJob{support::oneshot<PersistenceMessage>().first, store, current.fork(), current.heads(), 2});
  EXPECT_EQ(other_entries(folder), std::vector<std::string>{});
  LoadOutcome last = read_workbook_file(store);
  ASSERT_TRUE(std::holds_alternative<LoadedWorkbook>(last));
  EXPECT_EQ(std::get<LoadedWorkbook>(last).heads, current.heads());
}

}  // namespace
}  // namespace sheets::doc
