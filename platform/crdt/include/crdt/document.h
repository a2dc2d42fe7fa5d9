// A change-tracked, mergeable document: a root map holding maps, lists and scalar values.
//
// Every map key and list element is a multi-value register. A put or delete supersedes exactly the
// values its writer had seen; concurrent puts all survive a merge. `get` returns one deterministic
// winner (the greatest operation id: Lamport counter, then actor bytes) and `get_all` returns every
// surviving value in one order that is the same on every replica. Objects are identified by the id of
// the operation that created them, identical on every replica and across fork, merge, save and load.
//
// Writes go into an open transaction; `commit` turns it into one change (hashed with SHA-256). Reads
// never create a change and an empty transaction creates none. `heads`, `fork`, `merge` and `save`
// commit pending operations first. A `Transaction` groups writes that must take effect together or
// not at all.
//
//   crdt::Document doc;
//   auto wb = doc.put_object(crdt::ROOT, "wb", crdt::ObjType::Map).value();
//   doc.put(wb, "name", std::string("Sheet1"));
//   doc.commit();
//   auto bytes = doc.save();
//   auto copy = crdt::Document::load(bytes);   // same heads, same reads
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

namespace crdt {

// The file extension of a saved document ("workbook.crdt").
inline constexpr std::string_view file_extension = "crdt";

struct Error {
  std::string message;  // short lower-case text, e.g. "document is truncated"
  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = tl::expected<T, Error>;

// 16 random bytes, never reused.
struct ActorId {
  std::array<std::uint8_t, 16> bytes{};
  friend auto operator<=>(const ActorId&, const ActorId&) = default;
};

// SHA-256 of a change's canonical encoding.
struct ChangeHash {
  std::array<std::uint8_t, 32> bytes{};
  friend auto operator<=>(const ChangeHash&, const ChangeHash&) = default;
};

// Sorted ascending; empty for a new document.
using Heads = std::vector<ChangeHash>;

// The id of the operation that created an object; the root map has counter 0.
struct ObjId {
  std::uint64_t counter = 0;
  ActorId actor{};

  bool is_root() const { return counter == 0; }
  // Stable text form without ":" ("_root" for the root, otherwise counter "@" actor hex).
  std::string to_text() const;
  friend auto operator<=>(const ObjId&, const ObjId&) = default;
};

inline const ObjId ROOT{};

enum class ObjType : std::uint8_t { Map, List, Table };

struct Null {
  friend bool operator==(Null, Null) = default;
};
struct Counter {
  std::int64_t value = 0;
  friend bool operator==(Counter, Counter) = default;
};
struct Timestamp {
  std::int64_t millis = 0;
  friend bool operator==(Timestamp, Timestamp) = default;
};
using Bytes = std::vector<std::uint8_t>;

using Scalar = std::variant<Null, std::string, std::int64_t, std::uint64_t, double, bool, Bytes, Counter,
                            Timestamp>;

struct ObjectRef {
  ObjId id;
  ObjType type = ObjType::Map;
  friend bool operator==(const ObjectRef&, const ObjectRef&) = default;
};

// What a key or list element holds: a scalar or an object.
using Value = std::variant<Scalar, ObjectRef>;

class Transaction;

class Document {
 public:
  // A new, empty document with a fresh random actor.
  Document();
  // A new, empty document with the given actor (tests use fixed actors).
  explicit Document(ActorId actor);
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // --- reads: never create a change. Errors: unknown object, wrong object kind, index out of range.
  Result<std::optional<Value>> get(const ObjId& map, std::string_view key) const;
  Result<std::optional<Value>> get(const ObjId& list, std::size_t index) const;
  // Every concurrent value of a key, in the replica-independent order (the winner of `get` is last).
  Result<std::vector<Value>> get_all(const ObjId& map, std::string_view key) const;
  // Keys of a map holding at least one value, ascending by byte order.
  Result<std::vector<std::string>> keys(const ObjId& map) const;
  // Walks a map without gathering its keys: calls `visit` with every key that `keys` lists, in the
  // same order, and the value `get` returns for it. `visit` must not write to this document.
  Result<void> for_each_entry(const ObjId& map,
                              const std::function<void(std::string_view key, const Value& value)>& visit) const;
  // The text a key's winning value holds, viewed in place instead of copied; nullopt when the key
  // holds no value or one that is not text. The view is valid until the next write or merge.
  Result<std::optional<std::string_view>> get_text(const ObjId& map, std::string_view key) const;
  // A map whose keys hold maps, read in one pass with nothing copied: every key whose value is a map,
  // in no particular order, with the texts that the given keys of that inner map hold (as `get_text`
  // reads them). `fields` names the inner keys; `texts` holds `fields.size()` entries per key, in the
  // order of `fields`. The views are valid until the next write or merge.
  struct NestedTexts {
    std::vector<std::string_view> keys;
    std::vector<std::optional<std::string_view>> texts;
  };
  Result<NestedTexts> nested_texts(const ObjId& map, std::span<const std::string_view> fields) const;
  // The same read handed over entry by entry instead of gathered, for a reader that keeps only part of
  // each entry: the keys `nested_texts` lists, in its order, split into consecutive stretches that are
  // read at once when a parts runner is set (parts.h). `start(stretches, most)` is told once, before
  // any entry, how many stretches there are and the most entries one holds; then `visit(stretch, key,
  // texts)` sees each stretch's entries in order, `texts` holding one text per field in the order of
  // `fields`. Calls for different stretches may come at once from different threads.
  struct NestedVisitor {
    std::function<void(std::size_t stretches, std::size_t most)> start;
    std::function<void(std::size_t stretch, std::string_view key, std::span<const std::optional<std::string_view>> texts)>
        visit;
  };
  Result<void> visit_nested_texts(const ObjId& map, std::span<const std::string_view> fields,
                                  const NestedVisitor& visitor) const;
  // Number of visible elements of a list, or of keys of a map.
  Result<std::size_t> length(const ObjId& obj) const;
  Result<ObjType> object_type(const ObjId& obj) const;

