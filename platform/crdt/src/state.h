// The in-memory state of a document: interned actors, objects by creating-operation id, maps as
// entries with a hash index, lists as an RGA (elements in document order, deleted ones kept as
// tombstones), and every key or element a register of the surviving values sorted by operation id.
//
// Replaying a change never fails: an operation that refers to something this state does not hold is
// skipped, so a merge that has been checked can be applied without a way back.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "change.h"
#include "crdt/document.h"

namespace crdt::detail {

// An operation id with the actor as an index of this state's actor table; counter 0 is the root.
struct OpKey {
  std::uint64_t counter = 0;
  std::uint32_t actor = 0;
  friend bool operator==(OpKey, OpKey) = default;
};

struct ActorHash {
  std::size_t operator()(const ActorId& a) const {
    std::size_t v = 0;
    std::memcpy(&v, a.bytes.data(), sizeof v);
    return v;
  }
};


// A sequence in blocks of First, 2·First, 4·First... elements that never move once added, so
// references stay valid while the sequence grows and nothing is copied. Blocks are raw memory:
// only elements actually added are constructed (and touched).
template <class T, std::size_t First>
class BlockStore {
 public:
  BlockStore() = default;
  BlockStore(const BlockStore&) = delete;
  BlockStore& operator=(const BlockStore&) = delete;
  BlockStore(BlockStore&& other) noexcept { swap(other); }
  BlockStore& operator=(BlockStore&& other) noexcept {
    BlockStore moved(std::move(other));
    swap(moved);
    return *this;
  }
  ~BlockStore() {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      for (std::size_t i = 0; i < size_; ++i) (*this)[i].~T();
    }
    for (std::size_t k = 0; k < blocks_.size(); ++k) release_large(blocks_[k], block_size(k) * sizeof(T));
  }

  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return locate(i); }
  const T& operator[](std::size_t i) const { return const_cast<BlockStore*>(this)->locate(i); }
  // Takes now the blocks that `count` more elements need, and hands `fresh` the memory of the new
  // blocks that those elements will use (raw bytes: nothing is constructed until added).
  template <class Fresh>
  void reserve(std::size_t count, const Fresh& fresh) {
    std::size_t need = size_ + count;
    std::size_t before = 0;  // elements in the blocks before the one taken
    while (capacity_ < need) {
      const std::size_t n = block_size(blocks_.size());
      blocks_.push_back(static_cast<T*>(allocate_large(n * sizeof(T))));
      before = capacity_;
      capacity_ += n;
      const std::size_t used = std::min(n, need - before);
      fresh(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(blocks_.back()), used * sizeof(T)));
    }
  }
  T& emplace_back() {
    if (size_ == capacity_) {
      const std::size_t n = block_size(blocks_.size());
      blocks_.reserve(blocks_.size() + 1);
      blocks_.push_back(static_cast<T*>(allocate_large(n * sizeof(T))));
      capacity_ += n;
    }
    T* slot = &locate(size_);
    ::new (static_cast<void*>(slot)) T();
    ++size_;
    return *slot;
  }

 private:
  static std::size_t block_size(std::size_t k) { return First << k; }
  T& locate(std::size_t i) {
    const std::size_t k = static_cast<std::size_t>(std::bit_width(i / First + 1)) - 1;
    return blocks_[k][i - First * ((std::size_t{1} << k) - 1)];
  }
  void swap(BlockStore& other) noexcept {
    std::swap(blocks_, other.blocks_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }
  std::vector<T*> blocks_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Texts the state holds longer than fit inline: appended to chunks that never move, so a view of one
// stays valid for the state's lifetime. A text overwritten later is not reclaimed: the history keeps
// every written value anyway, so the waste is bounded by what the document already holds.
// Chunks double from 64 KiB up to a huge page.
class TextArena {
 public:
  const char* store(std::string_view text);

 private:
  static constexpr std::size_t kFirstChunk = std::size_t{1} << 16;
  static constexpr std::size_t kLongText = kFirstChunk / 4;  // longer texts get a block of their own
  std::vector<LargeBlock> chunks_;
  std::vector<std::unique_ptr<char[]>> own_;  // texts too long to share a chunk
  std::size_t used_ = 0;
};

// A map key: up to 15 bytes inline (most keys: "raw", "fmt", "12,3456"), longer ones in the arena.
class Key {
 public:
  Key() { bytes_[kTag] = 0; }
  Key(std::string_view text, TextArena& arena);
  std::string_view view() const {
    if (bytes_[kTag] != kFar) return {bytes_, static_cast<std::size_t>(bytes_[kTag])};
    const char* p;
    std::uint32_t n;
    std::memcpy(&p, bytes_, sizeof p);
    std::memcpy(&n, bytes_ + sizeof p, sizeof n);
    return {p, n};
  }

 private:
  static constexpr std::size_t kTag = 15;
  static constexpr char kFar = 16;
  char bytes_[16];
};

// One surviving value of a key or list element in 32 bytes: a scalar (texts and byte strings up to 12
// bytes inline, longer ones in the state's arena) or the object its operation created.
class Slot {
 public:
  OpKey id;

  bool is_object() const { return kind_ == kObject; }
  ObjType type() const { return type_; }
  // Position in the object table, when `is_object`.
  std::uint32_t object() const { return load<std::uint32_t>(0); }
  Scalar scalar() const;
  // The text a string scalar holds; nullopt for any other kind.
  std::optional<std::string_view> text() const {
    if (kind_ != static_cast<std::uint8_t>(ValueTag::Str)) return std::nullopt;
    return bytes();
  }

  static Slot of_object(OpKey id, ObjType type, std::uint32_t object);
  // A scalar as written through the document, or as decoded from a change.
  static Slot of_scalar(OpKey id, const Scalar& value, TextArena& arena);
  static Slot of_value(OpKey id, const ValueView& value, TextArena& arena);
  static Slot of_text(OpKey id, std::string_view text, TextArena& arena);

 private:
  friend class Register;
  static constexpr std::uint8_t kObject = 0x40;  // scalar kinds are `ValueTag`s
  static constexpr std::uint8_t kEmpty = 0x41;   // marks an empty register
  static constexpr std::uint8_t kMany = 0x42;    // marks a register of concurrent values
  static constexpr std::uint16_t kFar = 0xFFFF;  // `small_` of a text held in the arena
  static constexpr std::size_t kInline = 12;

  template <class T>
  T load(std::size_t at) const {
    T v;
    std::memcpy(&v, data_ + at, sizeof v);
    return v;
  }
  template <class T>
  void store(std::size_t at, T v) {
    std::memcpy(data_ + at, &v, sizeof v);
  }
  std::string_view bytes() const {
    if (small_ != kFar) return {data_, small_};
    return {load<const char*>(0), load<std::uint32_t>(8)};
  }
  void set_bytes(std::string_view b, TextArena& arena);

  std::uint8_t kind_ = static_cast<std::uint8_t>(ValueTag::Null);
  ObjType type_ = ObjType::Map;
  std::uint16_t small_ = 0;  // length of inline bytes
  char data_[kInline] = {};
};

// Registers of concurrent values: owned by the state, reused once their key is written over.
class ConflictPool {
 public:
  std::vector<Slot>* take();
  void give_back(std::vector<Slot>* values);

 private:
  std::vector<std::unique_ptr<std::vector<Slot>>> all_;
  std::vector<std::vector<Slot>*> free_;
};

// The surviving values of a key or list element, ascending by operation id (the winner last). Almost
// every register holds one value, which lives inline; concurrent values live in the state's pool.
class Register {
 public:
  Register() { one_.kind_ = Slot::kEmpty; }
  bool empty() const { return one_.kind_ == Slot::kEmpty; }
  std::size_t size() const { return many() ? values()->size() : empty() ? 0 : 1; }
  const Slot* begin() const { return many() ? values()->data() : &one_; }
  const Slot* end() const { return begin() + size(); }
  const Slot& back() const { return *(end() - 1); }
  // Concurrent values it held stay with the pool, unused until the state goes; `clear(pool)` hands
  // them back for reuse.
  void clear() {
    one_ = Slot{};
    one_.kind_ = Slot::kEmpty;
  }
  void clear(ConflictPool& pool);
  void set(Slot slot) { one_ = slot; }
  // Removes the values `preds` names and adds `slot` in order. Returns the change in visibility.
  template <class Less>
  int assign(std::span<const OpKey> preds, std::optional<Slot> slot, Less less, ConflictPool& pool);

 private:
  bool many() const { return one_.kind_ == Slot::kMany; }
  std::vector<Slot>* values() const { return one_.load<std::vector<Slot>*>(0); }
  Slot one_;
};

struct MapEntry {
  Key key;
  Register slots;  // empty once deleted
};

struct ListElem {
  OpKey id;
  Register slots;  // empty once deleted
};

// Operation ids to 32-bit numbers (object table positions, list element handles), in 8 bytes a place:
// the caller keeps the ids, and `id_of(value)` reads one back to confirm a match that the place's tag
// suggests. Values are consecutive: each insert gives the number after the previous insert's, so that
// growing re-reads the ids in the order they were stored. Open addressing; value 0 marks a free place.
class IdIndex {
 public:
  template <class IdOf>
  std::optional<std::uint32_t> find(OpKey id, const IdOf& id_of) const {
    if (table_.empty()) return std::nullopt;
    const std::size_t mask = table_.size() - 1;
    const std::uint32_t tag = tag_of(id);
    for (std::size_t i = home(id);; i = (i + 1) & mask) {
      const Place& p = table_[i];
      if (p.value == 0) return std::nullopt;
      if (p.tag == tag && id_of(p.value - 1) == id) return p.value - 1;
    }
  }
  // False, and nothing added, when the id is already present.
  template <class IdOf>
  bool insert(OpKey id, std::uint32_t value, const IdOf& id_of) {
    if (size_ == 0) first_ = value;
    if ((size_ + 1) * 2 > table_.size()) rebuild(std::max<std::size_t>(64, table_.size() * 2), id_of);
    const std::size_t mask = table_.size() - 1;
    const std::uint32_t tag = tag_of(id);
    // Ids mostly arrive at rising counters of one actor: the place of an id a couple of runs later is
    // fetched now, so that filling a large index does not wait for each run's places in turn.
    __builtin_prefetch(&table_[home(OpKey{id.counter + kPrefetchAhead, id.actor})], 1);
    for (std::size_t i = home(id);; i = (i + 1) & mask) {
      Place& p = table_[i];
      if (p.value == 0) {
        p = Place{value + 1, tag};
        ++size_;
        return true;
      }
      if (p.tag == tag && id_of(p.value - 1) == id) return false;
    }
  }
  // Room for `count` ids in all without growing.
  template <class IdOf>
  void reserve(std::size_t count, const IdOf& id_of) {
    std::size_t places = 64;
    while (places < count * 2) places *= 2;
    if (places > table_.size()) rebuild(places, id_of);
  }

 private:
  static constexpr std::uint64_t kPrefetchAhead = 32;
  struct Place {
    std::uint32_t value = 0;  // the value + 1
    std::uint32_t tag = 0;
  };
  static std::uint32_t tag_of(OpKey id) {
    return static_cast<std::uint32_t>(id.counter) ^ static_cast<std::uint32_t>(id.counter >> 32) ^
           (id.actor * 0x9E3779B9u);
  }
  // Ids of one actor within 16 counters of each other share a run of 16 places: a writer creates its
  // objects and list elements at rising counters, so filling and reading the index in that order
  // touches one cache line for several ids instead of one scattered line each. The runs themselves
  // are scattered by a multiplicative hash, which keeps probe sequences short.
  std::size_t home(OpKey id) const {
    const std::uint64_t run = ((id.counter >> 4) * 0x9E3779B97F4A7C15ull) ^ (std::uint64_t{id.actor} * 0xC2B2AE3D27D4EB4Full);
    return static_cast<std::size_t>(((run >> 20) << 4) | (id.counter & 15)) & (table_.size() - 1);
  }
  template <class IdOf>
  void rebuild(std::size_t places, const IdOf& id_of) {
    table_.assign(places, Place{});
    const std::size_t mask = places - 1;
    for (std::uint32_t v = first_; v < first_ + size_; ++v) {
      const OpKey id = id_of(v);
      std::size_t i = home(id);
      while (table_[i].value != 0) i = (i + 1) & mask;
      table_[i] = Place{v + 1, tag_of(id)};
    }
  }
  LargeVector<Place> table_;
  std::size_t size_ = 0;
  std::uint32_t first_ = 0;
};

// A list's elements in document order, deleted ones kept as tombstones. The order is a B+ tree whose
// node places hold, for what lies below them, the number of elements, the number of visible ones and
// the least element id, so finding the element at a visible index, placing a new element by the RGA
// rule and a change of an element's visibility each take O(log n) steps over a few cache lines. An id
// index, built on the first search by id (a list only ever written locally never needs it), finds an
// element by its id; elements never move, their handles stay valid.
class ListData {
 public:
  using Handle = std::uint32_t;
  // Where an element sits in the tree, with its id; valid until the next insert.
  struct Place {
    std::uint32_t leaf = 0;
    std::uint32_t at = 0;
    Handle handle = 0;
    OpKey id;
  };

  std::optional<Handle> find(OpKey id) const;
  // The visible element at `index`.
  std::optional<Handle> visible(std::size_t index) const {
    auto place = visible_place(index);
    if (!place) return std::nullopt;
    return place->handle;
  }
  std::optional<Place> visible_place(std::size_t index) const;
  ListElem& elem(Handle h) { return elems_[h]; }
  const ListElem& elem(Handle h) const { return elems_[h]; }
  std::size_t size() const { return elems_.size(); }
  // Number of visible elements.
  std::size_t live() const { return live_; }

  // Adds `elem` (visible) after `ref` (nullopt: the head), behind every element that follows `ref`
  // and has a greater id than `elem` by `less`; returns the element's handle.
  template <class Less>
  Handle insert_after(std::optional<Handle> ref, ListElem elem, Less less) {
    std::optional<Place> place;
    if (ref) place = Place{leaf_of_[*ref], place_of(*ref), *ref, {}};
    return insert_after(place, std::move(elem), less);
  }
  // The same after an element whose place was just looked up.
  template <class Less>
  Handle insert_after(const std::optional<Place>& ref, ListElem elem, Less less);
  // To be called after the element's register changed from visible to not (-1) or back (+1).
  void visibility_changed(Handle h, int delta);

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  static constexpr std::uint32_t kFan = 64;
  // A node's places: element handles in a leaf, child nodes otherwise, each with what lies below it.
  struct Node {
    std::uint32_t count = 0;
    std::uint32_t parent = kNone;
    std::uint32_t slot = 0;  // this node's place in its parent
    bool leaf = true;
    std::uint32_t child[kFan];
    std::uint32_t size[kFan];
    std::uint32_t live[kFan];
    OpKey least[kFan];
  };
  // The place of `child` in its parent `p`.
  std::uint32_t place_in(std::uint32_t p, std::uint32_t child) const;
  std::uint32_t place_of(Handle h) const { return place_in(leaf_of_[h], h); }
  template <class Less>
  std::pair<std::uint32_t, std::uint32_t> first_less_below(std::uint32_t node, OpKey id, Less less) const;
  template <class Less>
  std::optional<std::pair<std::uint32_t, std::uint32_t>> first_less_after(const std::optional<Place>& ref, OpKey id,
                                                                          Less less) const;
  template <class Less>
  void split(std::uint32_t node, Less less);
  template <class Less>
  void summarise(std::uint32_t node, std::uint32_t& size, std::uint32_t& live, OpKey& least, Less less) const;

  BlockStore<ListElem, 8> elems_;
  std::vector<std::uint32_t> leaf_of_;  // by handle
  BlockStore<Node, 1> nodes_;
  mutable IdIndex ids_;
  mutable bool indexed_ = false;
  std::uint32_t root_ = kNone;
  std::size_t live_ = 0;
};

// A map of more than a few keys: entries that never move, a hash index (entry index + 1 and the hash's
// upper half, 0 for a free place) and a cached key order.
struct BigMap {
  BlockStore<MapEntry, 64> entries;
  LargeVector<std::pair<std::uint32_t, std::uint32_t>> table;
  std::vector<std::uint32_t> sorted;
  bool sorted_valid = false;
  // Position in `sorted` of the key an in-order reader is expected to ask for next; past the end
  // when reads are not in order.
  std::size_t next_read = SIZE_MAX;
  std::size_t live = 0;  // entries holding a value

  std::size_t probe(std::string_view key, std::size_t hash) const;
  void grow();
  // Room for `count` more keys without growing.
  void reserve(std::size_t count);
  void rehash(std::size_t places);
  void sort_keys();
  const MapEntry* find(std::string_view key) const;
  MapEntry& find_or_add(std::string_view key, TextArena& arena);
  // Starts fetching the place where looking `key` up begins.
  void prefetch(std::string_view key) const {
    if (!table.empty()) __builtin_prefetch(&table[std::hash<std::string_view>{}(key) & (table.size() - 1)]);
  }
};

// An object in 24 bytes. Nearly every object is a small map (one per cell), whose few entries sit in one
// run of the state's small-map store; a map that outgrows it becomes a `BigMap`, a list a `ListData`.
struct Object {
  OpKey id;
  ObjType type = ObjType::Map;
  std::uint8_t shape = 0;   // for maps: the run's capacity as a power of two, or `kBig`
  std::uint16_t count = 0;  // entries of a small map
  std::uint32_t where = 0;  // run of a small map, or position among the big maps or the lists
  static constexpr std::uint8_t kBig = 0xFF;
};

// The object table; objects never move, so references to one stay valid while others are added.
using ObjectStore = BlockStore<Object, 8>;

class State {
 public:
  State();

  std::uint32_t intern(const ActorId& actor);
  std::optional<std::uint32_t> find_actor(const ActorId& actor) const;
  std::optional<std::uint32_t> find_object(OpKey id) const;
  std::optional<std::uint32_t> find_object(const ObjId& id) const;
  // Room for this many more objects, when a loader knows the count up front.
  void reserve_objects(std::size_t count);

  // The order of operation ids on every replica: counter, then actor bytes.
  bool less(OpKey a, OpKey b) const {
    if (a.counter != b.counter) return a.counter < b.counter;
    return actors[a.actor] < actors[b.actor];
  }
  ObjId public_id(OpKey id) const { return id.counter == 0 ? ROOT : ObjId{id.counter, actors[id.actor]}; }
  Value value_of(const Slot& slot) const;
  // The objects last looked up or read as a value: readers tend to read an object and then several
  // keys of it.
  void remember(const ObjId& id, std::uint32_t index) const {
    recent_[1] = recent_[0];
    recent_[0] = {id, index};
  }
  Slot scalar_slot(OpKey id, const Scalar& value) { return Slot::of_scalar(id, value, texts_); }
  Slot text_slot(OpKey id, std::string_view text) { return Slot::of_text(id, text, texts_); }

  // --- maps and tables, by object position. An added key may move the other entries of a small
  // map, so a reference to an entry is valid until the next key is added to the same map.
  const MapEntry* find_entry(std::uint32_t obj, std::string_view key) const;
  MapEntry& entry_for(std::uint32_t obj, std::string_view key);
  // Starts fetching what looking `key` up in the map will read first, for a writer that knows its
  // next keys while it writes the current one.
  void prefetch_key(std::uint32_t obj, std::string_view key) const {
    const Object& o = objects[obj];
    if (o.shape == Object::kBig) bigs_[o.where]->prefetch(key);
  }
  // Room for `count` more keys in the map without growing its index; a small map that could not hold
  // them becomes a large one now.
  // When the map holds no key yet (a sheet filled at once), the blocks its entries and the new objects
  // will take are taken now too, and their memory handed to `fresh` (see `BlockStore::reserve`).
  void reserve_keys(std::uint32_t obj, std::size_t count, const std::function<void(std::span<std::uint8_t>)>& fresh);
  // The same when the keys are all new maps, also in a map that holds keys: the blocks their entries,
  // their objects and each new map's first entry will take are taken now and handed to `fresh`.
  void reserve_new_maps(std::uint32_t obj, std::size_t count, const std::function<void(std::span<std::uint8_t>)>& fresh);
  // Keys holding a value.
  std::size_t map_live(std::uint32_t obj) const;
  // To be called after an entry's register changed from empty to not (+1) or back (-1).
  void live_changed(std::uint32_t obj, int delta) {
    const Object& o = objects[obj];
    if (o.shape == Object::kBig) bigs_[o.where]->live = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(bigs_[o.where]->live) + delta);
  }
  // Calls `f` with every entry, ascending by key.
  template <class F>
  void for_each_sorted(std::uint32_t obj, F f) const;
  // Calls `f` with every entry in the order the keys were added.
  template <class F>
  void for_each_added(std::uint32_t obj, F f) const { for_each_added(obj, 0, added_count(obj), f); }
  // The same walk over the entries from `begin` to `end` of that order only, and the number of entries
  // the whole walk visits (held or not).
  template <class F>
  void for_each_added(std::uint32_t obj, std::size_t begin, std::size_t end, F f) const;
  std::size_t added_count(std::uint32_t obj) const {
    const Object& o = objects[obj];
    return o.shape == Object::kBig ? bigs_[o.where]->entries.size() : o.count;
  }
  // Tells `find_entry` that the keys are about to be read in ascending order (after listing them).
  void expect_sorted_reads(std::uint32_t obj) const;

  ListData& list(std::uint32_t obj) { return *lists_[objects[obj].where]; }
  const ListData& list(std::uint32_t obj) const { return *lists_[objects[obj].where]; }

  // Removes the values `preds` names and adds `slot`, keeping the register sorted. Returns the change
  // in visibility: +1, 0 or -1.
  int assign(Register& slots, std::span<const OpKey> preds, std::optional<Slot> slot) {
    return slots.assign(preds, slot, [this](OpKey a, OpKey b) { return less(a, b); }, conflicts_);
  }
  void clear(Register& slots) { slots.clear(conflicts_); }
  // Inserts a new element after `ref` (counter 0: the head) by the RGA rule; false when `ref` is unknown.
  bool insert_after(ListData& list, OpKey ref, Slot slot) const;
  // The same after an element whose place was just looked up (nullopt: the head).
  void insert_after(ListData& list, const std::optional<ListData::Place>& ref, Slot slot) const;
  // The position of the object `id`, created when it does not exist yet.
  std::uint32_t create_object(OpKey id, ObjType type);

  void apply(const Change& change);

  std::vector<ActorId> actors;
  ObjectStore objects;  // [0] is the root map

 private:
  static constexpr std::uint8_t kSmallShapes = 4;  // runs of 1, 2, 4 and 8 entries
  MapEntry* small_entries(const Object& o) const {
    return const_cast<MapEntry*>(&small_[o.shape][std::size_t{o.where} << o.shape]);
  }
  // A run of 2^shape entries in the small-map store.
  std::uint32_t take_run(std::uint8_t shape);
  MapEntry& add_entry(Object& o, std::string_view key);
  // Moves a small map's entries into a large map of its own.
  BigMap& make_big(Object& o);

  std::unordered_map<ActorId, std::uint32_t, ActorHash> actor_index_;
  IdIndex object_index_;
  TextArena texts_;
  ConflictPool conflicts_;
  BlockStore<MapEntry, 64> small_[kSmallShapes];
  std::vector<std::uint32_t> free_runs_[kSmallShapes];
  // The large map that `id` names, if any.
  const BigMap* big_map(OpKey id) const;
  std::vector<std::unique_ptr<BigMap>> bigs_;
  std::vector<std::pair<OpKey, std::uint32_t>> big_ids_;  // each large map's id and position in `bigs_`
  std::vector<std::unique_ptr<ListData>> lists_;
  mutable std::pair<ObjId, std::uint32_t> recent_[2];
};

