/*
 * Checks how documents combine under merge. Concurrent puts to one key all survive, ordered by
 * counter and then by actor, and a delete removes only the values its writer saw. Concurrent list
 * runs end in the same order on every side, and merging again changes nothing. A merge that meets
 * a conflicting change is refused whole, and a fork is a separate copy that another thread can
 * use. Script applies random edits and merges to three replicas, then converge joins them so
 * RandomScriptsConverge can compare heads, dump output and saved bytes.
 */
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "crdt/document.h"
#include "dump.h"

namespace crdt {
namespace {

using testing::actor;
using testing::dump;

// Reads a value as a string scalar. std::get throws std::bad_variant_access for any other kind,
// which fails the calling test.
std::string text(const Value& v) { return std::get<std::string>(std::get<Scalar>(v)); }

// b and c fork after m exists, so the three puts of k see the same state and carry equal counters.
// a merges b and then c, while c merges b and then a, and both must still list the values in the
// same order.
TEST(Merge, ConcurrentPutsAllSurviveInOneOrder) {
  Document a(actor(1));
  const ObjId m = *a.put_object(ROOT, "m", ObjType::Map);
  Document b = a.fork_with_actor(actor(2));
  Document c = a.fork_with_actor(actor(3));
  ASSERT_TRUE(a.put(m, "k", std::string("from a")));
  ASSERT_TRUE(b.put(m, "k", std::string("from b")));
  ASSERT_TRUE(c.put(m, "k", std::string("from c")));
  ASSERT_TRUE(a.merge(b));
  ASSERT_TRUE(a.merge(c));
  ASSERT_TRUE(c.merge(b));
  ASSERT_TRUE(c.merge(a));
  for (Document* d : {&a, &c}) {
    auto all = d->get_all(m, "k").value();
    ASSERT_EQ(all.size(), 3u);
    // Equal counters: the actor bytes decide, and the winner is last.
    EXPECT_EQ(text(all[0]), "from a");
    EXPECT_EQ(text(all[2]), "from c");
    // get returns the last value of get_all, here the one from actor(3).
    EXPECT_EQ(text(**d->get(m, "k")), "from c");
  }
  // A put that has seen all three replaces them all.
  ASSERT_TRUE(a.put(m, "k", std::string("resolved")));
  ASSERT_TRUE(c.merge(a));
  EXPECT_EQ(c.get_all(m, "k")->size(), 1u);
  EXPECT_EQ(text(**c.get(m, "k")), "resolved");
}

// a's actor bytes are greater, so only the counter can make b win. b's extra put to "other" moves
// its put of k one counter ahead.
TEST(Merge, GreaterCounterWinsOverActorOrder) {
  Document a(actor(9));
  const ObjId m = *a.put_object(ROOT, "m", ObjType::Map);
  Document b = a.fork_with_actor(actor(1));
  ASSERT_TRUE(a.put(m, "k", std::string("a")));
  ASSERT_TRUE(b.put(m, "other", std::string("x")));
  ASSERT_TRUE(b.put(m, "k", std::string("b")));  // counter one higher than a's put
  ASSERT_TRUE(a.merge(b));
  EXPECT_EQ(text(**a.get(m, "k")), "b");
}

TEST(Merge, DeleteRemovesOnlyWhatItsWriterSaw) {
  Document a(actor(1));
  const ObjId m = *a.put_object(ROOT, "m", ObjType::Map);
  ASSERT_TRUE(a.put(m, "k", std::string("old")));
  Document b = a.fork_with_actor(actor(2));
  // a's delete saw only "old". b's concurrent put of "new" also replaces "old", so after merging
  // both ways one value remains.
  ASSERT_TRUE(a.delete_key(m, "k"));
  ASSERT_TRUE(b.put(m, "k", std::string("new")));
  ASSERT_TRUE(a.merge(b));
  ASSERT_TRUE(b.merge(a));
  for (Document* d : {&a, &b}) {
    EXPECT_EQ(d->get_all(m, "k")->size(), 1u);
    EXPECT_EQ(text(**d->get(m, "k")), "new");
  }
}

TEST(Merge, ConcurrentListEditsConverge) {
  Document a(actor(1));
  const ObjId list = *a.put_object(ROOT, "l", ObjType::List);
  for (const char* s : {"x", "y"}) ASSERT_TRUE(a.insert(list, *a.length(list), std::string(s)));
  Document b = a.fork_with_actor(actor(2));
  ASSERT_TRUE(a.insert(list, 1, std::string("a1")));
  ASSERT_TRUE(a.insert(list, 2, std::string("a2")));
  ASSERT_TRUE(b.insert(list, 1, std::string("b1")));
  ASSERT_TRUE(b.delete_index(list, 0));  // deletes "x", which a inserted after
  ASSERT_TRUE(a.merge(b));
  ASSERT_TRUE(b.merge(a));
  EXPECT_EQ(dump(a), dump(b));
  std::vector<std::string> got;
  for (std::size_t i = 0; i < *a.length(list); ++i) got.push_back(text(**a.get(list, i)));
  // Both runs stay contiguous after "x"'s position; the greater actor's run comes first.
  EXPECT_EQ(got, (std::vector<std::string>{"b1", "a1", "a2", "y"}));
}

TEST(Merge, IntoEmptyGivesTheOthersHeadsAndIsIdempotent) {
  Document a(actor(1));
  const ObjId m = *a.put_object(ROOT, "m", ObjType::Map);
  ASSERT_TRUE(a.put(m, "k", std::int64_t{1}));
  a.commit();
  ASSERT_TRUE(a.put(m, "j", std::int64_t{2}));
  Document empty(actor(2));
  ASSERT_TRUE(empty.merge(a));
  EXPECT_EQ(empty.heads(), a.heads());
  EXPECT_EQ(dump(empty), dump(a));
  ASSERT_TRUE(empty.merge(a));
  ASSERT_TRUE(empty.merge(empty));
  EXPECT_EQ(empty.heads(), a.heads());
  // The saved bytes match even though empty has its own actor, which never wrote.
  EXPECT_EQ(empty.save(), a.save());
  // Merged changes keep their author and hash: merging back changes nothing.
  const Heads before = a.heads();
  ASSERT_TRUE(a.merge(empty));
  EXPECT_EQ(a.heads(), before);
}

TEST(Merge, LocalClockAdvancesPastMergedChanges) {
  Document a(actor(9));
  const ObjId m = *a.put_object(ROOT, "m", ObjType::Map);
  Document b = a.fork_with_actor(actor(1));
  // Twenty writes push a's counter well past b's, so b's later put must take a counter above every
  // merged op. With actor(1) against actor(9), b would lose any tie.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(a.put(m, "busy", std::int64_t{i}));
  ASSERT_TRUE(a.put(m, "k", std::string("a")));
  ASSERT_TRUE(b.merge(a));
  ASSERT_TRUE(b.put(m, "k", std::string("b")));  // has seen a's put, so it must win everywhere
  // c starts from a's state, which holds a's put of k but not b's, and then receives b's put
  // through the merge.
  Document c = a.fork_with_actor(actor(5));
  ASSERT_TRUE(c.merge(b));
  EXPECT_EQ(c.get_all(m, "k")->size(), 1u);
  EXPECT_EQ(text(**c.get(m, "k")), "b");
}

TEST(Merge, RefusedMergeChangesNothing) {
  // Two documents that share an actor write different changes with the same sequence number. The
  // other side also holds a valid change of a third actor, which must not be applied either.
  Document a(actor(1));
  ASSERT_TRUE(a.put(ROOT, "k", std::string("a")));
  a.commit();
  Document b(actor(1));
  ASSERT_TRUE(b.put(ROOT, "k", std::string("b")));
  Document c(actor(3));
  ASSERT_TRUE(c.put(ROOT, "c", std::string("c")));
  ASSERT_TRUE(b.merge(c));

  const Heads heads = a.heads();
  const std::string reads = dump(a);
  const auto bytes = a.save();
  auto result = a.merge(b);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "merge found a change that conflicts with a known change");
  // The refusal is whole: heads, reads and saved bytes equal those captured before, so c's change,
  // held by b, did not arrive either.
  EXPECT_EQ(a.heads(), heads);
  EXPECT_EQ(dump(a), reads);
  EXPECT_EQ(a.save(), bytes);
  // The document keeps working.
  ASSERT_TRUE(a.merge(c));
  EXPECT_EQ(text(**a.get(ROOT, "c")), "c");
}

TEST(Merge, ForkCanBeSavedOnAnotherThread) {
  Document doc(actor(1));
  const ObjId m = *doc.put_object(ROOT, "m", ObjType::Map);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(doc.put(m, std::to_string(i), std::int64_t{i}));
  // The copy is moved into the worker, so the thread owns it while doc keeps being written.
  Document copy = doc.fork();
  std::vector<std::uint8_t> bytes;
  std::thread worker([&bytes, copy = std::move(copy)]() mutable { bytes = copy.save(); });
  ASSERT_TRUE(doc.put(m, "during", true));  // the original is written while the copy saves
  worker.join();
  auto loaded = Document::load(bytes);
  ASSERT_TRUE(loaded);
  // The copy was taken before "during" was written, so m holds exactly the 100 keys.
  EXPECT_EQ(loaded->length(m).value(), 100u);
}

// Random edits on three replicas with merges in random directions must end identical: same heads,
// same reads everywhere (all concurrent values, in order), same saved bytes.
class Script {
 public:
  // The reserve keeps first valid: without it the two push_backs below could reallocate docs_ and
  // leave the reference dangling. objects_ starts with ROOT, m and l, which all three replicas
  // hold because both forks come after their creation.
  explicit Script(unsigned seed) : rng_(seed) {
    docs_.reserve(3);
    docs_.emplace_back(actor(0x10));
    auto& first = docs_[0];
    objects_.push_back(ROOT);
    objects_.push_back(*first.put_object(ROOT, "m", ObjType::Map));
    objects_.push_back(*first.put_object(ROOT, "l", ObjType::List));
    docs_.push_back(first.fork_with_actor(actor(0x20)));
    docs_.push_back(first.fork_with_actor(actor(0x05)));
  }

