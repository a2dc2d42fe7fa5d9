// The file format of a saved document:
//
//   magic (8 bytes) | version (varint) | compression (byte: 0 stored, 1 zlib) | payload size (varint)
//   | stored size (varint) | stored payload | SHA-256 of everything before it (32 bytes)
//
// The payload holds the actor table (sorted), the changes in a deterministic topological order
// (dependencies first, ties broken by hash), each with its actors and dependencies given as indices
// into the actor table and into the changes before it, and the heads as change indices. The same
// set of changes therefore always saves to the same bytes, whichever replica saves it.
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <queue>

#include "crdt/saved_file.h"
#include "document_impl.h"
#include "messages.h"

namespace crdt {

using detail::Change;
using detail::ChangeFault;
using detail::ChangePtr;
using detail::History;
using detail::put_bytes;
using detail::put_varint;
using detail::Reader;

namespace {

constexpr std::array<std::uint8_t, 8> kMagic = {'K', 'C', 'R', 'D', 'T', 0x0D, 0x0A, 0x1A};
constexpr std::uint64_t kVersion = 1;
constexpr std::uint8_t kStored = 0;
constexpr std::uint8_t kDeflate = 1;
constexpr std::size_t kCompressFrom = 256;  // smaller payloads are stored as they are
constexpr std::uint64_t kMaxPayload = max_payload_size;
constexpr std::size_t kChecksumSize = 32;

namespace msg = detail::msg;

tl::unexpected<Error> fail(std::string text) { return tl::make_unexpected(Error{std::move(text)}); }

// The fields in front of the stored payload.
struct Head {
  std::uint8_t method = 0;
  std::uint64_t payload_size = 0;
  std::uint64_t stored_size = 0;
  std::size_t length = 0;  // bytes taken by the head
};

// Reads the head from the first bytes of a file of `file_size` bytes and checks that the stored size
// fits the file.
Result<Head> read_head(std::span<const std::uint8_t> first, std::uint64_t file_size) {
  const std::size_t magic_len = std::min(first.size(), kMagic.size());
  if (!std::equal(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(magic_len), kMagic.begin()))
    return fail(msg::kNotDocument);
  Reader in(first);
  in.take(kMagic.size());
  const auto version = in.varint();
  if (in.failed()) return fail(msg::kTruncated);
  if (version != kVersion) {
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, version).ptr;
    return fail("document format version " + std::string(buf, end) + " is not supported");
  }
  Head head;
  head.method = in.byte();
  head.payload_size = in.varint();
  head.stored_size = in.varint();
  if (in.failed()) return fail(msg::kTruncated);
  head.length = first.size() - in.remaining();
  const std::uint64_t rest = file_size - head.length;
  if (head.stored_size > rest || rest - head.stored_size < kChecksumSize) return fail(msg::kTruncated);
  if (rest - head.stored_size > kChecksumSize) return fail(msg::kTrailing);
  return head;
}

// Dependencies first, and each actor's changes in sequence (which its dependencies already imply
// for every change this library writes); among changes that are ready, the smallest hash first.
std::vector<std::uint32_t> topological_order(const History& h) {
  const std::size_t n = h.log.size();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;  // (before, after)
  for (std::size_t i = 0; i < n; ++i) {
    for (const auto& dep : h.log[i]->deps) edges.emplace_back(h.index.at(dep), static_cast<std::uint32_t>(i));
  }
  std::vector<std::uint32_t> by_actor(n);
  for (std::size_t i = 0; i < n; ++i) by_actor[i] = static_cast<std::uint32_t>(i);
  std::sort(by_actor.begin(), by_actor.end(), [&](std::uint32_t a, std::uint32_t b) {
    const Change& x = *h.log[a];
    const Change& y = *h.log[b];
    if (x.actors[0] != y.actors[0]) return x.actors[0] < y.actors[0];
    return x.seq < y.seq;
  });
  for (std::size_t k = 1; k < n; ++k) {
    if (h.log[by_actor[k]]->actors[0] == h.log[by_actor[k - 1]]->actors[0])
      edges.emplace_back(by_actor[k - 1], by_actor[k]);
  }
  std::vector<std::uint32_t> waiting(n, 0);
  std::vector<std::uint32_t> child_start(n + 1, 0);
  for (const auto& [before, after] : edges) {
    ++waiting[after];
    ++child_start[before + 1];
  }
  for (std::size_t i = 0; i < n; ++i) child_start[i + 1] += child_start[i];
  std::vector<std::uint32_t> children(edges.size());
  std::vector<std::uint32_t> fill(child_start.begin(), child_start.end() - 1);
  for (const auto& [before, after] : edges) children[fill[before]++] = after;
  using Ready = std::pair<ChangeHash, std::uint32_t>;
  std::priority_queue<Ready, std::vector<Ready>, std::greater<>> ready;
  for (std::size_t i = 0; i < n; ++i) {
    if (waiting[i] == 0) ready.emplace(h.log[i]->hash, static_cast<std::uint32_t>(i));
  }
  std::vector<std::uint32_t> order;
  order.reserve(n);
  while (!ready.empty()) {
    const auto i = ready.top().second;
    ready.pop();
    order.push_back(i);
    for (auto k = child_start[i]; k < child_start[i + 1]; ++k) {
      const auto c = children[k];
      if (--waiting[c] == 0) ready.emplace(h.log[c]->hash, c);
    }
  }
  return order;
}

// The payload in pieces, never gathered in one buffer: the small fields of the file (actor table, change
// heads, heads) collected in `fields`, and the changes' operation sections referred to where they are.
struct Payload {
  struct Piece {
    const std::uint8_t* ops = nullptr;  // nullptr: a run of `fields` from `from`
    std::size_t from = 0;
    std::size_t size = 0;
  };
  std::vector<std::uint8_t> fields;
  std::vector<Piece> pieces;
  std::size_t size = 0;

