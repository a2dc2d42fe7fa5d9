// A change: the operations of one committed transaction, as an immutable, self-contained record.
//
// Operation ids inside a change are (counter, index into the change's own actor table); index 0 is the
// author. The operations are stored column by column (kinds together, object references together,
// keys together, values of one kind together), which is both the canonical form that is hashed and the
// form written to files. Counters of referenced operations are stored as distances back from the
// referring operation's own counter, so they are small numbers that compress well.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "crdt/document.h"

namespace crdt::detail {

enum class OpKind : std::uint8_t { Put = 0, MakeMap = 1, MakeList = 2, MakeTable = 3, Delete = 4 };
inline constexpr std::uint8_t kInsertFlag = 0x08;   // creates a new list element
inline constexpr std::uint8_t kElemKeyFlag = 0x10;  // the key is a list element id, not a text

enum class ValueTag : std::uint8_t { Null, Str, Int, Uint, F64, False, True, Bytes, Counter, Timestamp };
inline constexpr std::uint8_t kLastValueTag = static_cast<std::uint8_t>(ValueTag::Timestamp);

// An operation id relative to a change's actor table; counter 0 means the root (for objects) or the
// head of a list (for element references).
struct LocalId {
  std::uint64_t counter = 0;
  std::uint32_t actor = 0;
};

struct ValueView {
  ValueTag tag = ValueTag::Null;
  std::uint64_t number = 0;
  std::span<const std::uint8_t> data;
};

struct DecodedOp {
  OpKind kind = OpKind::Put;
  bool insert = false;
  bool elem_key = false;
  LocalId obj;
  std::string_view key;
  LocalId elem;
  ValueView value;
  std::vector<LocalId> preds;
};

// A short move-to-front list of recently used items, so that a repeat of one of them (the object
// being filled, the keys "raw" and "fmt", a format text) is written as its small place number.
template <class T>
struct Recent {
  static constexpr std::size_t kSize = 4;
  T items[kSize]{};
  std::size_t count = 0;

  template <class Eq>
  std::size_t find(Eq eq) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (eq(items[i])) return i;
    }
    return kSize;
  }
  void use(std::size_t place) {
    T item = std::move(items[place]);
    for (std::size_t i = place; i > 0; --i) items[i] = std::move(items[i - 1]);
    items[0] = std::move(item);
  }
  template <class U>
  void add(U&& item) {
    if (count < kSize) ++count;
    for (std::size_t i = count - 1; i > 0; --i) items[i] = std::move(items[i - 1]);
    items[0] = std::forward<U>(item);
  }
};

// Decodes the operation section of a change, validating every field: references point back in
// time and into the actor table, texts are UTF-8, every column is consumed exactly.
class OpCursor {
 public:
  // False when the section is malformed.
  bool open(std::span<const std::uint8_t> section, std::size_t actor_count);
  std::uint64_t count() const { return count_; }
  // Decodes the next operation, whose own counter is `counter`; false when malformed.
  bool next(std::uint64_t counter, DecodedOp& op);
  // True when every column was consumed exactly.
  bool finished() const;
  // Set when a failure was a text that is not UTF-8.
  bool bad_text() const { return bad_text_; }

 private:
  enum Column { kAction, kObj, kKey, kElem, kPred, kTag, kInt, kData, kColumns };
  bool ref(Reader& in, std::uint64_t counter, LocalId& out);
  bool obj(std::uint64_t counter, LocalId& out);
  Reader col_[kColumns];
  Recent<LocalId> recent_obj_;
  Recent<std::string_view> recent_key_;
  Recent<std::span<const std::uint8_t>> recent_text_;
  std::uint64_t count_ = 0;
  std::size_t actor_count_ = 0;
  bool bad_text_ = false;
};

// Builds the operation section of a change as operations are written; actors are given as indices
// of the writing document's actor table and renumbered in order of first use (the author first).
class OpEncoder {
 public:
  explicit OpEncoder(std::uint32_t author);

  // `obj` and `elem` with counter 0 mean the root and the list head.
  struct GlobalId {
    std::uint64_t counter = 0;
    std::uint32_t actor = 0;
  };
  void add(std::uint64_t counter, std::uint8_t action, GlobalId obj, std::string_view key, GlobalId elem,
           const Scalar* value, std::span<const GlobalId> preds);
  // A put of a text into a map key, encoded as `add` encodes it with the text as a string scalar.
  void add_text(std::uint64_t counter, GlobalId obj, std::string_view key, std::string_view text,
                std::span<const GlobalId> preds);
  std::uint64_t count() const { return count_; }
  // Operations that create an object.
  std::uint64_t made() const { return made_; }
  // The document-table index of the change's author.
  std::uint32_t author() const { return globals_[0]; }
  // The document-table indices of the change's actors, in the change's order.
  const std::vector<std::uint32_t>& actors() const { return globals_; }
  OpBytes finish() const;

 private:
  std::uint32_t local(std::uint32_t global);
  // Everything of an operation but its value.
  void add_head(std::uint64_t counter, std::uint8_t action, GlobalId obj, std::string_view key, GlobalId elem,
                std::span<const GlobalId> preds);
  void put_ref(ByteChunks& out, std::uint64_t counter, GlobalId id);
  void put_text(ByteChunks& lengths, ByteChunks* data, Recent<std::string_view>& recent, std::string_view text);
  ByteChunks col_[8];
  Recent<GlobalId> recent_obj_;
  // Views of the literals as written into the columns, whose bytes never move.
  Recent<std::string_view> recent_key_;
  Recent<std::string_view> recent_text_;
  std::vector<std::uint32_t> globals_;
  std::vector<std::uint32_t> local_of_;
  std::uint64_t count_ = 0;
  std::uint64_t made_ = 0;
};

struct Change {
  ChangeHash hash;
  std::vector<ActorId> actors;  // [0] is the author
  std::uint64_t seq = 0;
  std::uint64_t start_op = 0;
  std::vector<ChangeHash> deps;  // ascending
  std::uint64_t op_count = 0;
  OpBytes ops;  // the operation section
  // Objects its operations create: not part of the change's identity, only a count that lets a state
  // built from many changes size its object index once.
  std::uint64_t made = 0;

  std::uint64_t max_op() const { return start_op + op_count - 1; }
};

using ChangePtr = std::shared_ptr<const Change>;

// SHA-256 over the canonical form: actor table, sequence number, start operation, sorted dependencies
// and the operation section.
ChangeHash compute_hash(const Change& change);

// Operation counters stay below this so that a document can always write another operation.
inline constexpr std::uint64_t kMaxCounter = std::uint64_t{1} << 62;

}  // namespace crdt::detail
