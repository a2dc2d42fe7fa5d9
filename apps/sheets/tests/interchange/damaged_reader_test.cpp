// Damaged and hostile files fail with a message, or read to what they still hold, never a crash, a hang
// or an allocation of what a header claims. Every file of the corpus is listed here, so a file added
// without a case fails.
#include <sys/resource.h>

#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "interchange/ods_reader.h"
#include "interchange/xlsx_reader.h"

namespace sheets::interchange {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(SHEETS_INTERCHANGE_TEST_DATA) / "damaged";

TEST(DamagedFiles, FailCleanlyWithAMessageOrReadLeniently) {
  struct Case {
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {"not_a_zip.xlsx", "cannot open not_a_zip.xlsx: Not a zip archive"},
      {"empty.ods", "cannot open empty.ods: Not a zip archive"},
      {"truncated.xlsx", "cannot open truncated.xlsx: Not a zip archive"},
      {"bad_crc.ods", "content.xml is damaged: CRC error"},
      {"huge_declared_size.xlsx", "xl/worksheets/sheet1.xml is damaged: its size does not match the archive directory"},
      {"zip_bomb.ods", "the file unpacks to more than 512 MiB"},
      {"deep_xml.ods", "content.xml nests elements more than 256 levels deep"},
      {"doctype.xlsx", "xl/workbook.xml declares a document type, which spreadsheet files never do"},
      {"malformed_xml.ods", "content.xml is not well-formed XML: no element found (line 1)"},
      {"missing_content.ods", "the file has no content.xml"},
      {"missing_sheet_part.xlsx", "the file has no xl/worksheets/sheet1.xml"},
      // Small parts that list one item too many (a few KiB each, repeated empty items).
      {"too_many_shared_strings.xlsx", "xl/sharedStrings.xml lists more than 65536 shared strings"},
      {"too_many_styles.xlsx", "xl/styles.xml lists more than 65536 cell formats"},
      {"too_many_relationships.xlsx", "xl/_rels/workbook.xml.rels lists more than 65536 relationships"},
      {"too_many_sheets.ods", "content.xml lists more than 65536 sheets"},
  };
  // Damaged files that still read, to the sheets they hold.
  struct Lenient {
    const char* file;
    std::size_t sheets;
  };
  const Lenient lenient[] = {
      // The office namespace is wrong, so its table and rows are outside any spreadsheet.
      {"rows_outside_spreadsheet.ods", 0},
  };
  auto import = [](const fs::path& path) {
    return path.extension() == ".ods" ? import_ods_sheets(path) : import_xlsx_sheets(path);
  };
  std::set<std::string> listed;
  for (const Case& c : cases) {
    listed.insert(c.file);
    const ImportedSheets sheets = import(kCorpus / c.file);
    ASSERT_FALSE(sheets) << c.file;
    EXPECT_EQ(sheets.error(), c.message) << c.file;
  }
  for (const Lenient& c : lenient) {
    listed.insert(c.file);
    const ImportedSheets sheets = import(kCorpus / c.file);
    ASSERT_TRUE(sheets) << c.file << ": " << sheets.error();
    EXPECT_EQ(sheets->size(), c.sheets) << c.file;
  }
  for (const auto& entry : fs::directory_iterator(kCorpus)) {
    EXPECT_TRUE(listed.count(entry.path().filename().string())) << entry.path().filename() << " has no case";
  }
}

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Half a MiB that unpacks to 520 MiB, and headers that claim 4 GiB, cost neither: entries are streamed
// in small chunks and nothing is sized by a header. Four million empty shared strings cost their 8 bytes
// of bookkeeping each before the cap stops them.
TEST(DamagedFiles, MemoryStaysBounded) {
  const double before = peak_rss_mib();
  EXPECT_FALSE(import_ods_sheets(kCorpus / "zip_bomb.ods"));
  EXPECT_FALSE(import_xlsx_sheets(kCorpus / "huge_declared_size.xlsx"));
  EXPECT_FALSE(import_xlsx_sheets(kCorpus / "too_many_shared_strings.xlsx"));
  EXPECT_LT(peak_rss_mib() - before, 64.0);
}

// Either reader on the other format's damaged files also fails cleanly (wrong parts, wrong XML).
TEST(DamagedFiles, WrongReaderFailsCleanly) {
  for (const auto& entry : fs::directory_iterator(kCorpus)) {
    const fs::path& path = entry.path();
    // Already read above; they cost seconds.
    if (path.filename() == "zip_bomb.ods" || path.filename() == "too_many_shared_strings.xlsx") continue;
    const ImportedSheets sheets = path.extension() == ".ods" ? import_xlsx_sheets(path) : import_ods_sheets(path);
    EXPECT_FALSE(sheets) << path.filename();
    if (!sheets) {
      EXPECT_FALSE(sheets.error().empty()) << path.filename();
    }
  }
}

}  // namespace
}  // namespace sheets::interchange
