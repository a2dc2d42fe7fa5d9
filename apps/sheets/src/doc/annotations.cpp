/*
 * Reads and writes a sheet's charts, comments and replies as maps keyed by identity inside the
 * CRDT document, using the layout helpers to find the concurrent copies of each child map. Readers
 * go through for_each_first_entry, which yields each identity once, then decode fields with
 * read_range, read_chart, read_comment and read_reply_fields, dropping any entry with a missing or
 * unreadable field. In read_sheet_comments, comments must be read before replies, because each
 * reply finds its thread through an index over the comments already read. Creating writers fill
 * the one map sheet_child_map returns, while edits and deletes loop over sheet_child_maps and stop
 * at the first failing Result.
 */
#include "doc/annotations.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "doc/layout.h"
#include "doc/layout_keys.h"

namespace sheets::doc {
namespace {

// Yields nullopt when any of the four corner fields is absent or unreadable as a u32; the two
// corner points then go to CellRange::spanning rather than being copied field by field.
std::optional<model::CellRange> read_range(const crdt::Document& doc, const crdt::ObjId& map) {
  auto c0 = get_u32_field(doc, map, keys::kFirstColumn);
  auto r0 = get_u32_field(doc, map, keys::kFirstRow);
  auto c1 = get_u32_field(doc, map, keys::kLastColumn);
  auto r1 = get_u32_field(doc, map, keys::kLastRow);
  if (!c0 || !r0 || !c1 || !r1) return std::nullopt;
  return model::CellRange::spanning({*c0, *r0}, {*c1, *r1});
}

// Corners are put in the fixed order c0, r0, c1, r1, so a refusal midway leaves the earlier
// corners already written.
crdt::Result<void> put_range(crdt::Document& doc, const crdt::ObjId& map, const model::CellRange& range) {
  if (auto done = put_scalar(doc, map, keys::kFirstColumn, std::int64_t{range.c0}); !done) return done;
  if (auto done = put_scalar(doc, map, keys::kFirstRow, std::int64_t{range.r0}); !done) return done;
  if (auto done = put_scalar(doc, map, keys::kLastColumn, std::int64_t{range.c1}); !done) return done;
  return put_scalar(doc, map, keys::kLastRow, std::int64_t{range.r1});
}

// Puts only the corners that differ from the stored ones.
crdt::Result<void> move_range(crdt::Document& doc, const crdt::ObjId& map, const model::CellRange& range) {
  // Pairs each key with its new value so that one loop can compare and write all four corners.
  const std::pair<std::string_view, std::uint32_t> corners[] = {{keys::kFirstColumn, range.c0},
                                                                {keys::kFirstRow, range.r0},
                                                                {keys::kLastColumn, range.c1},
                                                                {keys::kLastRow, range.r1}};
  for (const auto& [key, value] : corners) {
    // A missing or unreadable corner is an empty optional, which compares unequal and is
    // rewritten; moving {0,0,1,9} to {0,0,1,12} puts only kLastRow.
    if (get_u32_field(doc, map, key) == value) continue;
    if (auto done = put_scalar(doc, map, key, std::int64_t{value}); !done) return done;
  }
  return {};
}

// Moves the range of the entry in every copy of the sheet's map under `child` that holds it as a map.
crdt::Result<void> move_entry_range(crdt::Document& doc, std::uint64_t sheet, std::string_view child,
                                    std::string_view id, const model::CellRange& range) {
  // Copies without the identity, or holding it as a non-map, are skipped, so no entry is ever
  // created here; copies handled before a refusal stay moved.
  for (const crdt::ObjId& copy : sheet_child_maps(doc, sheet, child)) {
    auto map = get_map(doc, copy, id);
    if (!map) continue;
    if (auto done = move_range(doc, *map, range); !done) return done;
  }
  return {};
}

// The sort is stable, so records with equal ids keep the order they were read in, for example a
// reply read from both layouts.
template <class Record>
void sort_by_id(std::vector<Record>& records) {
  // std::string compares through char_traits<char>, which orders bytes as unsigned: a bytewise order.
  std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.id < b.id; });
}

