#include "kesp_ui/search_catalog.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <stdexcept>
#include <thread>
#include <utility>
#include <unordered_map>

#include <support/thread.h>

#include "utf8.h"

namespace kesp_ui::search::provider {
namespace {

// How well one query token matches a result: the whole of one of its tokens, the start of one, inside
// one.
enum Match : int { kNone = 0, kInside = 1, kStart = 2, kWhole = 3 };

// A query token of fewer characters matches only the start of a token: inside words it would match
// nearly everything.
constexpr std::size_t kGramLength = 3;

struct Ranked {
  int score;
  std::uint32_t slot;
};

// The distinct tokens (by hash: only their count is ever read), grams and token starts of a normalised
// text, in no particular order.
struct TextCut {
  std::vector<std::uint64_t> tokens;
  std::vector<std::uint64_t> grams;
  std::vector<std::uint64_t> starts;
};

// A token start of one character packs it below a marker that no character reaches; one of two
// characters packs both.
constexpr std::uint64_t kOneCharacter = std::uint64_t{0x1FFFFF} << 21;

template <typename T>
void sort_unique(std::vector<T>& items) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
}

std::uint64_t token_hash(std::string_view token) { return std::hash<std::string_view>{}(token); }

void cut_text(std::string_view normalized, TextCut& cut) {
  cut.tokens.clear();
  cut.grams.clear();
  cut.starts.clear();
  for (std::size_t start = 0; start < normalized.size();) {
    const std::size_t end = std::min(normalized.find(' ', start), normalized.size());
    const std::string_view token = normalized.substr(start, end - start);
    start = end + 1;
    if (token.empty()) continue;
    cut.tokens.push_back(token_hash(token));
    std::uint64_t window = 0;  // the last three characters, 21 bits each
    std::size_t count = 0;
    for (std::size_t i = 0; i < token.size();) {
      const support::Utf8Char c = support::utf8_char_at(token, i);
      i += c.length;
      window = ((window << 21) | c.scalar) & ((std::uint64_t{1} << 63) - 1);
      ++count;
      if (count == 1) cut.starts.push_back(kOneCharacter | c.scalar);
      if (count == 2) cut.starts.push_back(window);
      if (count >= 3) cut.grams.push_back(window);
    }
  }
  sort_unique(cut.tokens);
  sort_unique(cut.grams);
  sort_unique(cut.starts);
}

// The token start a query token of one or two characters stands for.
std::uint64_t token_start(std::string_view token) {
  std::uint64_t key = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < token.size(); ++count) {
    const support::Utf8Char c = support::utf8_char_at(token, i);
    i += c.length;
    key = (key << 21) | c.scalar;
  }
  return count == 1 ? kOneCharacter | key : key;
}

// The grams, token starts and token hashes (sorted) of texts cut one after another, in flat lists: a
// block of thousands of results cut at once costs three lists, not three per result.
class CutTexts {
 public:
  void clear() {
    values_.clear();
    ends_.clear();
  }
  void add(std::string_view normalized, TextCut& scratch) {
    cut_text(normalized, scratch);
    values_.insert(values_.end(), scratch.grams.begin(), scratch.grams.end());
    ends_.push_back(values_.size());
    values_.insert(values_.end(), scratch.starts.begin(), scratch.starts.end());
    ends_.push_back(values_.size());
    values_.insert(values_.end(), scratch.tokens.begin(), scratch.tokens.end());
    ends_.push_back(values_.size());
  }
  // A text that has nothing (a result not held before has no old cut).
  void add_nothing() { ends_.insert(ends_.end(), 3, values_.size()); }

  std::span<const std::uint64_t> grams(std::size_t text) const { return part(3 * text); }
  std::span<const std::uint64_t> starts(std::size_t text) const { return part(3 * text + 1); }
  std::span<const std::uint64_t> tokens(std::size_t text) const { return part(3 * text + 2); }

 private:
  std::span<const std::uint64_t> part(std::size_t at) const {
    const std::size_t begin = at == 0 ? 0 : ends_[at - 1];
    return {values_.data() + begin, ends_[at] - begin};
  }

  std::vector<std::uint64_t> values_;
  std::vector<std::size_t> ends_;
};

}  // namespace

