#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>


#include "crdt/parts.h"

#include "document_impl.h"
#include "messages.h"

namespace crdt {

using detail::ChangeFault;
using detail::OpEncoder;
using detail::OpKey;
using detail::OpKind;
using detail::Slot;
using detail::State;

namespace {

namespace msg = detail::msg;

Error error(const char* text) { return Error{text}; }

bool text_ok(const Scalar& value) {
  const auto* s = std::get_if<std::string>(&value);
  return s == nullptr || detail::valid_utf8(*s);
}

OpKind make_kind(ObjType type) {
  switch (type) {
    case ObjType::Map: return OpKind::MakeMap;
    case ObjType::List: return OpKind::MakeList;
    case ObjType::Table: return OpKind::MakeTable;
  }
  return OpKind::MakeMap;
}

OpEncoder::GlobalId global(OpKey k) { return {k.counter, k.actor}; }

// The ids of a register's values, the predecessors of the operation that supersedes them. A register
// holds one value unless writes were concurrent, so one id is kept in place: a bulk write of half a
// million cells then allocates nothing per write for them.
class PredIds {
 public:
  explicit PredIds(const detail::Register& slots) {
    if (slots.size() <= 1) {
      for (const auto& slot : slots) one_[count_++] = global(slot.id);
      return;
    }
    many_.reserve(slots.size());
    for (const auto& slot : slots) many_.push_back(global(slot.id));
  }
  std::span<const OpEncoder::GlobalId> ids() const {
    return many_.empty() ? std::span<const OpEncoder::GlobalId>(one_.data(), count_) : std::span(many_);
  }

