/*
 * Tests the search catalog: how text is normalised into tokens and three-character grams, how
 * queries rank and limit results, and how replacement, removal, batches, paging cursors and shared
 * copies keep the index consistent. Several tests feed the same random or bulk sequence of writes
 * to two catalogs, one result at a time and in batches, or compare with a catalog filled afresh,
 * so any drift in the index shows as a difference in results, counts or answers. The last two run
 * reader threads on copies of a catalog while the test thread writes.
 */
#include "kesp_ui/search_catalog.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kesp_ui::search {
namespace {

using provider::SearchCatalog;
using provider::SearchCursor;
using provider::SearchResult;
using namespace std::string_literals;

// Builds a result with the given key, title and indexed text; the second field is fixed and the
// last two are empty.
SearchResult result(std::string key, std::string title, std::string indexed) {
  return SearchResult{std::move(key), "Group", std::move(title), std::nullopt, std::move(indexed), ""};
}

// The prefix followed by the number (built by appending: GCC 12 warns falsely about "text" + string).
std::string numbered(std::string_view prefix, int number) {
  std::string out(prefix);
  out += std::to_string(number);
  return out;
}

// Keeps the results' order, so comparisons check ranking and not only membership.
std::vector<std::string> keys(const std::vector<SearchResult>& results) {
  std::vector<std::string> out;
  for (const SearchResult& r : results) out.push_back(r.key);
  return out;
}

TEST(SearchText, NormalisesTokenisesAndCutsGrams) {
  struct Case {
    std::string text;
    std::string normalized;
  };
  const Case cases[] = {
      {"Caf\u00e9  D\u00e9j\u00e0-Vu", "cafe deja vu"},
      {"  =SUM(A1:B2)*2 ", "sum a1 b2 2"},
      {"Stra\u00dfe \u1e9e", "strasse ss"},
      {"\u0130stanbul", "istanbul"},
      {"\uff21\uff22\uff23 \u00bd", "abc 1 2"},  // full-width letters, a vulgar fraction
      {"A1\0Sheet1!A1"s, "a1 sheet1 a1"},
      {"x\xffy", "x y"},
      {"\u03a3\u03bf\u03c6\u03af\u03b1", "\u03c3\u03bf\u03c6\u03b9\u03b1"},
      {"-- ..", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_search_text(c.text), c.normalized) << c.text;

  // Repeated tokens are kept once, in order of first appearance: "a1 sheet1 a1 b" gives a1,
  // sheet1, b.
  EXPECT_EQ(index_tokens("a1 sheet1 a1 b"), (std::vector<std::string>{"a1", "sheet1", "b"}));
  EXPECT_TRUE(index_tokens("").empty());
  // Packs three code points of 21 bits each into one number, the first in the highest bits.
  const auto gram = [](char32_t a, char32_t b, char32_t c) {
    return (std::uint64_t{a} << 42) | (std::uint64_t{b} << 21) | c;
  };
  // Grams come only from tokens of three or more characters, each kept once: "abcd" gives abc and
  // bcd, "ab" gives none, "abc" repeats abc, and the three-letter token gives one gram.
  EXPECT_EQ(index_grams("abcd ab abc \u00e9t\u00e9"),
            (std::vector<std::uint64_t>{gram('a', 'b', 'c'), gram('b', 'c', 'd'), gram(U'\u00e9', 't', U'\u00e9')}));
}

TEST(SearchText, ActionTextCarriesAnActionAddress) {
  const kesp_actions::ActionAddress address{"sheets.cell:s1:1:2", "open"};
  SearchResult hit = result("k", "t", "t");
  hit.action = action_text(address);
  // The address is written as its target, "#", then its action, after a fixed prefix.
  EXPECT_EQ(hit.action, "\x01" "action" "\x1F" "sheets.cell:s1:1:2#open");
  EXPECT_EQ(hit.action_address(), address);
  // Without the prefix, without a "#", or empty, the text carries no address.
  for (const std::string other : {"sheets.cell:s1:1:2#open", "\x01" "action" "\x1F" "no-hash", ""}) {
    hit.action = other;
    EXPECT_EQ(hit.action_address(), std::nullopt) << other;
  }
}

class Catalog : public ::testing::Test {
 protected:
  SearchCatalog catalog{"Sheets"};

  void SetUp() override {
    catalog.insert_or_replace(result("sheet:budget", "Budget", "Budget"));
    // The "s" suffix keeps the embedded NULs, which separate the fields of the indexed text.
    catalog.insert_or_replace(result("cell:a1", "Budget!A1", "A1\0Budget!A1\0Rent\0"s));
    catalog.insert_or_replace(result("cell:b2", "Budget!B2", "B2\0Budget!B2\0=SUM(B1:B1)\0" "1200"s));
    catalog.insert_or_replace(result("cell:c3", "Sales!C3", "C3\0Sales!C3\0Budgeted\0"s));
  }
};

TEST_F(Catalog, FindsByTokensAndGramsBestFirst) {
  struct Case {
    const char* query;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"budget", {"sheet:budget", "cell:a1", "cell:b2", "cell:c3"}},  // whole tokens first, then the start
      {"BUDGET!a1", {"cell:a1"}},
      {"udge", {"sheet:budget", "cell:c3", "cell:a1", "cell:b2"}},  // inside a token: shorter titles first
      {"b", {"sheet:budget", "cell:c3", "cell:a1", "cell:b2"}},      // a short token: starts only
      {"b2", {"cell:b2"}},
      {"b2 1200", {"cell:b2"}},
      {"sum b1", {"cell:b2"}},
      {"rent budgeted", {}},
      {"ent", {"cell:a1"}},
      {"en", {}},
      {"", {}},
      {" !! ", {}},
      {"caf\u00e9", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(keys(catalog.search_limited(c.query, 10)), c.keys) << c.query;
  EXPECT_EQ(keys(catalog.search_limited("budget", 2)), (std::vector<std::string>{"sheet:budget", "cell:a1"}));
  // A limit of zero returns nothing even when results match.
  EXPECT_TRUE(catalog.search_limited("budget", 0).empty());
}

TEST_F(Catalog, ReplacesAndRemovesByKey) {
  const provider::SearchStats before = catalog.stats();
  EXPECT_EQ(before.results, 4u);
  // Writing the same result again changes nothing, not even the generation.
  catalog.insert_or_replace(result("cell:a1", "Budget!A1", "A1\0Budget!A1\0Rent\0"s));
  // Stats compare whole, generation included.
  EXPECT_EQ(catalog.stats(), before);

  catalog.insert_or_replace(result("cell:a1", "Budget!A1", "A1\0Budget!A1\0Lease\0"s));
  EXPECT_GT(catalog.stats().generation, before.generation);
  EXPECT_TRUE(catalog.search_limited("rent", 10).empty()) << "the old text is no longer indexed";
  EXPECT_EQ(keys(catalog.search_limited("lease", 10)), std::vector<std::string>{"cell:a1"});
  EXPECT_EQ(catalog.stats().results, 4u);

  EXPECT_TRUE(catalog.remove("cell:c3"));
  // A key already removed reports false.
  EXPECT_FALSE(catalog.remove("cell:c3"));
  EXPECT_EQ(keys(catalog.search_limited("sales", 10)), std::vector<std::string>{});
  EXPECT_EQ(catalog.stats().results, 3u);
  // A removed key's slot is used again, and what it indexed is gone with it.
  catalog.insert_or_replace(result("cell:d4", "Other!D4", "D4"));
  EXPECT_EQ(keys(catalog.search_limited("d4", 10)), std::vector<std::string>{"cell:d4"});
  EXPECT_TRUE(catalog.search_limited("budgeted", 10).empty());
  for (const std::string key : {"sheet:budget", "cell:a1", "cell:b2", "cell:d4"}) EXPECT_TRUE(catalog.remove(key));
  // Once every result is gone, no gram or token remains indexed.
  EXPECT_EQ(catalog.stats().grams, 0u);
  EXPECT_EQ(catalog.stats().tokens, 0u);
  EXPECT_EQ(catalog.stats().results, 0u);
}

TEST_F(Catalog, CopiesShareOneIndex) {
  // The copy is a handle on the same index: writes through one are seen by the other, and both
  // report the same stats.
  const SearchCatalog handle = catalog;
  EXPECT_EQ(handle.name(), "Sheets");
  catalog.insert_or_replace(result("cell:e5", "Budget!E5", "Insurance"));
  EXPECT_EQ(keys(handle.search_limited("insurance", 10)), std::vector<std::string>{"cell:e5"});
  EXPECT_EQ(handle.stats(), catalog.stats());
}

TEST_F(Catalog, PagesFollowTheRankingWhileTheCursorIsCurrent) {
  // Four results in pages of 3: the first page holds three and a cursor, the second holds one and
  // no cursor.
  const std::vector<std::string> all = keys(catalog.search_limited("budget", 100));
  std::vector<std::string> paged;
  std::optional<SearchCursor> cursor;
  for (int page = 0; page < 3; ++page) {
    const provider::SearchPage p = catalog.query_page("budget", cursor, 3);
    for (const SearchResult& r : p.results) paged.push_back(r.key);
    cursor = p.next;
    if (!cursor) break;
    EXPECT_TRUE(catalog.cursor_is_current(*cursor));
  }
  EXPECT_EQ(paged, all);
  EXPECT_FALSE(cursor) << "no cursor after the last page";

  const provider::SearchPage first = catalog.query_page("budget", std::nullopt, 2);
  ASSERT_TRUE(first.next);
  catalog.insert_or_replace(result("cell:f6", "Budget!F6", "Budget"));
  EXPECT_FALSE(catalog.cursor_is_current(*first.next));
  // Any write after the cursor was made leaves it stale, and reading with it gives an empty page.
  EXPECT_EQ(catalog.query_page("budget", first.next, 2), provider::SearchPage{}) << "a stale cursor reads nothing";
}

TEST(SearchCatalog, LimitsLargeResultSets) {
  SearchCatalog catalog("Sheets");
  for (int i = 0; i < 300; ++i) {
    catalog.insert_or_replace(result(numbered("cell:", i), numbered("Total ", i), "Total"));
  }
  const std::vector<SearchResult> hits = catalog.search_limited("total", 256);
  ASSERT_EQ(hits.size(), 256u);
  // 300 results score alike; of the shortest titles, "Total 0" to "Total 9", "cell:0" comes first
  // by key.
  EXPECT_EQ(hits.front().key, "cell:0") << "equal scores: the shorter title, then the key";
}

// Results that share words with thousands of others are replaced and removed in any order: the catalog
// then answers and counts exactly as one filled afresh with what is left.
TEST(SearchCatalog, AfterReplacementsAndRemovalsEqualsAFreshCatalog) {
  // A fixed seed makes every run write the same sequence.
  std::mt19937 random(7);
  const char* words[] = {"common", "budget", "north", "alpha", "beta", "gamma", "x1", "q"};
  SearchCatalog catalog("Test");
  std::map<std::string, SearchResult> held;
  for (int step = 0; step < 6000; ++step) {
    // 6000 steps over 1500 keys, about one in three a removal, so most keys are replaced or
    // removed several times.
    const std::string key = numbered("k", static_cast<int>(random() % 1500));
    if (random() % 3 == 0) {
      // remove must report true exactly when the map still held the key.
      EXPECT_EQ(catalog.remove(key), held.erase(key) == 1);
      continue;
    }
    // Every text starts with "common", so all results share that token and its grams.
    std::string text = "common";
    for (int n = static_cast<int>(random() % 3); n >= 0; --n) {
      text += ' ';
      text += words[random() % std::size(words)];
    }
    SearchResult r = result(key, key, text);
    catalog.insert_or_replace(r);
    held[key] = r;
  }
  SearchCatalog fresh("Fresh");
  for (const auto& [key, r] : held) fresh.insert_or_replace(r);
  EXPECT_EQ(catalog.results(), fresh.results());
  EXPECT_EQ(catalog.stats().grams, fresh.stats().grams);
  EXPECT_EQ(catalog.stats().tokens, fresh.stats().tokens);
  EXPECT_EQ(catalog.stats().results, held.size());
  for (const char* query : {"common", "budget north", "alp", "x1", "q", "mmo", "gamma beta"}) {
    EXPECT_EQ(catalog.search_limited(query, 5000), fresh.search_limited(query, 5000)) << query;
  }
  // Removing everything that is left must empty the index entirely.
  for (const auto& [key, r] : held) catalog.remove(key);
  EXPECT_EQ(catalog.stats().grams, 0u);
  EXPECT_EQ(catalog.stats().tokens, 0u);
  EXPECT_TRUE(catalog.search_limited("common", 10).empty());
}

// Writing in batches stores exactly what writing one result at a time does, replacements and results
// written unchanged included; short queries of characters outside ASCII find the tokens they start.
TEST(SearchCatalog, BatchesEqualSingleWrites) {
  std::mt19937 random(11);
  const char* words[] = {"common", "\u00e9t\u00e9", "\u03b1\u03b2\u03b3", "Stra\u00dfe", "north", "x1", "q", "ab"};
  SearchCatalog single("Single");
  SearchCatalog batched("Batched");
  std::vector<SearchResult> pending;
  for (int step = 0; step < 3000; ++step) {
    const std::string key = numbered("k", static_cast<int>(random() % 700));
    if (random() % 4 == 0) {
      // The pending batch is written before each removal, so both catalogs see writes and removals
      // in the same order.
      batched.insert_or_replace_all(std::move(pending));
      pending.clear();
      EXPECT_EQ(batched.remove(key), single.remove(key));
      continue;
    }
    std::string text = words[random() % std::size(words)];
    for (int n = static_cast<int>(random() % 3); n >= 0; --n) {
      text += ' ';
      text += words[random() % std::size(words)];
    }
    SearchResult r = result(key, key, text);
    single.insert_or_replace(r);
    pending.push_back(std::move(r));
  }
  batched.insert_or_replace_all(std::move(pending));
  EXPECT_EQ(batched.results(), single.results());
  EXPECT_EQ(batched.stats().grams, single.stats().grams);
  EXPECT_EQ(batched.stats().tokens, single.stats().tokens);
  EXPECT_EQ(batched.stats().results, single.stats().results);
  // Only "αβγ" starts with "α" or "αβ".
  const std::vector<SearchResult> held = single.results();
  // Counts the results whose indexed text holds α.
  const auto greek = static_cast<std::size_t>(std::count_if(held.begin(), held.end(), [](const SearchResult& r) {
    return r.indexed_text.find("\u03b1") != std::string::npos;
  }));
  EXPECT_GT(greek, 0u);
  EXPECT_EQ(single.search_limited("\u03b1", 5000).size(), greek);
  // The capital letters normalise to "αβ" and must find the same results as "α".
  EXPECT_EQ(single.search_limited("\u0391\u0392", 5000).size(), greek);
  for (const char* query : {"\u00e9", "\u03b1", "\u03b1\u03b2", "\u03b2\u03b3", "ss", "strasse", "a", "ab", "x1 common", "ort"}) {
    EXPECT_EQ(batched.search_limited(query, 5000), single.search_limited(query, 5000)) << query;
  }
  const provider::SearchStats before = batched.stats();
  // Writing back exactly what is stored changes nothing, generation included.
  batched.insert_or_replace_all(batched.results());
  EXPECT_EQ(batched.stats(), before);
}

// A sheet rewritten whole after a row is inserted: thousands of results in blocks, nearly every one
// changed (each key takes the text of the one before it), some unchanged, some new, then a few removed.
// The catalog answers as one filled afresh, and counts its generation as single writes would.
TEST(SearchCatalog, ABulkRewriteOfMostlyChangedResultsEqualsAFreshCatalog) {
  constexpr int kRows = 9000;
  const char* words[] = {"alpha", "beta", "gamma", "delta"};
  // Key k's text is "a{k+1} Sheet1 a{k+1}", a word and a value taken from row: key 50 at row 49
  // gives "a51 Sheet1 a51 beta v343".
  const auto row_result = [&](int key, int row) {
    std::string text = numbered("a", key + 1);
    text += ' ';
    text += numbered("Sheet1 a", key + 1);
    text += ' ';
    text += words[row % 4];
    text += ' ';
    text += numbered("v", (row * 7) % 1000);
    return result(numbered("cell:", key), numbered("Sheet1!A", key + 1), text);
  };
  std::vector<SearchResult> before;
  std::vector<SearchResult> after;
  for (int key = 0; key < kRows; ++key) before.push_back(row_result(key, key));
  // After the rewrite there are kRows + 1 results: keys below 40 keep their row and text
  // unchanged, the rest take the row before, and key kRows is new.
  for (int key = 0; key <= kRows; ++key) after.push_back(row_result(key, key < 40 ? key : key - 1));
  SearchCatalog bulk("Bulk");
  SearchCatalog single("Single");
  bulk.insert_or_replace_all(before);
  bulk.insert_or_replace_all(after);
  for (const std::vector<SearchResult>* pass : {&before, &after}) {
    for (const SearchResult& r : *pass) single.insert_or_replace(r);
  }
  // Removes keys 100, 1100, up to 8100: nine keys.
  for (int key = 100; key < kRows; key += 1000) {
    EXPECT_TRUE(bulk.remove(numbered("cell:", key)));
    EXPECT_TRUE(single.remove(numbered("cell:", key)));
  }
  EXPECT_EQ(bulk.stats(), single.stats());
  SearchCatalog fresh("Fresh");
  fresh.insert_or_replace_all(single.results());
  EXPECT_EQ(bulk.results(), fresh.results());
  EXPECT_EQ(bulk.stats().grams, fresh.stats().grams);
  EXPECT_EQ(bulk.stats().tokens, fresh.stats().tokens);
  for (const char* query : {"a", "a1", "v", "v7", "77", "alp", "sheet1 a50", "beta v12", "a1000", "zz"}) {
    EXPECT_EQ(bulk.search_limited(query, 20000), fresh.search_limited(query, 20000)) << query;
    EXPECT_EQ(keys(bulk.search_limited(query, 10)), keys(fresh.search_limited(query, 10))) << query;
  }
  EXPECT_EQ(bulk.stats().results, static_cast<std::uint64_t>(kRows + 1 - 9)) << "nine removed";

  // The same rewrite with each result made where it is stored, into a result that held another.
  SearchCatalog made("Made");
  made.insert_or_replace_all(before);
  // The callback fills the result at index i in place, overwriting whatever the stored result
  // held.
  made.insert_or_replace_made(after.size(), [&](std::size_t i, SearchResult& out) { out = after[i]; });
  SearchCatalog one_by_one("One by one");
  for (const std::vector<SearchResult>* pass : {&before, &after}) {
    for (const SearchResult& r : *pass) one_by_one.insert_or_replace(r);
  }
  EXPECT_EQ(made.stats(), one_by_one.stats());
  EXPECT_EQ(made.results(), one_by_one.results());
}

// Removing keys in bulk, over more than one block, with keys not held and one named twice, leaves
// what removing them one at a time does: the same results, counts and generation, and the same answers
// (one- and two-character queries included); what stays is as a catalog filled with it afresh.
TEST(SearchCatalog, BulkRemovalEqualsRemovingOneAtATime) {
  constexpr int kKeys = 40000;
  std::vector<SearchResult> all;
  for (int key = 0; key < kKeys; ++key) {
    std::string text = numbered("a", key);
    text += key % 3 == 0 ? " beta" : " gamma";
    text += numbered(" v", key % 97);
    all.push_back(result(numbered("cell:", key), numbered("A", key), text));
  }
  std::vector<std::string> gone;
  for (int key = 0; key < kKeys; ++key) {
    // Removes four keys out of every five; "cell:none" is not held, so one fewer than named is
    // removed.
    if (key % 5 != 0) gone.push_back(numbered("cell:", key));
  }
  gone.push_back("cell:none");
  // A key named twice in one block: that block is removed one key at a time.
  const std::vector<std::string> twice = {"cell:5", "cell:10", "cell:5"};
  SearchCatalog bulk("Bulk");
  SearchCatalog single("Single");
  bulk.insert_or_replace_all(all);
  single.insert_or_replace_all(all);
  EXPECT_EQ(bulk.remove_all(gone), gone.size() - 1);
  EXPECT_EQ(bulk.remove_all(twice), 2u);
  for (const std::string& key : gone) single.remove(key);
  single.remove("cell:5");
  single.remove("cell:10");
  EXPECT_EQ(bulk.stats(), single.stats());
  EXPECT_EQ(bulk.results(), single.results());
  SearchCatalog fresh("Fresh");
  fresh.insert_or_replace_all(single.results());
  EXPECT_EQ(bulk.stats().grams, fresh.stats().grams);
  EXPECT_EQ(bulk.stats().tokens, fresh.stats().tokens);
  for (const char* query : {"a", "a1", "v", "v9", "beta", "gam", "a15 beta", "a3"}) {
    EXPECT_EQ(bulk.search_limited(query, 50000), fresh.search_limited(query, 50000)) << query;
  }
  // An empty list removes nothing.
  EXPECT_EQ(bulk.remove_all(std::vector<std::string>()), 0u);
}

// Searches running while a writer rewrites and removes thousands of results in blocks see each result
// whole, either as it was or as it is: every hit holds the word searched for, once.
TEST(SearchCatalog, SearchesDuringBulkWritesSeeEachResultWhole) {
  constexpr int kKeys = 20000;
  // Builds kKeys results titled with the word, each text being the word followed by "n" and the
  // key.
  const auto pass = [&](const char* word) {
    std::vector<SearchResult> out;
    for (int key = 0; key < kKeys; ++key) {
      std::string text = word;
      text += numbered(" n", key);
      out.push_back(result(numbered("k", key), word, text));
    }
    return out;
  };
  SearchCatalog catalog("Sheets");
  catalog.insert_or_replace_all(pass("old"));
  std::atomic<bool> done{false};
  std::atomic<std::size_t> searches{0};
  std::vector<std::thread> readers;
  for (const char* word : {"old", "new", "ne"}) {
    // Each reader captures its own copy of the catalog, a handle on the same index the writer
    // changes.
    readers.emplace_back([handle = catalog, word, &done, &searches] {
      // The query "ne" only starts "new", so its hits must carry the title "new".
      const std::string title = std::string(word).substr(0, 2) == "ne" ? "new" : word;
      do {
        std::vector<std::string> found;
        for (const SearchResult& hit : handle.search_limited(word, kKeys)) {
          EXPECT_EQ(hit.title, title);
          EXPECT_TRUE(hit.indexed_text.starts_with(title));
          found.push_back(hit.key);
        }
        std::sort(found.begin(), found.end());
        // Sorted keys with adjacent equal entries would mean one result was returned twice.
        EXPECT_EQ(std::adjacent_find(found.begin(), found.end()), found.end()) << "a result found twice";
        ++searches;
      } while (!done.load());
    });
  }
  catalog.insert_or_replace_all(pass("new"));
  std::vector<std::string> gone;
  for (int key = 0; key < kKeys; key += 2) gone.push_back(numbered("k", key));
  // Removes every even key, half of the results, in one call.
  catalog.remove_all(gone);
  catalog.insert_or_replace_all(pass("old"));
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_GT(searches.load(), 0u);
  // The last pass writes "old" back to every key, including those removed, so all kKeys results
  // hold it and none hold "new".
  EXPECT_EQ(catalog.search_limited("old", kKeys).size(), static_cast<std::size_t>(kKeys));
  EXPECT_TRUE(catalog.search_limited("new", kKeys).empty());
}

TEST(SearchCatalog, ReadersSearchWhileTheWriterUpdates) {
  SearchCatalog catalog("Sheets");
  std::atomic<bool> done{false};
  std::atomic<std::size_t> searches{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([handle = catalog, &done, &searches] {
      do {
        for (const SearchResult& hit : handle.search_limited("row", 256)) EXPECT_TRUE(hit.key.starts_with("k"));
        ++searches;
      } while (!done.load());
    });
  }
  for (int i = 0; i < 2000; ++i) {
    // Writes go to 500 keys in turn, each with the text "Row" and the step number; every seventh
    // step also removes one of them.
    catalog.insert_or_replace(result(numbered("k", i % 500), "Row", numbered("Row ", i)));
    if (i % 7 == 0) catalog.remove(numbered("k", (i * 3) % 500));
  }
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_GT(searches.load(), 0u);
  // No more than the 500 keys written can be held.
  EXPECT_LE(catalog.stats().results, 500u);
}

}  // namespace
}  // namespace kesp_ui::search
