/*
 * Tests the document settings for time format, date format and currency, which are stored as texts
 * in a settings map. Reading must never add a change to the document. Written settings must read
 * back unchanged, and unset fields must leave no key behind. Stored texts are accepted only when
 * they match exactly, except for currency codes, which are read in any case and written back in
 * upper case.
 */
#include "doc/settings.h"

#include <gtest/gtest.h>

#include "doc/layout.h"
#include "doc_fixture.h"

namespace sheets::doc {
namespace {

using model::Currency;
using model::DateFormat;
using model::TimeFormat;

using namespace sheets::doc::testing;

// Empty heads mean the read recorded no change. workbook_map is then called so the second read
// runs with the workbook map in place, and it too must leave the heads as they were.
TEST(Settings, ReadingAWorkbookWithoutSettingsWritesNothing) {
  crdt::Document doc(actor(1));
  EXPECT_EQ(read_doc_settings(doc), DocSettings{});
  EXPECT_TRUE(doc.heads().empty());
  workbook_map(doc);
  crdt::Heads before = doc.heads();
  EXPECT_EQ(read_doc_settings(doc), DocSettings{});
  EXPECT_EQ(doc.heads(), before);
}

TEST(Settings, WriteThenReadRoundTrips) {
  const DocSettings cases[] = {
      {TimeFormat::H24, DateFormat::ISO, Currency::USD},
      {TimeFormat::H12, DateFormat::Long, Currency::INR},
      {TimeFormat::H24, DateFormat::EU, Currency::EUR},
      {std::nullopt, DateFormat::US, std::nullopt},
      {},
  };
  // One document serves every case, so each write must also remove the keys the previous case set;
  // the final all-unset case leaves an empty map.
  crdt::Document doc(actor(1));
  for (const DocSettings& settings : cases) {
    SCOPED_TRACE(::testing::PrintToString(settings.time_format) + "/" +
                 ::testing::PrintToString(settings.date_format) + "/" + ::testing::PrintToString(settings.currency));
    EXPECT_TRUE(write_doc_settings(doc, settings));
    EXPECT_EQ(read_doc_settings(doc), settings);
  }
  // All unset: the keys are gone and an empty map stays.
  EXPECT_EQ(doc.length(settings_map(doc)).value_or(99), 0u);
}

TEST(Settings, StoredTexts) {
  struct Case {
    const char* what;
    std::string_view key;
    crdt::Scalar stored;
    DocSettings expected;
  };
  const Case cases[] = {
      {"currency in lower case", keys::kCurrency, std::string("eur"), {std::nullopt, std::nullopt, Currency::EUR}},
      {"unknown currency", keys::kCurrency, std::string("XYZ"), {}},
      {"currency with a blank", keys::kCurrency, std::string("EUR "), {}},
      {"currency as integer", keys::kCurrency, std::int64_t{1}, {}},
      {"date exact", keys::kDateFormat, std::string("Long"), {std::nullopt, DateFormat::Long, std::nullopt}},
      {"date in lower case", keys::kDateFormat, std::string("iso"), {}},
      {"date with a blank", keys::kDateFormat, std::string("ISO "), {}},
      {"time exact", keys::kTimeFormat, std::string("H12"), {TimeFormat::H12, std::nullopt, std::nullopt}},
      {"time as integer", keys::kTimeFormat, std::int64_t{1}, {}},
      {"time in lower case", keys::kTimeFormat, std::string("h24"), {}},
  };
  // A fresh document for each case means the read sees only the one stored value; integers,
  // trailing blanks and unknown codes all read as unset.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    crdt::Document doc(actor(1));
    (void)doc.put(settings_map(doc), c.key, c.stored);
    EXPECT_EQ(read_doc_settings(doc), c.expected);
  }

  crdt::Document doc(actor(1));
  (void)doc.put(settings_map(doc), keys::kCurrency, std::string("eur"));
  // Reading "eur" gives EUR, and writing that back stores the upper-case text.
  EXPECT_TRUE(write_doc_settings(doc, read_doc_settings(doc)));
  EXPECT_EQ(get_text(doc, settings_map(doc), keys::kCurrency), "EUR");
  EXPECT_TRUE(write_doc_settings(doc, DocSettings{TimeFormat::H24, DateFormat::ISO, Currency::USD}));
  EXPECT_EQ(get_text(doc, settings_map(doc), keys::kTimeFormat), "H24");
  EXPECT_EQ(get_text(doc, settings_map(doc), keys::kDateFormat), "ISO");
  EXPECT_EQ(get_text(doc, settings_map(doc), keys::kCurrency), "USD");
}

}  // namespace
}  // namespace sheets::doc