// Calls visit(identity, entry map or nullopt) once per identity across every copy, first copy first.
template <class Visit>
void for_each_first_entry(const crdt::Document& doc, const std::vector<crdt::ObjId>& copies, Visit visit) {
  // Keyed by identity across all copies, so each identity reaches visit at most once, however many
  // copies hold it.
  std::unordered_set<std::string> seen;
  for (const crdt::ObjId& copy : copies) {
    // A copy whose keys cannot be listed contributes nothing and marks no identity as seen.
    auto ids = doc.keys(copy);
    if (!ids) continue;
    for (const std::string& id : *ids) {
      // Marked before the entry is examined: an unreadable entry hides the same identity in later copies.
      if (!seen.insert(id).second) continue;
      // visit gets nullopt when the entry is not a map; both callers then return at once, so that
      // identity is dropped from the result.
      visit(id, get_map(doc, copy, id));
    }
  }
}

// The reply's id comes from its key, not from a stored field; author and body are both required.
std::optional<CommentReply> read_reply_fields(const crdt::Document& doc, const crdt::ObjId& map,
                                              const std::string& id) {
  auto author = get_text(doc, map, keys::kAuthor);
  auto body = get_text(doc, map, keys::kBody);
  if (!author || !body) return std::nullopt;
  return CommentReply{id, std::move(*author), std::move(*body)};
}

// Title, kind and all four range corners are required; if any one is missing, the whole chart is
// dropped.
std::optional<SheetChart> read_chart(const crdt::Document& doc, const std::string& id, const crdt::ObjId& map) {
  auto title = get_text(doc, map, keys::kTitle);
  auto kind = get_text(doc, map, keys::kKind);
  auto range = read_range(doc, map);
  if (!title || !kind || !range) return std::nullopt;
  std::uint8_t kind_value;
  // Only the two known kind texts map to a kind; any other text drops the chart instead of
  // defaulting it to a column chart.
  if (*kind == keys::kChartKindColumn) {
    kind_value = kChartColumn;
  } else if (*kind == keys::kChartKindLine) {
    kind_value = kChartLine;
  } else {
    return std::nullopt;
  }
  return SheetChart{id, std::move(*title), kind_value, *range};
}

// A comment with the replies nested inside its map (the layout this program reads but never writes).
std::optional<SheetComment> read_comment(const crdt::Document& doc, const std::string& id, const crdt::ObjId& map) {
  auto author = get_text(doc, map, keys::kAuthor);
  auto body = get_text(doc, map, keys::kBody);
  auto range = read_range(doc, map);
  if (!author || !body || !range) return std::nullopt;
  SheetComment comment;
  comment.id = id;
  comment.author = std::move(*author);
  comment.body = std::move(*body);
  // A comment with no readable resolved flag counts as unresolved.
  comment.resolved = get_bool(doc, map, keys::kResolved).value_or(false);
  comment.range = *range;
  // Nested replies are read in key order, and an unlistable key set counts as empty;
  // read_sheet_comments sorts them afterwards.
  if (auto nested = get_map(doc, map, keys::kNestedReplies)) {
    for (const std::string& reply_id : doc.keys(*nested).value_or(std::vector<std::string>{})) {
      auto reply_map = get_map(doc, *nested, reply_id);
      if (!reply_map) continue;
      if (auto reply = read_reply_fields(doc, *reply_map, reply_id)) comment.replies.push_back(std::move(*reply));
    }
  }
  return comment;
}

}  // namespace

// Charts come from the first copy holding each identity, and unreadable ones are dropped before
// sorting.
std::vector<SheetChart> read_sheet_charts(const crdt::Document& doc, std::uint64_t sheet) {
  std::vector<SheetChart> charts;
  for_each_first_entry(doc, sheet_child_maps(doc, sheet, keys::kCharts),
                       [&](const std::string& id, const std::optional<crdt::ObjId>& map) {
                         if (!map) return;
                         if (auto chart = read_chart(doc, id, *map)) charts.push_back(std::move(*chart));
                       });
  sort_by_id(charts);
  return charts;
}

