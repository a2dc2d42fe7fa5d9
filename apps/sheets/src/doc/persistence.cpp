#include "doc/persistence.h"

#include <chrono>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "doc/sheet_list.h"

namespace sheets::doc {
namespace {

constexpr std::string_view kExhaustedText = "workbook persistence generation is exhausted; restart Sheets";
constexpr std::string_view kImportUnavailableText = "saved workbook import is not available";

std::string text(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string out;
  out.reserve(a.size() + b.size() + c.size());
  out.append(a).append(b).append(c);
  return out;
}

void record_failure(PersistenceState& state) { state.last_failure = state.services.now(); }

// Every way of opening passes here; an opening that set no status text of its own leaves "Ready".
OpenedWorkbook open_workbook(PersistenceState& state, crdt::Document& doc, std::string& status_text,
                             std::optional<crdt::Heads> loaded_heads) {
  OpenedWorkbook shown = finish_workbook_open(state, doc, std::move(loaded_heads));
  if (status_text == kLoadingWorkbookText) status_text = "Ready";
  return shown;
}

// Opening without having merged a workbook file that may exist: that file is kept by the first save.
OpenedWorkbook open_without_file(PersistenceState& state, crdt::Document& doc, std::string& status_text) {
  state.keep_existing_file = true;
  return open_workbook(state, doc, status_text, std::nullopt);
}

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

void save_failed_to_start(PersistenceState& state, std::string& status_text, std::string_view error) {
  status_text = text("Could not save workbook: ", error, "; changes will be retried");
  record_failure(state);
}

tl::expected<std::size_t, std::string> import_saved_workbook(PersistenceState& state, crdt::Document& doc,
                                                             crdt::Document& loaded) {
  const SavedWorkbookImport& hooks = state.services.import;
  if (!hooks.workbook_currency || !hooks.derive_sheet_cache || !hooks.apply_imported_workbook) {
    return tl::unexpected(std::string(kImportUnavailableText));
  }
  const model::Currency currency = hooks.workbook_currency();
  std::vector<InterchangeSheet> sheets;
  const std::uint64_t count = sheet_count(loaded);
  sheets.reserve(count);
  for (std::uint64_t index = 0; index < count; ++index) {
    sheets.push_back(hooks.derive_sheet_cache(read_sheet_snapshot(loaded, index, currency)));
  }
  return hooks.apply_imported_workbook(doc, std::move(sheets));
}

std::optional<OpenedWorkbook> handle_load(PersistenceState& state, crdt::Document& doc, std::string& status_text,
                                          LoadOutcome outcome) {
  if (auto* failed = std::get_if<LoadFailed>(&outcome)) {
    status_text = text("Could not load saved workbook: ", failed->error);
    record_failure(state);
    return open_without_file(state, doc, status_text);
  }
  if (std::holds_alternative<LoadMissing>(outcome)) return open_workbook(state, doc, status_text, std::nullopt);

  auto& loaded = std::get<LoadedWorkbook>(outcome);
  if (doc.heads().empty()) {
    // Nothing was written yet: the loaded document, whose state the worker has built, becomes the
    // workbook as it is, instead of its changes being replayed into the empty one on this thread.
    doc = std::move(loaded.document);
    OpenedWorkbook shown = open_workbook(state, doc, status_text, std::move(loaded.heads));
    shown.prepared = std::move(loaded.prepared);
    return shown;
  }

  // The document was edited before the file arrived: its sheets are added as an import, which carries
  // cells and formats but not charts, comments, colours, settings or identities, so the file is kept.
  auto imported = import_saved_workbook(state, doc, loaded.document);
  if (!imported) {
    status_text = text("Could not import saved workbook: ", imported.error());
    record_failure(state);
  }
  state.heads_at_load_start = doc.heads();
  return open_without_file(state, doc, status_text);
}

void handle_save(PersistenceState& state, std::string& status_text, SaveOutcome outcome) {
  if (outcome.kept_as) {
    state.keep_existing_file = false;
    state.kept_file_name = std::move(outcome.kept_as);
  }
  if (!outcome.result) {
    status_text = text("Could not save workbook: ", outcome.result.error(), "; changes will be retried");
    record_failure(state);
    return;
  }
  // The heads the worker wrote, not the present ones: edits made meanwhile are saved by the next job.
  state.saved_heads = std::move(outcome.heads);
  const bool after_failure = state.last_failure.has_value();
  state.last_failure.reset();
  if (state.kept_file_name) {
    status_text = text("Workbook saved; the previous file was kept as ", *state.kept_file_name);
    state.kept_file_name.reset();
  } else if (after_failure) {
    status_text = "Workbook saved";
  }
}

}  // namespace

std::optional<OpenedWorkbook> start_workbook_load(PersistenceState& state, crdt::Document& doc,
                                                  std::string& status_text) {
  if (state.screenshot_mode) return open_workbook(state, doc, status_text, std::nullopt);

  crdt::Heads heads = doc.heads();
  auto started = job_path(state).and_then([&](std::filesystem::path path) -> tl::expected<void, std::string> {
    const std::uint64_t generation = state.generation + 1;
    auto [sender, receiver] = support::oneshot<PersistenceMessage>();
    const auto& prepare_loaded = state.services.prepare_loaded;
    LoadJob job{std::move(sender), std::move(path), generation, prepare_loaded ? prepare_loaded() : PrepareWorkbook{}};
    auto spawned = spawn_job(state, kLoadThreadName, "could not start workbook load worker: ", std::move(job),
                             &load_workbook_file);
    if (!spawned) return spawned;
    state.generation = generation;
    state.receiver.emplace(std::move(receiver));
    state.pending_job = PendingJob{generation, PendingLoad{}};
    return {};
  });
  if (!started) {
    status_text = text("Could not start workbook load: ", started.error());
    record_failure(state);
    return open_without_file(state, doc, status_text);
  }
  state.heads_at_load_start = std::move(heads);
  status_text = kLoadingWorkbookText;
  return std::nullopt;
}

std::optional<OpenedWorkbook> handle_persistence_result(PersistenceState& state, crdt::Document& doc,
                                                        std::string& status_text) {
  if (!state.receiver) return std::nullopt;
  auto received = state.receiver->try_receive();
  if (std::holds_alternative<support::Empty>(received)) return std::nullopt;

  // Whatever arrived, this job is over: the worker has sent or ended, so joining it is immediate.
  state.receiver.reset();
  state.worker = {};
  std::optional<PendingJob> job = std::exchange(state.pending_job, std::nullopt);

  if (std::holds_alternative<support::Closed>(received)) {
    record_failure(state);
    if (!job) {
      status_text = "Workbook persistence worker disconnected";
    } else if (std::holds_alternative<PendingLoad>(job->kind)) {
      status_text = "Workbook load worker disconnected; opening a new workbook";
    } else {
      status_text = "Workbook save worker disconnected; changes will be retried";
    }
    if (!state.ready) return open_without_file(state, doc, status_text);
    return std::nullopt;
  }

  auto& message = std::get<PersistenceMessage>(received);
  if (!job) return std::nullopt;
  if (message.generation != job->generation) {
    record_failure(state);
    status_text = "Discarded a stale workbook persistence result; changes will be retried";
    if (!state.ready) return open_without_file(state, doc, status_text);
    return std::nullopt;
  }

  if (auto* load = std::get_if<LoadOutcome>(&message.outcome)) {
    if (std::holds_alternative<PendingLoad>(job->kind)) return handle_load(state, doc, status_text, std::move(*load));
  } else {
    auto& save = std::get<SaveOutcome>(message.outcome);
    const auto* pending = std::get_if<PendingSave>(&job->kind);
    if (pending != nullptr && pending->heads == save.heads) {
      handle_save(state, status_text, std::move(save));
      return std::nullopt;
    }
  }
  status_text = "Discarded a stale workbook persistence result";
  return std::nullopt;
}

void start_workbook_save(PersistenceState& state, crdt::Document& doc, std::string& status_text) {
  if (state.screenshot_mode || !state.ready || state.receiver || state.pending_job) return;
  crdt::Heads heads = doc.heads();
  if (heads == state.saved_heads) return;
  if (state.last_failure &&
      std::chrono::duration_cast<std::chrono::seconds>(state.services.now() - *state.last_failure).count() == 0) {
    return;
  }

  auto path = job_path(state);
  if (!path) return save_failed_to_start(state, status_text, path.error());
  const std::uint64_t generation = state.generation + 1;
  auto [sender, receiver] = support::oneshot<PersistenceMessage>();
  SaveJob job = make_save_job(state, doc, std::move(sender), std::move(*path), heads);
  auto spawned = spawn_job(state, kSaveThreadName, "could not start workbook save worker: ", std::move(job),
                           &save_workbook_file);
  if (!spawned) return save_failed_to_start(state, status_text, spawned.error());
  state.generation = generation;
  state.receiver.emplace(std::move(receiver));
  state.pending_job = PendingJob{generation, PendingSave{std::move(heads)}};
}

void save_workbook_on_close(PersistenceState& state, crdt::Document& doc, std::string& status_text) {
  state.worker = {};  // joins a job still running
  if (!state.ready) {
    // A load that never opened the workbook: its result is dropped, and nothing is written over a file
    // that was never read.
    state.receiver.reset();
    state.pending_job.reset();
    return;
  }
  (void)handle_persistence_result(state, doc, status_text);
  if (state.screenshot_mode) return;
  crdt::Heads heads = doc.heads();
  if (heads == state.saved_heads) return;

  // The same job as a background save, run here: the window is going away and nothing may be lost.
  auto path = job_path(state);
  if (!path) return save_failed_to_start(state, status_text, path.error());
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
  (void)handle_persistence_result(state, doc, status_text);
}

}  // namespace sheets::doc
