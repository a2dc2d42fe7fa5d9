/*
 * Checks how documents are saved and loaded: round trips, a stored fixture file, truncated and
 * bit-flipped files, and payloads damaged under a valid checksum. It also bounds the memory a
 * compressed body may take while inflating, and checks the exact error for each kind of bad file.
 * The replaced global operator new and delete feed track, which sums the heap held and its peak
 * while counting is set, so a test can bound the memory of one load. seal, payload, ChangeRecord
 * and put_ops build files byte by byte, so a case can break one field while the rest stays well
 * formed.
 */
#include <gtest/gtest.h>
#include <malloc.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>

#include "bytes.h"
#include "crdt/document.h"
#include "crdt/saved_file.h"
#include "dump.h"

// Peak bytes held through operator new while counting is on: the tests of compressed bodies measure
// the memory a load takes, not its time. The replacement takes its memory from malloc, which GCC
// cannot see when it inlines it into the library's containers.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<bool> counting{false};
std::atomic<std::int64_t> held{0};
std::atomic<std::int64_t> peak{0};
void track(void* p, bool add) {
  if (!counting.load(std::memory_order_relaxed) || p == nullptr) return;
  // malloc_usable_size may exceed the requested size, so held and peak count blocks as malloc
  // hands them out.
  const auto size = static_cast<std::int64_t>(malloc_usable_size(p));
  const std::int64_t now = held.fetch_add(add ? size : -size) + (add ? size : -size);
  // The loop raises peak to now unless another thread has already stored a larger value.
  // compare_exchange_weak reloads top on each failure, including spurious ones.
  std::int64_t top = peak.load();
  while (now > top && !peak.compare_exchange_weak(top, now)) {
  }
}
}  // namespace

