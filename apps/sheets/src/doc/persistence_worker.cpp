#include "doc/persistence_worker.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic_file/atomic_file.h>
#include <crdt/saved_file.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace sheets::doc {
namespace {

constexpr std::string_view kReadPrefix = "could not read saved workbook: ";
constexpr std::string_view kDecodePrefix = "could not decode saved workbook: ";
constexpr std::string_view kNoParentText = "workbook path has no parent directory";
constexpr std::string_view kNotRegularText = "not a regular file";

// The system's description in English, whatever locale a toolkit may have set.
std::string describe(int err) {
  if (const char* text = ::strerrordesc_np(err)) return text;
  char digits[16];
  auto end = std::to_chars(digits, digits + sizeof digits, err).ptr;
  return "error " + std::string(digits, end);
}

FileError os_error(int err) { return FileError{err, describe(err)}; }

std::string decimal(std::uint64_t value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::string(digits, end);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

LoadFailed read_failure(std::string_view why) { return LoadFailed{std::string(kReadPrefix) + std::string(why)}; }

std::string too_large_text() {
  return "file is larger than " + decimal(crdt::max_file_size / (std::uint64_t{1} << 20)) + " MiB";
}

// Fills `into` from the file, stopping early only at its end; the number of bytes read, or the
// system's text.
tl::expected<std::size_t, std::string> read_all(int fd, std::span<std::uint8_t> into) {
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t n = ::read(fd, into.data() + done, into.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(describe(errno));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// The process number in the name of a save's temporary file (".{file name}-{pid}-{generation}.tmp").
std::optional<std::uint64_t> temporary_file_owner(std::string_view entry, std::string_view file_name) {
  const std::string_view tail = ".tmp";
  if (entry.size() < file_name.size() + 1 + tail.size() || entry[0] != '.' || !entry.ends_with(tail)) return std::nullopt;
  entry.remove_prefix(1);
  if (!entry.starts_with(file_name)) return std::nullopt;
  entry.remove_prefix(file_name.size());
  entry.remove_suffix(tail.size());
  // "-{pid}-{generation}", both plain decimal numbers.
  std::uint64_t numbers[2] = {0, 0};
  for (auto& number : numbers) {
    if (entry.empty() || entry[0] != '-') return std::nullopt;
    entry.remove_prefix(1);
    auto [end, ec] = std::from_chars(entry.data(), entry.data() + entry.size(), number);
    if (ec != std::errc() || end == entry.data()) return std::nullopt;
    entry.remove_prefix(static_cast<std::size_t>(end - entry.data()));
  }
  if (!entry.empty()) return std::nullopt;
  return numbers[0];
}

// A save killed between creating its temporary file and renaming it leaves a whole copy of the workbook
// behind; nothing else ever removes it. Files of processes that no longer run are removed; those of a
// running process (another window still saving, or a process number taken again) are left alone.
void remove_abandoned_temporary_files(const std::filesystem::path& folder, std::string_view file_name,
                                      const SaveFileOps& ops) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    const auto owner = temporary_file_owner(entry, file_name);
    if (!owner || *owner == static_cast<std::uint64_t>(::getpid())) continue;
    if (*owner == 0 || *owner > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) continue;
    if (::kill(static_cast<pid_t>(*owner), 0) == 0 || errno != ESRCH) continue;
    ops.remove(it->path());
  }
}

}  // namespace

SaveFileOps system_file_ops() {
  SaveFileOps ops;
  ops.create_folders = [](const std::filesystem::path& folder) -> FileResult<void> {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return tl::unexpected(os_error(ec.value()));
    return {};
  };
  ops.remove = [](const std::filesystem::path& path) { (void)::unlink(path.c_str()); };
  ops.create_exclusive = [](const std::filesystem::path& path) -> FileResult<int> {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return tl::unexpected(os_error(errno));
    return fd;
  };
  ops.write_all = [](int fd, std::span<const std::uint8_t> bytes) -> FileResult<void> {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return tl::unexpected(os_error(errno));
      }
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
  };
  ops.sync = [](int fd) -> FileResult<void> {
    while (::fsync(fd) != 0) {
      if (errno != EINTR) return tl::unexpected(os_error(errno));
    }
    return {};
  };
  ops.close = [](int fd) -> FileResult<void> {
    if (::close(fd) != 0) return tl::unexpected(os_error(errno));
    return {};
  };
  ops.rename = [](const std::filesystem::path& from, const std::filesystem::path& to) -> FileResult<void> {
    if (::rename(from.c_str(), to.c_str()) != 0) return tl::unexpected(os_error(errno));
    return {};
  };
  ops.sync_folder = [](const std::filesystem::path& folder) -> FileResult<void> {
    auto synced = atomic_file::sync_directory(folder);
    if (!synced) return tl::unexpected(FileError{synced.error().code.value(), synced.error().message});
    return {};
  };
  return ops;
}

std::string temporary_file_name(std::string_view file_name, std::uint64_t pid, std::uint64_t generation) {
  return "." + std::string(file_name) + "-" + decimal(pid) + "-" + decimal(generation) + ".tmp";
}

std::string kept_file_name(std::string_view file_name, std::uint64_t pid, std::uint64_t generation) {
  return std::string(file_name) + ".unloaded-" + decimal(pid) + "-" + decimal(generation);
}

