/*
 * Tests for the crdt Document. Each test builds documents with put, insert, delete and object
 * calls, then checks reads, error texts, heads, saved bytes and dumps. Bulk calls are checked
 * against a reference path. Examples are get_or_put_map, put_nested_texts, delete_keys and the
 * reserve calls. Two documents are built from the same start, one per path, and must then agree on
 * dump, heads and save. set_parts_runner installs run_on_threads process-wide so that nested_texts
 * and reservation work is spread over threads, and each test that installs it clears it again with
 * nullptr. The transaction tests share transaction_fixture, which leaves one put pending for the
 * Transaction constructor to commit.
 */
#include "crdt/document.h"
#include "crdt/memory.h"
#include "crdt/parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "dump.h"

namespace crdt {
namespace {

using testing::actor;
using testing::dump;

// A parts runner that runs every part on a thread of its own and notes the most parts it was asked for.
std::atomic<std::size_t> g_most_parts{0};
// Starts one std::thread per part index from 0 to parts-1, each calling work(part), and joins them
// all before returning, so the caller sees every part finished. g_most_parts keeps the largest
// count seen since its last reset; calls asking for 4 and then 2 parts leave it at 4.
void run_on_threads(std::size_t parts, const std::function<void(std::size_t)>& work) {
  g_most_parts = std::max(g_most_parts.load(), parts);
  std::vector<std::thread> threads;
  for (std::size_t part = 0; part < parts; ++part) threads.emplace_back(work, part);
  for (std::thread& thread : threads) thread.join();
}

// Needs three things to hold, or it fails: get must succeed, the key must hold a value, and that
// value must be a Scalar. std::get throws if the value is an object reference, so callers pass
// only keys known to hold scalars.
Scalar scalar_at(const Document& doc, const ObjId& obj, std::string_view key) {
  return std::get<Scalar>(**doc.get(obj, key));
}

// Each scalar kind, including the int64 minimum, the uint64 maximum, negative zero, empty text and
// bytes, must read back equal both from the live document and from one loaded from its saved
// bytes.
TEST(Document, EveryScalarKindReadsBackAsWritten) {
  struct Case {
    const char* what;
    Scalar value;
  };
  const Case cases[] = {
      {"null", Null{}},
      {"text", std::string("Sheet1")},
      {"empty text", std::string()},
      {"signed", std::int64_t{-42}},
      {"signed min", std::numeric_limits<std::int64_t>::min()},
      {"unsigned max", std::numeric_limits<std::uint64_t>::max()},
      {"float", 5.9},
      {"negative zero", -0.0},
      {"true", true},
      {"false", false},
      {"bytes", Bytes{0, 255, 7}},
      {"counter", Counter{5}},
      {"timestamp", Timestamp{1700000000000}},
  };
  Document doc(actor(1));
  // Each case is stored under its own label as the key, so the labels must be distinct or a later
  // case would overwrite an earlier one.
  for (const auto& c : cases) ASSERT_TRUE(doc.put(ROOT, c.what, c.value));
  doc.commit();
  auto loaded = Document::load(doc.save());
  ASSERT_TRUE(loaded) << loaded.error().message;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Checks the live document as well as the loaded one, so a loss in save or load cannot hide
    // behind a value the live document still holds.
    EXPECT_EQ(scalar_at(doc, ROOT, c.what), c.value);
    EXPECT_EQ(scalar_at(*loaded, ROOT, c.what), c.value);
  }
}

TEST(Document, ErrorsAreValuesWithShortTexts) {
  Document doc(actor(1));
  const ObjId map = *doc.put_object(ROOT, "m", ObjType::Map);
  const ObjId list = *doc.put_object(ROOT, "l", ObjType::List);
  ASSERT_TRUE(doc.insert(list, 0, std::int64_t{1}));
  // Counter 999 with actor 9 is never created in this document, so it names an object that does
  // not exist.
  const ObjId missing{999, actor(9)};
  // The tests use this byte sequence as text that is not valid UTF-8; its bytes carry no other
  // meaning here.
  const std::string bad_utf8 = "\xC3\x28";
  struct Case {
    const char* what;
    Result<void> result;
    const char* expected;
  };
  // Turns a result of any value type into Result<void> and keeps only its error, so the reads and
  // the writes can share one case array.
  auto drop = [](auto r) -> Result<void> {
    if (!r) return tl::make_unexpected(r.error());
    return {};
  };
  // The cases run in order as the array is built. The list holds one element, so index 1 is out of
  // range for get and delete_index. insert needs index 2 to be out of range, because inserting at
  // the end, index 1, is allowed.
  const Case cases[] = {
      {"get from unknown object", drop(doc.get(missing, "k")), "object does not exist"},
      {"get key from list", drop(doc.get(list, "k")), "object is not a map"},
      {"get index from map", drop(doc.get(map, 0)), "object is not a list"},
      {"get past the end", drop(doc.get(list, 1)), "index is out of range"},
      {"keys of list", drop(doc.keys(list)), "object is not a map"},
      {"length of unknown", drop(doc.length(missing)), "object does not exist"},
      {"type of unknown", drop(doc.object_type(missing)), "object does not exist"},
      {"put into list", doc.put(list, "k", Null{}), "object is not a map"},
      {"insert into map", doc.insert(map, 0, Null{}), "object is not a list"},
      {"insert past the end", doc.insert(list, 2, Null{}), "index is out of range"},
      {"delete past the end", doc.delete_index(list, 1), "index is out of range"},
      {"put into unknown", doc.put(missing, "k", Null{}), "object does not exist"},
      {"key not utf-8", doc.put(map, bad_utf8, Null{}), "text is not valid utf-8"},
      {"text not utf-8", doc.put(map, "k", bad_utf8), "text is not valid utf-8"},
      {"inserted text not utf-8", doc.insert(list, 0, bad_utf8), "text is not valid utf-8"},
      {"map under key of unknown", drop(doc.get_or_put_map(missing, "k")), "object does not exist"},
      {"map under key of list", drop(doc.get_or_put_map(list, "k")), "object is not a map"},
      {"map under key not utf-8", drop(doc.get_or_put_map(map, bad_utf8)), "text is not valid utf-8"},
      {"room in unknown", doc.reserve_maps(missing, 10), "object does not exist"},
      {"room in list", doc.reserve_maps(list, 10), "object is not a map"},
      {"new maps in unknown", doc.reserve_new_maps(missing, 10), "object does not exist"},
      {"new maps in list", doc.reserve_new_maps(list, 10), "object is not a map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case must fail. Its message must match exactly, because the texts are compared as
    // whole strings.
    ASSERT_FALSE(c.result);
    EXPECT_EQ(c.result.error().message, c.expected);
  }
  // A refused write leaves nothing behind.
  EXPECT_EQ(doc.length(map).value(), 0u);
  // The list keeps its single element even though the refused UTF-8 insert at index 0 came first.
  EXPECT_EQ(doc.length(list).value(), 1u);
}

// Keys come back in ascending byte order, not numeric order. "0,10" comes before "0,2" because '1'
// < '2', and "B" comes before "b" because uppercase bytes are lower.
TEST(Document, MapsListKeysAscendingAndForgetDeletedOnes) {
  Document doc(actor(1));
  const ObjId cells = *doc.put_object(ROOT, "cells", ObjType::Map);
  for (const char* key : {"1,2", "0,10", "0,2", "b", "B", "0,0"}) ASSERT_TRUE(doc.put(cells, key, std::string(key)));
  ASSERT_TRUE(doc.delete_key(cells, "b"));
  // Deleting a key that was never written succeeds rather than returning an error.
  ASSERT_TRUE(doc.delete_key(cells, "never there"));
  EXPECT_EQ(doc.keys(cells).value(), (std::vector<std::string>{"0,0", "0,10", "0,2", "1,2", "B"}));
  EXPECT_EQ(doc.length(cells).value(), 5u);
  EXPECT_EQ(doc.get(cells, "b").value(), std::nullopt);
  // Writing a deleted key again brings it back.
  ASSERT_TRUE(doc.put(cells, "b", true));
  EXPECT_EQ(doc.length(cells).value(), 6u);
}

TEST(Document, LargeMapsFindEveryKey) {
  Document doc(actor(1));
  const ObjId m = *doc.put_object(ROOT, "m", ObjType::Map);
  // 7919 % 1000 is 919, which shares no factor with 1000. So i*7919 % 1000 is different for each i
  // below 1000, and the 300 keys are distinct: i=1 gives "919" and i=2 gives "838".
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(doc.put(m, std::to_string(i * 7919 % 1000), std::int64_t{i}));
  for (int i = 0; i < 300; ++i) EXPECT_EQ(scalar_at(doc, m, std::to_string(i * 7919 % 1000)), Scalar{std::int64_t{i}});
  // Every written key is below 1000, so "1000" is absent and must read as nullopt, not as an
  // error.
  EXPECT_EQ(doc.get(m, "1000").value(), std::nullopt);
  EXPECT_EQ(doc.keys(m)->size(), 300u);
}

// A document's large tables are kept for the next document once it is freed, until they are given back.
TEST(Document, FreedLargeTablesAreKeptUntilGivenBack) {
  // Takes a snapshot of the process-wide counters, since earlier tests may already have used or
  // kept large tables.
  const LargeMemory before = large_memory();
  {
    Document doc(actor(1));
    const ObjId m = *doc.put_object(ROOT, "m", ObjType::Map);
    for (int i = 0; i < 60'000; ++i) ASSERT_TRUE(doc.put(m, std::to_string(i), std::int64_t{i}));
    doc.commit();
    // Sixty thousand keys push the map into large tables, so the memory in use rises above the
    // snapshot.
    EXPECT_GT(large_memory().in_use, before.in_use);
  }
  // Once the document is destroyed, its tables move from in use to kept. In use returns to the
  // snapshot and kept grows.
  EXPECT_EQ(large_memory().in_use, before.in_use);
  EXPECT_GT(large_memory().kept, before.kept);
  release_kept_memory();
  // Kept memory is compared to zero, not to the snapshot, so release_kept_memory gives back every
  // kept table, including any left over from earlier tests.
  EXPECT_EQ(large_memory().kept, 0u);
  // Documents built afterwards take fresh memory.
  Document doc(actor(2));
  // After the release, a second large map must still build and read correctly from freshly
  // allocated tables.
  const ObjId m = *doc.put_object(ROOT, "m", ObjType::Map);
  for (int i = 0; i < 60'000; ++i) ASSERT_TRUE(doc.put(m, std::to_string(i), std::int64_t{i}));
  EXPECT_EQ(scalar_at(doc, m, "59999"), Scalar{std::int64_t{59999}});
}

// std::string compares its bytes as unsigned char. So "1234567" sorts before the 8-byte key ending
// in NUL, which sorts before "12345678", and the byte 0xC3 sorts after every ASCII key such as
// "z".
TEST(Document, LargeMapsListKeysInByteOrder) {
  // Keys that agree on their first 8 bytes, end inside them, hold a NUL byte or bytes above 0x7F.
  const std::vector<std::string> written = {
      "12345678b",  "12345678a", "12345678", "1234567",  std::string("1234567\0", 8), std::string("a\0b", 3),
      "a",          "\xC3\xA9",  "z",        "0,10",     "0,2",                      "12345678a1", "B",
  };
  Document doc(actor(1));
  const ObjId m = *doc.put_object(ROOT, "m", ObjType::Map);
  for (const auto& key : written) ASSERT_TRUE(doc.put(m, key, key));
  auto expected = written;
  // std::sort gives the expected byte order, so keys() must match plain std::string ordering even
  // for keys that share their first 8 bytes.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(doc.keys(m).value(), expected);
}

TEST(Document, ReadsInKeyOrderAfterListingSeeEveryChange) {
  Document doc(actor(1));
  const ObjId m = *doc.put_object(ROOT, "m", ObjType::Map);
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(doc.put(m, std::to_string(i), std::int64_t{i}));
  // The listing is taken before the changes below, so the reads that follow use a key list that is
  // out of date.
  auto keys = doc.keys(m).value();
  // Deleted and added while the listed keys are read back in order.
  ASSERT_TRUE(doc.delete_key(m, keys[5]));
  ASSERT_TRUE(doc.put(m, "new", std::int64_t{-1}));
  for (std::size_t k = 0; k < keys.size(); ++k) {
    SCOPED_TRACE(keys[k]);
    // keys[5] was deleted after the listing, so it must read as absent, while every other listed
    // key still reads its value.
    if (k == 5) {
      EXPECT_EQ(doc.get(m, keys[k]).value(), std::nullopt);
    } else {
      // Each key is std::to_string(i) of its value, so std::stoi recovers the expected number;
      // "40" gives back 40.
      EXPECT_EQ(scalar_at(doc, m, keys[k]), Scalar{std::int64_t{std::stoi(keys[k])}});
    }
  }
  EXPECT_EQ(scalar_at(doc, m, "new"), Scalar{std::int64_t{-1}});
  // Out of order after a fresh listing, and a deleted key skipped over.
  keys = doc.keys(m).value();
  EXPECT_EQ(scalar_at(doc, m, keys[3]), Scalar{std::int64_t{std::stoi(keys[3])}});
  EXPECT_EQ(scalar_at(doc, m, keys[0]), Scalar{std::int64_t{std::stoi(keys[0])}});
  ASSERT_TRUE(doc.delete_key(m, keys[1]));
  // After keys[1] is deleted, listing again shifts the next key into index 1, and it must still be
  // found.
  keys = doc.keys(m).value();
  EXPECT_EQ(scalar_at(doc, m, keys[0]), Scalar{std::int64_t{std::stoi(keys[0])}});
  EXPECT_EQ(scalar_at(doc, m, keys[1]), Scalar{std::int64_t{std::stoi(keys[1])}});
}

TEST(Document, WalkAndTextViewsReadWhatGetReads) {
  // Each size is run with a non-empty key "t1", an integer, a deleted key and a child map, so
  // every kind of entry is covered at both sizes.
  for (int size : {3, 30}) {  // a small map and one with a hash index
    SCOPED_TRACE(size);
    Document doc(actor(1));
    const ObjId m = *doc.put_object(ROOT, "m", ObjType::Map);
    for (int i = 0; i < size; ++i) ASSERT_TRUE(doc.put(m, "t" + std::to_string(i), "text " + std::to_string(i)));
    ASSERT_TRUE(doc.put(m, "n", std::int64_t{7}));
    ASSERT_TRUE(doc.put(m, "gone", std::string("x")));
    ASSERT_TRUE(doc.delete_key(m, "gone"));
    const ObjId child = *doc.put_object(m, "child", ObjType::Map);

    std::vector<std::string> walked;
    // for_each_entry must hand over exactly the value get returns for each key it visits.
    ASSERT_TRUE(doc.for_each_entry(m, [&](std::string_view key, const Value& value) {
      walked.emplace_back(key);
      EXPECT_EQ(value, **doc.get(m, key)) << key;
    }));
    // Comparing with keys() shows the walk visits live keys only, skipping "gone", in the same
    // ascending order.
    EXPECT_EQ(walked, doc.keys(m).value());

    // get_text gives a view only when the key holds a text scalar.
    EXPECT_EQ(doc.get_text(m, "t1").value(), std::optional<std::string_view>("text 1"));
    // An integer, a deleted key, an object and a key never written all give nullopt rather than an
    // error.
    for (const char* not_text : {"n", "gone", "child", "never"}) {
      EXPECT_EQ(doc.get_text(m, not_text).value(), std::nullopt) << not_text;
    }
    EXPECT_EQ(doc.get_text(child, "t1").value(), std::nullopt);
  }
  Document doc(actor(1));
  const ObjId list = *doc.put_object(ROOT, "l", ObjType::List);
  const ObjId missing{999, actor(9)};
  auto visit = [](std::string_view, const Value&) {};
  // Lists and unknown objects are refused by both views with the same messages that get uses.
  EXPECT_EQ(doc.for_each_entry(list, visit).error().message, "object is not a map");
  EXPECT_EQ(doc.for_each_entry(missing, visit).error().message, "object does not exist");
  EXPECT_EQ(doc.get_text(list, "k").error().message, "object is not a map");
  EXPECT_EQ(doc.get_text(missing, "k").error().message, "object does not exist");
}

// The one-pass read of a map of maps finds every key that holds a map and reads its fields as get_text
// does, in a document written here and in one rebuilt from its saved bytes.
TEST(Document, NestedTextsReadWhatGetTextReads) {
  for (int size : {3, 30}) {  // a small map and one with a hash index
    SCOPED_TRACE(size);
    Document doc(actor(1));
    const ObjId m = *doc.put_object(ROOT, "m", ObjType::Map);
    for (int i = 0; i < size; ++i) {
      const ObjId cell = *doc.put_object(m, "c" + std::to_string(i), ObjType::Map);
      // Key c(i) gets raw when i % 3 != 1 and a text fmt when i is even. When i % 5 == 4, fmt is
      // overwritten with an integer. So c4 has raw "r4" and fmt 3, and reading fmt as text gives
      // nullopt.
      if (i % 3 != 1) {
        ASSERT_TRUE(doc.put(cell, "raw", "r" + std::to_string(i)));
      }
      if (i % 2 == 0) {
        ASSERT_TRUE(doc.put(cell, "fmt", std::string("f")));
      }
      if (i % 5 == 4) {
        ASSERT_TRUE(doc.put(cell, "fmt", std::int64_t{3}));  // not a text
      }
    }
    ASSERT_TRUE(doc.put(m, "scalar", std::string("x")));
    (void)*doc.put_object(m, "list", ObjType::List);
    (void)*doc.put_object(m, "gone", ObjType::Map);
    ASSERT_TRUE(doc.delete_key(m, "gone"));
    // Putting a new map over "c0" replaces the first one. nested_texts must read the newer map's
    // raw "newer", not the fields of the older map.
    const ObjId replaced = *doc.put_object(m, "c0", ObjType::Map);  // the newer map wins
    ASSERT_TRUE(doc.put(replaced, "raw", std::string("newer")));
    auto loaded = Document::load(doc.save());
    ASSERT_TRUE(loaded);

    // The same checks run on the live document and on the one loaded from its bytes.
    for (Document* d : {&doc, &*loaded}) {
      const std::string_view fields[] = {"raw", "fmt"};
      auto nested = d->nested_texts(m, fields);
      ASSERT_TRUE(nested);
      // texts is flat, with one slot per field for each key in the field order given. Key i's raw
      // is at 2*i and its fmt at 2*i+1.
      ASSERT_EQ(nested->texts.size(), 2 * nested->keys.size());
      std::vector<std::string> keys(nested->keys.begin(), nested->keys.end());
      // Key order from nested_texts is not tested here, so it is sorted before being compared with
      // the ascending keys() listing.
      std::sort(keys.begin(), keys.end());
      std::vector<std::string> maps;
      const std::vector<std::string> all = d->keys(m).value();
      for (const std::string& key : all) {
        // Only "scalar" and "list" are skipped. "gone" is already absent from keys(), so every
        // remaining key must hold a map.
        if (key != "scalar" && key != "list") maps.push_back(key);
      }
      EXPECT_EQ(keys, maps);
      for (std::size_t i = 0; i < nested->keys.size(); ++i) {
        // Each slot is checked against get_text on the cell that get returns now, so absent and
        // non-text fields must give nullopt in both reads.
        const ObjId cell = std::get<ObjectRef>(**d->get(m, nested->keys[i])).id;
        EXPECT_EQ(nested->texts[2 * i], d->get_text(cell, "raw").value()) << nested->keys[i];
        EXPECT_EQ(nested->texts[2 * i + 1], d->get_text(cell, "fmt").value()) << nested->keys[i];
      }
    }
  }
  Document doc(actor(1));
  const ObjId list = *doc.put_object(ROOT, "l", ObjType::List);
  const std::string_view fields[] = {"raw"};
  EXPECT_EQ(doc.nested_texts(list, fields).error().message, "object is not a map");
  EXPECT_EQ(doc.nested_texts(ObjId{999, actor(9)}, fields).error().message, "object does not exist");
}

// A large map read in parts at once, each part on a thread of its own, lists what a read in order lists,
// in the same order.
TEST(Document, LargeNestedTextsReadInPartsEqualAReadInOrder) {
  Document doc(actor(1));
  const ObjId m = *doc.put_object(ROOT, "m", ObjType::Map);
  constexpr int kSize = 100'000;
  for (int i = 0; i < kSize; ++i) {
    const std::string key = "c" + std::to_string(i);
    // Every key where i % 7 == 3 holds a scalar, so nested_texts must skip it while reading the
    // maps around it.
    if (i % 7 == 3) {
      ASSERT_TRUE(doc.put(m, key, std::string("scalar")));
      continue;
    }
    const ObjId cell = *doc.put_object(m, key, ObjType::Map);
    if (i % 3 != 1) {
      ASSERT_TRUE(doc.put(cell, "raw", "r" + std::to_string(i)));
    }
    if (i % 2 == 0) {
      ASSERT_TRUE(doc.put(cell, "fmt", std::string("f")));
    }
  }
  // Every eleventh key is deleted, c0, c11 and so on, scattering deleted entries across all parts.
  for (int i = 0; i < kSize; i += 11) {
    ASSERT_TRUE(doc.delete_key(m, "c" + std::to_string(i)));
  }
  const std::string_view fields[] = {"raw", "fmt"};
  const auto in_order = doc.nested_texts(m, fields).value();
  // Resets the shared counter so the check below measures only this run.
  g_most_parts = 0;
  set_parts_runner(&run_on_threads);
  const auto in_parts = doc.nested_texts(m, fields).value();
  // Removes the runner so later tests read in order again.
  set_parts_runner(nullptr);
  // More than one part must have been asked for, or the parallel path was never exercised.
  EXPECT_GT(g_most_parts.load(), 1u);
  // About six in seven keys hold maps, and about one in eleven of those is deleted, leaving
  // roughly 78,000, well over half. This shows the result is not empty or truncated.
  EXPECT_GT(in_order.keys.size(), std::size_t{kSize / 2});
  // Keys and texts must match element for element in the same order, not only as sets.
  EXPECT_TRUE(in_parts.keys == in_order.keys);
  EXPECT_TRUE(in_parts.texts == in_order.texts);
}

TEST(Document, ListInsertsAndDeletesKeepPositions) {
  struct Step {
    // Only 'i' and 'd' are used. Any op other than 'i' is treated as a delete, and value is
    // ignored for deletes.
    char op;  // 'i' insert value at index, 'd' delete index
    std::size_t index;
    std::int64_t value;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::int64_t> expected;
  };
  // Worked examples. "middle" goes [1], then [1,3], then [1,2,3]. "insert after a tombstone" goes
  // [1,2], then [1] after deleting index 1, then [1,9].
  const Case cases[] = {
      {"append", {{'i', 0, 1}, {'i', 1, 2}, {'i', 2, 3}}, {1, 2, 3}},
      {"prepend", {{'i', 0, 1}, {'i', 0, 2}, {'i', 0, 3}}, {3, 2, 1}},
      {"middle", {{'i', 0, 1}, {'i', 1, 3}, {'i', 1, 2}}, {1, 2, 3}},
      {"delete first", {{'i', 0, 1}, {'i', 1, 2}, {'d', 0, 0}}, {2}},
      {"insert after a tombstone", {{'i', 0, 1}, {'i', 1, 2}, {'d', 1, 0}, {'i', 1, 9}}, {1, 9}},
      {"delete all then insert", {{'i', 0, 1}, {'d', 0, 0}, {'i', 0, 5}}, {5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Document doc(actor(1));
    const ObjId list = *doc.put_object(ROOT, "l", ObjType::List);
    for (const auto& s : c.steps) {
      if (s.op == 'i') {
        ASSERT_TRUE(doc.insert(list, s.index, s.value));
      } else {
        ASSERT_TRUE(doc.delete_index(list, s.index));
      }
      // Commits after each step with an even index, so each case is spread over several changes
      // instead of one.
      if (s.index % 2 == 0) doc.commit();  // positions hold across change boundaries too
    }
    std::vector<std::int64_t> got;
    for (std::size_t i = 0; i < doc.length(list).value(); ++i) {
      // Reads every element by index up to the current length, so deleted elements must not count
      // in length or indexing.
      got.push_back(std::get<std::int64_t>(std::get<Scalar>(**doc.get(list, i))));
    }
    EXPECT_EQ(got, c.expected);
    auto loaded = Document::load(doc.save());
    ASSERT_TRUE(loaded);
    // The document loaded from saved bytes must dump the same as the live one, covering deletions
    // saved across several changes.
    EXPECT_EQ(dump(*loaded), dump(doc));
  }
}

TEST(Document, ObjectsHaveStableIdsAndKinds) {
  // Uses a fixed actor so the text form of an object id can be compared with a literal.
  Document doc(actor(0xab));
  const ObjId wb = *doc.put_object(ROOT, "wb", ObjType::Map);
  const ObjId sheets = *doc.put_object(wb, "sheets", ObjType::List);
  const ObjId sheet = *doc.insert_object(sheets, 0, ObjType::Map);
  const ObjId table = *doc.put_object(wb, "t", ObjType::Table);
  EXPECT_EQ(ROOT.to_text(), "_root");
  // The first object this actor creates takes counter 1, written before '@' and followed by the
  // actor text.
  EXPECT_EQ(wb.to_text(), "1@abababababababababababababababab");
  // An object inserted into a list still has an id text without ':'.
  EXPECT_EQ(sheet.to_text().find(':'), std::string::npos);
  EXPECT_EQ(doc.object_type(ROOT).value(), ObjType::Map);
  EXPECT_EQ(doc.object_type(sheets).value(), ObjType::List);
  EXPECT_EQ(doc.object_type(sheet).value(), ObjType::Map);
  EXPECT_EQ(doc.object_type(table).value(), ObjType::Table);
  // A key holding an object reads back as an ObjectRef carrying both the id and the type.
  EXPECT_EQ(doc.get(wb, "sheets").value(), (Value{ObjectRef{sheets, ObjType::List}}));
  EXPECT_EQ(doc.get(sheets, 0).value(), (Value{ObjectRef{sheet, ObjType::Map}}));

  // A scalar put over an object replaces it in the key; the object id stays readable.
  ASSERT_TRUE(doc.put(wb, "sheets", std::string("x")));
  EXPECT_EQ(scalar_at(doc, wb, "sheets"), Scalar{std::string("x")});
  // The list object is no longer under the key, but it still answers by id with its one element.
  EXPECT_EQ(doc.length(sheets).value(), 1u);
}

TEST(Document, TransactionsBecomeOneChangeAndReadsWriteNothing) {
  Document doc(actor(1));
  // A new document has no heads until a change is made.
  EXPECT_TRUE(doc.heads().empty());
  // Reads and an empty commit create nothing.
  EXPECT_EQ(doc.get(ROOT, "wb").value(), std::nullopt);
  (void)doc.keys(ROOT);
  doc.commit();
  EXPECT_TRUE(doc.heads().empty());
  // Deleting an absent key succeeds and, like reads and an empty commit, makes no change.
  ASSERT_TRUE(doc.delete_key(ROOT, "absent"));
  EXPECT_TRUE(doc.heads().empty());

  const ObjId wb = *doc.put_object(ROOT, "wb", ObjType::Map);
  ASSERT_TRUE(doc.put(wb, "a", std::int64_t{1}));
  ASSERT_TRUE(doc.put(wb, "b", std::int64_t{2}));
  // Writes are readable before commit, yet the commit that follows makes just one head.
  EXPECT_EQ(scalar_at(doc, wb, "a"), Scalar{std::int64_t{1}});  // the open transaction is readable
  doc.commit();
  const Heads one = doc.heads();
  ASSERT_EQ(one.size(), 1u);

  // `heads` commits pending writes; the new change follows the old one.
  ASSERT_TRUE(doc.put(wb, "a", std::int64_t{3}));
  // heads commits the pending put, so the result differs from one. Calling heads again with
  // nothing pending gives the same heads.
  const Heads two = doc.heads();
  ASSERT_EQ(two.size(), 1u);
  EXPECT_NE(two, one);
  EXPECT_EQ(doc.heads(), two);
}

TEST(Document, SameEditsWithSameActorGiveSameHeads) {
  auto build = [] {
    Document doc(actor(3));
    const ObjId m = *doc.put_object(ROOT, "m", ObjType::Map);
    doc.put(m, "k", std::string("v"));
    doc.commit();
    doc.put(m, "k", std::string("w"));
    return doc.heads();
  };
  // Two documents built separately from the same actor and edits must report equal heads.
  EXPECT_EQ(build(), build());
}

TEST(Document, GetOrPutMapWritesWhatReadingThenPuttingWrites) {
  // Each starting value of the key, in a map of a few keys and in one large enough to be held apart.
  struct Case {
    const char* what;
    std::optional<Scalar> scalar;  // none: the key is absent, or holds an object of `kind`
    std::optional<ObjType> kind;
  };
  const Case cases[] = {
      {"absent", std::nullopt, std::nullopt},
      {"a map", std::nullopt, ObjType::Map},
      {"a list", std::nullopt, ObjType::List},
      {"a table", std::nullopt, ObjType::Table},
      {"a text", std::string("x"), std::nullopt},
  };
  // 300 other keys make the map large enough to be held in a different form from the one used for
  // 2 keys. Every starting kind is checked in both forms.
  for (const int others : {2, 300}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " among " + std::to_string(others));
      // Builds the same starting document for both paths. The pair is returned by move, with the
      // map's id.
      const auto start = [&] {
        Document doc(actor(4));
        const ObjId m = *doc.put_object(ROOT, "m", ObjType::Map);
        for (int i = 0; i < others; ++i) (void)doc.put(m, "k" + std::to_string(i), std::int64_t{i});
        if (c.scalar) (void)doc.put(m, "key", *c.scalar);
        if (c.kind) (void)doc.put_object(m, "key", *c.kind);
        doc.commit();
        return std::pair{std::move(doc), m};
      };
      auto [once, m1] = start();
      auto [twice, m2] = start();
      const Heads before = once.heads();
      const ObjId got = once.get_or_put_map(m1, "key").value();
      ASSERT_TRUE(once.put(got, "raw", std::string("=A1")));
      const auto existing = twice.get(m2, "key").value();
      const auto* ref = existing ? std::get_if<ObjectRef>(&*existing) : nullptr;
      // The reference path reuses an existing map only. For a list, a table, a text or an absent
      // key it puts a new map.
      const ObjId expected = ref != nullptr && ref->type == ObjType::Map ? ref->id : twice.put_object(m2, "key", ObjType::Map).value();
      ASSERT_TRUE(twice.put(expected, "raw", std::string("=A1")));
      // Equal ids show that get_or_put_map used the same counters as the reference put_object, or
      // reused the same map.
      EXPECT_EQ(got, expected);
      EXPECT_EQ(once.heads(), twice.heads());
      EXPECT_EQ(dump(once), dump(twice));
      // The raw put at least must have made a change, so the heads move in every case.
      EXPECT_NE(once.heads(), before);
    }
  }
}

TEST(Document, NestedTextsPutWritesWhatGettingMapsThenPuttingWrites) {
  // Entries under new keys and under keys holding a map, a text, a list or concurrent values; texts for
  // both fields, one or none; more entries than are asked for ahead; and a refusal part-way.
  const std::string bad_utf8 = "\xC3\x28";
  struct Entry {
    std::string key;
    std::vector<std::optional<std::string>> texts;
  };
  // The entries are chosen to cover the starting document. "a map" already holds a map with raw
  // "old". "a text" holds text, "a list" holds a list, "conflict" holds concurrent values after
  // the merge, and "new" is absent and gets no texts.
  std::vector<Entry> entries = {
      {"a map", {"=A1", "pct"}}, {"a text", {"1", std::nullopt}}, {"a list", {std::nullopt, "usd"}},
      {"conflict", {"x", "y"}},  {"new", {std::nullopt, std::nullopt}},
  };
  for (int i = 0; i < 30; ++i) entries.push_back({"c" + std::to_string(i), {"=SUM(A1:A" + std::to_string(i) + ")", std::nullopt}});
  // "a map" is named again at the end, so one call writes the same key twice and the later raw
  // "again" wins.
  entries.push_back({"a map", {"again", std::nullopt}});
  struct Case {
    const char* what;
    std::size_t count;
    std::optional<std::size_t> bad_at;  // the entry given a text that is not UTF-8
    std::string_view second_field = "fmt";
    const char* refusal = nullptr;
  };
  // Entry 20 is "c15", since the first five named entries come before c0. With the bad text there,
  // the reference path has already made the map under "c15" before its raw put fails. "bad field"
  // fails on entry 0's fmt after its raw is written.
  const Case cases[] = {
      {"none", 0, std::nullopt},
      {"all", entries.size(), std::nullopt},
      {"fewer than asked ahead", 4, std::nullopt},
      {"bad text part-way", entries.size(), 20, "fmt", "text is not valid utf-8"},
      {"bad field", entries.size(), std::nullopt, bad_utf8, "text is not valid utf-8"},
  };
  for (const int others : {2, 300}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " among " + std::to_string(others));
      const std::string_view fields[] = {"raw", c.second_field};
      const auto start = [&] {
        Document doc(actor(6));
        const ObjId m = *doc.put_object(ROOT, "m", ObjType::Map);
        for (int i = 0; i < others; ++i) (void)doc.put(m, "k" + std::to_string(i), std::int64_t{i});
        const ObjId inner = *doc.put_object(m, "a map", ObjType::Map);
        (void)doc.put(inner, "raw", std::string("old"));
        (void)doc.put(m, "a text", std::string("t"));
        (void)doc.put_object(m, "a list", ObjType::List);
        // Forking with actor 7 and writing "conflict" on both sides, a map here and text there,
        // gives the key concurrent values once merged.
        Document other = doc.fork_with_actor(actor(7));
        (void)doc.put_object(m, "conflict", ObjType::Map);
        (void)other.put(m, "conflict", std::string("theirs"));
        EXPECT_TRUE(doc.merge(other));
        doc.commit();
        return std::pair{std::move(doc), m};
      };
      // Only the raw field, f == 0, of the bad entry is replaced with bad text, so its fmt stays
      // as written.
      const auto text_of = [&](std::size_t i, std::size_t f) -> std::optional<std::string_view> {
        if (c.bad_at == i && f == 0) return bad_utf8;
        if (!entries[i].texts[f]) return std::nullopt;
        return *entries[i].texts[f];
      };
      auto [bulk, m1] = start();
      auto [one_by_one, m2] = start();
      // put_nested_texts is given a count and a callback that fills each entry's key and its text
      // slots by index.
      const auto done = bulk.put_nested_texts(m1, fields, c.count, [&](std::size_t i, Document::NestedPut& entry) {
        entry.key = entries[i].key;
        for (std::size_t f = 0; f < 2; ++f) entry.texts[f] = text_of(i, f);
      });
      // The reference writes one entry at a time with get_or_put_map and put. It skips absent
      // texts and stops at the first error, leaving everything written before it.
      const Result<void> expected = [&]() -> Result<void> {
        for (std::size_t i = 0; i < c.count; ++i) {
          auto inner = one_by_one.get_or_put_map(m2, entries[i].key);
          if (!inner) return tl::make_unexpected(inner.error());
          for (std::size_t f = 0; f < 2; ++f) {
            if (!text_of(i, f)) continue;
            if (auto put = one_by_one.put(*inner, fields[f], std::string(*text_of(i, f))); !put) return put;
          }
        }
        return {};
      }();
      ASSERT_EQ(done.has_value(), c.refusal == nullptr);
      ASSERT_EQ(expected.has_value(), c.refusal == nullptr);
      if (c.refusal != nullptr) {
        EXPECT_EQ(done.error().message, c.refusal);
        EXPECT_EQ(expected.error().message, c.refusal);
      }
      // Even after a refusal part-way, both documents must match in dump, heads and saved bytes.
      // So the bulk call must leave exactly the entries written before the failing one, plus any
      // map it made for that entry.
      EXPECT_EQ(dump(bulk), dump(one_by_one));
      EXPECT_EQ(bulk.heads(), one_by_one.heads());
      EXPECT_EQ(bulk.save(), one_by_one.save());
    }
  }
  Document doc(actor(1));
  const std::string_view fields[] = {"raw"};
  // An unknown object is refused with the usual message. The callback writes nothing.
  EXPECT_EQ(doc.put_nested_texts(ObjId{999, actor(9)}, fields, 1, [](std::size_t, Document::NestedPut&) {}).error().message,
            "object does not exist");
}

TEST(Document, DeletingManyKeysWritesWhatDeletingEachWrites) {
  // Keys holding a map, a text or concurrent values, a key deleted before, one never written, a key
  // named twice; more keys than are asked for ahead; and a refusal part-way.
  const std::string bad_utf8 = "\xC3\x28";
  // "a map" is named twice. The keys after index 5 run c0, c3 up to c117. Only c0 to c59 exist, so
  // keys from c60 up were never written.
  std::vector<std::string> keys = {"a map", "a text", "conflict", "gone", "never", "a map"};
  for (int i = 0; i < 40; ++i) keys.push_back("c" + std::to_string(i * 3));
  struct Case {
    const char* what;
    std::size_t count;
    std::optional<std::size_t> bad_at;  // the key that is not UTF-8
  };
  const Case cases[] = {
      {"none", 0, std::nullopt},
      {"fewer than asked ahead", 5, std::nullopt},
      {"all", keys.size(), std::nullopt},
      {"bad key part-way", keys.size(), 25},
  };
  for (const int others : {2, 300}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " among " + std::to_string(others));
      const auto start = [&] {
        Document doc(actor(6));
        const ObjId m = *doc.put_object(ROOT, "m", ObjType::Map);
        for (int i = 0; i < others; ++i) (void)doc.put(m, "k" + std::to_string(i), std::int64_t{i});
        // Creates cell maps c0 to c59, each holding a raw text, so most deletions remove keys that
        // hold maps.
        for (int i = 0; i < 60; ++i) (void)doc.put(*doc.get_or_put_map(m, "c" + std::to_string(i)), "raw", std::to_string(i));
        (void)doc.put(*doc.put_object(m, "a map", ObjType::Map), "raw", std::string("old"));
        (void)doc.put(m, "a text", std::string("t"));
        (void)doc.put(m, "gone", std::string("t"));
        (void)doc.delete_key(m, "gone");
        Document other = doc.fork_with_actor(actor(7));
        (void)doc.put_object(m, "conflict", ObjType::Map);
        (void)other.put(m, "conflict", std::string("theirs"));
        EXPECT_TRUE(doc.merge(other));
        doc.commit();
        return std::pair{std::move(doc), m};
      };
      // Index 25 is "c57", since the first six names come before c0. In the bad case, deletion
      // stops there after 25 keys.
      const auto key_at = [&](std::size_t i) { return c.bad_at == i ? bad_utf8 : keys[i]; };
      auto [bulk, m1] = start();
      auto [one_by_one, m2] = start();
      // The peer is forked before any deletion, so merging below must bring the deletions over
      // from the bulk document's history.
      Document peer = bulk.fork_with_actor(actor(8));
      // delete_keys asks the callback to fill each key by index and deletes them in order.
      const auto done = bulk.delete_keys(m1, c.count, [&](std::size_t i, std::string& key) { key = key_at(i); });
      const Result<void> expected = [&]() -> Result<void> {
        for (std::size_t i = 0; i < c.count; ++i) {
          if (auto gone = one_by_one.delete_key(m2, key_at(i)); !gone) return gone;
        }
        return {};
      }();
      // Both paths must fail exactly when a bad key is present and must stop at the same place,
      // which the dump and save checks confirm.
      ASSERT_EQ(done.has_value(), !c.bad_at);
      ASSERT_EQ(expected.has_value(), !c.bad_at);
      if (c.bad_at) {
        EXPECT_EQ(done.error().message, "text is not valid utf-8");
        EXPECT_EQ(expected.error().message, "text is not valid utf-8");
      }
      EXPECT_EQ(dump(bulk), dump(one_by_one));
      EXPECT_EQ(bulk.heads(), one_by_one.heads());
      EXPECT_EQ(bulk.save(), one_by_one.save());
      // A peer that merges the deletions reads what the writer reads.
      ASSERT_TRUE(peer.merge(bulk));
      EXPECT_EQ(dump(peer), dump(bulk));
    }
  }
  Document doc(actor(1));
  EXPECT_EQ(doc.delete_keys(ObjId{999, actor(9)}, 1, [](std::size_t, std::string&) {}).error().message,
            "object does not exist");
}

