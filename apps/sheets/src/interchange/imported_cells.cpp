/*
 * Turns cell contents read from interchange files into what the workbook imports. Formulas are
 * rewritten: namespace prefixes go, bracketed references become plain A1 references with "Sheet!"
 * qualifiers, ODS semicolons become commas and "_xlfn."/"_xlws." are dropped. Texts that typed
 * input would read as something else get an apostrophe, numbers, booleans and errors get their
 * texts and formats, and ISO dates, times and durations become day counts. ReadBudget holds the
 * cell and text-byte limits; a SheetBuilder charges it as cells arrive through `add`, writes each
 * row with `end_row` and hands the sheet over with `finish`.
 */
#include "interchange/imported_cells.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "interchange/reader_messages.h"
#include "model/ascii.h"
#include "model/cell_ref.h"
#include "model/numeric.h"
#include "model/serial_date.h"
#include "model/typed_input.h"

namespace sheets::interchange {
namespace {

using doc::InterchangeCell;
using model::NumberFormat;
using model::NumberFormatKind;

// Error texts of the files and the names they import as.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kErrorNames{{
    {"#DIV/0!", "#Div0"},
    {"#N/A", "#NA"},
    {"#NAME?", "#Name"},
    {"#NULL!", "#Null"},
    {"#NUM!", "#Num"},
    {"#REF!", "#Ref"},
    {"#VALUE!", "#Value"},
    {"#GETTING_DATA", "#GettingData"},
}};

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The end (one past the closing quote) of the quoted part that starts at `at`; a doubled quote inside
// stands for one. An unclosed quote runs to the end.
std::size_t quoted_end(std::string_view text, std::size_t at) {
  // The opening character is the quote to match, so one routine serves single-quoted names and
  // double-quoted strings; "'a''b'x" scanned from 0 ends at 6, just before the x.
  const char quote = text[at];
  std::size_t i = at + 1;
  while (i < text.size()) {
    if (text[i] == quote) {
      if (i + 1 < text.size() && text[i + 1] == quote) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return text.size();
}

// Positions of `c` in the text outside single-quoted parts.
std::vector<std::size_t> split_points(std::string_view text, char c) {
  // Only single quotes are skipped, so the dot in a quoted sheet name such as 'My.Sheet' is not a
  // split point.
  std::vector<std::size_t> points;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\'') {
      i = quoted_end(text, i);
      continue;
    }
    if (text[i] == c) points.push_back(i);
    ++i;
  }
  return points;
}

// "[.A1:.B2]" holds ".A1:.B2": pieces at ":", each "sheet.cell" or a bare name. The first piece's sheet
// qualifies the reference; a later piece names its sheet only when it differs.
std::string plain_reference(std::string_view inside) {
  // ".A1:.B2" gives "A1:B2", "$Sheet1.A1:Sheet2.B2" gives "Sheet1!A1:Sheet2!B2", and
  // "Sheet1.A1:Sheet1.B2" gives "Sheet1!A1:B2".
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  for (std::size_t colon : split_points(inside, ':')) {
    pieces.push_back(inside.substr(from, colon - from));
    from = colon + 1;
  }
  pieces.push_back(inside.substr(from));

  std::string out;
  std::string_view first_sheet;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const std::string_view piece = pieces[k];
    // The last dot outside quotes separates sheet from cell, and a piece without one is kept
    // whole. Only a leading "$" of the sheet is removed; any "$" in the cell part stays.
    const auto dots = split_points(piece, '.');
    std::string_view sheet;
    std::string_view cell = piece;
    if (!dots.empty()) {
      sheet = piece.substr(0, dots.back());
      cell = piece.substr(dots.back() + 1);
      if (starts_with(sheet, "$")) sheet.remove_prefix(1);
    }
    if (k > 0) out += ':';
    if (k == 0) first_sheet = sheet;
    if (!sheet.empty() && (k == 0 || sheet != first_sheet)) {
      out += sheet;
      out += '!';
    }
    out += cell;
  }
  return out;
}

// The end of a bracketed part that starts at `at` (one past its "]", or the end of the text).
std::size_t bracket_end(std::string_view text, std::size_t at) {
  std::size_t i = at + 1;
  while (i < text.size()) {
    // A quoted part is skipped whole, so a "]" inside a quoted sheet name does not end the
    // reference.
    if (text[i] == '\'') {
      i = quoted_end(text, i);
      continue;
    }
    if (text[i] == ']') return i + 1;
    ++i;
  }
  return text.size();
}

