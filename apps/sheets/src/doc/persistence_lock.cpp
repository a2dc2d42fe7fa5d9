/*
 * Takes an exclusive, non-waiting flock on the lock file inside the data folder and gives its
 * descriptor to a FolderLock. Closing that descriptor, on destruction or on move-assignment,
 * releases the lock.
 */
#include "doc/persistence_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace sheets::doc {

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // The old descriptor is closed first, which drops any lock it held. The source is left at -1,
    // so its destructor closes nothing.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

tl::expected<FolderLock, LockRefused> lock_data_folder(const std::filesystem::path& folder) {
  const auto failed = [&](int code) {
    return tl::unexpected(LockRefused{false, fmt::format("could not lock {}: {}", folder.string(), std::strerror(code))});
  };
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return failed(error.value());
  // Not inherited by anything the program starts, which would otherwise keep the folder locked.
  const int fd = ::open((folder / kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return failed(errno);
  // The lock owns the descriptor from here on, so each early return below closes it.
  FolderLock lock(fd);
  int result = 0;
  do {
    // EINTR is retried. LOCK_NB makes a lock held by another process fail at once with EWOULDBLOCK
    // instead of waiting.
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    // Taken before the calls below can overwrite errno.
    const int code = errno;
    if (code == EWOULDBLOCK) {
      return tl::unexpected(LockRefused{
          true, fmt::format("The workbook in {} is already open in another window", folder.string())});
    }
    return failed(code);
  }
  return lock;
}

}  // namespace sheets::doc
