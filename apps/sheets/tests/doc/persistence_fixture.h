// Shared pieces of the persistence tests: a scratch folder, reading files back, and a persistence state
// wired to that folder with a clock the test moves by hand.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <crdt/document.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <tl/expected.hpp>

#include "doc/cells.h"
#include "doc/persistence.h"
#include "doc/persistence_state.h"
#include "doc/sheet_list.h"
#include "model/locale_enums.h"

namespace sheets::doc::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "persist-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Names in the folder other than the workbook file itself (temporary and kept files).
inline std::vector<std::string> other_entries(const fs::path& folder, const std::string& keep = "workbook.crdt") {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    auto name = entry.path().filename().string();
    if (name != keep) out.push_back(name);
  }
  return out;
}

struct FileStamp {
  ino_t inode = 0;
  struct timespec modified {};
  bool operator==(const FileStamp& o) const {
    return inode == o.inode && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
  }
};

inline FileStamp stamp(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return FileStamp{info.st_ino, info.st_mtim};
}

// Takes a step as the window does and returns the workbook it opened: a saved workbook that arrived after
// edits opens with the early sheets carried, new identities taken from `fresh_identity`; then the status
// text follows the step.
inline std::optional<OpenedWorkbook> take_step(PersistenceState& state, crdt::Document& doc, std::string& status,
                                               const std::function<std::string()>& fresh_identity,
                                               PersistenceStep step) {
  if (step.saved_after_edits) {
    step = open_saved_after_edits(state, doc, std::move(*step.saved_after_edits), fresh_identity);
  }
  status = status_after(step, std::move(status));
  return step.opened;
}

// Identities that say where they came from, numbered in the order they were taken.
class FreshIdentities {
 public:
  std::string operator()() { return "00000000-0000-4000-8000-" + fmt::format("{:012}", ++taken_); }
  std::uint64_t taken() const { return taken_; }

 private:
  std::uint64_t taken_ = 0;
};

// A persistence state whose store path lies in a scratch folder and whose clock only moves when told.
class PersistenceFixture : public ::testing::Test {
 protected:
  PersistenceFixture() { reset_state(); }

  // A new document and a fresh state on the fixture's clock and store path; table-driven tests call it
  // before each row.
  void reset_state() {
    crdt::Document fresh;
    doc = std::move(fresh);
    state = PersistenceState{};
    state.services.now = [this] { return clock; };
    state.services.store_path = [this]() -> std::optional<fs::path> { return store; };
    status = "Ready";
  }

  // Polls until the running job's result has been handled (the worker runs on its own thread).
  std::optional<OpenedWorkbook> wait_result() {
    std::optional<OpenedWorkbook> shown;
    for (int i = 0; i < 20000 && state.receiver; ++i) {
      if (auto opened = take(handle_persistence_result(state, doc))) shown = opened;
      if (state.receiver) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(state.receiver) << "the worker never answered";
    return shown;
  }

  // The opening phase: start the load and wait for it to open the workbook.
  std::optional<OpenedWorkbook> open() {
    auto shown = take(start_workbook_load(state, doc));
    if (!shown) shown = wait_result();
    EXPECT_TRUE(state.ready);
    return shown;
  }

  // One save, started by the scheduler and waited for. False when the scheduler started none.
  bool save_now() {
    take(start_workbook_save(state, doc));
    if (!state.receiver) return false;
    wait_result();
    return true;
  }

  // The step taken as the window takes it; the workbook it opened.
  std::optional<OpenedWorkbook> take(PersistenceStep step) {
    return take_step(state, doc, status, [this] { return identities(); }, std::move(step));
  }

  void advance(std::chrono::milliseconds by) { clock += by; }

  TempDir dir;
  fs::path folder = dir.path() / "kesp" / "sheets";
  fs::path store = folder / "workbook.crdt";
  support::Instant clock = support::Instant{} + std::chrono::hours(1);
  std::string status = "Ready";
  crdt::Document doc;
  PersistenceState state;
  FreshIdentities identities;
};

}  // namespace sheets::doc::testing