  template <class F>
  void for_each(F f) const {
    for (const auto& piece : pieces) {
      f(std::span<const std::uint8_t>(piece.ops != nullptr ? piece.ops : fields.data() + piece.from, piece.size));
    }
  }
  void close_fields() {
    if (fields.size() > open_from) pieces.push_back({nullptr, open_from, fields.size() - open_from});
    open_from = fields.size();
  }
  void add_ops(std::span<const std::uint8_t> ops) {
    close_fields();
    if (!ops.empty()) pieces.push_back({ops.data(), 0, ops.size()});
  }
  void finish() {
    close_fields();
    size = 0;
    for (const auto& piece : pieces) size += piece.size;
  }

 private:
  std::size_t open_from = 0;
};

Payload encode_payload(const History& h) {
  const auto order = topological_order(h);
  std::vector<ActorId> actors;
  for (const auto& change : h.log) actors.insert(actors.end(), change->actors.begin(), change->actors.end());
  std::sort(actors.begin(), actors.end());
  actors.erase(std::unique(actors.begin(), actors.end()), actors.end());
  auto actor_index = [&](const ActorId& a) {
    return static_cast<std::uint64_t>(std::lower_bound(actors.begin(), actors.end(), a) - actors.begin());
  };
  std::vector<std::uint32_t> position(h.log.size());
  for (std::size_t k = 0; k < order.size(); ++k) position[order[k]] = static_cast<std::uint32_t>(k);
  auto change_index = [&](const ChangeHash& hash) { return std::uint64_t{position[h.index.at(hash)]}; };

  Payload p;
  auto& out = p.fields;
  out.reserve(actors.size() * 16 + h.log.size() * 32 + 64);
  p.pieces.reserve(h.log.size() * 2 + 2);
  put_varint(out, actors.size());
  for (const auto& a : actors) put_bytes(out, a.bytes.data(), a.bytes.size());
  put_varint(out, order.size());
  for (auto i : order) {
    const Change& c = *h.log[i];
    put_varint(out, c.actors.size());
    for (const auto& a : c.actors) put_varint(out, actor_index(a));
    put_varint(out, c.seq);
    put_varint(out, c.start_op);
    put_varint(out, c.deps.size());
    for (const auto& dep : c.deps) put_varint(out, change_index(dep));
    put_varint(out, c.ops.size());
    p.add_ops(c.ops);
  }
  put_varint(out, h.heads.size());
  for (const auto& head : h.heads) put_varint(out, change_index(head));
  p.finish();
  return p;
}

// Compresses the payload onto the end of `out` as it reads its pieces. Level 4 with the filtered strategy
// measured smallest and still fast on saved workbooks (columns of short texts and small numbers), ahead
// of the default level 6. False when zlib fails; `out` is then as it was.
bool deflate_onto(const Payload& payload, std::vector<std::uint8_t>& out) {
  z_stream z{};
  if (deflateInit2(&z, 4, Z_DEFLATED, 15, 9, Z_FILTERED) != Z_OK) return false;
  const std::size_t start = out.size();
  // Saved workbooks compress about fivefold; the buffer grows by half when that is not enough.
  out.resize(start + std::max<std::size_t>(payload.size / 4, 4096));
  std::size_t written = start;
  auto run = [&](int flush) {
    for (;;) {
      if (written == out.size()) out.resize(out.size() + out.size() / 2);
      z.next_out = out.data() + written;
      z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - written, std::size_t{1} << 30));
      const uInt before = z.avail_out;
      const int rc = deflate(&z, flush);
      written += before - z.avail_out;
      if (rc == Z_STREAM_END) return true;
      if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
      if (flush == Z_NO_FLUSH && z.avail_in == 0) return true;
    }
  };
  bool ok = true;
  constexpr std::size_t kFeed = std::size_t{1} << 30;  // what zlib's 32-bit counts can take at once
  payload.for_each([&](std::span<const std::uint8_t> piece) {
    for (std::size_t at = 0; ok && at < piece.size(); at += kFeed) {
      z.next_in = const_cast<Bytef*>(piece.data() + at);
      z.avail_in = static_cast<uInt>(std::min(kFeed, piece.size() - at));
      ok = run(Z_NO_FLUSH);
    }
  });
  if (ok) ok = run(Z_FINISH);
  deflateEnd(&z);
  out.resize(ok ? written : start);
  return ok;
}

