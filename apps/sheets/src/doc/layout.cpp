/*
 * Reads and writes the workbook's objects in a change-tracked document through small typed
 * helpers. Every reader funnels through read_key or a library read, so a library error and an
 * empty slot both end as absent. Object readers check the reference's kind before returning its
 * id. The workbook accessors chain from the root: workbook map, then sheets list, then sheet map
 * by index, then the sheet's children. Only the non-const accessors may create objects, and a
 * failed creation aborts.
 */
#include "doc/layout.h"

#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <utility>
#include <variant>

#include "doc/layout_keys.h"
#include "model/numeric.h"

namespace sheets::doc {
namespace {

// Object creation follows a read that found its parent of the right kind, so a failure is a broken
// invariant of this module or of the library, never something input can cause.
[[noreturn]] void invariant_failed(const char* text) {
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
  // Aborting rather than returning an error lets every creating accessor return a plain ObjId that
  // callers need not check.
  std::abort();
}

// A value holding an object reference gives null here, so scalar readers never mistake an object
// for a value.
const crdt::Scalar* as_scalar(const crdt::Value& value) { return std::get_if<crdt::Scalar>(&value); }

std::optional<crdt::ObjId> as_object(const crdt::Value& value, crdt::ObjType kind) {
  const auto* ref = std::get_if<crdt::ObjectRef>(&value);
  // A reference to a list asked for as a map, or the reverse, counts as absent just like a missing
  // key.
  if (ref == nullptr || ref->type != kind) return std::nullopt;
  return ref->id;
}

std::optional<crdt::Value> read_key(const crdt::Document& doc, const crdt::ObjId& object, std::string_view key) {
  auto read = doc.get(object, key);
  // Both a refused read and a key with no value end here as absent, so callers see one case.
  if (!read || !read->has_value()) return std::nullopt;
  return std::move(**read);
}

std::optional<crdt::ObjId> object_at(const crdt::Document& doc, const crdt::ObjId& object, std::string_view key,
                                     crdt::ObjType kind) {
  auto value = read_key(doc, object, key);
  if (!value) return std::nullopt;
  return as_object(*value, kind);
}

}  // namespace

std::optional<std::int64_t> value_as_integer(const crdt::Value& value) {
  const crdt::Scalar* scalar = as_scalar(value);
  if (scalar == nullptr) return std::nullopt;
  return std::visit(
      [](const auto& v) -> std::optional<std::int64_t> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::int64_t>) {
          return v;
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          // For example, the largest unsigned value, 18446744073709551615, reads as -1.
          return static_cast<std::int64_t>(v);  // two's-complement reinterpretation
        } else if constexpr (std::is_same_v<T, double>) {
          return model::saturating_to_i64(v);
        } else if constexpr (std::is_same_v<T, crdt::Counter>) {
          return v.value;
        } else if constexpr (std::is_same_v<T, crdt::Timestamp>) {
          return v.millis;
        } else {
          // A text such as "42" or a boolean is absent, never parsed or converted to a number.
          return std::nullopt;
        }
      },
      *scalar);
}

std::optional<std::int64_t> get_integer(const crdt::Document& doc, const crdt::ObjId& object,
                                        std::string_view key) {
  auto value = read_key(doc, object, key);
  if (!value) return std::nullopt;
  return value_as_integer(*value);
}

