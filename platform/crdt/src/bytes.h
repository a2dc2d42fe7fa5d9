// Byte-level building blocks shared by the change encoding and the file format: LEB128 varints,
// a bounds-checked reader that fails sticky instead of reading past its end, UTF-8 validation and
// SHA-256.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <string_view>
#include <vector>

namespace crdt::detail {

// Memory for large tables (a big map's hash index and entry blocks, the object table, a change's
// operations): from 1 MiB on it is taken in 2 MiB-aligned runs that the kernel may back with huge pages,
// which makes the random accesses of lookups cheaper and filling a table of a million cells fault far
// fewer pages.
void* allocate_large(std::size_t bytes);
void release_large(void* p, std::size_t bytes);
// Gives a run taken by `allocate_large` straight back to the system instead of keeping it for the next
// document: for memory that only lives while a transaction is open.
void release_large_now(void* p, std::size_t bytes);

// One block of `allocate_large` memory, given back when it goes.
class LargeBlock {
 public:
  enum class Release { Keep, Now };
  LargeBlock() = default;
  LargeBlock(std::size_t bytes, Release release)
      : bytes_(static_cast<std::uint8_t*>(allocate_large(bytes))), size_(bytes), release_(release) {}
  LargeBlock(LargeBlock&& other) noexcept { swap(other); }
  LargeBlock& operator=(LargeBlock&& other) noexcept {
    LargeBlock moved(std::move(other));
    swap(moved);
    return *this;
  }
  ~LargeBlock() {
    if (bytes_ == nullptr) return;
    if (release_ == Release::Now) {
      release_large_now(bytes_, size_);
    } else {
      release_large(bytes_, size_);
    }
  }
  std::uint8_t* data() const { return bytes_; }
  std::size_t size() const { return size_; }

 private:
  void swap(LargeBlock& other) noexcept {
    std::swap(bytes_, other.bytes_);
    std::swap(size_, other.size_);
    std::swap(release_, other.release_);
  }
  std::uint8_t* bytes_ = nullptr;
  std::size_t size_ = 0;
  Release release_ = Release::Keep;
};

// The size of the next block of a store that grows by doubling from `first` up to one huge page, or
// more when one item needs it: blocks from the huge page's half on are made a whole huge page, which
// `allocate_large` backs with one, instead of the many small pages a large heap block is faulted in by.
std::size_t next_block_size(std::size_t last, std::size_t first, std::size_t want);

// Bytes appended in chunks that never move: a column of a large transaction grows without copying
// what it holds, and is copied once, when the transaction becomes a change. Chunks start small (most
// transactions are a few operations) and double up to a huge page; they are given back to the system
// when the transaction ends.
class ByteChunks {
 public:
  std::size_t size() const { return done_ + static_cast<std::size_t>(at_ - start_); }
  void push_back(std::uint8_t b) {
    if (at_ == end_) next_chunk(1);
    *at_++ = b;
  }
  void append(const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
      if (at_ == end_) next_chunk(n);
      const std::size_t step = std::min(n, static_cast<std::size_t>(end_ - at_));
      std::memcpy(at_, p, step);
      at_ += step;
      p += step;
      n -= step;
    }
  }
  // Appends `n` bytes kept side by side in one chunk, which never moves: the returned copy stays valid
  // while this lives. The bytes written are the same as `append` writes.
  const std::uint8_t* append_whole(const std::uint8_t* p, std::size_t n) {
    if (static_cast<std::size_t>(end_ - at_) < n) next_chunk(n);
    std::uint8_t* kept = at_;
    if (n > 0) std::memcpy(at_, p, n);
    at_ += n;
    return kept;
  }
  // Copies every byte, in order, to `out`.
  void copy_to(std::uint8_t* out) const {
    for (std::size_t k = 0; k < chunks_.size(); ++k) {
      const std::size_t used = k + 1 == chunks_.size() ? static_cast<std::size_t>(at_ - start_) : used_[k];
      if (used > 0) std::memcpy(out, chunks_[k].data(), used);
      out += used;
    }
  }