// The payload as the decoder reads it: the stored bytes as they are, or the compressed ones inflated a
// step at a time as the decoder asks for more. Only what the decoder has not read yet is kept, so a body
// that inflates to a great size is judged, and refused, by its first bytes, and a document is never held
// whole in a second copy. Reads fail sticky as `Reader`'s do; counts are checked against the declared
// size of what remains.
class PayloadStream {
 public:
  static constexpr std::size_t kStep = std::size_t{1} << 16;

  explicit PayloadStream(std::span<const std::uint8_t> stored) : data_(stored), size_(stored.size()) {}
  PayloadStream(std::span<const std::uint8_t> compressed, std::uint64_t size) : size_(size), inflating_(true) {
    if (inflateInit(&z_) != Z_OK) {
      corrupt_ = true;
      failed_ = true;
      inflating_ = false;
      return;
    }
    z_.next_in = const_cast<Bytef*>(compressed.data());
    z_.avail_in = static_cast<uInt>(compressed.size());
  }
  PayloadStream(const PayloadStream&) = delete;
  PayloadStream& operator=(const PayloadStream&) = delete;
  ~PayloadStream() {
    if (inflating_) inflateEnd(&z_);
  }

  bool failed() const { return failed_; }
  // The compressed data was not a deflate stream of exactly the declared size.
  bool corrupt() const { return corrupt_; }
  std::uint64_t remaining() const { return size_ - consumed_; }
  // Every declared byte was read and the compressed data ended right there.
  bool at_end() {
    if (failed_ || consumed_ != size_) return false;
    if (inflating_ && !ended_) fill(1);
    return !failed_ && (!inflating_ || (ended_ && z_.avail_in == 0));
  }

  std::uint64_t varint() {
    const auto bytes = window(10);
    Reader in(bytes);
    const std::uint64_t v = in.varint();
    if (in.failed()) return fail_zero();
    advance(bytes.size() - in.remaining());
    return v;
  }

