#include "actions/apply.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/annotations.h"
#include "doc/cells.h"
#include "doc/settings.h"
#include "doc/sheet_list.h"
#include "formula/eval_state.h"
#include "formula/evaluator.h"
#include "formula/references.h"
#include "model/cell_ref.h"
#include "model/line_change.h"
#include "model/number_format.h"

namespace sheets::actions {
namespace {

using model::LineChange;

// The action framework's error for a write the document refused.
template <class T>
ActionResult written(const crdt::Result<T>& result) {
  if (!result) return tl::unexpected(kesp_actions::ActionError::document(result.error()));
  return {};
}

// An anchor corner moved by an insertion; one pushed past the grid's edge stays on the last row or column.
std::uint32_t grow_clamped(std::uint32_t c, const LineChange& change) {
  if (c < change.at) return c;
  return std::min(c, change.limit() - 2) + 1;
}

// Puts moved corners back in order.
void normalise(model::CellRange& range) { range = model::CellRange::spanning(range.first(), range.last()); }

ActionResult shift_charts(crdt::Document& doc, std::uint64_t sheet, const LineChange& change) {
  bool rows = change.axis == LineChange::Axis::Row;
  for (doc::SheetChart chart : doc::read_sheet_charts(doc, sheet)) {
    std::uint32_t& first = rows ? chart.range.r0 : chart.range.c0;
    std::uint32_t& last = rows ? chart.range.r1 : chart.range.c1;
    if (change.insert) {
      first = grow_clamped(first, change);
      last = grow_clamped(last, change);
    } else {
      // A chart goes only with its whole range; a deleted edge row or column shrinks the range.
      if (first == change.at && last == change.at) {
        if (auto done = written(doc::delete_chart(doc, sheet, chart.id)); !done) return done;
        continue;
      }
      if (first > change.at) --first;
      if (last >= change.at) --last;
    }
    if (auto done = written(doc::set_chart_range(doc, sheet, chart.id, chart.range)); !done) return done;
  }
  return {};
}

ActionResult shift_comments(crdt::Document& doc, std::uint64_t sheet, const LineChange& change) {
  bool rows = change.axis == LineChange::Axis::Row;
  for (doc::SheetComment comment : doc::read_sheet_comments(doc, sheet)) {
    model::CellRange& range = comment.range;
    std::uint32_t& first = rows ? range.r0 : range.c0;
    std::uint32_t& last = rows ? range.r1 : range.c1;
    if (change.insert) {
      first = grow_clamped(first, change);
      last = grow_clamped(last, change);
    } else if (first == change.at && last == change.at) {
      if (auto done = written(doc::delete_comment(doc, sheet, comment.id)); !done) return done;
      continue;
    } else if (first == change.at) {
      // Only the other corner survives, as a single cell.
      if (last > change.at) --last;
      range = model::CellRange::of(range.last());
    } else if (last == change.at) {
      if (first > change.at) --first;
      range = model::CellRange::of(range.first());
    } else {
      if (first > change.at) --first;
      if (last > change.at) --last;
    }
    normalise(range);
    if (auto done = written(doc::set_comment_range(doc, sheet, comment.id, range)); !done) return done;
  }
  return {};
}

// The literal re-keying, for a sheet whose cell keys are not all written as `cell_key` writes them (two
// keys may name one cell, and which of them a reader takes depends on both): every old position
// cleared, then every moved input and format written.
ActionResult change_lines_whole(crdt::Document& doc, std::uint64_t sheet, const LineChange& change) {
  const doc::SheetSnapshot snapshot = doc::read_sheet_snapshot(doc, sheet, model::Currency::USD);
  std::map<model::CellRef, std::string> inputs;
  std::map<model::CellRef, model::NumberFormat> formats;
  std::vector<model::CellRef> old_positions;
  for (const auto& [ref, raw] : snapshot.inputs) {
    old_positions.push_back(ref);
    if (const std::optional<model::CellRef> to = change.move(ref)) {
      inputs.emplace(*to, formula::rewrite_formula_for(change, raw));
    }
  }
  for (const auto& [ref, format] : snapshot.formats) {
    old_positions.push_back(ref);
    if (const std::optional<model::CellRef> to = change.move(ref)) formats.emplace(*to, format);
  }
  std::sort(old_positions.begin(), old_positions.end());
  old_positions.erase(std::unique(old_positions.begin(), old_positions.end()), old_positions.end());
  for (const model::CellRef ref : old_positions) {
    if (auto done = written(doc::write_cell_input(doc, sheet, ref.col, ref.row, {})); !done) return done;
    if (auto done = written(doc::write_cell_format(doc, sheet, ref.col, ref.row, {})); !done) return done;
  }
  for (const auto& [ref, raw] : inputs) {
    if (auto done = written(doc::write_cell_input(doc, sheet, ref.col, ref.row, raw)); !done) return done;
  }
  for (const auto& [ref, format] : formats) {
    if (auto done = written(doc::write_cell_format(doc, sheet, ref.col, ref.row, format)); !done) return done;
  }
  return {};
}

std::uint64_t position_of(model::CellRef ref) { return (std::uint64_t{ref.col} << 32) | ref.row; }

model::CellRef ref_at(std::uint64_t position) {
  return {static_cast<std::uint32_t>(position >> 32), static_cast<std::uint32_t>(position)};
}

// A cell at a position, as the sheet holds it before a change or as the change leaves it.
struct Placed {
  std::uint64_t position;  // column, then row: positions in ascending order
  std::string_view raw;    // empty for none
  model::NumberFormat format;
  bool loose = false;  // its stored format id is not the format's own id

