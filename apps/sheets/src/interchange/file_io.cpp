/*
 * Wraps the POSIX calls the interchange code needs, and turns each failure into English text
 * through errno_text. FileSink must be opened, then fed through append or buffer() plus
 * flush_if_full, then closed; close writes what is left and reports the first write or close
 * error. ImportFile owns one descriptor: open_import_file checks it with fstat, and
 * read_whole_file reads through that same descriptor. sync_file reopens a path only to flush it to
 * storage.
 */
#include "interchange/file_io.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "interchange/xml_text.h"

namespace sheets::interchange {
namespace {

// One mebibyte; `open` reserves a quarter more, so a row appended past the threshold seldom
// reallocates before flush_if_full empties the buffer.
constexpr std::size_t kFlushBytes = std::size_t{1} << 20;

std::string too_large(std::string_view name, std::uint64_t max_bytes) {
  // The limit is shown in whole mebibytes, rounded down: kMaxImportFileBytes shows as 64.
  return fmt::format("{} is larger than the {} MiB import limit", name, max_bytes >> 20);
}

}  // namespace

std::string errno_text(int err) {
  // strerror follows the process locale once the toolkit has called setlocale; the description does not.
  if (const char* text = ::strerrordesc_np(err)) return text;
  return "Unknown error " + std::to_string(err);
}

FileSink::~FileSink() {
  if (fd_ >= 0) ::close(fd_);
}

tl::expected<void, std::string> FileSink::open(const std::filesystem::path& path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return tl::unexpected(errno_text(errno));
  buffer_.reserve(kFlushBytes + kFlushBytes / 4);
  return {};
}

void FileSink::append(std::string_view text) {
  buffer_.append(text);
  flush_if_full();
}

void FileSink::flush_if_full() {
  if (buffer_.size() >= kFlushBytes) write_out();
}

void FileSink::write_out() {
  std::size_t done = 0;
  // Partial writes continue from `done`, and EINTR retries. After the first other error nothing
  // more is written, and the buffer is cleared in either case so later appends don't keep growing
  // it.
  while (error_.empty() && done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno_text(errno);
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  buffer_.clear();
}

tl::expected<void, std::string> FileSink::close() {
  // Closing a sink that was never opened, whose open failed or that is already closed is a
  // failure.
  if (fd_ < 0) return tl::unexpected(error_.empty() ? std::string("the file is not open") : error_);
  write_out();
  // A close error is kept only when no write failed before it, so the first failure is the one
  // reported.
  if (::close(fd_) != 0 && error_.empty()) error_ = errno_text(errno);
  fd_ = -1;
  if (!error_.empty()) return tl::unexpected(error_);
  return {};
}

std::string path_display_name(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (!name.empty() && is_valid_utf8(name)) return name;
  return lossy_utf8(path.string());
}

ImportFile::ImportFile(ImportFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), name_(std::move(other.name_)) {}

ImportFile& ImportFile::operator=(ImportFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    name_ = std::move(other.name_);
  }
  return *this;
}

ImportFile::~ImportFile() {
  if (fd_ >= 0) ::close(fd_);
}

tl::expected<ImportFile, std::string> open_import_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  std::string name = path_display_name(path);
  // Non-blocking, so that opening a FIFO (or a device) returns at once instead of waiting for a writer;
  // the check below then refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return tl::unexpected(fmt::format("cannot inspect {}: {}", name, errno_text(errno)));
  // From here on the descriptor is owned, so each early return below closes it.
  ImportFile file(fd, 0, std::move(name));
  struct stat info {};
  if (::fstat(fd, &info) != 0) return tl::unexpected(fmt::format("cannot inspect {}: {}", file.name(), errno_text(errno)));
  if (!S_ISREG(info.st_mode)) return tl::unexpected(std::string("the selected path is not a regular file"));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > max_bytes) return tl::unexpected(too_large(file.name(), max_bytes));
  // The checked size goes with the descriptor into the result; after release, `file` no longer
  // closes it.
  return ImportFile(file.release(), size, file.name());
}

tl::expected<std::string, std::string> read_whole_file(ImportFile& file, std::uint64_t max_bytes) {
  std::string out;
  // The reserve is only a hint: the loop reads to end of file and enforces max_bytes itself, since
  // the file may have changed size after the check.
  out.reserve(static_cast<std::size_t>(std::min(file.size(), max_bytes)));
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(file.fd(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(errno_text(errno));
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) return tl::unexpected(too_large(file.name(), max_bytes));
    out.append(chunk, static_cast<std::size_t>(n));
  }
  return out;
}

tl::expected<void, std::string> sync_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(errno_text(errno));
  if (::fsync(fd) != 0) {
    // errno is saved first because close may overwrite it.
    const int err = errno;
    ::close(fd);
    return tl::unexpected(errno_text(err));
  }
  if (::close(fd) != 0) return tl::unexpected(errno_text(errno));
  return {};
}

}  // namespace sheets::interchange
