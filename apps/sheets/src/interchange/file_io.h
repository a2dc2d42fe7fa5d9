// The few file operations the interchange worker and writers need, with the operating system's error
// descriptions in English whatever the process locale (the toolkit sets one).
//
//   FileSink sink;
//   if (auto opened = sink.open(path); !opened) return opened;   // existing file, truncated
//   sink.append("a,b\n");
//   return sink.close();                                          // flushes what is buffered
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

namespace sheets::interchange {

// The system's description of an errno value, e.g. "No such file or directory".
std::string errno_text(int err);

// Writes a file through a buffer of about a mebibyte, so that a writer can stream rows of any number
// without holding the document. The first failure sticks and is reported by `close`.
class FileSink {
 public:
  FileSink() = default;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  ~FileSink();

  // Opens (creating when missing) and truncates the file.
  tl::expected<void, std::string> open(const std::filesystem::path& path);
  // The buffer to append to; `flush_if_full` writes it out once it is large.
  std::string& buffer() { return buffer_; }
  void append(std::string_view text);
  void flush_if_full();
  tl::expected<void, std::string> close();

 private:
  void write_out();

  int fd_ = -1;
  std::string buffer_;
  std::string error_;
};

// The last component of a path when it is valid UTF-8, else the whole path with invalid bytes replaced.
std::string path_display_name(const std::filesystem::path& path);

inline constexpr std::uint64_t kMaxImportFileBytes = std::uint64_t{64} << 20;

// A file opened once for an import: the descriptor every later read uses, so the checks made on it hold
// for the bytes read (a path swapped for a FIFO or a device after a check by name cannot reach a
// reader). Closes the descriptor unless `release`d.
class ImportFile {
 public:
  ImportFile(int fd, std::uint64_t size, std::string name) : fd_(fd), size_(size), name_(std::move(name)) {}
  ImportFile(ImportFile&& other) noexcept;
  ImportFile& operator=(ImportFile&& other) noexcept;
  ImportFile(const ImportFile&) = delete;
  ImportFile& operator=(const ImportFile&) = delete;
  ~ImportFile();

  int fd() const { return fd_; }
  // The size the descriptor had when it was checked.
  std::uint64_t size() const { return size_; }
  // The display name, for messages.
  const std::string& name() const { return name_; }
  // Hands the descriptor to a new owner; this object no longer closes it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string name_;
};

// Opens the file without blocking (a FIFO or a device answers at once) and close-on-exec, and checks the
// descriptor: "cannot inspect {}: {}", "the selected path is not a regular file",
// "{} is larger than the {} MiB import limit".
tl::expected<ImportFile, std::string> open_import_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// The whole file as bytes, at most `max_bytes` of them (a file that grew past them since it was checked
// is refused with the size message).
tl::expected<std::string, std::string> read_whole_file(ImportFile& file, std::uint64_t max_bytes);

// Opens an existing file for writing without truncating it, flushes it to stable storage and closes it.
tl::expected<void, std::string> sync_file(const std::filesystem::path& path);

}  // namespace sheets::interchange
