#include "utf8.h"

#include <gtest/gtest.h>

#include <string>

#include <support/utf8_cases.h>

namespace kesp_ui {
namespace {

using support::testing::kUtf8Cases;

// The editor's caret steps and the renderer's cuts fall where the application's text functions count
// characters: overlong and truncated forms are stray bytes, one character each.
TEST(ToolkitUtf8, SplitsTextAsTheSharedReaderCountsIt) {
  for (const auto& c : kUtf8Cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::size_t> bounds = utf8::scalar_boundaries(c.bytes);
    ASSERT_EQ(bounds.size(), c.chars + 1);
    EXPECT_EQ(utf8::count_scalars(c.bytes), c.chars);
    std::string encoded;
    bool any_replacement = false;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
      const char32_t scalar = utf8::decode_scalar(c.bytes, bounds[i], bounds[i + 1]);
      any_replacement = any_replacement || (scalar == 0xFFFD && bounds[i + 1] - bounds[i] == 1);
      support::append_utf8(encoded, scalar);
    }
    EXPECT_EQ(!any_replacement, c.well_formed);
    if (c.well_formed) {
      EXPECT_EQ(encoded, c.bytes);
    }
  }
}

}  // namespace
}  // namespace kesp_ui
