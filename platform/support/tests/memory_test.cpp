#include "support/memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace support {
namespace {

TEST(Memory, HugePageAdviceLeavesAnyRangeUsable) {
  std::vector<unsigned char> large(std::size_t{9} << 20, 7);
  std::vector<unsigned char> small(100, 7);
  advise_huge_pages(large.data() + 1, large.size() - 1);  // unaligned: only the whole pages inside
  advise_huge_pages(small.data(), small.size());          // less than one page: nothing to advise
  advise_huge_pages(nullptr, 0);
  large.back() = 8;
  EXPECT_EQ(large[large.size() / 2], 7);
  EXPECT_EQ(large.back(), 8);
  EXPECT_EQ(small.front(), 7);
}

}  // namespace
}  // namespace support
