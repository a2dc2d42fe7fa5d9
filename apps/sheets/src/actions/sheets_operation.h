// `SheetsOperation`: the commands that change no document (import, export, palette, go to, formula view,
// reveal), as plain records with a fixed variant order and JSON form (action_json.h).
//
// `OpenCommandPalette` and `ToggleFormulaView` carry no field; their JSON form is the bare name.
//
//   SheetsOperation op{SheetsOperation::ImportCsv{std::nullopt}};   // the file chooser asks for the file
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

namespace sheets::actions {

namespace operation {

// Import and export share one shape: an optional path, without which the file chooser is used.
struct ImportCsv {
  std::optional<std::string> path;
  static constexpr std::string_view kName = "ImportCsv";
  // `kFields` holds one name for each element of the tuple `fields()` returns, in the same order,
  // so a field added to the record needs its name added at the same position.
  static constexpr std::array<std::string_view, 1> kFields{"path"};
  // `std::tie` yields references, so this const form reads the record's members in place without
  // copying them.
  auto fields() const { return std::tie(path); }
  // The non-const form gives assignable references, through which the members can be filled in one
  // by one.
  auto fields() { return std::tie(path); }
  // Defaulted equality compares `path`: two records with no path are equal, and no path differs
  // from a given one, even an empty string.
  friend bool operator==(const ImportCsv&, const ImportCsv&) = default;
};

// Same shape as `ImportCsv`; only `kName` and the type itself tell the two apart.
struct ImportXlsx {
  std::optional<std::string> path;
  static constexpr std::string_view kName = "ImportXlsx";
  static constexpr std::array<std::string_view, 1> kFields{"path"};
  auto fields() const { return std::tie(path); }
  auto fields() { return std::tie(path); }
  friend bool operator==(const ImportXlsx&, const ImportXlsx&) = default;
};

struct ImportOds {
  std::optional<std::string> path;
  static constexpr std::string_view kName = "ImportOds";
  static constexpr std::array<std::string_view, 1> kFields{"path"};
  auto fields() const { return std::tie(path); }
  auto fields() { return std::tie(path); }
  friend bool operator==(const ImportOds&, const ImportOds&) = default;
};

// The export records mirror the import ones field for field.
struct ExportCsv {
  std::optional<std::string> path;
  static constexpr std::string_view kName = "ExportCsv";
  static constexpr std::array<std::string_view, 1> kFields{"path"};
  auto fields() const { return std::tie(path); }
  auto fields() { return std::tie(path); }
  friend bool operator==(const ExportCsv&, const ExportCsv&) = default;
};

struct ExportXlsx {
  std::optional<std::string> path;
  static constexpr std::string_view kName = "ExportXlsx";
  static constexpr std::array<std::string_view, 1> kFields{"path"};
  auto fields() const { return std::tie(path); }
  auto fields() { return std::tie(path); }
  friend bool operator==(const ExportXlsx&, const ExportXlsx&) = default;
};

struct ExportOds {
  std::optional<std::string> path;
  static constexpr std::string_view kName = "ExportOds";
  static constexpr std::array<std::string_view, 1> kFields{"path"};
  auto fields() const { return std::tie(path); }
  auto fields() { return std::tie(path); }
  friend bool operator==(const ExportOds&, const ExportOds&) = default;
};

// With no members there is nothing to assign, so only the const `fields()` exists; its empty tie
// matches the zero-length `kFields`.
struct OpenCommandPalette {
  static constexpr std::string_view kName = "OpenCommandPalette";
  static constexpr std::array<std::string_view, 0> kFields{};
  auto fields() const { return std::tie(); }
  friend bool operator==(const OpenCommandPalette&, const OpenCommandPalette&) = default;
};

// The reference is held as text; nothing in this record parses or checks it.
struct GoToCell {
  std::string reference;  // an A1 name
  static constexpr std::string_view kName = "GoToCell";
  static constexpr std::array<std::string_view, 1> kFields{"reference"};
  auto fields() const { return std::tie(reference); }
  auto fields() { return std::tie(reference); }
  friend bool operator==(const GoToCell&, const GoToCell&) = default;
};

struct ToggleFormulaView {
  static constexpr std::string_view kName = "ToggleFormulaView";
  static constexpr std::array<std::string_view, 0> kFields{};
  auto fields() const { return std::tie(); }
  friend bool operator==(const ToggleFormulaView&, const ToggleFormulaView&) = default;
};

// Names the sheet by its identity string, not by its position in the list.
struct RevealSheet {
  std::string sheet_id;
  static constexpr std::string_view kName = "RevealSheet";
  static constexpr std::array<std::string_view, 1> kFields{"sheet_id"};
  auto fields() const { return std::tie(sheet_id); }
  auto fields() { return std::tie(sheet_id); }
  friend bool operator==(const RevealSheet&, const RevealSheet&) = default;
};

struct RevealCell {
  std::string sheet_id;
  // Both coordinates default to 0, so a record given only `sheet_id` points at column 0, row 0.
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  static constexpr std::string_view kName = "RevealCell";
  static constexpr std::array<std::string_view, 3> kFields{"sheet_id", "col", "row"};
  auto fields() const { return std::tie(sheet_id, col, row); }
  auto fields() { return std::tie(sheet_id, col, row); }
  friend bool operator==(const RevealCell&, const RevealCell&) = default;
};

}  // namespace operation

// Wraps the variant so that the held command comes with `variant_name` and `serialize_json`; the
// aliases let callers write `SheetsOperation::GoToCell` and the like.
struct SheetsOperation {
  using ImportCsv = operation::ImportCsv;
  using ImportXlsx = operation::ImportXlsx;
  using ImportOds = operation::ImportOds;
  using ExportCsv = operation::ExportCsv;
  using ExportXlsx = operation::ExportXlsx;
  using ExportOds = operation::ExportOds;
  using OpenCommandPalette = operation::OpenCommandPalette;
  using GoToCell = operation::GoToCell;
  using ToggleFormulaView = operation::ToggleFormulaView;
  using RevealSheet = operation::RevealSheet;
  using RevealCell = operation::RevealCell;

  // The position of each alternative is the variant's fixed index.
  using Variant = std::variant<ImportCsv, ImportXlsx, ImportOds, ExportCsv, ExportXlsx, ExportOds,
                               OpenCommandPalette, GoToCell, ToggleFormulaView, RevealSheet, RevealCell>;

  // A default-constructed `SheetsOperation` holds the first alternative, an `ImportCsv` with no
  // path, since `std::variant` value-initialises its first type.
  Variant value;

  std::string_view variant_name() const;
  // The JSON text, appended to `out` (action_json.cpp).
  void serialize_json(std::string& out) const;

  // Equal only when both hold the same alternative and those two records compare equal, as
  // `std::variant`'s own equality decides.
  friend bool operator==(const SheetsOperation&, const SheetsOperation&) = default;
};

}  // namespace sheets::actions
