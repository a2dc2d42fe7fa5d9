// Counts the heap a benchmark program holds and the most it held, by replacing every form of the global
// allocation functions: every block carries its size in a header before it. Include it in exactly one
// source file of a benchmark program; read `g_heap_in_use` before and after the work, and reset
// `g_heap_peak` to the starting figure to measure a peak.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace bench_heap {

inline std::atomic<std::size_t> g_heap_in_use{0};
inline std::atomic<std::size_t> g_heap_peak{0};

// The header before each block: 16 bytes, or the block's alignment when that is larger, so the block
// stays aligned. Its last word holds the size.
inline std::size_t header_of(std::size_t alignment) { return alignment > 16 ? alignment : 16; }

// Null when the system has no room; the throwing forms turn that into std::bad_alloc.
inline void* counted_alloc(std::size_t size, std::size_t alignment = 16) noexcept {
  const std::size_t header = header_of(alignment);
  void* block = nullptr;
  if (alignment <= 16) {
    block = std::malloc(size + header);
  } else if (posix_memalign(&block, alignment, size + header) != 0) {
    block = nullptr;
  }
  if (block == nullptr) {
    return nullptr;
  }
  char* const pointer = static_cast<char*>(block) + header;
  *reinterpret_cast<std::size_t*>(pointer - sizeof(std::size_t)) = size;
  const std::size_t now = g_heap_in_use.fetch_add(size, std::memory_order_relaxed) + size;
  std::size_t peak = g_heap_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return pointer;
}

inline void* counted_alloc_or_throw(std::size_t size, std::size_t alignment = 16) {
  void* pointer = counted_alloc(size, alignment);
  if (pointer == nullptr) {
    throw std::bad_alloc();
  }
  return pointer;
}

// `alignment` is the one the block was allocated with: a delete pairs with the new of its form.
inline void counted_free(void* pointer, std::size_t alignment = 16) noexcept {
  if (pointer == nullptr) {
    return;
  }
  char* const at = static_cast<char*>(pointer);
  g_heap_in_use.fetch_sub(*reinterpret_cast<std::size_t*>(at - sizeof(std::size_t)), std::memory_order_relaxed);
  std::free(at - header_of(alignment));
}

}  // namespace bench_heap

// Every replaceable form, so that no block is allocated by the library's functions and freed by these
// (std::stable_sort, for one, takes its buffer with the nothrow form).
void* operator new(std::size_t size) { return bench_heap::counted_alloc_or_throw(size); }
void* operator new[](std::size_t size) { return bench_heap::counted_alloc_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return bench_heap::counted_alloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return bench_heap::counted_alloc(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return bench_heap::counted_alloc_or_throw(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return bench_heap::counted_alloc_or_throw(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return bench_heap::counted_alloc(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return bench_heap::counted_alloc(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* pointer) noexcept { bench_heap::counted_free(pointer); }
void operator delete[](void* pointer) noexcept { bench_heap::counted_free(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { bench_heap::counted_free(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { bench_heap::counted_free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { bench_heap::counted_free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { bench_heap::counted_free(pointer); }
void operator delete(void* pointer, std::align_val_t alignment) noexcept {
  bench_heap::counted_free(pointer, static_cast<std::size_t>(alignment));
}
void operator delete[](void* pointer, std::align_val_t alignment) noexcept {
  bench_heap::counted_free(pointer, static_cast<std::size_t>(alignment));
}
void operator delete(void* pointer, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  bench_heap::counted_free(pointer, static_cast<std::size_t>(alignment));
}
void operator delete[](void* pointer, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  bench_heap::counted_free(pointer, static_cast<std::size_t>(alignment));
}
void operator delete(void* pointer, std::size_t, std::align_val_t alignment) noexcept {
  bench_heap::counted_free(pointer, static_cast<std::size_t>(alignment));
}
void operator delete[](void* pointer, std::size_t, std::align_val_t alignment) noexcept {
  bench_heap::counted_free(pointer, static_cast<std::size_t>(alignment));
}