// A result and its normalised text kept in one block, one text after another, with where each ends: a
// catalog of a million cells holds a million of these, and seven strings each (most of them longer than
// fits inside a string) would cost several times the texts themselves. Its tokens, grams and token
// starts are cut from the normalised text again when needed (searching it, or taking it out of the
// lists), which is cheaper than keeping them.
class PackedEntry {
 public:
  PackedEntry() = default;
  PackedEntry(const SearchResult& result, std::string_view normalized) : has_text_(result.text.has_value()) {
    // An action that opens the result names its key: the key is kept once, the action around it.
    std::string_view action = result.action;
    std::string_view action_after;
    if (const std::size_t at = result.key.empty() ? std::string::npos : action.find(result.key);
        at != std::string::npos && at < kNoKey) {
      action_key_at_ = static_cast<std::uint32_t>(at);
      action_after = action.substr(at + result.key.size());
      action = action.substr(0, at);
    }
    // The action's two pieces make one part.
    const std::string_view pieces[kParts + 1] = {result.key, result.group, result.title,
                                                 result.text ? std::string_view(*result.text) : std::string_view(),
                                                 result.indexed_text, action, action_after, normalized};
    std::size_t total = 0;
    for (std::size_t i = 0; i <= kParts; ++i) {
      total += pieces[i].size();
      if (total > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("search result too long");
      if (i != kAction) ends_[i < kAction ? i : i - 1] = static_cast<std::uint32_t>(total);
    }
    bytes_ = std::make_unique_for_overwrite<char[]>(total);
    char* at = bytes_.get();
    for (const std::string_view piece : pieces) at = std::copy(piece.begin(), piece.end(), at);
  }

  std::string_view key() const { return part(kKey); }
  std::string_view title() const { return part(kTitle); }
  std::string_view normalized() const { return part(kNormalized); }

  SearchResult result() const {
    std::string action(part(kAction));
    if (action_key_at_ != kNoKey) action.insert(action_key_at_, key());
    return SearchResult{.key = std::string(key()),
                        .group = std::string(part(kGroup)),
                        .title = std::string(title()),
                        .text = has_text_ ? std::optional<std::string>(part(kText)) : std::nullopt,
                        .indexed_text = std::string(part(kIndexed)),
                        .action = std::move(action)};
  }

  // Whether it holds `result` as it stands.
  bool holds(const SearchResult& result) const {
    return key() == result.key && part(kGroup) == result.group && title() == result.title &&
           has_text_ == result.text.has_value() && (!has_text_ || part(kText) == *result.text) &&
           part(kIndexed) == result.indexed_text && holds_action(result.action);
  }

 private:
  enum Part : std::size_t { kKey, kGroup, kTitle, kText, kIndexed, kAction, kNormalized, kParts };
  static constexpr std::uint32_t kNoKey = std::numeric_limits<std::uint32_t>::max();

  bool holds_action(std::string_view action) const {
    const std::string_view kept = part(kAction);
    if (action_key_at_ == kNoKey) return action == kept;
    const std::string_view own_key = key();
    return action.size() == kept.size() + own_key.size() && action.substr(0, action_key_at_) == kept.substr(0, action_key_at_) &&
           action.substr(action_key_at_, own_key.size()) == own_key &&
           action.substr(action_key_at_ + own_key.size()) == kept.substr(action_key_at_);
  }

  std::string_view part(Part which) const {
    const std::uint32_t begin = which == kKey ? 0 : ends_[which - 1];
    return {bytes_.get() + begin, ends_[which] - begin};
  }

  std::unique_ptr<char[]> bytes_;
  std::array<std::uint32_t, kParts> ends_{};
  std::uint32_t action_key_at_ = kNoKey;  // where the key goes back into the action
  bool has_text_ = false;
};

// The slots of the results held, found by key: an open-addressed table of slot numbers whose keys are
// read from the entries, so that no key is kept twice. At most half full; a removal moves the
// following slots of its run back, so a lookup stops at the first free place.
class SlotTable {
 public:
  using Entries = std::vector<PackedEntry>;

  std::size_t size() const { return size_; }

  std::optional<std::uint32_t> find(std::string_view key, const Entries& entries) const {
    return find(key, std::hash<std::string_view>{}(key), entries);
  }
  // The same with the key's hash (`std::hash`) worked out already.
  std::optional<std::uint32_t> find(std::string_view key, std::size_t hash, const Entries& entries) const {
    if (places_.empty()) return std::nullopt;
    for (std::size_t i = hash & mask();; i = next(i)) {
      const std::uint32_t place = places_[i];
      if (place == kFree) return std::nullopt;
      if (entries[place - 1].key() == key) return place - 1;
    }
  }

  // A slot whose key is not held yet.
  void insert(std::uint32_t slot, const Entries& entries) {
    reserve(size_ + 1, entries);
    std::size_t i = home(entries[slot].key());
    while (places_[i] != kFree) i = next(i);
    places_[i] = slot + 1;
    ++size_;
  }

  // Takes the slot with this key out, while its entry still holds the key.
  void erase(std::string_view key, const Entries& entries) {
    std::size_t gap = home(key);
    while (entries[places_[gap] - 1].key() != key) gap = next(gap);
    for (std::size_t i = next(gap);; i = next(i)) {
      const std::uint32_t place = places_[i];
      if (place == kFree) break;
      // A slot moves back into the gap unless its own place lies between the gap and where it is.
      const std::size_t own = home(entries[place - 1].key());
      if (((i - own) & mask()) >= ((i - gap) & mask())) {
        places_[gap] = place;
        gap = i;
      }
    }
    places_[gap] = kFree;
    --size_;
  }

  void reserve(std::size_t wanted, const Entries& entries) {
    if (2 * wanted <= places_.size()) return;
    std::size_t room = std::max<std::size_t>(16, places_.size());
    while (2 * wanted > room) room *= 2;
    std::vector<std::uint32_t> old = std::exchange(places_, std::vector<std::uint32_t>(room, kFree));
    for (const std::uint32_t place : old) {
      if (place == kFree) continue;
      std::size_t i = home(entries[place - 1].key());
      while (places_[i] != kFree) i = next(i);
      places_[i] = place;
    }
  }

  template <typename Visit>
  void for_each(Visit&& visit) const {
    for (const std::uint32_t place : places_) {
      if (place != kFree) visit(place - 1);
    }
  }

