/*
 * Keeps the sheet list stored under the workbook map; each element is a sheet map with a name, an
 * optional resource identity, a cells map and annotation maps. Readers walk the list by index, and
 * edits insert new maps through create_sheet_map. A move or a copy first reads everything it
 * carries from the source (inputs and formats, charts, comments, colour), then creates the new
 * map, then writes cells and annotations into it. Functions that take a non-const document reach
 * the list through sheets_list, while the const ones use present_sheets_list and never write.
 */
#include "doc/sheet_list.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "doc/annotations.h"
#include "doc/cells.h"
#include "doc/layout.h"
#include "doc/layout_keys.h"

namespace sheets::doc {
namespace {

// A length the library cannot report counts as zero, so a missing or unreadable list reads as
// having no sheets.
std::uint64_t list_length(const crdt::Document& doc, const crdt::ObjId& list) {
  auto length = doc.length(list);
  return length ? *length : 0;
}

// The identity of the sheet at `index` of the list; a sheet without one goes by its object's id.
std::optional<std::string> resource_id_at(const crdt::Document& doc, const crdt::ObjId& list, std::uint64_t index) {
  // An element that is not a map yields no identity, so find_sheet_index passes over it.
  auto sheet = get_map_at(doc, list, index);
  if (!sheet) return std::nullopt;
  if (auto id = get_text(doc, *sheet, keys::kResourceId)) return id;
  return sheet->to_text();
}

// How create_sheet_map stores an empty identity: ObjectIdText stores the new map's object-id text,
// AsIs stores the empty text unchanged.
enum class EmptyIdentity { ObjectIdText, AsIs };

// The new sheet's map at the position, with its identity, name and an empty "cells" map.
crdt::Result<crdt::ObjId> create_sheet_map(crdt::Document& doc, const crdt::ObjId& list, std::uint64_t position,
                                           std::string_view name, std::optional<std::string_view> identity,
                                           EmptyIdentity empty_identity) {
  // Without an identity no resource_id key is written, so readers later fall back to the new map's
  // object-id text.
  crdt::ObjId sheet = insert_sheet_object(doc, list, position);
  if (identity) {
    // add_sheet_at passes ObjectIdText; move_sheet passes AsIs so the rebuilt sheet keeps the
    // source's identity text even when it is empty.
    bool use_object_id = identity->empty() && empty_identity == EmptyIdentity::ObjectIdText;
    auto done = put_scalar(doc, sheet, keys::kResourceId, use_object_id ? sheet.to_text() : std::string(*identity));
    if (!done) return tl::make_unexpected(done.error());
  }
  if (auto done = put_scalar(doc, sheet, keys::kName, std::string(name)); !done) {
    return tl::make_unexpected(done.error());
  }
  // Only "cells" is created here; add_sheet_at adds the annotation maps afterwards, and a move
  // gets them from its first annotation write.
  put_map_object(doc, sheet, keys::kCells, crdt::ObjType::Map);
  return sheet;
}

// Writes the charts and comments that a move or copy carries, then the colour, into the sheet at `index`.
crdt::Result<void> write_sheet_annotations(crdt::Document& doc, std::uint64_t index,
                                           const std::vector<SheetChart>& charts,
                                           const std::vector<SheetComment>& comments,
                                           std::optional<std::uint32_t> color) {
  // Charts are written before comments, and comments before the colour; the first refusal is
  // returned and later items are not written.
  for (const SheetChart& chart : charts) {
    if (auto done = put_chart(doc, index, chart); !done) return done;
  }
  for (const SheetComment& comment : comments) {
    if (auto done = put_comment(doc, index, comment); !done) return done;
  }
  if (color) return set_sheet_color(doc, index, color);
  return {};
}

// Writes what a move or copy carries, read from the source beforehand, into the sheet at `index`.
crdt::Result<void> write_sheet_content(crdt::Document& doc, std::uint64_t index, const SheetSnapshot& snapshot,
                                       const std::vector<SheetChart>& charts,
                                       const std::vector<SheetComment>& comments,
                                       std::optional<std::uint32_t> color) {
  // The sheet is new, so a cell with a format and no input is only its format.
  std::vector<CellWrite> cells;
  cells.reserve(snapshot.inputs.size() + snapshot.formats.size());
  for (const auto& [ref, raw] : snapshot.inputs) {
    auto format = snapshot.formats.find(ref);
    cells.push_back(CellWrite{ref, raw, format == snapshot.formats.end() ? std::nullopt : std::optional(format->second)});
  }
  // Formats of cells that have an input were attached in the first loop; only format-only cells
  // are added here, so no reference is written twice.
  for (const auto& [ref, format] : snapshot.formats) {
    if (!snapshot.inputs.contains(ref)) cells.push_back(CellWrite{ref, {}, format});
  }
  if (auto done = write_cells(doc, index, cells); !done) return done;
  return write_sheet_annotations(doc, index, charts, comments, color);
}

// Adds a sheet with its annotation maps at min(index, sheet count).
crdt::Result<std::uint64_t> add_sheet_at(crdt::Document& doc, std::uint64_t index, std::string_view name,
                                         std::string_view identity) {
  crdt::ObjId list = sheets_list(doc);
  // append_sheet passes UINT64_MAX, which clamps to the list length: with three sheets the new one
  // lands at 3.
  std::uint64_t position = std::min(index, list_length(doc, list));
  auto sheet = create_sheet_map(doc, list, position, name, identity, EmptyIdentity::ObjectIdText);
  if (!sheet) return tl::make_unexpected(sheet.error());
  create_annotation_maps(doc, *sheet);
  // Returns the clamped position, not the requested index.
  return position;
}

}  // namespace

std::uint64_t sheet_count(crdt::Document& doc) { return list_length(doc, sheets_list(doc)); }

std::vector<std::string> sheet_names(crdt::Document& doc) {
  crdt::ObjId list = sheets_list(doc);
  std::uint64_t count = list_length(doc, list);
  std::vector<std::string> names;
  names.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    std::optional<std::string> name;
    if (auto sheet = get_map_at(doc, list, i)) name = get_text(doc, *sheet, keys::kName);
    // An unnamed or empty-named third element shows as "Sheet3".
    names.push_back(name && !name->empty() ? std::move(*name) : fmt::format("Sheet{}", i + 1));
  }
  return names;
}

