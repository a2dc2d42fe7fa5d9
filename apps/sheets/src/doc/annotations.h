// Charts and comment threads of a sheet, read from and written to the document.
//
// Charts live in the sheet's "charts" map, comments in "comments" and replies in "comment_replies", each
// keyed by identity. When two copies of a workbook that each created one of these maps are merged, the
// key holds several concurrent maps: readers walk every copy in the library's order and the first copy
// that holds an identity wins, even when its entry is unreadable; edits and deletes reach every copy that
// holds the identity; new entries go into the first copy. Results are sorted by identity, bytewise.
// Ranges come back with their corners in order, whatever order a copy stored them in. A writer stops at the
// library's first refusal and returns it.
//
//   put_chart(doc, 0, SheetChart{"6f1c...", "Sales", kChartColumn, {0, 0, 1, 9}});
//   read_sheet_charts(doc, 0).front().title == "Sales"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <crdt/document.h>

#include "model/cell_ref.h"

namespace sheets::doc {

inline constexpr std::uint8_t kChartColumn = 0;
inline constexpr std::uint8_t kChartLine = 1;

struct SheetChart {
  std::string id;  // the key in "charts"
  std::string title;
  std::uint8_t kind = kChartColumn;  // 0 column, 1 line
  model::CellRange range;

  friend bool operator==(const SheetChart&, const SheetChart&) = default;
};

struct CommentReply {
  std::string id;  // the key under which it is stored
  std::string author;
  std::string body;

  friend bool operator==(const CommentReply&, const CommentReply&) = default;
};

struct SheetComment {
  std::string id;  // the key in "comments"
  std::string author;
  std::string body;
  bool resolved = false;
  model::CellRange range;
  std::vector<CommentReply> replies;  // sorted by identity

  friend bool operator==(const SheetComment&, const SheetComment&) = default;
};

// Every readable chart of the sheet, sorted by identity; empty when there is no sheet.
std::vector<SheetChart> read_sheet_charts(const crdt::Document& doc, std::uint64_t sheet);
// Writes one chart, new or replaced, into the first copy of "charts".
[[nodiscard]] crdt::Result<void> put_chart(crdt::Document& doc, std::uint64_t sheet, const SheetChart& chart);
// Gives the chart a new range in every copy that holds it as a map, writing only the corners that differ
// from the stored ones, so that a concurrent edit of its other fields survives a merge.
[[nodiscard]] crdt::Result<void> set_chart_range(crdt::Document& doc, std::uint64_t sheet, std::string_view chart_id,
                                                 const model::CellRange& range);
// Removes the chart from every copy of "charts".
[[nodiscard]] crdt::Result<void> delete_chart(crdt::Document& doc, std::uint64_t sheet, std::string_view chart_id);

// Every readable comment with its replies (both the nested and the "comment_replies" layout), sorted by
// identity. A reply stored in both layouts is listed twice; a reply whose thread is not read is dropped.
std::vector<SheetComment> read_sheet_comments(const crdt::Document& doc, std::uint64_t sheet);
// Writes one comment, new or replaced, and each of its replies.
[[nodiscard]] crdt::Result<void> put_comment(crdt::Document& doc, std::uint64_t sheet, const SheetComment& comment);
// Writes one reply into the first copy of "comment_replies", naming its thread.
[[nodiscard]] crdt::Result<void> put_comment_reply(crdt::Document& doc, std::uint64_t sheet,
                                                   std::string_view comment_id, const CommentReply& reply);
// Set "body" / "resolved" in every copy that holds the comment as a map; never create a comment.
[[nodiscard]] crdt::Result<void> set_comment_body(crdt::Document& doc, std::uint64_t sheet, std::string_view comment_id,
                                                  std::string_view body);
[[nodiscard]] crdt::Result<void> set_comment_resolved(crdt::Document& doc, std::uint64_t sheet,
                                                      std::string_view comment_id, bool resolved);
// The comment's anchor, as `set_chart_range` does for a chart.
[[nodiscard]] crdt::Result<void> set_comment_range(crdt::Document& doc, std::uint64_t sheet,
                                                   std::string_view comment_id, const model::CellRange& range);
// Whether the reply identity already names a reply of another thread than the comment. Looks at the
// replies as stored, in every concurrent copy and in the nested layout, not at the reader's view, which
// hides entries it cannot read.
bool reply_identity_taken(const crdt::Document& doc, std::uint64_t sheet, std::string_view comment_id,
                                std::string_view reply_id);
// Removes the comment from every copy, and every reply in every copy of "comment_replies" that names it.
[[nodiscard]] crdt::Result<void> delete_comment(crdt::Document& doc, std::uint64_t sheet, std::string_view comment_id);

}  // namespace sheets::doc
