/*
 * Writes cell texts as CSV and reads CSV text back as one sheet of text cells. On export,
 * write_csv_file streams each row through append_row into a FileSink's buffer and flushes after
 * every row, while quote_csv_field and write_csv_rows build the same format in memory. On import,
 * parse_csv scans the bytes once into ordered non-empty fields, enforcing the field-count,
 * field-size and total-byte limits. build_csv_sheets then applies the grid and rectangle limits
 * and lays the fields out as rows of one common width in an InterchangeSheet.
 */
#include "interchange/csv.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "interchange/file_io.h"
#include "interchange/xml_text.h"
#include "model/cell_ref.h"

namespace sheets::interchange {
namespace {

// parse_csv strips this once from the very start of the text, which is why needs_quotes quotes any
// field that begins with it.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A field that begins with a byte-order mark is quoted too: at the start of a file, a reader (this one
// among them) would take the mark for the file's and drop it.
bool needs_quotes(std::string_view text) {
  return text.find_first_of(",\"\n\r") != std::string_view::npos || text.starts_with(kByteOrderMark);
}

// Inside the quotes each double quote is written twice, so `say "hi"` becomes `"say ""hi"""`; a
// field that needs no quotes, the empty one included, is copied unchanged.
void append_field(std::string& out, std::string_view text) {
  if (!needs_quotes(text)) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

// One row: the populated slots' texts at their columns, the empty slots as nothing between commas.
void append_row(std::string& out, std::size_t length, std::span<const doc::InterchangeEntry> cells) {
  // `col` is the next slot to write, and every slot but the first is preceded by a comma. With
  // length 3, cells at columns 0 and 2 give "a,,b" and a lone cell at column 0 gives "a,,".
  // Entries must come in ascending column order, and the first one at or past `length` ends the
  // row.
  std::size_t col = 0;
  for (const doc::InterchangeEntry& entry : cells) {
    if (entry.col >= length) break;
    for (; col < entry.col; ++col) {
      if (col > 0) out.push_back(',');
    }
    if (col > 0) out.push_back(',');
    append_field(out, entry.cell.text);
    ++col;
  }
  // Trailing empty slots still get their commas, so the row always carries `length` fields.
  for (; col < length; ++col) {
    if (col > 0) out.push_back(',');
  }
  out.push_back('\n');
}

std::string too_many_fields() { return fmt::format("more than {} populated cells", kMaxCsvFields); }

// "B7", or the position in words when it is past the grid.
std::string csv_cell_name(std::uint64_t col, std::uint64_t row) {
  // Column 2, row 6 gives "C7"; past the grid the one-based row and column numbers are written out
  // instead.
  if (col < model::kMaxColumns && row < model::kMaxRows) {
    return model::cell_a1_name(static_cast<std::uint32_t>(col), static_cast<std::uint32_t>(row));
  }
  return fmt::format("in row {} column {}", row + 1, col + 1);
}

std::string field_too_large(std::uint64_t col, std::uint64_t row) {
  return fmt::format("cell {} holds more than {} bytes", csv_cell_name(col, row), kMaxCsvFieldBytes);
}

}  // namespace

std::string quote_csv_field(std::string_view text) {
  std::string out;
  append_field(out, text);
  return out;
}

std::vector<std::string> export_row_texts(std::size_t length, std::span<const doc::InterchangeEntry> cells) {
  // A slot without an entry stays empty, an entry at or past `length` is ignored, and of two
  // entries for one column the later one wins.
  std::vector<std::string> texts(length);
  for (const doc::InterchangeEntry& entry : cells) {
    if (entry.col < length) texts[entry.col] = entry.cell.text;
  }
  return texts;
}

std::string write_csv_rows(const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      // Each row writes exactly its own strings; rows of different lengths are not padded to a
      // common width.
      if (i > 0) out.push_back(',');
      append_field(out, row[i]);
    }
    out.push_back('\n');
  }
  return out;
}

tl::expected<void, std::string> write_csv_file(const std::filesystem::path& path, const doc::InterchangeSheet& sheet) {
  FileSink sink;
  if (auto opened = sink.open(path); !opened) return opened;
  // Flushing after each row keeps memory near the sink's threshold plus one row, however large the
  // sheet is.
  for (std::size_t row = 0; row < sheet.row_count(); ++row) {
    append_row(sink.buffer(), sheet.row_length(row), sheet.row_cells(row));
    sink.flush_if_full();
  }
  return sink.close();
}

