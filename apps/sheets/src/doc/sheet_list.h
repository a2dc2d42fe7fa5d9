// The workbook's sheets: counting, names, colours, identities, and the edits of the sheet list.
//
// A sheet is a map in the "sheets" list; its position is its tab position. Its identity is its text
// "resource_id", or, when that is missing or not a text, the text form of the sheet map's object id. A
// missing, empty or non-text name, or a list element that is not a map, is shown as "Sheet" followed by the
// one-based position. The library cannot move a list element, so a move reads the sheet, deletes it and
// writes it anew; a move or a copy carries the name, non-empty inputs, non-General formats, readable charts
// and comments with their replies (rewritten in the "comment_replies" layout) and the colour, and nothing
// else. Out-of-range indices make the edits do nothing; the last sheet is never deleted. An edit stops at
// the library's first refusal and returns it.
//
//   auto index = append_sheet(doc, "Budget", "0b7e...-uuid");
//   sheet_names(doc)                 // {..., "Budget"}
//   find_sheet_index(doc, "0b7e...") // index
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <crdt/document.h>

namespace sheets::doc {

// The length of the sheet list; creates "wb" and "sheets" when missing.
std::uint64_t sheet_count(crdt::Document& doc);
// The display name of every list element, in order.
std::vector<std::string> sheet_names(crdt::Document& doc);
// The sheet to show first: "active" clamped into the list; 0 for an empty list.
std::uint64_t active_sheet_index(crdt::Document& doc);
// The sheet's "name" when it is a text, else empty (no "Sheet{}" substitution), as a snapshot reads it.
std::string sheet_name_text(const crdt::Document& doc, std::uint64_t index);
// The tab colour: the low 32 bits of any integer under "color"; none when absent or unreadable.
std::optional<std::uint32_t> sheet_color(crdt::Document& doc, std::uint64_t index);
std::vector<std::optional<std::uint32_t>> sheet_colors(crdt::Document& doc);
// The sheet's identity; never writes.
std::optional<std::string> sheet_resource_id(const crdt::Document& doc, std::uint64_t index);
// The first index whose identity equals the text byte for byte; never writes.
std::optional<std::uint64_t> find_sheet_index(const crdt::Document& doc, std::string_view identity);

// Adds a sheet at the end. An empty identity stands for the new map's object-id text. Returns its index.
[[nodiscard]] crdt::Result<std::uint64_t> append_sheet(crdt::Document& doc, std::string_view name,
                                                       std::string_view identity);
[[nodiscard]] crdt::Result<std::uint64_t> add_sheet_named(crdt::Document& doc, std::string_view name);
// Adds a sheet at min(index, sheet count).
[[nodiscard]] crdt::Result<std::uint64_t> insert_sheet(crdt::Document& doc, std::uint64_t index,
                                                       std::string_view name, std::string_view identity);
// Puts empty "charts", "comments" and "comment_replies" maps into the sheet map, in that order.
void create_annotation_maps(crdt::Document& doc, const crdt::ObjId& sheet_map);
// Removes the sheet when more than one exists and the index is in range; whether it was removed.
[[nodiscard]] crdt::Result<bool> delete_sheet(crdt::Document& doc, std::uint64_t index);
[[nodiscard]] crdt::Result<void> rename_sheet(crdt::Document& doc, std::uint64_t index, std::string_view name);
// Puts "color", or removes it when the colour is none.
[[nodiscard]] crdt::Result<void> set_sheet_color(crdt::Document& doc, std::uint64_t index,
                                                 std::optional<std::uint32_t> color);
// Rebuilds the sheet at `from` so that it ends at position `to` of the final list.
[[nodiscard]] crdt::Result<void> move_sheet(crdt::Document& doc, std::uint64_t from, std::uint64_t to);
// Adds "{name} copy" right after the sheet with the given identity; its index, or none without a sheet.
[[nodiscard]] crdt::Result<std::optional<std::uint64_t>> duplicate_sheet(crdt::Document& doc, std::uint64_t index,
                                                                          std::string_view new_identity);
// Adds at the end of `doc` a copy of the sheet at `index` of another document, named and identified as
// given, carrying what a copy carries; its index, or none when `source` has no sheet there.
[[nodiscard]] crdt::Result<std::optional<std::uint64_t>> append_sheet_copy(crdt::Document& doc,
                                                                            crdt::Document& source,
                                                                            std::uint64_t index,
                                                                            std::string_view name,
                                                                            std::string_view identity);

}  // namespace sheets::doc