template <class Less>
int Register::assign(std::span<const OpKey> preds, std::optional<Slot> slot, Less less, ConflictPool& pool) {
  const bool before = !empty();
  auto named = [&](const Slot& s) { return std::find(preds.begin(), preds.end(), s.id) != preds.end(); };
  if (!many()) {
    // The common case: one value replaced by its writer's next one, or a first value.
    if (empty() || named(one_)) {
      if (slot) {
        one_ = *slot;
      } else {
        one_ = Slot{};
        one_.kind_ = Slot::kEmpty;
      }
      return static_cast<int>(!empty()) - static_cast<int>(before);
    }
    if (!slot) return 0;
    std::vector<Slot>* all = pool.take();
    all->push_back(one_);
    one_.kind_ = Slot::kMany;
    one_.store(0, all);
  }
  std::vector<Slot>& all = *values();
  std::erase_if(all, named);
  if (slot) {
    auto pos = std::find_if(all.begin(), all.end(), [&](const Slot& s) { return less(slot->id, s.id); });
    all.insert(pos, *slot);
  }
  if (all.size() <= 1) {
    std::vector<Slot>* held = values();
    if (all.empty()) {
      one_ = Slot{};
      one_.kind_ = Slot::kEmpty;
    } else {
      one_ = all[0];
    }
    pool.give_back(held);
  }
  return static_cast<int>(!empty()) - static_cast<int>(before);
}