TEST(Document, RoomForMapsChangesNothingThatReadsOrTheHistorySee) {
  // Maps holding a few keys or many, given room for none, a few or many more, then filled.
  struct Case {
    int before;
    std::size_t room;
    int added;
  };
  // Room for many keys in an empty map, or for many new maps in any map, also takes the blocks they will
  // fill, touched in parts at once.
  const Case cases[] = {{0, 0, 3},     {0, 5, 5},          {3, 5, 20},         {8, 1000, 1000}, {300, 10, 2000},
                        {0, 5000, 10}, {0, 200'000, 3000}, {300, 200'000, 3000}};
  g_most_parts = 0;
  set_parts_runner(&run_on_threads);
  for (const auto& c : cases) {
    for (const bool new_maps : {false, true}) {
      SCOPED_TRACE(std::to_string(c.before) + " keys, room for " + std::to_string(c.room) +
                   (new_maps ? ", new maps" : ""));
      // Builds the same document with or without a reservation so the results can be compared.
      const auto build = [&](bool with_room) {
        Document doc(actor(5));
        const ObjId m = *doc.put_object(ROOT, "m", ObjType::Map);
        for (int i = 0; i < c.before; ++i) (void)doc.put(m, "old" + std::to_string(i), std::int64_t{i});
        doc.commit();
        if (with_room) {
          // Each case runs once with reserve_maps and once with reserve_new_maps.
          EXPECT_TRUE(new_maps ? doc.reserve_new_maps(m, c.room) : doc.reserve_maps(m, c.room));
        }
        for (int i = 0; i < c.added; ++i) {
          // Key i is "i%7,i", so i=10 gives "3,10". Keys land among the reserved room in an order
          // unrelated to how they were added.
          const ObjId cell = *doc.get_or_put_map(m, std::to_string(i % 7) + "," + std::to_string(i));
          (void)doc.put(cell, "raw", std::to_string(i));
        }
        // A key written before stays found.
        if (c.before > 0) (void)doc.put(m, "old0", std::string("again"));
        return doc;
      };
      Document with_room = build(true);
      Document without = build(false);
      // Both sides call get_or_put_map on the existing "m", so the call finds the map instead of
      // creating one.
      EXPECT_EQ(with_room.keys(*with_room.get_or_put_map(ROOT, "m")).value(),
                without.keys(*without.get_or_put_map(ROOT, "m")).value());
      // Reservation must be invisible to reads, heads and saved bytes alike.
      EXPECT_EQ(dump(with_room), dump(without));
      EXPECT_EQ(with_room.heads(), without.heads());
      EXPECT_EQ(with_room.save(), without.save());
    }
  }
  set_parts_runner(nullptr);
  // The largest reservations must have been split over more than one part.
  EXPECT_GT(g_most_parts.load(), 1u) << "the largest room is touched in parts";
}

