#include "state.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace crdt::detail {

namespace {

constexpr std::size_t kIndexFrom = 8;  // smaller maps are searched linearly

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLargeFrom = std::size_t{1} << 20;

// Two word compares instead of a library memcmp: actor lookups sit on every read.
bool same_actor(const ActorId& a, const ActorId& b) {
  std::uint64_t x[2];
  std::uint64_t y[2];
  std::memcpy(x, a.bytes.data(), sizeof x);
  std::memcpy(y, b.bytes.data(), sizeof y);
  return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

std::size_t rounded(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void* allocate_large(std::size_t bytes) {
  if (bytes < kLargeFrom) return ::operator new(bytes);
  void* p = std::aligned_alloc(kHugePage, rounded(bytes));
  if (p == nullptr) throw std::bad_alloc();
  (void)madvise(p, rounded(bytes), MADV_HUGEPAGE);  // only advice: without huge pages all still works
  return p;
}

void release_large(void* p, std::size_t bytes) {
  if (bytes < kLargeFrom) {
    ::operator delete(p);
  } else {
    std::free(p);
  }
}

void Register::clear() {
  size_ = 0;
  one_ = Slot{};
  more_.reset();
}

void Register::set(Slot slot) {
  one_ = std::move(slot);
  more_.reset();
  size_ = 1;
}

std::size_t MapData::probe(std::string_view key, std::size_t hash) const {
  const auto& table = index_->table;
  const std::size_t mask = table.size() - 1;
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  std::size_t i = hash & mask;
  while (table[i].first != 0 && (table[i].second != tag || entries[table[i].first - 1].key != key)) {
    i = (i + 1) & mask;
  }
  return i;
}

void MapData::rebuild_index() {
  if (!index_) index_ = std::make_unique<Index>();
  std::size_t size = 32;
  while (size < entries.size() * 2) size *= 2;
  index_->table.assign(size, {0, 0});
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const std::size_t hash = std::hash<std::string_view>{}(entries[e].key);
    index_->table[probe(entries[e].key, hash)] = {static_cast<std::uint32_t>(e + 1),
                                                  static_cast<std::uint32_t>(hash >> 32)};
  }
}

void MapData::sort_keys() const {
  // Sorting a million keys by comparing strings reads scattered entries at every step. The first 8
  // bytes as a big-endian number (0-padded) order keys the same way wherever they differ, so only
  // keys sharing that prefix have their entries read.
  struct Item {
    std::uint64_t prefix;
    std::uint32_t entry;
  };
  std::vector<Item> items(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& key = entries[i].key;
    std::uint64_t prefix = 0;
    for (std::size_t b = 0; b < 8; ++b) {
      prefix = (prefix << 8) | (b < key.size() ? static_cast<std::uint8_t>(key[b]) : 0u);
    }
    items[i] = {prefix, static_cast<std::uint32_t>(i)};
  }
  std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return entries[a.entry].key < entries[b.entry].key;
  });
  auto& order = index_->sorted;
  order.resize(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) order[i] = items[i].entry;
  index_->sorted_valid = true;
}

const MapEntry* MapData::find(std::string_view key) const {
  if (!index_) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].key == key) return &entries[i];
    }
    return nullptr;
  }
  // A caller that has just listed the keys mostly reads them back in that order: the next key of the
  // order is checked before the hash table, whose scattered places miss the cache in a large map.
  auto& next = index_->next_read;
  if (next < index_->sorted.size()) {
    while (next < index_->sorted.size() && entries[index_->sorted[next]].slots.empty()) ++next;
    if (next < index_->sorted.size() && entries[index_->sorted[next]].key == key) {
      return &entries[index_->sorted[next++]];
    }
    next = SIZE_MAX;
  }
  const std::uint32_t slot = index_->table[probe(key, std::hash<std::string_view>{}(key))].first;
  return slot == 0 ? nullptr : &entries[slot - 1];
}

void MapData::expect_sorted_reads() const {
  if (index_ && index_->sorted_valid) index_->next_read = 0;
}

MapEntry* MapData::find(std::string_view key) {
  return const_cast<MapEntry*>(static_cast<const MapData*>(this)->find(key));
}

MapEntry& MapData::find_or_add(std::string_view key) {
  if (!index_) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].key == key) return entries[i];
    }
    MapEntry& added = entries.push_back(MapEntry{std::string(key), {}});
    if (entries.size() > kIndexFrom) rebuild_index();
    return added;
  }
  const std::size_t hash = std::hash<std::string_view>{}(key);
  std::size_t place = probe(key, hash);
  if (index_->table[place].first != 0) return entries[index_->table[place].first - 1];
  MapEntry& added = entries.push_back(MapEntry{std::string(key), {}});
  index_->sorted_valid = false;
  index_->next_read = SIZE_MAX;
  if (entries.size() * 2 > index_->table.size()) {
    rebuild_index();
  } else {
    index_->table[place] = {static_cast<std::uint32_t>(entries.size()), static_cast<std::uint32_t>(hash >> 32)};
  }
  return added;
}

std::optional<std::uint32_t> IdIndex::find(OpKey id) const {
  if (table_.empty()) return std::nullopt;
  const std::size_t mask = table_.size() - 1;
  for (std::size_t i = home(id);; i = (i + 1) & mask) {
    const Place& p = table_[i];
    if (p.counter == 0) return std::nullopt;
    if (p.counter == id.counter && p.actor == id.actor) return p.value;
  }
}

