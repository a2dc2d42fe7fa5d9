/*
 * Tests write_creating_parent and sync_directory against real folders under the system temporary
 * directory. A fixture gives each test its own root, named by process id and test name, and
 * removes it afterwards. Cases check the exact bytes written and that the target's folder holds
 * only the target, so no temporary file is left. Others check that failures leave earlier files as
 * they were, that concurrent writers never mix contents, and the exact form of error messages.
 */
#include "atomic_file/atomic_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace atomic_file {
namespace {

namespace fs = std::filesystem;

// Copies the characters as bytes without any terminator, so a std::string built with an explicit
// length keeps its embedded NULs.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sorted so that comparisons do not depend on the order in which the directory lists entries.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Removing first clears anything left by an earlier run that had the same pid and test name.
    root_ = fs::temp_directory_path() / ("atomic_file_test-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(AtomicFile, WritesExactlyTheBytesAndLeavesNothingElse) {
  struct Case {
    const char* what;
    fs::path relative;
    std::string before;  // existing contents, "" for none
    std::string bytes;
  };
  const Case cases[] = {
      {"new file in an existing folder", "a.png", "", "\x89PNG\r\n\x1a\n"},
      {"missing folders are created", "x/y/z/shot.png", "", "image"},
      {"existing file is replaced", "b.txt", "old contents, longer than the new", "new"},
      {"empty contents", "c/empty.bin", "something", ""},
      {"bytes with NUL and high bytes", "d.bin", "", std::string("a\0b\xff", 4)},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own numbered subfolder, so the entries check sees only that case's files.
    const fs::path path = root_ / ("case" + std::to_string(n++)) / c.relative;
    // Only a non-empty before is written beforehand; an empty string means the target does not
    // exist yet.
    if (!c.before.empty()) {
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << c.before;
    }
    auto written = write_creating_parent(path, bytes_of(c.bytes));
    ASSERT_TRUE(written.has_value()) << written.error().message;
    EXPECT_EQ(read_file(path), c.bytes);
    // The folder holding nothing but the target shows the temporary was renamed away, not left
    // beside it.
    EXPECT_EQ(entries(path.parent_path()), std::vector<std::string>{path.filename().string()});
  }
}

TEST_F(AtomicFile, RelativePathWritesIntoTheWorkingFolder) {
  const fs::path previous = fs::current_path();
  // The working folder is shared by the whole process, so it is restored before any assertion can
  // return early.
  fs::current_path(root_);
  auto written = write_creating_parent("plain.txt", bytes_of("here"));
  fs::current_path(previous);
  ASSERT_TRUE(written.has_value()) << written.error().message;
  EXPECT_EQ(read_file(root_ / "plain.txt"), "here");
}

TEST_F(AtomicFile, FailuresLeaveTheOldStateAndNoTemporaryFile) {
  std::ofstream(root_ / "a-file") << "keep";
  fs::create_directories(root_ / "a-folder" / "inside");

  struct Case {
    const char* what;
    fs::path path;
    fs::path folder_to_check;
    std::vector<std::string> expected_entries;
  };
  // The first case fails while creating folders, because a path component is a file. The second
  // fails at the rename, since a file cannot replace a folder. The third is refused before any
  // folder work. In each case the listed entries show that no temporary was left behind.
  const Case cases[] = {
      {"parent is a file", root_ / "a-file" / "x.png", root_, {"a-file", "a-folder"}},
      {"destination is a folder", root_ / "a-folder", root_, {"a-file", "a-folder"}},
      {"path names no file", root_ / "a-folder" / "", root_ / "a-folder", {"inside"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto written = write_creating_parent(c.path, bytes_of("new"));
    ASSERT_FALSE(written.has_value());
    EXPECT_FALSE(written.error().message.empty());
    // An error_code converts to true only when non-zero, so every failure must carry a real code.
    EXPECT_TRUE(written.error().code);
    EXPECT_EQ(entries(c.folder_to_check), c.expected_entries);
  }
  EXPECT_EQ(read_file(root_ / "a-file"), "keep");
}

TEST_F(AtomicFile, ConcurrentWritersNeverMixContents) {
  const fs::path path = root_ / "shared" / "file.bin";
  std::vector<std::string> contents;
  // Four 64 KiB contents, each a single repeated letter, so a file mixing two writers could match
  // none of them.
  for (char c : std::string("abcd")) contents.emplace_back(64 * 1024, c);
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (const std::string& text : contents) {
    // text is captured by value so each thread owns its string; path and failures are shared by
    // reference.
    writers.emplace_back([&, text] {
      for (int i = 0; i < 10; ++i) {
        if (!write_creating_parent(path, bytes_of(text))) ++failures;
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(failures.load(), 0);
  // The surviving file must equal one writer's complete contents.
  EXPECT_NE(std::find(contents.begin(), contents.end(), read_file(path)), contents.end());
  EXPECT_EQ(entries(path.parent_path()), std::vector<std::string>{"file.bin"});
}

TEST_F(AtomicFile, SyncDirectory) {
  std::ofstream(root_ / "file") << "x";
  struct Case {
    const char* what;
    fs::path folder;
    bool ok;
    const char* message_start;
  };
  const Case cases[] = {
      {"existing folder", root_, true, ""},
      {"relative folder", ".", true, ""},
      {"missing folder", root_ / "missing", false, "could not open folder "},
      {"a file is not a folder", root_ / "file", false, "could not open folder "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto synced = sync_directory(c.folder);
    EXPECT_EQ(synced.has_value(), c.ok);
    if (!synced) {
      // rfind starting at position 0 checks only whether the message begins with message_start.
      EXPECT_EQ(synced.error().message.rfind(c.message_start, 0), 0u) << synced.error().message;
    }
  }
  // The description is in English whatever the locale, so the whole message can be compared.
  EXPECT_EQ(sync_directory(root_ / "missing").error().message,
            "could not open folder " + (root_ / "missing").string() + ": No such file or directory");
}

}  // namespace
}  // namespace atomic_file