template <class Less>
void ListData::summarise(std::uint32_t node, std::uint32_t& size, std::uint32_t& live, OpKey& least,
                         Less less) const {
  const Node& n = nodes_[node];
  size = 0;
  live = 0;
  least = n.least[0];
  for (std::uint32_t i = 0; i < n.count; ++i) {
    size += n.size[i];
    live += n.live[i];
    if (less(n.least[i], least)) least = n.least[i];
  }
}

// The leaf and place of the first element below `node` whose id is less than `id`; the node must hold
// one.
template <class Less>
std::pair<std::uint32_t, std::uint32_t> ListData::first_less_below(std::uint32_t node, OpKey id, Less less) const {
  for (;;) {
    const Node& n = nodes_[node];
    std::uint32_t i = 0;
    while (!less(n.least[i], id)) ++i;
    if (n.leaf) return {node, i};
    node = n.child[i];
  }
}

// The leaf and place of the first element after `ref` (nullopt: the head) whose id is less than `id`;
// nullopt when there is none.
template <class Less>
std::optional<std::pair<std::uint32_t, std::uint32_t>> ListData::first_less_after(const std::optional<Place>& ref,
                                                                                  OpKey id, Less less) const {
  if (root_ == kNone) return std::nullopt;
  if (!ref) {
    const Node& r = nodes_[root_];
    for (std::uint32_t i = 0; i < r.count; ++i) {
      if (less(r.least[i], id)) return r.leaf ? std::pair{root_, i} : first_less_below(r.child[i], id, less);
    }
    return std::nullopt;
  }
  std::uint32_t node = ref->leaf;
  std::uint32_t from = ref->at + 1;
  for (;;) {
    const Node& n = nodes_[node];
    for (std::uint32_t i = from; i < n.count; ++i) {
      if (less(n.least[i], id)) return n.leaf ? std::pair{node, i} : first_less_below(n.child[i], id, less);
    }
    if (n.parent == kNone) return std::nullopt;
    from = n.slot + 1;
    node = n.parent;
  }
}

