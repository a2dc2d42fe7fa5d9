/*
 * Holds the replayed document in memory: texts are copied into an arena, each value or object
 * reference sits in a fixed-size `Slot`, and maps and lists index their entries by key or id.
 * Small maps live in shared stores as runs of a power-of-two size; past the largest run a map
 * becomes a `BigMap`, an open-addressing hash table over a vector of entries that can also give
 * its keys in sorted order. Lists are a tree whose nodes count visible elements so that a position
 * can be found by index. `State::apply` replays one change, decoding its operations up to 32 ahead
 * so that large-map lookups can be prefetched. All objects share the arena, the run stores and the
 * free-run lists, so references into them can be invalidated by later additions.
 */
#include "state.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace crdt::detail {

namespace {

// Two word compares instead of a library memcmp: actor lookups sit on every read.
bool same_actor(const ActorId& a, const ActorId& b) {
  // Reads the first 16 bytes of each id as two words through memcpy, so no alignment is assumed;
  // the ids are equal only when both XORs are zero.
  std::uint64_t x[2];
  std::uint64_t y[2];
  std::memcpy(x, a.bytes.data(), sizeof x);
  std::memcpy(y, b.bytes.data(), sizeof y);
  return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

}  // namespace

// No terminator is written, so every holder keeps the length beside the pointer. Texts longer than
// kLongText get an allocation of their own; shorter ones are packed one after another into chunks.
const char* TextArena::store(std::string_view text) {
  if (text.size() > kLongText) {
    own_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
    std::memcpy(own_.back().get(), text.data(), text.size());
    return own_.back().get();
  }
  // When the last chunk lacks room, its unused tail is abandoned and a new chunk is started, sized
  // by next_block_size from the previous chunk's size, with kFirstChunk for the first.
  if (chunks_.empty() || chunks_.back().size() - used_ < text.size()) {
    const std::size_t size = next_block_size(chunks_.empty() ? 0 : chunks_.back().size(), kFirstChunk, 0);
    chunks_.emplace_back(size, LargeBlock::Release::Keep);
    used_ = 0;
  }
  char* p = reinterpret_cast<char*>(chunks_.back().data()) + used_;
  std::memcpy(p, text.data(), text.size());
  used_ += text.size();
  return p;
}

// Texts shorter than kTag bytes are kept inline, with their length in the tag byte (for "abc",
// bytes 0 to 2 hold the text and the tag byte holds 3). Longer texts go to the arena; the key then
// holds the pointer followed by a 32-bit length, and kFar in the tag byte.
Key::Key(std::string_view text, TextArena& arena) {
  if (text.size() < kTag) {
    std::memcpy(bytes_, text.data(), text.size());
    bytes_[kTag] = static_cast<char>(text.size());
    return;
  }
  const char* p = arena.store(text);
  const auto n = static_cast<std::uint32_t>(text.size());
  std::memcpy(bytes_, &p, sizeof p);
  std::memcpy(bytes_ + sizeof p, &n, sizeof n);
  bytes_[kTag] = kFar;
}

// Up to kInline bytes are kept inline, with the length in small_. Longer ones go to the arena:
// small_ becomes kFar, the pointer is stored at offset 0 and a 32-bit length at offset 8.
void Slot::set_bytes(std::string_view b, TextArena& arena) {
  if (b.size() <= kInline) {
    small_ = static_cast<std::uint16_t>(b.size());
    if (!b.empty()) std::memcpy(data_, b.data(), b.size());
    return;
  }
  small_ = kFar;
  store(0, arena.store(b));
  store(8, static_cast<std::uint32_t>(b.size()));
}

// kObject in kind_ marks the slot as a reference rather than a value tag, and offset 0 holds the
// object's index in `objects`.
Slot Slot::of_object(OpKey id, ObjType type, std::uint32_t object) {
  Slot s;
  s.id = id;
  s.kind_ = kObject;
  s.type_ = type;
  s.store(0, object);
  return s;
}

// The visitor sets the tag and payload for each alternative of Scalar. Booleans are carried only
// by the tag (True or False) and Null has no payload; numbers, counters and timestamps go in at
// offset 0.
Slot Slot::of_scalar(OpKey id, const Scalar& value, TextArena& arena) {
  Slot s;
  s.id = id;
  auto tag = [&](ValueTag t) { s.kind_ = static_cast<std::uint8_t>(t); };
  struct Visitor {
    Slot& s;
    TextArena& arena;
    decltype(tag)& put_tag;
    void operator()(const Null&) { put_tag(ValueTag::Null); }
    void operator()(const std::string& t) {
      put_tag(ValueTag::Str);
      s.set_bytes(t, arena);
    }
    void operator()(std::int64_t v) {
      put_tag(ValueTag::Int);
      s.store(0, v);
    }
    void operator()(std::uint64_t v) {
      put_tag(ValueTag::Uint);
      s.store(0, v);
    }
    void operator()(double v) {
      put_tag(ValueTag::F64);
      s.store(0, v);
    }
    void operator()(bool v) { put_tag(v ? ValueTag::True : ValueTag::False); }
    void operator()(const Bytes& b) {
      put_tag(ValueTag::Bytes);
      s.set_bytes(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), arena);
    }
    void operator()(const Counter& c) {
      put_tag(ValueTag::Counter);
      s.store(0, c.value);
    }
    void operator()(const Timestamp& t) {
      put_tag(ValueTag::Timestamp);
      s.store(0, t.millis);
    }
  };
  std::visit(Visitor{s, arena, tag}, value);
  return s;
}