std::optional<std::uint32_t> get_u32_field(const crdt::Document& doc, const crdt::ObjId& object,
                                           std::string_view key) {
  auto value = get_integer(doc, object, key);
  // Checked on the signed reading, so -1 and 4294967296 are absent while 4294967295 is kept.
  if (!value || *value < 0 || *value > std::int64_t{0xFFFF'FFFF}) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::optional<std::string> get_text(const crdt::Document& doc, const crdt::ObjId& object, std::string_view key) {
  auto value = read_key(doc, object, key);
  if (!value) return std::nullopt;
  auto* scalar = std::get_if<crdt::Scalar>(&*value);
  if (scalar == nullptr) return std::nullopt;
  auto* text = std::get_if<std::string>(scalar);
  if (text == nullptr) return std::nullopt;
  // The read returned its own copy of the value, so the text can be moved out of it.
  return std::move(*text);
}

std::optional<bool> get_bool(const crdt::Document& doc, const crdt::ObjId& object, std::string_view key) {
  auto value = read_key(doc, object, key);
  if (!value) return std::nullopt;
  const crdt::Scalar* scalar = as_scalar(*value);
  if (scalar == nullptr) return std::nullopt;
  const auto* flag = std::get_if<bool>(scalar);
  if (flag == nullptr) return std::nullopt;
  return *flag;
}

std::optional<crdt::ObjId> get_map(const crdt::Document& doc, const crdt::ObjId& object, std::string_view key) {
  return object_at(doc, object, key, crdt::ObjType::Map);
}

std::optional<crdt::ObjId> get_list(const crdt::Document& doc, const crdt::ObjId& object, std::string_view key) {
  return object_at(doc, object, key, crdt::ObjType::List);
}

std::optional<crdt::ObjId> get_map_at(const crdt::Document& doc, const crdt::ObjId& list, std::uint64_t index) {
  auto read = doc.get(list, static_cast<std::size_t>(index));
  // An index past the end and a library refusal are both absent, like a missing key.
  if (!read || !read->has_value()) return std::nullopt;
  return as_object(**read, crdt::ObjType::Map);
}

std::vector<crdt::ObjId> object_values_at(const crdt::Document& doc, const crdt::ObjId& object,
                                          std::string_view key) {
  std::vector<crdt::ObjId> maps;
  auto values = doc.get_all(object, key);
  // A refused read gives an empty vector, the same as a key with no values.
  if (!values) return maps;
  for (const crdt::Value& value : *values) {
    // Concurrent values that are scalars or lists are skipped, so the result can be shorter than
    // the value count.
    if (auto id = as_object(value, crdt::ObjType::Map)) maps.push_back(*id);
  }
  return maps;
}

std::optional<crdt::ObjId> present_sheets_list(const crdt::Document& doc) {
  auto wb = get_map(doc, crdt::ROOT, keys::kWorkbook);
  // Uses only readers, so a document without "wb" or "sheets" stays unchanged.
  return wb ? get_list(doc, *wb, keys::kSheets) : std::nullopt;
}

std::uint64_t sheet_count_if_present(const crdt::Document& doc) {
  auto sheets = present_sheets_list(doc);
  if (!sheets) return 0;
  auto length = doc.length(*sheets);
  // A length the library refuses counts as zero sheets.
  return length ? *length : 0;
}

crdt::ObjId put_map_object(crdt::Document& doc, const crdt::ObjId& object, std::string_view key,
                           crdt::ObjType kind) {
  auto created = doc.put_object(object, key, kind);
  if (!created) invariant_failed("put_object on a freshly-verified object never fails");
  return *created;
}

crdt::ObjId insert_sheet_object(crdt::Document& doc, const crdt::ObjId& list, std::uint64_t index) {
  auto created = doc.insert_object(list, static_cast<std::size_t>(index), crdt::ObjType::Map);
  if (!created) invariant_failed("insert_object at a freshly-verified index never fails");
  return *created;
}

crdt::ObjId get_or_create_map(crdt::Document& doc, const crdt::ObjId& object, std::string_view key) {
  auto map = doc.get_or_put_map(object, key);
  if (!map) invariant_failed("put_object on a freshly-verified object never fails");
  return *map;
}

// The first call on an empty document creates "wb" and changes the heads.
crdt::ObjId workbook_map(crdt::Document& doc) { return get_or_create_map(doc, crdt::ROOT, keys::kWorkbook); }

crdt::ObjId sheets_list(crdt::Document& doc) {
  crdt::ObjId wb = workbook_map(doc);
  // An existing list is reused; anything else under "sheets" is replaced by a new empty list,
  // which put_map_object creates because it takes the kind as an argument.
  if (auto existing = get_list(doc, wb, keys::kSheets)) return *existing;
  return put_map_object(doc, wb, keys::kSheets, crdt::ObjType::List);
}

crdt::ObjId settings_map(crdt::Document& doc) { return get_or_create_map(doc, workbook_map(doc), keys::kSettings); }

// Performs the same two reads as present_sheets_list, then reads the element at the index, so it
// never creates anything on a const document.
std::optional<crdt::ObjId> sheet_object(const crdt::Document& doc, std::uint64_t index) {
  auto wb = get_map(doc, crdt::ROOT, keys::kWorkbook);
  if (!wb) return std::nullopt;
  auto sheets = get_list(doc, *wb, keys::kSheets);
  if (!sheets) return std::nullopt;
  return get_map_at(doc, *sheets, index);
}

bool workbook_is_empty(crdt::Document& doc) {
  // Goes through sheets_list, so even this check may create "wb" and "sheets"; a refused length
  // counts as empty.
  auto length = doc.length(sheets_list(doc));
  return !length || *length == 0;
}

std::optional<crdt::ObjId> sheet_cells_map(crdt::Document& doc, std::uint64_t index) {
  auto sheet = sheet_object(doc, index);
  if (!sheet) return std::nullopt;
  // The sheet itself is never created here; only its "cells" map may be.
  return get_or_create_map(doc, *sheet, keys::kCells);
}

std::vector<crdt::ObjId> sheet_child_maps(const crdt::Document& doc, std::uint64_t index, std::string_view key) {
  auto sheet = sheet_object(doc, index);
  if (!sheet) return {};
  return object_values_at(doc, *sheet, key);
}

std::optional<crdt::ObjId> sheet_child_map(crdt::Document& doc, std::uint64_t index, std::string_view key) {
  auto sheet = sheet_object(doc, index);
  if (!sheet) return std::nullopt;
  auto copies = object_values_at(doc, *sheet, key);
  // When concurrent writes left several maps under the key, the first in the library's order wins,
  // so repeated calls return the same map while the values are unchanged.
  if (!copies.empty()) return copies.front();
  // Reached only when no value under the key is a map; a key holding both a scalar and a map
  // reuses the map instead of replacing it.
  return put_map_object(doc, *sheet, key, crdt::ObjType::Map);
}

crdt::Result<void> put_scalar(crdt::Document& doc, const crdt::ObjId& object, std::string_view key,
                              crdt::Scalar value) {
  // The library's result is returned unchanged, so callers see its refusal as it is.
  return doc.put(object, key, std::move(value));
}

crdt::Result<void> delete_key(crdt::Document& doc, const crdt::ObjId& object, std::string_view key) {
  return doc.delete_key(object, key);
}

}  // namespace sheets::doc
