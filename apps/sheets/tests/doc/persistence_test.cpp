/*
 * Tests the UI-side persistence scheduler: start_workbook_load, start_workbook_save,
 * handle_persistence_result and save_workbook_on_close. The fixture supplies a document, a status
 * text, a fake clock and a store under a temporary folder. Each test arranges the folder or swaps
 * one of the services held in the shared PersistenceState (spawn, wake, store_path, file_ops,
 * now), starts a job, takes its result, and checks the status, generation, pending job, saved
 * heads, failure time and files on disk. Generation grows by one for each started job and becomes
 * the suffix of a kept file's name. The Messages tests skip the workers and fill the one-shot
 * channel by hand, so closed, stale and mismatched results can be fed in.
 */
#include "doc/persistence.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <limits>

#include <gtest/gtest.h>

#include "doc/cells.h"
#include "doc/layout.h"
#include "doc/layout_keys.h"
#include "doc/sheet_list.h"
#include "persistence_fixture.h"

namespace sheets::doc {
namespace {

using namespace sheets::doc::testing;
using namespace std::chrono_literals;
using model::CellRef;

// Kept and temporary file names carry the saving process's id, so the expected names below are
// built from it, as in "workbook.crdt.unloaded-<pid>-<generation>".
const std::uint64_t kPid = static_cast<std::uint64_t>(::getpid());
// Held as a std::string so EXPECT_EQ can compare it with the status text directly.
const std::string kLoading = std::string(kLoadingWorkbookText);

// Builds sheets named Saved1..SavedN with resource ids saved-0.. and the input "=1+i" in each
// sheet's first cell, and can store an active sheet index. For example, (3, 1) gives three sheets,
// and the workbook opens on index 1. EXPECT is used rather than ASSERT because gtest allows ASSERT
// only in functions that return void.
std::vector<std::uint8_t> saved_workbook_bytes(int sheets, std::optional<std::int64_t> active = std::nullopt) {
  crdt::Document doc;
  for (int i = 0; i < sheets; ++i) {
    EXPECT_TRUE(append_sheet(doc, "Saved" + std::to_string(i + 1), "saved-" + std::to_string(i)));
    EXPECT_TRUE(write_cell_input(doc, static_cast<std::uint64_t>(i), 0, 0, "=1+" + std::to_string(i)));
  }
  if (active) { EXPECT_TRUE(put_scalar(doc, workbook_map(doc), keys::kActive, *active)); }
  return doc.save();
}

// Adds an edit helper and a way to read the heads of the file on disk, on top of the shared
// persistence fixture.
class Persistence : public PersistenceFixture {
 protected:
  // Writes to sheet 0 at (1, 1), a cell the saved workbooks leave empty, so the edit changes the
  // document's heads.
  void edit(std::string_view raw = "edit") { EXPECT_TRUE(write_cell_input(doc, 0, 1, 1, raw)); }
  // When the store does not decode, the failure is recorded and empty heads are returned, so a
  // following comparison with doc.heads() fails as well.
  crdt::Heads stored_heads() {
    auto loaded = crdt::Document::load(read_bytes(store));
    EXPECT_TRUE(loaded);
    return loaded ? loaded->heads() : crdt::Heads{};
  }
};

TEST_F(Persistence, FirstStartWithoutFileOpensSheet1AndSavesNothingUntilAnEdit) {
  std::vector<std::string> names;
  // Records each worker's name and still starts a real thread, so the jobs run as they would
  // normally.
  state.services.spawn = [&](std::string_view name, std::function<void()> body) {
    names.emplace_back(name);
    return spawn_worker_thread(name, std::move(body));
  };
  // A false result means no workbook opened yet: the load runs on its worker, and generation 1 is
  // recorded as a pending load.
  ASSERT_FALSE(take(start_workbook_load(state, doc)));
  EXPECT_EQ(status, kLoading);
  EXPECT_EQ(state.generation, 1u);
  EXPECT_EQ(state.pending_job, (PendingJob{1, PendingLoad{}}));
  // With no file, a new workbook opens on sheet 0 with the cursor at CellRef{0, 0}.
  EXPECT_EQ(wait_result(), (OpenedWorkbook{0, CellRef{0, 0}}));
  EXPECT_EQ(status, "Ready");
  EXPECT_EQ(sheet_names(doc), std::vector<std::string>{"Sheet1"});
  EXPECT_FALSE(state.last_failure);
  EXPECT_FALSE(state.pending_job);

  // The Sheet1 created for the new workbook is the saved baseline, so no save is due and no file
  // appears until the user edits.
  EXPECT_FALSE(save_now());
  EXPECT_FALSE(fs::exists(store));
  edit();
  EXPECT_TRUE(save_now());
  EXPECT_EQ(status, "Ready");  // routine saves are silent
  EXPECT_EQ(state.saved_heads, doc.heads());
  EXPECT_EQ(stored_heads(), doc.heads());
  // No temporary or kept file is left beside the workbook after a successful save.
  EXPECT_TRUE(other_entries(folder).empty());
  // Each job gets its own named worker: first the load, then the save.
  EXPECT_EQ(names, (std::vector<std::string>{"sheets-persistence-load", "sheets-persistence-save"}));
}

// What was written while the load ran is saved at the first chance, with no file or with one that could
// not be read (which is kept aside first); the sheet an empty workbook gets is not an edit.
TEST_F(Persistence, EditsMadeWhileLoadingAreSavedWhateverTheLoadFound) {
  for (const bool unreadable : {false, true}) {
    SCOPED_TRACE(unreadable ? "unreadable file" : "no file");
    // Each pass starts from a fresh state and an empty folder, so the second case does not see the
    // first case's file.
    reset_state();
    fs::remove_all(folder);
    // Three bytes that do not decode as a workbook.
    if (unreadable) write_bytes(store, {1, 2, 3});
    ASSERT_FALSE(take(start_workbook_load(state, doc)));
    // The edits come before the load result, so the result meets a document that already has a
    // sheet.
    ASSERT_TRUE(append_sheet(doc, "Early", "early-id"));
    ASSERT_TRUE(write_cell_input(doc, 0, 0, 0, "typed while loading"));
    wait_result();
    // The early sheet is the only one; no Sheet1 is added beside it.
    EXPECT_EQ(sheet_names(doc), std::vector<std::string>{"Early"});
    // Empty saved heads leave the early edits unsaved, whatever the load found.
    EXPECT_TRUE(state.saved_heads.empty());
    if (unreadable) advance(1s);  // the failed load holds the first save back for a second
    ASSERT_TRUE(save_now());
    auto stored = crdt::Document::load(read_bytes(store));
    ASSERT_TRUE(stored);
    EXPECT_EQ(read_cell_input(*stored, 0, 0, 0), "typed while loading");
    // Only the unreadable file is moved aside under a kept name; the missing-file case leaves
    // nothing beside the workbook.
    EXPECT_EQ(other_entries(folder).size(), unreadable ? 1u : 0u);
  }
}

TEST_F(Persistence, LoadedWorkbookOpensOnItsActiveSheetAndIsNotWrittenAgain) {
  // The file has three sheets, and its stored active index is 1.
  write_bytes(store, saved_workbook_bytes(3, 1));
  const FileStamp before = stamp(store);
  // The opened workbook starts on the stored active sheet, 1, with the cursor at the first cell.
  EXPECT_EQ(open(), (OpenedWorkbook{1, CellRef{0, 0}}));
  EXPECT_EQ(status, "Ready");
  EXPECT_EQ(sheet_names(doc), (std::vector<std::string>{"Saved1", "Saved2", "Saved3"}));
  // The ticks are 2s apart, well past any failure wait, so a false save_now here only means the
  // loaded heads match the saved heads.
  for (int tick = 0; tick < 3; ++tick) {
    advance(2s);
    EXPECT_FALSE(save_now());
  }
  // An unchanged stamp shows the file was not rewritten.
  EXPECT_EQ(stamp(store), before);
  EXPECT_TRUE(other_entries(folder).empty());
}

TEST_F(Persistence, LoadedWorkbookWithoutSheetsIsSavedWithSheet1) {
  // A saved workbook with no sheets at all.
  write_bytes(store, saved_workbook_bytes(0));
  open();
  // Opening gives the empty workbook a Sheet1. That changes its heads away from the file's, so a
  // save is due at once.
  EXPECT_EQ(sheet_names(doc), std::vector<std::string>{"Sheet1"});
  EXPECT_TRUE(save_now());
  EXPECT_EQ(stored_heads(), doc.heads());
  EXPECT_TRUE(other_entries(folder).empty());  // a merged file is replaced, not kept aside
}

TEST_F(Persistence, EditsDuringASaveAreSavedByTheNextOne) {
  open();
  edit("first");
  // The load used generation 1, so this save is generation 2. The heads it writes are the ones
  // taken here.
  take(start_workbook_save(state, doc));
  ASSERT_TRUE(state.receiver);
  const crdt::Heads saving = doc.heads();
  edit("second");
  // The receiver is still busy, so this call does not start a second job; generation stays at 2.
  take(start_workbook_save(state, doc));  // one job at a time
  EXPECT_EQ(state.generation, 2u);
  wait_result();
  // The finished save records the heads it started with, not the heads after the second edit.
  EXPECT_EQ(state.saved_heads, saving);
  // The second edit is still unsaved, so a new job with generation 3 writes it.
  EXPECT_TRUE(save_now());
  EXPECT_EQ(state.generation, 3u);
  EXPECT_EQ(stored_heads(), doc.heads());
  // Once the file matches the document, nothing further is due.
  EXPECT_FALSE(save_now());
}

// Each step of the save made to fail: the exact text, the old file and saved heads untouched, no
// temporary file, no retry within the second, a retry after it, and "Workbook saved" once it works.
TEST_F(Persistence, SaveFailureAtEachStepIsRetriedAfterASecond) {
  // Each case swaps one step of the state's SaveFileOps for one that fails with the given error;
  // real is passed for steps that must still run the system call.
  struct Case {
    const char* what;
    std::function<void(SaveFileOps&, const SaveFileOps& real, const FileError&)> inject;
  };
  // Builds a folder-creating step that ignores its path and returns the error.
  const auto fail_path = [](const FileError& e) {
    return [e](const fs::path&) -> FileResult<void> { return tl::unexpected(e); };
  };
  const Case cases[] = {
      {"create folders", [&](SaveFileOps& ops, const SaveFileOps&, const FileError& e) { ops.create_folders = fail_path(e); }},
      {"create temporary",
       [](SaveFileOps& ops, const SaveFileOps&, const FileError& e) {
         ops.create_exclusive = [e](const fs::path&) -> FileResult<int> { return tl::unexpected(e); };
       }},
      {"write",
       [](SaveFileOps& ops, const SaveFileOps&, const FileError& e) {
         ops.write_all = [e](int, std::span<const std::uint8_t>) -> FileResult<void> { return tl::unexpected(e); };
       }},
      {"fsync",
       [](SaveFileOps& ops, const SaveFileOps&, const FileError& e) {
         ops.sync = [e](int) -> FileResult<void> { return tl::unexpected(e); };
       }},
      {"close",
       [](SaveFileOps& ops, const SaveFileOps& real, const FileError& e) {
         // The real close runs first, so the descriptor is released before the failure is
         // reported.
         ops.close = [e, close = real.close](int fd) -> FileResult<void> {
           (void)close(fd);
           return tl::unexpected(e);
         };
       }},
      {"rename",
       [](SaveFileOps& ops, const SaveFileOps&, const FileError& e) {
         ops.rename = [e](const fs::path&, const fs::path&) -> FileResult<void> { return tl::unexpected(e); };
       }},
  };
  // The same old file is restored for every case, so each failure is checked against the same
  // bytes.
  const std::vector<std::uint8_t> old_bytes = saved_workbook_bytes(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset_state();
    fs::remove_all(folder);
    write_bytes(store, old_bytes);
    // Opening the old file and editing makes one save due.
    open();
    edit();

    // The real ops are kept so they can be put back for the retry.
    const SaveFileOps real = system_file_ops();
    // The error text names the step, so the status shows which injected failure came through.
    c.inject(state.services.file_ops, real, FileError{EIO, std::string("Input/output error in ") + c.what});
    const crdt::Heads saved_before = state.saved_heads;
    // True because the save ran; it ran and failed.
    ASSERT_TRUE(save_now());
    // The error text is wrapped as "Could not save workbook: <text>; changes will be retried".
    EXPECT_EQ(status, std::string("Could not save workbook: Input/output error in ") + c.what + "; changes will be retried");
    EXPECT_EQ(read_bytes(store), old_bytes);
    EXPECT_TRUE(other_entries(folder).empty());
    // A failed save leaves the saved heads alone, so the edit stays due.
    EXPECT_EQ(state.saved_heads, saved_before);
    // The failure time is taken from the fixture clock at the moment the result was handled.
    EXPECT_EQ(state.last_failure, clock);

    // At 999ms after the failure, the retry is still held back.
    advance(999ms);
    EXPECT_FALSE(save_now()) << "retried within the second";
    state.services.file_ops = real;
    // At exactly one second the retry runs, so the boundary itself counts as past the wait.
    advance(1ms);
    EXPECT_TRUE(save_now());
    // The first success after a failure reports "Workbook saved" instead of staying silent, and
    // clears the failure time.
    EXPECT_EQ(status, "Workbook saved");
    EXPECT_FALSE(state.last_failure);
    EXPECT_EQ(stored_heads(), doc.heads());
  }
}

TEST_F(Persistence, SaveThatCannotStart) {
  struct Case {
    const char* what;
    std::function<void(PersistenceState&)> arrange;
    const char* status;
  };
  // Three ways a save fails before any worker exists: no data folder, a generation already at its
  // maximum, and a spawn that is refused.
  const Case cases[] = {
      {"no data folder", [](PersistenceState& s) { s.services.store_path = [] { return std::optional<fs::path>(); }; },
       "Could not save workbook: no per-user data directory is available; changes will be retried"},
      {"generation exhausted", [](PersistenceState& s) { s.generation = std::numeric_limits<std::uint64_t>::max(); },
       "Could not save workbook: workbook persistence generation is exhausted; restart Sheets; changes will be "
       "retried"},
      {"thread refused",
       [](PersistenceState& s) {
         s.services.spawn = [](std::string_view, std::function<void()>) -> SpawnResult {
           return tl::unexpected(support::SpawnError{"Resource temporarily unavailable"});
         };
       },
       "Could not save workbook: could not start workbook save worker: Resource temporarily unavailable; changes "
       "will be retried"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh state, ready and bound to the fixture clock, so each case starts from zero or the
    // arranged generation.
    PersistenceState fresh;
    fresh.services.now = [this] { return clock; };
    fresh.ready = true;
    c.arrange(fresh);
    const std::uint64_t generation = fresh.generation;
    crdt::Document edited;
    // One appended sheet gives the document heads that differ from the empty saved heads, so a
    // save is due.
    EXPECT_TRUE(append_sheet(edited, "S", "id"));
    EXPECT_EQ(start_workbook_save(fresh, edited).status, c.status);
    // No case uses up a generation; the exhausted one stays at its maximum instead of wrapping to
    // zero.
    EXPECT_EQ(fresh.generation, generation);
    // Each failure is timed so the next try waits a second, and no channel or job is left behind.
    EXPECT_EQ(fresh.last_failure, clock);
    EXPECT_FALSE(fresh.receiver);
    EXPECT_FALSE(fresh.pending_job);
  }
}

// The load worker wakes the window once its result can be taken: the tick after the wake opens the
// workbook without waiting.
TEST_F(Persistence, LoadWakesTheWindowOnceItsResultCanBeTaken) {
  write_bytes(store, saved_workbook_bytes(2));
  std::promise<void> woken;
  std::future<void> wake_seen = woken.get_future();
  int wakes = 0;
  // Counts the wakes and fulfils the promise. A second wake would make set_value throw, so wakes
  // == 1 is checked from two sides.
  state.services.wake = [&] {
    ++wakes;
    woken.set_value();
  };
  ASSERT_FALSE(take(start_workbook_load(state, doc)));
  // Up to 60s for the worker; the wake arrives only once its message can be received.
  ASSERT_EQ(wake_seen.wait_for(60s), std::future_status::ready);
  // Right after the wake, a single call takes the result and opens the workbook without blocking.
  EXPECT_EQ(take(handle_persistence_result(state, doc)), (OpenedWorkbook{0, CellRef{0, 0}}));
  EXPECT_TRUE(state.ready);
  EXPECT_EQ(sheet_names(doc), (std::vector<std::string>{"Saved1", "Saved2"}));
  EXPECT_EQ(wakes, 1);
}

TEST_F(Persistence, SchedulerStaysIdleInScreenshotModeAndBeforeReady) {
  edit();
  // Before ready, a save request starts nothing, even with an edit pending.
  take(start_workbook_save(state, doc));
  EXPECT_FALSE(state.receiver) << "not ready";
  // In screenshot mode the load opens a fixed workbook with sheets Budget and Sales and the cursor
  // at CellRef{4, 1}, and spawns no worker.
  state.screenshot_mode = true;
  int spawned = 0;
  state.services.spawn = [&](std::string_view name, std::function<void()> body) {
    ++spawned;
    return spawn_worker_thread(name, std::move(body));
  };
  EXPECT_EQ(take(start_workbook_load(state, doc)), (OpenedWorkbook{0, CellRef{4, 1}}));
  EXPECT_EQ(sheet_names(doc), (std::vector<std::string>{"Budget", "Sales"}));
  edit();
  take(start_workbook_save(state, doc));
  take(save_workbook_on_close(state, doc));
  // Neither the save, the close nor the load started a thread.
  EXPECT_EQ(spawned, 0);
  // No data folder was created under the temporary directory.
  EXPECT_FALSE(fs::exists(dir.path() / "kesp"));
}

TEST_F(Persistence, LoadThatCannotStartOpensANewWorkbookAndKeepsTheFile) {
  const std::vector<std::uint8_t> old_bytes = saved_workbook_bytes(2);
  write_bytes(store, old_bytes);
  // Every spawn fails, so the load cannot start its worker.
  state.services.spawn = [](std::string_view, std::function<void()>) -> SpawnResult {
    return tl::unexpected(support::SpawnError{"Resource temporarily unavailable"});
  };
  // A new workbook opens at once, and generation stays 0 because no job began.
  EXPECT_EQ(take(start_workbook_load(state, doc)), (OpenedWorkbook{0, CellRef{0, 0}}));
  EXPECT_EQ(status, "Could not start workbook load: could not start workbook load worker: Resource temporarily unavailable");
  EXPECT_EQ(state.generation, 0u);
  EXPECT_EQ(state.last_failure, clock);
  EXPECT_EQ(sheet_names(doc), std::vector<std::string>{"Sheet1"});

  // Real threads again, so the later saves can run.
  state.services.spawn = spawn_worker_thread;
  edit();
  // The failed start is timed like any failure, so the first save waits a second.
  EXPECT_FALSE(save_now()) << "within a second of the failure";
  advance(1s);
  ASSERT_TRUE(save_now());
  // The kept suffix is the save's generation: the load never took one, so the first save is
  // generation 1.
  EXPECT_EQ(status, "Workbook saved; the previous file was kept as workbook.crdt.unloaded-" + std::to_string(kPid) + "-1");
  // The file the load never read is kept byte for byte.
  EXPECT_EQ(read_bytes(folder / ("workbook.crdt.unloaded-" + std::to_string(kPid) + "-1")), old_bytes);
  EXPECT_EQ(stored_heads(), doc.heads());
  // The flag is cleared once the file was kept, so later saves overwrite in place.
  EXPECT_FALSE(state.keep_existing_file);
  // Only the first save keeps the file.
  edit("again");
  advance(1s);
  ASSERT_TRUE(save_now());
  // A second save adds no second kept file.
  EXPECT_EQ(other_entries(folder).size(), 1u);
}

TEST_F(Persistence, LoadWithoutDataFolderOpensANewWorkbook) {
  state.services.store_path = [] { return std::optional<fs::path>(); };
  // Without a data folder there is nothing to read, so a new workbook opens at once and the state
  // becomes ready.
  EXPECT_TRUE(take(start_workbook_load(state, doc)));
  EXPECT_EQ(status, "Could not start workbook load: no per-user data directory is available");
  EXPECT_TRUE(state.ready);
}

// A damaged or unreadable file: the load fails with its text, a new workbook opens, and the original
// bytes are kept aside by the first save, which waits a second after the failure.
TEST_F(Persistence, UnreadableFileIsKeptAsideByTheFirstSave) {
  const std::vector<std::uint8_t> good = saved_workbook_bytes(2);
  auto flipped = good;
  // Flips one bit a third of the way in, so the file still has a valid length but its content is
  // damaged.
  flipped[good.size() / 3] ^= 0x10;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool fifo;
    const char* status_prefix;
  };
  const Case cases[] = {
      {"empty", {}, false, "Could not load saved workbook: could not decode saved workbook: "},
      {"truncated", std::vector<std::uint8_t>(good.begin(), good.begin() + 40), false,
       "Could not load saved workbook: could not decode saved workbook: "},
      {"flipped byte", flipped, false, "Could not load saved workbook: could not decode saved workbook: "},
      {"garbage", std::vector<std::uint8_t>(1000, 0x42), false,
       "Could not load saved workbook: could not decode saved workbook: "},
      {"fifo", {}, true, "Could not load saved workbook: could not read saved workbook: not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset_state();
    fs::remove_all(folder);
    if (c.fifo) {
      fs::create_directories(folder);
      // A named pipe stands where the workbook should be; the load refuses it as not a regular
      // file.
      ASSERT_EQ(::mkfifo(store.c_str(), 0600), 0);
    } else {
      write_bytes(store, c.bytes);
    }

    EXPECT_EQ(open(), (OpenedWorkbook{0, CellRef{0, 0}}));
    // Only the prefix is checked for the decode cases, since the detail after it comes from the
    // decoder.
    EXPECT_TRUE(status.starts_with(c.status_prefix)) << status;
    EXPECT_EQ(sheet_names(doc), std::vector<std::string>{"Sheet1"});
    // The new Sheet1 is the baseline, so nothing is due until the edit.
    EXPECT_FALSE(save_now()) << "nothing to save before an edit";
    edit();
    // The two 500ms steps land first inside the one-second wait, then exactly on its end.
    advance(500ms);
    EXPECT_FALSE(save_now()) << "within a second of the failure";
    advance(500ms);
    ASSERT_TRUE(save_now());
    // The load took generation 1, so the first save is generation 2, and that number is the kept
    // name's suffix.
    const std::string kept = "workbook.crdt.unloaded-" + std::to_string(kPid) + "-2";
    EXPECT_EQ(status, "Workbook saved; the previous file was kept as " + kept);
    if (c.fifo) {
      // The pipe is moved aside as it is, so the kept entry is still a pipe, not a copy of its
      // bytes.
      struct stat info {};
      ASSERT_EQ(::stat((folder / kept).c_str(), &info), 0);
      EXPECT_TRUE(S_ISFIFO(info.st_mode));
    } else {
      EXPECT_EQ(read_bytes(folder / kept), c.bytes);
    }
    EXPECT_EQ(stored_heads(), doc.heads());
  }
}

TEST_F(Persistence, KeepingTheFileAsideFailsTheSaveUntilItWorks) {
  const std::vector<std::uint8_t> bad = {1, 2, 3};
  write_bytes(store, bad);
  open();
  edit();
  const SaveFileOps real = system_file_ops();
  // Only moving the old file aside fails; the temporary file's rename onto the store still uses
  // the real call.
  state.services.file_ops.rename = [&](const fs::path& from, const fs::path& to) -> FileResult<void> {
    if (from == store) return tl::unexpected(FileError{EACCES, "Permission denied"});
    return real.rename(from, to);
  };
  // Waits out the second that the failed load imposes, so this save runs.
  advance(1s);
  ASSERT_TRUE(save_now());
  EXPECT_EQ(status, "Could not save workbook: Permission denied; changes will be retried");
  // The save stops before writing, so the unreadable file stays in place and nothing is left
  // beside it.
  EXPECT_EQ(read_bytes(store), bad);
  EXPECT_TRUE(other_entries(folder).empty());
  // The flag stays set, so the next save tries to move the file aside again.
  EXPECT_TRUE(state.keep_existing_file);

  state.services.file_ops = real;
  advance(1s);
  ASSERT_TRUE(save_now());
  // Load was 1 and the failed save 2, so the save that finally keeps the file is generation 3.
  EXPECT_EQ(status, "Workbook saved; the previous file was kept as workbook.crdt.unloaded-" + std::to_string(kPid) + "-3");
}

// What a worker sends, delivered through a channel that the test fills.
class Messages : public Persistence {
 protected:
  // Puts a hand-filled channel in place of a worker's. With a message, it is sent at once; without
  // one, the sender is dropped, so the channel reads as closed. The given job becomes the pending
  // one.
  void expect_job(PendingJob job, std::optional<PersistenceMessage> message) {
    auto [tx, rx] = support::oneshot<PersistenceMessage>();
    if (message) {
      (void)std::move(tx).send(std::move(*message));
    } else {
      // Moving the sender into a local that ends with this block closes the channel without
      // sending.
      auto dropped = std::move(tx);
    }
    state.receiver.emplace(std::move(rx));
    state.pending_job = std::move(job);
  }
  // A save result for the given generation and heads; an empty result means success, and nothing
  // was kept aside.
  static PersistenceMessage save_message(std::uint64_t generation, crdt::Heads heads,
                                         tl::expected<void, std::string> result = {}) {
    return PersistenceMessage{generation, SaveOutcome{std::move(heads), std::move(result), std::nullopt}};
  }
};

TEST_F(Messages, NothingYetLeavesTheJobRunning) {
  // The sender stays alive and sends nothing, so the channel is open but empty.
  auto [tx, rx] = support::oneshot<PersistenceMessage>();
  state.receiver.emplace(std::move(rx));
  state.pending_job = PendingJob{1, PendingLoad{}};
  // Nothing taken: the receiver and the job stay in place for a later tick.
  EXPECT_FALSE(take(handle_persistence_result(state, doc)));
  EXPECT_TRUE(state.receiver);
  EXPECT_TRUE(state.pending_job);
}

TEST_F(Messages, ClosedChannelAndStaleResults) {
  // Heads from another document, so they are not empty and differ from the fresh document's.
  crdt::Heads some_heads;
  {
    crdt::Document other;
    EXPECT_TRUE(append_sheet(other, "x", "y"));
    some_heads = other.heads();
  }
  struct Case {
    const char* what;
    std::optional<PendingJob> job;
    std::optional<PersistenceMessage> message;  // none: the worker ended without sending
    bool ready;
    const char* status;
    bool records_failure;
    bool opens;
  };
  std::vector<Case> cases;
  // Each case sets the pending job, the message (none means closed), whether the state was ready,
  // and the expected status, failure timing and opening.
  cases.push_back({"closed, no job", std::nullopt, std::nullopt, true, "Workbook persistence worker disconnected", true, false});
  cases.push_back({"closed, load", PendingJob{1, PendingLoad{}}, std::nullopt, false,
                   "Workbook load worker disconnected; opening a new workbook", true, true});
  cases.push_back({"closed, save", PendingJob{4, PendingSave{some_heads}}, std::nullopt, true,
                   "Workbook save worker disconnected; changes will be retried", true, false});
  // A load result whose generation differs from the pending load's is discarded, and a new
  // workbook opens anyway, timed as a failure.
  cases.push_back({"other generation while opening", PendingJob{2, PendingLoad{}},
                   PersistenceMessage{1, LoadOutcome{LoadMissing{}}}, false,
                   "Discarded a stale workbook persistence result; changes will be retried", true, true});
  cases.push_back({"other generation", PendingJob{5, PendingSave{some_heads}}, save_message(4, some_heads), true,
                   "Discarded a stale workbook persistence result; changes will be retried", true, false});
  // A load result for a pending save is discarded without a failure time.
  cases.push_back({"wrong kind", PendingJob{5, PendingSave{some_heads}},
                   PersistenceMessage{5, LoadOutcome{LoadMissing{}}}, true,
                   "Discarded a stale workbook persistence result", false, false});
  // A save result whose heads differ from the pending save's heads is discarded the same way.
  cases.push_back({"other heads", PendingJob{5, PendingSave{some_heads}}, save_message(5, {}), true,
                   "Discarded a stale workbook persistence result", false, false});
  // A result with no pending job is dropped without changing the status.
  cases.push_back({"no pending job", std::nullopt, save_message(5, some_heads), true, "Ready", false, false});
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case resets the state, clock binding, document and status, so no case inherits the
    // previous one's.
    state = PersistenceState{};
    state.services.now = [this] { return clock; };
    state.ready = c.ready;
    crdt::Document fresh;
    doc = std::move(fresh);
    status = "Ready";
    const crdt::Heads saved_before = state.saved_heads;
    // expect_job needs some job, so a default one is given and then removed for the cases that
    // have none.
    expect_job(c.job.value_or(PendingJob{}), std::move(c.message));
    if (!c.job) state.pending_job.reset();
    auto shown = take(handle_persistence_result(state, doc));
    EXPECT_EQ(status, c.status);
    // Whatever the message, the channel and job are consumed.
    EXPECT_FALSE(state.receiver);
    EXPECT_FALSE(state.pending_job);
    EXPECT_EQ(state.last_failure.has_value(), c.records_failure);
    EXPECT_EQ(shown.has_value(), c.opens);
    EXPECT_TRUE(state.ready || !c.opens);
    if (c.opens) {
      // A new workbook opened instead of a load keeps the file on disk aside at its first save.
      EXPECT_TRUE(state.keep_existing_file);
    }
    // Opening sets the baseline of a new workbook; anything else leaves the saved heads alone.
    EXPECT_EQ(state.saved_heads, c.opens ? doc.heads() : saved_before);
  }
}

TEST_F(Messages, SaveResults) {
  edit();
  state.ready = true;
  const crdt::Heads heads = doc.heads();

  // A success with no earlier failure leaves the status at "Ready" and records the saved heads.
  expect_job(PendingJob{1, PendingSave{heads}}, save_message(1, heads));
  take(handle_persistence_result(state, doc));
  EXPECT_EQ(status, "Ready");
  EXPECT_EQ(state.saved_heads, heads);

  // Cleared, so the failure below can be seen to leave the saved heads untouched.
  state.saved_heads.clear();
  // The worker's error text is wrapped in the save-failure status, and the failure time is
  // recorded.
  expect_job(PendingJob{2, PendingSave{heads}}, save_message(2, heads, tl::unexpected(std::string("Disk full"))));
  take(handle_persistence_result(state, doc));
  EXPECT_EQ(status, "Could not save workbook: Disk full; changes will be retried");
  EXPECT_TRUE(state.saved_heads.empty());
  EXPECT_EQ(state.last_failure, clock);

  // The success after that failure is reported as "Workbook saved" and clears the failure time.
  expect_job(PendingJob{3, PendingSave{heads}}, save_message(3, heads));
  take(handle_persistence_result(state, doc));
  EXPECT_EQ(status, "Workbook saved");
  EXPECT_FALSE(state.last_failure);
  EXPECT_EQ(state.saved_heads, heads);
}

// Opening a saved workbook into the untouched document takes the loaded document as it is, with the
// state the worker built, rather than replaying its changes on the UI thread.
TEST_F(Messages, LoadedWorkbookBecomesTheUntouchedDocument) {
  // A recognisable actor, so the test can tell that the document was replaced rather than merged
  // into.
  crdt::ActorId loader;
  loader.bytes.fill(0x42);
  crdt::Document loaded(loader);
  ASSERT_TRUE(append_sheet(loaded, "Loaded", "loaded-id"));
  ASSERT_TRUE(write_cell_input(loaded, 0, 2, 3, "=1+2"));
  const crdt::Heads heads = loaded.heads();
  expect_job(PendingJob{1, PendingLoad{}},
             PersistenceMessage{1, LoadOutcome{LoadedWorkbook{std::move(loaded), heads}}});
  EXPECT_EQ(take(handle_persistence_result(state, doc)), (OpenedWorkbook{0, CellRef{0, 0}}));
  // The UI document now carries the loader's actor and heads, so it is the loaded document itself.
  EXPECT_EQ(doc.actor(), loader);
  EXPECT_EQ(doc.heads(), heads);
  EXPECT_EQ(sheet_names(doc), std::vector<std::string>{"Loaded"});
  EXPECT_EQ(read_cell_input(doc, 0, 2, 3), "=1+2");
  EXPECT_TRUE(state.ready);
  EXPECT_EQ(state.saved_heads, heads);
  // The file was read whole, so nothing is kept aside at the next save.
  EXPECT_FALSE(state.keep_existing_file);
}

// The saved workbook arrives after the document was edited: it becomes the workbook, whole, and the early
// sheets follow its own. Seventy sheets are more than an import may add.
class LateLoad : public Persistence {};

TEST_F(LateLoad, TheSavedWorkbookOpensWholeWithTheEarlySheetAfterIt) {
  // 70 sheets check that the whole saved workbook is taken, past what an import may add.
  for (const int sheets : {2, 70}) {
    SCOPED_TRACE(sheets);
    reset_state();
    const std::vector<std::uint8_t> saved = saved_workbook_bytes(sheets);
    write_bytes(store, saved);
    ASSERT_FALSE(take(start_workbook_load(state, doc)));
    ASSERT_TRUE(append_sheet(doc, "Outside", "outside-id"));  // an action from outside, before the result
    ASSERT_TRUE(write_cell_input(doc, 0, 0, 0, "early"));
    EXPECT_EQ(wait_result(), (OpenedWorkbook{0, CellRef{0, 0}}));
    // The status says the early edits were kept, and no failure is timed.
    EXPECT_EQ(status, persistence_text::kKeptEarlyEdits);
    EXPECT_FALSE(state.last_failure);

    // The saved sheets come first at indices 0..n-1, and the early sheet at n. With 2 saved
    // sheets, Outside is index 2.
    const std::uint64_t early = static_cast<std::uint64_t>(sheets);
    ASSERT_EQ(sheet_count(doc), early + 1);
    for (std::uint64_t index = 0; index < early; ++index) {
      EXPECT_EQ(sheet_resource_id(doc, index), "saved-" + std::to_string(index));
      EXPECT_EQ(read_cell_input(doc, index, 0, 0), "=1+" + std::to_string(index));
    }
    EXPECT_EQ(sheet_names(doc).back(), "Outside");
    EXPECT_EQ(find_sheet_index(doc, "outside-id"), early);
    EXPECT_EQ(read_cell_input(doc, early, 0, 0), "early");

    // The file was read whole: the first save, due at once, replaces it with nothing moved aside.
    EXPECT_TRUE(state.saved_heads.empty());
    // The early sheet is not in the file, and the saved heads are empty, so this save runs without
    // waiting.
    ASSERT_TRUE(save_now());
    // The status stays the kept-edits text after the save.
    EXPECT_EQ(status, persistence_text::kKeptEarlyEdits);
    EXPECT_TRUE(other_entries(folder).empty());
    auto stored = crdt::Document::load(read_bytes(store));
    ASSERT_TRUE(stored);
    // The file now holds the saved sheets followed by the early one.
    EXPECT_EQ(sheet_names(*stored), sheet_names(doc));
    EXPECT_EQ(read_cell_input(*stored, early, 0, 0), "early");
  }
}

TEST_F(LateLoad, ADocumentChangedByReadingAloneOpensTheFileAsItWasRead) {
  const std::vector<std::uint8_t> saved = saved_workbook_bytes(1);
  write_bytes(store, saved);
  ASSERT_FALSE(take(start_workbook_load(state, doc)));
  (void)sheet_count(doc);  // a refresh before the result puts the empty sheet list in place
  // Reading alone gave the document heads before the result came.
  ASSERT_FALSE(doc.heads().empty());
  wait_result();
  EXPECT_EQ(status, "Ready");
  EXPECT_EQ(sheet_names(doc), std::vector<std::string>{"Saved1"});
  // The document that was only read takes the loaded workbook as it is, and its heads become the
  // saved baseline.
  EXPECT_EQ(state.saved_heads, doc.heads());
  EXPECT_FALSE(save_now()) << "nothing to save";
  // The file is left exactly as it was read.
  EXPECT_EQ(read_bytes(store), saved);
}

class Closing : public Persistence {};

TEST_F(Closing, UnsavedEditsAreSavedOnClose) {
  open();
  EXPECT_TRUE(write_cell_input(doc, 0, 0, 0, "last words"));
  // The close saves without leaving a receiver, so the file is complete when the call returns.
  take(save_workbook_on_close(state, doc));
  EXPECT_FALSE(state.receiver);
  EXPECT_EQ(state.saved_heads, doc.heads());
  auto loaded = crdt::Document::load(read_bytes(store));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(read_cell_input(*loaded, 0, 0, 0), "last words");
}

TEST_F(Closing, RunningSaveIsJoinedAndLaterEditsFollow) {
  open();
  EXPECT_TRUE(write_cell_input(doc, 0, 0, 0, "one"));
  // The save for "one" is running when the close comes.
  take(start_workbook_save(state, doc));
  ASSERT_TRUE(state.receiver);
  EXPECT_TRUE(write_cell_input(doc, 0, 0, 0, "two"));
  advance(1ms);  // the failure wait does not hold back the last save
  // The close waits for the running save, then saves "two" as generation 3 (load 1, save 2, close
  // save 3).
  take(save_workbook_on_close(state, doc));
  EXPECT_EQ(state.generation, 3u);
  auto loaded = crdt::Document::load(read_bytes(store));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(read_cell_input(*loaded, 0, 0, 0), "two");
  // Neither save left a temporary file.
  EXPECT_TRUE(other_entries(folder).empty());
}

TEST_F(Closing, NothingIsWrittenBeforeTheWorkbookOpened) {
  const std::vector<std::uint8_t> saved = saved_workbook_bytes(1);
  write_bytes(store, saved);
  // The load is still pending when the close comes.
  ASSERT_FALSE(take(start_workbook_load(state, doc)));
  EXPECT_TRUE(append_sheet(doc, "Outside", "outside-id"));
  take(save_workbook_on_close(state, doc));
  // The close before ready writes nothing and starts no job; the file stays as saved.
  EXPECT_FALSE(state.ready);
  EXPECT_FALSE(state.receiver);
  EXPECT_FALSE(state.pending_job);
  EXPECT_EQ(read_bytes(store), saved);
  EXPECT_TRUE(other_entries(folder).empty());
}

TEST_F(Closing, UnchangedWorkbookIsNotWritten) {
  write_bytes(store, saved_workbook_bytes(1));
  open();
  const FileStamp before = stamp(store);
  // Saved heads match the document, so the close starts no job.
  take(save_workbook_on_close(state, doc));
  EXPECT_EQ(stamp(store), before);
  // Only the load took a generation.
  EXPECT_EQ(state.generation, 1u);
}

}  // namespace
}  // namespace sheets::doc