Slot Slot::of_text(OpKey id, std::string_view text, TextArena& arena) {
  Slot s;
  s.id = id;
  s.kind_ = static_cast<std::uint8_t>(ValueTag::Str);
  s.set_bytes(text, arena);
  return s;
}

// Builds a slot straight from a decoded operation value. Int, Counter and Timestamp numbers pass
// through unzigzag before they are stored, Uint is stored as it is, F64 copies the eight raw
// bytes, and the other tags carry nothing but kind_.
Slot Slot::of_value(OpKey id, const ValueView& value, TextArena& arena) {
  Slot s;
  s.id = id;
  s.kind_ = static_cast<std::uint8_t>(value.tag);
  switch (value.tag) {
    case ValueTag::Str:
    case ValueTag::Bytes: s.set_bytes(as_text(value.data), arena); break;
    case ValueTag::Int:
    case ValueTag::Counter:
    case ValueTag::Timestamp: s.store(0, unzigzag(value.number)); break;
    case ValueTag::Uint: s.store(0, value.number); break;
    case ValueTag::F64: std::memcpy(s.data_, value.data.data(), sizeof(double)); break;
    default: break;
  }
  return s;
}

// Reverses the slot constructors. An object's slot falls to the default case and reads as Null, so
// objects have to be read through value_of.
Scalar Slot::scalar() const {
  switch (static_cast<ValueTag>(kind_)) {
    case ValueTag::Str: return std::string(bytes());
    case ValueTag::Int: return load<std::int64_t>(0);
    case ValueTag::Uint: return load<std::uint64_t>(0);
    case ValueTag::F64: return load<double>(0);
    case ValueTag::False: return false;
    case ValueTag::True: return true;
    case ValueTag::Bytes: {
      const auto b = bytes();
      return Bytes(b.begin(), b.end());
    }
    case ValueTag::Counter: return Counter{load<std::int64_t>(0)};
    case ValueTag::Timestamp: return Timestamp{load<std::int64_t>(0)};
    default: return Null{};  // Null, and an object's slot
  }
}

// all_ owns every vector, so a handed-out pointer stays valid until the pool itself goes away.
// give_back clears a vector but keeps its capacity for the next register that holds several
// values.
std::vector<Slot>* ConflictPool::take() {
  if (free_.empty()) {
    all_.push_back(std::make_unique<std::vector<Slot>>());
    return all_.back().get();
  }
  std::vector<Slot>* values = free_.back();
  free_.pop_back();
  return values;
}

void ConflictPool::give_back(std::vector<Slot>* values) {
  values->clear();
  free_.push_back(values);
}

// A register holding several values returns its vector to the pool before it is reset; otherwise
// that vector would stay out of use for good.
void Register::clear(ConflictPool& pool) {
  if (many()) pool.give_back(values());
  clear();
}

// Linear probing over a power-of-two table. A place holds an entry index plus one (0 means empty)
// and the upper 32 bits of the hash as a tag, so key strings are compared only when the tags
// match. The result is the key's place or the first empty place; the search ends because the table
// is kept at most half full. With 32 places, a hash ending in 0x45 starts at place 5.
std::size_t BigMap::probe(std::string_view key, std::size_t hash) const {
  const std::size_t mask = table.size() - 1;
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  std::size_t i = hash & mask;
  while (table[i].first != 0 && (table[i].second != tag || entries[table[i].first - 1].key.view() != key)) {
    i = (i + 1) & mask;
  }
  return i;
}

