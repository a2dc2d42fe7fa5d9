// The interchange worker: one background thread per import or export, so that a large file never blocks
// the window, and the publication of a finished export.
//
// The window starts a job with `start_interchange_job` (one at a time; each takes a new generation),
// polls its one-shot channel with `poll_interchange_job` once per frame, and publishes an export with
// `finish_export` or applies an import. An export is written into an exclusively created
// ".{name}.kesp-export-{generation}-{uuid}.tmp" beside the destination; the destination is touched only by
// the rename in `finish_export`. The written file travels as a `TempFile`, which removes it when dropped
// unpublished (a stale or cancelled outcome, a channel torn down with the window), so no temporary file
// outlives its job.
//
//   InterchangeWorker worker;
//   auto started = start_interchange_job(worker, {true, InterchangeFormat::Csv, dest, take_snapshots, derive});
//   ...each frame:
//   auto polled = poll_interchange_job(worker);
//   if (auto* outcome = std::get_if<InterchangeOutcome>(&polled)) { ... finish_export(...) ... }
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <support/channel.h>
#include <support/thread.h>
#include <tl/expected.hpp>

#include "doc/cells.h"
#include "doc/interchange_sheet.h"
#include "interchange/file_io.h"
#include "interchange/imported_sheets.h"
#include "model/locale_enums.h"

namespace sheets::interchange {

using doc::InterchangeFormat;

inline constexpr std::string_view kInterchangeThreadName = "sheets-interchange";
inline constexpr int kTempFileAttempts = 4;

// A written export that has not been published yet. Dropping it removes the file; `release` hands the
// path over to whoever publishes it.
class TempFile {
 public:
  TempFile() = default;
  explicit TempFile(std::filesystem::path path) : path_(std::move(path)) {}
  TempFile(TempFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path release() { return std::exchange(path_, {}); }

 private:
  std::filesystem::path path_;
};

struct ExportWritten {
  TempFile file;
};
// An import read and converted on the worker: the records of the import action, built with the
// currency of the request. The sheets stay for a conversion in another currency, should the workbook's
// have changed before the import is applied; without records the apply converts.
struct ImportRead {
  std::vector<doc::InterchangeSheet> sheets;
  std::optional<ImportRecords> records;
  model::Currency currency = model::Currency::USD;
};
struct InterchangeFailure {
  std::string message;
};
using InterchangeResult = std::variant<ExportWritten, ImportRead, InterchangeFailure>;

struct InterchangeOutcome {
  bool export_flag = false;
  InterchangeFormat format = InterchangeFormat::Csv;
  std::uint64_t generation = 0;
  std::filesystem::path path;  // the destination or the source
  InterchangeResult result;
};

// Turns a sheet snapshot into its export form: evaluates it and infers the formats of formula results,
// as the window's refresh does. Runs on the worker thread.
using SheetDeriver = std::function<doc::InterchangeSheet(const doc::SheetSnapshot&)>;

struct InterchangeJob {
  support::Sender<InterchangeOutcome> sender;
  std::filesystem::path path;
  std::vector<doc::SheetSnapshot> snapshots;  // export only, in workbook order
  std::uint64_t generation = 0;
  bool export_flag = false;
  InterchangeFormat format = InterchangeFormat::Csv;
  SheetDeriver derive;
  // What typed input of an import is read with.
  model::Currency currency = model::Currency::USD;
};

// --- the worker's steps

// ".{base}.kesp-export-{generation}-{uuid}.tmp"
std::string export_temp_name(std::string_view base, std::uint64_t generation, std::string_view uuid);
// The folder that holds the destination ("." for a bare file name); none for an empty path or a root.
std::optional<std::filesystem::path> export_parent(const std::filesystem::path& destination);
// Removes a file, ignoring every error.
void remove_temp_file(const std::filesystem::path& path);

// The export and import bodies, without the channel.
InterchangeResult run_export(const std::filesystem::path& destination, const std::vector<doc::SheetSnapshot>& snapshots,
                             std::uint64_t generation, InterchangeFormat format, const SheetDeriver& derive);
// Opens the source once and reads the file from that descriptor; the sheets read are converted into the
// import's records with `currency`.
InterchangeResult run_import(const std::filesystem::path& source, InterchangeFormat format,
                             model::Currency currency = model::Currency::USD);
// The thread's body: runs the job, catches everything, sends exactly one outcome (dropped, with its
// temporary file, when the window is gone).
void run_interchange_job(InterchangeJob job) noexcept;

// Renames the temporary file over the destination and syncs the folder; on failure the temporary file is
// removed and the failure's text returned.
tl::expected<void, std::string> finish_export(TempFile temp, const std::filesystem::path& destination);

// --- the window's side

// What the window keeps of the running job.
struct InterchangeWorker {
  std::uint64_t generation = 0;  // the last job's; only grows
  std::optional<support::Receiver<InterchangeOutcome>> receiver;
  bool busy = false;
  std::uint64_t job_generation = 0;
  bool cancelled = false;
};

struct InterchangeRequest {
  bool export_flag = false;
  InterchangeFormat format = InterchangeFormat::Csv;
  std::filesystem::path path;
  // The snapshots to export, taken only once the job may start.
  std::function<std::vector<doc::SheetSnapshot>()> snapshots;
  SheetDeriver derive;
  // The workbook's effective currency when the request was made, for an import's typed input.
  model::Currency currency = model::Currency::USD;
};

using InterchangeSpawn =
    std::function<tl::expected<std::thread, support::SpawnError>(std::string_view, std::function<void()>)>;
tl::expected<std::thread, support::SpawnError> spawn_interchange_thread(std::string_view name,
                                                                        std::function<void()> body);

// The refusal of a second import or export while one is in progress, wherever it is refused.
inline constexpr std::string_view kInterchangeBusy = "a spreadsheet import or export is already in progress";

// Starts one job on a detached thread "sheets-interchange". Fails with `kInterchangeBusy`, "spreadsheet operation generation is exhausted; restart Sheets" or "could not
// start spreadsheet worker: {}", leaving a running job untouched.
tl::expected<void, std::string> start_interchange_job(InterchangeWorker& worker, InterchangeRequest request,
                                                      const InterchangeSpawn& spawn = spawn_interchange_thread);

struct JobRunning {};       // nothing arrived yet, or no job
struct JobDisconnected {};  // the worker ended without an outcome
struct JobDiscarded {};     // a stale or cancelled outcome, dropped (its temporary file removed)
using InterchangePoll = std::variant<JobRunning, JobDisconnected, JobDiscarded, InterchangeOutcome>;

// One non-blocking poll. Any answer but `JobRunning` drops the receiver and clears the busy flag.
InterchangePoll poll_interchange_job(InterchangeWorker& worker);

}  // namespace sheets::interchange