 private:
  static constexpr std::uint32_t kFree = 0;  // places hold a slot plus one

  std::size_t mask() const { return places_.size() - 1; }
  std::size_t home(std::string_view key) const { return std::hash<std::string_view>{}(key) & mask(); }
  std::size_t next(std::size_t i) const { return (i + 1) & mask(); }

  std::vector<std::uint32_t> places_;  // a power of two of them
  std::size_t size_ = 0;
};

namespace {

using TokenChanges = std::vector<std::pair<std::uint64_t, std::int64_t>>;

// Sorts changes of token counts by hash and sums those of one hash, leaving out those that sum to
// nothing: a row moving down by one takes a token from one result and gives it to the next.
void sum_token_changes(TokenChanges& changes) {
  std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < changes.size();) {
    std::pair<std::uint64_t, std::int64_t> sum{changes[i].first, 0};
    for (; i < changes.size() && changes[i].first == sum.first; ++i) sum.second += changes[i].second;
    if (sum.second != 0) changes[kept++] = sum;
  }
  changes.resize(kept);
}

// The tokens that one of two sorted lists holds more often than the other: -1 for each one the old list
// holds more, +1 for each the new one does.
void note_token_changes(std::span<const std::uint64_t> old_tokens, std::span<const std::uint64_t> new_tokens,
                        TokenChanges& out) {
  auto o = old_tokens.begin();
  auto n = new_tokens.begin();
  while (o != old_tokens.end() || n != new_tokens.end()) {
    if (n == new_tokens.end() || (o != old_tokens.end() && *o < *n)) {
      out.emplace_back(*o++, -1);
    } else if (o == old_tokens.end() || *n < *o) {
      out.emplace_back(*n++, 1);
    } else {
      ++o;
      ++n;
    }
  }
}

// The distinct keys (grams or token starts) of a block, each with a number of its own in order of
// first appearance: an open-addressed table that a block empties and fills again. A block holds a few
// thousand distinct ones among tens of thousands, so grouping by it beats sorting them.
class KeyIds {
 public:
  void clear() {
    std::fill(places_.begin(), places_.end(), 0);
    keys_.clear();
  }
  std::uint32_t id(std::uint64_t key) {
    if (2 * (keys_.size() + 1) > places_.size()) grow();
    for (std::size_t i = home(key);; i = (i + 1) & (places_.size() - 1)) {
      if (places_[i] == 0) {
        keys_.push_back(key);
        places_[i] = static_cast<std::uint32_t>(keys_.size());
        return places_[i] - 1;
      }
      if (keys_[places_[i] - 1] == key) return places_[i] - 1;
    }
  }
  const std::vector<std::uint64_t>& keys() const { return keys_; }

 private:
  std::size_t home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & (places_.size() - 1);
  }
  void grow() {
    places_.assign(std::max<std::size_t>(1024, 2 * places_.size()), 0);
    for (std::size_t id = 0; id < keys_.size(); ++id) {
      std::size_t i = home(keys_[id]);
      while (places_[i] != 0) i = (i + 1) & (places_.size() - 1);
      places_[i] = static_cast<std::uint32_t>(id + 1);
    }
  }

  std::vector<std::uint32_t> places_;  // a power of two of them, each an id plus one or 0 when free
  std::vector<std::uint64_t> keys_;
};

// How many times each key of a block comes: what the texts held drop from each list.
struct KeyCounts {
  KeyIds ids;
  std::vector<std::uint32_t> counts;
  void clear() {
    ids.clear();
    counts.clear();
  }
  void add(std::uint64_t key, std::uint32_t count) {
    const std::uint32_t id = ids.id(key);
    if (id == counts.size()) counts.push_back(0);
    counts[id] += count;
  }
};

// The results holding each key of a block, grouped by key: what the new texts add to each list.
struct KeyGroups {
  KeyIds ids;
  std::vector<std::uint32_t> ends;     // per id, where its results end in `results`
  std::vector<std::uint32_t> results;  // places in the part's `changed`
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;  // (id, result), in order of adding
  void clear() {
    ids.clear();
    ends.clear();
    results.clear();
    pairs.clear();
  }
  void add(std::uint64_t key, std::uint32_t result) { pairs.emplace_back(ids.id(key), result); }
  // Groups what was added: a counting sort by id.
  void group() {
    ends.assign(ids.keys().size() + 1, 0);
    for (const auto& [id, result] : pairs) ++ends[id + 1];
    for (std::size_t i = 1; i < ends.size(); ++i) ends[i] += ends[i - 1];
    results.resize(pairs.size());
    std::vector<std::uint32_t>& next = scratch;
    next.assign(ends.begin(), ends.end() - 1);
    for (const auto& [id, result] : pairs) results[next[id]++] = result;
  }
  std::vector<std::uint32_t> scratch;
};

// A block's results that change, prepared in parts on several threads: each part a stretch of the
// block, its changed results in order with the slot that holds their key (none for a new key), their
// entries built and both texts cut.
struct BlockPart {
  struct Changed {
    std::optional<std::uint32_t> slot;
    std::uint64_t key_hash;
  };
  std::vector<Changed> changed;
  std::vector<PackedEntry> entries;
  CutTexts held;  // the texts their slots hold
  CutTexts now;
  TokenChanges tokens;  // summed
  // The grams and token starts of the texts held, counted, and those of the new texts grouped with
  // the results (places in `changed`) that hold them: the lists are then looked up once per block or
  // part rather than once per result.
  KeyCounts held_grams;
  KeyCounts held_starts;
  KeyGroups new_grams;
  KeyGroups new_starts;
  std::vector<std::uint32_t> slots;  // of `changed`, once stored
  TextCut scratch;
  std::string normalized;  // scratch
  SearchResult made;       // where a writer that makes results in place makes them

