// Every message with which an action is refused, in one place. They are the exact texts that the window
// shows and that the action framework returns; tests compare them literally.
#pragma once

#include <string_view>

namespace sheets::actions::refusal {

inline constexpr std::string_view kSheetIdentityMissing = "sheet identity is missing";
inline constexpr std::string_view kSheetTargetMismatch = "sheet target no longer matches its identity";
inline constexpr std::string_view kNewSheetNotUuid = "new sheet identity is not a UUID";
inline constexpr std::string_view kNewSheetExists = "new sheet identity already exists";
inline constexpr std::string_view kAnchorMismatch = "sheet insertion anchor no longer matches";
inline constexpr std::string_view kSheetName = "sheet name is empty, too long, or contains control characters";
inline constexpr std::string_view kCellOutsideGrid = "cell coordinate is outside the workbook grid";
inline constexpr std::string_view kCellInputTooLarge = "cell input is too large";
inline constexpr std::string_view kCellFormatInvalid = "cell format is invalid";
inline constexpr std::string_view kDuplicateCell = "the same cell appears more than once in one action";
inline constexpr std::string_view kTooManyCells = "too many cells in one action";
inline constexpr std::string_view kSheetColor = "sheet color is invalid";
inline constexpr std::string_view kLastSheet = "a workbook keeps at least one sheet";
inline constexpr std::string_view kRowInsertPosition = "row insertion position is outside the workbook grid";
inline constexpr std::string_view kRowOutsideGrid = "row is outside the workbook grid";
inline constexpr std::string_view kColumnInsertPosition = "column insertion position is outside the workbook grid";
inline constexpr std::string_view kColumnOutsideGrid = "column is outside the workbook grid";
inline constexpr std::string_view kChartPayload = "chart payload is invalid";
inline constexpr std::string_view kChartIdentity = "chart identity is invalid";
inline constexpr std::string_view kCommentPayload = "comment payload is invalid";
inline constexpr std::string_view kReplyPayload = "comment reply payload is invalid";
inline constexpr std::string_view kEditPayload = "comment edit payload is invalid";
inline constexpr std::string_view kCommentIdentity = "comment identity is invalid";
inline constexpr std::string_view kImportSheetCount = "an import must contain between one and 64 sheets";
inline constexpr std::string_view kImportSheetName =
    "imported sheet name is empty, too long, or contains control characters";
inline constexpr std::string_view kImportReusesIdentity = "an import reuses a sheet identity";
inline constexpr std::string_view kImportTooManyCells = "an import has too many populated cells";
inline constexpr std::string_view kImportInputTooLarge = "imported cell input is too large";
inline constexpr std::string_view kImportCellOutOfBounds = "imported cell is outside the workbook bounds";
inline constexpr std::string_view kImportFormatInvalid = "imported cell format is invalid";
inline constexpr std::string_view kImportDuplicateCell = "an imported sheet contains the same cell more than once";

// Refusals that can only be decided while applying.
inline constexpr std::string_view kCommentThreadGone = "comment thread no longer exists";
inline constexpr std::string_view kReplyIdentityExists = "comment reply identity already exists";
inline constexpr std::string_view kRowInsertPushesOut = "row insertion would push cells outside the workbook grid";
inline constexpr std::string_view kColumnInsertPushesOut =
    "column insertion would push cells outside the workbook grid";

}  // namespace sheets::actions::refusal