// Picks the smallest power of two, at least 32, that is at least twice the entry count, and once a
// table exists at least four times its size. With 17 entries and 32 places: doubling gives 64, and
// the factor of four raises it to 128.
void BigMap::grow() {
  std::size_t size = 32;
  while (size < entries.size() * 2) size *= 2;
  // Growing by a factor of four halves the rehashing a map of a million keys does while it fills.
  if (!table.empty()) size = std::max(size, table.size() * 4);
  rehash(size);
}

// Sizes for the existing entries plus count at half load and never shrinks. With no entries and
// count 1000 the table becomes 2048 places.
void BigMap::reserve(std::size_t count) {
  std::size_t size = 32;
  while (size < (entries.size() + count) * 2) size *= 2;
  if (size > table.size()) rehash(size);
}

// Rebuilds every place from entries, recomputing each hash. Entries are distinct, so each one
// takes the first empty place without comparing keys.
void BigMap::rehash(std::size_t size) {
  table.assign(size, {0, 0});
  const std::size_t mask = size - 1;
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const std::size_t hash = std::hash<std::string_view>{}(entries[e].key.view());
    std::size_t i = hash & mask;
    while (table[i].first != 0) i = (i + 1) & mask;  // every key is new
    table[i] = {static_cast<std::uint32_t>(e + 1), static_cast<std::uint32_t>(hash >> 32)};
  }
}

void BigMap::sort_keys() {
  // Sorting a million keys by comparing strings reads scattered entries at every step. The first 8
  // bytes as a big-endian number (0-padded) order keys the same way wherever they differ, so only
  // keys sharing that prefix have their entries read.
  struct Item {
    std::uint64_t prefix;
    std::uint32_t entry;
  };
  std::vector<Item> items(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string_view key = entries[i].key.view();
    std::uint64_t prefix = 0;
    // A key shorter than 8 bytes is padded with zeros, so "ab" gives 0x6162 followed by six zero
    // bytes. Keys with equal prefixes fall through to the full string comparison below.
    for (std::size_t b = 0; b < 8; ++b) {
      prefix = (prefix << 8) | (b < key.size() ? static_cast<std::uint8_t>(key[b]) : 0u);
    }
    items[i] = {prefix, static_cast<std::uint32_t>(i)};
  }
  std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return entries[a.entry].key.view() < entries[b.entry].key.view();
  });
  // sorted holds entry indexes in key order; sorted_valid tells expect_sorted_reads that the order
  // matches the current entries.
  sorted.resize(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) sorted[i] = items[i].entry;
  sorted_valid = true;
}

const MapEntry* BigMap::find(std::string_view key) const {
  // A caller that has just listed the keys mostly reads them back in that order: the next key of the
  // order is checked before the hash table, whose scattered places miss the cache in a large map.
  auto& next = const_cast<std::size_t&>(next_read);
  // next_read is SIZE_MAX when the shortcut is off, and the check is then skipped.
  if (next < sorted.size()) {
    while (next < sorted.size() && entries[sorted[next]].slots.empty()) ++next;
    if (next < sorted.size() && entries[sorted[next]].key.view() == key) return &entries[sorted[next++]];
    next = SIZE_MAX;
  }
  const std::uint32_t slot = table[probe(key, std::hash<std::string_view>{}(key))].first;
  return slot == 0 ? nullptr : &entries[slot - 1];
}

// A new key makes the sorted order stale and ends the sequential read. When the new entry would
// push the table past half full, grow rehashes every entry, the new one included, so the probed
// place is not used; otherwise that empty place gets entries.size(), which is the new index plus
// one.
MapEntry& BigMap::find_or_add(std::string_view key, TextArena& arena) {
  const std::size_t hash = std::hash<std::string_view>{}(key);
  const std::size_t place = probe(key, hash);
  if (table[place].first != 0) return entries[table[place].first - 1];
  MapEntry& added = entries.emplace_back();
  added.key = Key(key, arena);
  sorted_valid = false;
  next_read = SIZE_MAX;
  if (entries.size() * 2 > table.size()) {
    grow();
  } else {
    table[place] = {static_cast<std::uint32_t>(entries.size()), static_cast<std::uint32_t>(hash >> 32)};
  }
  return added;
}

