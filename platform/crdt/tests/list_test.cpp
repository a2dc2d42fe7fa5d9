// The list order against the sequential rule it must reproduce, and the number of id comparisons
// that placing elements costs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "state.h"

namespace crdt::detail {
namespace {

// Ids compare by counter, then actor number (the actor table is the identity here).
struct CountingLess {
  std::size_t* calls;
  bool operator()(OpKey a, OpKey b) const {
    ++*calls;
    if (a.counter != b.counter) return a.counter < b.counter;
    return a.actor < b.actor;
  }
};

ListElem visible_elem(OpKey id) {
  ListElem e{id, {}};
  Slot slot;
  slot.id = id;
  e.slots.set(slot);
  return e;
}

// The rule as a plain sequence: after `ref`, skip every element with a greater id.
struct SequentialList {
  std::vector<OpKey> ids;
  std::vector<bool> shown;
  void insert_after(std::optional<OpKey> ref, OpKey id) {
    std::size_t pos = 0;
    if (ref) pos = static_cast<std::size_t>(std::find(ids.begin(), ids.end(), *ref) - ids.begin()) + 1;
    auto greater = [&](OpKey other) {
      return id.counter != other.counter ? id.counter < other.counter : id.actor < other.actor;
    };
    while (pos < ids.size() && greater(ids[pos])) ++pos;
    ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(pos), id);
    shown.insert(shown.begin() + static_cast<std::ptrdiff_t>(pos), true);
  }
};

TEST(ListOrder, MatchesTheSequentialRuleUnderConcurrentInsertsAndDeletes) {
  for (unsigned seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::size_t calls = 0;
    ListData list;
    SequentialList model;
    std::vector<OpKey> used;
    // Counters from a small range with several actors, so that many inserts share a place and a counter.
    for (int step = 0; step < 4000; ++step) {
      const OpKey id{1 + rng() % 2000, static_cast<std::uint32_t>(rng() % 5)};
      if (std::find(used.begin(), used.end(), id) != used.end()) continue;
      std::optional<OpKey> ref;
      if (!used.empty() && rng() % 4 != 0) ref = used[rng() % used.size()];
      used.push_back(id);
      model.insert_after(ref, id);
      std::optional<ListData::Handle> after;
      if (ref) after = list.find(*ref);
      list.insert_after(after, visible_elem(id), CountingLess{&calls});
      if (rng() % 3 == 0) {
        // Hide or show a random element again.
        const OpKey target = used[rng() % used.size()];
        const auto h = *list.find(target);
        const std::size_t at = static_cast<std::size_t>(std::find(model.ids.begin(), model.ids.end(), target) - model.ids.begin());
        if (model.shown[at]) {
          list.elem(h).slots.clear();
          list.visibility_changed(h, -1);
        } else {
          list.elem(h).slots.set(visible_elem(target).slots.back());
          list.visibility_changed(h, +1);
        }
        model.shown[at] = !model.shown[at];
      }
    }
    std::vector<OpKey> expected;
    for (std::size_t i = 0; i < model.ids.size(); ++i) {
      if (model.shown[i]) expected.push_back(model.ids[i]);
    }
    ASSERT_EQ(list.live(), expected.size());
    ASSERT_EQ(list.size(), model.ids.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const auto h = list.visible(i);
      ASSERT_TRUE(h) << i;
      ASSERT_EQ(list.elem(*h).id, expected[i]) << i;
    }
    EXPECT_FALSE(list.visible(expected.size()));
    EXPECT_FALSE(list.find(OpKey{99999, 0}));
  }
}

TEST(ListOrder, PlacingAnElementTakesFewComparisons) {
  constexpr std::size_t n = 40'000;
  const double per_insert = 40.0 * std::log2(static_cast<double>(n));
  struct Case {
    const char* name;
    int shape;
  };
  for (const Case& c : {Case{"front", 0}, Case{"back", 1}, Case{"random", 2}, Case{"behind a concurrent run", 3}}) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(7);
    std::size_t calls = 0;
    ListData list;
    std::vector<ListData::Handle> handles;
    for (std::size_t i = 0; i < n; ++i) {
      std::optional<ListData::Handle> ref;
      OpKey id{n + i + 1, 0};
      switch (c.shape) {
        case 1:
          if (!handles.empty()) ref = handles.back();
          break;
        case 2:
          if (!handles.empty() && rng() % 8 != 0) ref = handles[rng() % handles.size()];
          break;
        case 3:
          // A second writer that saw none of the first half inserts at the head with lesser ids: each
          // of its elements goes behind the whole first half.
          if (i >= n / 2) id = OpKey{i - n / 2 + 1, 1};
          break;
      }
      handles.push_back(list.insert_after(ref, visible_elem(id), CountingLess{&calls}));
    }
    ASSERT_EQ(list.live(), n);
    if (c.shape == 3) {
      EXPECT_EQ(list.elem(*list.visible(n / 2 - 1)).id.counter, n + 1);
      EXPECT_EQ(list.elem(*list.visible(n / 2)).id, (OpKey{n / 2, 1}));
    }
    EXPECT_LT(static_cast<double>(calls), per_insert * static_cast<double>(n));
  }
}

}  // namespace
}  // namespace crdt::detail
