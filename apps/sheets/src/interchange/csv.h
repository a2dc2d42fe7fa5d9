// CSV files: the export of one sheet's cell texts and the import of a file as one sheet of text cells.
//
// The dialect, both ways: UTF-8, fields separated by ",", records ended by a line feed (also the last),
// a field in double quotes when it holds a comma, a double quote, LF or CR or begins with a byte-order
// mark, with its double quotes doubled; no header record. Reading is lenient: CR outside quotes is
// dropped, a quote may open in the middle of a field, an unterminated quote ends at the end of the text,
// and a leading UTF-8 byte-order mark (which other programs write) is skipped. Only non-empty fields are
// kept. No type detection happens here: the import reads each text as typed input later.
//
//   write_csv_rows({{"plain", "a,b"}}) == "plain,\"a,b\"\n"
//   parse_csv("a,,b\n")  -> A1 "a", C1 "b"
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "doc/interchange_sheet.h"

namespace sheets::interchange {

// Import limits of a CSV file.
inline constexpr std::size_t kMaxCsvFields = 65'536;
inline constexpr std::uint64_t kMaxCsvGridCells = 1'000'000;
// Bytes of one field, and of all fields together (what one cell input and one import may hold).
inline constexpr std::size_t kMaxCsvFieldBytes = 32'768;
inline constexpr std::uint64_t kMaxCsvTextBytes = 8'388'608;

// One non-empty field of a file, zero-based.
struct CsvField {
  std::uint64_t col = 0;
  std::uint64_t row = 0;
  std::string text;

  friend bool operator==(const CsvField&, const CsvField&) = default;
};
// The fields of a file in reading order: rows ascending, columns ascending within a row, each position
// once.
using CsvFields = std::vector<CsvField>;

// --- writing

// The text, or the text in double quotes with its double quotes doubled when it holds ",", '"', LF or CR.
std::string quote_csv_field(std::string_view text);
// The `text` of each slot of a row of `length` slots, "" for an empty one.
std::vector<std::string> export_row_texts(std::size_t length, std::span<const doc::InterchangeEntry> cells);
// The rows as a CSV document.
std::string write_csv_rows(const std::vector<std::vector<std::string>>& rows);
// Streams the sheet to an existing file (truncated) row by row; the failure is the system's text.
tl::expected<void, std::string> write_csv_file(const std::filesystem::path& path, const doc::InterchangeSheet& sheet);

// --- reading

// The non-empty fields of the text. Fails with "more than 65536 populated cells" as soon as the
// 65,537th field would be stored, with "cell {} holds more than 32768 bytes" as soon as a field grows
// past that, and with "the file holds more than 8388608 bytes of cell text (cell {})" at the field that
// passes the total, before reading on.
tl::expected<CsvFields, std::string> parse_csv(std::string_view text);

// The sheet's name for a file: its stem when that is valid UTF-8 and not empty, else "Imported".
std::string csv_sheet_name(const std::filesystem::path& path);

// The one sheet of an import, after the grid and size limits ("a cell is outside the supported workbook
// grid", "CSV dimensions require {} cells, above the 1000000 import limit"). Memory follows the fields,
// not the grid.
tl::expected<std::vector<doc::InterchangeSheet>, std::string> build_csv_sheets(CsvFields fields,
                                                                               const std::filesystem::path& path);

}  // namespace sheets::interchange