  void clear() {
    changed.clear();
    entries.clear();
    held.clear();
    now.clear();
    tokens.clear();
    held_grams.clear();
    held_starts.clear();
    new_grams.clear();
    new_starts.clear();
    slots.clear();
  }

  // Counts and groups the grams and token starts of the texts cut.
  void group() {
    for (std::size_t k = 0; k < changed.size(); ++k) {
      for (const std::uint64_t gram : held.grams(k)) held_grams.add(gram, 1);
      for (const std::uint64_t start : held.starts(k)) held_starts.add(start, 1);
      for (const std::uint64_t gram : now.grams(k)) new_grams.add(gram, static_cast<std::uint32_t>(k));
      for (const std::uint64_t start : now.starts(k)) new_starts.add(start, static_cast<std::uint32_t>(k));
    }
    new_grams.group();
    new_starts.group();
  }
};

// A block is prepared in parts of this many results, which the threads take one after another as they
// get to them: on a machine busy with other work a thread that is held back does fewer parts, rather than
// the whole block waiting for its one share.
constexpr std::size_t kResultsPerPart = 512;
constexpr std::size_t kBlock = 16384;
constexpr std::size_t kMaxParts = kBlock / kResultsPerPart;

// Runs `work(part)` for every part in [0, parts) on up to all cores but one (the UI thread keeps one
// for its frames while a large sheet is written), each thread taking the next part not yet taken.
void run_taken_parts(std::size_t parts, const std::function<void(std::size_t)>& work) {
  // Asking the system for its cores reads a file: once is enough.
  static const std::size_t threads = std::max<std::size_t>(std::thread::hardware_concurrency(), 2) - 1;
  std::atomic<std::size_t> next{0};
  support::run_parts(std::clamp<std::size_t>(parts, 1, threads), [&](std::size_t) {
    for (std::size_t part; (part = next.fetch_add(1, std::memory_order_relaxed)) < parts;) work(part);
  });
}

}  // namespace

struct SearchCatalog::Index {
  using Entry = PackedEntry;

  // The results holding one gram or token start. A result that is replaced or removed is not searched
  // for in the lists it was in (a word shared by a million results would make that a million steps per
  // result): its slot's version moves on, so its postings no longer count, and a list drops what no
  // longer counts once that is more than half of it.
  struct Postings {
    std::vector<std::uint64_t> items;  // slot in the high half, its version in the low half
    std::size_t stale = 0;
  };

  mutable std::shared_mutex mutex;
  std::vector<Entry> entries;
  std::vector<std::uint32_t> versions;  // per slot
  std::vector<std::uint32_t> free_slots;
  SlotTable by_key;
  std::unordered_map<std::uint64_t, Postings> grams;
  // The first one and the first two characters of tokens: a query token that short matches only the
  // start of a token, so these lists are its candidates.
  std::unordered_map<std::uint64_t, Postings> starts;
  // How many results hold each token, by the token's hash: the count of distinct tokens is all that is
  // read of it, and a million cells bring a million tokens of their own (their names).
  std::unordered_map<std::uint64_t, std::uint32_t> tokens;
  std::uint64_t generation = 0;
  TextCut cut;  // scratch of the writer, under the write lock
  // Scratch of the writers of blocks, kept from one block to the next; they take turns at it.
  std::mutex block_lock;
  std::array<BlockPart, kMaxParts> block_parts;
  std::vector<std::uint64_t> block_keys;
  TokenChanges block_tokens;
  KeyCounts block_held_grams;
  KeyCounts block_held_starts;

  std::uint64_t posting(std::uint32_t slot) const { return (std::uint64_t{slot} << 32) | versions[slot]; }
  bool counts(std::uint64_t item) const {
    return versions[static_cast<std::size_t>(item >> 32)] == static_cast<std::uint32_t>(item);
  }
  // The slots of a list whose postings count.
  void live_slots(const Postings& list, std::vector<std::uint32_t>& out) const {
    for (const std::uint64_t item : list.items) {
      if (counts(item)) out.push_back(static_cast<std::uint32_t>(item >> 32));
    }
  }

  // Adds the slot's postings under its current version, and counts its tokens.
  void post(std::uint32_t slot, std::span<const std::uint64_t> its_grams, std::span<const std::uint64_t> its_starts) {
    const std::uint64_t item = posting(slot);
    for (const std::uint64_t gram : its_grams) append(grams[gram].items, item);
    for (const std::uint64_t start : its_starts) append(starts[start].items, item);
  }
  void post(std::uint32_t slot) {
    cut_text(entries[slot].normalized(), cut);
    post(slot, cut.grams, cut.starts);
    for (const std::uint64_t token : cut.tokens) count_token(token);
  }

  void count_token(std::uint64_t hash) { ++tokens[hash]; }
  void uncount_token(std::uint64_t hash) {
    if (const auto it = tokens.find(hash); it != tokens.end() && --it->second == 0) tokens.erase(it);
  }