tl::expected<CsvFields, std::string> parse_csv(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  CsvFields fields;
  std::string field;
  std::uint64_t row = 0;
  std::uint64_t col = 0;
  bool in_quotes = false;
  // `has_content` marks a field that was started, even by an empty pair of quotes, but
  // push_csv_field keeps only non-empty texts, so `a,"",b` yields A1 and C1 only.
  bool has_content = false;
  bool full = false;
  std::uint64_t text_bytes = 0;
  std::optional<std::string> refused;

  // Stores the current field when it has content; fails once the limit would be passed.
  auto push_csv_field = [&] {
    // The byte total grows before the checks, so the cell named in the refusal is the one whose
    // text passes kMaxCsvTextBytes. Once kMaxCsvFields fields are stored, the next one only sets
    // `full`, and the main loop turns that into the failure.
    if (has_content && !field.empty()) {
      text_bytes += field.size();
      if (fields.size() == kMaxCsvFields) {
        full = true;
      } else if (text_bytes > kMaxCsvTextBytes) {
        refused = fmt::format("the file holds more than {} bytes of cell text (cell {})", kMaxCsvTextBytes, csv_cell_name(col, row));
      } else {
        fields.push_back(CsvField{col, row, std::move(field)});
      }
    }
    field.clear();
    has_content = false;
  };

  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (in_quotes) {
      if (c == '"') {
        // A doubled quote inside quotes is one literal quote; a single quote closes the quoted
        // part, and ordinary characters after it still belong to the same field.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field.push_back('"');
          i += 2;
          continue;
        }
        in_quotes = false;
      } else {
        field.push_back(c);
        if (field.size() > kMaxCsvFieldBytes) return tl::unexpected(field_too_large(col, row));
      }
      ++i;
      continue;
    }
    switch (c) {
      case ',':
        push_csv_field();
        ++col;
        break;
      case '\n':
        push_csv_field();
        ++row;
        col = 0;
        break;
      case '\r':
        break;
      case '"':
        // A quote opens quoting anywhere in a field, so `ab"c,d"` reads as the single field
        // `abc,d`.
        in_quotes = true;
        has_content = true;
        break;
      default: {
        // Copy the run of ordinary characters at once.
        const std::size_t end = text.find_first_of(",\n\r\"", i);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        // The whole run is measured before it is appended, so an overlong unquoted field fails
        // without being copied.
        if (field.size() + (stop - i) > kMaxCsvFieldBytes) return tl::unexpected(field_too_large(col, row));
        field.append(text.substr(i, stop - i));
        has_content = true;
        i = stop;
        continue;
      }
    }
    // Failures recorded by push_csv_field surface here, right after the delimiter that pushed the
    // field.
    if (full) return tl::unexpected(too_many_fields());
    if (refused) return tl::unexpected(std::move(*refused));
    ++i;
  }
  // The last record needs no line feed; a text that ends in LF pushes nothing here, because that
  // field is empty.
  push_csv_field();
  if (full) return tl::unexpected(too_many_fields());
  if (refused) return tl::unexpected(std::move(*refused));
  return fields;
}

std::string csv_sheet_name(const std::filesystem::path& path) {
  const std::string stem = path.stem().string();
  if (stem.empty() || !is_valid_utf8(stem)) return "Imported";
  return stem;
}

tl::expected<std::vector<doc::InterchangeSheet>, std::string> build_csv_sheets(CsvFields fields,
                                                                               const std::filesystem::path& path) {
  if (fields.size() > kMaxCsvFields) return tl::unexpected(too_many_fields());
  std::uint64_t max_col = 0;
  std::uint64_t max_row = 0;
  for (const CsvField& field : fields) {
    max_col = std::max(max_col, field.col);
    max_row = std::max(max_row, field.row);
  }
  if (max_col >= model::kMaxColumns || max_row >= model::kMaxRows) {
    return tl::unexpected(std::string("a cell is outside the supported workbook grid"));
  }
  // The whole rectangle counts: fields at A1 and C3 give max_col 2 and max_row 2, so 3 by 3 = 9
  // cells are checked against kMaxCsvGridCells. With no fields the count is 1.
  const std::uint64_t cells = (max_col + 1) * (max_row + 1);
  if (cells > kMaxCsvGridCells) {
    return tl::unexpected(fmt::format("CSV dimensions require {} cells, above the {} import limit", cells,
                                      kMaxCsvGridCells));
  }

  const std::size_t width = static_cast<std::size_t>(max_col + 1);
  doc::InterchangeSheet sheet(csv_sheet_name(path));
  sheet.reserve_cells(fields.size());
  for (CsvField& field : fields) {
    // A field in a row not begun yet pads the gap with empty rows of the full width and then opens
    // its own row; later fields of that row are added to it, which relies on CsvFields' reading
    // order.
    if (sheet.row_count() <= field.row) {
      sheet.push_empty_rows(static_cast<std::size_t>(field.row) - sheet.row_count(), width);
      sheet.begin_row(width);
    }
    sheet.add_cell(static_cast<std::uint32_t>(field.col), doc::InterchangeCell{std::move(field.text), std::nullopt, {}});
  }
  // Pads after the last field so the sheet holds max_row + 1 rows; with no fields this adds the
  // single empty row of width 1.
  if (sheet.row_count() < max_row + 1) sheet.push_empty_rows(static_cast<std::size_t>(max_row + 1) - sheet.row_count(), width);
  std::vector<doc::InterchangeSheet> sheets;
  sheets.push_back(std::move(sheet));
  return sheets;
}

}  // namespace sheets::interchange
