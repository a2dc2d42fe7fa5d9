/*
 * Implements the atomic replace with POSIX calls. A uniquely named temporary file beside the
 * target is created with O_EXCL, filled, fsynced and closed, then renamed over the target, and
 * finally the folder is fsynced so the rename itself is durable. Each step turns its errno into an
 * Error through failure, which pairs a generic error_code with a message naming the step and the
 * path. Descriptor owns each open descriptor so early returns close it. Failures after the
 * temporary exists also unlink it before reporting.
 */
#include "atomic_file/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace atomic_file {
namespace {

// strerror follows the process locale once a toolkit has called setlocale; the description does not.
std::string describe(int err) {
  // strerrordesc_np returns null for a number it does not know, so the fallback spells the number,
  // giving text such as "error 9999".
  if (const char* text = strerrordesc_np(err)) return text;
  char digits[16];
  auto end = std::to_chars(digits, digits + sizeof digits, err).ptr;
  return "error " + std::string(digits, end);
}

Error failure(int err, std::string_view what, const std::filesystem::path& path) {
  return Error{std::error_code(err, std::generic_category()),
               std::string(what) + " " + path.string() + ": " + describe(err)};
}

Error failure(std::error_code code, std::string_view what, const std::filesystem::path& path) {
  // Values from other categories are not errno numbers, so they are reported as EIO to keep the
  // description meaningful.
  int err = code.category() == std::generic_category() || code.category() == std::system_category()
                ? code.value()
                : EIO;
  return failure(err, what, path);
}

std::string decimal(std::uint64_t value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::string(digits, end);
}

// Unique within the process: two threads writing beside each other never pick the same name.
std::atomic<std::uint64_t> temporary_counter{0};

// Closes a descriptor once; a close failure after a successful fsync cannot lose data, but it is still
// reported where the caller asks for it.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int get() const { return fd_; }
  // Unlike reset, this returns the errno of a failed close. fd_ becomes -1 either way, so the
  // destructor never closes the descriptor a second time.
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// write may accept fewer bytes than asked, so the loop resumes at the first unwritten byte. An
// interrupted call is retried and any other failure returns its errno. Returns 0 once all bytes
// are written, at once for empty input.
int write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return 0;
}

// Retries an fsync interrupted by a signal. Returns 0 on success, or the errno of any other
// failure.
int fsync_retrying(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

tl::expected<void, Error> sync_directory(const std::filesystem::path& folder) {
  // O_DIRECTORY makes opening a plain file fail, so a file passed as a folder is reported as
  // "could not open folder".
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(failure(errno, "could not open folder", folder));
  Descriptor dir(fd);
  if (int err = fsync_retrying(dir.get()))
    return tl::unexpected(failure(err, "could not sync folder", folder));
  if (int err = dir.close()) return tl::unexpected(failure(err, "could not close folder", folder));
  return {};
}

tl::expected<void, Error> write_creating_parent(const std::filesystem::path& path,
                                                std::span<const std::uint8_t> bytes) {
  // A path ending in a separator has no filename, and it is refused before any folder is created.
  if (!path.has_filename()) return tl::unexpected(failure(EISDIR, "path names no file", path));
  std::filesystem::path folder = path.parent_path();
  // A bare file name has an empty parent, so the working folder holds the temporary and is the
  // folder that gets synced.
  if (folder.empty()) folder = ".";

  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return tl::unexpected(failure(ec, "could not create folder", folder));

  // A temporary name left behind by an earlier process with the same id is skipped, never reused.
  std::filesystem::path temporary;
  int fd = -1;
  int open_error = 0;
  const std::string stem =
      "." + path.filename().string() + "-" + decimal(static_cast<std::uint64_t>(::getpid())) + "-";
  // EEXIST means a leftover entry, so the next counter value is tried, up to 64 times. Any other
  // error ends the search at once.
  for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
    temporary = folder / (stem + decimal(temporary_counter.fetch_add(1)) + ".tmp");
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      open_error = errno;
      if (open_error != EEXIST) break;
    }
  }
  if (fd < 0) return tl::unexpected(failure(open_error, "could not create temporary file", temporary));

  Descriptor file(fd);
  // Every failure after the temporary exists goes through here. It closes the descriptor before
  // unlinking the file and reports the failing step.
  auto abandon = [&](int err, std::string_view what, const std::filesystem::path& where) {
    file.reset();
    ::unlink(temporary.c_str());
    return tl::unexpected(failure(err, what, where));
  };
  if (int err = write_all(file.get(), bytes)) return abandon(err, "could not write", temporary);
  if (int err = fsync_retrying(file.get())) return abandon(err, "could not sync", temporary);
  if (int err = file.close()) return abandon(err, "could not close", temporary);
  // rename swaps the entry in one step, so a reader sees either the old file or the new one. If
  // the folder sync that follows fails, the new contents are already in place.
  if (::rename(temporary.c_str(), path.c_str()) != 0) return abandon(errno, "could not replace", path);
  return sync_directory(folder);
}

}  // namespace atomic_file
