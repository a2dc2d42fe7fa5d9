// Throughput of the per-cell work of the engine's base: reading typed input (every pasted or
// imported cell) and rendering values through formats (every painted cell).
#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

#include "model/cell_ref.h"
#include "model/number_format.h"
#include "model/typed_input.h"

namespace {

using namespace sheets::model;

// The inputs are plain, decimal, currency, percent, date, time, text, apostrophe-prefixed, formula
// and grouped inputs. All are parsed with USD as the currency.
constexpr std::array<std::string_view, 10> kInputs{
    "1234", "12.50", "$1,234.50", "50%", "2024-03-05", "9:30 PM", "hello world", "'007", "=SUM(A1:A9)", "1,234"};

void BM_ParseTypedInput(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string_view input : kInputs) {
      benchmark::DoNotOptimize(parse_typed_input(input, Currency::USD));
    }
  }
  // The item rate is per input: iterations × 10.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kInputs.size()));
}
BENCHMARK(BM_ParseTypedInput);

void BM_FormatValue(benchmark::State& state) {
  const std::array<NumberFormat, 6> formats{NumberFormat{},
                                            NumberFormat::of(NumberFormatKind::Number),
                                            NumberFormat::of(Currency::EUR),
                                            NumberFormat::of(NumberFormatKind::Percent),
                                            NumberFormat::of(DateFormat::Long),
                                            NumberFormat::of(TimeFormat::H12)};
  // One value goes through six formats, from the default to a 12-hour time.
  const CellValue value = 45356.123456;
  for (auto _ : state) {
    for (const NumberFormat format : formats) {
      benchmark::DoNotOptimize(format_value(value, format));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(formats.size()));
}
BENCHMARK(BM_FormatValue);

void BM_CanonicalNumberText(benchmark::State& state) {
  double x = 0.1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(canonical_number_text(x));
    // Stepping by a third gives each call a different value with a long fraction.
    x += 1.0 / 3.0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CanonicalNumberText);

void BM_A1NameRoundTrip(benchmark::State& state) {
  std::uint32_t col = 0;
  for (auto _ : state) {
    // Row is col × 7, so it ranges from 0 to 114,681.
    benchmark::DoNotOptimize(parse_a1_name(cell_a1_name(col, col * 7)));
    // The wrap keeps the column within 0..16,383.
    col = (col + 1) % 16'384;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_A1NameRoundTrip);

}  // namespace

BENCHMARK_MAIN();