  model::CellRef ref() const { return ref_at(position); }
};

bool before_in_position(const Placed& a, const Placed& b) { return a.position < b.position; }

// The re-keying plans the positions in stretches of about this many cells, so that the first stretch,
// which the writes wait for, is small; at most this many stretches, planned on at most this many threads.
// Planning a stretch takes about as long as writing it: a few planners keep ahead of the writes, and
// the other processors are left to the window, which moves its kept sheet meanwhile.
constexpr std::size_t kCellsPerPlannedPart = 8192;
constexpr std::size_t kMostPlannedParts = 256;
constexpr std::size_t kMostPlanners = 3;

// Sorts in consecutive stretches at once, then merges neighbouring stretches round by round, each
// round's merges at once.
void sort_in_parts(std::vector<Placed>& cells) {
  const std::size_t count = cells.size();
  std::size_t parts = formula::stretch_count(count);
  const std::size_t step = (count + parts - 1) / std::max<std::size_t>(parts, 1);
  const auto bound = [&](std::size_t part) { return std::min(count, part * step); };
  formula::run_parts(parts, [&](std::size_t part) {
    std::sort(cells.begin() + static_cast<std::ptrdiff_t>(bound(part)),
              cells.begin() + static_cast<std::ptrdiff_t>(bound(part + 1)), before_in_position);
  });
  if (parts <= 1) return;
  std::vector<Placed> other;
  formula::reserve_large(other, count);
  other.resize(count);
  for (std::size_t width = 1; width < parts; width *= 2) {
    const std::size_t merges = (parts + 2 * width - 1) / (2 * width);
    formula::run_parts(merges, [&](std::size_t merge) {
      const std::size_t lo = bound(merge * 2 * width);
      const std::size_t mid = bound(std::min(parts, merge * 2 * width + width));
      const std::size_t hi = bound(std::min(parts, merge * 2 * width + 2 * width));
      std::merge(cells.begin() + static_cast<std::ptrdiff_t>(lo), cells.begin() + static_cast<std::ptrdiff_t>(mid),
                 cells.begin() + static_cast<std::ptrdiff_t>(mid), cells.begin() + static_cast<std::ptrdiff_t>(hi),
                 other.begin() + static_cast<std::ptrdiff_t>(lo), before_in_position);
    });
    cells.swap(other);
  }
}

// The sheet's cells in ascending position, each once with its input and format.
// The inputs are copied into `texts`, a stretch of cells into each block: the cells are planned while
// the document is written, and a write may move or overwrite what a view into the document shows.
std::vector<Placed> placed_cells(const doc::SheetCellsView& cells, std::vector<std::unique_ptr<char[]>>& texts) {
  // A large sheet's list is fresh memory: its pages are laid out in parts before it is filled.
  std::vector<Placed> placed;
  formula::reserve_large(placed, cells.inputs.size() + cells.formats.size());
  placed.resize(cells.inputs.size());
  texts.resize(formula::stretch_count(cells.inputs.size()));
  formula::for_each_stretch(cells.inputs.size(), [&](std::size_t begin, std::size_t end, std::size_t stretch) {
    std::size_t bytes = 0;
    for (std::size_t i = begin; i < end; ++i) bytes += cells.inputs[i].raw.size();
    texts[stretch] = std::make_unique_for_overwrite<char[]>(bytes);
    char* at = texts[stretch].get();
    for (std::size_t i = begin; i < end; ++i) {
      const std::string_view raw = cells.inputs[i].raw;
      std::memcpy(at, raw.data(), raw.size());
      placed[i] = {position_of(cells.inputs[i].ref), std::string_view(at, raw.size()), {}};
      at += raw.size();
    }
  });
  for (const auto& [ref, format] : cells.formats) placed.push_back({position_of(ref), {}, format});
  sort_in_parts(placed);
  // An input and a format of one cell come as two entries: joined into the first. Inputs alone name
  // each cell once.
  std::size_t kept = cells.formats.empty() ? placed.size() : 0;
  for (std::size_t i = kept; i < placed.size(); ++i) {
    if (kept > 0 && placed[kept - 1].position == placed[i].position) {
      Placed& cell = placed[kept - 1];
      if (cell.raw.empty()) cell.raw = placed[i].raw;
      if (cell.format.kind == model::NumberFormatKind::General) cell.format = placed[i].format;
    } else {
      placed[kept++] = placed[i];
    }
  }
  placed.resize(kept);
  for (const model::CellRef ref : cells.loose_formats) {
    auto at = std::lower_bound(placed.begin(), placed.end(), position_of(ref),
                               [](const Placed& cell, std::uint64_t position) { return cell.position < position; });
    if (at != placed.end() && at->position == position_of(ref)) at->loose = true;
  }
  return placed;
}

// The writes that one stretch of positions needs; texts are copied into `texts` one after the other.
struct PlannedPart {
  struct Write {
    std::uint64_t position;
    std::uint32_t raw_at;  // in `texts`
    std::uint32_t raw_size;
    model::NumberFormat format;
    bool raw;
    bool has_format;
  };
  std::vector<Write> writes;
  std::vector<model::CellRef> removed;
  std::string texts;
};

// Plans the writes for the positions in [from, to): `before[first, last)` are the cells before the
// change there, `before[moved_first, moved_last)` the cells whose moved selves land there.
void plan_part(const std::vector<Placed>& before, std::size_t first, std::size_t last, std::size_t moved_first,
               std::size_t moved_last, const LineChange& change, PlannedPart& out) {
  std::string rewritten;  // the current cell's formula after the change
  // A moved cell always holds an input or a format; what it held before decides what is written.
  const auto plan = [&](const Placed& was, const Placed& now) {
    const bool general = now.format.kind == model::NumberFormatKind::General;
    PlannedPart::Write write{now.position, static_cast<std::uint32_t>(out.texts.size()), 0, now.format,
                             now.raw != was.raw, false};
    write.has_format = general ? was.format.kind != model::NumberFormatKind::General : now.format != was.format || was.loose;
    if (!write.raw && !write.has_format) return;
    if (write.raw) {
      write.raw_size = static_cast<std::uint32_t>(now.raw.size());
      out.texts.append(now.raw);
    }
    out.writes.push_back(write);
  };
  std::size_t i = first;    // the next cell before the change
  std::size_t j = moved_first;  // the cell before the change whose moved self is `now`, when it has one
  std::optional<Placed> now;
  const auto next_moved = [&] {
    now.reset();
    for (; j < moved_last; ++j) {
      const Placed& cell = before[j];
      const std::optional<model::CellRef> to = change.move(cell.ref());
      if (!to) continue;
      now = Placed{position_of(*to), cell.raw, cell.format, cell.loose};
      if (cell.raw.starts_with('=')) {
        rewritten = formula::rewrite_formula_for(change, cell.raw);
        now->raw = rewritten;
      }
      ++j;
      return;
    }
  };
  next_moved();
  while (i < last || now) {
    if (!now || (i < last && before[i].position < now->position)) {
      out.removed.push_back(before[i++].ref());  // nothing lands here
    } else if (i == last || now->position < before[i].position) {
      plan(Placed{}, *now);
      next_moved();
    } else {
      plan(before[i++], *now);
      next_moved();
    }
  }
}

// The positions that the change gives a cell and that held none, each of which gets a new cell map. The
// move keeps the cells' order, so their new positions ascend as the old ones do.
std::size_t new_positions(const std::vector<Placed>& before, const LineChange& change) {
  std::size_t count = 0;
  std::size_t i = 0;
  for (const Placed& cell : before) {
    const std::optional<model::CellRef> to = change.move(cell.ref());
    if (!to) continue;
    const std::uint64_t position = position_of(*to);
    while (i < before.size() && before[i].position < position) ++i;
    if (i == before.size() || before[i].position != position) ++count;
  }
  return count;
}

// Moves the sheet's cells, which validation viewed (and found clear of the grid's edge for an
// insertion). Readers get what clearing every old position and writing every moved cell gives, while
// only what differs is written: a position whose input and format stay as they were (a filled column of
// formulas shifted by one row mostly has the same text at each position) is not written at all, and a
// position left without content loses its cell map, which readers skip as they skip a map holding only
// the General format. A format whose stored id took the fallback currency is written back canonical.
ActionResult change_lines(crdt::Document& doc, std::uint64_t sheet, const doc::SheetCellsView& cells,
                          const LineChange& change) {
  if (!cells.canonical_keys) {
    if (auto done = change_lines_whole(doc, sheet, change); !done) return done;
  } else {
    // Everything is read (and copied) from the document before the first write. The move keeps the
    // cells' order, so the cells after the change are made one at a time while walking beside the cells
    // before it, and the positions split into stretches that are planned apart: stretch k holds the
    // positions from where the first cell of the k-th run of cells lands, or would land were it kept.
    std::vector<std::unique_ptr<char[]>> texts;
    const std::vector<Placed> before = placed_cells(cells, texts);
    const auto landing = [&](const Placed& cell) {
      model::CellRef to = cell.ref();
      if (const std::optional<model::CellRef> moved = change.move(to)) {
        to = *moved;
      } else if (change.axis == LineChange::Axis::Column) {
        to.row = 0;  // ahead of the cells that move into its column
      }
      return position_of(to);
    };
    const std::size_t parts = std::clamp<std::size_t>(before.size() / kCellsPerPlannedPart, 1, kMostPlannedParts);
    const std::size_t step = (before.size() + parts - 1) / parts;
    std::vector<std::size_t> moved_bounds(parts + 1), bounds(parts + 1);
    for (std::size_t k = 0; k <= parts; ++k) {
      moved_bounds[k] = std::min(before.size(), k * step);
      if (k == 0) {
        bounds[k] = 0;
      } else if (k == parts) {
        bounds[k] = before.size();
      } else {
        const std::uint64_t from = landing(before[moved_bounds[k]]);
        bounds[k] = static_cast<std::size_t>(
            std::lower_bound(before.begin(), before.end(), from,
                             [](const Placed& cell, std::uint64_t position) { return cell.position < position; }) -
            before.begin());
      }
    }
    std::vector<PlannedPart> planned(parts);
    const auto plan = [&](std::size_t k) {
      planned[k] = {};
      plan_part(before, bounds[k], bounds[k + 1], moved_bounds[k], moved_bounds[k + 1], change, planned[k]);
    };

    // The stretches are written in order on this thread (part 0, which the parts runner takes on the
    // calling thread) while the other parts plan the stretches after them, so that the writes start as
    // soon as the first stretch is planned instead of after the last. A stretch is planned once, by whoever claims it first; the writer plans itself a stretch
    // that no one has claimed yet, and again one whose planning failed, so that it never waits for a
    // part that no thread runs and a failure comes out here.
    enum Progress : int { kUnclaimed, kClaimed, kPlanned, kFailed };
    std::vector<std::atomic<int>> progress(parts);
    std::atomic<std::size_t> next_part{0};
    const auto claim = [&](std::size_t k) {
      int unclaimed = kUnclaimed;
      return progress[k].compare_exchange_strong(unclaimed, kClaimed, std::memory_order_acq_rel);
    };
    const auto finish = [&](std::size_t k, Progress done) {
      progress[k].store(done, std::memory_order_release);
      progress[k].notify_all();
    };
    const auto planner = [&] {
      for (std::size_t k = next_part.fetch_add(1); k < parts; k = next_part.fetch_add(1)) {
        if (!claim(k)) continue;
        try {
          plan(k);
          finish(k, kPlanned);
        } catch (...) {
          finish(k, kFailed);
        }
      }
    };
    const auto wait_planned = [&](std::size_t k) {
      for (;;) {
        const int now = progress[k].load(std::memory_order_acquire);
        if (now == kPlanned) return;
        if (now == kFailed || (now == kUnclaimed && claim(k))) {
          plan(k);
          finish(k, kPlanned);
          return;
        }
        if (now == kClaimed) progress[k].wait(kClaimed, std::memory_order_acquire);
      }
    };

    std::map<std::uint16_t, std::string> format_ids;  // each id once
    ActionResult done;
    std::vector<model::CellRef> removed;
    const auto write_parts = [&] {
      for (std::size_t k = 0; k < parts && done; ++k) {
        wait_planned(k);
        const PlannedPart& part = planned[k];
        removed.insert(removed.end(), part.removed.begin(), part.removed.end());
        const auto fill = [&](std::size_t index, doc::CellFields& cell) {
          const PlannedPart::Write& write = part.writes[index];
          cell = {ref_at(write.position), std::nullopt, std::nullopt};
          if (write.raw) cell.raw = std::string_view(part.texts).substr(write.raw_at, write.raw_size);
          if (write.has_format) {
            const auto key =
                static_cast<std::uint16_t>((static_cast<unsigned>(write.format.kind) << 8) | write.format.param);
            auto known = format_ids.find(key);
            if (known == format_ids.end()) known = format_ids.emplace(key, model::format_id_string(write.format)).first;
            cell.format_id = known->second;
          }
        };
        done = written(doc::put_cell_fields(doc, sheet, part.writes.size(), fill, {}));
      }
    };
    // The new cell maps' storage is taken and touched at once before the writes fill it.
    doc::reserve_new_cells(doc, sheet, new_positions(before, change));
    const std::size_t planners = parts > 1 ? std::min(parts, kMostPlanners) : 0;
    formula::run_parts(1 + planners, [&](std::size_t k) {
      if (k == 0) {
        write_parts();
      } else {
        planner();
      }
    });
    if (!done) return done;
    if (auto gone = written(doc::put_cell_fields(doc, sheet, 0, {}, removed)); !gone) return gone;
  }
  if (auto done = shift_charts(doc, sheet, change); !done) return done;
  return shift_comments(doc, sheet, change);
}

// The writes of each variant, with what validation resolved.
struct Writes {
  crdt::Document& doc;
  const ValidAction& valid;

