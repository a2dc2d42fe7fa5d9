#include "formula/cell_readers.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formula/evaluator.h"
#include "model/cell_ref.h"
#include "support/thread.h"

namespace sheets::formula {
namespace {

using model::CellRef;
using Reading = CellReaders::Reading;

// Each cell's readers in the order given: what the index must list.
using Expected = std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<CellRef>>;  // by (row, col)

Expected expected_of(const std::vector<Reading>& readings) {
  Expected expected;
  for (const Reading& reading : readings) expected[{reading.cell.row, reading.cell.col}].push_back(reading.reader);
  return expected;
}

std::vector<CellRef> listed(const CellReaders& index, CellRef cell) {
  std::vector<CellRef> readers;
  index.for_each_reader(cell, [&](CellRef reader) { readers.push_back(reader); });
  return readers;
}

// Empty when the index lists exactly what was given and tells the columns read as `reference` does;
// otherwise the first difference.
std::string difference(const CellReaders& index, const Expected& expected, const CellReaders& reference) {
  const auto name = [](CellRef cell) { return model::cell_a1_name(cell.col, cell.row); };
  for (const auto& [key, readers] : expected) {
    const CellRef cell{key.second, key.first};
    if (listed(index, cell) != readers) return "readers of " + name(cell);
    // The cells beside one that is read are read by nobody unless given.
    for (const CellRef near : {CellRef{cell.col + 1, cell.row}, CellRef{cell.col, cell.row + 1}}) {
      if (!expected.contains({near.row, near.col}) && !listed(index, near).empty()) return "readers of " + name(near);
    }
    if (!index.may_read_column(cell.col)) return "column of " + name(cell);
  }
  for (const std::uint32_t col : {0U, 1U, 3U, 8U, 63U, 50'000U}) {
    if (index.may_read_column(col) != reference.may_read_column(col)) return "column " + std::to_string(col);
  }
  return "";
}

// Readings as formulas of a sheet give them: row by row, each reader reading a few cells of its row or
// nearby rows, some twice, some rows out of order.
std::vector<Reading> sheet_readings(std::uint32_t rows, std::uint32_t row_step) {
  std::vector<Reading> readings;
  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::uint32_t row = (r % 7 == 3 ? rows - r : r) * row_step;
    const CellRef reader{5, row};
    readings.push_back({CellRef{2, row}, reader});
    readings.push_back({CellRef{0, row}, reader});
    readings.push_back({CellRef{0, row}, reader});
    if (r % 5 == 0) readings.push_back({CellRef{1, row + row_step}, CellRef{6, row}});
    if (r % 11 == 0) readings.push_back({CellRef{0, row}, CellRef{7, r}});
  }
  return readings;
}

std::vector<std::vector<Reading>> split(const std::vector<Reading>& readings, std::vector<std::size_t> sizes) {
  std::vector<std::vector<Reading>> lists;
  std::size_t at = 0;
  for (const std::size_t size : sizes) {
    const std::size_t end = std::min(readings.size(), at + size);
    lists.emplace_back(readings.begin() + static_cast<std::ptrdiff_t>(at), readings.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
  }
  lists.emplace_back(readings.begin() + static_cast<std::ptrdiff_t>(at), readings.end());
  return lists;
}

// The parts in reverse order, one after another: a build that leans on the parts' order shows it.
void reversed_parts(std::size_t parts, const std::function<void(std::size_t)>& work) {
  for (std::size_t part = parts; part-- > 0;) work(part);
}

// However the readings are split into lists and whichever way the parts run, each cell's readers are
// those given, in the order given, and the columns read are those one list taken on one thread tells.
TEST(CellReadersTest, ABuildInPartsListsEachCellsReadersInTheOrderGiven) {
  struct Case {
    const char* what;
    std::vector<Reading> readings;
  };
  const std::vector<Case> cases = {
      {"none", {}},
      {"one", {{CellRef{3, 4}, CellRef{0, 0}}}},
      {"a few, duplicated, rows unsorted",
       {{CellRef{1, 9}, CellRef{0, 0}}, {CellRef{0, 2}, CellRef{4, 4}}, {CellRef{1, 9}, CellRef{0, 0}},
        {CellRef{0, 9}, CellRef{2, 1}}, {CellRef{0, 2}, CellRef{3, 3}}}},
      {"dense, more than one part holds", sheet_readings(30'000, 1)},
      {"dense with gaps between rows", sheet_readings(12'000, 3)},
      {"sparse: rows far apart", sheet_readings(2'000, 4'000)},
      {"far columns", {{CellRef{40'000, 1}, CellRef{0, 1}}, {CellRef{2, 1}, CellRef{0, 1}}, {CellRef{40'000, 1}, CellRef{1, 1}}}},
  };
  const PartsRunner runners[] = {nullptr, &reversed_parts, &support::run_parts};
  for (const Case& c : cases) {
    const Expected expected = expected_of(c.readings);
    CellReaders one_thread;
    one_thread.build(c.readings);
    EXPECT_EQ(difference(one_thread, expected, one_thread), "") << c.what;
    for (const PartsRunner runner : runners) {
      set_parts_runner(runner);
      CellReaders whole;
      whole.build(c.readings);
      CellReaders parted;
      parted.build(split(c.readings, {c.readings.size() / 3, 1, c.readings.size() / 2}));
      set_parts_runner(nullptr);
      EXPECT_EQ(difference(whole, expected, one_thread), "") << c.what;
      EXPECT_EQ(difference(parted, expected, one_thread), "") << c.what << ", in lists";
    }
  }
}

// Readings added and removed after a build in parts change only the cells they name.
TEST(CellReadersTest, ReadingsAddedAndRemovedAfterABuildInParts) {
  std::vector<Reading> readings = sheet_readings(30'000, 1);
  set_parts_runner(&support::run_parts);
  CellReaders index;
  index.build(split(readings, {10'000, 20'000}));
  set_parts_runner(nullptr);
  index.add(CellRef{0, 5}, CellRef{9, 9});
  index.remove(CellRef{2, 7}, CellRef{5, 7});
  index.add(CellRef{30, 80'000}, CellRef{9, 9});
  readings.push_back({CellRef{0, 5}, CellRef{9, 9}});
  readings.push_back({CellRef{30, 80'000}, CellRef{9, 9}});
  std::erase_if(readings, [](const Reading& r) { return r.cell == CellRef{2, 7} && r.reader == CellRef{5, 7}; });
  CellReaders one_thread;
  one_thread.build(readings);
  EXPECT_EQ(difference(index, expected_of(readings), one_thread), "");
}

}  // namespace
}  // namespace sheets::formula
