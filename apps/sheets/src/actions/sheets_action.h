// `SheetsAction`: every change to the workbook document as a plain record, one variant per kind of change,
// with the records it carries (`CellWrite`, `FormatWrite`, `ImportedSheet`).
//
// The variant order, the variant names and each record's field names and order are the JSON form
// (action_json.h) and must not change. Sheet-targeted variants carry both the sheet's position as the
// builder saw it and its identity; only the identity is used to find the sheet. Grid bounds, sizes and
// identities are checked when the action is applied (validation.h), not here.
//
//   SheetsAction a{SheetsAction::SetCell{0, "sheet-1", 1, 2, "=A1*2", std::nullopt}};
//   a.debug_fmt();  // SetCell { sheet: 0, sheet_id: "sheet-1", col: 1, row: 2, raw: "=A1*2", fmt: none }
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "model/locale_enums.h"
#include "model/number_format.h"

namespace sheets::actions {

// One cell of a `SetCells` or of an imported sheet; an absent `fmt` leaves the cell's format as it is.
struct CellWrite {
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  std::string raw;
  std::optional<std::string> fmt;

  static constexpr std::string_view kName = "CellWrite";
  static constexpr std::array<std::string_view, 4> kFields{"col", "row", "raw", "fmt"};
  auto fields() const { return std::tie(col, row, raw, fmt); }
  auto fields() { return std::tie(col, row, raw, fmt); }
  std::string debug_fmt() const;
  friend bool operator==(const CellWrite&, const CellWrite&) = default;
};

// One cell of a `SetFormats`.
struct FormatWrite {
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  std::string fmt;

  static constexpr std::string_view kName = "FormatWrite";
  static constexpr std::array<std::string_view, 3> kFields{"col", "row", "fmt"};
  auto fields() const { return std::tie(col, row, fmt); }
  auto fields() { return std::tie(col, row, fmt); }
  std::string debug_fmt() const;
  friend bool operator==(const FormatWrite&, const FormatWrite&) = default;
};

// One sheet of an import, with its populated cells.
struct ImportedSheet {
  std::string name;
  std::string sheet_id;
  std::vector<CellWrite> cells;

  static constexpr std::string_view kName = "ImportedSheet";
  static constexpr std::array<std::string_view, 3> kFields{"name", "sheet_id", "cells"};
  auto fields() const { return std::tie(name, sheet_id, cells); }
  auto fields() { return std::tie(name, sheet_id, cells); }
  std::string debug_fmt() const;
  friend bool operator==(const ImportedSheet&, const ImportedSheet&) = default;
};

namespace action {

struct ImportSheets {
  std::vector<ImportedSheet> sheets;

  static constexpr std::string_view kName = "ImportSheets";
  static constexpr std::array<std::string_view, 1> kFields{"sheets"};
  auto fields() const { return std::tie(sheets); }
  auto fields() { return std::tie(sheets); }
  friend bool operator==(const ImportSheets&, const ImportSheets&) = default;
};

struct SetCell {
  std::uint64_t sheet = 0;
  std::string sheet_id;
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  std::string raw;
  std::optional<std::string> fmt;

  static constexpr std::string_view kName = "SetCell";
  static constexpr std::array<std::string_view, 6> kFields{"sheet", "sheet_id", "col", "row", "raw", "fmt"};
  auto fields() const { return std::tie(sheet, sheet_id, col, row, raw, fmt); }
  auto fields() { return std::tie(sheet, sheet_id, col, row, raw, fmt); }
  friend bool operator==(const SetCell&, const SetCell&) = default;
};

struct SetFormat {
  std::uint64_t sheet = 0;
  std::string sheet_id;
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  std::string fmt;

  static constexpr std::string_view kName = "SetFormat";
  static constexpr std::array<std::string_view, 5> kFields{"sheet", "sheet_id", "col", "row", "fmt"};
  auto fields() const { return std::tie(sheet, sheet_id, col, row, fmt); }
  auto fields() { return std::tie(sheet, sheet_id, col, row, fmt); }
  friend bool operator==(const SetFormat&, const SetFormat&) = default;
};

struct SetCells {
  std::uint64_t sheet = 0;
  std::string sheet_id;
  std::vector<CellWrite> cells;

