// The entries of the window's overlays: a toolbar menu's rows with the command each runs, and the sheet-tab
// menu's command rows and colour swatches with the tab command each runs. The overlay layout rebuilds
// them for the current bounds, metrics and settings; a press finds the entry under it.
//
//   MenuCommand{2, 1}          // apply Currency with the workbook's currency 1 (EUR)
//   TabCommand::set_colour(3)  // tag 1, value 3
#pragma once

#include <cstdint>
#include <optional>

#include <kesp_ui/geometry.h>

namespace sheets::app {

// Kinds 0-7 apply the number format of that kind (the payload is its parameter); the others carry 0.
inline constexpr std::uint8_t kNewSheetCommand = 8;
inline constexpr std::uint8_t kImportCsvCommand = 9;
inline constexpr std::uint8_t kExportCsvCommand = 10;
inline constexpr std::uint8_t kImportXlsxCommand = 11;
inline constexpr std::uint8_t kExportXlsxCommand = 12;
inline constexpr std::uint8_t kImportOdsCommand = 13;
inline constexpr std::uint8_t kExportOdsCommand = 14;
inline constexpr std::uint8_t kClearFormatCommand = 16;
inline constexpr std::uint8_t kDocumentSettingsCommand = 17;
inline constexpr std::uint8_t kFormulaViewCommand = 18;
inline constexpr std::uint8_t kAutoSumCommand = 19;
inline constexpr std::uint8_t kNoCommand = 255;

struct MenuCommand {
  std::uint8_t kind = kNoCommand;
  std::uint8_t payload = 0;

  friend bool operator==(const MenuCommand&, const MenuCommand&) = default;
};

struct MenuRow {
  kesp_ui::Rect rect;
  std::uint8_t kind = kNoCommand;
  std::uint8_t payload = 0;

  friend bool operator==(const MenuRow&, const MenuRow&) = default;
};

// A sheet-tab menu command, as a tag and a value: 0 clear colour, 1 set colour (value = colour index),
// 2 rename, 3 duplicate, 4 insert sheet, 5 move left, 6 move right, 7 delete.
struct TabCommand {
  enum Tag : std::uint32_t {
    ClearColour = 0,
    SetColour = 1,
    Rename = 2,
    Duplicate = 3,
    InsertSheet = 4,
    MoveLeft = 5,
    MoveRight = 6,
    Delete = 7,
  };
  std::uint32_t tag = ClearColour;
  std::uint32_t value = 0;

  // Clears the colour for an absent index.
  static TabCommand set_colour(std::optional<std::uint32_t> index) {
    return index ? TabCommand{SetColour, *index} : TabCommand{ClearColour, 0};
  }

  friend bool operator==(const TabCommand&, const TabCommand&) = default;
};

struct TabMenuRow {
  kesp_ui::Rect rect;
  TabCommand command;

  friend bool operator==(const TabMenuRow&, const TabMenuRow&) = default;
};

// A colour choice of the tab menu; no colour for the first one.
struct TabSwatch {
  kesp_ui::Rect rect;
  std::optional<std::uint32_t> colour;

  friend bool operator==(const TabSwatch&, const TabSwatch&) = default;
};

}  // namespace sheets::app