  // `n` bytes, valid until the next read.
  std::span<const std::uint8_t> take(std::size_t n) {
    if (failed_ || n > remaining()) {
      fail_zero();
      return {};
    }
    auto bytes = window(n);
    if (bytes.size() < n) {
      fail_zero();
      return {};
    }
    bytes = bytes.first(n);
    advance(n);
    return bytes;
  }

  // `n` bytes into `out`: copied from the buffered bytes, and inflated beyond them straight into `out`
  // a step at a time, so that a long run (a change's operations) is neither buffered nor copied twice,
  // and a body that lies about its size still fails before much is allocated.
  bool read_into(detail::OpBytes& out, std::size_t n) {
    if (failed_ || n > remaining()) return fail_zero() != 0;
    out.clear();
    if (!inflating_) {
      const auto bytes = data_.subspan(static_cast<std::size_t>(consumed_), n);
      out.assign(bytes.begin(), bytes.end());
      consumed_ += n;
      return true;
    }
    const std::size_t have = std::min(n, buffer_.size() - pos_);
    out.reserve(n);
    out.assign(buffer_.begin() + static_cast<std::ptrdiff_t>(pos_),
               buffer_.begin() + static_cast<std::ptrdiff_t>(pos_ + have));
    pos_ += have;
    consumed_ += have;
    while (out.size() < n && !failed_) {
      if (ended_) {
        corrupt_ = failed_ = true;  // the stream ends before the declared size
        break;
      }
      const std::size_t old = out.size();
      const std::size_t step = std::min(n - old, kStep * 16);
      out.resize(old + step);
      z_.next_out = out.data() + old;
      z_.avail_out = static_cast<uInt>(step);
      const int rc = inflate(&z_, Z_NO_FLUSH);
      out.resize(old + (step - z_.avail_out));
      consumed_ += step - z_.avail_out;
      if (rc == Z_STREAM_END) {
        ended_ = true;
      } else if (rc != Z_OK || (z_.avail_out != 0 && z_.avail_in == 0)) {
        corrupt_ = failed_ = true;
      }
    }
    if (ended_ && (consumed_ + (buffer_.size() - pos_) != size_ || z_.avail_in != 0)) corrupt_ = failed_ = true;
    return !failed_;
  }

  std::size_t count(std::size_t min_size) {
    const std::uint64_t n = varint();
    if (min_size > 0 && n > remaining() / min_size) return static_cast<std::size_t>(fail_zero());
    return static_cast<std::size_t>(n);
  }

 private:
  std::uint64_t fail_zero() {
    failed_ = true;
    return 0;
  }
  // Up to `n` bytes from the reading position (fewer only at the end of the payload).
  std::span<const std::uint8_t> window(std::size_t n) {
    if (failed_) return {};
    if (!inflating_) return data_.subspan(static_cast<std::size_t>(consumed_)).first(std::min<std::uint64_t>(n, remaining()));
    const std::uint64_t want = std::min<std::uint64_t>(n, remaining());
    if (buffer_.size() - pos_ < want) fill(static_cast<std::size_t>(want));
    return std::span<const std::uint8_t>(buffer_).subspan(pos_).first(
        std::min<std::size_t>(buffer_.size() - pos_, static_cast<std::size_t>(want)));
  }
  void advance(std::size_t n) {
    consumed_ += n;
    if (inflating_) pos_ += n;
  }
  // Inflates until `want` unread bytes are held or the stream ends.
  void fill(std::size_t want) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(pos_));
    pos_ = 0;
    while (buffer_.size() < want && !ended_ && !failed_) {
      // Never more than the declared size: a stream that goes on past it is corrupt.
      const std::uint64_t left = size_ - consumed_ - buffer_.size();
      const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(want - buffer_.size(), kStep), left + 1));
      const std::size_t old = buffer_.size();
      buffer_.resize(old + step);
      z_.next_out = buffer_.data() + old;
      z_.avail_out = static_cast<uInt>(step);
      const int rc = inflate(&z_, Z_NO_FLUSH);
      buffer_.resize(old + (step - z_.avail_out));
      if (rc == Z_STREAM_END) {
        ended_ = true;
      } else if (rc != Z_OK || (z_.avail_out != 0 && z_.avail_in == 0)) {
        corrupt_ = failed_ = true;  // bad data, or compressed data that ends before the stream does
      }
      if (consumed_ + buffer_.size() > size_) corrupt_ = failed_ = true;
    }
    if (ended_ && (consumed_ + buffer_.size() != size_ || z_.avail_in != 0)) corrupt_ = failed_ = true;
  }

  std::span<const std::uint8_t> data_;
  std::uint64_t size_ = 0;
  std::uint64_t consumed_ = 0;
  bool inflating_ = false;
  z_stream z_{};
  std::vector<std::uint8_t> buffer_;
  std::size_t pos_ = 0;
  bool ended_ = false;
  bool corrupt_ = false;
  bool failed_ = false;
};

