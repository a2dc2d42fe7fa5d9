// The failure texts of the XLSX and ODS readers, in one place. Each is a {fmt} pattern.
#pragma once

#include <string_view>

namespace sheets::interchange {

// File name, libzip's reason ("Not a zip archive").
inline constexpr std::string_view kCannotOpen = "cannot open {}: {}";
// Entry name.
inline constexpr std::string_view kEntryMissing = "the file has no {}";
// Entry name, libzip's reason ("CRC error").
inline constexpr std::string_view kEntryDamaged = "{} is damaged: {}";
// Entry name.
inline constexpr std::string_view kEntrySizeMismatch = "{} is damaged: its size does not match the archive directory";
// Budget in MiB.
inline constexpr std::string_view kInflateBudget = "the file unpacks to more than {} MiB";
// Entry name, expat's reason, line.
inline constexpr std::string_view kXmlMalformed = "{} is not well-formed XML: {} (line {})";
// Entry name.
inline constexpr std::string_view kXmlDoctype = "{} declares a document type, which spreadsheet files never do";
// Entry name, depth.
inline constexpr std::string_view kXmlTooDeep = "{} nests elements more than {} levels deep";
// Entry name, the limit in MiB.
inline constexpr std::string_view kXmlMarkupTooLarge = "{} holds a single tag or comment of more than {} MiB";
// Cell budget (the import's own limit, in the words of its refusal).
inline constexpr std::string_view kTooManyCells = "the workbook contains more than {} populated cells";
// Sheet name, cell name, the limit in bytes.
inline constexpr std::string_view kCellTooLarge = "sheet {} cell {} holds more than {} bytes";
// The limit in bytes, sheet name, cell name.
inline constexpr std::string_view kTextTooLarge = "the file holds more than {} bytes of cell text (sheet {}, cell {})";
// Entry name, the limit in bytes.
inline constexpr std::string_view kSharedStringTooLarge = "{} holds a text of more than {} bytes";
// Entry name, the limit in bytes.
inline constexpr std::string_view kSharedStringsTooLarge = "{} holds more than {} bytes of text";
// Sheet name, cell name.
inline constexpr std::string_view kMissingSharedString = "sheet {} cell {} refers to a shared string the file does not hold";
// Sheet name, the reference as written.
inline constexpr std::string_view kUnreadableCellReference = "sheet {} has a cell whose reference \"{}\" cannot be read";
// Sheet name, the row number as written.
inline constexpr std::string_view kUnreadableRowNumber = "sheet {} has a row whose number \"{}\" cannot be read";
// Sheet name, cell name.
inline constexpr std::string_view kUnreadableNumber = "sheet {} cell {} holds a number that cannot be read";
// Sheet name.
inline constexpr std::string_view kBeyondGrid = "sheet {} has a cell beyond XFD1048576";
// Sheet name.
inline constexpr std::string_view kRowsOutOfOrder = "sheet {} lists its rows out of order";
// Entry name, the cap, what the items are ("shared strings", "cell formats", ...).
inline constexpr std::string_view kTooManyItems = "{} lists more than {} {}";
// What the workbook part lacks.
inline constexpr std::string_view kNoSheets = "the file lists no sheets";

}  // namespace sheets::interchange