  // Each write in list order: its input, then its format when it has one; `formats` runs alongside.
  // Written in one pass over the sheet's cell map (an import or a paste may carry a million cells).
  ActionResult cells(std::uint64_t sheet, const std::vector<CellWrite>& cells, std::size_t& format_index) const {
    std::vector<doc::CellWrite> writes;
    writes.reserve(cells.size());
    for (const CellWrite& cell : cells) {
      writes.push_back(doc::CellWrite{{cell.col, cell.row}, cell.raw, valid.formats[format_index++]});
    }
    return written(doc::write_cells(doc, sheet, writes));
  }

  ActionResult operator()(const action::ImportSheets& a) const {
    std::size_t format_index = 0;
    for (const ImportedSheet& sheet : a.sheets) {
      auto index = doc::append_sheet(doc, sheet.name, sheet.sheet_id);
      if (!index) return written(index);
      if (auto done = cells(*index, sheet.cells, format_index); !done) return done;
    }
    return {};
  }

  ActionResult operator()(const action::SetCell& a) const {
    std::size_t format_index = 0;
    return cells(valid.sheet, {CellWrite{a.col, a.row, a.raw, a.fmt}}, format_index);
  }

  ActionResult operator()(const action::SetFormat& a) const {
    return written(doc::write_cell_format(doc, valid.sheet, a.col, a.row, *valid.formats.front()));
  }