// Linear search of the parent's children; a child that is not found gives count.
std::uint32_t ListData::place_in(std::uint32_t p, std::uint32_t child) const {
  const Node& n = nodes_[p];
  return static_cast<std::uint32_t>(std::find(n.child, n.child + n.count, child) - n.child);
}

// The id index is built on the first lookup by inserting every element, so lists that are never
// searched by id never pay for it.
std::optional<ListData::Handle> ListData::find(OpKey id) const {
  if (!indexed_) {
    auto id_of = [this](Handle k) { return elems_[k].id; };
    for (std::size_t h = 0; h < elems_.size(); ++h) ids_.insert(elems_[h].id, static_cast<Handle>(h), id_of);
    indexed_ = true;
  }
  return ids_.find(id, [this](Handle k) { return elems_[k].id; });
}

// Descends from the root, subtracting each child's visible count until the index falls inside a
// child. With counts [3, 0, 5] and index 4, child 0 leaves 1, child 1 (empty) is skipped, and
// child 2 is entered with index 1. An index at or past live_ returns nothing before the descent
// starts.
std::optional<ListData::Place> ListData::visible_place(std::size_t index) const {
  if (index >= live_) return std::nullopt;
  std::uint32_t node = root_;
  for (;;) {
    const Node& n = nodes_[node];
    std::uint32_t i = 0;
    while (index >= n.live[i]) index -= n.live[i++];
    if (n.leaf) return Place{node, i, n.child[i], n.least[i]};
    node = n.child[i];
  }
}

// The change (+1 or -1 when an element becomes visible or hidden) is applied to the list's total,
// to the leaf's count for the element, and to each ancestor's count for the child on the path, so
// that visible_place keeps seeing consistent counts.
void ListData::visibility_changed(Handle h, int delta) {
  live_ = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(live_) + delta);
  auto add = [delta](std::uint32_t& count) {
    count = static_cast<std::uint32_t>(static_cast<std::int64_t>(count) + delta);
  };
  std::uint32_t node = leaf_of_[h];
  add(nodes_[node].live[place_of(h)]);
  for (; nodes_[node].parent != kNone; node = nodes_[node].parent) add(nodes_[nodes_[node].parent].live[nodes_[node].slot]);
}

// Object 0 is the root; both find_object overloads return it for the root id.
State::State() { objects.emplace_back(); }

std::uint32_t State::intern(const ActorId& actor) {
  // Every write interns its author: the lookup must not allocate.
  if (auto known = find_actor(actor)) return *known;
  // An actor's index is its position in actors and is never reused. actor_index_ is filled from
  // the first actor on, so lookups still work once find_actor switches to it past eight actors.
  actor_index_.emplace(actor, static_cast<std::uint32_t>(actors.size()));
  actors.push_back(actor);
  return static_cast<std::uint32_t>(actors.size() - 1);
}

std::optional<std::uint32_t> State::find_actor(const ActorId& actor) const {
  if (actors.size() <= 8) {
    for (std::size_t i = 0; i < actors.size(); ++i) {
      if (same_actor(actors[i], actor)) return static_cast<std::uint32_t>(i);
    }
    return std::nullopt;
  }
  auto it = actor_index_.find(actor);
  if (it == actor_index_.end()) return std::nullopt;
  return it->second;
}

// Counter 0 names the root in every change, whatever the actor.
std::optional<std::uint32_t> State::find_object(OpKey id) const {
  if (id.counter == 0) return 0;
  return object_index_.find(id, [this](std::uint32_t k) { return objects[k].id; });
}

// recent_ caches the last two ids resolved. An actor this state has never seen cannot own an
// object, so the object index is not searched.
std::optional<std::uint32_t> State::find_object(const ObjId& id) const {
  if (id.is_root()) return 0;
  if (recent_[0].first.counter == id.counter && same_actor(recent_[0].first.actor, id.actor)) return recent_[0].second;
  if (recent_[1].first.counter == id.counter && same_actor(recent_[1].first.actor, id.actor)) {
    // Most recent first, so that a walk over a map's children keeps the map itself remembered.
    std::swap(recent_[0], recent_[1]);
    return recent_[0].second;
  }
  auto actor = find_actor(id.actor);
  if (!actor) return std::nullopt;
  auto found = find_object(OpKey{id.counter, *actor});
  if (found) remember(id, *found);
  return found;
}