TEST(Document, ForkIsIndependent) {
  Document doc(actor(1));
  const ObjId m = *doc.put_object(ROOT, "m", ObjType::Map);
  ASSERT_TRUE(doc.put(m, "k", std::int64_t{1}));
  Document copy = doc.fork();  // commits first
  // The fork takes a different actor, so the two documents' later changes stay apart.
  EXPECT_NE(copy.actor(), doc.actor());
  EXPECT_EQ(copy.heads(), doc.heads());
  EXPECT_EQ(dump(copy), dump(doc));
  ASSERT_TRUE(copy.put(m, "k", std::int64_t{2}));
  ASSERT_TRUE(doc.put(m, "j", std::int64_t{3}));
  // Each write stays in its own document: the original keeps k=1 and the fork never sees j.
  EXPECT_EQ(scalar_at(doc, m, "k"), Scalar{std::int64_t{1}});
  EXPECT_EQ(copy.get(m, "j").value(), std::nullopt);
  EXPECT_NE(copy.heads(), doc.heads());
}


// A document with a map, a list and some history, committed.
Document transaction_fixture(ObjId& map, ObjId& list) {
  // Inserting 0, 1 and 2 at index 0 leaves the list as [2,1,0]. The later put of "w" is still
  // pending when the fixture returns.
  Document doc(actor(1));
  map = *doc.put_object(ROOT, "m", ObjType::Map);
  list = *doc.put_object(ROOT, "l", ObjType::List);
  for (std::int64_t i = 0; i < 3; ++i) EXPECT_TRUE(doc.insert(list, 0, i));
  EXPECT_TRUE(doc.put(map, "k", std::string("v")));
  doc.commit();
  EXPECT_TRUE(doc.put(map, "k", std::string("w")));  // pending when the transaction opens
  return doc;
}