  ActionResult operator()(const action::SetCells& a) const {
    std::size_t format_index = 0;
    return cells(valid.sheet, a.cells, format_index);
  }

  ActionResult operator()(const action::SetFormats& a) const {
    for (std::size_t i = 0; i < a.cells.size(); ++i) {
      const FormatWrite& cell = a.cells[i];
      auto done = written(doc::write_cell_format(doc, valid.sheet, cell.col, cell.row, *valid.formats[i]));
      if (!done) return done;
    }
    return {};
  }

  ActionResult operator()(const action::AddSheet& a) const {
    return written(doc::append_sheet(doc, a.name, a.new_sheet_id));
  }

  ActionResult operator()(const action::InsertSheet& a) const {
    return written(doc::insert_sheet(doc, valid.position, a.name, a.new_sheet_id));
  }

  ActionResult operator()(const action::DeleteSheet&) const { return written(doc::delete_sheet(doc, valid.sheet)); }

  ActionResult operator()(const action::RenameSheet& a) const {
    return written(doc::rename_sheet(doc, valid.sheet, a.name));
  }

  ActionResult operator()(const action::MoveSheet&) const {
    return written(doc::move_sheet(doc, valid.sheet, valid.position));
  }

  ActionResult operator()(const action::DuplicateSheet& a) const {
    return written(doc::duplicate_sheet(doc, valid.sheet, a.new_sheet_id));
  }

