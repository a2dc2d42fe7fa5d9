#include "doc/cells.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <unordered_set>

#include "doc/layout.h"
#include "formula/evaluator.h"
#include "formula/sheet_evaluation.h"
#include "doc/layout_keys.h"

namespace sheets::doc {
namespace {

// One or more ASCII digits after an optional "+", at most 4,294,967,295.
std::optional<std::uint32_t> parse_key_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFF'FFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// A parsed key as `cell_key` writes it: no "+" and no leading zero on either number.
bool canonical_cell_key(std::string_view key) {
  const std::size_t comma = key.find(',');
  const auto plain = [](std::string_view number) {
    return !number.empty() && number.front() != '+' && (number.front() != '0' || number.size() == 1);
  };
  return plain(key.substr(0, comma)) && plain(key.substr(comma + 1));
}

}  // namespace

std::string cell_key(std::uint32_t col, std::uint32_t row) {
  char col_digits[10];
  char row_digits[10];
  auto col_size = static_cast<std::size_t>(std::to_chars(col_digits, col_digits + sizeof col_digits, col).ptr -
                                           col_digits);
  auto row_size = static_cast<std::size_t>(std::to_chars(row_digits, row_digits + sizeof row_digits, row).ptr -
                                           row_digits);
  std::string key;
  key.reserve(col_size + 1 + row_size);
  key.append(col_digits, col_size);
  key.push_back(',');
  key.append(row_digits, row_size);
  return key;
}

std::optional<model::CellRef> parse_cell_key(std::string_view key) {
  std::size_t comma = key.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto col = parse_key_number(key.substr(0, comma));
  auto row = parse_key_number(key.substr(comma + 1));
  if (!col || !row) return std::nullopt;
  return model::CellRef{*col, *row};
}

namespace {

// Writes one cell's input into the sheet's cell map, as `write_cell_input` describes. When `kept` is given
// it receives the cell's map if the cell still exists afterwards, so that a format written next needs no
// second lookup.
crdt::Result<void> write_input_in(crdt::Document& doc, const crdt::ObjId& cells, std::string_view key,
                                  std::string_view raw, std::optional<crdt::ObjId>* kept = nullptr) {
  if (!raw.empty()) {
    crdt::ObjId cell = get_or_create_map(doc, cells, key);
    auto done = put_scalar(doc, cell, keys::kRaw, std::string(raw));
    if (kept) *kept = std::move(cell);
    return done;
  }
  auto cell = get_map(doc, cells, key);
  if (!cell) return {};
  // A cell that carries a format survives with an empty input; any "fmt" value counts.
  auto format = doc.get(*cell, keys::kFormat);
  if (format && format->has_value()) {
    auto done = put_scalar(doc, *cell, keys::kRaw, std::string());
    if (kept) *kept = std::move(cell);
    return done;
  }
  return delete_key(doc, cells, key);
}

crdt::Result<void> write_format_in(crdt::Document& doc, const crdt::ObjId& cells, std::string_view key,
                                   model::NumberFormat format, const std::optional<crdt::ObjId>& known = {}) {
  crdt::ObjId cell = known ? *known : get_or_create_map(doc, cells, key);
  return put_scalar(doc, cell, keys::kFormat, model::format_id_string(format));
}

}  // namespace

crdt::Result<void> write_cell_input(crdt::Document& doc, std::uint64_t sheet, std::uint32_t col, std::uint32_t row,
                                    std::string_view raw) {
  auto cells = sheet_cells_map(doc, sheet);
  if (!cells) return {};
  return write_input_in(doc, *cells, cell_key(col, row), raw);
}

crdt::Result<void> write_cell_format(crdt::Document& doc, std::uint64_t sheet, std::uint32_t col, std::uint32_t row,
                                     model::NumberFormat format) {
  auto cells = sheet_cells_map(doc, sheet);
  if (!cells) return {};
  return write_format_in(doc, *cells, cell_key(col, row), format);
}

namespace {

// Both bulk writes: each cell's input, then its format when `format_of` gives one. Runs of cells with an
// input go to the document's bulk write of nested texts, which writes the same operations as a cell at a
// time does; a cell without one may lose its map, and is written on its own.
template <class Cell, class FormatOf>
crdt::Result<void> write_cells_in(crdt::Document& doc, std::uint64_t sheet, std::span<const Cell> cells,
                                  const FormatOf& format_of) {
  // The sheet's cell map is found once, with room for the cells; each cell then costs its own writes only.
  auto map = sheet_cells_map(doc, sheet);
  if (!map) return {};
  (void)doc.reserve_maps(*map, cells.size());
  static constexpr std::string_view kFields[] = {keys::kRaw, keys::kFormat};
  std::unordered_set<std::string> format_ids;  // the texts of the formats written, viewed by the writes
  std::size_t at = 0;
  while (at < cells.size()) {
    if (cells[at].raw.empty()) {
      const Cell& cell = cells[at++];
      const std::string key = cell_key(cell.ref.col, cell.ref.row);
      std::optional<crdt::ObjId> kept;
      if (auto done = write_input_in(doc, *map, key, cell.raw, &kept); !done) return done;
      const std::optional<model::NumberFormat> format = format_of(cell);
      if (!format) continue;
      if (auto done = write_format_in(doc, *map, key, *format, kept); !done) return done;
      continue;
    }
    std::size_t end = at;
    while (end < cells.size() && !cells[end].raw.empty()) ++end;
    const std::span<const Cell> run = cells.subspan(at, end - at);
    auto done = doc.put_nested_texts(*map, kFields, run.size(), [&](std::size_t i, crdt::Document::NestedPut& entry) {
      const Cell& cell = run[i];
      entry.key = cell_key(cell.ref.col, cell.ref.row);
      entry.texts[0] = cell.raw;
      if (const std::optional<model::NumberFormat> format = format_of(cell)) {
        entry.texts[1] = *format_ids.insert(model::format_id_string(*format)).first;
      }
    });
    if (!done) return done;
    at = end;
  }
  return {};
}

}  // namespace

crdt::Result<void> write_cells(crdt::Document& doc, std::uint64_t sheet, std::span<const CellContent> cells) {
  return write_cells_in(doc, sheet, cells, [](const CellContent& cell) -> std::optional<model::NumberFormat> {
    if (cell.format.kind == model::NumberFormatKind::General) return std::nullopt;
    return cell.format;
  });
}

crdt::Result<void> write_cells(crdt::Document& doc, std::uint64_t sheet, std::span<const CellWrite> cells) {
  return write_cells_in(doc, sheet, cells, [](const CellWrite& cell) { return cell.format; });
}

crdt::Result<void> put_cell_fields(crdt::Document& doc, std::uint64_t sheet, std::size_t count,
                                   const std::function<void(std::size_t index, CellFields& cell)>& fill,
                                   std::span<const model::CellRef> removed) {
  auto map = sheet_cells_map(doc, sheet);
  if (!map) return {};
  static constexpr std::string_view kFields[] = {keys::kRaw, keys::kFormat};
  CellFields cell{};
  auto done = doc.put_nested_texts(*map, kFields, count, [&](std::size_t i, crdt::Document::NestedPut& entry) {
    fill(i, cell);
    entry.key = cell_key(cell.ref.col, cell.ref.row);
    entry.texts[0] = cell.raw;
    entry.texts[1] = cell.format_id;
  });
  if (!done) return done;
  if (removed.empty()) return {};
  return doc.delete_keys(*map, removed.size(),
                         [&](std::size_t i, std::string& key) { key = cell_key(removed[i].col, removed[i].row); });
}

void reserve_new_cells(crdt::Document& doc, std::uint64_t sheet, std::size_t count) {
  if (count == 0) return;
  if (auto map = sheet_cells_map(doc, sheet)) (void)doc.reserve_new_maps(*map, count);
}

std::string read_cell_input(crdt::Document& doc, std::uint64_t sheet, std::uint32_t col, std::uint32_t row) {
  auto cells = sheet_cells_map(doc, sheet);
  if (!cells) return {};
  auto cell = get_map(doc, *cells, cell_key(col, row));
  if (!cell) return {};
  return get_text(doc, *cell, keys::kRaw).value_or(std::string());
}

CellReading read_cell(crdt::Document& doc, std::uint64_t sheet, model::CellRef ref, model::Currency fallback_currency) {
  CellReading reading;
  auto sheet_map = sheet_object(doc, sheet);
  if (!sheet_map) return reading;
  auto cells = get_map(doc, *sheet_map, keys::kCells);
  if (!cells) return reading;
  auto cell = get_map(doc, *cells, cell_key(ref.col, ref.row));
  if (!cell) return reading;
  if (auto raw = doc.get_text(*cell, keys::kRaw); raw && *raw) reading.raw = std::string(**raw);
  if (auto id = doc.get_text(*cell, keys::kFormat); id && *id) {
    model::NumberFormat format = model::parse_format_id(**id, fallback_currency);
    if (format.kind != model::NumberFormatKind::General) reading.format = format;
  }
  return reading;
}

SheetCellsView view_sheet_cells(const crdt::Document& doc, std::uint64_t sheet, model::Currency fallback_currency) {
  SheetCellsView view;
  auto sheet_map = sheet_object(doc, sheet);
  if (!sheet_map) return view;
  view.name = get_text(doc, *sheet_map, keys::kName).value_or(std::string());
  auto cells = get_map(doc, *sheet_map, keys::kCells);
  if (!cells) return view;
  static constexpr std::string_view kFields[] = {keys::kRaw, keys::kFormat};
  const auto take_format = [&](model::CellRef ref, const std::optional<std::string_view>& id, auto&& keep) {
    if (id) {
      model::NumberFormat format = model::parse_format_id(*id, fallback_currency);
      if (format.kind != model::NumberFormatKind::General) keep(ref, format, model::format_id_string(format) != *id);
    }
  };
  // The inputs straight from the keys while every key is written as one cell's key is, a large sheet's
  // in the document's few consecutive stretches at once, each into its own stretch of the list; the
  // list gets the advice for large arrays, since a large sheet's list is otherwise first touched page
  // by page, and the room a kept evaluation gives its lists, so that one takes this list as it is.
  struct Part {
    std::size_t inputs = 0;  // taken into the part's stretch, from its start
    std::vector<std::pair<model::CellRef, model::NumberFormat>> formats;
    std::vector<model::CellRef> loose_formats;
    bool canonical = true;
  };
  std::vector<Part> taken_parts;
  std::size_t step = 0;
  crdt::Document::NestedVisitor visitor;
  visitor.start = [&](std::size_t stretches, std::size_t most) {
    step = most;
    taken_parts.resize(stretches);
    view.inputs = formula::input_buffer(formula::kept_room(stretches * most));
    view.inputs.resize(stretches * most);
  };
  visitor.visit = [&](std::size_t stretch, std::string_view key, std::span<const std::optional<std::string_view>> texts) {
    Part& part = taken_parts[stretch];
    if (!part.canonical) return;
    const std::optional<model::CellRef> ref = parse_cell_key(key);
    if (!ref) return;
    if (!canonical_cell_key(key)) {
      part.canonical = false;
      return;
    }
    if (texts[0] && !texts[0]->empty()) view.inputs[stretch * step + part.inputs++] = formula::CellInput{*ref, *texts[0]};
    take_format(*ref, texts[1], [&](model::CellRef at, model::NumberFormat format, bool loose) {
      part.formats.emplace_back(at, format);
      if (loose) part.loose_formats.push_back(at);
    });
  };
  if (!doc.visit_nested_texts(*cells, kFields, visitor)) return view;
  const bool canonical = std::all_of(taken_parts.begin(), taken_parts.end(), [](const Part& part) { return part.canonical; });
  if (canonical) {
    // The stretches closed up, in key order.
    std::size_t kept = 0;
    for (std::size_t index = 0; index < taken_parts.size(); ++index) {
      const auto from = view.inputs.begin() + static_cast<std::ptrdiff_t>(index * step);
      if (index * step != kept) {
        std::copy(from, from + static_cast<std::ptrdiff_t>(taken_parts[index].inputs),
                  view.inputs.begin() + static_cast<std::ptrdiff_t>(kept));
      }
      kept += taken_parts[index].inputs;
      for (const auto& [ref, format] : taken_parts[index].formats) view.formats.insert_or_assign(ref, format);
      view.loose_formats.insert(view.loose_formats.end(), taken_parts[index].loose_formats.begin(),
                                taken_parts[index].loose_formats.end());
    }
    view.inputs.resize(kept);
  } else {
    // Each cell with the position of its key, so that of two keys naming one cell ("3,4" and "03,4")
    // the later in byte order wins, as in the snapshot.
    view.canonical_keys = false;
    view.inputs.clear();
    auto nested = doc.nested_texts(*cells, kFields);
    if (!nested) return view;
    struct Found {
      model::CellRef ref;
      std::uint32_t entry;
    };
    std::vector<Found> found;
    found.reserve(nested->keys.size());
    for (std::size_t i = 0; i < nested->keys.size(); ++i) {
      if (auto ref = parse_cell_key(nested->keys[i])) found.push_back(Found{*ref, static_cast<std::uint32_t>(i)});
    }
    std::sort(found.begin(), found.end(),
              [&](const Found& a, const Found& b) { return nested->keys[a.entry] < nested->keys[b.entry]; });
    for (const Found& cell : found) {
      const auto& raw = nested->texts[2 * cell.entry];
      if (raw && !raw->empty()) view.inputs.push_back(formula::CellInput{cell.ref, *raw});
      take_format(cell.ref, nested->texts[2 * cell.entry + 1], [&](model::CellRef at, model::NumberFormat format, bool loose) {
        view.formats.insert_or_assign(at, format);
        if (loose) view.loose_formats.push_back(at);
      });
    }
  }
  if (!view.canonical_keys) {
    // Keys in byte order: of several inputs of one cell the last stands.
    std::stable_sort(view.inputs.begin(), view.inputs.end(), [](const formula::CellInput& a, const formula::CellInput& b) {
      return formula::row_major_less(a.ref, b.ref);
    });
    std::vector<formula::CellInput> last;
    last.reserve(view.inputs.size());
    for (std::size_t i = 0; i < view.inputs.size(); ++i) {
      if (i + 1 < view.inputs.size() && view.inputs[i + 1].ref == view.inputs[i].ref) continue;
      last.push_back(view.inputs[i]);
    }
    view.inputs.swap(last);
  }
  return view;
}

crdt::Result<void> write_viewed_cells(crdt::Document& doc, std::uint64_t sheet, const SheetCellsView& view) {
  // Every format's id, made once per format and viewed by the writes.
  std::unordered_set<std::string> format_ids;
  CellMap<std::string_view> id_of;
  id_of.reserve(view.formats.size());
  for (const auto& [ref, format] : view.formats) id_of.emplace(ref, *format_ids.insert(model::format_id_string(format)).first);
  // The view reads the document in place: the inputs' texts are copied before anything is written,
  // each stretch's into one block of its own, laid end to end in the order of the inputs.
  const std::span<const formula::CellInput> inputs = view.inputs;
  const std::size_t parts = formula::stretch_count(inputs.size());
  std::vector<std::unique_ptr<char[]>> blocks(parts);
  std::vector<std::size_t> formatted(parts);  // inputs with a format
  formula::for_each_stretch(inputs.size(), [&](std::size_t begin, std::size_t end, std::size_t part) {
    std::size_t bytes = 0;
    for (std::size_t i = begin; i < end; ++i) bytes += inputs[i].raw.size();
    blocks[part] = std::make_unique_for_overwrite<char[]>(bytes);
    char* at = blocks[part].get();
    for (std::size_t i = begin; i < end; ++i) at = std::copy(inputs[i].raw.begin(), inputs[i].raw.end(), at);
    if (id_of.empty()) return;
    for (std::size_t i = begin; i < end; ++i) formatted[part] += id_of.contains(inputs[i].ref) ? 1 : 0;
  });
  // The cells that carry only a format come after the inputs.
  std::vector<std::pair<model::CellRef, std::string_view>> alone;
  std::size_t with_input = 0;
  for (const std::size_t count : formatted) with_input += count;
  if (with_input < id_of.size()) {
    CellMap<std::string_view> left = id_of;
    for (const formula::CellInput& input : inputs) left.erase(input.ref);
    alone.assign(left.begin(), left.end());
  }
  auto map = sheet_cells_map(doc, sheet);
  if (!map) return {};
  const std::size_t count = inputs.size() + alone.size();
  (void)doc.reserve_maps(*map, count);
  // The cells are asked for in order: the next input's text follows the last one's in its block.
  const std::size_t step = parts == 0 ? 0 : (inputs.size() + parts - 1) / parts;
  const char* text = nullptr;
  return put_cell_fields(doc, sheet, count, [&](std::size_t index, CellFields& cell) {
    if (index >= inputs.size()) {
      const auto& [ref, id] = alone[index - inputs.size()];
      cell = CellFields{ref, std::nullopt, id};
      return;
    }
    if (index % step == 0) text = blocks[index / step].get();
    const formula::CellInput& input = inputs[index];
    cell.ref = input.ref;
    cell.raw = std::string_view(text, input.raw.size());
    text += input.raw.size();
    cell.format_id.reset();
    if (id_of.empty()) return;
    if (const auto id = id_of.find(input.ref); id != id_of.end()) cell.format_id = id->second;
  }, {});
}

SheetSnapshot read_sheet_snapshot(const crdt::Document& doc, std::uint64_t sheet, model::Currency fallback_currency) {
  SheetCellsView view = view_sheet_cells(doc, sheet, fallback_currency);
  SheetSnapshot snapshot;
  snapshot.name = std::move(view.name);
  snapshot.canonical_keys = view.canonical_keys;
  snapshot.formats = std::move(view.formats);
  snapshot.inputs.reserve(view.inputs.size());
  for (const formula::CellInput& input : view.inputs) snapshot.inputs.emplace(input.ref, std::string(input.raw));
  return snapshot;
}

}  // namespace sheets::doc
