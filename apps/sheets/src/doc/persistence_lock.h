// The one writer of a data folder: the process that opens the folder's workbook holds an exclusive
// advisory lock (`flock`) on the file "workbook.lock" beside it, so that a second process never loads
// and saves the same workbook file, where the last save would silently win. The kernel releases the lock
// when the process ends however it ends, so a killed program never leaves the folder locked. The lock
// file is never removed: removing it would let two processes each lock a different file of that name.
//
//   auto lock = lock_data_folder(folder);
//   if (!lock && lock.error().held_elsewhere) fail(lock.error().text);   // "... already open ..."
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

namespace sheets::doc {

inline constexpr std::string_view kLockFileName = "workbook.lock";

// Holds the lock until it is destroyed (or the process ends).
class FolderLock {
 public:
  explicit FolderLock(int fd) : fd_(fd) {}
  FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

 private:
  int fd_ = -1;
};

struct LockRefused {
  // Another process holds the lock: its text is "The workbook in {folder} is already open in another
  // window". Otherwise the lock could not be taken at all ("could not lock {folder}: {reason}").
  bool held_elsewhere = false;
  std::string text;
};

// Creates the folder when it is missing, then takes the lock without waiting.
tl::expected<FolderLock, LockRefused> lock_data_folder(const std::filesystem::path& folder);

}  // namespace sheets::doc
