// Shared pieces of the interchange tests: sheets written as rows of cells, a scratch folder, and the
// entries of a ZIP archive read back.
#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../doc/persistence_fixture.h"
#include "doc/cells.h"
#include "doc/interchange_build.h"
#include "doc/interchange_sheet.h"
#include "formula/evaluator.h"
#include "formula/result_format.h"
#include "model/number_format.h"

namespace sheets::interchange::testing {

namespace fs = std::filesystem;
using doc::testing::TempDir;

inline doc::InterchangeCell text(std::string value, model::NumberFormat format = {}) {
  return doc::InterchangeCell{std::move(value), std::nullopt, format};
}
inline doc::InterchangeCell number(double value, model::NumberFormat format = {}) {
  return doc::InterchangeCell{model::number_text(value), std::nullopt, format, value};
}
inline doc::InterchangeCell formula(std::string formula, std::string value_text, std::optional<double> value = {},
                                    model::NumberFormat format = {}) {
  return doc::InterchangeCell{std::move(value_text), std::move(formula), format, value};
}

// The export form of a snapshot as the window derives it: values, and the formats formulas imply.
inline doc::InterchangeSheet export_form(const doc::SheetSnapshot& snapshot) {
  doc::CellMap<model::NumberFormat> formats = snapshot.formats;
  const formula::CellFormats explicit_formats(snapshot.formats);
  for (const auto& [ref, input] : snapshot.inputs) {
    if (input.starts_with('=') && !formats.contains(ref)) {
      if (auto implied = formula::formula_result_format(std::string_view(input).substr(1), explicit_formats)) {
        formats[ref] = *implied;
      }
    }
  }
  return doc::build_interchange_sheet(snapshot.name, snapshot.inputs, formats, formula::evaluate_sheet(snapshot.inputs));
}

// One sheet from rows of optional cells.
inline doc::InterchangeSheet sheet(std::string name, const doc::InterchangeSheet::DenseRows& rows) {
  return doc::InterchangeSheet::from_rows(std::move(name), rows);
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_text(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct ZipEntry {
  std::string name;
  std::string bytes;
  std::uint16_t method = 0;
  std::uint32_t dos_time = 0;  // the archive's last-modified date and time, as libzip reports them
  time_t mtime = 0;
};

// Every entry of the archive in its stored order; empty when the file is not a readable archive.
inline std::vector<ZipEntry> zip_entries(const fs::path& path) {
  std::vector<ZipEntry> out;
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (zip == nullptr) return out;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
    ZipEntry entry{stat.name, std::string(stat.size, '\0'), stat.comp_method, 0, stat.mtime};
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    if (file != nullptr) {
      zip_fread(file, entry.bytes.data(), entry.bytes.size());
      zip_fclose(file);
    }
    out.push_back(std::move(entry));
  }
  zip_discard(zip);
  return out;
}

inline std::optional<std::string> zip_entry(const fs::path& path, std::string_view name) {
  for (ZipEntry& entry : zip_entries(path)) {
    if (entry.name == name) return std::move(entry.bytes);
  }
  return std::nullopt;
}

}  // namespace sheets::interchange::testing
