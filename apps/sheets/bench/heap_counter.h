// Counts the heap a benchmark program holds and the most it held, by replacing the global allocation
// functions: every block carries its size in a 16-byte header. Include it in exactly one source file of a
// benchmark program; read `g_heap_in_use` before and after the work, and reset `g_heap_peak` to the
// starting figure to measure a peak.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace bench_heap {

inline std::atomic<std::size_t> g_heap_in_use{0};
inline std::atomic<std::size_t> g_heap_peak{0};

inline void* counted_alloc(std::size_t size) {
  void* block = std::malloc(size + 16);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  *static_cast<std::size_t*>(block) = size;
  const std::size_t now = g_heap_in_use.fetch_add(size, std::memory_order_relaxed) + size;
  std::size_t peak = g_heap_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return static_cast<char*>(block) + 16;
}

inline void counted_free(void* pointer) {
  if (pointer == nullptr) {
    return;
  }
  void* block = static_cast<char*>(pointer) - 16;
  g_heap_in_use.fetch_sub(*static_cast<std::size_t*>(block), std::memory_order_relaxed);
  std::free(block);
}

}  // namespace bench_heap

void* operator new(std::size_t size) { return bench_heap::counted_alloc(size); }
void* operator new[](std::size_t size) { return bench_heap::counted_alloc(size); }
void operator delete(void* pointer) noexcept { bench_heap::counted_free(pointer); }
void operator delete[](void* pointer) noexcept { bench_heap::counted_free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { bench_heap::counted_free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { bench_heap::counted_free(pointer); }
