/*
 * Tests CSV on both sides. Writing quotes fields only where needed and writes a sheet's rows to a
 * file. Reading runs a quote-aware parser into populated (column, row, text) fields and enforces
 * field and grid limits. It then builds one dense sheet named after the file. A final round trip
 * checks that written texts read back unchanged.
 */
#include "interchange/csv.h"

#include <gtest/gtest.h>

#include "interchange_fixture.h"

namespace sheets::interchange {
namespace {

using namespace testing;

// A field is quoted only for a comma, a double quote, CR, LF or a leading byte-order mark, and
// inner quotes are doubled. Spaces and a mark later in the text need no quoting.
TEST(CsvWrite, QuotesOnlyWhatNeedsIt) {
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", "plain", "plain"},
      {"comma", "a,b", "\"a,b\""},
      {"double quotes", "say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line feed", "a\nb", "\"a\nb\""},
      {"carriage return", "a\rb", "\"a\rb\""},
      {"spaces alone", "  x  ", "  x  "},
      {"empty", "", ""},
      {"byte-order mark first", "\xEF\xBB\xBF" "a", "\"\xEF\xBB\xBF" "a\""},
      {"byte-order mark inside", "a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(quote_csv_field(c.text), c.expected);
  }
  EXPECT_EQ(write_csv_rows({{"plain", "a,b", "say \"hi\"", "a\nb"}}), "plain,\"a,b\",\"say \"\"hi\"\"\",\"a\nb\"\n");
  // A text that begins with a byte-order mark survives being the first field of a file.
  const auto back = parse_csv(write_csv_rows({{"\xEF\xBB\xBF" "2", "3%"}}));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (CsvFields{{0, 0, "\xEF\xBB\xBF" "2"}, {1, 0, "3%"}}));
}

TEST(CsvWrite, RowsKeepTheirSlotsAndTheFileStreamsThem) {
  doc::InterchangeSheet s = sheet("S", {{std::nullopt, text("x"), std::nullopt},
                                        {},
                                        {formula("=1+1", "2", 2.0), std::nullopt, number(0.1 + 0.2)}});
  EXPECT_EQ(export_row_texts(s.row_length(0), s.row_cells(0)), (std::vector<std::string>{"", "x", ""}));
  TempDir dir;
  const fs::path path = dir.path() / "out.csv";
  write_text(path, "old contents that are longer than the new ones");
  ASSERT_TRUE(write_csv_file(path, s));
  // The formula writes its value; a number writes its general text.
  EXPECT_EQ(read_text(path), ",x,\n\n2,,0.3\n");

  // A failed open reports the system's error text.
  EXPECT_EQ(write_csv_file(dir.path() / "missing" / "out.csv", s).error(), "No such file or directory");
}

// Keys on (column, row), so comparisons ignore the order of fields and empty fields simply have no
// entry.
std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> field_map(const CsvFields& fields) {
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> out;
  for (const CsvField& f : fields) out[{f.col, f.row}] = f.text;
  return out;
}

// An empty field, quoted or not, yields no entry but still advances the column, as in "a,,b". A
// quote opens and closes quoting even mid-field, so ab"c,d"e becomes one field, abc,de. An
// unterminated quote runs to the end of the text. A final line feed starts no new row, and only
// the first byte-order mark is dropped.
TEST(CsvRead, StateMachine) {
  using Map = std::map<std::pair<std::uint64_t, std::uint64_t>, std::string>;
  struct Case {
    const char* what;
    std::string text;
    Map expected;  // (column, row) -> text
  };
  const Case cases[] = {
      {"CR LF records", "a,b\r\nc,d", {{{0, 0}, "a"}, {{1, 0}, "b"}, {{0, 1}, "c"}, {{1, 1}, "d"}}},
      {"doubled quote inside quotes", "\"x\"\"y\"", {{{0, 0}, "x\"y"}}},
      {"quoted empty field", "\"\"", {}},
      {"empty middle field", "a,,b", {{{0, 0}, "a"}, {{2, 0}, "b"}}},
      {"quote in the middle of a field", "ab\"c,d\"e", {{{0, 0}, "abc,de"}}},
      {"line break inside quotes", "\"a\nb\",c", {{{0, 0}, "a\nb"}, {{1, 0}, "c"}}},
      {"CR inside quotes kept", "\"a\rb\"", {{{0, 0}, "a\rb"}}},
      {"unterminated quote", "\"abc,\nd", {{{0, 0}, "abc,\nd"}}},
      {"no final line feed", "a\nb", {{{0, 0}, "a"}, {{0, 1}, "b"}}},
      {"trailing line feed adds no row", "a\nb\n", {{{0, 0}, "a"}, {{0, 1}, "b"}}},
      {"byte-order mark dropped", "\xEF\xBB\xBF" "a,b", {{{0, 0}, "a"}, {{1, 0}, "b"}}},
      {"only the first byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBF" "a", {{{0, 0}, "\xEF\xBB\xBF" "a"}}},
      {"spaces kept", " a , b ", {{{0, 0}, " a "}, {{1, 0}, " b "}}},
      {"empty text", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto fields = parse_csv(c.text);
    ASSERT_TRUE(fields);
    EXPECT_EQ(field_map(*fields), c.expected);
  }
}

// Exactly kMaxCsvFields populated fields are accepted, and one more fails. 200,000 commas make no
// populated field, so they pass.
TEST(CsvRead, StopsAtTheFieldLimit) {
  std::string text;
  for (std::size_t i = 0; i < kMaxCsvFields; ++i) text += "x\n";
  auto full = parse_csv(text);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->size(), kMaxCsvFields);
  text += "one more";
  EXPECT_EQ(parse_csv(text).error(), "more than 65536 populated cells");
  // Empty fields do not count.
  EXPECT_TRUE(parse_csv(std::string(200'000, ',')));
}

// Column 16,383 is the last accepted column. The size is (largest column + 1) × (largest row + 1):
// 1000 × 1000 passes, while 1001 × 1000 = 1,001,000 exceeds the 1,000,000 limit.
TEST(CsvRead, SheetLimitsAndShape) {
  struct Case {
    const char* what;
    CsvFields fields;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"last column", {{16'383, 0, "x"}}, ""},
      {"column past the grid", {{16'384, 0, "x"}}, "a cell is outside the supported workbook grid"},
      {"row past the grid", {{0, 1'048'576, "x"}}, "a cell is outside the supported workbook grid"},
      {"1000 x 1000", {{0, 0, "a"}, {999, 999, "b"}}, ""},
      {"1001 x 1000", {{0, 0, "a"}, {1000, 999, "b"}}, "CSV dimensions require 1001000 cells, above the 1000000 import limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto built = build_csv_sheets(c.fields, "data.csv");
    if (c.error.empty()) {
      EXPECT_TRUE(built);
    } else {
      EXPECT_EQ(built.error(), c.error);
    }
  }

  // With no fields, the result is still one sheet of one empty cell, named from the file stem
  // without the directory.
  auto empty = build_csv_sheets({}, "/tmp/data.csv");
  ASSERT_TRUE(empty);
  ASSERT_EQ(empty->size(), 1u);
  EXPECT_EQ(empty->front().name, "data");
  EXPECT_EQ(empty->front().dense_rows(), (doc::InterchangeSheet::DenseRows{{std::nullopt}}));

  // Gaps are filled with empty cells up to the largest column and row: here 3 rows × 2 columns.
  auto gapped = build_csv_sheets({{1, 0, "a"}, {0, 2, "b"}}, "x.csv");
  ASSERT_TRUE(gapped);
  EXPECT_EQ(gapped->front().dense_rows(), (doc::InterchangeSheet::DenseRows{{std::nullopt, text("a")},
                                                                            {std::nullopt, std::nullopt},
                                                                            {text("b"), std::nullopt}}));
}

// The name is the path's stem. ".csv" counts as a stem with no extension, and a name that is not
// valid UTF-8 falls back to "Imported".
TEST(CsvRead, SheetNames) {
  struct Case {
    fs::path path;
    std::string name;
  };
  const Case cases[] = {
      {"data.csv", "data"},
      {"/a/b/report.final.csv", "report.final"},
      {".csv", ".csv"},
      {"noext", "noext"},
      {"/tmp/\xff\xfe.csv", "Imported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(csv_sheet_name(c.path), c.name);
  }
}

// Each text goes into its own row, in column i % 3, so rows differ in length and leading slots
// stay empty. The set includes quotes, commas, CR LF, non-ASCII text and a leading apostrophe, and
// each must come back byte for byte.
TEST(CsvRoundTrip, WrittenTextsReadBackUnchanged) {
  const std::vector<std::string> texts = {"plain", "a,b", "\"quoted\"", "line\nbreak", "cr\rlf\r\n",
                                          " spaced ", "ünïcødé ✓", "\"", ",", "'007"};
  doc::InterchangeSheet::DenseRows rows;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    rows.push_back({});
    rows.back().resize(i % 3 + 1);
    rows.back()[i % 3] = text(texts[i]);
  }
  TempDir dir;
  const fs::path path = dir.path() / "round.csv";
  ASSERT_TRUE(write_csv_file(path, sheet("round", rows)));
  auto fields = parse_csv(read_text(path));
  ASSERT_TRUE(fields);
  auto sheets = build_csv_sheets(std::move(*fields), path);
  ASSERT_TRUE(sheets);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    const doc::InterchangeCell* cell = sheets->front().cell(i, i % 3);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text, texts[i]);
  }
}

}  // namespace
}  // namespace sheets::interchange