  static constexpr std::string_view kName = "SetCells";
  static constexpr std::array<std::string_view, 3> kFields{"sheet", "sheet_id", "cells"};
  auto fields() const { return std::tie(sheet, sheet_id, cells); }
  auto fields() { return std::tie(sheet, sheet_id, cells); }
  friend bool operator==(const SetCells&, const SetCells&) = default;
};

struct SetFormats {
  std::uint64_t sheet = 0;
  std::string sheet_id;
  std::vector<FormatWrite> cells;

  static constexpr std::string_view kName = "SetFormats";
  static constexpr std::array<std::string_view, 3> kFields{"sheet", "sheet_id", "cells"};
  auto fields() const { return std::tie(sheet, sheet_id, cells); }
  auto fields() { return std::tie(sheet, sheet_id, cells); }
  friend bool operator==(const SetFormats&, const SetFormats&) = default;
};

struct AddSheet {
  std::string name;
  std::string new_sheet_id;

  static constexpr std::string_view kName = "AddSheet";
  static constexpr std::array<std::string_view, 2> kFields{"name", "new_sheet_id"};
  auto fields() const { return std::tie(name, new_sheet_id); }
  auto fields() { return std::tie(name, new_sheet_id); }
  friend bool operator==(const AddSheet&, const AddSheet&) = default;
};

struct InsertSheet {
  std::uint64_t at = 0;
  std::optional<std::string> before_sheet_id;
  std::optional<std::string> after_sheet_id;
  std::string name;
  std::string new_sheet_id;

  static constexpr std::string_view kName = "InsertSheet";
  static constexpr std::array<std::string_view, 5> kFields{"at", "before_sheet_id", "after_sheet_id", "name",
                                                           "new_sheet_id"};
  auto fields() const { return std::tie(at, before_sheet_id, after_sheet_id, name, new_sheet_id); }
  auto fields() { return std::tie(at, before_sheet_id, after_sheet_id, name, new_sheet_id); }
  friend bool operator==(const InsertSheet&, const InsertSheet&) = default;
};

struct DeleteSheet {
  std::uint64_t idx = 0;
  std::string sheet_id;

  static constexpr std::string_view kName = "DeleteSheet";
  static constexpr std::array<std::string_view, 2> kFields{"idx", "sheet_id"};
  auto fields() const { return std::tie(idx, sheet_id); }
  auto fields() { return std::tie(idx, sheet_id); }
  friend bool operator==(const DeleteSheet&, const DeleteSheet&) = default;
};

struct RenameSheet {
  std::uint64_t idx = 0;
  std::string sheet_id;
  std::string name;

  static constexpr std::string_view kName = "RenameSheet";
  static constexpr std::array<std::string_view, 3> kFields{"idx", "sheet_id", "name"};
  auto fields() const { return std::tie(idx, sheet_id, name); }
  auto fields() { return std::tie(idx, sheet_id, name); }
  friend bool operator==(const RenameSheet&, const RenameSheet&) = default;
};

struct MoveSheet {
  std::uint64_t from = 0;
  std::string sheet_id;
  std::uint64_t to = 0;
  std::optional<std::string> before_sheet_id;
  std::optional<std::string> after_sheet_id;

  static constexpr std::string_view kName = "MoveSheet";
  static constexpr std::array<std::string_view, 5> kFields{"from", "sheet_id", "to", "before_sheet_id",
                                                           "after_sheet_id"};
  auto fields() const { return std::tie(from, sheet_id, to, before_sheet_id, after_sheet_id); }
  auto fields() { return std::tie(from, sheet_id, to, before_sheet_id, after_sheet_id); }
  friend bool operator==(const MoveSheet&, const MoveSheet&) = default;
};

struct DuplicateSheet {
  std::uint64_t idx = 0;
  std::string sheet_id;
  std::string new_sheet_id;

  static constexpr std::string_view kName = "DuplicateSheet";
  static constexpr std::array<std::string_view, 3> kFields{"idx", "sheet_id", "new_sheet_id"};
  auto fields() const { return std::tie(idx, sheet_id, new_sheet_id); }
  auto fields() { return std::tie(idx, sheet_id, new_sheet_id); }
  friend bool operator==(const DuplicateSheet&, const DuplicateSheet&) = default;
};

struct SetSheetColor {
  std::uint64_t idx = 0;
  std::string sheet_id;
  std::optional<std::uint32_t> color;  // palette index 0 to 5; absent removes the colour