LoadOutcome read_workbook_file(const std::filesystem::path& path) {
  // Checked before opening so that a FIFO or a device is never opened, and again on the open file in
  // case the entry was replaced in between. O_NONBLOCK keeps that second open from waiting on a FIFO.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return LoadMissing{};
    return read_failure(describe(errno));
  }
  if (!S_ISREG(info.st_mode)) return read_failure(kNotRegularText);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return LoadMissing{};
    return read_failure(describe(errno));
  }
  Descriptor file(fd);
  if (::fstat(file.get(), &info) != 0) return read_failure(describe(errno));
  if (!S_ISREG(info.st_mode)) return read_failure(kNotRegularText);

  // The size and the head are judged before the rest is read, so that a file larger than any document
  // the library accepts, or one that is not a workbook, costs neither the time nor the memory of
  // reading it.
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > crdt::max_file_size) return read_failure(too_large_text());
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, crdt::file_head_size)));
    auto read = read_all(file.get(), bytes);
    if (!read) return read_failure(read.error());
    const std::size_t have = *read;
    if (auto head = crdt::check_file_head(std::span(bytes).first(have), size); !head) {
      return LoadFailed{std::string(kDecodePrefix) + head.error().message};
    }
    bytes.resize(static_cast<std::size_t>(size));
    read = read_all(file.get(), std::span(bytes).subspan(have));
    if (!read) return read_failure(read.error());
    bytes.resize(have + *read);  // a file cut short meanwhile is judged by the decoder
  } catch (const std::bad_alloc&) {
    return read_failure(describe(ENOMEM));
  }

  try {
    auto document = crdt::Document::load(bytes);
    if (!document) return LoadFailed{std::string(kDecodePrefix) + document.error().message};
    crdt::Heads heads = document->heads();
    return LoadedWorkbook{std::move(*document), std::move(heads)};
  } catch (const std::bad_alloc&) {
    return LoadFailed{std::string(kDecodePrefix) + describe(ENOMEM)};
  }
}

tl::expected<void, std::string> write_workbook_file(SaveJob& job, std::optional<std::string>& kept_as) {
  const SaveFileOps& ops = job.ops;
  const std::filesystem::path folder = job.path.parent_path();
  if (folder.empty()) return tl::unexpected(std::string(kNoParentText));
  const std::string file_name = job.path.filename().string();
  const auto pid = static_cast<std::uint64_t>(::getpid());

  if (auto made = ops.create_folders(folder); !made) return tl::unexpected(made.error().text);

  // A file that was never merged into this session is moved aside, never overwritten: it may hold work
  // that failed to open. A missing file has nothing to keep.
  if (job.keep_existing_file) {
    const std::string aside = kept_file_name(file_name, pid, job.generation);
    auto moved = ops.rename(job.path, folder / aside);
    if (!moved && moved.error().code != ENOENT) return tl::unexpected(moved.error().text);
    if (moved) {
      kept_as = aside;
      if (auto synced = ops.sync_folder(folder); !synced) return tl::unexpected(synced.error().text);
    }
  }

  // Encoded before the temporary file exists, and the fork freed at once: the worker holds one copy of
  // the workbook at a time and leaves nothing behind if encoding runs out of memory.
  std::vector<std::uint8_t> bytes;
  {
    crdt::Document document = std::move(job.document);
    bytes = document.save();
  }

  remove_abandoned_temporary_files(folder, file_name, ops);
  const std::filesystem::path temporary = folder / temporary_file_name(file_name, pid, job.generation);
  ops.remove(temporary);
  auto created = ops.create_exclusive(temporary);
  if (!created) return tl::unexpected(created.error().text);

  int fd = *created;
  auto abandon = [&](const FileError& error, bool open) {
    if (open) (void)ops.close(fd);
    ops.remove(temporary);
    return tl::unexpected(error.text);
  };
  if (auto written = ops.write_all(fd, bytes); !written) return abandon(written.error(), true);
  if (auto synced = ops.sync(fd); !synced) return abandon(synced.error(), true);
  if (auto closed = ops.close(fd); !closed) return abandon(closed.error(), false);
  if (auto renamed = ops.rename(temporary, job.path); !renamed) return abandon(renamed.error(), false);
  if (auto synced = ops.sync_folder(folder); !synced) return tl::unexpected(synced.error().text);
  return {};
}

void load_workbook_file(LoadJob job) {
  PersistenceMessage message{job.generation, read_workbook_file(job.path)};
  auto* loaded = std::get_if<LoadedWorkbook>(&std::get<LoadOutcome>(message.outcome));
  if (loaded != nullptr && job.prepare) {
    try {
      loaded->prepared = job.prepare(loaded->document);
    } catch (...) {
      // Opening derives it on its own thread instead.
    }
  }
  (void)std::move(job.sender).send(std::move(message));
  if (job.wake) job.wake();
}

void save_workbook_file(SaveJob job) {
  SaveOutcome outcome;
  outcome.heads = job.heads;
  outcome.result = write_workbook_file(job, outcome.kept_as);
  (void)std::move(job.sender).send(PersistenceMessage{job.generation, std::move(outcome)});
}

}  // namespace sheets::doc