// A request for zero bytes still gets a distinct non-null block, and failure throws std::bad_alloc
// as operator new must. The array and sized forms below forward here or to delete, so every
// allocation passes through track.
void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  track(p, true);
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  track(p, false);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace crdt {
namespace {

using detail::put_bytes;
using detail::put_varint;
using testing::actor;
using testing::dump;
using ByteVec = std::vector<std::uint8_t>;

// The signature every file starts with; payload_of skips it by its size.
constexpr std::uint8_t kMagic[] = {'K', 'C', 'R', 'D', 'T', 0x0D, 0x0A, 0x1A};

// Wraps a payload in the file envelope with a correct checksum.
ByteVec seal(const ByteVec& stored, std::uint64_t payload_size, std::uint8_t method = 0, std::uint64_t version = 1) {
  // The layout is: signature, version, method byte, payload size, stored size, stored bytes, and
  // then a SHA-256 digest of all that precedes it. Because the payload size is written apart from
  // the stored bytes, a case can declare a size the body does not have.
  ByteVec out(std::begin(kMagic), std::end(kMagic));
  put_varint(out, version);
  out.push_back(method);
  put_varint(out, payload_size);
  put_varint(out, stored.size());
  put_bytes(out, stored.data(), stored.size());
  const auto digest = detail::sha256(out);
  put_bytes(out, digest.data(), digest.size());
  return out;
}
// Method 0, with the payload stored as is and its own size declared.
ByteVec seal(const ByteVec& payload) { return seal(payload, payload.size()); }

// The payload of a small saved document (stored without compression), cut out of its envelope.
ByteVec payload_of(const ByteVec& file) {
  std::size_t pos = sizeof kMagic + 2;  // version 1 and the method fit in one byte each
  EXPECT_EQ(file[pos - 1], 0) << "expected an uncompressed document";
  detail::Reader in(std::span<const std::uint8_t>(file).subspan(pos));
  // Reads the payload size and skips the stored size; the two are equal for method 0.
  const auto size = in.varint();
  in.varint();
  const auto body = in.take(size);
  return ByteVec(body.begin(), body.end());
}

// The operation section of a change: `count` puts of null under `key` in the root map.
ByteVec put_ops(std::string_view key, std::uint64_t count = 1, std::uint64_t pred_count = 0) {
  ByteVec key_col;
  put_varint(key_col, 4 + key.size());  // a literal, not one of the four recent keys
  put_bytes(key_col, key.data(), key.size());
  ByteVec pred_col;
  put_varint(pred_col, pred_count);
  // After the op count, each column is written as its length followed by its bytes, so count can
  // claim more ops than the columns hold.
  const ByteVec columns[] = {{0}, {4}, key_col, {}, pred_col, {0}, {}, {}};  // 4: the root
  ByteVec out;
  put_varint(out, count);
  for (const auto& c : columns) {
    put_varint(out, c.size());
    put_bytes(out, c.data(), c.size());
  }
  return out;
}

// The defaults describe a first change by the actor at table index 0: seq 1, op counter 1, no
// dependencies, and one null put under k. That put is what a loadable case reads back.
struct ChangeRecord {
  std::vector<std::uint64_t> actors{0};
  std::uint64_t seq = 1;
  std::uint64_t start_op = 1;
  std::vector<std::uint64_t> deps;
  ByteVec ops = put_ops("k");
};

template <class Edit>
ChangeRecord record(Edit edit) {
  ChangeRecord c;
  edit(c);
  return c;
}

ByteVec payload(std::uint64_t actor_count, const std::vector<ChangeRecord>& changes,
                const std::vector<std::uint64_t>& heads) {
  // Writes the actors actor(1) to actor(actor_count). Each change follows with its actor indexes,
  // seq, start op, dependencies and length-prefixed ops, and the heads come last. Dependencies and
  // heads are positions in the change list, so deps {0} on the first change points at itself.
  ByteVec out;
  put_varint(out, actor_count);
  for (std::uint64_t a = 0; a < actor_count; ++a) {
    const auto id = actor(static_cast<std::uint8_t>(a + 1));
    put_bytes(out, id.bytes.data(), id.bytes.size());
  }
  put_varint(out, changes.size());
  for (const auto& c : changes) {
    put_varint(out, c.actors.size());
    for (auto a : c.actors) put_varint(out, a);
    put_varint(out, c.seq);
    put_varint(out, c.start_op);
    put_varint(out, c.deps.size());
    for (auto d : c.deps) put_varint(out, d);
    put_varint(out, c.ops.size());
    put_bytes(out, c.ops.data(), c.ops.size());
  }
  put_varint(out, heads.size());
  for (auto h : heads) put_varint(out, h);
  return out;
}

// A document with every kind of content: nested objects, lists with tombstones, concurrent values
// from three actors, several changes.
Document sample(int cells = 20) {
  // The two commits close a's edits before the forks. b and c then set name concurrently, so name
  // ends with two values, and a deletes sheets[0] while c inserts at index 1, which leaves a
  // tombstone in the list. cells sets how many cell maps are written, which makes the save larger.
  Document a(actor(1));
  const ObjId wb = *a.put_object(ROOT, "wb", ObjType::Map);
  const ObjId sheets = *a.put_object(wb, "sheets", ObjType::List);
  const ObjId sheet = *a.insert_object(sheets, 0, ObjType::Map);
  (void)a.put(sheet, "name", std::string("Sheet1"));
  const ObjId cellmap = *a.put_object(sheet, "cells", ObjType::Map);
  a.commit();
  for (int i = 0; i < cells; ++i) {
    const ObjId cell = *a.put_object(cellmap, "0," + std::to_string(i), ObjType::Map);
    (void)a.put(cell, "raw", i % 3 == 0 ? "=A" + std::to_string(i) + "+1" : std::to_string(i * 10));
    (void)a.put(cell, "fmt", std::string("number"));
  }
  a.commit();
  Document b = a.fork_with_actor(actor(2));
  Document c = a.fork_with_actor(actor(3));
  (void)b.put(sheet, "name", std::string("Budget"));
  (void)c.put(sheet, "name", std::string("Sales"));
  (void)b.put(sheet, "color", std::int64_t{3});
  (void)c.insert(sheets, 1, 2.5);
  (void)a.delete_index(sheets, 0);
  (void)a.put(wb, "bytes", Bytes{1, 2, 3});
  (void)a.merge(b);
  (void)a.merge(c);
  return a;
}

TEST(Storage, SaveAndLoadRoundTrip) {
  struct Case {
    const char* what;
    Document doc;
  };
  Case cases[] = {{"empty", Document(actor(1))}, {"small", sample(3)}, {"compressed", sample(200)}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto bytes = c.doc.save();
    auto loaded = Document::load(bytes);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->heads(), c.doc.heads());
    EXPECT_EQ(dump(*loaded), dump(c.doc));
    EXPECT_EQ(loaded->save(), bytes);
    EXPECT_NE(loaded->actor(), c.doc.actor());  // a loaded document writes as a new actor
    // The loaded document keeps working: writes, and merges back without conflict.
    ASSERT_TRUE(loaded->put(ROOT, "after", true));
    // Merging back must succeed because the loaded copy writes as its own actor.
    ASSERT_TRUE(c.doc.merge(*loaded));
    EXPECT_EQ(c.doc.heads(), loaded->heads());
  }
  EXPECT_EQ(file_extension, "crdt");
}

// A file written by an earlier build of the library (three actors, concurrent puts, list inserts and
// deletes from three sides, every scalar kind, a table): it must read as it did then and save back to
// the same bytes.
TEST(Storage, FileFromAnEarlierBuildReadsTheSame) {
  auto read_file = [](const std::string& name) {
    // CRDT_FIXTURES names the fixture directory. A file that cannot be opened reads as an empty
    // string, which the checks below catch.
    std::ifstream in(std::string(CRDT_FIXTURES) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string file = read_file("workbook.crdt");
  std::string expected = read_file("workbook.txt");
  ASSERT_FALSE(file.empty());
  ASSERT_FALSE(expected.empty());
  expected.pop_back();  // the newline that ends the text file
  const ByteVec bytes(file.begin(), file.end());
  auto loaded = Document::load(bytes);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(dump(*loaded), expected);
  // The fixture's history ends in a single head.
  EXPECT_EQ(loaded->heads().size(), 1u);
  EXPECT_EQ(loaded->save(), bytes);
}

TEST(Storage, EveryTruncationFailsCleanly) {
  for (int cells : {2, 200}) {
    const auto bytes = sample(cells).save();
    // Every proper prefix, from the empty file up to one byte short, must fail with the same
    // truncation error, for both a small and a large sample.
    for (std::size_t len = 0; len < bytes.size(); ++len) {
      auto loaded = Document::load(std::span(bytes).first(len));
      ASSERT_FALSE(loaded) << len;
      EXPECT_EQ(loaded.error().message, "document is truncated") << len;
    }
  }
}

TEST(Storage, EveryFlippedByteFailsCleanly) {
  for (int cells : {2, 200}) {
    const auto bytes = sample(cells).save();
    for (std::size_t pos = 0; pos < bytes.size(); ++pos) {
      // Flips the lowest and the highest bit of each byte. Every such file must be refused,
      // whether by the head checks or by the checksum.
      for (std::uint8_t mask : {0x01, 0x80}) {
        auto damaged = bytes;
        damaged[pos] ^= mask;
        ASSERT_FALSE(Document::load(damaged)) << pos;
      }
    }
  }
}

// Damage behind a valid checksum reaches the decoder itself: it must refuse or produce a document
// that saves and loads again, never crash.
TEST(Storage, DamagedPayloadsBehindAValidChecksumNeverCrash) {
  Document small(actor(1));
  const ObjId list = *small.put_object(ROOT, "l", ObjType::List);
  (void)small.insert(list, 0, std::string("x"));
  (void)small.put(ROOT, "n", 1.5);
  Document other = small.fork_with_actor(actor(2));
  (void)other.put(ROOT, "n", std::int64_t{2});
  (void)other.delete_index(list, 0);
  (void)small.insert_object(list, 1, ObjType::Map);
  ASSERT_TRUE(small.merge(other));
  // payload_of needs an uncompressed save, which this small document gives, and the unchanged
  // payload must load after sealing.
  const auto good = payload_of(small.save());
  ASSERT_TRUE(Document::load(seal(good)));
  for (std::size_t pos = 0; pos < good.size(); ++pos) {
    for (std::uint8_t mask : {0x01, 0x02, 0x40, 0x80, 0xFF}) {
      auto damaged = good;
      damaged[pos] ^= mask;
      auto loaded = Document::load(seal(damaged));
      if (loaded) {
        (void)dump(*loaded);
        Document fresh(actor(7));
        // A document that loads must merge into an empty one with the same reads, and must save to
        // bytes that load again.
        ASSERT_TRUE(fresh.merge(*loaded)) << pos;
        EXPECT_EQ(dump(fresh), dump(*loaded)) << pos;
        auto again = Document::load(loaded->save());
        ASSERT_TRUE(again) << pos << " " << int(mask) << " " << again.error().message;
      }
    }
  }
}

// A compressed body of `prefix` followed by zeros up to `size` bytes, deflated as tightly as zlib can.
ByteVec deflated(const ByteVec& prefix, std::uint64_t size) {
  // The prefix is fed once, then zeros in 1 MiB pieces until size bytes in all have gone in, and
  // the last piece is fed with Z_FINISH. The inner loop keeps calling deflate while it fills the
  // 64 KiB chunk, since a full chunk may leave output pending. For 64 MiB and no prefix, that is
  // 64 pieces of zeros.
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 9), Z_OK);
  ByteVec out;
  const ByteVec zeros(1 << 20, 0);
  std::uint64_t fed = 0;
  std::uint8_t chunk[1 << 16];
  for (;;) {
    const bool first = fed == 0 && !prefix.empty();
    const ByteVec& in = first ? prefix : zeros;
    const std::size_t n = first ? prefix.size() : static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), size - fed));
    fed += n;
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(n);
    const int flush = fed == size ? Z_FINISH : Z_NO_FLUSH;
    int rc = Z_OK;
    do {
      z.next_out = chunk;
      z.avail_out = sizeof chunk;
      rc = deflate(&z, flush);
      out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    } while (z.avail_out == 0);
    if (rc == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return out;
}