  static constexpr std::string_view kName = "SetSheetColor";
  static constexpr std::array<std::string_view, 3> kFields{"idx", "sheet_id", "color"};
  auto fields() const { return std::tie(idx, sheet_id, color); }
  auto fields() { return std::tie(idx, sheet_id, color); }
  friend bool operator==(const SetSheetColor&, const SetSheetColor&) = default;
};

// The four row and column changes share one shape: `at` is a row or a column of the grid.
struct InsertRow {
  std::uint64_t sheet = 0;
  std::string sheet_id;
  std::uint32_t at = 0;

  static constexpr std::string_view kName = "InsertRow";
  static constexpr std::array<std::string_view, 3> kFields{"sheet", "sheet_id", "at"};
  auto fields() const { return std::tie(sheet, sheet_id, at); }
  auto fields() { return std::tie(sheet, sheet_id, at); }
  friend bool operator==(const InsertRow&, const InsertRow&) = default;
};

struct DeleteRow {
  std::uint64_t sheet = 0;
  std::string sheet_id;
  std::uint32_t at = 0;

  static constexpr std::string_view kName = "DeleteRow";
  static constexpr std::array<std::string_view, 3> kFields{"sheet", "sheet_id", "at"};
  auto fields() const { return std::tie(sheet, sheet_id, at); }
  auto fields() { return std::tie(sheet, sheet_id, at); }
  friend bool operator==(const DeleteRow&, const DeleteRow&) = default;
};

struct InsertColumn {
  std::uint64_t sheet = 0;
  std::string sheet_id;
  std::uint32_t at = 0;

  static constexpr std::string_view kName = "InsertColumn";
  static constexpr std::array<std::string_view, 3> kFields{"sheet", "sheet_id", "at"};
  auto fields() const { return std::tie(sheet, sheet_id, at); }
  auto fields() { return std::tie(sheet, sheet_id, at); }
  friend bool operator==(const InsertColumn&, const InsertColumn&) = default;
};

struct DeleteColumn {
  std::uint64_t sheet = 0;
  std::string sheet_id;
  std::uint32_t at = 0;

  static constexpr std::string_view kName = "DeleteColumn";
  static constexpr std::array<std::string_view, 3> kFields{"sheet", "sheet_id", "at"};
  auto fields() const { return std::tie(sheet, sheet_id, at); }
  auto fields() { return std::tie(sheet, sheet_id, at); }
  friend bool operator==(const DeleteColumn&, const DeleteColumn&) = default;
};

// Replaces all three workbook settings; an absent value leaves that setting to the suite's locale.
struct SetDocSettings {
  std::optional<model::Currency> currency;
  std::optional<model::DateFormat> date_format;
  std::optional<model::TimeFormat> time_format;

  static constexpr std::string_view kName = "SetDocSettings";
  static constexpr std::array<std::string_view, 3> kFields{"currency", "date_format", "time_format"};
  auto fields() const { return std::tie(currency, date_format, time_format); }
  auto fields() { return std::tie(currency, date_format, time_format); }
  friend bool operator==(const SetDocSettings&, const SetDocSettings&) = default;
};

struct PutChart {
  std::uint64_t sheet = 0;
  std::string sheet_id;
  std::string chart_id;
  std::string title;
  std::string kind;  // "column" or "line"
  std::uint32_t c0 = 0;
  std::uint32_t r0 = 0;
  std::uint32_t c1 = 0;
  std::uint32_t r1 = 0;

  static constexpr std::string_view kName = "PutChart";
  static constexpr std::array<std::string_view, 9> kFields{"sheet", "sheet_id", "chart_id", "title", "kind",
                                                           "c0",    "r0",       "c1",       "r1"};
  auto fields() const { return std::tie(sheet, sheet_id, chart_id, title, kind, c0, r0, c1, r1); }
  auto fields() { return std::tie(sheet, sheet_id, chart_id, title, kind, c0, r0, c1, r1); }
  friend bool operator==(const PutChart&, const PutChart&) = default;
};

struct DeleteChart {
  std::uint64_t sheet = 0;
  std::string sheet_id;
  std::string chart_id;