bool IdIndex::insert(OpKey id, std::uint32_t value) {
  if ((size_ + 1) * 2 > table_.size()) {
    LargeVector<Place> old = std::move(table_);
    table_.assign(std::max<std::size_t>(64, old.size() * 2), Place{});
    size_ = 0;
    for (const auto& p : old) {
      if (p.counter != 0) insert(OpKey{p.counter, p.actor}, p.value);
    }
  }
  const std::size_t mask = table_.size() - 1;
  for (std::size_t i = home(id);; i = (i + 1) & mask) {
    Place& p = table_[i];
    if (p.counter == id.counter && p.actor == id.actor) return false;
    if (p.counter == 0) {
      p = Place{id.counter, id.actor, value};
      ++size_;
      return true;
    }
  }
}

std::uint32_t ListData::place_in(std::uint32_t p, std::uint32_t child) const {
  const Node& n = nodes_[p];
  return static_cast<std::uint32_t>(std::find(n.child, n.child + n.count, child) - n.child);
}

std::optional<ListData::Handle> ListData::find(OpKey id) const {
  if (!indexed_) {
    for (std::size_t h = 0; h < elems_.size(); ++h) ids_.insert(elems_[h].id, static_cast<Handle>(h));
    indexed_ = true;
  }
  return ids_.find(id);
}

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

void ListData::visibility_changed(Handle h, int delta) {
  live_ = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(live_) + delta);
  auto add = [delta](std::uint32_t& count) {
    count = static_cast<std::uint32_t>(static_cast<std::int64_t>(count) + delta);
  };
  std::uint32_t node = leaf_of_[h];
  add(nodes_[node].live[place_of(h)]);
  for (; nodes_[node].parent != kNone; node = nodes_[node].parent) add(nodes_[nodes_[node].parent].live[nodes_[node].slot]);
}

State::State() { objects.emplace_back(); }

std::uint32_t State::intern(const ActorId& actor) {
  auto [it, added] = actor_index_.emplace(actor, static_cast<std::uint32_t>(actors.size()));
  if (added) actors.push_back(actor);
  return it->second;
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

std::optional<std::uint32_t> State::find_object(OpKey id) const {
  if (id.counter == 0) return 0;
  return object_index_.find(id);
}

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

Value State::value_of(const Slot& slot) const {
  if (!slot.is_object) return slot.scalar;
  const ObjId id = public_id(slot.id);
  remember(id, slot.object);
  return ObjectRef{id, slot.type};
}

int State::assign(Register& slots, std::span<const OpKey> preds, std::optional<Slot> slot) const {
  return slots.assign(preds, std::move(slot), [this](OpKey a, OpKey b) { return less(a, b); });
}

bool State::insert_after(ListData& list, OpKey ref, Slot slot) const {
  std::optional<ListData::Handle> after;
  if (ref.counter != 0) {
    after = list.find(ref);
    if (!after) return false;
  }
  ListElem elem{slot.id, {}};
  elem.slots.set(std::move(slot));
  list.insert_after(after, std::move(elem), [this](OpKey a, OpKey b) { return less(a, b); });
  return true;
}

void State::insert_after(ListData& list, const std::optional<ListData::Place>& ref, Slot slot) const {
  ListElem elem{slot.id, {}};
  elem.slots.set(std::move(slot));
  list.insert_after(ref, std::move(elem), [this](OpKey a, OpKey b) { return less(a, b); });
}

std::uint32_t State::create_object(OpKey id, ObjType type) {
  const auto next = static_cast<std::uint32_t>(objects.size());
  if (!object_index_.insert(id, next)) return *object_index_.find(id);
  auto& obj = objects.emplace_back();
  obj.id = id;
  obj.type = type;
  if (type == ObjType::List) obj.list_data = std::make_unique<ListData>();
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

void State::apply(const Change& change) {
  std::vector<std::uint32_t> global;
  global.reserve(change.actors.size());
  for (const auto& actor : change.actors) global.push_back(intern(actor));
  auto key_of = [&](LocalId id) { return OpKey{id.counter, id.counter == 0 ? 0 : global[id.actor]}; };

  OpCursor cursor;
  if (!cursor.open(change.ops, change.actors.size())) return;
  DecodedOp op;
  std::vector<OpKey> preds;
  for (std::uint64_t i = 0; i < cursor.count(); ++i) {
    const OpKey id{change.start_op + i, global[0]};
    if (!cursor.next(id.counter, op)) return;
    const auto target = find_object(key_of(op.obj));
    if (!target) continue;
    preds.clear();
    for (const auto& pred : op.preds) preds.push_back(key_of(pred));
    const auto made = made_type(op.kind);
    std::optional<Slot> slot;
    if (op.kind != OpKind::Delete) {
      slot.emplace();
      slot->id = id;
      if (made) {
        slot->is_object = true;
        slot->type = *made;
        slot->object = create_object(id, *made);  // references to objects stay valid
      } else {
        slot->scalar = to_scalar(op.value);
      }
    }
    Object& obj = objects[*target];
    if (op.elem_key) {
      if (obj.type != ObjType::List) continue;
      if (op.insert) {
        if (!insert_after(obj.list(), key_of(op.elem), std::move(*slot))) continue;
      } else {
        auto pos = obj.list().find(key_of(op.elem));
        if (!pos) continue;
        const int delta = assign(obj.list().elem(*pos).slots, preds, std::move(slot));
        if (delta != 0) obj.list().visibility_changed(*pos, delta);
      }
    } else {
      if (obj.type == ObjType::List) continue;
      MapEntry& entry = obj.map.find_or_add(op.key);
      const int delta = assign(entry.slots, preds, std::move(slot));
      obj.map.live = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(obj.map.live) + delta);
    }
  }
}

}  // namespace crdt::detail
