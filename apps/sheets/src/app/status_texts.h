// Every text the window's status line shows, in one place: the fixed texts, and the patterns of the
// texts that name a cell, a sheet, a file or an error (their `{}` are filled in order). Refusals of
// actions are the framework's own texts (actions/refusals.h), and the workbook file's loads and saves
// say what happened in the texts of doc/persistence.h; tests compare all of them literally.
//
//   status = std::string(status_text::kClipboardEmpty);
//   status = fmt::format(status_text::kWentTo, grid::selection_label(view));  // "Went to A1:C3"
#pragma once

#include <string_view>

namespace sheets::app::status_text {

inline constexpr std::string_view kReady = "Ready";

// Sheets.
inline constexpr std::string_view kAddedSheet = "Added sheet";
inline constexpr std::string_view kInsertedSheet = "Inserted sheet";
inline constexpr std::string_view kDuplicatedSheet = "Duplicated sheet";
inline constexpr std::string_view kMovedSheetLeft = "Moved sheet left";
inline constexpr std::string_view kMovedSheetRight = "Moved sheet right";
inline constexpr std::string_view kDeletedSheet = "Deleted sheet";
inline constexpr std::string_view kKeepsOneSheet = "A workbook keeps at least one sheet";
inline constexpr std::string_view kSetTabColour = "Set tab colour";
inline constexpr std::string_view kClearedTabColour = "Cleared tab colour";
inline constexpr std::string_view kSheetGone = "That sheet no longer exists";
inline constexpr std::string_view kSheetShown = "Sheet: {}";
inline constexpr std::string_view kRenamedSheet = "Renamed sheet to {}";

// Going to cells.
inline constexpr std::string_view kWentTo = "Went to {}";
inline constexpr std::string_view kWentToSheetCell = "Went to {}!{}";
inline constexpr std::string_view kInvalidReference = "Invalid cell reference: {}";
inline constexpr std::string_view kJumpedTo = "Jumped to {}";
inline constexpr std::string_view kNotAReference = "'{}' is not a valid cell reference";

// Editing, formats and formulas.
inline constexpr std::string_view kEditingFormula = "Editing formula";
inline constexpr std::string_view kShowingFormulas = "Showing formulas";
inline constexpr std::string_view kShowingResults = "Showing results";
inline constexpr std::string_view kAppliedFormat = "Applied {} to {}";
inline constexpr std::string_view kClearedFormat = "Cleared format on {}";
inline constexpr std::string_view kNothingToSum = "Nothing above to sum";
inline constexpr std::string_view kNoNumericRun = "No numeric run above";
inline constexpr std::string_view kInsertedFormula = "Inserted {}";

// Fill.
inline constexpr std::string_view kFillDownNeedsRows = "Select two or more rows to fill down";
inline constexpr std::string_view kFillRightNeedsColumns = "Select two or more columns to fill right";
inline constexpr std::string_view kFilledDown = "Filled down {}";
inline constexpr std::string_view kFilledRight = "Filled right {}";
inline constexpr std::string_view kFilled = "Filled {}";

// The clipboard.
inline constexpr std::string_view kClipboardEmpty = "Clipboard is empty";
inline constexpr std::string_view kTooLargeToCopy = "Cannot copy more than 1,048,576 cells";
inline constexpr std::string_view kCopied = "Copied {}";
inline constexpr std::string_view kCut = "Cut {}";
inline constexpr std::string_view kCopiedBounds = "Copied bounding range {}";
inline constexpr std::string_view kCutBounds = "Cut bounding range {}";
inline constexpr std::string_view kPastedInto = "Pasted into {}";

// Charts and comments on the cards.
inline constexpr std::string_view kOpenedRange = "Opened {}";
inline constexpr std::string_view kChartGone = "Chart no longer exists";
inline constexpr std::string_view kEditChart = "Edit chart: title | type | source range";
inline constexpr std::string_view kChartEditorGone = "Chart editor is no longer available";
inline constexpr std::string_view kDeletedChart = "Deleted chart";
inline constexpr std::string_view kRepliedToComment = "Replied to comment";
inline constexpr std::string_view kCommentGone = "Comment no longer exists";
inline constexpr std::string_view kEditingComment = "Editing comment";
inline constexpr std::string_view kCommentEditorGone = "Comment editor is no longer available";
inline constexpr std::string_view kResolvedComment = "Resolved comment";
inline constexpr std::string_view kReopenedComment = "Reopened comment";
inline constexpr std::string_view kDeletedComment = "Deleted comment";

// Imports and exports. A second one while one runs is refused with `interchange::kInterchangeBusy`.
inline constexpr std::string_view kChooseExportPath = "Choose where to save\u2026";
inline constexpr std::string_view kChooseImportFile = "Choose a .{} file to import\u2026";
inline constexpr std::string_view kExporting = "Exporting .{}\u2026";
inline constexpr std::string_view kImporting = "Importing .{}\u2026";
inline constexpr std::string_view kChooserDisconnected = "File chooser disconnected before returning a selection";
inline constexpr std::string_view kChooserUnavailable = "File chooser unavailable: {}";
inline constexpr std::string_view kWorkerDisconnected = "Spreadsheet worker disconnected";
inline constexpr std::string_view kExportReady = "Spreadsheet export is ready to save";
inline constexpr std::string_view kImportReady = "Spreadsheet import is ready to apply";
inline constexpr std::string_view kExported = "Exported .{} to {}";
inline constexpr std::string_view kImported = "Imported {} cells from .{} {}";
inline constexpr std::string_view kFormatOperationFailed = "Spreadsheet .{} operation failed: {}";
inline constexpr std::string_view kOperationFailed = "Spreadsheet operation failed: {}";
inline constexpr std::string_view kOperationCancelled = "Spreadsheet operation cancelled";

// The scenes of the screenshot mode.
inline constexpr std::string_view kShotImportFailed = "Excel import failed: the workbook is password protected";
inline constexpr std::string_view kShotCollaboratorUpdate =
    "Budget was updated by a collaborator; showing the latest value";
inline constexpr std::string_view kShotChangesSaved = "Changes saved";
inline constexpr std::string_view kShotAnnotationsAdded = "2 charts and 1 resolved comment thread added";

}  // namespace sheets::app::status_text
