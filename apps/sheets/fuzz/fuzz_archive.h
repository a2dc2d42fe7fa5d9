// Shared pieces of the XLSX and ODS fuzz programs. A reader opens a file by path, so every input is
// written to one scratch file per process (in memory where /dev/shm exists). ZIP archives carry
// checksums, so most mutations of a whole file stop at the archive; an input whose first byte is odd is
// therefore read as the texts of the parts, separated by lines "@@", put into a fresh archive in a fixed
// order of part names, with a default text for every part the input does not give.
#pragma once

#include <unistd.h>
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interchange/imported_cells.h"
#include "interchange/imported_sheets.h"

namespace sheets::fuzzing {

struct Part {
  std::string_view name;
  std::string_view default_text;
};

inline std::filesystem::path scratch_file(std::string_view extension) {
  const std::filesystem::path folder =
      std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
  return folder / ("sheets-fuzz-" + std::to_string(getpid()) + std::string(extension));
}

// Writes the input as the file to read: itself, or an archive of the parts it gives.
inline bool write_input(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size,
                        std::span<const Part> parts) {
  if (size == 0) return false;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 1) == 0) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(rest.data(), static_cast<std::streamsize>(rest.size()));
    return static_cast<bool>(out);
  }
  // Reserved, so that no text moves while the archive refers to it.
  std::vector<std::string> texts;
  texts.reserve(parts.size());
  for (std::size_t start = 0; start <= rest.size() && texts.size() < parts.size();) {
    std::size_t end = rest.find("\n@@\n", start);
    if (end == std::string_view::npos) end = rest.size();
    texts.emplace_back(rest.substr(start, end - start));
    start = end + 4;
  }
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& text = i < texts.size() ? texts[i] : texts.emplace_back(parts[i].default_text);
    zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
    const zip_int64_t index = zip_file_add(archive, std::string(parts[i].name).c_str(), source, ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(source);
      continue;
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  // The texts must live until the archive is written.
  const bool written = zip_close(archive) == 0;
  if (!written) zip_discard(archive);
  return written;
}

// What an import does with the sheets read: the records of the import action.
inline void use_sheets(const interchange::ImportedSheets& sheets) {
  if (!sheets) return;
  (void)interchange::build_imported_sheets(*sheets, model::Currency::USD);
}

}  // namespace sheets::fuzzing
