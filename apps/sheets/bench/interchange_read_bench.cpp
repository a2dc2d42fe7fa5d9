// The XLSX and ODS readers alone (no import action), on one sheet of 10,000 to 1,000,000 populated
// cells of numbers, texts and formulas, and on a sheet whose used area spans the whole grid but holds
// two cells: the cost follows the populated cells, not the area. Files are written once per process.
#include <stdlib.h>
#include <sys/resource.h>
#include <zip.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "interchange/ods_reader.h"
#include "interchange/xlsx_reader.h"

namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Each generated row holds this many cells, and `dense_file` divides the requested count by it:
// 10,000 cells give 100 rows, and a count that is not a multiple of 100 loses its remainder.
constexpr int kColumns = 100;

const fs::path& scratch() {
  // The directory is made on the first call and reused for the rest of the process. `mkdtemp`
  // rewrites the trailing XXXXXX in place, so the buffer must be writable; if no directory can be
  // made, the program aborts.
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "read-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  return dir;
}

// At program exit its destructor removes the scratch directory and everything in it, with errors
// ignored through the error_code.
struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    fs::remove_all(scratch(), ec);
  }
} cleanup;

// Adds each (entry name, content) pair to a new or truncated archive in the scratch directory.
// Only a failed `zip_close` aborts the program.
fs::path write_zip(const std::string& name, const Entries& entries) {
  const fs::path path = scratch() / name;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  for (const auto& [entry, content] : entries) {
    // With freep 0 the source points at the caller's string and does not own it. libzip reads it
    // when the archive is closed, so `entries` must stay alive until `zip_close` returns, as it
    // does here.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    zip_file_add(archive, entry.c_str(), source, ZIP_FL_OVERWRITE);
  }
  if (zip_close(archive) != 0) std::abort();
  return path;
}

const std::string kHead = R"(<?xml version="1.0" encoding="UTF-8"?>)";
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// This is the smallest package the reader is handed. The root rels point at the workbook, whose
// single sheet "Big" uses rId1. The workbook rels map rId1 to sheet1.xml and rId2 to the shared
// strings.
Entries xlsx_entries(const std::string& sheet_data, const std::string& shared_strings) {
  return {
      {"_rels/.rels", kHead + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                              R"(<Relationship Id="rId1" Type=")" + kRel + R"(/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
      {"xl/workbook.xml", kHead + "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                              "\"><sheets><sheet name=\"Big\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       kHead + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
               R"(<Relationship Id="rId1" Type=")" + kRel + R"(/worksheet" Target="worksheets/sheet1.xml"/>)"
               R"(<Relationship Id="rId2" Type=")" + kRel + R"(/sharedStrings" Target="sharedStrings.xml"/></Relationships>)"},
      {"xl/worksheets/sheet1.xml", kHead + "<worksheet xmlns=\"" + kMain + "\"><sheetData>" + sheet_data + "</sheetData></worksheet>"},
      {"xl/sharedStrings.xml", kHead + "<sst xmlns=\"" + kMain + "\">" + shared_strings + "</sst>"},
  };
}

// The mimetype entry comes first, then content.xml, which holds one table named "Big" with the
// given rows inside it.
Entries ods_entries(const std::string& rows) {
  return {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
          {"content.xml",
           kHead + R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
                   R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
                   R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>)"
                   R"(<table:table table:name="Big">)" + rows + "</table:table></office:spreadsheet></office:body></office:document-content>"}};
}

// Rows of kColumns cells: 80% numbers, 10% texts, 10% formulas with cached numbers.
fs::path dense_file(bool ods, int cells) {
  // Files are cached by (format, cell count). The reference lets an empty slot be filled below, so
  // each file is built at most once.
  static std::map<std::pair<bool, int>, fs::path> made;
  auto& path = made[{ods, cells}];
  if (!path.empty()) return path;
  std::string body;
  std::string strings;
  // For example, 1,000,000 cells / 100 columns = 10,000 rows.
  const int rows = cells / kColumns;
  for (int r = 0; r < rows; ++r) {
    body += ods ? "<table:table-row>" : fmt::format("<row r=\"{}\">", r + 1);
    for (int c = 0; c < kColumns; ++c) {
      // This is the cell's index across the whole sheet, e.g. r = 2, c = 8 gives 208.
      const int k = r * kColumns + c;
      // Columns 8, 18, …, 98 are texts, which is 10 of every 100 cells.
      if (c % 10 == 8) {
        if (ods) {
          body += fmt::format(R"(<table:table-cell office:value-type="string"><text:p>item {}</text:p></table:table-cell>)", k);
        } else {
          // Texts come one per ten cells, so k/10 counts them in order. For example, k = 8 → 0, k
          // = 18 → 1, and k = 108 → 10 after row 0's ten strings. That matches each text's
          // position among the `<si>` items appended below.
          body += fmt::format(R"(<c t="s"><v>{}</v></c>)", k / 10);
          strings += fmt::format("<si><t>item {}</t></si>", k);
        }
      } else if (c % 10 == 9) {
        // Columns 9, 19, …, 99 carry a formula on column A of the same row, together with the
        // cached number k, which the reader can take without evaluating.
        body += ods ? fmt::format(R"(<table:table-cell table:formula="of:=[.A{}]*2" office:value-type="float" office:value="{}"/>)", r + 1, k)
                    : fmt::format(R"(<c><f>A{}*2</f><v>{}</v></c>)", r + 1, k);
      } else {
        // The remaining 80 cells per row are numbers with a fraction, e.g. k = 0 gives 0.25.
        body += ods ? fmt::format(R"(<table:table-cell office:value-type="float" office:value="{}.25"/>)", k)
                    : fmt::format(R"(<c><v>{}.25</v></c>)", k);
      }
    }
    body += ods ? "</table:table-row>" : "</row>";
  }
  // The file is named, for example, dense-100000.xlsx, and storing it through the reference fills
  // the cache.
  path = write_zip(fmt::format("dense-{}.{}", cells, ods ? "ods" : "xlsx"), ods ? ods_entries(body) : xlsx_entries(body, strings));
  return path;
}