  // --- writes: go into the open transaction.
  Result<void> put(const ObjId& map, std::string_view key, Scalar value);
  Result<ObjId> put_object(const ObjId& map, std::string_view key, ObjType type);
  // The map that the key's winning value is, as `get` reads it; when the key holds no value or one that
  // is not a map, a new map put there as `put_object` puts it. Writes nothing when the map is there.
  Result<ObjId> get_or_put_map(const ObjId& map, std::string_view key);
  // Makes room for `count` more keys in the map and as many new objects, for a writer about to put
  // many maps under new keys (a bulk write of cells), so that the tables grow once instead of step by
  // step. Writes nothing: reads, heads and the saved document are as before.
  Result<void> reserve_maps(const ObjId& map, std::size_t count);
  // The same for a writer that knows that the `count` keys are new even though the map holds others
  // (cells moving onto positions that held none): the storage of the new keys, of their maps and of
  // each map's first key is also taken now, and touched in parts at once when it is large, instead of
  // page by page while writing. Writes nothing: reads, heads and the saved document are as before.
  Result<void> reserve_new_maps(const ObjId& map, std::size_t count);
  // Texts put into the maps under many keys of one map (a bulk write of cells): for each entry, as
  // `get_or_put_map(map, key)` and then `put(that map, fields[f], text)` for every field given a text
  // write them, entry after entry, the same operations in the same order; without a look-up of `map`
  // or a copied text per write, and with the next keys fetched while the current one is written.
  // `fill(index, entry)` is asked for the entries 0 .. count-1 in order, a few ahead of their writing;
  // the texts it names must stay valid until this call returns. Stops at the first refusal (a key, field
  // or text that is not UTF-8), the entries before it written.
  struct NestedPut {
    std::string key;
    std::vector<std::optional<std::string_view>> texts;  // one per field; nullopt leaves the field alone
  };
  Result<void> put_nested_texts(const ObjId& map, std::span<const std::string_view> fields, std::size_t count,
                                const std::function<void(std::size_t index, NestedPut& entry)>& fill);
  Result<void> insert(const ObjId& list, std::size_t index, Scalar value);
  Result<ObjId> insert_object(const ObjId& list, std::size_t index, ObjType type);
  Result<void> delete_key(const ObjId& map, std::string_view key);
  Result<void> delete_index(const ObjId& list, std::size_t index);
  // Deletes many keys of one map (the cells a bulk change leaves empty): as `delete_key(map, key)` for
  // each key in turn, the same operations in the same order (none for a key that holds no value), with
  // the next keys looked up while the current one is deleted. `key_of(index, key)` is asked for the keys
  // 0 .. count-1 in order, a few ahead of their deleting. Stops at the first refusal (a key that is not
  // UTF-8), the keys before it deleted.
  Result<void> delete_keys(const ObjId& map, std::size_t count,
                           const std::function<void(std::size_t index, std::string& key)>& key_of);

  // Closes the open transaction as one change; does nothing when it holds no operation, or while a
  // `Transaction` is open (its own `commit` closes it).
  void commit();

  // --- change tracking (each commits pending operations first).
  Heads heads();
  const ActorId& actor() const;
  // An independent copy with a fresh random actor; safe to move to another thread.
  Document fork();
  // Same, with a given actor (tests).
  Document fork_with_actor(ActorId actor);
  // Applies every change of `other` that this document lacks, in causal order. On failure this
  // document is unchanged and the error says why. Refused while a `Transaction` of this document is
  // open.
  Result<void> merge(Document& other);

  std::vector<std::uint8_t> save();
  static Result<Document> load(std::span<const std::uint8_t> bytes);

 private:
  friend class Transaction;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Writes that take effect together or not at all, rolled back unless committed.
//
// Opening one commits the operations already pending. Until it ends, its writes are seen by this
// document's reads, but `heads`, `fork` and `save` see the document as it was when it opened and
// `merge` is refused. `commit` closes it as one change (none when it wrote nothing); dropping it
// uncommitted discards its writes, so that heads and every read are as before it opened (the state is
// then rebuilt from the history on the next read). One transaction per document at a time; the
// document may be moved while it is open.
//
//   crdt::Transaction tx(doc);
//   if (!doc.put(map, "a", std::int64_t{1}) || !doc.put(map, "b", text)) return;   // both or neither
//   tx.commit();
class Transaction {
 public:
  explicit Transaction(Document& doc);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit();

 private:
  Document::Impl* impl_;
};

}  // namespace crdt