void State::reserve_objects(std::size_t count) {
  object_index_.reserve(objects.size() + count, [this](std::uint32_t k) { return objects[k].id; });
}

// The object is remembered under its public id, so a read that follows through the returned
// reference resolves it from the cache.
Value State::value_of(const Slot& slot) const {
  if (!slot.is_object()) return slot.scalar();
  const ObjId id = public_id(slot.id);
  remember(id, slot.object());
  return ObjectRef{id, slot.type()};
}

// A small map is scanned in order over its count entries. The entry found may have no slots, as
// for a deleted key; callers check slots.
const MapEntry* State::find_entry(std::uint32_t obj, std::string_view key) const {
  const Object& o = objects[obj];
  if (o.shape == Object::kBig) return bigs_[o.where]->find(key);
  if (o.count == 0) return nullptr;
  const MapEntry* entries = small_entries(o);
  for (std::uint32_t i = 0; i < o.count; ++i) {
    if (entries[i].key.view() == key) return &entries[i];
  }
  return nullptr;
}

MapEntry& State::entry_for(std::uint32_t obj, std::string_view key) {
  Object& o = objects[obj];
  if (o.shape == Object::kBig) return bigs_[o.where]->find_or_add(key, texts_);
  if (auto* found = find_entry(obj, key)) return const_cast<MapEntry&>(*found);
  return add_entry(o, key);
}

// small_[shape] is cut into runs of 2^shape entries, and run r starts at r << shape. A freed run
// is reused first; otherwise 2^shape entries are appended. With shape 2 and 12 entries stored, the
// new run is 3 and covers entries 12 to 15.
std::uint32_t State::take_run(std::uint8_t shape) {
  auto& free = free_runs_[shape];
  if (!free.empty()) {
    const std::uint32_t run = free.back();
    free.pop_back();
    return run;
  }
  auto& store = small_[shape];
  const auto run = static_cast<std::uint32_t>(store.size() >> shape);
  for (std::size_t i = 0; i < (std::size_t{1} << shape); ++i) store.emplace_back();
  return run;
}

// An empty map has capacity 0 and takes a run of one entry. A full map moves to a run twice the
// size, so a map with 4 entries at shape 2 is copied into an 8-entry run; past the largest shape
// it becomes a BigMap. Moves and appends to the stores can leave MapEntry references from earlier
// calls dangling.
MapEntry& State::add_entry(Object& o, std::string_view key) {
  const std::size_t capacity = o.count == 0 ? 0 : std::size_t{1} << o.shape;
  if (o.count == capacity) {
    if (o.count == 0) {
      o.shape = 0;
      o.where = take_run(0);
    } else if (o.shape + 1 < kSmallShapes) {
      // A run twice the size; the old one is kept for the next map that needs one of its size.
      const auto shape = static_cast<std::uint8_t>(o.shape + 1);
      const std::uint32_t run = take_run(shape);
      MapEntry* from = small_entries(o);
      std::copy(from, from + o.count, &small_[shape][std::size_t{run} << shape]);
      free_runs_[o.shape].push_back(o.where);
      o.shape = shape;
      o.where = run;
    } else {
      return make_big(o).find_or_add(key, texts_);
    }
  }
  MapEntry& added = small_entries(o)[o.count++];
  added = MapEntry{Key(key, texts_), {}};
  return added;
}

// Live entries are those with slots. The old run is freed, grow builds a table of at least 32
// places over the copied entries, and count is set to 0 because a big map's size is kept by the
// BigMap itself.
BigMap& State::make_big(Object& o) {
  auto big = std::make_unique<BigMap>();
  if (o.count > 0) {
    const MapEntry* from = small_entries(o);
    for (std::uint32_t i = 0; i < o.count; ++i) {
      big->entries.emplace_back() = from[i];
      if (!from[i].slots.empty()) ++big->live;
    }
    free_runs_[o.shape].push_back(o.where);
  }
  big->grow();
  o.shape = Object::kBig;
  o.where = static_cast<std::uint32_t>(bigs_.size());
  big_ids_.emplace_back(o.id, o.where);
  o.count = 0;
  bigs_.push_back(std::move(big));
  return *bigs_.back();
}

