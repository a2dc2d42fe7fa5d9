// Byte-level building blocks shared by the change encoding and the file format: LEB128 varints,
// a bounds-checked reader that fails sticky instead of reading past its end, UTF-8 validation and
// SHA-256.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace crdt::detail {

inline void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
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
