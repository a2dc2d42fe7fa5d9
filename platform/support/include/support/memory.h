// Advice to the system about memory the program is about to fill.
//
//   std::vector<Item> items;
//   items.reserve(count);
//   support::advise_huge_pages(items.data(), items.capacity() * sizeof(Item));
#pragma once

#include <cstddef>

namespace support {

// The size and alignment of a huge page.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Asks the system to back the whole 2 MiB pages inside [data, data + bytes) with huge pages, so that
// writing fresh memory faults it in 2 MiB steps instead of 4 KiB ones. Only advice: where the system
// refuses (or offers no such pages), the memory works the same with small pages.
void advise_huge_pages(const void* data, std::size_t bytes);

}  // namespace support