// Nothing is done while the small map can hold its entries plus count in the largest run.
// Otherwise the map is made big now and its table is sized at once, rather than rehashed again and
// again as keys arrive. Storage for entries and objects is reserved through fresh only while the
// big map is still empty.
void State::reserve_keys(std::uint32_t obj, std::size_t count, const std::function<void(std::span<std::uint8_t>)>& fresh) {
  Object& o = objects[obj];
  if (o.shape != Object::kBig) {
    if (o.count + count <= (std::size_t{1} << (kSmallShapes - 1))) return;
    make_big(o);
  }
  BigMap& big = *bigs_[o.where];
  big.reserve(count);
  if (big.entries.size() > 0) return;
  big.entries.reserve(count, fresh);
  objects.reserve(count, fresh);
}

void State::reserve_new_maps(std::uint32_t obj, std::size_t count,
                             const std::function<void(std::span<std::uint8_t>)>& fresh) {
  // The early return below covers the cases where reserve_keys already reserved, or where the map
  // stays small.
  reserve_keys(obj, count, fresh);
  const Object& o = objects[obj];
  if (o.shape != Object::kBig || bigs_[o.where]->entries.size() == 0) return;  // taken above, or too few
  bigs_[o.where]->entries.reserve(count, fresh);
  objects.reserve(count, fresh);
  // A new map's first key takes a run of one entry; runs given up by maps that grew are taken first.
  const std::size_t reused = free_runs_[0].size();
  // With count 100 and 30 freed one-entry runs, space for 70 new runs is reserved.
  if (count > reused) small_[0].reserve(count - reused, fresh);
}

const BigMap* State::big_map(OpKey id) const {
  // Few maps grow large: a short list of them is searched without touching the object index, whose
  // places for objects about to be created are not in the cache yet.
  if (big_ids_.size() <= 8) {
    for (const auto& [big_id, where] : big_ids_) {
      if (big_id == id) return bigs_[where].get();
    }
    return nullptr;
  }
  const auto obj = find_object(id);
  if (!obj || objects[*obj].shape != Object::kBig) return nullptr;
  return bigs_[objects[*obj].where].get();
}

std::size_t State::map_live(std::uint32_t obj) const {
  const Object& o = objects[obj];
  if (o.shape == Object::kBig) return bigs_[o.where]->live;
  std::size_t live = 0;
  if (o.count == 0) return 0;
  const MapEntry* entries = small_entries(o);
  for (std::uint32_t i = 0; i < o.count; ++i) live += entries[i].slots.empty() ? 0 : 1;
  return live;
}

// Sets the cursor back to the start only while the sorted order is current; the finds that follow
// then try that order first.
void State::expect_sorted_reads(std::uint32_t obj) const {
  const Object& o = objects[obj];
  if (o.shape == Object::kBig && bigs_[o.where]->sorted_valid) bigs_[o.where]->next_read = 0;
}

// A reference with counter 0 inserts at the head of the list. An unknown reference returns false,
// and the operation is skipped. `less` is passed as the order between element ids.
bool State::insert_after(ListData& list, OpKey ref, Slot slot) const {
  std::optional<ListData::Handle> after;
  if (ref.counter != 0) {
    after = list.find(ref);
    if (!after) return false;
  }
  ListElem elem{slot.id, {}};
  elem.slots.set(slot);
  list.insert_after(after, std::move(elem), [this](OpKey a, OpKey b) { return less(a, b); });
  return true;
}

void State::insert_after(ListData& list, const std::optional<ListData::Place>& ref, Slot slot) const {
  ListElem elem{slot.id, {}};
  elem.slots.set(slot);
  list.insert_after(ref, std::move(elem), [this](OpKey a, OpKey b) { return less(a, b); });
}

// Creating an id that already exists returns the existing object, so an operation replayed twice
// yields one object. Only lists get storage at creation; a map gets its first run with its first
// key.
std::uint32_t State::create_object(OpKey id, ObjType type) {
  const auto next = static_cast<std::uint32_t>(objects.size());
  auto id_of = [this](std::uint32_t k) { return objects[k].id; };
  if (!object_index_.insert(id, next, id_of)) return *object_index_.find(id, id_of);
  auto& obj = objects.emplace_back();
  obj.id = id;
  obj.type = type;
  if (type == ObjType::List) {
    obj.where = static_cast<std::uint32_t>(lists_.size());
    lists_.push_back(std::make_unique<ListData>());
  }
  return next;
}

namespace {

std::optional<ObjType> made_type(OpKind kind) {
  switch (kind) {
    case OpKind::MakeMap: return ObjType::Map;
    case OpKind::MakeList: return ObjType::List;
    case OpKind::MakeTable: return ObjType::Table;
    default: return std::nullopt;
  }
}

}  // namespace