  // A list grows by half its length rather than doubling: the lists of words that most results share
  // are the largest things the catalog holds.
  static void append(std::vector<std::uint64_t>& items, std::uint64_t item) {
    if (items.size() == items.capacity()) items.reserve(items.size() + items.size() / 2 + 2);
    items.push_back(item);
  }

  // Takes the postings that the slot's text `held_grams` and `held_starts` gave out of every list they
  // are in: its version moves on first.
  void unpost(std::uint32_t slot, std::span<const std::uint64_t> held_grams, std::span<const std::uint64_t> held_starts) {
    ++versions[slot];
    for (const std::uint64_t gram : held_grams) drop(grams, gram, 1);
    for (const std::uint64_t start : held_starts) drop(starts, start, 1);
  }
  void unpost(std::uint32_t slot) {
    cut_text(entries[slot].normalized(), cut);
    unpost(slot, cut.grams, cut.starts);
    for (const std::uint64_t token : cut.tokens) uncount_token(token);
  }

  // A slot for a result not held: a free one, or one more.
  std::uint32_t new_slot() {
    if (!free_slots.empty()) {
      const std::uint32_t slot = free_slots.back();
      free_slots.pop_back();
      return slot;
    }
    entries.emplace_back();
    versions.push_back(0);
    return static_cast<std::uint32_t>(entries.size() - 1);
  }

  // Stores a result whose text is normalised already.
  void store(const SearchResult& result, std::string_view normalized) {
    if (const std::optional<std::uint32_t> held = by_key.find(result.key, entries)) {
      const std::uint32_t slot = *held;
      unpost(slot);
      entries[slot] = Entry(result, normalized);  // the same key: its place in `by_key` holds
      post(slot);
    } else {
      const std::uint32_t slot = new_slot();
      entries[slot] = Entry(result, normalized);  // before `by_key`, which reads the key from it
      by_key.insert(slot, entries);
      post(slot);
    }
    ++generation;
  }

  // Takes the result in `slot` out: its postings no longer count (the lists drop them with those of
  // its block), its key goes, and its entry is swapped into `gone`, to be let go outside the lock.
  void take_out(std::uint32_t slot, Entry& gone) {
    ++versions[slot];
    by_key.erase(entries[slot].key(), entries);  // while the entry still holds the key
    std::swap(entries[slot], gone);
    free_slots.push_back(slot);
    ++generation;
  }

  bool remove_key(std::string_view key) {
    const std::optional<std::uint32_t> held = by_key.find(key, entries);
    if (!held) return false;
    const std::uint32_t slot = *held;
    unpost(slot);
    by_key.erase(key, entries);  // while the entry still holds the key
    entries[slot] = Entry{};
    free_slots.push_back(slot);
    ++generation;
    return true;
  }

  // Sums what the first `count` parts of a block prepared: the hashes of their keys (sorted, each
  // once: fewer than the results changed when a key comes twice), their token changes, and the
  // postings their texts held counted by list. Returns how many results they change.
  std::size_t sum_block(std::size_t count) {
    block_keys.clear();
    block_tokens.clear();
    std::size_t changed = 0;
    for (std::size_t p = 0; p < count; ++p) {
      block_tokens.insert(block_tokens.end(), block_parts[p].tokens.begin(), block_parts[p].tokens.end());
      for (const BlockPart::Changed& c : block_parts[p].changed) block_keys.push_back(c.key_hash);
      changed += block_parts[p].changed.size();
    }
    if (changed == 0) return 0;
    const auto count_parts = [&](KeyCounts& all, KeyCounts BlockPart::*own) {
      all.clear();
      for (std::size_t p = 0; p < count; ++p) {
        const KeyCounts& part = block_parts[p].*own;
        for (std::size_t id = 0; id < part.counts.size(); ++id) all.add(part.ids.keys()[id], part.counts[id]);
      }
    };
    // Four sums of their own, side by side.
    support::run_parts(4, [&](std::size_t sum) {
      switch (sum) {
        case 0: sort_unique(block_keys); break;
        case 1: sum_token_changes(block_tokens); break;
        case 2: count_parts(block_held_grams, &BlockPart::held_grams); break;
        default: count_parts(block_held_starts, &BlockPart::held_starts); break;
      }
    });
    return changed;
  }

  // Under the write lock, once every slot of the block's first `count` parts is at its new version
  // (before any list is looked at): the lists drop what the texts held and take what the new ones
  // hold, and the tokens are counted again.
  void link_block(std::size_t count) {
    drop_all(grams, block_held_grams);
    drop_all(starts, block_held_starts);
    for (std::size_t p = 0; p < count; ++p) post_part(block_parts[p]);
    count_tokens(block_tokens);
  }

  // After a writer's last block: the entries replaced go (on several threads, outside the lock), and
  // the scratch with them, so that an idle catalog keeps none of it.
  void release_block_scratch() {
    run_taken_parts(kMaxParts, [&](std::size_t p) { block_parts[p] = BlockPart{}; });
    block_keys = {};
    block_tokens = {};
    block_held_grams = {};
    block_held_starts = {};
  }

  // Stores an entry built beforehand as `store` would; the entry held before is swapped into `entry`.
  void store_built(Entry& entry) {
    const std::optional<std::uint32_t> held = by_key.find(entry.key(), entries);
    if (held) unpost(*held);
    post(store_entry(held, entry));
  }