// Nothing is allocated from a declared count: the arrays grow with what is actually read, so that the
// memory a document takes follows the bytes it holds.
Result<History> decode_payload(PayloadStream& in) {
  const std::size_t actor_count = in.count(16);
  std::vector<ActorId> actors;
  actors.reserve(std::min<std::size_t>(actor_count, 1024));
  for (std::size_t k = 0; k < actor_count && !in.failed(); ++k) {
    const auto bytes = in.take(16);
    ActorId a;
    if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), a.bytes.begin());
    // The table is written sorted and without repeats.
    if (!actors.empty() && !(actors.back() < a)) return fail(msg::kMalformed);
    actors.push_back(a);
  }
  // The smallest change record takes 7 bytes.
  const std::size_t change_count = in.count(7);
  if (in.failed()) return fail(msg::kMalformed);

  History h;
  std::vector<ChangeHash> hashes;
  detail::DecodedOp op;
  for (std::size_t i = 0; i < change_count; ++i) {
    auto change = std::make_shared<Change>();
    Change& c = *change;
    const std::size_t own_actors = in.count(1);
    if (own_actors == 0) return fail(msg::kMalformed);
    for (std::size_t k = 0; k < own_actors; ++k) {
      const auto index = in.varint();
      if (index >= actor_count) return fail(msg::kMalformed);
      c.actors.push_back(actors[index]);
    }
    c.seq = in.varint();
    c.start_op = in.varint();
    const std::size_t dep_count = in.count(1);
    for (std::size_t d = 0; d < dep_count; ++d) {
      const auto k = in.varint();
      if (in.failed()) return fail(msg::kMalformed);
      if (k >= i) return fail(msg::kDepOrder);
      if (!c.deps.empty() && !(c.deps.back() < hashes[k])) return fail(msg::kMalformed);
      c.deps.push_back(hashes[k]);
    }
    const std::size_t ops_size = in.count(1);
    if (in.failed() || !in.read_into(c.ops, ops_size)) return fail(msg::kMalformed);

    detail::OpCursor cursor;
    if (!cursor.open(c.ops, c.actors.size()) || cursor.count() == 0) return fail(msg::kMalformed);
    c.op_count = cursor.count();
    if (c.start_op == 0 || c.start_op >= detail::kMaxCounter || c.op_count >= detail::kMaxCounter - c.start_op)
      return fail(msg::kCounters);
    for (std::uint64_t k = 0; k < c.op_count; ++k) {
      if (!cursor.next(c.start_op + k, op)) return fail(cursor.bad_text() ? msg::kDocumentBadText : msg::kMalformed);
      if (op.kind != detail::OpKind::Put && op.kind != detail::OpKind::Delete) ++c.made;
    }
    if (!cursor.finished()) return fail(msg::kMalformed);

    c.hash = detail::compute_hash(c);
    if (h.contains(c.hash)) return fail(msg::kDuplicate);
    switch (History::check(c, h.clocks, [&](const ChangeHash& dep) { return h.contains(dep); })) {
      case ChangeFault::None: break;
      case ChangeFault::MissingDependency:
      case ChangeFault::Conflict: return fail(msg::kSequence);
      case ChangeFault::BadCounters: return fail(msg::kCounters);
    }
    hashes.push_back(c.hash);
    h.add(std::move(change));
  }

  const std::size_t head_count = in.count(1);
  Heads heads;
  for (std::size_t k = 0; k < head_count; ++k) {
    const auto i = in.varint();
    if (i >= hashes.size()) return fail(msg::kMalformed);
    heads.push_back(hashes[i]);
  }
  if (in.failed() || !in.at_end()) return fail(msg::kMalformed);
  std::sort(heads.begin(), heads.end());
  if (heads != h.heads) return fail(msg::kHeads);
  return h;
}

}  // namespace

