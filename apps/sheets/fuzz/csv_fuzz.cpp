// libFuzzer entry for CSV import: any text must read as one sheet or fail with a message, never crash;
// the fields read must write back as a CSV text that reads as the same fields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_archive.h"
#include "interchange/csv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sheets::interchange;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto fields = parse_csv(input);
  if (!fields) return 0;

  // Written back as rows (small grids only) and read again.
  std::uint64_t rows = 0, cols = 0;
  for (const CsvField& field : *fields) {
    rows = std::max(rows, field.row + 1);
    cols = std::max(cols, field.col + 1);
  }
  if (rows * cols <= 4096) {
    std::vector<std::vector<std::string>> grid(rows, std::vector<std::string>(cols));
    for (const CsvField& field : *fields) grid[field.row][field.col] = field.text;
    auto again = parse_csv(write_csv_rows(grid));
    if (!again || *again != *fields) __builtin_trap();
  }

  sheets::fuzzing::use_sheets(build_csv_sheets(std::move(*fields), "fuzz.csv"));
  return 0;
}
