// Replacing a file's contents all at once, and making a folder's entries durable.
//
// `write_creating_parent` creates the missing folders above the path, writes the bytes to a new
// temporary file beside it (created exclusively, so it never reuses or follows an existing entry),
// flushes it to the storage device, renames it over the path and syncs the folder. A reader of the
// path sees the old contents or the new ones, never a mixture; on any failure the old file is left
// as it was and the temporary file is removed.
//
// Error messages name the step and the path and end with the system's description of the error, in
// English whatever the process locale.
//
//   atomic_file::write_creating_parent("/tmp/shots/a.png", png_bytes);
//   atomic_file::sync_directory("/home/u/.local/share/kesp/sheets");
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <tl/expected.hpp>

namespace atomic_file {

struct Error {
  std::error_code code;
  std::string message;
};

tl::expected<void, Error> write_creating_parent(const std::filesystem::path& path,
                                                std::span<const std::uint8_t> bytes);

// On success the folder's entries (creations, renames, removals) are on the storage device.
tl::expected<void, Error> sync_directory(const std::filesystem::path& folder);

}  // namespace atomic_file