  static constexpr std::string_view kName = "DeleteChart";
  static constexpr std::array<std::string_view, 3> kFields{"sheet", "sheet_id", "chart_id"};
  auto fields() const { return std::tie(sheet, sheet_id, chart_id); }
  auto fields() { return std::tie(sheet, sheet_id, chart_id); }
  friend bool operator==(const DeleteChart&, const DeleteChart&) = default;
};

struct PutComment {
  std::uint64_t sheet = 0;
  std::string sheet_id;
  std::string comment_id;
  std::uint32_t c0 = 0;
  std::uint32_t r0 = 0;
  std::uint32_t c1 = 0;
  std::uint32_t r1 = 0;
  std::string author;
  std::string body;

  static constexpr std::string_view kName = "PutComment";
  static constexpr std::array<std::string_view, 9> kFields{"sheet", "sheet_id", "comment_id", "c0",  "r0",
                                                           "c1",    "r1",       "author",     "body"};
  auto fields() const { return std::tie(sheet, sheet_id, comment_id, c0, r0, c1, r1, author, body); }
  auto fields() { return std::tie(sheet, sheet_id, comment_id, c0, r0, c1, r1, author, body); }
  friend bool operator==(const PutComment&, const PutComment&) = default;
};

struct ReplyComment {
  std::uint64_t sheet = 0;
  std::string sheet_id;
  std::string comment_id;
  std::string reply_id;
  std::string author;
  std::string body;

  static constexpr std::string_view kName = "ReplyComment";
  static constexpr std::array<std::string_view, 6> kFields{"sheet",    "sheet_id", "comment_id",
                                                           "reply_id", "author",   "body"};
  auto fields() const { return std::tie(sheet, sheet_id, comment_id, reply_id, author, body); }
  auto fields() { return std::tie(sheet, sheet_id, comment_id, reply_id, author, body); }
  friend bool operator==(const ReplyComment&, const ReplyComment&) = default;
};

struct EditComment {
  std::uint64_t sheet = 0;
  std::string sheet_id;
  std::string comment_id;
  std::string body;

  static constexpr std::string_view kName = "EditComment";
  static constexpr std::array<std::string_view, 4> kFields{"sheet", "sheet_id", "comment_id", "body"};
  auto fields() const { return std::tie(sheet, sheet_id, comment_id, body); }
  auto fields() { return std::tie(sheet, sheet_id, comment_id, body); }
  friend bool operator==(const EditComment&, const EditComment&) = default;
};

struct DeleteComment {
  std::uint64_t sheet = 0;
  std::string sheet_id;
  std::string comment_id;

  static constexpr std::string_view kName = "DeleteComment";
  static constexpr std::array<std::string_view, 3> kFields{"sheet", "sheet_id", "comment_id"};
  auto fields() const { return std::tie(sheet, sheet_id, comment_id); }
  auto fields() { return std::tie(sheet, sheet_id, comment_id); }
  friend bool operator==(const DeleteComment&, const DeleteComment&) = default;
};

struct SetCommentResolved {
  std::uint64_t sheet = 0;
  std::string sheet_id;
  std::string comment_id;
  bool resolved = false;