 private:
  void next_chunk(std::size_t want) {
    done_ += static_cast<std::size_t>(at_ - start_);
    if (!chunks_.empty()) used_.push_back(static_cast<std::size_t>(at_ - start_));
    const std::size_t size = next_block_size(chunks_.empty() ? 0 : chunks_.back().size(), 256, want);
    chunks_.emplace_back(size, LargeBlock::Release::Now);
    start_ = at_ = chunks_.back().data();
    end_ = start_ + size;
  }
  std::vector<LargeBlock> chunks_;
  std::vector<std::size_t> used_;  // bytes used of each chunk but the last
  std::uint8_t* start_ = nullptr;
  std::uint8_t* at_ = nullptr;
  std::uint8_t* end_ = nullptr;
  std::size_t done_ = 0;  // bytes in the chunks before the last
};

template <class T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <class U>
  LargeAllocator(const LargeAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocate_large(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { release_large(p, n * sizeof(T)); }
  // Elements a container adds without a value are left uninitialised, as `new T` leaves them: bytes
  // about to be overwritten are not cleared first.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const LargeAllocator&, const LargeAllocator&) = default;
};

template <class T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

// A change's operation section.
using OpBytes = LargeVector<std::uint8_t>;

template <class Out>
void put_varint(Out& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v) | 0x80);
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

inline void put_bytes(std::vector<std::uint8_t>& out, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  out.insert(out.end(), p, p + size);
}
inline void put_bytes(ByteChunks& out, const void* data, std::size_t size) {
  out.append(static_cast<const std::uint8_t*>(data), size);
}

inline std::uint64_t zigzag(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
inline std::int64_t unzigzag(std::uint64_t v) {
  return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

// Reads from a byte span. Any read past the end, or an overlong varint, marks the reader failed,
// empties it and yields zeros, so callers check `failed()` once after a group of reads. Counts must
// be checked against `remaining()` before anything is allocated from them.
class Reader {
 public:
  Reader() = default;
  explicit Reader(std::span<const std::uint8_t> bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
  bool failed() const { return failed_; }
  bool at_end() const { return p_ == end_; }
  void fail() {
    failed_ = true;
    p_ = end_;
  }

  std::uint64_t varint() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (p_ == end_) break;
      const std::uint8_t b = *p_++;
      if (shift == 63 && b > 1) break;
      v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      if ((b & 0x80) == 0) {
        if (b == 0 && shift != 0) break;  // overlong: one value has one encoding
        return v;
      }
    }
    fail();
    return 0;
  }

  std::uint8_t byte() {
    if (p_ == end_) {
      fail();
      return 0;
    }
    return *p_++;
  }

  std::span<const std::uint8_t> take(std::size_t n) {
    if (n > remaining()) {
      fail();
      return {};
    }
    std::span<const std::uint8_t> out(p_, n);
    p_ += n;
    return out;
  }

  // A count of elements at least `min_size` bytes each that must still fit in the input.
  std::size_t count(std::size_t min_size) {
    const std::uint64_t n = varint();
    if (min_size > 0 && n > remaining() / min_size) {
      fail();
      return 0;
    }
    return static_cast<std::size_t>(n);
  }

 private:
  const std::uint8_t* p_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  bool failed_ = false;
};

inline std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool valid_utf8(std::string_view text);

using Digest = std::array<std::uint8_t, 32>;

// Incremental SHA-256 (OpenSSL's EVP interface).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::span<const std::uint8_t> bytes);
  Digest finish();

 private:
  void* ctx_;
};

Digest sha256(std::span<const std::uint8_t> bytes);

// 16 bytes from the operating system's random source.
std::array<std::uint8_t, 16> random_actor_bytes();

}  // namespace crdt::detail
