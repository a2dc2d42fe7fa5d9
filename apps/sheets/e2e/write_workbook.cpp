// Writes a saved workbook for the end-to-end run to open, in the program's own file format:
//
//   sheets_write_workbook PATH CELLS
//
// The first sheet, "Data", holds CELLS cells in rows of ten: nine numbers, the cell at column c and row r
// (zero-based) holding 10 * r + c, then =A{n}+B{n} for the row's one-based number n. The second sheet,
// "Notes", has a tab colour, a chart and a comment thread, and the workbook sets its date style, so that
// the run can check that all of it survives the opening.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <crdt/document.h>

#include "doc/annotations.h"
#include "doc/cells.h"
#include "doc/settings.h"
#include "doc/sheet_list.h"

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "sheets_write_workbook: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace sheets;
  std::uint32_t cells = 0;
  if (argc != 3) return fail("usage: sheets_write_workbook PATH CELLS");
  const std::string_view count(argv[2]);
  if (std::from_chars(count.data(), count.data() + count.size(), cells).ec != std::errc{}) return fail("bad count");

  crdt::Document workbook;
  if (!doc::append_sheet(workbook, "Data", "e2e-data")) return fail("could not add a sheet");
  std::vector<std::string> texts(cells);
  std::vector<doc::CellWrite> writes;
  writes.reserve(cells);
  for (std::uint32_t i = 0; i < cells; ++i) {
    const std::uint32_t col = i % 10;
    const std::uint32_t row = i / 10;
    const std::string n = std::to_string(row + 1);
    texts[i] = col == 9 ? "=A" + n + "+B" + n : std::to_string(10 * row + col);
    writes.push_back(doc::CellWrite{model::CellRef{col, row}, texts[i], std::nullopt});
  }
  if (!doc::write_cells(workbook, 0, writes)) return fail("could not write the cells");
  if (!doc::append_sheet(workbook, "Notes", "e2e-notes") || !doc::write_cell_input(workbook, 1, 0, 0, "kept") ||
      !doc::set_sheet_color(workbook, 1, 2) ||
      !doc::put_chart(workbook, 1, doc::SheetChart{"e2e-chart", "Firsts", doc::kChartColumn, {0, 0, 0, 9}}) ||
      !doc::put_comment(workbook, 1, doc::SheetComment{"e2e-comment", "e2e", "saved thread", false, {0, 0, 0, 0}, {}}) ||
      !doc::write_doc_settings(workbook, doc::DocSettings{std::nullopt, model::DateFormat::Long, std::nullopt})) {
    return fail("could not write the notes");
  }
  workbook.commit();
  const std::vector<std::uint8_t> bytes = workbook.save();
  const std::filesystem::path path(argv[1]);
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return fail("could not write the file");
  std::printf("%zu\n", bytes.size());
  return 0;
}