TEST(Transaction, DroppedUncommittedLeavesHeadsAndReadsAsTheyWere) {
  ObjId map, list;
  Document doc = transaction_fixture(map, list);
  std::optional<Transaction> tx(std::in_place, doc);  // commits the pending put first
  // Taken after the constructor's commit, so it already includes "w".
  const Heads before = doc.heads();
  const std::string shown = dump(doc);
  ASSERT_TRUE(doc.put(map, "k", std::string("x")));
  ASSERT_TRUE(doc.put(map, "new", std::int64_t{5}));
  const ObjId inner = *doc.put_object(map, "inner", ObjType::Map);
  ASSERT_TRUE(doc.put(inner, "deep", true));
  ASSERT_TRUE(doc.insert(list, 1, std::int64_t{9}));
  ASSERT_TRUE(doc.delete_index(list, 0));
  ASSERT_TRUE(doc.delete_key(map, "k"));
  EXPECT_EQ(doc.get(map, "new").value(), std::optional<Value>(Scalar{std::int64_t{5}}));  // seen inside
  // heads does not commit the open transaction's writes.
  EXPECT_EQ(doc.heads(), before);                                                          // not committed
  doc.commit();                                                                            // waits for tx
  EXPECT_EQ(doc.heads(), before);
  // Dropping the transaction without commit rolls back every write made since it opened.
  tx.reset();

  EXPECT_EQ(doc.heads(), before);
  EXPECT_EQ(dump(doc), shown);
  // k reads "w" again, the value committed when the transaction opened, not "x" and not deleted.
  EXPECT_EQ(scalar_at(doc, map, "k"), Scalar{std::string("w")});
  // The map created inside the rolled-back transaction no longer exists at all.
  EXPECT_EQ(doc.get(inner, "deep").error().message, "object does not exist");
  // The document goes on as if nothing had been written: later changes save and load.
  ASSERT_TRUE(doc.put(map, "after", std::int64_t{1}));
  doc.commit();
  EXPECT_NE(doc.heads(), before);
  auto loaded = Document::load(doc.save());
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(dump(*loaded), dump(doc));
}

