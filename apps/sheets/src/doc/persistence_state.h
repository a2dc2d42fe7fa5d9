// The persistence state that the application object owns: the job counter, the running job's channel,
// thread and kind, the heads of the last save, and the flags of the opening phase. The functions of
// "doc/persistence.h" and "doc/workbook_open.h" drive it; the platform services it reaches (clock, store
// path, thread start, file system) are in `services`, so that tests replace any of them.
//
// At most one job exists: from its start until its result (or its closed channel) is handled, `receiver`,
// `pending_job` and `worker` are all set. A worker thread is joined when its result is handled, on close,
// and when the state is destroyed; its handle is never dropped while joinable.
//
//   PersistenceState state;
//   state.services.now = [&] { return fake_now; };
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include <crdt/document.h>
#include <support/channel.h>
#include <support/clock.h>
#include <support/thread.h>
#include <tl/expected.hpp>

#include "doc/persistence_worker.h"
#include "doc/store_path.h"

namespace sheets::doc {

struct PendingLoad {
  friend bool operator==(const PendingLoad&, const PendingLoad&) = default;
};
struct PendingSave {
  crdt::Heads heads;  // the heads being saved
  friend bool operator==(const PendingSave&, const PendingSave&) = default;
};
struct PendingJob {
  std::uint64_t generation = 0;
  std::variant<PendingLoad, PendingSave> kind;
  friend bool operator==(const PendingJob&, const PendingJob&) = default;
};

// A worker thread joins before it lets go of its thread: when it is destroyed or replaced.
using SpawnResult = tl::expected<std::jthread, support::SpawnError>;
using SpawnThread = std::function<SpawnResult(std::string_view, std::function<void()>)>;

// Starts a thread named as asked (cut to what the system keeps).
inline SpawnResult spawn_worker_thread(std::string_view name, std::function<void()> body) {
  return support::spawn_named<std::jthread>(name, std::move(body));
}

struct PersistenceServices {
  std::function<support::Instant()> now = support::now;
  std::function<std::optional<std::filesystem::path>()> store_path = workbook_store_path;
  SpawnThread spawn = spawn_worker_thread;
  SaveFileOps file_ops = system_file_ops();
  // Handed to the load worker, which calls it once its result can be taken (FrameCtx::wake).
  std::function<void()> wake{};
};

struct PersistenceState {
  // Number of the last job started; each job takes the next number, and a job that failed to start
  // takes none.
  std::uint64_t generation = 0;
  std::optional<support::Receiver<PersistenceMessage>> receiver;
  std::optional<PendingJob> pending_job;
  // The heads at the last successful save, or the baseline set when the workbook opened.
  crdt::Heads saved_heads;
  // The heads when the load started; taken on open.
  std::optional<crdt::Heads> heads_at_load_start;
  std::optional<support::Instant> last_failure;
  bool ready = false;
  bool screenshot_mode = false;
  // Opening ended without merging the workbook file, which may still hold the user's work: the next
  // save moves it aside before writing.
  bool keep_existing_file = false;
  // Where the previous file was moved; the next successful save says so.
  std::optional<std::string> kept_file_name;
  std::jthread worker;
  PersistenceServices services;
};

}  // namespace sheets::doc
