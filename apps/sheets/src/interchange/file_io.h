// The few file operations the interchange worker and writers need, with the operating system's error
// descriptions in English whatever the process locale (the toolkit sets one).
//
//   FileSink sink;
//   if (auto opened = sink.open(path); !opened) return opened;   // existing file, truncated
//   sink.append("a,b\n");
//   return sink.close();                                          // flushes what is buffered
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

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

// The whole file as bytes.
tl::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

// Opens an existing file for writing without truncating it, flushes it to stable storage and closes it.
tl::expected<void, std::string> sync_file(const std::filesystem::path& path);

}  // namespace sheets::interchange
