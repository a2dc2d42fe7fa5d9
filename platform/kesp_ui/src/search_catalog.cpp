#include "kesp_ui/search_catalog.h"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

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

}  // namespace

struct SearchCatalog::Index {
  struct Entry {
    SearchResult result;
    std::string normalized;
    std::vector<std::string> tokens;
    std::vector<std::uint64_t> grams;
  };

  // The results holding one gram or token. A result that is replaced or removed is not searched for in
  // the lists it was in (a word shared by a million results would make that a million steps per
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
  std::unordered_map<std::string, std::uint32_t> by_key;
  std::unordered_map<std::uint64_t, Postings> grams;
  std::map<std::string, Postings, std::less<>> tokens;
  std::uint64_t generation = 0;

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

  void post(std::uint32_t slot) {
    const Entry& entry = entries[slot];
    const std::uint64_t item = posting(slot);
    for (const std::uint64_t gram : entry.grams) grams[gram].items.push_back(item);
    for (const std::string& token : entry.tokens) {
      auto it = tokens.find(token);
      if (it == tokens.end()) it = tokens.emplace(token, Postings{}).first;
      it->second.items.push_back(item);
    }
  }

  // Takes the slot's postings out of every list it is in: its version moves on first.
  void unpost(std::uint32_t slot) {
    ++versions[slot];
    const Entry& entry = entries[slot];
    const auto drop = [&](auto& lists, auto it) {
      Postings& list = it->second;
      if (++list.stale >= list.items.size()) {
        lists.erase(it);
      } else if (2 * list.stale > list.items.size()) {
        std::erase_if(list.items, [&](std::uint64_t item) { return !counts(item); });
        list.stale = 0;
      }
    };
    for (const std::uint64_t gram : entry.grams) {
      if (const auto it = grams.find(gram); it != grams.end()) drop(grams, it);
    }
    for (const std::string& token : entry.tokens) {
      if (const auto it = tokens.find(token); it != tokens.end()) drop(tokens, it);
    }
  }

  // The results that may match `token`: those holding its rarest gram, or for a short token those with
  // a token it starts.
  std::vector<std::uint32_t> candidates(const std::string& token) const {
    const std::vector<std::uint64_t> token_grams = index_grams(token);
    std::vector<std::uint32_t> out;
    if (!token_grams.empty()) {
      const Postings* rarest = nullptr;
      for (const std::uint64_t gram : token_grams) {
        const auto it = grams.find(gram);
        if (it == grams.end()) return {};
        const std::size_t live = it->second.items.size() - it->second.stale;
        if (!rarest || live < rarest->items.size() - rarest->stale) rarest = &it->second;
      }
      live_slots(*rarest, out);
      return out;
    }
    for (auto it = tokens.lower_bound(token); it != tokens.end() && it->first.starts_with(token); ++it) {
      live_slots(it->second, out);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  static Match match(const Entry& entry, const std::string& token, bool short_token) {
    if (!short_token && entry.normalized.find(token) == std::string::npos) return kNone;
    Match best = short_token ? kNone : kInside;
    for (const std::string& own : entry.tokens) {
      if (own == token) return kWhole;
      if (own.starts_with(token)) best = kStart;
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
    bool first = true;
    for (const std::string& token : query_tokens) {
      std::vector<std::uint32_t> own = candidates(token);
      if (first || own.size() < pool.size()) pool = std::move(own);
      first = false;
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
      const SearchResult& x = entries[a.slot].result;
      const SearchResult& y = entries[b.slot].result;
      if (x.title.size() != y.title.size()) return x.title.size() < y.title.size();
      return x.key < y.key;
    };
    const std::size_t kept = std::min(wanted, ranked.size());
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(kept), ranked.end(), better);
    ranked.resize(kept);
    return ranked;
  }

  std::vector<SearchResult> results(const std::vector<Ranked>& ranked, std::size_t from) const {
    std::vector<SearchResult> out;
    for (std::size_t i = from; i < ranked.size(); ++i) out.push_back(entries[ranked[i].slot].result);
    return out;
  }
};

SearchCatalog::SearchCatalog(std::string name)
    : name_(std::make_shared<const std::string>(std::move(name))), index_(std::make_shared<Index>()) {}

void SearchCatalog::insert_or_replace(SearchResult result) {
  {
    std::shared_lock lock(index_->mutex);
    const auto it = index_->by_key.find(result.key);
    if (it != index_->by_key.end() && index_->entries[it->second].result == result) return;
  }
  // Normalising and cutting the text is the costly part; it needs no lock.
  Index::Entry entry;
  entry.normalized = normalize_search_text(result.indexed_text);
  entry.tokens = index_tokens(entry.normalized);
  entry.grams = index_grams(entry.normalized);
  entry.result = std::move(result);

  std::unique_lock lock(index_->mutex);
  Index& index = *index_;
  std::uint32_t slot = 0;
  if (const auto it = index.by_key.find(entry.result.key); it != index.by_key.end()) {
    slot = it->second;
    index.unpost(slot);
  } else if (!index.free_slots.empty()) {
    slot = index.free_slots.back();
    index.free_slots.pop_back();
    index.by_key.emplace(entry.result.key, slot);
  } else {
    slot = static_cast<std::uint32_t>(index.entries.size());
    index.entries.emplace_back();
    index.versions.push_back(0);
    index.by_key.emplace(entry.result.key, slot);
  }
  index.entries[slot] = std::move(entry);
  index.post(slot);
  ++index.generation;
}

bool SearchCatalog::remove(std::string_view key) {
  std::unique_lock lock(index_->mutex);
  Index& index = *index_;
  const auto it = index.by_key.find(std::string(key));
  if (it == index.by_key.end()) return false;
  const std::uint32_t slot = it->second;
  index.unpost(slot);
  index.entries[slot] = Index::Entry{};
  index.free_slots.push_back(slot);
  index.by_key.erase(it);
  ++index.generation;
  return true;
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
    for (const auto& [key, slot] : index_->by_key) out.push_back(index_->entries[slot].result);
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