// Moves the upper half of a full node into a new node placed right after it.
template <class Less>
void ListData::split(std::uint32_t node, Less less) {
  for (;;) {
    const auto right = static_cast<std::uint32_t>(nodes_.size());
    Node& fresh = nodes_.emplace_back();
    Node& full = nodes_[node];
    constexpr std::uint32_t keep = kFan / 2;
    fresh.leaf = full.leaf;
    fresh.count = full.count - keep;
    std::copy(full.child + keep, full.child + full.count, fresh.child);
    std::copy(full.size + keep, full.size + full.count, fresh.size);
    std::copy(full.live + keep, full.live + full.count, fresh.live);
    std::copy(full.least + keep, full.least + full.count, fresh.least);
    full.count = keep;
    for (std::uint32_t i = 0; i < fresh.count; ++i) {
      if (fresh.leaf) {
        leaf_of_[fresh.child[i]] = right;
      } else {
        nodes_[fresh.child[i]].parent = right;
        nodes_[fresh.child[i]].slot = i;
      }
    }
    std::uint32_t parent = full.parent;
    if (parent == kNone) {
      parent = static_cast<std::uint32_t>(nodes_.size());
      Node& top = nodes_.emplace_back();
      top.leaf = false;
      top.count = 1;
      top.child[0] = node;
      nodes_[node].parent = parent;
      nodes_[node].slot = 0;
      root_ = parent;
    }
    fresh.parent = parent;
    Node& p = nodes_[parent];
    const std::uint32_t at = nodes_[node].slot;
    for (std::uint32_t i = p.count; i > at + 1; --i) {
      p.child[i] = p.child[i - 1];
      p.size[i] = p.size[i - 1];
      p.live[i] = p.live[i - 1];
      p.least[i] = p.least[i - 1];
      nodes_[p.child[i]].slot = i;
    }
    ++p.count;
    p.child[at + 1] = right;
    fresh.slot = at + 1;
    summarise(node, p.size[at], p.live[at], p.least[at], less);
    summarise(right, p.size[at + 1], p.live[at + 1], p.least[at + 1], less);
    if (p.count < kFan) return;
    node = parent;
  }
}

