#include "doc/cells.h"

#include <charconv>
#include <optional>

#include "doc/layout.h"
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

// The cell map under the key, or a new empty one in place of whatever else is there.
crdt::ObjId cell_map_for_write(crdt::Document& doc, const crdt::ObjId& cells, std::uint32_t col,
                               std::uint32_t row) {
  return get_or_create_map(doc, cells, cell_key(col, row));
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

crdt::Result<void> write_cell_input(crdt::Document& doc, std::uint64_t sheet, std::uint32_t col, std::uint32_t row,
                                    std::string_view raw) {
  auto cells = sheet_cells_map(doc, sheet);
  if (!cells) return {};
  if (!raw.empty()) {
    crdt::ObjId cell = cell_map_for_write(doc, *cells, col, row);
    return put_scalar(doc, cell, keys::kRaw, std::string(raw));
  }
  std::string key = cell_key(col, row);
  auto cell = get_map(doc, *cells, key);
  if (!cell) return {};
  // A cell that carries a format survives with an empty input; any "fmt" value counts.
  auto format = doc.get(*cell, keys::kFormat);
  if (format && format->has_value()) return put_scalar(doc, *cell, keys::kRaw, std::string());
  return delete_key(doc, *cells, key);
}

crdt::Result<void> write_cell_format(crdt::Document& doc, std::uint64_t sheet, std::uint32_t col, std::uint32_t row,
                                     model::NumberFormat format) {
  auto cells = sheet_cells_map(doc, sheet);
  if (!cells) return {};
  crdt::ObjId cell = cell_map_for_write(doc, *cells, col, row);
  return put_scalar(doc, cell, keys::kFormat, model::format_id_string(format));
}

crdt::Result<void> replace_cells(crdt::Document& doc, std::uint64_t sheet, const std::vector<CellContent>& cells) {
  auto map = sheet_cells_map(doc, sheet);
  if (!map) return {};
  for (const CellContent& content : cells) {
    const std::string key = cell_key(content.ref.col, content.ref.row);
    const bool general = content.format.kind == model::NumberFormatKind::General;
    if (content.raw.empty() && general) {
      if (auto done = delete_key(doc, *map, key); !done) return done;
      continue;
    }
    const crdt::ObjId cell = cell_map_for_write(doc, *map, content.ref.col, content.ref.row);
    auto raw = doc.get_text(cell, keys::kRaw);
    const bool raw_differs = raw && *raw ? **raw != content.raw : !content.raw.empty();
    if (raw_differs) {
      if (auto done = put_scalar(doc, cell, keys::kRaw, std::string(content.raw)); !done) return done;
    }
    const std::string id = model::format_id_string(content.format);
    auto stored = doc.get_text(cell, keys::kFormat);
    const bool format_differs = stored && *stored ? **stored != id : !general;
    if (format_differs) {
      if (auto done = put_scalar(doc, cell, keys::kFormat, id); !done) return done;
    }
  }
  return {};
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

SheetSnapshot read_sheet_snapshot(const crdt::Document& doc, std::uint64_t sheet, model::Currency fallback_currency) {
  SheetSnapshot snapshot;
  auto sheet_map = sheet_object(doc, sheet);
  if (!sheet_map) return snapshot;
  snapshot.name = get_text(doc, *sheet_map, keys::kName).value_or(std::string());
  auto cells = get_map(doc, *sheet_map, keys::kCells);
  if (!cells) return snapshot;
  snapshot.inputs.reserve(doc.length(*cells).value_or(0));
  (void)doc.for_each_entry(*cells, [&](std::string_view key, const crdt::Value& value) {
    auto ref = parse_cell_key(key);
    if (!ref) return;
    if (snapshot.canonical_keys && !canonical_cell_key(key)) snapshot.canonical_keys = false;
    const auto* cell = std::get_if<crdt::ObjectRef>(&value);
    if (cell == nullptr || cell->type != crdt::ObjType::Map) return;
    // A later key naming the same cell (03,4 after 3,4) replaces what an earlier one left.
    if (auto raw = doc.get_text(cell->id, keys::kRaw); raw && *raw && !(*raw)->empty()) {
      snapshot.inputs.insert_or_assign(*ref, std::string(**raw));
    }
    if (auto id = doc.get_text(cell->id, keys::kFormat); id && *id) {
      model::NumberFormat format = model::parse_format_id(**id, fallback_currency);
      if (format.kind != model::NumberFormatKind::General) snapshot.formats.insert_or_assign(*ref, format);
    }
  });
  return snapshot;
}

}  // namespace sheets::doc