// When sheet_child_map finds no charts map, it returns the same empty result as success and writes
// nothing.
crdt::Result<void> put_chart(crdt::Document& doc, std::uint64_t sheet, const SheetChart& chart) {
  auto charts = sheet_child_map(doc, sheet, keys::kCharts);
  if (!charts) return {};
  // An existing entry is reused, so any keys other than title, kind and the corners stay as they
  // are.
  crdt::ObjId map = get_or_create_map(doc, *charts, chart.id);
  if (auto done = put_scalar(doc, map, keys::kTitle, chart.title); !done) return done;
  // Any kind value other than kChartColumn is stored as the line text; for example, kind 7 is
  // written as a line chart.
  if (auto done = put_scalar(doc, map, keys::kKind,
                             std::string(chart.kind == kChartColumn ? keys::kChartKindColumn : keys::kChartKindLine));
      !done) {
    return done;
  }
  return put_range(doc, map, chart.range);
}

crdt::Result<void> set_chart_range(crdt::Document& doc, std::uint64_t sheet, std::string_view chart_id,
                                   const model::CellRange& range) {
  return move_entry_range(doc, sheet, keys::kCharts, chart_id, range);
}

crdt::Result<void> delete_chart(crdt::Document& doc, std::uint64_t sheet, std::string_view chart_id) {
  // Calls delete_key on every copy without first checking that the copy holds the id.
  for (const crdt::ObjId& copy : sheet_child_maps(doc, sheet, keys::kCharts)) {
    if (auto done = delete_key(doc, copy, chart_id); !done) return done;
  }
  return {};
}

std::vector<SheetComment> read_sheet_comments(const crdt::Document& doc, std::uint64_t sheet) {
  std::vector<SheetComment> comments;
  for_each_first_entry(doc, sheet_child_maps(doc, sheet, keys::kComments),
                       [&](const std::string& id, const std::optional<crdt::ObjId>& map) {
                         if (!map) return;
                         if (auto comment = read_comment(doc, id, *map)) comments.push_back(std::move(*comment));
                       });

  // Identities are unique after the first-copy rule, so one index finds each reply's thread.
  std::unordered_map<std::string_view, std::size_t> by_id;
  // by_id stores views of comments[i].id and indices into comments, so comments must not grow or
  // be reordered until the reply pass ends.
  by_id.reserve(comments.size());
  for (std::size_t i = 0; i < comments.size(); ++i) by_id.emplace(comments[i].id, i);
  // This pass reads only the comment_replies layout; nested replies were already attached by
  // read_comment.
  for_each_first_entry(doc, sheet_child_maps(doc, sheet, keys::kCommentReplies),
                       [&](const std::string& id, const std::optional<crdt::ObjId>& map) {
                         if (!map) return;
                         auto parent = get_text(doc, *map, keys::kParentId);
                         auto reply = read_reply_fields(doc, *map, id);
                         // A reply with no readable parent id, author or body is dropped.
                         if (!parent || !reply) return;
                         auto thread = by_id.find(*parent);
                         // A parent that names no comment read above, whether deleted or
                         // unreadable, drops the reply.
                         if (thread == by_id.end()) return;
                         comments[thread->second].replies.push_back(std::move(*reply));
                       });

  // Sorting happens only after the reply pass, because by_id holds positions in comments.
  for (SheetComment& comment : comments) sort_by_id(comment.replies);
  sort_by_id(comments);
  return comments;
}

// Replies are written to comment_replies with a parent id, never into the nested layout.
crdt::Result<void> put_comment(crdt::Document& doc, std::uint64_t sheet, const SheetComment& comment) {
  auto comments = sheet_child_map(doc, sheet, keys::kComments);
  // With no comments map found, nothing is written, and the replies are not written either.
  if (!comments) return {};
  crdt::ObjId map = get_or_create_map(doc, *comments, comment.id);
  if (auto done = put_scalar(doc, map, keys::kAuthor, comment.author); !done) return done;
  if (auto done = put_scalar(doc, map, keys::kBody, comment.body); !done) return done;
  if (auto done = put_scalar(doc, map, keys::kResolved, comment.resolved); !done) return done;
  if (auto done = put_range(doc, map, comment.range); !done) return done;
  // Replies are written after the comment's own fields, so a refusal partway through leaves the
  // comment and its earlier replies stored.
  for (const CommentReply& reply : comment.replies) {
    if (auto done = put_comment_reply(doc, sheet, comment.id, reply); !done) return done;
  }
  return {};
}