template <class Less>
ListData::Handle ListData::insert_after(const std::optional<Place>& ref, ListElem elem, Less less) {
  // Elements already inserted after `ref` with greater ids (and everything inserted after those, whose
  // ids are greater still) stay in front, which puts concurrent inserts at one place in the same order
  // everywhere: the new element goes right before the first following element with a lesser id.
  const OpKey id = elem.id;
  const auto before = first_less_after(ref, id, less);
  const auto h = static_cast<Handle>(elems_.size());
  elems_.emplace_back() = std::move(elem);
  if (indexed_) ids_.insert(id, h, [this](Handle k) { return elems_[k].id; });

  std::uint32_t leaf = 0;
  std::uint32_t at = 0;
  if (before) {
    std::tie(leaf, at) = *before;
  } else {
    if (root_ == kNone) {
      root_ = static_cast<std::uint32_t>(nodes_.size());
      nodes_.emplace_back();
    }
    leaf = root_;
    while (!nodes_[leaf].leaf) leaf = nodes_[leaf].child[nodes_[leaf].count - 1];
    at = nodes_[leaf].count;
  }
  Node& n = nodes_[leaf];
  for (std::uint32_t i = n.count; i > at; --i) {
    n.child[i] = n.child[i - 1];
    n.size[i] = n.size[i - 1];
    n.live[i] = n.live[i - 1];
    n.least[i] = n.least[i - 1];
  }
  n.child[at] = h;
  n.size[at] = 1;
  n.live[at] = 1;
  n.least[at] = id;
  ++n.count;
  leaf_of_.push_back(leaf);
  ++live_;
  for (std::uint32_t child = leaf, p = n.parent; p != kNone; child = p, p = nodes_[p].parent) {
    Node& up = nodes_[p];
    const std::uint32_t i = nodes_[child].slot;
    ++up.size[i];
    ++up.live[i];
    if (less(id, up.least[i])) up.least[i] = id;
  }
  if (n.count == kFan) split(leaf, less);
  return h;
}

