// Helpers for building workbook documents directly through the library, so that tests can store values of
// any kind where the layout expects another.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <crdt/document.h>
#include <gtest/gtest.h>

#include "doc/layout_keys.h"

namespace sheets::doc::testing {

inline crdt::ActorId actor(std::uint8_t n) {
  crdt::ActorId id;
  id.bytes[0] = n;
  return id;
}

// The value under a key as read by the library's plain read (absent when none).
inline std::optional<crdt::Value> raw_get(const crdt::Document& doc, const crdt::ObjId& map, std::string_view key) {
  auto read = doc.get(map, key);
  if (!read || !read->has_value()) return std::nullopt;
  return **read;
}

inline std::optional<crdt::ObjId> raw_object(const crdt::Document& doc, const crdt::ObjId& map, std::string_view key,
                                             crdt::ObjType type) {
  auto value = raw_get(doc, map, key);
  if (!value) return std::nullopt;
  const auto* ref = std::get_if<crdt::ObjectRef>(&*value);
  if (ref == nullptr || ref->type != type) return std::nullopt;
  return ref->id;
}

inline bool has_key(const crdt::Document& doc, const crdt::ObjId& map, std::string_view key) {
  return raw_get(doc, map, key).has_value();
}

inline crdt::ObjId must(crdt::Result<crdt::ObjId> result) {
  EXPECT_TRUE(result.has_value());
  return result.value_or(crdt::ObjId{});
}

}  // namespace sheets::doc::testing