  // An object made by one replica enters objects_ at once, though the others learn of it only on
  // merge. Edits that then fail, or that use a key on a list or an index on a map, return errors
  // that are discarded. When length fails, n falls back to 0, so pick(n + 1) can only choose index
  // 0.
  void step() {
    Document& doc = docs_[pick(docs_.size())];
    const ObjId obj = objects_[pick(objects_.size())];
    const std::string key(1, static_cast<char>('a' + pick(4)));
    const auto len = doc.length(obj);
    const std::size_t n = len ? *len : 0;
    switch (pick(10)) {
      case 0:
      case 1: (void)doc.put(obj, key, static_cast<std::int64_t>(pick(100))); break;
      case 2: (void)doc.delete_key(obj, key); break;
      case 3: {
        auto made = doc.put_object(obj, key, pick(2) ? ObjType::Map : ObjType::List);
        if (made) objects_.push_back(*made);
        break;
      }
      case 4:
      case 5: (void)doc.insert(obj, pick(n + 1), std::string(1, static_cast<char>('A' + pick(26)))); break;
      case 6: {
        auto made = doc.insert_object(obj, pick(n + 1), pick(2) ? ObjType::Map : ObjType::List);
        if (made) objects_.push_back(*made);
        break;
      }
      case 7:
        if (n > 0) (void)doc.delete_index(obj, pick(n));
        break;
      case 8: doc.commit(); break;
      // other may be doc itself, and that merge must succeed too.
      case 9: {
        Document& other = docs_[pick(docs_.size())];
        ASSERT_TRUE(doc.merge(other));
        break;
      }
    }
  }