TEST(Transaction, CommitMakesOneChangeThatOthersSeeOnlyThen) {
  ObjId map, list;
  Document doc = transaction_fixture(map, list);
  Transaction tx(doc);
  const Heads before = doc.heads();
  ASSERT_TRUE(doc.put(map, "a", std::int64_t{1}));
  ASSERT_TRUE(doc.insert(list, 3, std::int64_t{2}));
  // A fork and a save taken while the transaction is open both leave out its writes.
  Document early = doc.fork();
  auto saved = Document::load(doc.save());
  ASSERT_TRUE(saved);
  EXPECT_EQ(early.get(map, "a").value(), std::nullopt);
  EXPECT_EQ(saved->get(map, "a").value(), std::nullopt);
  // merge is refused while the transaction is open and gives this message.
  EXPECT_EQ(doc.merge(early).error().message, "merge is not possible while a transaction is open");
  // Only now do the writes become a single new change.
  tx.commit();

  const Heads after = doc.heads();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after, before);
  // early lacks the transaction's change, and merging doc brings it over so the two dump alike.
  ASSERT_TRUE(early.merge(doc));
  EXPECT_EQ(dump(early), dump(doc));
  // A later transaction that writes nothing makes no change.
  { Transaction empty(doc); }
  { Transaction empty(doc); empty.commit(); }
  // Transactions that write nothing, whether committed or dropped, leave the heads unchanged.
  EXPECT_EQ(doc.heads(), after);
}

TEST(Transaction, RollsBackThroughAMovedDocument) {
  ObjId map, list;
  Document doc = transaction_fixture(map, list);
  std::optional<Transaction> tx(std::in_place, doc);
  const std::string shown = dump(doc);
  ASSERT_TRUE(doc.put(map, "a", std::int64_t{1}));
  // The transaction was opened on doc, but the document is moved before the rollback.
  Document moved = std::move(doc);
  tx.reset();
  // Rolling back after the move still undoes the put in the moved document.
  EXPECT_EQ(dump(moved), shown);
}

}  // namespace
}  // namespace crdt