  // Stores an entry built beforehand in `slot`, which holds the same key, or in a new slot when there
  // is none, and returns the slot; its postings and tokens are left to the caller. A slot that held a
  // result moves to its next version. The entry held before is swapped into `entry`, to be let go
  // outside the lock.
  std::uint32_t store_entry(std::optional<std::uint32_t> slot, Entry& entry) {
    if (slot) {
      ++versions[*slot];
      std::swap(entries[*slot], entry);
    } else {
      slot = new_slot();
      std::swap(entries[*slot], entry);  // before `by_key`, which reads the key from it
      by_key.insert(*slot, entries);
    }
    ++generation;
    return *slot;
  }

  // `count` postings of the list under `key` no longer count (their slots' versions moved on).
  void drop(std::unordered_map<std::uint64_t, Postings>& lists, std::uint64_t key, std::size_t count) {
    const auto it = lists.find(key);
    if (it == lists.end()) return;
    Postings& list = it->second;
    list.stale += count;
    if (list.stale >= list.items.size()) {
      lists.erase(it);
    } else if (2 * list.stale > list.items.size()) {
      std::erase_if(list.items, [&](std::uint64_t item) { return !counts(item); });
      list.stale = 0;
    }
  }

  // Drops the postings counted under each key that no longer count, each list once with all of them:
  // a list that dropped only some would, compacting, take out the others before they are counted.
  void drop_all(std::unordered_map<std::uint64_t, Postings>& lists, const KeyCounts& keys) {
    for (std::size_t id = 0; id < keys.counts.size(); ++id) drop(lists, keys.ids.keys()[id], keys.counts[id]);
  }

  // Posts a part's results, stored by `store_entry`, a list at a time.
  void post_part(const BlockPart& part) {
    const auto post_groups = [&](std::unordered_map<std::uint64_t, Postings>& lists, const KeyGroups& keys) {
      for (std::size_t id = 0; id < keys.ids.keys().size(); ++id) {
        const std::size_t added = keys.ends[id + 1] - keys.ends[id];
        std::vector<std::uint64_t>& items = lists[keys.ids.keys()[id]].items;
        // Grown as `append` grows a list one posting at a time, so that a list holds the same room
        // however its postings arrived.
        std::size_t room = items.capacity();
        while (room < items.size() + added) room += room / 2 + 2;
        items.reserve(room);
        for (std::size_t i = keys.ends[id]; i < keys.ends[id + 1]; ++i) items.push_back(posting(part.slots[keys.results[i]]));
      }
    };
    post_groups(grams, part.new_grams);
    post_groups(starts, part.new_starts);
  }

  // Changes the counts of tokens by what a block of results changed in all, by hash (sorted, each once).
  void count_tokens(std::span<const std::pair<std::uint64_t, std::int64_t>> changes) {
    for (const auto& [hash, change] : changes) {
      if (change > 0) {
        tokens[hash] += static_cast<std::uint32_t>(change);
      } else if (const auto it = tokens.find(hash); it != tokens.end()) {
        it->second -= static_cast<std::uint32_t>(-change);
        if (it->second == 0) tokens.erase(it);
      }
    }
  }

  // Room for `more` results beyond those held, growing geometrically: a fill arrives in many blocks.
  void reserve(std::size_t more) {
    const std::size_t wanted = by_key.size() + more;
    if (wanted > entries.capacity()) {
      const std::size_t room = std::max(wanted, 2 * entries.capacity());
      entries.reserve(room);
      versions.reserve(room);
    }
    by_key.reserve(wanted, entries);
  }

  // The results that may match `token`: those holding its rarest gram, or for a short token those with
  // a token it starts.
  std::vector<std::uint32_t> candidates(const std::string& token, bool short_token) const {
    std::vector<std::uint32_t> out;
    if (short_token) {
      if (const auto it = starts.find(token_start(token)); it != starts.end()) live_slots(it->second, out);
      return out;
    }
    const std::vector<std::uint64_t> token_grams = index_grams(token);
    const Postings* rarest = nullptr;
    for (const std::uint64_t gram : token_grams) {
      const auto it = grams.find(gram);
      if (it == grams.end()) return {};
      const std::size_t live = it->second.items.size() - it->second.stale;
      if (!rarest || live < rarest->items.size() - rarest->stale) rarest = &it->second;
    }
    if (rarest) live_slots(*rarest, out);
    return out;
  }