template <class F>
void State::for_each_sorted(std::uint32_t obj, F f) const {
  const Object& o = objects[obj];
  if (o.shape == Object::kBig) {
    BigMap& big = *bigs_[o.where];
    if (!big.sorted_valid) big.sort_keys();
    for (auto i : big.sorted) f(static_cast<const MapEntry&>(big.entries[i]));
    return;
  }
  const MapEntry* entries = o.count == 0 ? nullptr : small_entries(o);
  std::uint32_t order[8];
  for (std::uint32_t i = 0; i < o.count; ++i) order[i] = i;
  std::sort(order, order + o.count,
            [&](std::uint32_t a, std::uint32_t b) { return entries[a].key.view() < entries[b].key.view(); });
  for (std::uint32_t i = 0; i < o.count; ++i) f(entries[order[i]]);
}

template <class F>
void State::for_each_added(std::uint32_t obj, std::size_t begin, std::size_t end, F f) const {
  const Object& o = objects[obj];
  if (o.shape == Object::kBig) {
    const BigMap& big = *bigs_[o.where];
    for (std::size_t i = begin; i < end; ++i) f(big.entries[i]);
    return;
  }
  if (begin >= end) return;
  const MapEntry* entries = small_entries(o);
  for (std::size_t i = begin; i < end; ++i) f(entries[i]);
}

}  // namespace crdt::detail
