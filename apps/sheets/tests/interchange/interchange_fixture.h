// Shared pieces of the interchange tests: a scratch folder, sheets written as rows of cells, small XLSX
// and ODS archives built from XML texts in the test, the entries of an archive read back, and the
// comparison of a read sheet with a table of expected cells.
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

#include "../../bench/export_form.h"
#include "../doc/persistence_fixture.h"
#include "doc/cells.h"
#include "doc/interchange_build.h"
#include "doc/interchange_sheet.h"
#include "formula/evaluator.h"
#include "formula/result_format.h"
#include "model/cell_ref.h"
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

// The export form of a snapshot as the window derives it, shared with the benchmarks.
using bench::export_form;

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

// --- building archives

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// Writes the entries (deflated unless `store`) into a new archive at `path`.
inline void write_zip(const fs::path& path, const ZipEntries& entries, bool store = false) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << "zip_open failed: " << error;
  for (const auto& [name, content] : entries) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    ASSERT_NE(source, nullptr);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
    ASSERT_GE(index, 0) << zip_strerror(archive);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  }
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

struct XlsxParts {
  std::string sheet_data;  // the inside of <sheetData>
  std::string shared_strings;  // <si> items; no part when empty
  std::string styles;  // the inside of <styleSheet>; no part when empty
  std::string workbook_pr;  // attributes of <workbookPr>
};

inline const std::string kXmlHead = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

inline ZipEntries xlsx_entries(const std::vector<std::pair<std::string, std::string>>& sheets, const XlsxParts& parts) {
  const std::string rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  std::string workbook = kXmlHead + "<workbook xmlns=\"" + main_ns + "\" xmlns:r=\"" + rel_ns + "\"><workbookPr " +
                         parts.workbook_pr + "/><sheets>";
  std::string rels = kXmlHead + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  ZipEntries entries;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    workbook += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rel_ns + "/worksheet\" Target=\"worksheets/sheet" + n +
            ".xml\"/>";
    entries.emplace_back("xl/worksheets/sheet" + n + ".xml", kXmlHead + "<worksheet xmlns=\"" + main_ns +
                                                                  "\"><sheetData>" + sheets[i].second +
                                                                  "</sheetData></worksheet>");
  }
  workbook += "</sheets></workbook>";
  if (!parts.shared_strings.empty()) {
    rels += "<Relationship Id=\"rIdS\" Type=\"" + rel_ns + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    entries.emplace_back("xl/sharedStrings.xml", kXmlHead + "<sst xmlns=\"" + main_ns + "\">" + parts.shared_strings + "</sst>");
  }
  if (!parts.styles.empty()) {
    rels += "<Relationship Id=\"rIdT\" Type=\"" + rel_ns + "/styles\" Target=\"/xl/styles.xml\"/>";
    entries.emplace_back("xl/styles.xml", kXmlHead + "<styleSheet xmlns=\"" + main_ns + "\">" + parts.styles + "</styleSheet>");
  }
  rels += "</Relationships>";
  entries.emplace_back("xl/workbook.xml", workbook);
  entries.emplace_back("xl/_rels/workbook.xml.rels", rels);
  entries.emplace_back("_rels/.rels", kXmlHead +
                                          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                          "<Relationship Id=\"rId1\" Type=\"" + rel_ns +
                                          "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  return entries;
}

// One sheet named Sheet1 holding the given <sheetData> inside.
inline ZipEntries xlsx_entries(const std::string& sheet_data, const XlsxParts& parts = {}) {
  return xlsx_entries({{"Sheet1", sheet_data}}, parts);
}

// The ODS content part with the given tables (the inside of <office:spreadsheet>).
inline ZipEntries ods_entries(const std::string& tables) {
  const std::string content =
      kXmlHead +
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\" "
      "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" office:version=\"1.3\">"
      "<office:body><office:spreadsheet>" +
      tables + "</office:spreadsheet></office:body></office:document-content>";
  return {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}};
}

// A populated cell for the tables of expectations: (row, col) and the cell.
struct PlacedCell {
  std::size_t row;
  std::size_t col;
  doc::InterchangeCell cell;
};

inline std::vector<PlacedCell> placed_cells(const doc::InterchangeSheet& sheet) {
  std::vector<PlacedCell> out;
  for (std::size_t r = 0; r < sheet.row_count(); ++r) {
    for (const doc::InterchangeEntry& entry : sheet.row_cells(r)) out.push_back({r, entry.col, entry.cell});
  }
  return out;
}


// --- reading: expected cells

inline const model::NumberFormat kGeneral{};
inline const model::NumberFormat kText = model::NumberFormat::of(model::NumberFormatKind::Text);
inline const model::NumberFormat kBoolean = model::NumberFormat::of(model::NumberFormatKind::Boolean);
inline const model::NumberFormat kPercent = model::NumberFormat::of(model::NumberFormatKind::Percent);
inline const model::NumberFormat kDate = model::NumberFormat::of(model::DateFormat::ISO);
inline const model::NumberFormat kTime = model::NumberFormat::of(model::TimeFormat::H24);

// A cell as a reader produces it.
inline doc::InterchangeCell cell(std::string text, model::NumberFormat format,
                                 std::optional<std::string> formula = std::nullopt) {
  return doc::InterchangeCell{std::move(text), std::move(formula), format};
}

// Every populated cell of the sheet, in reading order, against the table; `what` names the file.
inline void expect_cells(const doc::InterchangeSheet& sheet, const std::vector<PlacedCell>& expected,
                         const std::string& what = "") {
  const auto actual = placed_cells(sheet);
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string where = what + (what.empty() ? "" : " ") +
                              model::cell_a1_name(static_cast<std::uint32_t>(expected[i].col),
                                                  static_cast<std::uint32_t>(expected[i].row));
    EXPECT_EQ(actual[i].row, expected[i].row) << where;
    EXPECT_EQ(actual[i].col, expected[i].col) << where;
    EXPECT_EQ(actual[i].cell, expected[i].cell) << where << " holds " << actual[i].cell.text;
  }
}

}  // namespace sheets::interchange::testing
