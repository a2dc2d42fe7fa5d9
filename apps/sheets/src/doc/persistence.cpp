#include "doc/persistence.h"

#include <chrono>
#include <limits>
#include <memory>
#include <utility>

#include <fmt/format.h>

namespace sheets::doc {
namespace {

constexpr std::string_view kExhaustedText = "workbook persistence generation is exhausted; restart Sheets";

std::string text(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string out;
  out.reserve(a.size() + b.size() + c.size());
  out.append(a).append(b).append(c);
  return out;
}

void record_failure(PersistenceState& state) { state.last_failure = state.services.now(); }

// Every way of opening passes here, with the status text the step shows, if any.
PersistenceStep open_workbook(PersistenceState& state, crdt::Document& doc, std::optional<std::string> status,
                              std::optional<crdt::Heads> loaded_heads) {
  return PersistenceStep{std::move(status), finish_workbook_open(state, doc, std::move(loaded_heads)), {}, {}};
}

// Opening without having merged a workbook file that may exist: that file is kept by the first save.
PersistenceStep open_without_file(PersistenceState& state, crdt::Document& doc, std::optional<std::string> status) {
  state.keep_existing_file = true;
  return open_workbook(state, doc, std::move(status), std::nullopt);
}

// A failure shown in the status line, noted so that the save scheduler waits before it tries again.
std::string failed(PersistenceState& state, std::string status) {
  record_failure(state);
  return status;
}

PersistenceStep shown(std::optional<std::string> status) { return PersistenceStep{std::move(status), {}, {}, {}}; }

// The checks shared by every job start: a generation left and a store path.
tl::expected<std::filesystem::path, std::string> job_path(const PersistenceState& state) {
  if (state.generation == std::numeric_limits<std::uint64_t>::max()) {
    return tl::unexpected(std::string(kExhaustedText));
  }
  auto path = state.services.store_path();
  if (!path) return tl::unexpected(std::string(kNoDataFolderText));
  return std::move(*path);
}

// Runs a job body on a named thread. The body catches everything: whatever escapes the work ends the
// thread with its sender dropped, which the poller reads as a worker that vanished.
template <class Job>
tl::expected<void, std::string> spawn_job(PersistenceState& state, std::string_view thread_name,
                                          std::string_view failure_prefix, Job job, void (*body)(Job)) {
  // std::function needs a copyable callable; the job itself is move-only.
  auto shared = std::make_shared<Job>(std::move(job));
  auto thread = state.services.spawn(thread_name, [shared, body]() {
    try {
      body(std::move(*shared));
    } catch (...) {
    }
  });
  if (!thread) return tl::unexpected(text(failure_prefix, thread.error().message));
  state.worker = std::move(*thread);
  return {};
}

SaveJob make_save_job(PersistenceState& state, crdt::Document& doc, support::Sender<PersistenceMessage> sender,
                      std::filesystem::path path, crdt::Heads heads) {
  SaveJob job{std::move(sender), std::move(path), doc.fork(), std::move(heads), state.generation + 1};
  job.keep_existing_file = state.keep_existing_file;
  job.ops = state.services.file_ops;
  return job;
}

PersistenceStep save_failed_to_start(PersistenceState& state, std::string_view error) {
  return shown(failed(state, fmt::format(persistence_text::kSaveFailed, error)));
}

PersistenceStep handle_load(PersistenceState& state, crdt::Document& doc, LoadOutcome outcome) {
  if (auto* load_failed = std::get_if<LoadFailed>(&outcome)) {
    return open_without_file(state, doc, failed(state, fmt::format(persistence_text::kLoadFailed, load_failed->error)));
  }
  if (std::holds_alternative<LoadMissing>(outcome)) return open_workbook(state, doc, std::nullopt, std::nullopt);

  auto& loaded = std::get<LoadedWorkbook>(outcome);
  if (doc.heads().empty()) {
    // Nothing was written yet: the loaded document, whose state the worker has built, becomes the
    // workbook as it is, instead of its changes being replayed into the empty one on this thread.
    doc = std::move(loaded.document);
    PersistenceStep step = open_workbook(state, doc, std::nullopt, std::move(loaded.heads));
    step.opened->prepared = std::move(loaded.prepared);
    return step;
  }

  // The document was edited before the file arrived: the application closes what belongs to it first.
  PersistenceStep step;
  step.saved_after_edits =
      SavedWorkbookArrival{std::move(loaded.document), std::move(loaded.heads), std::move(loaded.prepared)};
  return step;
}

std::optional<std::string> handle_save(PersistenceState& state, SaveOutcome outcome) {
  if (outcome.kept_as) {
    state.keep_existing_file = false;
    state.kept_file_name = std::move(outcome.kept_as);
  }
  if (!outcome.result) {
    return failed(state, fmt::format(persistence_text::kSaveFailed, outcome.result.error()));
  }
  // The heads the worker wrote, not the present ones: edits made meanwhile are saved by the next job.
  state.saved_heads = std::move(outcome.heads);
  const bool after_failure = state.last_failure.has_value();
  state.last_failure.reset();
  if (state.kept_file_name) {
    std::string saved = fmt::format(persistence_text::kSavedKeepingPrevious, *state.kept_file_name);
    state.kept_file_name.reset();
    return saved;
  }
  if (after_failure) return std::string(persistence_text::kSaved);
  return std::nullopt;
}

}  // namespace

std::string status_after(const PersistenceStep& step, std::string shown) {
  if (step.status) return *step.status;
  if (step.opened && shown == kLoadingWorkbookText) return std::string(persistence_text::kReady);
  return shown;
}

PersistenceStep start_workbook_load(PersistenceState& state, crdt::Document& doc, PrepareWorkbook prepare) {
  if (state.screenshot_mode) return open_workbook(state, doc, std::nullopt, std::nullopt);

  crdt::Heads heads = doc.heads();
  auto started = job_path(state).and_then([&](std::filesystem::path path) -> tl::expected<void, std::string> {
    const std::uint64_t generation = state.generation + 1;
    auto [sender, receiver] = support::oneshot<PersistenceMessage>();
    LoadJob job{std::move(sender), std::move(path), generation, std::move(prepare), state.services.wake};
    auto spawned = spawn_job(state, kLoadThreadName, "could not start workbook load worker: ", std::move(job),
                             &load_workbook_file);
    if (!spawned) return spawned;
    state.generation = generation;
    state.receiver.emplace(std::move(receiver));
    state.pending_job = PendingJob{generation, PendingLoad{}};
    return {};
  });
  if (!started) {
    return open_without_file(state, doc, failed(state, fmt::format(persistence_text::kLoadNotStarted, started.error())));
  }
  state.heads_at_load_start = std::move(heads);
  return shown(std::string(kLoadingWorkbookText));
}

PersistenceStep handle_persistence_result(PersistenceState& state, crdt::Document& doc) {
  if (!state.receiver) return {};
  auto received = state.receiver->try_receive();
  if (std::holds_alternative<support::Empty>(received)) return {};

  // Whatever arrived, this job is over: the worker has sent or ended, so joining it is immediate.
  state.receiver.reset();
  state.worker = {};
  std::optional<PendingJob> job = std::exchange(state.pending_job, std::nullopt);

  if (std::holds_alternative<support::Closed>(received)) {
    std::string status;
    if (!job) {
      status = persistence_text::kWorkerDisconnected;
    } else if (std::holds_alternative<PendingLoad>(job->kind)) {
      status = persistence_text::kLoadWorkerDisconnected;
    } else {
      status = persistence_text::kSaveWorkerDisconnected;
    }
    status = failed(state, std::move(status));
    if (!state.ready) return open_without_file(state, doc, std::move(status));
    return shown(std::move(status));
  }

  auto& message = std::get<PersistenceMessage>(received);
  if (!job) return {};
  if (message.generation != job->generation) {
    std::string status = failed(state, std::string(persistence_text::kStaleResultRetried));
    if (!state.ready) return open_without_file(state, doc, std::move(status));
    return shown(std::move(status));
  }

  if (auto* load = std::get_if<LoadOutcome>(&message.outcome)) {
    if (std::holds_alternative<PendingLoad>(job->kind)) return handle_load(state, doc, std::move(*load));
  } else {
    auto& save = std::get<SaveOutcome>(message.outcome);
    const auto* pending = std::get_if<PendingSave>(&job->kind);
    if (pending != nullptr && pending->heads == save.heads) return shown(handle_save(state, std::move(save)));
  }
  return shown(std::string(persistence_text::kStaleResult));
}

PersistenceStep open_saved_after_edits(PersistenceState& state, crdt::Document& doc, SavedWorkbookArrival arrival,
                                       const std::function<std::string()>& fresh_identity) {
  crdt::Document early = std::move(doc);
  doc = std::move(arrival.document);
  auto carried = carry_early_edits(early, doc, fresh_identity);
  std::optional<std::string> status;
  if (!carried) {
    status = failed(state, fmt::format(persistence_text::kEarlyEditsLost, carried.error().message));
  } else if (carried->any()) {
    status = std::string(persistence_text::kKeptEarlyEdits);
  }
  // The loaded heads differ from the present ones once anything was carried, so the next save writes it.
  PersistenceStep step = open_workbook(state, doc, std::move(status), std::move(arrival.heads));
  step.opened->prepared = std::move(arrival.prepared);
  if (carried) step.carried = std::move(*carried);
  return step;
}

PersistenceStep start_workbook_save(PersistenceState& state, crdt::Document& doc) {
  if (state.screenshot_mode || !state.ready || state.receiver || state.pending_job) return {};
  crdt::Heads heads = doc.heads();
  if (heads == state.saved_heads) return {};
  if (state.last_failure &&
      std::chrono::duration_cast<std::chrono::seconds>(state.services.now() - *state.last_failure).count() == 0) {
    return {};
  }

  auto path = job_path(state);
  if (!path) return save_failed_to_start(state, path.error());
  const std::uint64_t generation = state.generation + 1;
  auto [sender, receiver] = support::oneshot<PersistenceMessage>();
  SaveJob job = make_save_job(state, doc, std::move(sender), std::move(*path), heads);
  auto spawned = spawn_job(state, kSaveThreadName, "could not start workbook save worker: ", std::move(job),
                           &save_workbook_file);
  if (!spawned) return save_failed_to_start(state, spawned.error());
  state.generation = generation;
  state.receiver.emplace(std::move(receiver));
  state.pending_job = PendingJob{generation, PendingSave{std::move(heads)}};
  return {};
}

PersistenceStep save_workbook_on_close(PersistenceState& state, crdt::Document& doc) {
  state.worker = {};  // joins a job still running
  if (!state.ready) {
    // A load that never opened the workbook: its result is dropped, and nothing is written over a file
    // that was never read.
    state.receiver.reset();
    state.pending_job.reset();
    return {};
  }
  // Once the workbook is ready only a save can be running, so nothing here opens or arrives.
  PersistenceStep step = handle_persistence_result(state, doc);
  if (state.screenshot_mode) return step;
  crdt::Heads heads = doc.heads();
  if (heads == state.saved_heads) return step;

  // The same job as a background save, run here: the window is going away and nothing may be lost.
  auto path = job_path(state);
  if (!path) return save_failed_to_start(state, path.error());
  const std::uint64_t generation = state.generation + 1;
  auto [sender, receiver] = support::oneshot<PersistenceMessage>();
  SaveJob job = make_save_job(state, doc, std::move(sender), std::move(*path), heads);
  state.generation = generation;
  state.receiver.emplace(std::move(receiver));
  state.pending_job = PendingJob{generation, PendingSave{std::move(heads)}};
  try {
    save_workbook_file(std::move(job));
  } catch (...) {
    // The dropped sender reads as a vanished worker below.
  }
  PersistenceStep saved = handle_persistence_result(state, doc);
  if (!saved.status) saved.status = std::move(step.status);
  return saved;
}

}  // namespace sheets::doc