std::uint64_t active_sheet_index(crdt::Document& doc) {
  // A missing "active" counts as 0. Negative values clamp to 0 and large ones to the last index:
  // with three sheets, -2 gives 0 and 9 gives 2.
  std::int64_t active = get_integer(doc, workbook_map(doc), keys::kActive).value_or(0);
  std::uint64_t count = sheet_count(doc);
  std::uint64_t last = count == 0 ? 0 : count - 1;
  return std::min(static_cast<std::uint64_t>(std::max<std::int64_t>(active, 0)), last);
}

std::string sheet_name_text(const crdt::Document& doc, std::uint64_t index) {
  const auto sheet = sheet_object(doc, index);
  return sheet ? get_text(doc, *sheet, keys::kName).value_or(std::string()) : std::string();
}

std::optional<std::uint32_t> sheet_color(crdt::Document& doc, std::uint64_t index) {
  auto sheet = sheet_object(doc, index);
  if (!sheet) return std::nullopt;
  auto color = get_integer(doc, *sheet, keys::kColor);
  if (!color) return std::nullopt;
  // The integer wraps to unsigned before masking, so a stored -1 reads as 0xFFFFFFFF.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(*color) & 0xFFFF'FFFFu);
}

std::vector<std::optional<std::uint32_t>> sheet_colors(crdt::Document& doc) {
  std::uint64_t count = sheet_count(doc);
  std::vector<std::optional<std::uint32_t>> colors;
  colors.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) colors.push_back(sheet_color(doc, i));
  return colors;
}

std::optional<std::string> sheet_resource_id(const crdt::Document& doc, std::uint64_t index) {
  auto list = present_sheets_list(doc);
  return list ? resource_id_at(doc, *list, index) : std::nullopt;
}

std::optional<std::uint64_t> find_sheet_index(const crdt::Document& doc, std::string_view identity) {
  // Every action names its sheet: the list is looked up once, not once per sheet passed.
  auto list = present_sheets_list(doc);
  if (!list) return std::nullopt;
  const std::uint64_t count = list_length(doc, *list);
  for (std::uint64_t i = 0; i < count; ++i) {
    auto id = resource_id_at(doc, *list, i);
    // Compares the full text, and the first matching index wins when identities repeat.
    if (id && *id == identity) return i;
  }
  return std::nullopt;
}

crdt::Result<std::uint64_t> append_sheet(crdt::Document& doc, std::string_view name, std::string_view identity) {
  return add_sheet_at(doc, UINT64_MAX, name, identity);
}

crdt::Result<std::uint64_t> add_sheet_named(crdt::Document& doc, std::string_view name) {
  // The empty identity makes the new sheet store its own object-id text.
  return append_sheet(doc, name, {});
}

crdt::Result<std::uint64_t> insert_sheet(crdt::Document& doc, std::uint64_t index, std::string_view name,
                                         std::string_view identity) {
  return add_sheet_at(doc, index, name, identity);
}

void create_annotation_maps(crdt::Document& doc, const crdt::ObjId& sheet_map) {
  put_map_object(doc, sheet_map, keys::kCharts, crdt::ObjType::Map);
  put_map_object(doc, sheet_map, keys::kComments, crdt::ObjType::Map);
  put_map_object(doc, sheet_map, keys::kCommentReplies, crdt::ObjType::Map);
}

crdt::Result<bool> delete_sheet(crdt::Document& doc, std::uint64_t index) {
  crdt::ObjId list = sheets_list(doc);
  std::uint64_t count = list_length(doc, list);
  // A refused deletion (one sheet left or index out of range) returns false, not an error.
  if (count < 2 || index >= count) return false;
  if (auto done = doc.delete_index(list, static_cast<std::size_t>(index)); !done) {
    return tl::make_unexpected(done.error());
  }
  return true;
}