// A1 and XFD1048576 only, the grid between them written as it is by spreadsheet programs.
fs::path sparse_file(bool ods) {
  // The cache is keyed by format only, since the sparse file has no size parameter.
  static std::map<bool, fs::path> made;
  auto& path = made[ods];
  if (!path.empty()) return path;
  // In ODS, the rows add up to 1 + 1,048,574 repeated + 1 = 1,048,576. The first row is A1 plus
  // 16,383 empty cells, and the last row is 16,383 empty cells then the value 2, so both span
  // 16,384 columns. The XLSX form needs only the two rows with explicit references.
  const std::string body =
      ods ? R"(<table:table-row><table:table-cell office:value-type="float" office:value="1"/><table:table-cell table:number-columns-repeated="16383"/></table:table-row>)"
            R"(<table:table-row table:number-rows-repeated="1048574"><table:table-cell table:number-columns-repeated="16384"/></table:table-row>)"
            R"(<table:table-row><table:table-cell table:number-columns-repeated="16383"/><table:table-cell office:value-type="float" office:value="2"/></table:table-row>)"
          : R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="1048576"><c r="XFD1048576"><v>2</v></c></row>)";
  // There are no texts, so the shared-string part is empty.
  path = write_zip(ods ? "sparse.ods" : "sparse.xlsx", ods ? ods_entries(body) : xlsx_entries(body, ""));
  return path;
}

// Linux reports `ru_maxrss` in kibibytes, hence the division by 1024 to get MiB. It is the
// process's high-water mark, so it also reflects earlier benchmarks in the same run.
double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The readers' own throughput past the import's limits: the cell and text budgets are lifted.
void run(benchmark::State& state, const fs::path& path, bool ods) {
  sheets::interchange::ReadLimits limits;
  limits.cells = UINT64_MAX;
  limits.text_bytes = UINT64_MAX;
  std::size_t cells = 0;
  for (auto _ : state) {
    // The result is either the sheets or an error whose text is passed on when the read fails.
    auto sheets = ods ? sheets::interchange::import_ods_sheets(path, limits) : sheets::interchange::import_xlsx_sheets(path, limits);
    if (!sheets) {
      state.SkipWithError(sheets.error().c_str());
      return;
    }
    // Resetting here means the counter reports the last iteration only.
    cells = 0;
    // Sums the stored cells of each row of the first sheet.
    for (std::size_t r = 0; r < sheets->front().row_count(); ++r) cells += sheets->front().row_cells(r).size();
    benchmark::DoNotOptimize(sheets);
  }
  state.counters["cells"] = static_cast<double>(cells);
  // This is the size of the zip as written, compressed, in MiB.
  state.counters["file_MiB"] = static_cast<double>(fs::file_size(path)) / (1 << 20);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}

void BM_ReadXlsx(benchmark::State& state) { run(state, dense_file(false, static_cast<int>(state.range(0))), false); }
void BM_ReadOds(benchmark::State& state) { run(state, dense_file(true, static_cast<int>(state.range(0))), true); }
void BM_ReadXlsxWholeGridTwoCells(benchmark::State& state) { run(state, sparse_file(false), false); }
void BM_ReadOdsWholeGridTwoCells(benchmark::State& state) { run(state, sparse_file(true), true); }

// Each run is a single read, and the three repetitions give the spread. Times are reported in
// milliseconds.
BENCHMARK(BM_ReadXlsx)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ReadOds)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ReadXlsxWholeGridTwoCells)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ReadOdsWholeGridTwoCells)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
