// A workbook-shaped document: one sheet map whose "cells" map holds N cell maps, each with "raw" and
// "fmt" texts, every third raw a formula.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <map>
#include <memory>

#include "bytes.h"
#include "crdt/document.h"
#include "crdt/saved_file.h"

namespace {

using crdt::Document;
using crdt::ObjId;
using crdt::ObjType;
using crdt::ROOT;

// Keeps the id of the cells map beside the document, so benchmarks reach cells without walking
// down from the root.
struct Workbook {
  Document doc;
  ObjId cells;
};

// Twenty columns per row: cell 45 has column 45 % 20 = 5 and row 45 / 20 = 2, giving key "5,2".
std::string cell_key(std::int64_t i) { return std::to_string(i % 20) + "," + std::to_string(i / 20); }

// Cells whose index divides by 3 hold a formula naming their 1-based row: i = 21 gives row 2 and
// "=A2*2+B2". Others hold i * 37 mod 100000: i = 1 gives "37".
std::string raw_input(std::int64_t i) {
  const std::int64_t row = i / 20 + 1;
  if (i % 3 == 0) return "=A" + std::to_string(row) + "*2+B" + std::to_string(row);
  return std::to_string(i * 37 % 100000);
}

void write_cell(Document& doc, const ObjId& cells, std::int64_t i) {
  // Each cell is a map of its own under its key, holding raw and fmt; every fourth cell gets the
  // currency format.
  const ObjId cell = *doc.put_object(cells, cell_key(i), ObjType::Map);
  (void)doc.put(cell, "raw", raw_input(i));
  (void)doc.put(cell, "fmt", std::string(i % 4 == 0 ? "currency:USD" : "number"));
}

// Builds root, wb, a sheets list, one sheet map and its cells map, fills n cells, and commits once
// at the end.
Workbook build(std::int64_t n) {
  Workbook wb{Document(), {}};
  Document& doc = wb.doc;
  const ObjId book = *doc.put_object(ROOT, "wb", ObjType::Map);
  const ObjId sheets = *doc.put_object(book, "sheets", ObjType::List);
  const ObjId sheet = *doc.insert_object(sheets, 0, ObjType::Map);
  (void)doc.put(sheet, "name", std::string("Sheet1"));
  wb.cells = *doc.put_object(sheet, "cells", ObjType::Map);
  for (std::int64_t i = 0; i < n; ++i) write_cell(doc, wb.cells, i);
  doc.commit();
  return wb;
}

// One built workbook per size, shared by the read-only benchmarks.
Workbook& shared(std::int64_t n) {
  // The first call for a size builds and keeps the workbook, so only the first benchmark of that
  // size pays for building it.
  static std::map<std::int64_t, std::unique_ptr<Workbook>> cache;
  auto& slot = cache[n];
  if (!slot) slot = std::make_unique<Workbook>(build(n));
  return *slot;
}

// Freeing a document is not part of the figure being measured.
template <class T>
void discard(benchmark::State& state, T& value) {
  state.PauseTiming();
  value.reset();
  state.ResumeTiming();
}

void BM_Build(benchmark::State& state) {
  for (auto _ : state) {
    auto wb = std::make_unique<Workbook>(build(state.range(0)));
    // Passing heads to DoNotOptimize keeps the build from being optimised away.
    benchmark::DoNotOptimize(wb->doc.heads());
    discard(state, wb);
  }
}

void BM_OneCellChange(benchmark::State& state) {
  auto wb = build(state.range(0));  // its own copy: every iteration adds a change
  // New cells start past the built ones, so each iteration adds a fresh key rather than
  // overwriting an existing cell.
  std::int64_t i = state.range(0);
  for (auto _ : state) {
    write_cell(wb.doc, wb.cells, i++);
    wb.doc.commit();
  }
}

void BM_Heads(benchmark::State& state) {
  auto& wb = shared(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(wb.doc.heads());
}

void BM_Fork(benchmark::State& state) {
  auto& wb = shared(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(wb.doc.fork());
}

void BM_Save(benchmark::State& state) {
  auto& wb = shared(state.range(0));
  std::size_t size = 0;
  for (auto _ : state) size = wb.doc.save().size();
  state.counters["bytes"] = static_cast<double>(size);
}

void BM_Load(benchmark::State& state) {
  // The bytes are saved once outside the loop, so only load is timed.
  const auto bytes = shared(state.range(0)).doc.save();
  for (auto _ : state) benchmark::DoNotOptimize(Document::load(bytes));
}

// Loading and then reading: the first read builds the in-memory state from the changes.
void BM_LoadThenRead(benchmark::State& state) {
  auto& wb = shared(state.range(0));
  const auto bytes = wb.doc.save();
  for (auto _ : state) {
    // Held in a unique_ptr so that discard can free it outside the timed region.
    auto doc = std::make_unique<Document>(*Document::load(bytes));
    benchmark::DoNotOptimize(doc->get(wb.cells, "0,0"));
    discard(state, doc);
  }
}

void BM_ReadAll(benchmark::State& state) {
  auto& wb = shared(state.range(0));
  for (auto _ : state) {
    std::size_t total = 0;
    // Reads every cell by key: one lookup for the cell and one each for raw and fmt. The text
    // lengths are summed so the reads cannot be dropped.
    const auto keys = wb.doc.keys(wb.cells);
    for (const auto& key : *keys) {
      const auto cell = wb.doc.get(wb.cells, key);
      const auto& id = std::get<crdt::ObjectRef>(**cell).id;
      const auto raw = wb.doc.get(id, "raw");
      const auto fmt = wb.doc.get(id, "fmt");
      total += std::get<std::string>(std::get<crdt::Scalar>(**raw)).size();
      total += std::get<std::string>(std::get<crdt::Scalar>(**fmt)).size();
    }
    benchmark::DoNotOptimize(total);
  }
}

// The same reads through the walk and the in-place text view, as a workbook reader does them.
void BM_ReadAllInPlace(benchmark::State& state) {
  auto& wb = shared(state.range(0));
  for (auto _ : state) {
    std::size_t total = 0;
    (void)wb.doc.for_each_entry(wb.cells, [&](std::string_view, const crdt::Value& cell) {
      const auto& id = std::get<crdt::ObjectRef>(cell).id;
      total += (*wb.doc.get_text(id, "raw"))->size();
      total += (*wb.doc.get_text(id, "fmt"))->size();
    });
    benchmark::DoNotOptimize(total);
  }
}

// Two forks with ten one-cell edits each; only the merge is timed.
void BM_MergeForks(benchmark::State& state) {
  auto& wb = shared(state.range(0));
  for (auto _ : state) {
    // Fresh forks each iteration, so edits never pile up from one iteration to the next.
    Document a = wb.doc.fork();
    Document b = wb.doc.fork();
    for (int e = 0; e < 10; ++e) {
      for (Document* d : {&a, &b}) {
        // Both forks edit the same ten cells, with indices 0, 7 and so on up to 63, so the merge
        // meets concurrent writes to the same raw fields.
        const ObjId cell = std::get<crdt::ObjectRef>(**d->get(wb.cells, cell_key(e * 7))).id;
        (void)d->put(cell, "raw", std::string(d == &a ? "from a" : "from b"));
        d->commit();
      }
    }
    // The merge is timed by hand, and UseManualTime makes this the reported figure.
    const auto start = std::chrono::steady_clock::now();
    auto merged = a.merge(b);
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(merged);
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}


// A list of N inserts, each at the front, at the back or at a random place, in one change.
enum ListShape : std::int64_t { kFront, kBack, kRandom };

// shape picks the insert index: 0 puts each item at the front, i at the back (the current length),
// and kRandom draws an index from an xorshift generator. The generator's seed is fixed, so every
// run builds the same list.
Document build_list(std::int64_t n, std::int64_t shape) {
  Document doc;
  const ObjId list = *doc.put_object(ROOT, "list", ObjType::List);
  std::uint64_t rng = 88172645463325252ull;
  for (std::int64_t i = 0; i < n; ++i) {
    std::size_t at = 0;
    if (shape == kBack) at = static_cast<std::size_t>(i);
    if (shape == kRandom) {
      rng ^= rng << 13;
      rng ^= rng >> 7;
      rng ^= rng << 17;
      // A list of i items has i + 1 insert positions, so the index is always in range.
      at = static_cast<std::size_t>(rng % static_cast<std::uint64_t>(i + 1));
    }
    (void)doc.insert(list, at, i);
  }
  doc.commit();
  return doc;
}

void BM_ListBuild(benchmark::State& state) {
  for (auto _ : state) {
    auto doc = std::make_unique<Document>(build_list(state.range(0), state.range(1)));
    benchmark::DoNotOptimize(doc->heads());
    discard(state, doc);
  }
}

// Loading the saved list and reading its middle element: the first read builds the list.
void BM_ListLoad(benchmark::State& state) {
  const auto bytes = build_list(state.range(0), state.range(1)).save();
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    auto doc = std::make_unique<Document>(*Document::load(bytes));
    const ObjId list = std::get<crdt::ObjectRef>(**doc->get(ROOT, "list")).id;
    // A load that does not yield all n items marks the run as failed instead of timing a wrong
    // result.
    if (*doc->length(list) != n) state.SkipWithError("wrong length");
    benchmark::DoNotOptimize(doc->get(list, n / 2));
    discard(state, doc);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

// A file under 1 MiB whose compressed body inflates to 1 GiB of zeros, with a valid checksum.
std::vector<std::uint8_t> zeros_bomb() {
  constexpr std::uint64_t size = crdt::max_payload_size;
  z_stream z{};
  deflateInit(&z, 9);
  std::vector<std::uint8_t> body;
  const std::vector<std::uint8_t> zeros(1 << 20, 0);
  std::vector<std::uint8_t> chunk(1 << 16);
  // Zeros go in 1 MiB at a time. The block that brings fed up to size is deflated with Z_FINISH,
  // which ends the stream.
  for (std::uint64_t fed = 0; fed < size;) {
    fed += zeros.size();
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(zeros.size());
    // A completely filled output chunk may mean more output is pending, so deflate is called again
    // until a chunk comes back partly empty.
    do {
      z.next_out = chunk.data();
      z.avail_out = static_cast<uInt>(chunk.size());
      deflate(&z, fed == size ? Z_FINISH : Z_NO_FLUSH);
      body.insert(body.end(), chunk.begin(), chunk.end() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  // The first 9 bytes are taken from a real saved file. After them come the flag byte, the
  // inflated size and the body length as varints, the body, and a SHA-256 over everything before
  // it.
  const auto empty = Document().save();
  std::vector<std::uint8_t> out(empty.begin(), empty.begin() + 9);  // magic and version
  out.push_back(1);                                                  // deflate
  crdt::detail::put_varint(out, size);
  crdt::detail::put_varint(out, body.size());
  crdt::detail::put_bytes(out, body.data(), body.size());
  const auto digest = crdt::detail::sha256(out);
  crdt::detail::put_bytes(out, digest.data(), digest.size());
  return out;
}

// Load is expected to refuse this file, and a successful load marks the run as failed. The figure
// shows how long refusing takes.
void BM_LoadInflatingToTheCap(benchmark::State& state) {
  const auto bytes = zeros_bomb();
  for (auto _ : state) {
    auto loaded = Document::load(bytes);
    if (loaded) state.SkipWithError("loaded");
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

// Runs each benchmark on workbooks of 100,000 and 1,000,000 cells.
#define SIZES Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Build)->SIZES->Iterations(3);
BENCHMARK(BM_OneCellChange)->SIZES->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Heads)->SIZES->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fork)->SIZES;
BENCHMARK(BM_Save)->SIZES;
BENCHMARK(BM_Load)->SIZES;
BENCHMARK(BM_LoadThenRead)->SIZES;
BENCHMARK(BM_ReadAll)->SIZES;
BENCHMARK(BM_ReadAllInPlace)->SIZES;
// A million inserts in each of the three shapes, three iterations each.
#define LISTS Args({1000000, kFront})->Args({1000000, kBack})->Args({1000000, kRandom})->Unit(benchmark::kMillisecond)->Iterations(3)
BENCHMARK(BM_ListBuild)->LISTS;
BENCHMARK(BM_ListLoad)->LISTS;
BENCHMARK(BM_LoadInflatingToTheCap)->Unit(benchmark::kMillisecond);
// Three iterations, since each one builds two forks and applies twenty edits before the timed
// merge.
BENCHMARK(BM_MergeForks)->SIZES->UseManualTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
