// The search catalog: an index of search results that an application fills by key on its UI thread and
// that the suite's search reads from its own threads. A catalog is a handle: copies share the same
// index (reference-counted), which a reader-writer lock guards, so a provider holds a copy and searches
// what the application last wrote.
//
// Every result is indexed by its `indexed_text`, normalised (`normalize_search_text`), cut into tokens
// (`index_tokens`) and the three-character grams of those tokens (`index_grams`). A query is normalised
// and cut into tokens the same way; a result matches when every query token matches it: a token of one
// or two characters as the start of one of its tokens, a longer one anywhere in its text (the grams find
// the candidates). Matches rank by how well the tokens match (a whole token, its start, inside it, across
// tokens), then by the shorter title, then by key.
//
//   kesp_ui::search::provider::SearchCatalog catalog("Sheets");
//   catalog.insert_or_replace({.key = "k1", .group = "Sheets", .title = "Budget", .indexed_text = "Budget"});
//   catalog.search_limited("bud", 10);   // the result "k1"
//   catalog.remove("k1");
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kesp_ui/search_provider.h"

namespace kesp_ui::search {

// Compatibility-decomposed, without combining marks, case-folded; every run of characters that are
// neither letters nor digits becomes one space, with none at either end. "Café  Déjà-Vu" gives
// "cafe deja vu". A stray byte counts as U+FFFD, which is neither.
std::string normalize_search_text(std::string_view text);
// The same into `out`, whose room is kept: a writer of many texts normalises each into one string.
void normalize_search_text(std::string_view text, std::string& out);

// The distinct tokens of a normalised text (its space-separated words), in order of first appearance.
std::vector<std::string> index_tokens(std::string_view normalized);

// The distinct grams of a normalised text: every three consecutive characters inside one token, each
// packed as three 21-bit code points, in order of first appearance. Tokens shorter than three
// characters give none.
std::vector<std::uint64_t> index_grams(std::string_view normalized);

// The text a result's `action` holds for an action address: the marker (byte 0x01, "action", byte
// 0x1F) followed by the encoded address. `SearchResult::action_address` reads it back.
std::string action_text(const kesp_actions::ActionAddress& address);

}  // namespace kesp_ui::search

namespace kesp_ui::search::provider {

// Four figures of a catalog: its content generation (bumped by every change), the distinct grams and
// tokens indexed, and the results it holds.
struct SearchStats {
  std::uint64_t generation = 0;
  std::uint64_t grams = 0;
  std::uint64_t tokens = 0;
  std::uint64_t results = 0;
  friend bool operator==(const SearchStats&, const SearchStats&) = default;
};

class SearchCatalog {
 public:
  explicit SearchCatalog(std::string name);

  const std::string& name() const { return *name_; }

  // Stores `result` under its key, replacing what the key held; a result equal to the stored one
  // changes nothing (not even the generation), so writing every result again after each change costs
  // only what changed.
  void insert_or_replace(SearchResult result);
  // Every result of `results` stored as `insert_or_replace` would, in order, but taking the write lock
  // once per block of results rather than once per result.
  void insert_or_replace_all(std::vector<SearchResult> results);
  // The same for results the caller keeps. A writer hands over full blocks of 16,384 but the last: the
  // catalog keeps its scratch between full blocks and lets it go after one that is not full.
  void insert_or_replace_all(std::span<const SearchResult> results);
  // The results that `make(i, result)` writes for every i below `count`, stored as
  // `insert_or_replace_all` would, but each made where it is stored: on the catalog's threads (several
  // calls at once), into a result kept per thread whose every field `make` writes, so that a writer of
  // a large sheet keeps no results of its own.
  void insert_or_replace_made(std::size_t count, const std::function<void(std::size_t, SearchResult&)>& make);
  // Removes the result under `key`; false when there was none.
  bool remove(std::string_view key);
  // Removes the results under `keys` as `remove` would each, but taking the write lock once per block
  // of keys; returns how many there were.
  std::size_t remove_all(std::span<const std::string> keys);

  SearchStats stats() const;
  // Every result held, ordered by key.
  std::vector<SearchResult> results() const;
  // Whether a cursor was read at the current content: no result was written or removed since.
  bool cursor_is_current(const SearchCursor& cursor) const;
  // The best `limit` results for `query`, best first; none for a query without tokens.
  std::vector<SearchResult> search_limited(std::string_view query, std::size_t limit) const;
  // `page_size` results of the ranked list after `after` (from the first when absent). A cursor that
  // is no longer current gives an empty page: the content changed, the caller starts again.
  SearchPage query_page(std::string_view query, const std::optional<SearchCursor>& after,
                        std::size_t page_size) const;

  struct Index;

 private:
  template <typename ResultAt>
  void write_results(std::size_t total, const ResultAt& result_at);

  std::shared_ptr<const std::string> name_;
  std::shared_ptr<Index> index_;
};

}  // namespace kesp_ui::search::provider