 private:
  std::array<OpEncoder::GlobalId, 1> one_{};
  std::size_t count_ = 0;
  std::vector<OpEncoder::GlobalId> many_;
};

}  // namespace

std::string ObjId::to_text() const {
  if (is_root()) return "_root";
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, counter).ptr;
  std::string out(buf, end);
  out += '@';
  static constexpr char kHex[] = "0123456789abcdef";
  for (auto b : actor.bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

namespace detail {

void History::add(ChangePtr change) {
  const auto& c = *change;
  for (const auto& dep : c.deps) {
    auto it = std::lower_bound(heads.begin(), heads.end(), dep);
    if (it != heads.end() && *it == dep) heads.erase(it);
  }
  heads.insert(std::lower_bound(heads.begin(), heads.end(), c.hash), c.hash);
  auto& clock = clocks[c.actors[0]];
  clock.seq = c.seq;
  clock.max_op = std::max(clock.max_op, c.max_op());
  max_op = std::max(max_op, c.max_op());
  index.emplace(c.hash, static_cast<std::uint32_t>(log.size()));
  log.push_back(std::move(change));
}

}  // namespace detail

namespace detail {

State& DocumentCore::st() const {
  if (!state) {
    state = std::make_unique<State>();
    std::uint64_t made = 0;
    for (const auto& change : history.log) made += change->made;
    state->reserve_objects(static_cast<std::size_t>(made));
    for (const auto& change : history.log) state->apply(*change);
  }
  return *state;
}

void DocumentCore::commit() {
  if (!held) commit_now();
}

void DocumentCore::discard() {
  if (!tx) return;
  const bool wrote = tx->count() > 0;
  tx.reset();
  // The operations are already applied to the state and cannot be taken back one by one; the
  // history still holds everything else, so the state is rebuilt from it when next read.
  if (wrote) state.reset();
}

void DocumentCore::commit_now() {
  if (!tx || tx->count() == 0) {
    tx.reset();
    return;
  }
  auto change = std::make_shared<detail::Change>();
  for (auto g : tx->actors()) change->actors.push_back(state->actors[g]);
  change->seq = history.clocks[self].seq + 1;
  change->start_op = tx_start;
  change->deps = history.heads;
  change->op_count = tx->count();
  change->made = tx->made();
  change->ops = tx->finish();
  change->hash = detail::compute_hash(*change);
  tx.reset();
  history.add(std::move(change));
}

}  // namespace detail

namespace {

// The items of a bulk write into one map, asked for a few ahead of their writing, with the place where
// the large map's index looks each item's key up fetched then: keys wait for memory side by side, not
// one after another. `at(i)` is the item to write now; `done(i)` once it is written. Fetching the
// entries and the cell maps ahead as well takes more look-ups than it saves waits.
template <class Item>
class Ahead {
 public:
  template <class Ask, class KeyOf>
  Ahead(const State& s, std::uint32_t map, std::size_t count, const Ask& ask, const KeyOf& key_of)
      : s_(s), map_(map), count_(count), ask_(ask), key_of_(key_of) {
    for (std::size_t i = 0; i < std::min(count, kAhead); ++i) take(i);
  }
  const Item& at(std::size_t i) const { return items_[i % kAhead]; }
  void done(std::size_t i) {
    if (i + kAhead < count_) take(i + kAhead);
  }

 private:
  static constexpr std::size_t kAhead = 16;
  void take(std::size_t i) {
    Item& item = items_[i % kAhead];
    ask_(i, item);
    s_.prefetch_key(map_, key_of_(item));
  }
  const State& s_;
  std::uint32_t map_;
  std::size_t count_;
  std::function<void(std::size_t, Item&)> ask_;
  std::function<std::string_view(const Item&)> key_of_;
  std::array<Item, kAhead> items_;
};

// The writing side of a document: every write is one operation appended to the open transaction
// and applied to the state at once, so reads in the same transaction see it.
struct Writer {
  detail::DocumentCore& d;
  State& s;

  explicit Writer(detail::DocumentCore& impl) : d(impl), s(impl.st()) {}

  OpKey begin_op() {
    // The author is interned once per transaction: the state's actor table only grows while it is open.
    if (!d.tx) {
      d.tx.emplace(s.intern(d.self));
      d.tx_start = d.history.max_op + 1;
    }
    return OpKey{d.tx_start + d.tx->count(), d.tx->author()};
  }

  Result<std::uint32_t> resolve(const ObjId& id, bool want_list) const {
    auto obj = s.find_object(id);
    if (!obj) return tl::make_unexpected(error(msg::kNoObject));
    const bool is_list = s.objects[*obj].type == ObjType::List;
    if (is_list != want_list) return tl::make_unexpected(error(want_list ? msg::kNotList : msg::kNotMap));
    return *obj;
  }

  // A put's value is moved into the state once encoded.
  Result<OpKey> map_write(const ObjId& map, std::string_view key, OpKind kind, Scalar* value,
                          ObjType type = ObjType::Map) {
    if (!detail::valid_utf8(key) || (value != nullptr && !text_ok(*value)))
      return tl::make_unexpected(error(msg::kBadText));
    auto obj = resolve(map, false);
    if (!obj) return tl::make_unexpected(obj.error());
    detail::MapEntry* entry = nullptr;
    if (kind == OpKind::Delete) {
      entry = const_cast<detail::MapEntry*>(s.find_entry(*obj, key));
      if (entry == nullptr || entry->slots.empty()) return OpKey{};
    } else {
      entry = &s.entry_for(*obj, key);
    }
    return write_entry(*obj, *entry, key, kind, value, type);
  }

  // The map the key's winning value is, else a new map put there: the key is looked up once for both.
  Result<ObjId> map_at(const ObjId& map, std::string_view key) {
    if (!detail::valid_utf8(key)) return tl::make_unexpected(error(msg::kBadText));
    auto obj = resolve(map, false);
    if (!obj) return tl::make_unexpected(obj.error());
    const std::uint32_t inner = inner_map(*obj, key);
    // Remembered, so that the writes into the map that follow find it without a look-up.
    const ObjId id = s.public_id(s.objects[inner].id);
    s.remember(id, inner);
    return id;
  }

  // Writes into an entry of the map at object position `obj` that `map_write` found or added.
  OpKey write_entry(std::uint32_t obj, detail::MapEntry& entry, std::string_view key, OpKind kind, Scalar* value,
                    ObjType type) {
    return replace_values(obj, entry, kind != OpKind::Delete, [&](OpKey id, std::span<const OpEncoder::GlobalId> preds) {
      d.tx->add(id.counter, static_cast<std::uint8_t>(kind), global(s.objects[obj].id), key, {}, value, preds);
      // Creating an object adds no key to any map, so `entry` stays where it is.
      return kind == OpKind::Delete ? Slot{} : make_slot(id, kind, value, type);
    });
  }

  // The same for a put of a text.
  void write_text(std::uint32_t obj, detail::MapEntry& entry, std::string_view key, std::string_view text) {
    (void)replace_values(obj, entry, true, [&](OpKey id, std::span<const OpEncoder::GlobalId> preds) {
      d.tx->add_text(id.counter, global(s.objects[obj].id), key, text, preds);
      return s.text_slot(id, text);
    });
  }

  // Supersedes every value of the entry by one operation, which `write(id, preds)` encodes, returning
  // the value it leaves (unless `holds`: a delete).
  template <class Write>
  OpKey replace_values(std::uint32_t obj, detail::MapEntry& entry, bool holds, const Write& write) {
    const PredIds preds(entry.slots);
    const OpKey id = begin_op();
    const bool had = !entry.slots.empty();
    const Slot slot = write(id, preds.ids());
    s.clear(entry.slots);
    if (holds) entry.slots.set(slot);
    s.live_changed(obj, static_cast<int>(holds) - static_cast<int>(had));
    return id;
  }

  // The entry of the map at `obj` under `key` holding a map: the one there, else a new one put there.
  // Returns the inner map's object position.
  std::uint32_t inner_map(std::uint32_t obj, std::string_view key) {
    detail::MapEntry& entry = s.entry_for(obj, key);
    if (entry.slots.empty() || !entry.slots.back().is_object() || entry.slots.back().type() != ObjType::Map) {
      (void)write_entry(obj, entry, key, OpKind::MakeMap, nullptr, ObjType::Map);
    }
    return entry.slots.back().object();
  }

  Result<void> nested_texts(const ObjId& map, std::span<const std::string_view> fields, std::size_t count,
                            const std::function<void(std::size_t, Document::NestedPut&)>& fill) {
    auto obj = resolve(map, false);
    if (!obj) return tl::make_unexpected(obj.error());
    std::vector<bool> field_ok(fields.size());
    for (std::size_t f = 0; f < fields.size(); ++f) field_ok[f] = detail::valid_utf8(fields[f]);
    // Entries are asked for a few ahead of their writing.
    Ahead<Document::NestedPut> ahead(s, *obj, count, [&](std::size_t index, Document::NestedPut& entry) {
      entry.texts.assign(fields.size(), std::nullopt);
      fill(index, entry);
    }, [](const Document::NestedPut& entry) -> std::string_view { return entry.key; });
    for (std::size_t i = 0; i < count; ++i) {
      const Document::NestedPut& entry = ahead.at(i);
      if (!detail::valid_utf8(entry.key)) return tl::make_unexpected(error(msg::kBadText));
      const std::uint32_t inner = inner_map(*obj, entry.key);
      for (std::size_t f = 0; f < fields.size() && f < entry.texts.size(); ++f) {
        if (!entry.texts[f]) continue;
        if (!field_ok[f] || !detail::valid_utf8(*entry.texts[f])) return tl::make_unexpected(error(msg::kBadText));
        write_text(inner, s.entry_for(inner, fields[f]), fields[f], *entry.texts[f]);
      }
      ahead.done(i);
    }
    return {};
  }

  Result<void> delete_keys(const ObjId& map, std::size_t count,
                           const std::function<void(std::size_t, std::string&)>& key_of) {
    auto obj = resolve(map, false);
    if (!obj) return tl::make_unexpected(obj.error());
    Ahead<std::string> ahead(s, *obj, count, key_of, [](const std::string& key) -> std::string_view { return key; });
    for (std::size_t i = 0; i < count; ++i) {
      const std::string& key = ahead.at(i);
      if (!detail::valid_utf8(key)) return tl::make_unexpected(error(msg::kBadText));
      auto* entry = const_cast<detail::MapEntry*>(s.find_entry(*obj, key));
      if (entry != nullptr && !entry->slots.empty()) (void)write_entry(*obj, *entry, key, OpKind::Delete, nullptr, ObjType::Map);
      ahead.done(i);
    }
    return {};
  }

  Result<OpKey> list_insert(const ObjId& list, std::size_t index, OpKind kind, Scalar* value,
                            ObjType type = ObjType::Map) {
    if (value != nullptr && !text_ok(*value)) return tl::make_unexpected(error(msg::kBadText));
    auto obj = resolve(list, true);
    if (!obj) return tl::make_unexpected(obj.error());
    auto& data = s.list(*obj);
    if (index > data.live()) return tl::make_unexpected(error(msg::kOutOfRange));
    OpKey ref{};
    std::optional<detail::ListData::Place> after;
    if (index > 0) {
      after = data.visible_place(index - 1);
      ref = after->id;
    }
    const OpKey id = begin_op();
    d.tx->add(id.counter, static_cast<std::uint8_t>(kind) | detail::kInsertFlag | detail::kElemKeyFlag,
              global(s.objects[*obj].id), {}, global(ref), value, {});
    s.insert_after(data, after, make_slot(id, kind, value, type));
    return id;
  }

  Result<void> list_delete(const ObjId& list, std::size_t index) {
    auto obj = resolve(list, true);
    if (!obj) return tl::make_unexpected(obj.error());
    auto& data = s.list(*obj);
    const auto pos = data.visible(index);
    if (!pos) return tl::make_unexpected(error(msg::kOutOfRange));
    auto& elem = data.elem(*pos);
    const PredIds preds(elem.slots);
    const OpKey id = begin_op();
    d.tx->add(id.counter, static_cast<std::uint8_t>(OpKind::Delete) | detail::kElemKeyFlag, global(s.objects[*obj].id),
              {}, global(elem.id), nullptr, preds.ids());
    s.clear(elem.slots);
    data.visibility_changed(*pos, -1);
    return {};
  }

  Slot make_slot(OpKey id, OpKind kind, const Scalar* value, ObjType type) {
    if (kind == OpKind::Put) return s.scalar_slot(id, *value);
    return Slot::of_object(id, type, s.create_object(id, type));
  }
};

}  // namespace

Document::Document() : Document(ActorId{detail::random_actor_bytes()}) {}

Document::Document(ActorId actor) : impl_(std::make_unique<Impl>()) { impl_->self = actor; }

Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

Result<std::optional<Value>> Document::get(const ObjId& map, std::string_view key) const {
  const State& s = impl_->st();
  auto obj = s.find_object(map);
  if (!obj) return tl::make_unexpected(error(msg::kNoObject));
  if (s.objects[*obj].type == ObjType::List) return tl::make_unexpected(error(msg::kNotMap));
  const auto* entry = s.find_entry(*obj, key);
  if (entry == nullptr || entry->slots.empty()) return std::optional<Value>{};
  return std::optional<Value>{s.value_of(entry->slots.back())};
}

Result<std::optional<Value>> Document::get(const ObjId& list, std::size_t index) const {
  const State& s = impl_->st();
  auto obj = s.find_object(list);
  if (!obj) return tl::make_unexpected(error(msg::kNoObject));
  if (s.objects[*obj].type != ObjType::List) return tl::make_unexpected(error(msg::kNotList));
  const auto& data = s.list(*obj);
  const auto pos = data.visible(index);
  if (!pos) return tl::make_unexpected(error(msg::kOutOfRange));
  return std::optional<Value>{s.value_of(data.elem(*pos).slots.back())};
}

Result<std::vector<Value>> Document::get_all(const ObjId& map, std::string_view key) const {
  const State& s = impl_->st();
  auto obj = s.find_object(map);
  if (!obj) return tl::make_unexpected(error(msg::kNoObject));
  if (s.objects[*obj].type == ObjType::List) return tl::make_unexpected(error(msg::kNotMap));
  std::vector<Value> out;
  if (const auto* entry = s.find_entry(*obj, key)) {
    out.reserve(entry->slots.size());
    for (const auto& slot : entry->slots) out.push_back(s.value_of(slot));
  }
  return out;
}

Result<std::vector<std::string>> Document::keys(const ObjId& map) const {
  const State& s = impl_->st();
  auto obj = s.find_object(map);
  if (!obj) return tl::make_unexpected(error(msg::kNoObject));
  if (s.objects[*obj].type == ObjType::List) return tl::make_unexpected(error(msg::kNotMap));
  std::vector<std::string> out;
  out.reserve(s.map_live(*obj));
  s.for_each_sorted(*obj, [&](const detail::MapEntry& entry) {
    if (!entry.slots.empty()) out.emplace_back(entry.key.view());
  });
  s.expect_sorted_reads(*obj);
  return out;
}

Result<void> Document::for_each_entry(
    const ObjId& map, const std::function<void(std::string_view key, const Value& value)>& visit) const {
  const State& s = impl_->st();
  auto obj = s.find_object(map);
  if (!obj) return tl::make_unexpected(error(msg::kNoObject));
  if (s.objects[*obj].type == ObjType::List) return tl::make_unexpected(error(msg::kNotMap));
  s.for_each_sorted(*obj, [&](const detail::MapEntry& entry) {
    if (!entry.slots.empty()) visit(entry.key.view(), s.value_of(entry.slots.back()));
  });
  return {};
}

Result<std::optional<std::string_view>> Document::get_text(const ObjId& map, std::string_view key) const {
  const State& s = impl_->st();
  auto obj = s.find_object(map);
  if (!obj) return tl::make_unexpected(error(msg::kNoObject));
  if (s.objects[*obj].type == ObjType::List) return tl::make_unexpected(error(msg::kNotMap));
  const auto* entry = s.find_entry(*obj, key);
  if (entry == nullptr || entry->slots.empty()) return std::optional<std::string_view>{};
  return entry->slots.back().text();
}

namespace {

// A map of more entries than this is read in parts of at least this many entries, at most this many at once.
constexpr std::size_t kNestedPerPart = 32768;
constexpr std::size_t kMaxNestedParts = 8;

std::atomic<PartsRunner> g_parts_runner{nullptr};

}  // namespace

void set_parts_runner(PartsRunner runner) { g_parts_runner.store(runner, std::memory_order_relaxed); }

namespace {

// Memory a large write is about to fill, touched first in a few parts at once when a parts runner is set:
// the system clears each new page as it is first touched, which for a sheet of a million cells is a good
// share of the write, and parts clear theirs side by side. Touching writes a zero into memory that holds
// nothing yet.
void fault_in(std::span<const std::span<std::uint8_t>> blocks) {
  constexpr std::size_t kPage = 4096;
  constexpr std::size_t kPartsFrom = std::size_t{4} << 20;
  const PartsRunner runner = g_parts_runner.load(std::memory_order_relaxed);
  std::size_t total = 0;
  for (const auto& block : blocks) total += block.size();
  if (runner == nullptr || total < kPartsFrom) return;
  constexpr std::size_t kParts = kMaxNestedParts;
  runner(kParts, [&](std::size_t part) {
    // Part `part` takes every page whose running number is `part` modulo the parts, in runs of 2 MiB.
    constexpr std::size_t kRun = std::size_t{2} << 20;
    std::size_t at = 0;
    for (const auto& block : blocks) {
      for (std::size_t from = 0; from < block.size(); from += kRun, ++at) {
        if (at % kParts != part) continue;
        const std::size_t to = std::min(block.size(), from + kRun);
        for (std::size_t b = from; b < to; b += kPage) block[b] = 0;
      }
    }
  });
}

}  // namespace

Result<void> Document::visit_nested_texts(const ObjId& map, std::span<const std::string_view> fields,
                                          const NestedVisitor& visitor) const {
  const State& s = impl_->st();
  auto obj = s.find_object(map);
  if (!obj) return tl::make_unexpected(error(msg::kNoObject));
  if (s.objects[*obj].type == ObjType::List) return tl::make_unexpected(error(msg::kNotMap));
  const std::size_t added = s.added_count(*obj);
  const std::size_t width = fields.size();
  // Entries in the order they were added, a large map's in a few consecutive stretches at once: the
  // inner maps are reached through the slots' object positions, without looking their ids up.
  const PartsRunner runner = g_parts_runner.load(std::memory_order_relaxed);
  const std::size_t parts = runner ? std::clamp<std::size_t>(added / kNestedPerPart, 1, kMaxNestedParts) : 1;
  const std::size_t step = (added + parts - 1) / parts;
  visitor.start(parts, step);
  const auto read_part = [&](std::size_t part) {
    std::vector<std::optional<std::string_view>> texts(width);
    const std::size_t begin = part * step;
    s.for_each_added(*obj, begin, std::min(added, begin + step), [&](const detail::MapEntry& entry) {
      if (entry.slots.empty()) return;
      const Slot& slot = entry.slots.back();
      if (!slot.is_object() || slot.type() != ObjType::Map) return;
      for (std::size_t field = 0; field < width; ++field) {
        const auto* held = s.find_entry(slot.object(), fields[field]);
        texts[field] = held == nullptr || held->slots.empty() ? std::nullopt : held->slots.back().text();
      }
      visitor.visit(part, entry.key.view(), texts);
    });
  };
  if (parts > 1) {
    runner(parts, read_part);
  } else {
    read_part(0);
  }
  return {};
}

Result<Document::NestedTexts> Document::nested_texts(const ObjId& map,
                                                    std::span<const std::string_view> fields) const {
  NestedTexts out;
  const std::size_t width = fields.size();
  std::size_t step = 0;
  std::vector<std::size_t> taken;
  // Each stretch from the start of its own stretch of the lists, then the stretches closed up.
  NestedVisitor visitor;
  visitor.start = [&](std::size_t stretches, std::size_t most) {
    step = most;
    taken.assign(stretches, 0);
    out.keys.resize(stretches * most);
    out.texts.resize(stretches * most * width);
  };
  visitor.visit = [&](std::size_t stretch, std::string_view key, std::span<const std::optional<std::string_view>> texts) {
    const std::size_t at = stretch * step + taken[stretch]++;
    out.keys[at] = key;
    std::copy(texts.begin(), texts.end(), out.texts.begin() + static_cast<std::ptrdiff_t>(at * width));
  };
  if (auto visited = visit_nested_texts(map, fields, visitor); !visited) return tl::make_unexpected(visited.error());
  std::size_t kept = taken.empty() ? 0 : taken[0];
  for (std::size_t part = 1; part < taken.size(); ++part) {
    const auto from = static_cast<std::ptrdiff_t>(part * step);
    std::copy_n(out.keys.begin() + from, taken[part], out.keys.begin() + static_cast<std::ptrdiff_t>(kept));
    std::copy_n(out.texts.begin() + from * static_cast<std::ptrdiff_t>(width), taken[part] * width,
                out.texts.begin() + static_cast<std::ptrdiff_t>(kept * width));
    kept += taken[part];
  }
  out.keys.resize(kept);
  out.texts.resize(kept * width);
  return out;
}

Result<std::size_t> Document::length(const ObjId& obj) const {
  const State& s = impl_->st();
  auto found = s.find_object(obj);
  if (!found) return tl::make_unexpected(error(msg::kNoObject));
  return s.objects[*found].type == ObjType::List ? s.list(*found).live() : s.map_live(*found);
}

Result<ObjType> Document::object_type(const ObjId& obj) const {
  const State& s = impl_->st();
  auto found = s.find_object(obj);
  if (!found) return tl::make_unexpected(error(msg::kNoObject));
  return s.objects[*found].type;
}

Result<void> Document::put(const ObjId& map, std::string_view key, Scalar value) {
  auto id = Writer(*impl_).map_write(map, key, OpKind::Put, &value);
  if (!id) return tl::make_unexpected(id.error());
  return {};
}

Result<ObjId> Document::put_object(const ObjId& map, std::string_view key, ObjType type) {
  Writer w(*impl_);
  auto id = w.map_write(map, key, make_kind(type), nullptr, type);
  if (!id) return tl::make_unexpected(id.error());
  return w.s.public_id(*id);
}

Result<ObjId> Document::get_or_put_map(const ObjId& map, std::string_view key) { return Writer(*impl_).map_at(map, key); }

Result<void> Document::reserve_maps(const ObjId& map, std::size_t count) {
  State& s = impl_->st();
  auto obj = s.find_object(map);
  if (!obj) return tl::make_unexpected(error(msg::kNoObject));
  if (s.objects[*obj].type == ObjType::List) return tl::make_unexpected(error(msg::kNotMap));
  std::vector<std::span<std::uint8_t>> fresh;
  s.reserve_keys(*obj, count, [&](std::span<std::uint8_t> bytes) { fresh.push_back(bytes); });
  s.reserve_objects(count);
  fault_in(fresh);
  return {};
}

Result<void> Document::reserve_new_maps(const ObjId& map, std::size_t count) {
  State& s = impl_->st();
  auto obj = s.find_object(map);
  if (!obj) return tl::make_unexpected(error(msg::kNoObject));
  if (s.objects[*obj].type == ObjType::List) return tl::make_unexpected(error(msg::kNotMap));
  std::vector<std::span<std::uint8_t>> fresh;
  s.reserve_new_maps(*obj, count, [&](std::span<std::uint8_t> bytes) { fresh.push_back(bytes); });
  s.reserve_objects(count);
  fault_in(fresh);
  return {};
}

Result<void> Document::put_nested_texts(const ObjId& map, std::span<const std::string_view> fields, std::size_t count,
                                        const std::function<void(std::size_t index, NestedPut& entry)>& fill) {
  return Writer(*impl_).nested_texts(map, fields, count, fill);
}

Result<void> Document::delete_keys(const ObjId& map, std::size_t count,
                                   const std::function<void(std::size_t index, std::string& key)>& key_of) {
  return Writer(*impl_).delete_keys(map, count, key_of);
}

Result<void> Document::insert(const ObjId& list, std::size_t index, Scalar value) {
  auto id = Writer(*impl_).list_insert(list, index, OpKind::Put, &value);
  if (!id) return tl::make_unexpected(id.error());
  return {};
}

Result<ObjId> Document::insert_object(const ObjId& list, std::size_t index, ObjType type) {
  Writer w(*impl_);
  auto id = w.list_insert(list, index, make_kind(type), nullptr, type);
  if (!id) return tl::make_unexpected(id.error());
  return w.s.public_id(*id);
}

Result<void> Document::delete_key(const ObjId& map, std::string_view key) {
  auto id = Writer(*impl_).map_write(map, key, OpKind::Delete, nullptr);
  if (!id) return tl::make_unexpected(id.error());
  return {};
}

Result<void> Document::delete_index(const ObjId& list, std::size_t index) {
  return Writer(*impl_).list_delete(list, index);
}

void Document::commit() { impl_->commit(); }

Heads Document::heads() {
  impl_->commit();
  return impl_->history.heads;
}

const ActorId& Document::actor() const { return impl_->self; }

Document Document::fork() { return fork_with_actor(ActorId{detail::random_actor_bytes()}); }

Document Document::fork_with_actor(ActorId actor) {
  impl_->commit();
  Document copy(actor);
  copy.impl_->history = impl_->history;
  return copy;
}

Result<void> Document::merge(Document& other) {
  if (impl_->held) return tl::make_unexpected(error(msg::kOpenTransaction));
  impl_->commit();
  if (&other == this) return {};
  other.impl_->commit();
  auto& mine = impl_->history;
  const auto& theirs = other.impl_->history;

  // Walk back from the other side's heads to the changes this document lacks.
  std::vector<std::uint32_t> missing;
  std::vector<bool> seen(theirs.log.size(), false);
  std::vector<std::uint32_t> stack;
  for (const auto& head : theirs.heads) {
    if (!mine.contains(head)) stack.push_back(theirs.index.at(head));
  }
  while (!stack.empty()) {
    const auto i = stack.back();
    stack.pop_back();
    if (seen[i]) continue;
    seen[i] = true;
    missing.push_back(i);
    for (const auto& dep : theirs.log[i]->deps) {
      if (mine.contains(dep)) continue;
      auto it = theirs.index.find(dep);
      if (it == theirs.index.end()) return tl::make_unexpected(error(msg::kMissingDep));
      stack.push_back(it->second);
    }
  }
  if (missing.empty()) return {};
  std::sort(missing.begin(), missing.end());  // the other log's order puts dependencies first

  // Check everything before touching anything, so a refused merge changes nothing.
  std::unordered_set<ChangeHash, detail::ChangeHashHasher> batch;
  auto clocks = mine.clocks;
  for (auto i : missing) {
    const auto& change = *theirs.log[i];
    const auto fault = detail::History::check(
        change, clocks, [&](const ChangeHash& h) { return mine.contains(h) || batch.contains(h); });
    switch (fault) {
      case ChangeFault::None: break;
      case ChangeFault::MissingDependency: return tl::make_unexpected(error(msg::kMissingDep));
      case ChangeFault::Conflict: return tl::make_unexpected(error(msg::kConflict));
      case ChangeFault::BadCounters: return tl::make_unexpected(error(msg::kBadCounters));
    }
    auto& clock = clocks[change.actors[0]];
    clock.seq = change.seq;
    clock.max_op = change.max_op();
    batch.insert(change.hash);
  }
  for (auto i : missing) {
    if (impl_->state) impl_->state->apply(*theirs.log[i]);
    mine.add(theirs.log[i]);
  }
  return {};
}

Transaction::Transaction(Document& doc) : impl_(doc.impl_.get()) {
  if (impl_->held) {
    std::fputs("crdt: a transaction is already open on this document\n", stderr);
    std::abort();
  }
  impl_->commit();
  impl_->held = true;
}

Transaction::~Transaction() {
  if (impl_ == nullptr) return;
  impl_->discard();
  impl_->held = false;
}

void Transaction::commit() {
  if (impl_ == nullptr) return;
  impl_->held = false;
  impl_->commit_now();
  impl_ = nullptr;
}

}  // namespace crdt