  // Each merge passes along everything gathered so far. After the first, docs_[0] holds the
  // changes of 0 and 1. docs_[2] then holds all three, docs_[1] takes all of them from it, and the
  // last merge brings docs_[0] up to date.
  void converge() {
    ASSERT_TRUE(docs_[0].merge(docs_[1]));
    ASSERT_TRUE(docs_[2].merge(docs_[0]));
    ASSERT_TRUE(docs_[1].merge(docs_[2]));
    ASSERT_TRUE(docs_[0].merge(docs_[1]));
  }

  std::vector<Document>& docs() { return docs_; }

 private:
  // Uniform over 0..n-1. n must be at least 1, since n - 1 would wrap for zero; every caller
  // passes a constant, a container size, n + 1, or n guarded by n > 0.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  std::mt19937 rng_;
  std::vector<Document> docs_;
  std::vector<ObjId> objects_;
};

TEST(Merge, RandomScriptsConverge) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    Script script(seed);
    for (int i = 0; i < 300; ++i) ASSERT_NO_FATAL_FAILURE(script.step());
    ASSERT_NO_FATAL_FAILURE(script.converge());
    auto& docs = script.docs();
    const Heads heads = docs[0].heads();
    const std::string reads = dump(docs[0]);
    const auto bytes = docs[0].save();
    for (auto& doc : docs) {
      EXPECT_EQ(doc.heads(), heads);
      EXPECT_EQ(dump(doc), reads);
      EXPECT_EQ(doc.save(), bytes);
    }
    auto loaded = Document::load(bytes);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(dump(*loaded), reads);
    EXPECT_EQ(loaded->heads(), heads);
  }
}

}  // namespace
}  // namespace crdt