// Bodies that declare far more than they hold are refused from their first inflated bytes: neither the
// declared size nor a declared count is ever allocated.
TEST(Storage, CompressedBodiesAreJudgedAsTheyInflate) {
  // 64 MiB is declared, while the compressed file stays under 1 MiB.
  constexpr std::uint64_t size = std::uint64_t{64} << 20;
  ByteVec many_actors;
  put_varint(many_actors, size / 16 - 1);
  struct Case {
    const char* what;
    ByteVec prefix;
  };
  const Case cases[] = {{"zeros", {}}, {"an actor count that fills the body", many_actors}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ByteVec file = seal(deflated(c.prefix, size), size, 1);
    EXPECT_LT(file.size(), std::size_t{1} << 20);
    // Counting covers only the load and starts from zero.
    peak = 0;
    held = 0;
    counting = true;
    auto loaded = Document::load(file);
    counting = false;
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, "document is malformed");
    EXPECT_LT(peak.load(), std::int64_t{1} << 20);
  }
}

TEST(Storage, DamagedFilesGiveTheirError) {
  const auto good = sample(2).save();
  // Copies the saved sample and applies one edit to the copy.
  auto with = [&](auto edit) {
    auto bytes = good;
    edit(bytes);
    return bytes;
  };
  const ByteVec ok_payload = payload(1, {ChangeRecord{}}, {0});
  // The byte 0xFF never appears in valid UTF-8.
  ByteVec bad_key_ops = put_ops("\xFF");
  ByteVec huge_actors;
  // A payload that is only an actor count of 2^40.
  put_varint(huge_actors, std::uint64_t{1} << 40);

  struct Case {
    const char* what;
    ByteVec bytes;
    const char* expected;  // null: loads
  };
  const Case cases[] = {
      {"hand-made payload", seal(ok_payload), nullptr},
      {"empty file", {}, "document is truncated"},
      {"other file", ByteVec{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "not a crdt document"},
      {"unknown version", seal(ok_payload, ok_payload.size(), 0, 2), "document format version 2 is not supported"},
      {"unknown compression", seal(ok_payload, ok_payload.size(), 7), "document uses an unknown compression method"},
      {"checksum", with([](ByteVec& b) { b.back() ^= 1; }), "document checksum does not match"},
      {"trailing bytes", with([](ByteVec& b) { b.push_back(0); }), "document has trailing bytes"},
      {"stored size differs", seal(ok_payload, ok_payload.size() + 1), "document is malformed"},
      {"huge actor count", seal(huge_actors), "document is malformed"},
      {"huge inflated size", seal(ByteVec(10, 0), std::uint64_t{1} << 40, 1), "document is too large"},
      {"inflated size beyond ratio", seal(ByteVec(10, 0), 1 << 20, 1), "document is too large"},
      {"not deflate data", seal(ByteVec(10, 0x55), 100, 1), "document data is corrupt"},
      {"actor index out of table",
       seal(payload(1, {record([&](ChangeRecord& c) { c.actors = std::vector<std::uint64_t>{1}; })}, {0})),
       "document is malformed"},
      {"dependency on itself",
       seal(payload(1, {record([&](ChangeRecord& c) { c.deps = std::vector<std::uint64_t>{0}; })}, {0})),
       "document change depends on a change that does not precede it"},
      {"sequence gap", seal(payload(1, {record([&](ChangeRecord& c) { c.seq = 2; })}, {0})),
       "document change sequence is out of order"},
      {"sequence repeated",
       seal(payload(1, {ChangeRecord{}, record([](ChangeRecord& c) {
                          // The second change follows the first change's single op and depends on
                          // it. It uses a different key so it is not a duplicate, yet it reuses
                          // seq 1.
                          c.start_op = 2;
                          c.deps = {0};
                          c.ops = put_ops("j");
                        })},
                    {1})),
       "document change sequence is out of order"},
      {"counter zero", seal(payload(1, {record([&](ChangeRecord& c) { c.start_op = 0; })}, {0})),
       "document change has invalid operation counters"},
      {"counter overflow",
       seal(payload(1, {record([](ChangeRecord& c) { c.start_op = ~std::uint64_t{0} >> 1; })}, {0})),
       "document change has invalid operation counters"},
      {"key not utf-8", seal(payload(1, {record([&](ChangeRecord& c) { c.ops = bad_key_ops; })}, {0})),
       "document text is not valid utf-8"},
      {"op count beyond columns", seal(payload(1, {record([&](ChangeRecord& c) { c.ops = put_ops("k", 2); })}, {0})),
       "document is malformed"},
      {"huge pred count", seal(payload(1, {record([&](ChangeRecord& c) { c.ops = put_ops("k", 1, 1u << 30); })}, {0})),
       "document is malformed"},
      {"no operations", seal(payload(1, {record([&](ChangeRecord& c) { c.ops = put_ops("", 0); })}, {0})),
       "document is malformed"},
      {"heads missing", seal(payload(1, {ChangeRecord{}}, {})), "document heads do not match its changes"},
      {"head index out of range", seal(payload(1, {ChangeRecord{}}, {3})), "document is malformed"},
      {"duplicate change", seal(payload(1, {ChangeRecord{}, ChangeRecord{}}, {0})),
       "document contains a duplicate change"},
      {"second actor",
       seal(payload(2, {ChangeRecord{}, record([&](ChangeRecord& c) { c.actors = std::vector<std::uint64_t>{1}; })},
                    {0, 1})),
       nullptr},
  };
  // The errors of the head (magic, version, sizes) come from its first bytes and the file size alone.
  const std::string head_errors[] = {"document is truncated", "not a crdt document",
                                     "document format version 2 is not supported", "document has trailing bytes"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case also passes through check_file_head with at most file_head_size leading bytes and
    // the full size. It must report exactly the head errors listed above and accept every other
    // case, whose faults lie past the head.
    const auto head = check_file_head(std::span(c.bytes).first(std::min(c.bytes.size(), file_head_size)),
                                      c.bytes.size());
    const bool head_error = c.expected != nullptr && std::find(std::begin(head_errors), std::end(head_errors),
                                                               std::string(c.expected)) != std::end(head_errors);
    EXPECT_EQ(head ? std::string() : head.error().message, head_error ? c.expected : "");
    auto loaded = Document::load(c.bytes);
    if (c.expected == nullptr) {
      ASSERT_TRUE(loaded) << loaded.error().message;
      // Loadable cases hold the default change's null put under k.
      EXPECT_EQ(loaded->get(ROOT, "k").value(), std::optional<Value>(Scalar{Null{}}));
    } else {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().message, c.expected);
    }
  }
}

}  // namespace
}  // namespace crdt
