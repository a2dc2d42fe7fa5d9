// A search provider: what an application offers the suite's global search. The shell holds providers
// through shared handles and calls them from its own threads, so every operation is const and an
// implementation guards its own state (the toolkit's search catalog locks its index).
//
// A result is identified by its `key`; its `action` is the text the shell hands back to open it.
// Pages are read with a cursor, which stays valid only while `cursor_is_current` says so (the
// provider's content changed otherwise, and the shell starts again from the first page).
//
//   for (const auto& provider : object.shared_handles()) {
//     for (const auto& hit : provider->search("total")) show(hit.group, hit.title);
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kesp_actions/action_address.h>
#include <kesp_actions/resource.h>

namespace kesp_ui::search::provider {

struct SearchResult {
  std::string key{};
  std::string group{};
  std::string title{};
  std::optional<std::string> text{};
  // What the index matches against; not shown.
  std::string indexed_text{};
  std::string action{};

  // The action address `action` holds after the action marker (`search::action_text`); absent for any
  // other text.
  std::optional<kesp_actions::ActionAddress> action_address() const;

  friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

// Where a paged query stopped: the content generation it was read at and the next result's offset.
struct SearchCursor {
  std::uint64_t generation = 0;
  std::size_t offset = 0;
  friend bool operator==(const SearchCursor&, const SearchCursor&) = default;
};

struct SearchPage {
  std::vector<SearchResult> results{};
  std::optional<SearchCursor> next{};  // absent after the last page
  friend bool operator==(const SearchPage&, const SearchPage&) = default;
};

class SearchProvider {
 public:
  virtual ~SearchProvider() = default;

  // A line the shell may show under the provider's name; absent when there is none.
  virtual std::optional<std::string> description() const = 0;
  virtual std::string name() const = 0;
  // The figure the shell shows beside the provider (how many entries it holds); absent when unknown.
  virtual std::optional<std::uint64_t> statistics() const = 0;
  virtual bool cursor_is_current(const SearchCursor& cursor) const = 0;
  // The best results for `query`, as many as the provider finds worth showing.
  virtual std::vector<SearchResult> search(std::string_view query) const = 0;
  virtual std::vector<SearchResult> search_limited(std::string_view query, std::size_t limit) const = 0;
  // `page_size` results after `after` (from the first result when absent).
  virtual SearchPage query_page(std::string_view query, const std::optional<SearchCursor>& after,
                                std::size_t page_size) const = 0;
  // The resource a result opens, with the action that opens it; absent when the result no longer leads
  // anywhere.
  virtual std::optional<kesp_actions::Resource> open_search_hit(const SearchResult& hit) const = 0;
};

using SearchProviderHandle = std::shared_ptr<const SearchProvider>;

}  // namespace kesp_ui::search::provider
