/*
 * Rounds the range inward to whole huge pages and advises only those for huge-page backing.
 */
#include "support/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace support {

void advise_huge_pages(const void* data, std::size_t bytes) {
  constexpr std::uintptr_t kHugePage = kHugePageBytes;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + bytes) & ~(kHugePage - 1);
  // A range holding no whole huge page is skipped.
  if (end > begin) {
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
}

}  // namespace support
