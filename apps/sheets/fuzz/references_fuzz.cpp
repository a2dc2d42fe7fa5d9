// libFuzzer entry for the reference rewrites: any text, formula or not, must scan, shift, be written as
// an ODS formula and be rewritten for a row or column insertion or deletion at any index, never crash.
// The first five bytes choose the index and the offsets; the rest is the text. Scanned references lie
// inside the text, and their corners with their anchors print as names that read back as themselves.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "formula/references.h"
#include "interchange/ods_writer.h"
#include "model/cell_ref.h"
#include "model/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sheets::formula;
  if (size < 5) return 0;
  std::uint32_t index = 0;
  std::memcpy(&index, data + 1, sizeof index);
  const std::uint8_t choice = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 5), size - 5);
  // Small indexes reach the references of the text; large ones reach the edges of the grid.
  if (choice & 0x80) index %= 64;

  const auto refs = scan_formula_refs(text);
  const std::uint64_t characters = sheets::model::utf8_length(text);
  for (const FormulaReference& ref : refs) {
    if (ref.start > ref.end || ref.end > characters) __builtin_trap();
    for (const sheets::model::A1Name corner : {ref.first(), ref.last()}) {
      if (sheets::model::read_a1_name(sheets::model::write_a1_name(corner)) != corner) __builtin_trap();
    }
  }
  (void)reference_colour_indices(refs);
  (void)sheets::interchange::ods_formula(text);

  const auto dc = static_cast<std::int64_t>(static_cast<std::int16_t>(index & 0xffff));
  const auto dr = static_cast<std::int64_t>(static_cast<std::int32_t>(index));
  (void)shift_formula_refs(text, dc, dr);
  switch (choice & 3) {
    case 0: (void)scan_formula_refs(rewrite_formula_for_insert_row(text, index)); break;
    case 1: (void)scan_formula_refs(rewrite_formula_for_delete_row(text, index)); break;
    case 2: (void)scan_formula_refs(rewrite_formula_for_insert_column(text, index)); break;
    case 3: (void)scan_formula_refs(rewrite_formula_for_delete_column(text, index)); break;
  }
  return 0;
}
