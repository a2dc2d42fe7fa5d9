// Every key of the workbook's layout inside the document, in one place.
//
// The workbook is the map "wb" under the document's root. Its "sheets" list holds one map per sheet in tab
// order; a sheet map holds its identity, name, optional tab colour, its cells (one small map per populated
// cell, keyed "column,row" in zero-based decimal) and its charts, comment threads and replies, each keyed
// by identity. Code outside this module reaches these keys only through the typed accessors of
// "doc/layout.h" and the readers and writers built on them; keys are exact, case-sensitive texts.
//
//   root
//     "wb"
//       "sheets"    [ { "resource_id", "name", "color", "cells", "charts", "comments", "comment_replies" } ]
//       "active"    index of the sheet shown first (read, never written here)
//       "settings"  { "currency", "date_format", "time_format" }
#pragma once

#include <string_view>

namespace sheets::doc::keys {

// The workbook and its direct children.
inline constexpr std::string_view kWorkbook = "wb";
inline constexpr std::string_view kSheets = "sheets";
inline constexpr std::string_view kActive = "active";
inline constexpr std::string_view kSettings = "settings";

// A sheet map.
inline constexpr std::string_view kResourceId = "resource_id";
inline constexpr std::string_view kName = "name";
inline constexpr std::string_view kColor = "color";
inline constexpr std::string_view kCells = "cells";
inline constexpr std::string_view kCharts = "charts";
inline constexpr std::string_view kComments = "comments";
inline constexpr std::string_view kCommentReplies = "comment_replies";

// A cell map.
inline constexpr std::string_view kRaw = "raw";
inline constexpr std::string_view kFormat = "fmt";

// Chart and comment maps; the four range corners are shared by both.
inline constexpr std::string_view kTitle = "title";
inline constexpr std::string_view kKind = "kind";
inline constexpr std::string_view kFirstColumn = "c0";
inline constexpr std::string_view kFirstRow = "r0";
inline constexpr std::string_view kLastColumn = "c1";
inline constexpr std::string_view kLastRow = "r1";
inline constexpr std::string_view kAuthor = "author";
inline constexpr std::string_view kBody = "body";
inline constexpr std::string_view kResolved = "resolved";
// Replies nested inside a comment map: read, never written by this program.
inline constexpr std::string_view kNestedReplies = "replies";
// A reply map under "comment_replies" names its thread here.
inline constexpr std::string_view kParentId = "parent_id";

// Chart kinds as stored.
inline constexpr std::string_view kChartKindColumn = "column";
inline constexpr std::string_view kChartKindLine = "line";

// The workbook settings.
inline constexpr std::string_view kCurrency = "currency";
inline constexpr std::string_view kDateFormat = "date_format";
inline constexpr std::string_view kTimeFormat = "time_format";

}  // namespace sheets::doc::keys