  ActionResult operator()(const action::SetSheetColor& a) const {
    return written(doc::set_sheet_color(doc, valid.sheet, a.color));
  }

  ActionResult operator()(const action::InsertRow& a) const {
    return change_lines(doc, valid.sheet, valid.cells, {LineChange::Axis::Row, true, a.at});
  }
  ActionResult operator()(const action::DeleteRow& a) const {
    return change_lines(doc, valid.sheet, valid.cells, {LineChange::Axis::Row, false, a.at});
  }
  ActionResult operator()(const action::InsertColumn& a) const {
    return change_lines(doc, valid.sheet, valid.cells, {LineChange::Axis::Column, true, a.at});
  }
  ActionResult operator()(const action::DeleteColumn& a) const {
    return change_lines(doc, valid.sheet, valid.cells, {LineChange::Axis::Column, false, a.at});
  }

  ActionResult operator()(const action::SetDocSettings& a) const {
    return written(doc::write_doc_settings(doc, doc::DocSettings{a.time_format, a.date_format, a.currency}));
  }

  ActionResult operator()(const action::PutChart& a) const {
    return written(doc::put_chart(
        doc, valid.sheet, doc::SheetChart{a.chart_id, a.title, parse_chart_kind(a.kind), {a.c0, a.r0, a.c1, a.r1}}));
  }

