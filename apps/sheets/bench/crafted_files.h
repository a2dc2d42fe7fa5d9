// Crafted XLSX and ODS files that would cost memory or time out of proportion to their size, each with
// the refusal it gets, written by libzip in the process that reads them. Shared by the interchange tests
// (which hold the readers' counters to the limits) and the benchmarks (which time the refusals).
#pragma once

#include <zip.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "interchange/imported_cells.h"
#include "model/cell_ref.h"

namespace sheets::bench {

using CraftedEntries = std::vector<std::pair<std::string, std::string>>;

// One crafted case: its description, ODS when ods is set and XLSX otherwise, a generator of the
// archive entries, the refusal message expected and the read limits to apply. The entries are
// produced only when write_crafted calls entries().
struct CraftedFile {
  const char* what;
  bool ods;
  std::function<CraftedEntries()> entries;
  std::string message;
  // Default limits unless a case sets them, as the deflate bomb case does.
  interchange::ReadLimits limits{};
  // The uncompressed size the only entry (content.xml) declares instead of its own, when set.
  std::optional<std::uint32_t> declared{};
  // Inflated bytes the refusal may cost at most.
  std::uint64_t max_inflated = std::uint64_t{1} << 20;
};

inline const std::string kCraftedMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const std::string kCraftedRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// One table "Sheet1" of the given rows.
inline CraftedEntries crafted_ods(const std::string& rows) {
  // Returns a single entry, content.xml, with the given rows spliced into the table named Sheet1.
  return {{"content.xml",
           "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
           "<table:table table:name=\"Sheet1\">" +
               rows + "</table:table></office:spreadsheet></office:body></office:document-content>"}};
}

// One worksheet "Sheet1" of the given sheet data, with the shared strings given (none when empty).
inline CraftedEntries crafted_xlsx(const std::string& sheet_data, const std::string& shared_strings = "") {
  // The relationships list is left open here and closed only after the optional shared strings
  // relationship, further down.
  std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId1\" Type=\"" + kCraftedRel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
  CraftedEntries entries{
      {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                      "<Relationship Id=\"rId1\" Type=\"" + kCraftedRel +
                          "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", "<workbook xmlns=\"" + kCraftedMain + "\" xmlns:r=\"" + kCraftedRel +
                              "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + kCraftedMain + "\"><sheetData>" + sheet_data + "</sheetData></worksheet>"}};
  // An empty argument adds neither the shared strings part nor its relationship.
  if (!shared_strings.empty()) {
    rels += "<Relationship Id=\"rId2\" Type=\"" + kCraftedRel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    entries.emplace_back("xl/sharedStrings.xml", "<sst xmlns=\"" + kCraftedMain + "\">" + shared_strings + "</sst>");
  }
  entries.emplace_back("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
  return entries;
}

inline std::string crafted_string_cell(const std::string& text, const std::string& attributes = "") {
  return "<table:table-cell " + attributes + " office:value-type=\"string\"><text:p>" + text + "</text:p></table:table-cell>";
}

// `count` cells t="s" referring to shared string 0, 100 to a row.
inline std::string crafted_shared_string_rows(std::size_t count) {
  std::string rows;
  // Rows of 100 cells and one shorter last row: a count of 250 gives rows of 100, 100 and 50.
  for (std::size_t i = 0; i < count; i += 100) {
    rows += "<row>";
    for (std::size_t k = i; k < count && k < i + 100; ++k) rows += "<c t=\"s\"><v>0</v></c>";
    rows += "</row>";
  }
  return rows;
}

inline std::vector<CraftedFile> crafted_files() {
  // The totals that the expected messages name: 8,388,608 bytes (8 MiB) of cell text per file and
  // 32,768 bytes per cell.
  constexpr std::uint64_t kText = 8'388'608;
  constexpr std::uint64_t kCell = 32'768;
  const std::string hundred(100, 'x');
  const std::string thousand(1000, 'y');
  // Caps inflation at 1 MiB for the deflate bomb case, matching its message.
  interchange::ReadLimits small_budget;
  small_budget.inflated_bytes = 1 << 20;
  return {
      {"a row of text cells repeated a million times", true,
       [=] {
         // Two cells in each of 1,048,576 repeated rows make 2,097,152 cells, far past 65,536.
         return crafted_ods("<table:table-row table:number-rows-repeated=\"1048576\">" + crafted_string_cell(hundred) +
                            crafted_string_cell(hundred) + "</table:table-row>");
       },
       "the workbook contains more than 65536 populated cells"},
      {"a row of long texts repeated", true,
       [=] {
         // 60,000 rows of 1,000 bytes each, about 60 MB of text, which is past the 8 MiB total.
         return crafted_ods("<table:table-row table:number-rows-repeated=\"60000\">" + crafted_string_cell(thousand) +
                            "</table:table-row>");
       },
       fmt::format("the file holds more than {} bytes of cell text (sheet Sheet1, cell A2)", kText)},
      {"a long text repeated across the columns", true,
       [=] {
         return crafted_ods("<table:table-row>" + crafted_string_cell(thousand, "table:number-columns-repeated=\"16000\"") +
                            "</table:table-row>");
       },
       // 8,388 copies of 1,000 bytes fit; the next passes the total.
       fmt::format("the file holds more than {} bytes of cell text (sheet Sheet1, cell {})", kText, model::cell_a1_name(8388, 0))},
      {"blanks that expand one cell", true,
       [=] {
         // 40 runs of 1,024 spaces expand to 40,960 bytes in one cell, past 32,768. A1 is an empty
         // cell, so the long text is B1.
         std::string blanks;
         for (int i = 0; i < 40; ++i) blanks += "<text:s text:c=\"1024\"/>";
         return crafted_ods("<table:table-row><table:table-cell/>" + crafted_string_cell(blanks) + "</table:table-row>");
       },
       fmt::format("sheet Sheet1 cell B1 holds more than {} bytes", kCell)},
      {"a shared string used by ten thousand cells", false,
       [=] { return crafted_xlsx(crafted_shared_string_rows(10'000), "<si><t>" + thousand + "</t></si>"); },
       // Cell 8,389 (zero-based 8,388) is row 84, column 89.
       fmt::format("the file holds more than {} bytes of cell text (sheet Sheet1, cell {})", kText, model::cell_a1_name(88, 83))},
      {"an inline string longer than a cell", false,
       [=] {
         // 32,769 bytes, one past the cell limit.
         return crafted_xlsx("<row r=\"3\"><c r=\"C3\" t=\"inlineStr\"><is><t>" + std::string(kCell + 1, 'z') + "</t></is></c></row>");
       },
       fmt::format("sheet Sheet1 cell C3 holds more than {} bytes", kCell)},
      {"a shared string longer than a cell", false,
       [=] { return crafted_xlsx("", "<si><t>" + std::string(kCell + 1, 'z') + "</t></si>"); },
       fmt::format("xl/sharedStrings.xml holds a text of more than {} bytes", kCell)},
      {"shared strings past one import's text", false,
       [=] {
         std::string items;
         // 300 texts of 30,000 bytes: each fits under 32,768, but together they make 9,000,000
         // bytes, past 8,388,608.
         for (int i = 0; i < 300; ++i) items += "<si><t>" + std::string(30'000, 's') + "</t></si>";
         return crafted_xlsx("", items);
       },
       fmt::format("xl/sharedStrings.xml holds more than {} bytes of text", kText), {}, {}, 16 << 20},
      {"a deflate bomb", true, [=] { return crafted_ods(std::string(4 << 20, ' ')); }, "the file unpacks to more than 1 MiB",
       small_budget},
      {"an entry that inflates past its declared size", true, [=] { return crafted_ods(std::string(4 << 20, ' ')); },
       "content.xml is damaged: its size does not match the archive directory", {}, 1000, 1001},
      {"an entry that declares no size", true, [=] { return crafted_ods(std::string(4 << 20, ' ')); },
       "content.xml is damaged: its size does not match the archive directory", {}, 0, 1},
      {"a start tag of megabytes", true,
       [=] { return crafted_ods("<table:table-row a=\"" + std::string(5 << 20, 'a') + "\"/>"); },
       "content.xml holds a single tag or comment of more than 4 MiB", {}, {}, 6 << 20},
  };
}

// Writes the file (deflated entries); false when libzip fails or the declared size cannot be rewritten.
inline bool write_crafted(const std::filesystem::path& path, const CraftedFile& file) {
  // Held until zip_close: libzip reads buffer sources with no free flag only when the archive is
  // written, without taking ownership of them.
  const CraftedEntries entries = file.entries();
  int error = 0;
  // ZIP_TRUNCATE replaces whatever an earlier write left at this path.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return false;
  for (const auto& [name, content] : entries) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
      zip_discard(archive);
      return false;
    }
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    return false;
  }
  // Only cases that declare a size need the written archive patched.
  if (!file.declared) return true;
  // The size in the only entry's local header and in the central directory, so that both agree.
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Local headers start with "PK\3\4" and central directory entries with "PK\1\2". Since the file
  // has one entry, the first of each belongs to content.xml.
  const std::size_t central = bytes.find(std::string("PK\1\2", 4));
  if (bytes.compare(0, 4, std::string("PK\3\4", 4)) != 0 || central == std::string::npos) return false;
  const std::uint32_t size = *file.declared;
  // Offset 22 of the local header and offset 24 of the central directory header hold the
  // uncompressed size. Both get the same value, so the headers agree with each other and only the
  // inflated data contradicts them.
  std::memcpy(bytes.data() + 22, &size, 4);
  std::memcpy(bytes.data() + central + 24, &size, 4);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // False when writing the patched bytes back failed.
  return static_cast<bool>(out);
}

}  // namespace sheets::bench
