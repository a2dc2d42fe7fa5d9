#include "interchange/file_io.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sheets::interchange {
namespace {

constexpr std::size_t kFlushBytes = std::size_t{1} << 20;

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
  if (fd_ < 0) return tl::unexpected(error_.empty() ? std::string("the file is not open") : error_);
  write_out();
  if (::close(fd_) != 0 && error_.empty()) error_ = errno_text(errno);
  fd_ = -1;
  if (!error_.empty()) return tl::unexpected(error_);
  return {};
}

tl::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(errno_text(errno));
  std::string out;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) out.reserve(static_cast<std::size_t>(info.st_size));
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return tl::unexpected(errno_text(err));
    }
    if (n == 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

tl::expected<void, std::string> sync_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(errno_text(errno));
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return tl::unexpected(errno_text(err));
  }
  if (::close(fd) != 0) return tl::unexpected(errno_text(errno));
  return {};
}

}  // namespace sheets::interchange
