#include "bytes.h"

#include <openssl/evp.h>
#include <support/memory.h>

#include <atomic>
#include <cassert>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <random>

#include "crdt/memory.h"

namespace crdt::detail {

namespace {

constexpr std::size_t kHugePage = support::kHugePageBytes;
constexpr std::size_t kLargeFrom = std::size_t{1} << 20;

std::size_t rounded(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

// Large runs given back, kept for the next document that asks for runs of the same sizes (a workbook
// loaded again, a fork's state, the next file opened): memory the kernel hands out afresh must be
// faulted in and cleared page by page, which for a document of a million cells costs more than
// building it. What is kept is bounded; beyond the bound runs go back to the system.
struct KeptRuns {
  static constexpr std::size_t kMost = std::size_t{512} << 20;
  std::mutex lock;
  std::multimap<std::size_t, void*> runs;  // by size
  std::size_t held = 0;
};

KeptRuns& kept_runs() {
  static KeptRuns* kept = new KeptRuns;  // never destroyed: documents may be freed during exit
  return *kept;
}

std::atomic<std::size_t> g_runs_in_use{0};

}  // namespace

void* allocate_large(std::size_t bytes) {
  if (bytes < kLargeFrom) return ::operator new(bytes);
  const std::size_t size = rounded(bytes);
  g_runs_in_use.fetch_add(size, std::memory_order_relaxed);
  {
    KeptRuns& kept = kept_runs();
    std::lock_guard guard(kept.lock);
    if (auto it = kept.runs.find(size); it != kept.runs.end()) {
      void* p = it->second;
      kept.runs.erase(it);
      kept.held -= size;
      return p;
    }
  }
  void* p = std::aligned_alloc(kHugePage, size);
  if (p == nullptr) {
    g_runs_in_use.fetch_sub(size, std::memory_order_relaxed);
    throw std::bad_alloc();
  }
  support::advise_huge_pages(p, size);
  return p;
}

void release_large(void* p, std::size_t bytes) {
  if (bytes < kLargeFrom) {
    ::operator delete(p);
    return;
  }
  const std::size_t size = rounded(bytes);
  g_runs_in_use.fetch_sub(size, std::memory_order_relaxed);
  {
    KeptRuns& kept = kept_runs();
    std::lock_guard guard(kept.lock);
    if (kept.held + size <= KeptRuns::kMost) {
      kept.runs.emplace(size, p);
      kept.held += size;
      return;
    }
  }
  std::free(p);
}

void release_large_now(void* p, std::size_t bytes) {
  if (bytes < kLargeFrom) {
    ::operator delete(p);
    return;
  }
  g_runs_in_use.fetch_sub(rounded(bytes), std::memory_order_relaxed);
  std::free(p);
}

std::size_t next_block_size(std::size_t last, std::size_t first, std::size_t want) {
  std::size_t size = last == 0 ? first : std::min(last * 2, kHugePage);
  if (size >= kLargeFrom) size = kHugePage;
  return std::max(size, want);
}

bool valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
    if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return false;
    i += len;
  }
  return true;
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  // Fetched once: given the built-in descriptor, every start looks the algorithm up among the
  // providers again, which costs more than hashing a change.
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  const int ok = EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), fetched ? fetched : EVP_sha256(), nullptr);
  assert(ok == 1 && "sha-256 is always available");
  (void)ok;
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha256::update(std::span<const std::uint8_t> bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), bytes.data(), bytes.size());
}

Digest Sha256::finish() {
  Digest out{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out.data(), &len);
  return out;
}

Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finish();
}

std::array<std::uint8_t, 16> random_actor_bytes() {
  std::random_device device;
  std::array<std::uint8_t, 16> out{};
  for (std::size_t i = 0; i < out.size(); i += 4) {
    const std::uint32_t word = device();
    std::memcpy(out.data() + i, &word, 4);
  }
  return out;
}

}  // namespace crdt::detail

namespace crdt {

LargeMemory large_memory() {
  detail::KeptRuns& kept = detail::kept_runs();
  std::lock_guard guard(kept.lock);
  return LargeMemory{detail::g_runs_in_use.load(std::memory_order_relaxed), kept.held};
}

void release_kept_memory() {
  std::multimap<std::size_t, void*> runs;
  {
    detail::KeptRuns& kept = detail::kept_runs();
    std::lock_guard guard(kept.lock);
    runs.swap(kept.runs);
    kept.held = 0;
  }
  for (const auto& [size, p] : runs) std::free(p);
}

}  // namespace crdt