  static Match match(const Entry& entry, const std::string& token, bool short_token) {
    const std::string_view text = entry.normalized();
    if (!short_token && text.find(token) == std::string_view::npos) return kNone;
    Match best = short_token ? kNone : kInside;
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = std::min(text.find(' ', start), text.size());
      const std::string_view own = text.substr(start, end - start);
      if (own == token) return kWhole;
      if (own.starts_with(token)) best = kStart;
      start = end + 1;
    }
    return best;
  }

  // Every matching result, best first.
  std::vector<Ranked> rank(std::string_view query, std::size_t wanted) const {
    const std::vector<std::string> query_tokens = index_tokens(normalize_search_text(query));
    if (query_tokens.empty()) return {};
    std::vector<bool> short_tokens;
    for (const std::string& token : query_tokens) short_tokens.push_back(utf8::count_scalars(token) < kGramLength);
    // The candidates of the most selective token; every other token is checked on them.
    std::vector<std::uint32_t> pool;
    for (std::size_t i = 0; i < query_tokens.size(); ++i) {
      std::vector<std::uint32_t> own = candidates(query_tokens[i], short_tokens[i]);
      if (i == 0 || own.size() < pool.size()) pool = std::move(own);
      if (pool.empty()) return {};
    }
    std::vector<Ranked> ranked;
    for (const std::uint32_t slot : pool) {
      const Entry& entry = entries[slot];
      int score = 0;
      for (std::size_t i = 0; i < query_tokens.size() && score >= 0; ++i) {
        const Match m = match(entry, query_tokens[i], short_tokens[i]);
        score = m == kNone ? -1 : score + m;
      }
      if (score > 0) ranked.push_back({score, slot});
    }
    const auto better = [&](const Ranked& a, const Ranked& b) {
      if (a.score != b.score) return a.score > b.score;
      const Entry& x = entries[a.slot];
      const Entry& y = entries[b.slot];
      if (x.title().size() != y.title().size()) return x.title().size() < y.title().size();
      return x.key() < y.key();
    };
    const std::size_t kept = std::min(wanted, ranked.size());
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(kept), ranked.end(), better);
    ranked.resize(kept);
    return ranked;
  }

  std::vector<SearchResult> results(const std::vector<Ranked>& ranked, std::size_t from) const {
    std::vector<SearchResult> out;
    for (std::size_t i = from; i < ranked.size(); ++i) out.push_back(entries[ranked[i].slot].result());
    return out;
  }

  // Whether `result` is held as it stands.
  bool holds(const SearchResult& result) const {
    const std::optional<std::uint32_t> slot = by_key.find(result.key, entries);
    return slot && entries[*slot].holds(result);
  }
};

SearchCatalog::SearchCatalog(std::string name)
    : name_(std::make_shared<const std::string>(std::move(name))), index_(std::make_shared<Index>()) {}

void SearchCatalog::insert_or_replace(SearchResult result) {
  {
    std::shared_lock lock(index_->mutex);
    if (index_->holds(result)) return;
  }
  // Normalising the text is the costly part; it needs no lock.
  std::string normalized = normalize_search_text(result.indexed_text);
  std::unique_lock lock(index_->mutex);
  index_->store(result, normalized);
}

void SearchCatalog::insert_or_replace_all(std::vector<SearchResult> results) {
  insert_or_replace_all(std::span<const SearchResult>(results));
}

void SearchCatalog::insert_or_replace_all(std::span<const SearchResult> results) {
  write_results(results.size(), [&](std::size_t i, SearchResult&) -> const SearchResult& { return results[i]; });
}

void SearchCatalog::insert_or_replace_made(std::size_t count,
                                           const std::function<void(std::size_t, SearchResult&)>& make) {
  write_results(count, [&](std::size_t i, SearchResult& room) -> const SearchResult& {
    make(i, room);
    return room;
  });
}

template <typename ResultAt>
void SearchCatalog::write_results(std::size_t total, const ResultAt& result_at) {
  // The write lock is taken once per block, so that a search waits at most for one block. What a block
  // changes is found, normalised, built and cut under the read lock (searches go on meanwhile), in parts
  // on several threads; the write lock then only links the prepared entries in. The entries replaced
  // are let go outside the lock, by the parts of the next block or after the last one.
  const std::lock_guard turn(index_->block_lock);
  std::array<BlockPart, kMaxParts>& parts = index_->block_parts;
  for (std::size_t from = 0; from < total; from += kBlock) {
    const std::size_t to = std::min(total, from + kBlock);
    const std::size_t count = (to - from + kResultsPerPart - 1) / kResultsPerPart;
    std::uint64_t seen = 0;
    {
      std::shared_lock lock(index_->mutex);
      const Index& index = *index_;
      seen = index.generation;
      run_taken_parts(count, [&](std::size_t p) {
        BlockPart& part = parts[p];
        part.clear();
        for (std::size_t i = from + p * kResultsPerPart; i < std::min(to, from + (p + 1) * kResultsPerPart); ++i) {
          const SearchResult& result = result_at(i, part.made);
          const std::uint64_t key_hash = token_hash(result.key);
          const std::optional<std::uint32_t> slot = index.by_key.find(result.key, key_hash, index.entries);
          if (slot && index.entries[*slot].holds(result)) continue;
          part.changed.push_back({slot, key_hash});
          if (slot) {
            part.held.add(index.entries[*slot].normalized(), part.scratch);
          } else {
            part.held.add_nothing();
          }
          normalize_search_text(result.indexed_text, part.normalized);
          part.entries.emplace_back(result, part.normalized);
          part.now.add(part.normalized, part.scratch);
          const std::size_t at = part.changed.size() - 1;
          note_token_changes(part.held.tokens(at), part.now.tokens(at), part.tokens);
        }
        sum_token_changes(part.tokens);
        part.group();
      });
    }
    const std::size_t changed = index_->sum_block(count);
    if (changed == 0) continue;
    const std::unique_lock lock(index_->mutex);
    Index& index = *index_;
    index.reserve(changed);
    // A key written twice in one block, or a catalog another writer changed since it was read, is
    // stored one result at a time, as found under the write lock.
    const bool prepared = index.block_keys.size() == changed && index.generation == seen;
    for (std::size_t p = 0; p < count; ++p) {
      BlockPart& part = parts[p];
      for (std::size_t k = 0; k < part.changed.size(); ++k) {
        if (prepared) {
          part.slots.push_back(index.store_entry(part.changed[k].slot, part.entries[k]));
        } else {
          index.store_built(part.entries[k]);
        }
      }
    }
    if (prepared) index.link_block(count);
  }
  // A writer hands over full blocks until its last one: after that the scratch goes.
  if (total % kBlock != 0) index_->release_block_scratch();
}

