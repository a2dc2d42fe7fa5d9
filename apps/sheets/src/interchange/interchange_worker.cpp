/*
 * Runs an import or an export on a detached worker thread and hands the outcome back through a
 * one-shot channel. `start_interchange_job` refuses while a job is pending, advances the
 * generation, snapshots the sheets for an export and spawns the thread; `poll_interchange_job`
 * later takes the outcome and discards it when it is stale or cancelled. An export is written to
 * an exclusively created temporary file beside the destination and synced, and a `TempFile`
 * deletes that file unless `finish_export` renames it into place. An import reads CSV, XLSX or ODS
 * and turns the sheets into import records.
 */
#include "interchange/interchange_worker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic_file/atomic_file.h>

#include <cerrno>
#include <limits>
#include <exception>
#include <memory>
#include <system_error>

#include "actions/sheets_action.h"
#include "interchange/csv.h"
#include "interchange/file_io.h"
#include "interchange/ods_reader.h"
#include "interchange/ods_writer.h"
#include "interchange/xlsx_reader.h"
#include "interchange/xlsx_writer.h"
#include "interchange/xml_text.h"

namespace sheets::interchange {
namespace {

namespace fs = std::filesystem;

InterchangeFailure failure(std::string message) { return InterchangeFailure{std::move(message)}; }

std::string error_code_text(const std::error_code& ec) {
  // Values in the generic and system categories are errno numbers, so they get the same text as a
  // raw errno.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) return errno_text(ec.value());
  return ec.message();
}

// Creates the file exclusively (0666 before the umask) and closes it; EEXIST is reported as such.
tl::expected<void, int> create_exclusive(const fs::path& path) {
  // With `O_EXCL`, a name that already exists fails with EEXIST instead of being opened, so
  // another file is never overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return tl::unexpected(errno);
  ::close(fd);
  return {};
}

tl::expected<std::vector<doc::InterchangeSheet>, std::string> read_csv(ImportFile file, const fs::path& source) {
  auto text = read_whole_file(file, kMaxImportFileBytes);
  if (!text) return tl::unexpected(text.error());
  if (!is_valid_utf8(*text)) return tl::unexpected(std::string("the file is not valid UTF-8 text"));
  auto fields = parse_csv(*text);
  if (!fields) return tl::unexpected(fields.error());
  // The whole file text is released before the sheets are built, so only the parsed fields stay in
  // memory.
  text->clear();
  text->shrink_to_fit();
  return build_csv_sheets(std::move(*fields), source);
}

}  // namespace

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    // The file held now is removed first; taking the other path leaves `other` empty, so its
    // destructor removes nothing.
    if (!path_.empty()) remove_temp_file(path_);
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

TempFile::~TempFile() {
  if (!path_.empty()) remove_temp_file(path_);
}

std::string export_temp_name(std::string_view base, std::uint64_t generation, std::string_view uuid) {
  return fmt::format(".{}.kesp-export-{}-{}.tmp", base, generation, uuid);
}

std::optional<fs::path> export_parent(const fs::path& destination) {
  // An empty destination or a bare root has no relative path and is refused; a bare file name such
  // as "book.xlsx" has an empty parent, which becomes ".".
  if (destination.empty() || destination.relative_path().empty()) return std::nullopt;
  fs::path parent = destination.parent_path();
  if (parent.empty()) return fs::path(".");
  return parent;
}

void remove_temp_file(const fs::path& path) {
  // The error is ignored because removal also runs from destructors, where there is nowhere to
  // report it.
  std::error_code ec;
  fs::remove(path, ec);
}

InterchangeResult run_export(const fs::path& destination, const std::vector<doc::SheetSnapshot>& snapshots,
                             std::uint64_t generation, InterchangeFormat format, const SheetDeriver& derive) {
  const std::optional<fs::path> parent = export_parent(destination);
  if (!parent) return failure("export destination has no parent directory");
  std::error_code ec;
  fs::create_directories(*parent, ec);
  if (ec) return failure(error_code_text(ec));

  std::string base = destination.filename().string();
  // The base is used only in the temporary name; an empty or non-UTF-8 name falls back to
  // "workbook".
  if (base.empty() || !is_valid_utf8(base)) base = "workbook";

  TempFile temp;
  // Each attempt uses a new identity in the name; EEXIST moves on to the next attempt, and any
  // other error fails at once.
  for (int attempt = 0; attempt < kTempFileAttempts && temp.path().empty(); ++attempt) {
    fs::path candidate = *parent / export_temp_name(base, generation, actions::new_identity());
    auto created = create_exclusive(candidate);
    if (created) {
      temp = TempFile(std::move(candidate));
    } else if (created.error() != EEXIST) {
      return failure(errno_text(created.error()));
    }
  }
  if (temp.path().empty()) return failure("could not reserve an exclusive export temporary file");

  std::vector<doc::InterchangeSheet> sheets;
  sheets.reserve(snapshots.size());
  for (const doc::SheetSnapshot& snapshot : snapshots) sheets.push_back(derive(snapshot));

  tl::expected<void, std::string> written;
  switch (format) {
    case InterchangeFormat::Csv:
      // Returning here, after the temporary file exists, lets `temp`'s destructor remove it.
      if (sheets.empty()) return failure("there is no active sheet to export");
      written = write_csv_file(temp.path(), sheets.front());
      break;
    case InterchangeFormat::Xlsx:
      written = export_xlsx(temp.path(), sheets);
      break;
    case InterchangeFormat::Ods:
      written = write_ods(temp.path(), sheets);
      break;
  }
  if (!written) return failure(std::move(written.error()));
  // The derived sheets are freed before the sync.
  sheets.clear();
  if (auto synced = sync_file(temp.path()); !synced) return failure(std::move(synced.error()));
  // The file stays owned by the `TempFile`, so dropping this result anywhere before
  // `finish_export` deletes it.
  return ExportWritten{std::move(temp)};
}

InterchangeResult run_import(const fs::path& source, InterchangeFormat format, model::Currency currency) {
  auto file = open_import_file(source, kMaxImportFileBytes);
  if (!file) return failure(std::move(file.error()));
  ImportedSheets sheets;
  switch (format) {
    case InterchangeFormat::Csv: sheets = read_csv(std::move(*file), source); break;
    case InterchangeFormat::Xlsx: sheets = import_xlsx_sheets(std::move(*file)); break;
    case InterchangeFormat::Ods: sheets = import_ods_sheets(std::move(*file)); break;
  }
  if (!sheets) return failure(std::move(sheets.error()));
  auto records = build_imported_sheets(*sheets, currency);
  if (!records) return failure(std::move(records.error()));
  return ImportRead{std::move(*sheets), std::move(*records), currency};
}

void run_interchange_job(InterchangeJob job) noexcept {
  // Every exception from either run becomes a failure message, so the send below is reached
  // whatever the run throws.
  InterchangeResult result = failure("the spreadsheet worker failed");
  try {
    result = job.export_flag ? run_export(job.path, job.snapshots, job.generation, job.format, job.derive)
                             : run_import(job.path, job.format, job.currency);
  } catch (const std::exception& e) {
    result = failure(e.what());
  } catch (...) {
    result = failure("the spreadsheet worker failed");
  }
  try {
    // Snapshot memory is released before the outcome is handed over.
    job.snapshots.clear();
    // A send to a window that is gone drops the outcome, and with it any temporary file.
    std::move(job.sender).send(InterchangeOutcome{job.export_flag, job.format, job.generation, std::move(job.path),
                                                  std::move(result)});
  } catch (...) {
    // Nothing can be reported without a channel; the outcome's destructor has removed its file.
  }
}

tl::expected<void, std::string> finish_export(TempFile temp, const fs::path& destination) {
  const std::optional<fs::path> parent = export_parent(destination);
  if (!parent) return tl::unexpected(std::string("export destination has no parent directory"));
  // The temporary file sits in the destination's own directory, so the rename stays on one file
  // system and replaces the destination in a single step.
  if (::rename(temp.path().c_str(), destination.c_str()) != 0) return tl::unexpected(errno_text(errno));
  // Renamed: a removal from here on finds nothing, so the file is the destination's now.
  const fs::path renamed = temp.release();
  // Syncing the parent directory makes the rename durable; a failure here is returned as an error.
  if (auto synced = atomic_file::sync_directory(*parent); !synced) {
    remove_temp_file(renamed);
    return tl::unexpected(synced.error().message);
  }
  return {};
}

tl::expected<std::thread, support::SpawnError> spawn_interchange_thread(std::string_view name,
                                                                        std::function<void()> body) {
  return support::spawn_named(name, std::move(body));
}

tl::expected<void, std::string> start_interchange_job(InterchangeWorker& worker, InterchangeRequest request,
                                                      const InterchangeSpawn& spawn) {
  // A live receiver or the busy flag means an earlier job has not been collected yet.
  if (worker.receiver || worker.busy) {
    return tl::unexpected(std::string(kInterchangeBusy));
  }
  // Refusing at the maximum keeps the increment from wrapping around to a generation that was
  // already used.
  if (worker.generation == std::numeric_limits<std::uint64_t>::max()) {
    return tl::unexpected(std::string("spreadsheet operation generation is exhausted; restart Sheets"));
  }
  const std::uint64_t generation = worker.generation + 1;
  worker.generation = generation;

  auto [sender, receiver] = support::oneshot<InterchangeOutcome>();
  // The job is held in a `shared_ptr` so the lambda can be copied into a `std::function`.
  // Snapshots are taken only for an export that supplies a provider.
  auto job = std::make_shared<InterchangeJob>(InterchangeJob{
      std::move(sender), request.path,
      request.export_flag && request.snapshots ? request.snapshots() : std::vector<doc::SheetSnapshot>{}, generation,
      request.export_flag, request.format, std::move(request.derive), request.currency});
  auto thread = spawn(kInterchangeThreadName, [job]() mutable { run_interchange_job(std::move(*job)); });
  if (!thread) return tl::unexpected("could not start spreadsheet worker: " + thread.error().message);
  // The thread is never joined; its only result is what it sends through the channel.
  thread->detach();
  worker.receiver = std::move(receiver);
  worker.busy = true;
  worker.job_generation = generation;
  return {};
}

InterchangePoll poll_interchange_job(InterchangeWorker& worker) {
  // With no receiver, meaning no job was started, this reports `JobRunning`.
  if (!worker.receiver) return JobRunning{};
  auto received = worker.receiver->try_receive();
  if (std::holds_alternative<support::Empty>(received)) return JobRunning{};
  // Once a value or a closed channel arrives, the receiver is dropped and the worker is no longer
  // busy.
  worker.receiver.reset();
  const bool was_busy = std::exchange(worker.busy, false);
  if (std::holds_alternative<support::Closed>(received)) return JobDisconnected{};
  InterchangeOutcome outcome = std::move(std::get<InterchangeOutcome>(received));
  // An outcome from an earlier generation is dropped, and a pending cancellation is consumed here,
  // so it discards exactly one outcome.
  if (!was_busy || outcome.generation != worker.job_generation) return JobDiscarded{};
  if (std::exchange(worker.cancelled, false)) return JobDiscarded{};
  return outcome;
}

}  // namespace sheets::interchange
