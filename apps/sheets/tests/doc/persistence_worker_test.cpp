/*
 * Tests the worker side of persistence: the rules for the store path, the names of temporary and
 * kept files, the load worker that reads and decodes the workbook file, and the save worker that
 * writes a fork of the document through replaceable SaveFileOps. Load tests check the outcome
 * variant, LoadMissing, LoadedWorkbook or LoadFailed with its text, returned by read_workbook_file
 * or sent with its generation by load_workbook_file. Save tests run save_workbook_file on the test
 * thread and read its SaveOutcome from the one-shot channel. Fault injection swaps one file op at
 * a time, and forked children are killed mid-save to check that the file still loads as the old or
 * the new document.
 */
#include "doc/persistence_worker.h"

#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <crdt/saved_file.h>
#include <gtest/gtest.h>

#include "doc/cells.h"
#include "doc/sheet_list.h"
#include "doc/store_path.h"
#include "persistence_fixture.h"

namespace sheets::doc {
namespace {

using namespace sheets::doc::testing;

// Temporary and kept names carry the process id, so expected names are built from it.
const std::uint64_t kPid = static_cast<std::uint64_t>(::getpid());

// A workbook of one sheet with `cells` numbered inputs.
crdt::Document workbook_with(std::uint32_t cells, std::string_view name = "Sheet1") {
  crdt::Document doc;
  EXPECT_TRUE(append_sheet(doc, name, "id-1"));
  // Cell i goes to position (i % 50, i / 50); for example cell 3 lands at (3, 0), which the load
  // test reads back as "3".
  for (std::uint32_t i = 0; i < cells; ++i) EXPECT_TRUE(write_cell_input(doc, 0, i % 50, i / 50, std::to_string(i)));
  return doc;
}

// try_receive does not block; it works here because the workers run on this thread and have
// already sent. On a missing message, the failure is recorded and an empty message is returned.
PersistenceMessage received(support::Receiver<PersistenceMessage>& rx) {
  auto result = rx.try_receive();
  EXPECT_TRUE(std::holds_alternative<PersistenceMessage>(result));
  if (auto* message = std::get_if<PersistenceMessage>(&result)) return std::move(*message);
  return {};
}

TEST(StorePath, DataFolderRules) {
  using Opt = std::optional<std::string_view>;
  struct Case {
    const char* what;
    Opt xdg, home, passwd;
    std::optional<fs::path> expected;
  };
  // Each case gives XDG_DATA_HOME, HOME and the passwd home directory. XDG is used as given, even
  // when relative; an empty XDG or HOME counts as unset; the passwd home is the last resort; with
  // none of them there is no path.
  const Case cases[] = {
      {"xdg used unchanged", "/data", "/home/ann", "/home/pw", fs::path("/data/kesp/sheets/workbook.crdt")},
      {"relative xdg stays relative", "rel/dir", "/home/ann", std::nullopt,
       fs::path("rel/dir/kesp/sheets/workbook.crdt")},
      {"empty xdg counts as unset", "", "/home/ann", std::nullopt,
       fs::path("/home/ann/.local/share/kesp/sheets/workbook.crdt")},
      {"home", std::nullopt, "/home/ann", "/home/pw", fs::path("/home/ann/.local/share/kesp/sheets/workbook.crdt")},
      {"empty home falls back to passwd", std::nullopt, "", "/home/pw",
       fs::path("/home/pw/.local/share/kesp/sheets/workbook.crdt")},
      {"nothing at all", "", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(store_path_for(c.xdg, c.home, c.passwd), c.expected);
  }
}

TEST(StorePath, ReadsTheEnvironment) {
  // The variable is saved and restored, so the tests that follow see the environment unchanged.
  const char* saved = std::getenv("XDG_DATA_HOME");
  std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("XDG_DATA_HOME", "relative/data", 1);
  // workbook_store_path takes XDG_DATA_HOME from the environment, and a relative value stays
  // relative.
  EXPECT_EQ(workbook_store_path(), fs::path("relative/data/kesp/sheets/workbook.crdt"));
  if (restore) {
    ::setenv("XDG_DATA_HOME", restore->c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

TEST(PersistenceNames, TemporaryAndKeptFiles) {
  EXPECT_EQ(workbook_file_name(), "workbook.crdt");
  // The temporary name is hidden with a leading dot and carries pid and generation, so saves by
  // different processes or jobs do not collide.
  EXPECT_EQ(temporary_file_name("workbook.crdt", 4242, 7), ".workbook.crdt-4242-7.tmp");
  EXPECT_EQ(kept_file_name("workbook.crdt", 4242, 7), "workbook.crdt.unloaded-4242-7");
}

TEST(LoadWorker, MissingFileIsNoError) {
  TempDir dir;
  // A missing folder and file is a normal first start, not a load failure.
  EXPECT_TRUE(std::holds_alternative<LoadMissing>(read_workbook_file(dir.path() / "none" / "workbook.crdt")));
}

TEST(LoadWorker, LoadsWhatWasSavedAndSendsItsGeneration) {
  TempDir dir;
  crdt::Document original = workbook_with(20, "Data");
  write_bytes(dir.path() / "workbook.crdt", original.save());

  auto [tx, rx] = support::oneshot<PersistenceMessage>();
  // The load worker sends its outcome on the channel, tagged with the job's generation, 5.
  load_workbook_file(LoadJob{std::move(tx), dir.path() / "workbook.crdt", 5});
  PersistenceMessage message = received(rx);
  EXPECT_EQ(message.generation, 5u);
  auto* outcome = std::get_if<LoadOutcome>(&message.outcome);
  ASSERT_NE(outcome, nullptr);
  auto* loaded = std::get_if<LoadedWorkbook>(outcome);
  ASSERT_NE(loaded, nullptr);
  // The loaded document has the saved heads and content, so it is the workbook that was written.
  EXPECT_EQ(loaded->heads, original.heads());
  EXPECT_EQ(sheet_names(loaded->document), std::vector<std::string>{"Data"});
  EXPECT_EQ(read_cell_input(loaded->document, 0, 3, 0), "3");
}

TEST(LoadWorker, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  const fs::path fifo = dir.path() / "fifo.crdt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Both a pipe and a directory are refused with the same text, before anything is read.
  for (const fs::path& path : {fifo, dir.path()}) {
    SCOPED_TRACE(path.string());
    auto outcome = read_workbook_file(path);
    auto* failed = std::get_if<LoadFailed>(&outcome);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->error, "could not read saved workbook: not a regular file");
  }
}

TEST(LoadWorker, ReadErrorCarriesTheSystemText) {
  TempDir dir;
  write_bytes(dir.path() / "file", {1, 2, 3});
  // A path that runs through a regular file fails the read, and the system's text for ENOTDIR is
  // passed on unchanged.
  auto outcome = read_workbook_file(dir.path() / "file" / "workbook.crdt");
  auto* failed = std::get_if<LoadFailed>(&outcome);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->error, "could not read saved workbook: Not a directory");
}

TEST(LoadWorker, DamagedFilesFailToDecode) {
  const std::vector<std::uint8_t> good = workbook_with(30).save();
  auto flipped = good;
  flipped[flipped.size() / 2] ^= 0x5a;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"truncated", std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
      {"one byte short", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
      {"flipped byte", flipped},
      {"garbage", std::vector<std::uint8_t>(300, 0xab)},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(dir.path() / "workbook.crdt", c.bytes);
    auto outcome = read_workbook_file(dir.path() / "workbook.crdt");
    auto* failed = std::get_if<LoadFailed>(&outcome);
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->error.starts_with("could not decode saved workbook: ")) << failed->error;
    // The prefix is followed by the decoder's own detail, which is not empty.
    EXPECT_GT(failed->error.size(), std::string_view("could not decode saved workbook: ").size());
  }
}

// A sparse file of `size` bytes that starts with `head`: nothing but the head takes room on disk.
void write_sparse(const fs::path& path, const std::vector<std::uint8_t>& head, std::uint64_t size) {
  write_bytes(path, head);
  // Extending with truncate leaves a hole after the head, so even 64 GiB takes almost no disk
  // space.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

TEST(LoadWorker, JudgesSizeAndHeadBeforeReadingTheFile) {
  TempDir dir;
  const fs::path path = dir.path() / "workbook.crdt";
  // A valid head of a stored document whose declared size is far from the file's.
  std::vector<std::uint8_t> head = workbook_with(1).save();
  // Only the first 24 bytes of a real saved document are kept, and the file's length then comes
  // from the sparse size.
  head.resize(24);
  const std::string larger = "could not read saved workbook: file is larger than 1024 MiB";
  struct Case {
    const char* what;
    std::vector<std::uint8_t> head;
    std::uint64_t size;
    std::string expected;
  };
  // At exactly max_file_size the file passes the size check and fails in decoding; one byte more
  // is refused by size alone. Of the zero-filled files, 64 GiB is refused by size, and 512 MiB is
  // read and rejected as not a crdt document.
  const Case cases[] = {
      {"largest accepted size", head, crdt::max_file_size, "could not decode saved workbook: document has trailing bytes"},
      {"one byte larger", head, crdt::max_file_size + 1, larger},
      {"64 GiB of zeros", {}, std::uint64_t{64} << 30, larger},
      {"512 MiB of zeros", {}, std::uint64_t{512} << 20, "could not decode saved workbook: not a crdt document"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_sparse(path, c.head, c.size);
    auto outcome = read_workbook_file(path);
    auto* failed = std::get_if<LoadFailed>(&outcome);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->error, c.expected);
  }
}

// Saves go to dir/kesp/sheets/workbook.crdt. The folder is not created beforehand, so each save
// must create it.
class SaveWorker : public ::testing::Test {
 protected:
  // The job carries a fork of the source and the source's heads, so the test can compare the
  // written heads with the source.
  SaveJob job(crdt::Document& source, std::uint64_t generation, support::Sender<PersistenceMessage> tx) {
    return SaveJob{std::move(tx), store, source.fork(), source.heads(), generation};
  }
  // Saves on this thread and returns the message.
  SaveOutcome save(SaveJob saving) {
    // The job's sender is replaced with one whose receiver is held here, so the save's message can
    // be read back.
    auto [tx, rx] = support::oneshot<PersistenceMessage>();
    saving.sender = std::move(tx);
    const std::uint64_t generation = saving.generation;
    save_workbook_file(std::move(saving));
    PersistenceMessage message = received(rx);
    EXPECT_EQ(message.generation, generation);
    auto* outcome = std::get_if<SaveOutcome>(&message.outcome);
    EXPECT_NE(outcome, nullptr);
    return outcome ? std::move(*outcome) : SaveOutcome{};
  }
  // The placeholder sender built here is replaced by the overload above.
  SaveOutcome save(crdt::Document& source, std::uint64_t generation) {
    return save(SaveJob{support::oneshot<PersistenceMessage>().first, store, source.fork(), source.heads(),
                        generation});
  }

  TempDir dir;
  fs::path folder = dir.path() / "kesp" / "sheets";
  fs::path store = folder / "workbook.crdt";
};

TEST_F(SaveWorker, WritesTheForkAndLeavesOnlyTheWorkbook) {
  crdt::Document source = workbook_with(40);
  SaveOutcome outcome = save(source, 3);
  ASSERT_TRUE(outcome.result) << outcome.result.error();
  // The outcome reports the heads it wrote, and nothing was kept aside.
  EXPECT_EQ(outcome.heads, source.heads());
  EXPECT_FALSE(outcome.kept_as);
  auto loaded = crdt::Document::load(read_bytes(store));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->heads(), source.heads());
  // Only the workbook is left in the folder.
  EXPECT_TRUE(other_entries(folder).empty());
  struct stat info {};
  ASSERT_EQ(::stat(store.c_str(), &info), 0);
  // umask can only be read by setting it, so it is set to 0 and then put back.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The file gets the default mode 0666 minus the umask.
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(SaveWorker, RemovesAStaleTemporaryFileOfTheSameName) {
  // A leftover temporary with this process's id and generation 9, the same name the save is about
  // to use.
  const fs::path stale = folder / temporary_file_name("workbook.crdt", kPid, 9);
  write_bytes(stale, {1, 2, 3});
  crdt::Document source = workbook_with(3);
  ASSERT_TRUE(save(source, 9).result);
  // The save replaced the leftover, and the workbook loads.
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(crdt::Document::load(read_bytes(store)));
}

TEST_F(SaveWorker, PathWithoutParentFails) {
  crdt::Document source = workbook_with(1);
  // A bare file name has no parent folder to create or sync, so the save fails with its own text.
  SaveJob saving{support::oneshot<PersistenceMessage>().first, "workbook.crdt", source.fork(), source.heads(), 1};
  SaveOutcome outcome = save(std::move(saving));
  ASSERT_FALSE(outcome.result);
  EXPECT_EQ(outcome.result.error(), "workbook path has no parent directory");
}

TEST_F(SaveWorker, RealFolderCreationFailureIsReportedUnchanged) {
  // A file named kesp blocks the folder path, so creating the folders fails with the system's
  // ENOTDIR text.
  write_bytes(dir.path() / "kesp", {1});  // a file where a folder must go
  crdt::Document source = workbook_with(1);
  SaveOutcome outcome = save(source, 1);
  ASSERT_FALSE(outcome.result);
  EXPECT_EQ(outcome.result.error(), "Not a directory");
}

TEST_F(SaveWorker, KeepsTheExistingFileAsideBeforeWriting) {
  const std::vector<std::uint8_t> old_bytes = {9, 8, 7, 6};
  write_bytes(store, old_bytes);
  crdt::Document source = workbook_with(5);
  SaveJob saving = job(source, 4, support::oneshot<PersistenceMessage>().first);
  // With the flag set, the existing file is renamed to the kept name (pid and generation 4) before
  // the new one is written.
  saving.keep_existing_file = true;
  SaveOutcome outcome = save(std::move(saving));
  ASSERT_TRUE(outcome.result) << outcome.result.error();
  const std::string kept = kept_file_name("workbook.crdt", kPid, 4);
  EXPECT_EQ(outcome.kept_as, kept);
  EXPECT_EQ(read_bytes(folder / kept), old_bytes);
  EXPECT_TRUE(crdt::Document::load(read_bytes(store)));

  // Nothing to keep when there is no file: the save goes on and reports no kept name.
  fs::remove(store);
  SaveJob again = job(source, 5, support::oneshot<PersistenceMessage>().first);
  again.keep_existing_file = true;
  outcome = save(std::move(again));
  ASSERT_TRUE(outcome.result);
  EXPECT_FALSE(outcome.kept_as);
}

// Every step of the save made to fail in turn: the failure's text comes back unchanged, the old file is
// untouched and no temporary file is left.
TEST_F(SaveWorker, FailureAtEachStepLeavesTheOldFile) {
  enum Step { Folders, Create, Write, Sync, Close, Rename, SyncFolder, KeepRename, KeepSync };
  struct Case {
    const char* what;
    Step step;
    bool keep;
    bool old_file_in_place;
  };
  // The last flag says whether the old file should still be at the store path after the failure. A
  // folder sync that fails comes after the rename, and a sync failing after the move aside happens
  // once the old file has left the store path.
  const Case cases[] = {
      {"create folders", Folders, false, true},   {"create temporary", Create, false, true},
      {"write", Write, false, true},              {"fsync", Sync, false, true},
      {"close", Close, false, true},              {"rename", Rename, false, true},
      {"folder sync", SyncFolder, false, false},  {"move aside", KeepRename, true, true},
      {"sync after move aside", KeepSync, true, false},
  };
  const std::vector<std::uint8_t> old_bytes = workbook_with(2, "Old").save();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    write_bytes(store, old_bytes);
    crdt::Document source = workbook_with(10, "New");
    SaveJob saving = job(source, 2, support::oneshot<PersistenceMessage>().first);
    saving.keep_existing_file = c.keep;
    const FileError injected{EIO, std::string("injected ") + c.what};
    SaveFileOps& ops = saving.ops;
    // The lambdas capture injected and real by reference; both live until the save returns within
    // this pass.
    const SaveFileOps real = system_file_ops();
    switch (c.step) {
      case Folders: ops.create_folders = [&](const fs::path&) -> FileResult<void> { return tl::unexpected(injected); }; break;
      case Create: ops.create_exclusive = [&](const fs::path&) -> FileResult<int> { return tl::unexpected(injected); }; break;
      case Write:
        // Half the bytes are really written before the failure, so a partial temporary file exists
        // and must be removed.
        ops.write_all = [&](int fd, std::span<const std::uint8_t> bytes) -> FileResult<void> {
          (void)real.write_all(fd, bytes.first(bytes.size() / 2));
          return tl::unexpected(injected);
        };
        break;
      case Sync: ops.sync = [&](int) -> FileResult<void> { return tl::unexpected(injected); }; break;
      case Close:
        ops.close = [&](int fd) -> FileResult<void> {
          (void)real.close(fd);
          return tl::unexpected(injected);
        };
        break;
      case Rename:
        ops.rename = [&](const fs::path& from, const fs::path& to) -> FileResult<void> {
          // Only the final rename onto the store fails; any other rename runs for real.
          if (to == store) return tl::unexpected(injected);
          return real.rename(from, to);
        };
        break;
      case SyncFolder: ops.sync_folder = [&](const fs::path&) -> FileResult<void> { return tl::unexpected(injected); }; break;
      case KeepRename:
        ops.rename = [&](const fs::path& from, const fs::path& to) -> FileResult<void> {
          // Only moving the old file aside fails.
          if (from == store) return tl::unexpected(injected);
          return real.rename(from, to);
        };
        break;
      case KeepSync: ops.sync_folder = [&](const fs::path&) -> FileResult<void> { return tl::unexpected(injected); }; break;
    }
    SaveOutcome outcome = save(std::move(saving));
    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error(), injected.text);
    std::vector<std::string> left = other_entries(folder);
    // A failure after the move aside leaves the old bytes only under the kept name, and no
    // workbook at the store path.
    if (c.keep && c.step == KeepSync) {
      // Moved aside, nothing written: the old bytes live on under the kept name.
      EXPECT_EQ(outcome.kept_as, kept_file_name("workbook.crdt", kPid, 2));
      EXPECT_EQ(read_bytes(folder / *outcome.kept_as), old_bytes);
      EXPECT_FALSE(fs::exists(store));
    } else if (c.old_file_in_place) {
      EXPECT_EQ(read_bytes(store), old_bytes);
      // The streamed name is evaluated only when the expectation fails, and then left is not
      // empty.
      EXPECT_TRUE(left.empty()) << left.front();
    } else {
      // The folder sync comes after the rename: the new file is in place, nothing else is left.
      EXPECT_TRUE(crdt::Document::load(read_bytes(store)));
      EXPECT_TRUE(left.empty()) << left.front();
    }
  }
}

// A child process saving a large workbook is killed at many points of the save: the workbook file always
// loads, as the old document or the new one.
TEST(SaveCrash, KilledSaveLeavesTheOldOrTheNewWorkbook) {
  TempDir dir;
  const fs::path store = dir.path() / "kesp" / "sheets" / "workbook.crdt";
  crdt::Document old_doc = workbook_with(200, "Old");
  const std::vector<std::uint8_t> old_bytes = old_doc.save();
  crdt::Document new_doc = old_doc.fork();
  // Ten thousand formula cells make the new file large, so the save lasts long enough to be killed
  // partway.
  for (std::uint32_t i = 0; i < 10000; ++i) EXPECT_TRUE(write_cell_input(new_doc, 0, i % 100, 10 + i / 100, "=A1+" + std::to_string(i)));
  const crdt::Heads old_heads = old_doc.heads();
  const crdt::Heads new_heads = new_doc.heads();

  // One child runs the save and is killed `delay` after its start, or runs to the end when no delay is
  // given; the file is then read back. Returns 1 for the old document, 2 for the new one.
  std::chrono::microseconds child_time{0};
  // Every child starts from the old bytes on disk. A file that does not decode counts as 0,
  // neither old nor new.
  auto run_child = [&](std::optional<std::chrono::microseconds> delay, std::uint64_t generation) {
    write_bytes(store, old_bytes);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    // The child runs the save on its own copy of the documents and leaves with _exit, so gtest's
    // state and exit handlers in the copy do not run.
    if (child == 0) {
      save_workbook_file(SaveJob{support::oneshot<PersistenceMessage>().first, store, new_doc.fork(),
                                 new_heads, generation});
      ::_exit(0);
    }
    EXPECT_GT(child, 0);
    if (delay) {
      std::this_thread::sleep_for(*delay);
      ::kill(child, SIGKILL);
    }
    int wstatus = 0;
    ::waitpid(child, &wstatus, 0);
    child_time = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    const std::vector<std::uint8_t> bytes = read_bytes(store);
    // Bytes identical to the old file count as old without decoding.
    if (bytes == old_bytes) return 1;
    auto loaded = crdt::Document::load(bytes);
    EXPECT_TRUE(loaded) << "killed after " << (delay ? delay->count() : -1) << "us";
    if (!loaded) return 0;
    const crdt::Heads heads = loaded->heads();
    EXPECT_TRUE(heads == old_heads || heads == new_heads);
    return heads == new_heads ? 2 : 1;
  };

  // The full, unkilled run writes the new document, and its time sets the scale for the kill
  // points.
  EXPECT_EQ(run_child(std::nullopt, 1), 2);
  const auto full = child_time;

  constexpr int kPoints = 20;
  int seen_old = 0;
  for (int point = 0; point < kPoints; ++point) {
    SCOPED_TRACE(point);
    // Kill points spread evenly from 0 up to 19/20 of the full time; for a 40ms save, they fall at
    // 0, 2ms and so on up to 38ms.
    const auto delay = full * point / kPoints;
    if (run_child(delay, 2 + static_cast<std::uint64_t>(point)) == 1) ++seen_old;
  }
  // At least one kill must land before the new file replaces the old one, so interrupted saves are
  // really exercised.
  EXPECT_GT(seen_old, 0);

  // Killed saves may have left their temporary files; one more is left for sure by a process that has
  // ended, and one belongs to a process that still runs. The next save removes the first kind only.
  const fs::path folder = store.parent_path();
  // A child that exits at once gives a process id known to have ended.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  write_bytes(folder / temporary_file_name("workbook.crdt", static_cast<std::uint64_t>(ended), 1), {1, 2, 3});
  // Process id 1 is init on Unix, so this temporary file belongs to a process that is still
  // running.
  const std::string running = temporary_file_name("workbook.crdt", 1, 1);
  write_bytes(folder / running, {4, 5, 6});
  save_workbook_file(SaveJob{support::oneshot<PersistenceMessage>().first, store, new_doc.fork(), new_heads, 99});
  // The save removed the ended process's temporary and any left by killed children, and kept only
  // the running process's file.
  EXPECT_EQ(other_entries(folder), std::vector<std::string>{running});
}

}  // namespace
}  // namespace sheets::doc
