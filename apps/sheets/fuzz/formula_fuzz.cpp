// libFuzzer entry for formula text: any text must tokenize, parse, scan its references, infer its
// result format and evaluate to a value or an error value, never crash or hang. The input's lines are
// the inputs of A1, A2, ... (the first is read as a formula with or without its "="), beside a few fixed
// cells of every kind that the formulas may read, so references, ranges and loops between the fuzzed
// cells are reached too.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formula/conversions.h"
#include "formula/evaluator.h"
#include "formula/parser.h"
#include "formula/references.h"
#include "formula/result_format.h"
#include "formula/tokenizer.h"
#include "model/cell_ref.h"
#include "model/number_format.h"

namespace {

using namespace sheets;

constexpr std::size_t kMaxCells = 8;

const model::NumberFormat kFormats[] = {
    model::parse_format_id_default("general"),      model::parse_format_id_default("percent"),
    model::parse_format_id_default("currency:EUR"), model::parse_format_id_default("date:Long"),
    model::parse_format_id_default("time:H12"),     model::parse_format_id_default("number"),
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  std::vector<std::string> lines;
  for (std::size_t start = 0; start <= input.size() && lines.size() < kMaxCells;) {
    const std::size_t end = std::min(input.find('\n', start), input.size());
    lines.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  std::string_view first = lines.front();
  if (!first.empty() && first.front() == '=') first.remove_prefix(1);

  formula::FormulaParser parser;
  (void)formula::parse_formula(first, parser);
  (void)formula::tokenize_formula(first);
  const auto refs = formula::scan_formula_refs(lines.front());
  (void)formula::reference_colour_indices(refs);

  std::map<model::CellRef, std::string> inputs = {
      {{1, 0}, "1.5"}, {{1, 1}, "text"}, {{1, 2}, "TRUE"}, {{1, 3}, "=B1*2"}, {{1, 4}, "'007"}, {{1, 5}, "=1/0"},
  };
  std::map<model::CellRef, model::NumberFormat> formats = {{{1, 0}, kFormats[2]}, {{1, 3}, kFormats[1]}};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const model::CellRef ref{0, static_cast<std::uint32_t>(i)};
    inputs[ref] = i == 0 ? "=" + std::string(first) : lines[i];
    formats[ref] = kFormats[i % std::size(kFormats)];
  }
  (void)formula::formula_result_format(first, formula::CellFormats(formats));

  const auto now = formula::EvalClock::time_point{std::chrono::seconds{1'710'505'800}};
  const formula::CellValues values = formula::evaluate_sheet(inputs, now);
  for (const auto& [ref, value] : values) {
    (void)formula::value_display_text(value);
    (void)model::format_value(value, kFormats[(ref.row + ref.col) % std::size(kFormats)]);
  }

  // The same text evaluated outside any cell.
  std::vector<formula::CellInput> cells;
  for (const auto& [ref, raw] : inputs) cells.push_back(formula::CellInput{ref, raw});
  formula::EvalContext ctx(cells, now);
  (void)formula::value_display_text(formula::eval_formula_text(ctx, first));
  return 0;
}
