// Crafted files that would cost memory or time out of proportion to their size: each is refused with a
// message naming the limit (and the sheet and cell where there is one), and the readers' and archive's
// own counters show that nothing past the limits was built or inflated.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "../../bench/crafted_files.h"
#include "interchange/interchange_worker.h"
#include "interchange/ods_reader.h"
#include "interchange/xlsx_reader.h"
#include "interchange_fixture.h"

namespace sheets::interchange {
namespace {

namespace fs = std::filesystem;

TEST(HostileArchives, AreRefusedWithinTheirLimits) {
  for (const bench::CraftedFile& c : bench::crafted_files()) {
    testing::TempDir dir;
    const fs::path path = dir.path() / (c.ods ? "crafted.ods" : "crafted.xlsx");
    ASSERT_TRUE(bench::write_crafted(path, c)) << c.what;
    ReadCounters counters;
    const ImportedSheets sheets =
        c.ods ? import_ods_sheets(path, c.limits, &counters) : import_xlsx_sheets(path, c.limits, &counters);
    ASSERT_FALSE(sheets) << c.what;
    EXPECT_EQ(sheets.error(), c.message) << c.what;
    EXPECT_LE(counters.cells, c.limits.cells) << c.what;
    EXPECT_LE(counters.text_bytes, c.limits.text_bytes) << c.what;
    // The item that passes the total is counted before it is refused.
    EXPECT_LE(counters.shared_string_bytes, c.limits.text_bytes + c.limits.cell_bytes) << c.what;
    EXPECT_LE(counters.inflated_bytes, c.max_inflated) << c.what;
  }
}

// The worker opens the path once, without waiting for a writer, and refuses what is not a regular file;
// a later import still runs.
TEST(HostileArchives, AFifoIsRefusedAtOnce) {
  testing::TempDir dir;
  const fs::path fifo = dir.path() / "book.xlsx";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (InterchangeFormat format : {InterchangeFormat::Csv, InterchangeFormat::Xlsx, InterchangeFormat::Ods}) {
    const InterchangeResult result = run_import(fifo, format);
    const auto* failed = std::get_if<InterchangeFailure>(&result);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message, "the selected path is not a regular file");
  }
}

}  // namespace
}  // namespace sheets::interchange
