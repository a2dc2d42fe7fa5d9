// The neutral shape in which sheets travel between the workbook and CSV, XLSX and ODS files.
//
// An `InterchangeSheet` is a grid of rows; row i is workbook row i, and each row has a number of slots
// (its length), each empty or holding an `InterchangeCell` whose column is its slot. Rows may differ in
// length; a slot beyond a row's end is an empty cell. Only populated slots take memory: a sheet whose one
// cell sits at XFD1048576 has 1,048,576 rows of 16,384 slots but stores one cell, so writers walk
// `row_cells` (or `cell`) instead of every slot. The record owns its texts and is moved between threads.
//
//   InterchangeSheet s("Sheet1");
//   s.push_row(3, {{0, InterchangeCell{"1", std::nullopt, {}}}});
//   s.push_empty_rows(1, 3);
//   s.row_count() == 2; s.row_length(1) == 3; s.cell(1, 2) == nullptr
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/cell_value.h"
#include "model/number_format.h"

namespace sheets::doc {

enum class InterchangeFormat : std::uint8_t { Csv = 0, Xlsx = 1, Ods = 2 };

inline constexpr std::array<std::pair<InterchangeFormat, std::string_view>, 3> kInterchangeExtensions{{
    {InterchangeFormat::Csv, "csv"},
    {InterchangeFormat::Xlsx, "xlsx"},
    {InterchangeFormat::Ods, "ods"},
}};

// "csv", "xlsx", "ods".
constexpr std::string_view interchange_extension(InterchangeFormat format) {
  for (const auto& [value, extension] : kInterchangeExtensions) {
    if (value == format) return extension;
  }
  return "csv";
}

struct InterchangeCell {
  // Import: the cell's value as text. Export: the input, a number's general text, or for a formula the
  // text of its computed value.
  std::string text;
  // The formula, beginning with "=", when the cell holds one.
  std::optional<std::string> formula;
  // General means the cell carries no explicit format.
  model::NumberFormat format;
  // Export: the value when it is a finite number, so that writers store the double itself rather than
  // its 10-decimal text; absent for every other value (a text "inf" or a not-a-number result is never
  // written as a number). Import: unused.
  std::optional<double> number{};
  // Export: a formula's value when it is a boolean, so that writers store a boolean result rather than
  // its text (a formula ="TRUE" computes a text). Import: unused.
  std::optional<bool> truth{};
  // Export: a formula's value when it is an error, so that writers store an error rather than its text
  // (a formula ="#N/A" computes a text). Import: unused.
  std::optional<model::FormulaError> error{};

  friend bool operator==(const InterchangeCell&, const InterchangeCell&) = default;
};

// One populated slot of a row.
struct InterchangeEntry {
  std::uint32_t col = 0;
  InterchangeCell cell;

  friend bool operator==(const InterchangeEntry&, const InterchangeEntry&) = default;
};

class InterchangeSheet {
 public:
  using DenseRows = std::vector<std::vector<std::optional<InterchangeCell>>>;

  std::string name;

  InterchangeSheet() = default;
  explicit InterchangeSheet(std::string sheet_name) : name(std::move(sheet_name)) {}
  // A sheet from rows of slots, as a reader that builds every slot produces them.
  static InterchangeSheet from_rows(std::string sheet_name, const DenseRows& rows);

  std::size_t row_count() const { return row_count_; }
  // Slots of the row, populated or not; 0 beyond the last row.
  std::size_t row_length(std::size_t row) const;
  // The populated slots of the row, ascending by column; empty beyond the last row.
  std::span<const InterchangeEntry> row_cells(std::size_t row) const;
  // The cell in a slot; nullptr for an empty slot or one beyond the row's end.
  const InterchangeCell* cell(std::size_t row, std::size_t col) const;
  // Every slot, as rows of optional cells. Costs the full area: for small sheets and tests only.
  DenseRows dense_rows() const;

  // Appends a row of `length` slots holding `cells` (distinct columns, in any order).
  void push_row(std::size_t length, std::vector<InterchangeEntry> cells);
  // Appends `count` empty rows of `length` slots each, in constant memory.
  void push_empty_rows(std::size_t count, std::size_t length);
  // Streaming form of `push_row`: `begin_row` appends an empty row, `add_cell` fills a slot of the last
  // row. A column at or past the row's length lengthens the row; a column already filled is replaced.
  void begin_row(std::size_t length);
  void add_cell(std::uint32_t col, InterchangeCell cell);
  // Room for this many populated slots in total.
  void reserve_cells(std::size_t count) { entries_.reserve(count); }

  // Equal when the names, the row lengths and every populated slot agree, however the rows were pushed:
  // the storage is canonical (see `Run`).
  friend bool operator==(const InterchangeSheet&, const InterchangeSheet&) = default;

 private:
  // Consecutive rows of one length. A row with cells is a run of its own; rows without cells merge into
  // the previous run when it is also empty and of the same length, so equal sheets store equal runs.
  struct Run {
    std::size_t first_row = 0;
    std::size_t rows = 0;
    std::size_t length = 0;
    std::size_t first_entry = 0;
    std::size_t entries = 0;

    friend bool operator==(const Run&, const Run&) = default;
  };
  const Run* run_of(std::size_t row) const;

  std::size_t row_count_ = 0;
  std::vector<Run> runs_;
  std::vector<InterchangeEntry> entries_;
};

}  // namespace sheets::doc