  static constexpr std::string_view kName = "SetCommentResolved";
  static constexpr std::array<std::string_view, 4> kFields{"sheet", "sheet_id", "comment_id", "resolved"};
  auto fields() const { return std::tie(sheet, sheet_id, comment_id, resolved); }
  auto fields() { return std::tie(sheet, sheet_id, comment_id, resolved); }
  friend bool operator==(const SetCommentResolved&, const SetCommentResolved&) = default;
};

}  // namespace action

// One raw input for `SheetsAction::set_cells`; the format travels as its id text.
struct CellItem {
  std::string raw;
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  std::optional<model::NumberFormat> format;
};

// One format for `SheetsAction::set_formats`.
struct FormatItem {
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  model::NumberFormat format;
};

struct SheetsAction {
  using ImportSheets = action::ImportSheets;
  using SetCell = action::SetCell;
  using SetFormat = action::SetFormat;
  using SetCells = action::SetCells;
  using SetFormats = action::SetFormats;
  using AddSheet = action::AddSheet;
  using InsertSheet = action::InsertSheet;
  using DeleteSheet = action::DeleteSheet;
  using RenameSheet = action::RenameSheet;
  using MoveSheet = action::MoveSheet;
  using DuplicateSheet = action::DuplicateSheet;
  using SetSheetColor = action::SetSheetColor;
  using InsertRow = action::InsertRow;
  using DeleteRow = action::DeleteRow;
  using InsertColumn = action::InsertColumn;
  using DeleteColumn = action::DeleteColumn;
  using SetDocSettings = action::SetDocSettings;
  using PutChart = action::PutChart;
  using DeleteChart = action::DeleteChart;
  using PutComment = action::PutComment;
  using ReplyComment = action::ReplyComment;
  using EditComment = action::EditComment;
  using DeleteComment = action::DeleteComment;
  using SetCommentResolved = action::SetCommentResolved;

  // The position of each alternative is the variant's fixed index.
  using Variant = std::variant<ImportSheets, SetCell, SetFormat, SetCells, SetFormats, AddSheet, InsertSheet,
                               DeleteSheet, RenameSheet, MoveSheet, DuplicateSheet, SetSheetColor, InsertRow,
                               DeleteRow, InsertColumn, DeleteColumn, SetDocSettings, PutChart, DeleteChart,
                               PutComment, ReplyComment, EditComment, DeleteComment, SetCommentResolved>;

  Variant value;

  // The variant's name, "SetCell" for a `SetCell`.
  std::string_view variant_name() const;
  // For logs: the variant's name and every field's name and value in declaration order.
  std::string debug_fmt() const;

  // The JSON text, appended to `out` (action_json.cpp).
  void serialize_json(std::string& out) const;
  // The same shape as an in-memory JSON value (action_value.cpp).
  nlohmann::json serialize_value() const;

  // Constructors that make fresh identities and carry formats as their id texts (constructors.cpp).
  static SheetsAction set_cell(std::uint64_t sheet, std::string sheet_id, std::uint32_t col, std::uint32_t row,
                               std::string raw, std::optional<model::NumberFormat> format);
  static SheetsAction set_cells(std::uint64_t sheet, std::string sheet_id, std::vector<CellItem> cells);
  static SheetsAction set_formats(std::uint64_t sheet, std::string sheet_id, std::vector<FormatItem> cells);
  static SheetsAction put_chart(std::uint64_t sheet, std::string sheet_id, std::string title, bool line,
                                std::uint32_t c0, std::uint32_t r0, std::uint32_t c1, std::uint32_t r1);
  static SheetsAction put_comment(std::uint64_t sheet, std::string sheet_id, std::uint32_t c0, std::uint32_t r0,
                                  std::uint32_t c1, std::uint32_t r1, std::string author, std::string body);
  static SheetsAction reply_comment(std::uint64_t sheet, std::string sheet_id, std::string comment_id,
                                    std::string author, std::string body);
  static SheetsAction edit_comment(std::uint64_t sheet, std::string sheet_id, std::string comment_id,
                                   std::string body);
  static SheetsAction rename_sheet(std::uint64_t idx, std::string sheet_id, std::string name);
  static SheetsAction duplicate_sheet(std::uint64_t idx, std::string sheet_id);
  static SheetsAction add_sheet(std::string name);
  static SheetsAction insert_sheet(std::uint64_t at, std::optional<std::string> before_sheet_id,
                                   std::optional<std::string> after_sheet_id, std::string name);
  static SheetsAction import_sheets(std::vector<ImportedSheet> sheets);

  friend bool operator==(const SheetsAction&, const SheetsAction&) = default;
};

// A fresh random version-4 UUID in its 36-character lower-case form, the identity of every sheet, chart,
// comment and reply that an action creates.
std::string new_identity();

// The chart typed in the palette's prompt, "title | kind | range", as a `PutChart` that replaces the chart
// `chart_id`; nothing when the text does not have that shape.
std::optional<SheetsAction> parse_chart_spec(std::uint64_t sheet, std::string sheet_id, std::string chart_id,
                                             std::string_view text);

}  // namespace sheets::actions