std::size_t SearchCatalog::remove_all(std::span<const std::string> keys) {
  // In blocks as `insert_or_replace_all` writes: the texts held are found and cut under the read lock,
  // on several threads, and the write lock only unlinks them; the entries go outside the lock.
  const std::lock_guard turn(index_->block_lock);
  std::array<BlockPart, kMaxParts>& parts = index_->block_parts;
  std::size_t removed = 0;
  for (std::size_t from = 0; from < keys.size(); from += kBlock) {
    const std::size_t to = std::min(keys.size(), from + kBlock);
    const std::size_t count = (to - from + kResultsPerPart - 1) / kResultsPerPart;
    std::uint64_t seen = 0;
    {
      std::shared_lock lock(index_->mutex);
      const Index& index = *index_;
      seen = index.generation;
      run_taken_parts(count, [&](std::size_t p) {
        BlockPart& part = parts[p];
        part.clear();
        for (std::size_t i = from + p * kResultsPerPart; i < std::min(to, from + (p + 1) * kResultsPerPart); ++i) {
          const std::uint64_t key_hash = token_hash(keys[i]);
          const std::optional<std::uint32_t> slot = index.by_key.find(keys[i], key_hash, index.entries);
          if (!slot) continue;
          part.changed.push_back({slot, key_hash});
          part.entries.emplace_back();  // what the slot holds is swapped into it, to be let go
          part.held.add(index.entries[*slot].normalized(), part.scratch);
          part.now.add_nothing();
          const std::size_t at = part.changed.size() - 1;
          note_token_changes(part.held.tokens(at), part.now.tokens(at), part.tokens);
        }
        sum_token_changes(part.tokens);
        part.group();
      });
    }
    const std::size_t changed = index_->sum_block(count);
    if (changed == 0) continue;
    const std::unique_lock lock(index_->mutex);
    Index& index = *index_;
    // A key named twice in one block, or a catalog another writer changed since it was read: one key
    // at a time, as found under the write lock.
    if (index.block_keys.size() != changed || index.generation != seen) {
      for (std::size_t i = from; i < to; ++i) removed += index.remove_key(keys[i]) ? 1 : 0;
      continue;
    }
    for (std::size_t p = 0; p < count; ++p) {
      BlockPart& part = parts[p];
      for (std::size_t k = 0; k < part.changed.size(); ++k) index.take_out(*part.changed[k].slot, part.entries[k]);
    }
    index.link_block(count);
    removed += changed;
  }
  if (keys.size() % kBlock != 0) index_->release_block_scratch();
  return removed;
}

bool SearchCatalog::remove(std::string_view key) {
  std::unique_lock lock(index_->mutex);
  return index_->remove_key(key);
}

SearchStats SearchCatalog::stats() const {
  std::shared_lock lock(index_->mutex);
  return {index_->generation, index_->grams.size(), index_->tokens.size(), index_->by_key.size()};
}

std::vector<SearchResult> SearchCatalog::results() const {
  std::vector<SearchResult> out;
  {
    std::shared_lock lock(index_->mutex);
    out.reserve(index_->by_key.size());
    index_->by_key.for_each([&](std::uint32_t slot) { out.push_back(index_->entries[slot].result()); });
  }
  std::sort(out.begin(), out.end(), [](const SearchResult& a, const SearchResult& b) { return a.key < b.key; });
  return out;
}

bool SearchCatalog::cursor_is_current(const SearchCursor& cursor) const {
  std::shared_lock lock(index_->mutex);
  return cursor.generation == index_->generation;
}

std::vector<SearchResult> SearchCatalog::search_limited(std::string_view query, std::size_t limit) const {
  if (limit == 0) return {};
  std::shared_lock lock(index_->mutex);
  return index_->results(index_->rank(query, limit), 0);
}

SearchPage SearchCatalog::query_page(std::string_view query, const std::optional<SearchCursor>& after,
                                     std::size_t page_size) const {
  std::shared_lock lock(index_->mutex);
  const Index& index = *index_;
  if (after && after->generation != index.generation) return {};
  const std::size_t from = after ? after->offset : 0;
  const std::size_t to = from + std::min(page_size, std::numeric_limits<std::size_t>::max() - from);
  // One more than the page tells whether another page follows.
  const std::vector<Ranked> ranked = index.rank(query, to == std::numeric_limits<std::size_t>::max() ? to : to + 1);
  SearchPage page;
  page.results = index.results(std::vector<Ranked>(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(
                                                                                        std::min(ranked.size(), to))),
                               from);
  if (ranked.size() > to) page.next = SearchCursor{index.generation, to};
  return page;
}

}  // namespace kesp_ui::search::provider
