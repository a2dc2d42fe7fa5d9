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

  mutable std::shared_mutex mutex;
  std::vector<Entry> entries;
  std::vector<std::uint32_t> free_slots;
  std::unordered_map<std::string, std::uint32_t> by_key;
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> grams;
  std::map<std::string, std::vector<std::uint32_t>, std::less<>> tokens;
  std::uint64_t generation = 0;

  static void unlist(std::vector<std::uint32_t>& slots, std::uint32_t slot) {
    const auto it = std::find(slots.begin(), slots.end(), slot);
    if (it == slots.end()) return;
    *it = slots.back();
    slots.pop_back();
  }

  void post(std::uint32_t slot) {
    const Entry& entry = entries[slot];
    for (const std::uint64_t gram : entry.grams) grams[gram].push_back(slot);
    for (const std::string& token : entry.tokens) {
      auto it = tokens.find(token);
      if (it == tokens.end()) it = tokens.emplace(token, std::vector<std::uint32_t>{}).first;
      it->second.push_back(slot);
    }
  }

  void unpost(std::uint32_t slot) {
    const Entry& entry = entries[slot];
    for (const std::uint64_t gram : entry.grams) {
      const auto it = grams.find(gram);
      if (it == grams.end()) continue;
      unlist(it->second, slot);
      if (it->second.empty()) grams.erase(it);
    }
    for (const std::string& token : entry.tokens) {
      const auto it = tokens.find(token);
      if (it == tokens.end()) continue;
      unlist(it->second, slot);
      if (it->second.empty()) tokens.erase(it);
    }
  }

  // The results that may match `token`: those holding its rarest gram, or for a short token those with
  // a token it starts.
  std::vector<std::uint32_t> candidates(const std::string& token) const {
    const std::vector<std::uint64_t> token_grams = index_grams(token);
    if (!token_grams.empty()) {
      const std::vector<std::uint32_t>* rarest = nullptr;
      for (const std::uint64_t gram : token_grams) {
        const auto it = grams.find(gram);
        if (it == grams.end()) return {};
        if (!rarest || it->second.size() < rarest->size()) rarest = &it->second;
      }
      return *rarest;
    }
    std::vector<std::uint32_t> out;
    for (auto it = tokens.lower_bound(token); it != tokens.end() && it->first.starts_with(token); ++it) {
      out.insert(out.end(), it->second.begin(), it->second.end());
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
