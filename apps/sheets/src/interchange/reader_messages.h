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
// Cell budget.
inline constexpr std::string_view kTooManyCells = "the file holds more than {} cells";
// Sheet name.
inline constexpr std::string_view kBeyondGrid = "sheet {} has a cell beyond XFD1048576";
// Sheet name.
inline constexpr std::string_view kRowsOutOfOrder = "sheet {} lists its rows out of order";
// Entry name, the cap, what the items are ("shared strings", "cell formats", ...).
inline constexpr std::string_view kTooManyItems = "{} lists more than {} {}";
// What the workbook part lacks.
inline constexpr std::string_view kNoSheets = "the file lists no sheets";

}  // namespace sheets::interchange
