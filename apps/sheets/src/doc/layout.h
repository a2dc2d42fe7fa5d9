// Typed access to the workbook inside a change-tracked document.
//
// Reading never fails: a value that is missing, of another kind, or that the library cannot read counts
// as absent and the caller applies its default. Integers are read from any integer-like scalar (signed,
// unsigned reinterpreted as signed, a float truncated toward zero with saturation and NaN as 0, a counter,
// a timestamp); texts and booleans only from their own scalar kind; a map only from a map object and a
// list only from a list object.
//
// The get-or-create accessors (`workbook_map`, `sheets_list`, `settings_map`, `sheet_cells_map`,
// `sheet_child_map`, and everything that goes through them) put a fresh empty object under a key that is
// missing or holds anything else, so a reader that uses them may change the document's heads the first
// time it runs. Scalar puts and deletes, and every writer built on them, return the library's refusal
// (text that is not UTF-8, an object that does not exist); object creation is asserted, because it always
// follows a read that found the parent of the right kind.
//
//   crdt::Document doc;
//   auto cells = sheet_cells_map(doc, 0);         // absent: the workbook has no sheet yet
//   auto sheets = sheets_list(doc);                // creates "wb" and "sheets"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <crdt/document.h>

namespace sheets::doc {

// --- scalar readers (never write)

// The integer of a value: any integer-like scalar; everything else is absent.
std::optional<std::int64_t> value_as_integer(const crdt::Value& value);
// The integer under a key of a map.
std::optional<std::int64_t> get_integer(const crdt::Document& doc, const crdt::ObjId& object,
                                        std::string_view key);
// The integer under a key when it lies in 0 to 4,294,967,295.
std::optional<std::uint32_t> get_u32_field(const crdt::Document& doc, const crdt::ObjId& object,
                                           std::string_view key);
// The text under a key; only a text scalar counts (an empty text is a text).
std::optional<std::string> get_text(const crdt::Document& doc, const crdt::ObjId& object, std::string_view key);
// The boolean under a key; only a boolean scalar counts.
std::optional<bool> get_bool(const crdt::Document& doc, const crdt::ObjId& object, std::string_view key);

// --- object readers (never write)

// The map object under a key of a map, by the library's plain read.
std::optional<crdt::ObjId> get_map(const crdt::Document& doc, const crdt::ObjId& object, std::string_view key);
// The list object under a key of a map.
std::optional<crdt::ObjId> get_list(const crdt::Document& doc, const crdt::ObjId& object, std::string_view key);
// The map object at a position of a list.
std::optional<crdt::ObjId> get_map_at(const crdt::Document& doc, const crdt::ObjId& list, std::uint64_t index);
// Every concurrent value of the key that is a map object, in the library's order; empty on any error.
std::vector<crdt::ObjId> object_values_at(const crdt::Document& doc, const crdt::ObjId& object,
                                          std::string_view key);
// Root "wb" "sheets" when both have the right kind; nothing is created.
std::optional<crdt::ObjId> present_sheets_list(const crdt::Document& doc);
// The length of that list; 0 without it.
std::uint64_t sheet_count_if_present(const crdt::Document& doc);

// --- object creation (asserted)

// Puts a new empty object of the kind (map or list) under the key.
crdt::ObjId put_map_object(crdt::Document& doc, const crdt::ObjId& object, std::string_view key,
                           crdt::ObjType kind);
// Inserts a new empty map into the list at the index.
crdt::ObjId insert_sheet_object(crdt::Document& doc, const crdt::ObjId& list, std::uint64_t index);
// The map under the key, or a new empty one put in place of whatever was there.
crdt::ObjId get_or_create_map(crdt::Document& doc, const crdt::ObjId& object, std::string_view key);

// --- get-or-create accessors of the workbook

crdt::ObjId workbook_map(crdt::Document& doc);
crdt::ObjId sheets_list(crdt::Document& doc);
crdt::ObjId settings_map(crdt::Document& doc);
// The sheet map at the index; absent when out of range or when the element is not a map. Creates nothing.
std::optional<crdt::ObjId> sheet_object(const crdt::Document& doc, std::uint64_t index);
// True when the sheet list is empty (creating it when missing).
bool workbook_is_empty(crdt::Document& doc);
// The sheet's "cells" map, created when missing or mistyped; absent when there is no sheet.
std::optional<crdt::ObjId> sheet_cells_map(crdt::Document& doc, std::uint64_t index);
// Every concurrent map under the key of the sheet ("charts", "comments", "comment_replies").
std::vector<crdt::ObjId> sheet_child_maps(const crdt::Document& doc, std::uint64_t index, std::string_view key);
// The first of `sheet_child_maps`, or a new empty map under the key; absent when there is no sheet.
std::optional<crdt::ObjId> sheet_child_map(crdt::Document& doc, std::uint64_t index, std::string_view key);

// --- writes: the library's refusal is the result.

[[nodiscard]] crdt::Result<void> put_scalar(crdt::Document& doc, const crdt::ObjId& object, std::string_view key,
                                            crdt::Scalar value);
[[nodiscard]] crdt::Result<void> delete_key(crdt::Document& doc, const crdt::ObjId& object, std::string_view key);

}  // namespace sheets::doc