crdt::Result<void> put_comment_reply(crdt::Document& doc, std::uint64_t sheet, std::string_view comment_id,
                                     const CommentReply& reply) {
  auto replies = sheet_child_map(doc, sheet, keys::kCommentReplies);
  if (!replies) return {};
  crdt::ObjId map = get_or_create_map(doc, *replies, reply.id);
  // The parent id goes first, since read_sheet_comments drops a reply whose parent text cannot be
  // read.
  if (auto done = put_scalar(doc, map, keys::kParentId, std::string(comment_id)); !done) return done;
  if (auto done = put_scalar(doc, map, keys::kAuthor, reply.author); !done) return done;
  return put_scalar(doc, map, keys::kBody, reply.body);
}

namespace {

// Puts the value under the key of every copy that holds the comment as a map.
crdt::Result<void> put_in_every_copy(crdt::Document& doc, std::uint64_t sheet, std::string_view comment_id,
                                     std::string_view key, const crdt::Scalar& value) {
  // Only copies holding the comment as a map are touched, so set_comment_body and
  // set_comment_resolved never create a comment.
  for (const crdt::ObjId& copy : sheet_child_maps(doc, sheet, keys::kComments)) {
    auto map = get_map(doc, copy, comment_id);
    if (!map) continue;
    if (auto done = put_scalar(doc, *map, key, value); !done) return done;
  }
  return {};
}

}  // namespace

crdt::Result<void> set_comment_body(crdt::Document& doc, std::uint64_t sheet, std::string_view comment_id,
                                    std::string_view body) {
  return put_in_every_copy(doc, sheet, comment_id, keys::kBody, std::string(body));
}

crdt::Result<void> set_comment_resolved(crdt::Document& doc, std::uint64_t sheet, std::string_view comment_id,
                                        bool resolved) {
  return put_in_every_copy(doc, sheet, comment_id, keys::kResolved, resolved);
}

crdt::Result<void> set_comment_range(crdt::Document& doc, std::uint64_t sheet, std::string_view comment_id,
                                     const model::CellRange& range) {
  return move_entry_range(doc, sheet, keys::kComments, comment_id, range);
}

bool reply_identity_taken(const crdt::Document& doc, std::uint64_t sheet, std::string_view comment_id,
                                std::string_view reply_id) {
  // First pass: any stored reply map with this id whose parent is missing, or is not comment_id,
  // counts as taken.
  for (const crdt::ObjId& copy : sheet_child_maps(doc, sheet, keys::kCommentReplies)) {
    if (auto reply = get_map(doc, copy, reply_id)) {
      auto parent = get_text(doc, *reply, keys::kParentId);
      // If the parent matches, the search goes on to the next copy, since another copy may still
      // assign the id to another thread.
      if (!parent || *parent != comment_id) return true;
    }
  }
  for (const crdt::ObjId& copy : sheet_child_maps(doc, sheet, keys::kComments)) {
    auto ids = doc.keys(copy);
    if (!ids) continue;
    for (const std::string& id : *ids) {
      // The comment's own nested replies are skipped, since an id reused within the same thread is
      // not taken.
      if (id == comment_id) continue;
      auto thread = get_map(doc, copy, id);
      if (!thread) continue;
      auto nested = get_map(doc, *thread, keys::kNestedReplies);
      // Any entry under another thread's nested replies counts, even one that is not a map.
      if (nested && get_map(doc, *nested, reply_id)) return true;
    }
  }
  return false;
}

crdt::Result<void> delete_comment(crdt::Document& doc, std::uint64_t sheet, std::string_view comment_id) {
  // Removes only the comment's own map, and with it any replies nested inside it.
  for (const crdt::ObjId& copy : sheet_child_maps(doc, sheet, keys::kComments)) {
    if (auto done = delete_key(doc, copy, comment_id); !done) return done;
  }
  for (const crdt::ObjId& copy : sheet_child_maps(doc, sheet, keys::kCommentReplies)) {
    auto reply_ids = doc.keys(copy);
    if (!reply_ids) continue;
    for (const std::string& reply_id : *reply_ids) {
      auto map = get_map(doc, copy, reply_id);
      if (!map) continue;
      auto parent = get_text(doc, *map, keys::kParentId);
      // Replies whose parent cannot be read, or that name another comment, are kept.
      if (!parent || *parent != comment_id) continue;
      if (auto done = delete_key(doc, copy, reply_id); !done) return done;
    }
  }
  return {};
}

}  // namespace sheets::doc