std::optional<std::int64_t> read_digits(std::string_view text, std::size_t& at, std::size_t min, std::size_t max) {
  std::size_t end = at;
  while (end < text.size() && end - at < max && model::is_ascii_digit(text[end])) ++end;
  if (end - at < min) return std::nullopt;
  auto value = model::parse_decimal_i64(text.substr(at, end - at));
  at = end;
  return value;
}

}  // namespace

std::string convert_imported_formula(std::string_view text, doc::InterchangeFormat format) {
  std::string_view t = model::trim_white_space(text);
  for (std::string_view prefix : {"of:", "oooc:", "msoxl:"}) {
    if (starts_with(t, prefix)) {
      t.remove_prefix(prefix.size());
      break;
    }
  }
  if (starts_with(t, "=")) t.remove_prefix(1);

  // "of:=SUM([.A1:.B2];1)" from an ODS file becomes "=SUM(A1:B2,1)": one prefix and one "=" are
  // removed, then exactly one "=" leads the result.
  std::string out = "=";
  out.reserve(t.size() + 1);
  std::size_t i = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (c == '"' || c == '\'') {
      // String literals and quoted names are copied unchanged, so a ";" or "[" inside them is not
      // rewritten.
      const std::size_t end = quoted_end(t, i);
      out.append(t.substr(i, end - i));
      i = end;
    } else if (c == '[') {
      const std::size_t end = bracket_end(t, i);
      // Drops the closing "]" when there is one; an unclosed bracket hands everything to the end
      // of the text to plain_reference.
      const std::size_t inside_end = (end > i + 1 && t[end - 1] == ']') ? end - 1 : end;
      out += plain_reference(t.substr(i + 1, inside_end - i - 1));
      i = end;
    } else if (c == ';' && format == doc::InterchangeFormat::Ods) {
      out += ',';
      ++i;
    } else if (c == '_' && (starts_with(t.substr(i), "_xlfn.") || starts_with(t.substr(i), "_xlws."))) {
      i += 6;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

std::string imported_text(std::string text) {
  const model::TypedInput typed = model::parse_typed_input(text, model::Currency::USD);
  // A text stays as it is only when typed input, read with USD as the currency, returns it
  // unchanged as Text. Any other text gets a leading apostrophe so it still imports as text,
  // unless it is only white space.
  if (typed.raw == text && typed.format.kind == NumberFormatKind::Text) return text;
  if (model::trim_white_space(text).empty()) return text;
  return "'" + text;
}

InterchangeCell text_cell(std::string text) {
  return InterchangeCell{imported_text(std::move(text)), std::nullopt, NumberFormat::of(NumberFormatKind::Text)};
}

InterchangeCell number_cell(double value, NumberFormat format) {
  return InterchangeCell{model::canonical_number_text(value), std::nullopt, format};
}

InterchangeCell boolean_cell(bool value) {
  return InterchangeCell{value ? "TRUE" : "FALSE", std::nullopt, NumberFormat::of(NumberFormatKind::Boolean)};
}

InterchangeCell error_cell(std::string_view error) {
  std::string text(error);
  for (const auto& [file_text, name] : kErrorNames) {
    // Only exact matches in the table are renamed; any other error text is kept as written, and
    // every error cell carries the Text format.
    if (file_text == error) text = name;
  }
  return InterchangeCell{std::move(text), std::nullopt, NumberFormat::of(NumberFormatKind::Text)};
}

std::optional<double> parse_iso_date_time(std::string_view text) {
  std::size_t at = 0;
  bool negative = false;
  if (starts_with(text, "-")) {
    negative = true;
    at = 1;
  }
  // The year takes 4 to 9 digits after an optional minus; month and day take exactly two digits
  // each.
  auto year = read_digits(text, at, 4, 9);
  if (!year || at >= text.size() || text[at++] != '-') return std::nullopt;
  auto month = read_digits(text, at, 2, 2);
  if (!month || at >= text.size() || text[at++] != '-') return std::nullopt;
  auto day = read_digits(text, at, 2, 2);
  if (!day) return std::nullopt;
  const std::int64_t y = negative ? -*year : *year;
  // Only the ranges 1 to 12 and 1 to 31 are checked here; the day is not compared with the month's
  // length in this function.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  double serial = model::date_to_serial(y, static_cast<std::uint32_t>(*month), static_cast<std::uint32_t>(*day));
  // A date alone gives a whole serial; with a time such as "T06:00" the serial grows by 6 × 3600 /
  // 86400 = 0.25.
  if (at == text.size()) return serial;
  if (text[at++] != 'T') return std::nullopt;
  auto hour = read_digits(text, at, 2, 2);
  if (!hour || at >= text.size() || text[at++] != ':') return std::nullopt;
  auto minute = read_digits(text, at, 2, 2);
  if (!minute) return std::nullopt;
  double seconds = 0;
  if (at < text.size() && text[at] == ':') {
    ++at;
    std::size_t end = at;
    while (end < text.size() && (model::is_ascii_digit(text[end]) || text[end] == '.')) ++end;
    auto value = model::parse_decimal(text.substr(at, end - at));
    if (!value || *value < 0 || *value >= 61) return std::nullopt;
    seconds = *value;
    at = end;
  }
  const std::string_view zone = text.substr(at);
  // The zone is accepted but not applied: "Z", or a sign with at most five more characters such as
  // "+01:00", leaves the value unchanged. The empty test comes first, so zone[0] is never read on
  // an empty zone.
  if (!(zone.empty() || zone == "Z" || ((zone[0] == '+' || zone[0] == '-') && zone.size() <= 6))) return std::nullopt;
  if (*hour > 24 || *minute > 59) return std::nullopt;
  return serial + (static_cast<double>(*hour) * 3600.0 + static_cast<double>(*minute) * 60.0 + seconds) / 86400.0;
}

std::optional<double> parse_iso_duration(std::string_view text) {
  std::size_t at = 0;
  bool negative = false;
  if (starts_with(text, "-")) {
    negative = true;
    at = 1;
  }
  // "PT1H30M" gives 3600 + 1800 = 5400 seconds, that is 0.0625 days, and "P1DT12H" gives 1.5.
  if (at >= text.size() || text[at++] != 'P') return std::nullopt;
  double seconds = 0;
  bool in_time = false;
  bool any = false;
  while (at < text.size()) {
    // A second "T" is refused. Units before "T" are date units and units after it are time units,
    // so "M" means months before it and minutes after it.
    if (text[at] == 'T') {
      if (in_time) return std::nullopt;
      in_time = true;
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && (model::is_ascii_digit(text[end]) || text[end] == '.')) ++end;
    if (end == at || end >= text.size()) return std::nullopt;
    auto value = model::parse_decimal(text.substr(at, end - at));
    if (!value) return std::nullopt;
    const char unit = text[end];
    at = end + 1;
    any = true;
    if (!in_time && unit == 'D') {
      seconds += *value * 86400.0;
    } else if (in_time && unit == 'H') {
      seconds += *value * 3600.0;
    } else if (in_time && unit == 'M') {
      seconds += *value * 60.0;
    } else if (in_time && unit == 'S') {
      seconds += *value;
    } else if (*value != 0) {
      // Years and months have no fixed length in days.
      return std::nullopt;
    }
  }
  // A bare "P" or "PT" has no component and is refused, while "P0Y" passes as zero days.
  if (!any) return std::nullopt;
  const double days = seconds / 86400.0;
  return negative ? -days : days;
}

std::uint64_t cell_bytes(const doc::InterchangeCell& cell) {
  return cell.text.size() + (cell.formula ? cell.formula->size() : 0);
}

// "B7"; a position past the grid is named at the grid's edge (the refusal for it comes elsewhere).
std::string cell_name(std::uint64_t col, std::uint64_t row) {
  return model::cell_a1_name(static_cast<std::uint32_t>(std::min<std::uint64_t>(col, model::kMaxColumns - 1)),
                             static_cast<std::uint32_t>(std::min<std::uint64_t>(row, model::kMaxRows - 1)));
}

tl::expected<void, std::string> ReadBudget::take_cells(std::uint64_t count) {
  // Testing the remaining room instead of adding keeps the comparison from wrapping, as long as
  // `cells_` stays within the limit, which every success here preserves.
  if (count > limits_.cells - cells_) return tl::unexpected(fmt::format(kTooManyCells, limits_.cells));
  cells_ += count;
  return {};
}

tl::expected<void, std::string> ReadBudget::take_text(std::uint64_t count, std::uint64_t bytes, std::string_view sheet,
                                                      std::uint64_t col, std::uint64_t row) {
  // The product saturates instead of wrapping: 3 copies of 10 bytes charge 30, while a product
  // past 64 bits charges UINT64_MAX and is refused against any smaller limit.
  const std::uint64_t total = bytes != 0 && count > UINT64_MAX / bytes ? UINT64_MAX : count * bytes;
  if (total > limits_.text_bytes - text_bytes_) {
    return tl::unexpected(fmt::format(kTextTooLarge, limits_.text_bytes, sheet, cell_name(col, row)));
  }
  text_bytes_ += total;
  return {};
}

SheetBuilder::SheetBuilder(std::string name, ReadBudget& budget) : sheet_(std::move(name)), budget_(budget) {}

tl::expected<void, std::string> SheetBuilder::check_cell_bytes(std::uint64_t col, std::uint64_t bytes) const {
  if (bytes <= budget_.limits().cell_bytes) return {};
  return tl::unexpected(fmt::format(kCellTooLarge, sheet_.name, cell_name(col, next_row_), budget_.limits().cell_bytes));
}

tl::expected<void, std::string> SheetBuilder::add(std::uint64_t col, doc::InterchangeCell cell) {
  // Checks run in order: grid position, the single-cell limit on the larger of text and formula,
  // then one cell and its bytes from the budget.
  if (col >= model::kMaxColumns || next_row_ >= model::kMaxRows) return tl::unexpected(fmt::format(kBeyondGrid, sheet_.name));
  const std::uint64_t formula_bytes = cell.formula ? cell.formula->size() : 0;
  if (auto fits = check_cell_bytes(col, std::max<std::uint64_t>(cell.text.size(), formula_bytes)); !fits) return fits;
  if (auto taken = budget_.take_cells(1); !taken) return taken;
  const std::uint64_t bytes = cell_bytes(cell);
  if (auto taken = budget_.take_text(1, bytes, sheet_.name, col, next_row_); !taken) return taken;
  // `row_bytes_` is what each extra repetition of this row costs in end_row.
  row_bytes_ += bytes;
  const auto c = static_cast<std::uint32_t>(col);
  // A cell past the row's last column is appended; otherwise a binary search keeps the row sorted
  // by column.
  if (row_.empty() || row_.back().col < c) {
    row_.push_back(doc::InterchangeEntry{c, std::move(cell)});
    return {};
  }
  auto at = std::lower_bound(row_.begin(), row_.end(), c,
                             [](const doc::InterchangeEntry& entry, std::uint32_t v) { return entry.col < v; });
  if (at != row_.end() && at->col == c) {
    // The replaced cell was charged too; a file that writes one column twice pays for both.
    at->cell = std::move(cell);
  } else {
    row_.insert(at, doc::InterchangeEntry{c, std::move(cell)});
  }
  return {};
}

tl::expected<void, std::string> SheetBuilder::end_row(std::uint64_t repeat) {
  // A repeat of 0 counts as one row; an empty row is only skipped and charges nothing.
  if (repeat == 0) repeat = 1;
  if (row_.empty()) {
    skip_rows(repeat);
    return {};
  }
  // The clamp keeps the subtraction from wrapping once next_row_ has reached kMaxRows, and from
  // then on any repeat is refused.
  if (repeat > model::kMaxRows - std::min<std::uint64_t>(next_row_, model::kMaxRows)) {
    return tl::unexpected(fmt::format(kBeyondGrid, sheet_.name));
  }
  // Every repetition copies the row's cells and their texts: all of them are charged before any is built.
  const std::uint64_t copies = repeat - 1;
  // `add` already charged the first instance, so only repeat − 1 copies are charged here: a row of
  // 2 cells and 12 bytes repeated 3 times takes 4 cells and 2 × 12 = 24 bytes.
  if (auto taken = budget_.take_cells(row_.size() * copies); !taken) return taken;
  if (auto taken = budget_.take_text(copies, row_bytes_, sheet_.name, row_.front().col, next_row_ + 1); !taken) return taken;
  // Empty rows waiting before this one are written first, with length 0.
  sheet_.push_empty_rows(pending_empty_, 0);
  pending_empty_ = 0;
  const std::size_t length = std::size_t{row_.back().col} + 1;
  for (std::uint64_t k = 0; k < repeat; ++k) {
    sheet_.begin_row(length);
    const bool last = k + 1 == repeat;
    // Every instance but the last copies each cell; the last one moves it, since row_ is cleared
    // below.
    for (doc::InterchangeEntry& entry : row_) sheet_.add_cell(entry.col, last ? std::move(entry.cell) : entry.cell);
  }
  next_row_ += repeat;
  row_.clear();
  row_bytes_ = 0;
  return {};
}

// Holds only the rows end_row has written; cells added since the last end_row are not in it. Only
// an rvalue can call this, because the sheet is moved out.
doc::InterchangeSheet SheetBuilder::finish() && { return std::move(sheet_); }

}  // namespace sheets::interchange
