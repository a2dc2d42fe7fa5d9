// Small XLSX and ODS files written by the reader tests: ZIP archives made with libzip from XML texts
// in the test, in a scratch folder that is removed afterwards.
#pragma once

#include <stdlib.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "doc/interchange_sheet.h"

namespace sheets::interchange::testing {

namespace fs = std::filesystem;

// Owns a fresh temporary folder whose name comes from mkdtemp, and removes it with everything
// inside when destroyed.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "reader-test-XXXXXX").string();
    // If mkdtemp fails, this records a non-fatal test failure and path_ keeps the unfilled
    // template.
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    // Errors are ignored, so a folder that is already gone does not fail the destructor.
    fs::remove_all(path_, ec);
  }
  // Copying is deleted so that only one object ever removes the folder.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// Writes the entries (deflated unless `store`) into a new archive at `path`.
inline void write_zip(const fs::path& path, const ZipEntries& entries, bool store = false) {
  int error = 0;
  // ZIP_TRUNCATE empties an existing file at the path. An ASSERT failure ends this void function
  // early.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << "zip_open failed: " << error;
  for (const auto& [name, content] : entries) {
    // With freep set to 0, libzip borrows the string's bytes and reads them only at zip_close. So
    // `entries` must stay alive until the function returns, which it does.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    ASSERT_NE(source, nullptr);
    // ZIP_FL_OVERWRITE means that a second entry with the same name replaces the first rather than
    // failing.
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
    ASSERT_GE(index, 0) << zip_strerror(archive);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  }
  // The archive is written to disk only here, so write errors surface at this call.
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

// Names the optional parts of an XLSX workbook; each string is pasted into the XML as it is, so it
// must already be escaped.
struct XlsxParts {
  std::string sheet_data;  // the inside of <sheetData>
  std::string shared_strings;  // <si> items; no part when empty
  std::string styles;  // the inside of <styleSheet>; no part when empty
  std::string workbook_pr;  // attributes of <workbookPr>
};

inline const std::string kXmlHead = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

// Sheet i gets sheetId and relationship id rId(i+1) and the part xl/worksheets/sheet(i+1).xml; a
// sheet named "Data" at index 0 becomes <sheet name="Data" sheetId="1" r:id="rId1"/>. Names and
// sheet data are inserted unescaped.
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
  // The shared strings and styles parts, with their relationships, are added only when the texts
  // are non-empty. The styles relationship uses an absolute target.
  if (!parts.shared_strings.empty()) {
    rels += "<Relationship Id=\"rIdS\" Type=\"" + rel_ns + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    entries.emplace_back("xl/sharedStrings.xml", kXmlHead + "<sst xmlns=\"" + main_ns + "\">" + parts.shared_strings + "</sst>");
  }
  if (!parts.styles.empty()) {
    rels += "<Relationship Id=\"rIdT\" Type=\"" + rel_ns + "/styles\" Target=\"/xl/styles.xml\"/>";
    entries.emplace_back("xl/styles.xml", kXmlHead + "<styleSheet xmlns=\"" + main_ns + "\">" + parts.styles + "</styleSheet>");
  }
  rels += "</Relationships>";
  // The workbook and its relationships are added only after the loop, because both strings are
  // built up while the sheets are visited.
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
  // Declares the office, table, text, calcext and of prefixes so the given tables can use any of
  // them.
  const std::string content =
      kXmlHead +
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\" "
      "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" office:version=\"1.3\">"
      "<office:body><office:spreadsheet>" +
      tables + "</office:spreadsheet></office:body></office:document-content>";
  // write_zip deflates both entries unless it is called with `store`.
  return {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}};
}

// A populated cell for the tables of expectations: (row, col) and the cell.
struct PlacedCell {
  std::size_t row;
  std::size_t col;
  doc::InterchangeCell cell;
};

// Flattens the sheet row by row, listing only the cells row_cells returns, in that order, each
// with its row and column.
inline std::vector<PlacedCell> placed_cells(const doc::InterchangeSheet& sheet) {
  std::vector<PlacedCell> out;
  for (std::size_t r = 0; r < sheet.row_count(); ++r) {
    for (const doc::InterchangeEntry& entry : sheet.row_cells(r)) out.push_back({r, entry.col, entry.cell});
  }
  return out;
}

}  // namespace sheets::interchange::testing