std::vector<std::uint8_t> Document::save() {
  impl_->commit();
  const Payload payload = encode_payload(impl_->history);
  // The stored bytes go in behind room for the longest head; the head, whose stored-size field is known
  // only once they are written, then goes right in front of them.
  constexpr std::size_t kRoom = sizeof kMagic + 1 + 1 + 10 + 10;
  std::vector<std::uint8_t> out(kRoom);
  std::uint8_t method = kStored;
  if (payload.size >= kCompressFrom && deflate_onto(payload, out)) method = kDeflate;
  if (method == kStored) {
    out.reserve(kRoom + payload.size + kChecksumSize);
    payload.for_each([&](std::span<const std::uint8_t> piece) { put_bytes(out, piece.data(), piece.size()); });
  }
  std::vector<std::uint8_t> head(kMagic.begin(), kMagic.end());
  put_varint(head, kVersion);
  head.push_back(method);
  put_varint(head, payload.size);
  put_varint(head, out.size() - kRoom);
  std::copy(head.begin(), head.end(), out.begin() + static_cast<std::ptrdiff_t>(kRoom - head.size()));
  out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(kRoom - head.size()));
  const auto digest = detail::sha256(out);
  put_bytes(out, digest.data(), digest.size());
  return out;
}

Result<void> check_file_head(std::span<const std::uint8_t> first, std::uint64_t file_size) {
  if (first.size() > file_size) return fail(msg::kTrailing);
  auto head = read_head(first.first(std::min(first.size(), file_head_size)), file_size);
  if (!head) return tl::make_unexpected(head.error());
  return {};
}

Result<Document> Document::load(std::span<const std::uint8_t> bytes) {
  auto head = read_head(bytes.first(std::min(bytes.size(), file_head_size)), bytes.size());
  if (!head) return tl::make_unexpected(head.error());
  const auto [method, payload_size, stored_size, head_length] = *head;
  const auto body = bytes.first(bytes.size() - kChecksumSize);
  const auto digest = detail::sha256(body);
  if (!std::equal(digest.begin(), digest.end(), bytes.end() - kChecksumSize)) return fail(msg::kChecksum);
  const auto stored = bytes.subspan(head_length, static_cast<std::size_t>(stored_size));

  Result<History> history = fail(msg::kMalformed);
  if (method == kStored) {
    if (payload_size != stored_size) return fail(msg::kMalformed);
    if (stored_size > kMaxPayload) return fail(msg::kTooLarge);
    PayloadStream in(stored);
    history = decode_payload(in);
  } else if (method == kDeflate) {
    // zlib expands at most about 1032:1, so a larger claim is a lie and is refused before inflating.
    if (payload_size > kMaxPayload || stored_size > kMaxPayload || payload_size / 1032 > stored_size + 1)
      return fail(msg::kTooLarge);
    PayloadStream in(stored, payload_size);
    history = decode_payload(in);
    // Bad compressed data reads as a malformed payload to the decoder; it is reported as what it is.
    if (in.corrupt() || (history && !in.at_end())) return fail(msg::kCorrupt);
  } else {
    return fail(msg::kCompression);
  }
  if (!history) return tl::make_unexpected(history.error());
  Document doc;
  doc.impl_->history = std::move(*history);
  // The state is built here, where the loading happens (often a worker thread), rather than by the
  // first read, which would be on whatever thread the document is handed to.
  (void)doc.impl_->st();
  return doc;
}

}  // namespace crdt
