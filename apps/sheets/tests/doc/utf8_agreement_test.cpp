// The document library keeps its own check of UTF-8 (it cannot depend on the application's model);
// it must accept exactly the texts that model::utf8_char_at reads without a stray byte.
#include <gtest/gtest.h>

#include <crdt/document.h>

#include <string>

#include <support/utf8_cases.h>

namespace sheets::doc {
namespace {

using support::testing::kUtf8Cases;

TEST(Utf8Agreement, DocumentTakesExactlyWellFormedText) {
  for (const auto& c : kUtf8Cases) {
    SCOPED_TRACE(c.what);
    crdt::Document document;
    EXPECT_EQ(document.put(crdt::ROOT, "text", std::string(c.bytes)).has_value(), c.well_formed);
    EXPECT_EQ(document.put(crdt::ROOT, std::string(c.bytes), std::string("key")).has_value(), c.well_formed);
  }
}

}  // namespace
}  // namespace sheets::doc
