// libFuzzer entry for typed input: any text must read as a raw input with a format under every
// workbook currency, and any number it holds must write as a canonical text that reads back to the
// same number, never crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/cell_value.h"
#include "model/locale_enums.h"
#include "model/number_format.h"
#include "model/typed_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sheets::model;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const auto& info : kCurrencies) {
    const TypedInput typed = parse_typed_input(input, info.currency);
    (void)format_value(CellValue{typed.raw}, typed.format);
    if (const auto number = parse_number_text(typed.raw)) {
      (void)format_value(CellValue{*number}, typed.format);
    }
  }
  if (const auto number = parse_number_text(input)) {
    const auto text = canonical_number_text(*number);
    if (std::isfinite(*number)) {
      const auto back = parse_number_text(text);
      if (!back || *back != *number) __builtin_trap();
    }
  }
  return 0;
}