  ActionResult operator()(const action::DeleteChart& a) const {
    return written(doc::delete_chart(doc, valid.sheet, a.chart_id));
  }

  ActionResult operator()(const action::PutComment& a) const {
    return written(doc::put_comment(
        doc, valid.sheet, doc::SheetComment{a.comment_id, a.author, a.body, false, {a.c0, a.r0, a.c1, a.r1}, {}}));
  }

  ActionResult operator()(const action::ReplyComment& a) const {
    return written(
        doc::put_comment_reply(doc, valid.sheet, a.comment_id, doc::CommentReply{a.reply_id, a.author, a.body}));
  }

  ActionResult operator()(const action::EditComment& a) const {
    return written(doc::set_comment_body(doc, valid.sheet, a.comment_id, a.body));
  }

  ActionResult operator()(const action::DeleteComment& a) const {
    return written(doc::delete_comment(doc, valid.sheet, a.comment_id));
  }

  ActionResult operator()(const action::SetCommentResolved& a) const {
    return written(doc::set_comment_resolved(doc, valid.sheet, a.comment_id, a.resolved));
  }
};

}  // namespace

ActionResult apply_sheets_action(crdt::Document& doc, const SheetsAction& action) {
  auto valid = validate_sheets_action(doc, action);
  if (!valid) return tl::unexpected(valid.error());
  // One action is one change of the document, or none: a refusal while writing drops everything the
  // action wrote before it.
  crdt::Transaction transaction(doc);
  ActionResult done = std::visit(Writes{doc, *valid}, action.value);
  if (done) transaction.commit();
  return done;
}

}  // namespace sheets::actions
