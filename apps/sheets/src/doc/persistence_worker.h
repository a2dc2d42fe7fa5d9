// The two persistence workers: the load, which reads and decodes the workbook file, and the save, which
// replaces it through a temporary file. Each runs on its own thread, owns everything its job carries (the
// save gets a fork of the document, never the live one) and sends exactly one `PersistenceMessage`
// carrying the job's generation. A failure travels as text inside the message.
//
// The save writes ".workbook.crdt-{pid}-{generation}.tmp" beside the workbook file, created exclusively,
// then fsyncs, closes, renames it over the workbook file and syncs the folder, so that a reader (or a
// crash at any point) sees the old file or the new one. Before that it removes the temporary files that
// saves of processes no longer running left behind when they were killed. When the job asks to keep the existing file, that
// file is first renamed to "workbook.crdt.unloaded-{pid}-{generation}" and the folder synced; a save that
// cannot keep it fails before anything is written.
//
//   auto [tx, rx] = support::oneshot<PersistenceMessage>();
//   save_workbook_file(SaveJob{std::move(tx), path, doc.fork(), doc.heads(), 7});
//   auto message = rx.try_receive();   // generation 7, SaveOutcome with its result
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <crdt/document.h>
#include <support/channel.h>
#include <tl/expected.hpp>

#include "doc/prepared_workbook.h"

namespace sheets::doc {

// --- messages

struct LoadedWorkbook {
  crdt::Document document;
  crdt::Heads heads;
  // Empty when the job had nothing to prepare with or the preparation failed.
  std::shared_ptr<PreparedWorkbook> prepared{};
};
// There is no file at the path: a new workbook opens.
struct LoadMissing {};
// "could not read saved workbook: ..." or "could not decode saved workbook: ...".
struct LoadFailed {
  std::string error;
};
using LoadOutcome = std::variant<LoadMissing, LoadFailed, LoadedWorkbook>;

struct SaveOutcome {
  // The heads the job was started with, i.e. what the written file holds.
  crdt::Heads heads;
  // Success, or the failure's text without any prefix.
  tl::expected<void, std::string> result;
  // The name the previous workbook file was moved aside to, when this save moved one.
  std::optional<std::string> kept_as;
};

struct PersistenceMessage {
  std::uint64_t generation = 0;
  std::variant<LoadOutcome, SaveOutcome> outcome;
};

// --- the file system as the save sees it, so that every step can be made to fail in tests

struct FileError {
  int code = 0;      // errno value; 0 when the text is all there is
  std::string text;  // sent unchanged as the save's failure
};
template <class T>
using FileResult = tl::expected<T, FileError>;

struct SaveFileOps {
  std::function<FileResult<void>(const std::filesystem::path& folder)> create_folders;
  // Removes a file; a failure is ignored by the caller.
  std::function<void(const std::filesystem::path&)> remove;
  // Opens a new file for writing, failing when the name exists; mode 0666 before the umask.
  std::function<FileResult<int>(const std::filesystem::path&)> create_exclusive;
  std::function<FileResult<void>(int fd, std::span<const std::uint8_t>)> write_all;
  std::function<FileResult<void>(int fd)> sync;
  // The descriptor is gone afterwards whatever the result.
  std::function<FileResult<void>(int fd)> close;
  std::function<FileResult<void>(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
  std::function<FileResult<void>(const std::filesystem::path& folder)> sync_folder;
};

// The operating system's calls; folder syncs go through `atomic_file::sync_directory`.
SaveFileOps system_file_ops();

// --- jobs

struct LoadJob {
  support::Sender<PersistenceMessage> sender;
  std::filesystem::path path;
  std::uint64_t generation = 0;
  // Applied to a loaded document before it is sent; owns whatever it reads (never the live state).
  PrepareWorkbook prepare{};
  // Called once the result is sent, so that the window takes it in at once.
  std::function<void()> wake{};
};

struct SaveJob {
  support::Sender<PersistenceMessage> sender;
  std::filesystem::path path;
  crdt::Document document;
  crdt::Heads heads;
  std::uint64_t generation = 0;
  // Move the existing workbook file aside before writing (the file was never merged into this session).
  bool keep_existing_file = false;
  SaveFileOps ops = system_file_ops();
};

inline constexpr std::string_view kLoadThreadName = "sheets-persistence-load";
inline constexpr std::string_view kSaveThreadName = "sheets-persistence-save";

// ".{file name}-{pid}-{generation}.tmp"
std::string temporary_file_name(std::string_view file_name, std::uint64_t pid, std::uint64_t generation);
// "{file name}.unloaded-{pid}-{generation}"
std::string kept_file_name(std::string_view file_name, std::uint64_t pid, std::uint64_t generation);

// What the load worker sends, without the channel. A file larger than the document library accepts
// is refused before it is read ("could not read saved workbook: file is larger than 1024 MiB"), as is
// one whose first bytes are not a workbook's; running out of memory is a load failure like any other.
LoadOutcome read_workbook_file(const std::filesystem::path& path);
// What the save worker reports, without the channel; `kept_as` is set once the old file was moved aside.
tl::expected<void, std::string> write_workbook_file(SaveJob& job, std::optional<std::string>& kept_as);

// The bodies of the threads "sheets-persistence-load" and "sheets-persistence-save": do the work (the
// load also prepares what it loaded), send one message. A message whose receiver is gone is dropped.
void load_workbook_file(LoadJob job);
void save_workbook_file(SaveJob job);

}  // namespace sheets::doc