// A change's actors are mapped to this state's actor indexes. Actor 0 is the author, as
// History::check also assumes. A change whose operations cannot be opened applies nothing.
void State::apply(const Change& change) {
  std::vector<std::uint32_t> global;
  global.reserve(change.actors.size());
  for (const auto& actor : change.actors) global.push_back(intern(actor));
  // A local counter of 0 means the root, so its actor is forced to 0 whatever the local actor
  // index says.
  auto key_of = [&](LocalId id) { return OpKey{id.counter, id.counter == 0 ? 0 : global[id.actor]}; };

  OpCursor cursor;
  if (!cursor.open(change.ops, change.actors.size())) return;
  // Operations are decoded a few ahead of the one applied, and the hash place each key of a large
  // map will probe is fetched as it is decoded: a million new keys then wait for memory side by side
  // instead of one after another.
  constexpr std::uint64_t kAhead = 32;
  DecodedOp ahead[kAhead];
  std::uint64_t decoded = 0;
  // good drops to the index of the first operation that fails to decode, so that operation and all
  // that follow it are not applied.
  std::uint64_t good = cursor.count();  // operations before the first that does not decode
  OpKey fetched{};
  const BigMap* fetched_map = nullptr;
  // Writes into slot decoded % 32. Called at step i, it decodes operation i + 31 into the slot
  // that operation i - 1 used and has finished with. For map operations it looks up the target's
  // big map, reusing the last lookup when the target repeats, and prefetches the key's hash place.
  auto decode_next = [&] {
    if (decoded >= good) return;
    DecodedOp& next = ahead[decoded % kAhead];
    if (!cursor.next(change.start_op + decoded, next)) {
      good = decoded;
      return;
    }
    ++decoded;
    if (next.elem_key) return;
    const OpKey target = key_of(next.obj);
    if (!(target == fetched)) {
      fetched = target;
      fetched_map = big_map(target);
    }
    if (fetched_map != nullptr) fetched_map->prefetch(next.key);
  };
  while (decoded < std::min(good, kAhead)) decode_next();

  std::vector<OpKey> preds;
  // Operations mostly target the object the one before targeted (a cell's keys, a list's elements).
  OpKey last{};
  std::optional<std::uint32_t> last_target = 0;
  for (std::uint64_t i = 0; i < good; ++i) {
    if (i > 0) decode_next();  // into the place the operation before this one used
    const DecodedOp& op = ahead[i % kAhead];
    // Operation i of a change has counter start_op + i under the author's actor.
    const OpKey id{change.start_op + i, global[0]};
    const OpKey obj_key = key_of(op.obj);
    if (!(obj_key == last)) {
      last = obj_key;
      // The cache starts with the empty key paired with object 0; lookups happen only when the
      // target changes.
      last_target = find_object(obj_key);
    }
    const auto target = last_target;
    // Operations on objects this state does not know are skipped, as are the list and map
    // mismatches below.
    if (!target) continue;
    preds.clear();
    for (const auto& pred : op.preds) preds.push_back(key_of(pred));
    const auto made = made_type(op.kind);
    std::optional<Slot> slot;
    if (op.kind != OpKind::Delete) {
      if (made) {
        slot = Slot::of_object(id, *made, create_object(id, *made));  // references to objects stay valid
      } else {
        slot = Slot::of_value(id, op.value, texts_);
      }
    }
    // Read only after create_object, which can append to objects and move them.
    const Object& obj = objects[*target];
    if (op.elem_key) {
      if (obj.type != ObjType::List) continue;
      ListData& list = this->list(*target);
      if (op.insert) {
        if (!insert_after(list, key_of(op.elem), *slot)) continue;
      } else {
        auto pos = list.find(key_of(op.elem));
        if (!pos) continue;
        // A nonzero result is a change in visibility and is passed on to the list's visible
        // counts, as live_changed does for maps below.
        const int delta = assign(list.elem(*pos).slots, preds, slot);
        if (delta != 0) list.visibility_changed(*pos, delta);
      }
    } else {
      if (obj.type == ObjType::List) continue;
      const int delta = assign(entry_for(*target, op.key).slots, preds, slot);
      if (delta != 0) live_changed(*target, delta);
    }
  }
}

}  // namespace crdt::detail