crdt::Result<void> rename_sheet(crdt::Document& doc, std::uint64_t index, std::string_view name) {
  auto sheet = sheet_object(doc, index);
  if (!sheet) return {};
  return put_scalar(doc, *sheet, keys::kName, std::string(name));
}

crdt::Result<void> set_sheet_color(crdt::Document& doc, std::uint64_t index, std::optional<std::uint32_t> color) {
  auto sheet = sheet_object(doc, index);
  if (!sheet) return {};
  // A 32-bit colour widened to int64 is always stored as a non-negative integer.
  if (color) return put_scalar(doc, *sheet, keys::kColor, std::int64_t{*color});
  return delete_key(doc, *sheet, keys::kColor);
}

crdt::Result<void> move_sheet(crdt::Document& doc, std::uint64_t from, std::uint64_t to) {
  std::uint64_t count = sheet_count(doc);
  // Equal or out-of-range indices return success without writing anything.
  if (from == to || from >= count || to >= count) return {};
  // Everything the rebuilt sheet carries is read before the deletion, because the source map no
  // longer exists afterwards.
  SheetSnapshot snapshot = read_sheet_snapshot(doc, from, model::Currency::USD);
  std::optional<std::uint32_t> color = sheet_color(doc, from);
  // When the source has no resource_id this is its old object-id text, which the rebuilt sheet
  // then stores, so find_sheet_index still finds it by that identity.
  std::optional<std::string> identity = sheet_resource_id(doc, from);
  std::vector<SheetChart> charts = read_sheet_charts(doc, from);
  std::vector<SheetComment> comments = read_sheet_comments(doc, from);

  crdt::ObjId list = sheets_list(doc);
  // After the deletion the later sheets shift down by one, so inserting at `to` in the shorter
  // list puts the sheet at `to` in the final list. With four sheets, moving 0 to 2 deletes 0,
  // leaving three, and inserts at 2.
  if (auto done = doc.delete_index(list, static_cast<std::size_t>(from)); !done) return done;
  // The rebuilt sheet gets its annotation maps from the first chart, comment or reply written.
  auto sheet = create_sheet_map(doc, list, to, snapshot.name,
                                identity ? std::optional<std::string_view>(*identity) : std::nullopt,
                                EmptyIdentity::AsIs);
  if (!sheet) return tl::make_unexpected(sheet.error());
  return write_sheet_content(doc, to, snapshot, charts, comments, color);
}

crdt::Result<std::optional<std::uint64_t>> duplicate_sheet(crdt::Document& doc, std::uint64_t index,
                                                           std::string_view new_identity) {
  // An index with no sheet map returns none and adds nothing.
  if (!sheet_object(doc, index)) return std::nullopt;
  std::optional<std::uint32_t> color = sheet_color(doc, index);
  // An unnamed source yields the name " copy". Inserting at index + 1 clamps, so copying the last
  // sheet appends the copy.
  auto copy = insert_sheet(doc, index + 1, sheet_name_text(doc, index) + " copy", new_identity);
  if (!copy) return tl::make_unexpected(copy.error());
  // The source keeps its index: the copy went in after it. Its cells are written from a view of the
  // source, with no owned snapshot of every input between the reading and the writing.
  if (auto done = write_viewed_cells(doc, *copy, view_sheet_cells(doc, index, model::Currency::USD)); !done) {
    return tl::make_unexpected(done.error());
  }
  // The annotations are read after the insertion; this still reads the source, because the copy
  // went in after it.
  std::vector<SheetChart> charts = read_sheet_charts(doc, index);
  std::vector<SheetComment> comments = read_sheet_comments(doc, index);
  if (auto done = write_sheet_annotations(doc, *copy, charts, comments, color); !done) {
    return tl::make_unexpected(done.error());
  }
  return std::optional<std::uint64_t>(*copy);
}

crdt::Result<std::optional<std::uint64_t>> append_sheet_copy(crdt::Document& doc, crdt::Document& source,
                                                             std::uint64_t index, std::string_view name,
                                                             std::string_view identity) {
  if (!sheet_object(source, index)) return std::nullopt;
  // The snapshot is taken before the append, so the copy's content is read from `source` as it
  // stood before `doc` changed.
  SheetSnapshot snapshot = read_sheet_snapshot(source, index, model::Currency::USD);
  auto copy = append_sheet(doc, name, identity);
  if (!copy) return tl::make_unexpected(copy.error());
  if (auto done = write_sheet_content(doc, *copy, snapshot, read_sheet_charts(source, index),
                                      read_sheet_comments(source, index), sheet_color(source, index));
      !done) {
    return tl::make_unexpected(done.error());
  }
  return std::optional<std::uint64_t>(*copy);
}

}  // namespace sheets::doc
