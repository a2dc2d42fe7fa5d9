#include "app/workbook/cell_journal.h"

#include <utility>

namespace sheets::app {

namespace {

// Beyond this many cells, reading the sheets again costs no more than updating from the list.
constexpr std::size_t kMaxJournalCells = std::size_t{1} << 20;

}  // namespace

void CellJournal::add(Entry entry) {
  if (overflow_) return;
  cells_ += entry.cells.size();
  if (cells_ > kMaxJournalCells) {
    overflow_ = true;
    entries_.clear();
    return;
  }
  entries_.push_back(std::move(entry));
}

void CellJournal::record(crdt::Heads before, crdt::Heads after, std::string sheet_id, std::vector<model::CellRef> cells) {
  add(Entry{std::move(before), std::move(after), Kind::Cells, std::move(sheet_id), std::move(cells), {}});
}

void CellJournal::record_moved(crdt::Heads before, crdt::Heads after, std::string sheet_id, model::LineChange change) {
  add(Entry{std::move(before), std::move(after), Kind::Moved, std::move(sheet_id), {}, change});
}

void CellJournal::record_added(crdt::Heads before, crdt::Heads after) {
  add(Entry{std::move(before), std::move(after), Kind::Added, {}, {}, {}});
}

std::optional<CellJournal::Written> CellJournal::take(const crdt::Heads& from, const crdt::Heads& to) {
  std::vector<Entry> entries = std::exchange(entries_, {});
  const bool overflow = std::exchange(overflow_, false);
  cells_ = 0;
  if (overflow) return std::nullopt;
  Written written;
  const crdt::Heads* at = &from;
  for (Entry& entry : entries) {
    if (entry.before != *at) return std::nullopt;
    at = &entry.after;
    // An action that changed nothing (refused) leaves the heads as they were: nothing to read again.
    if (entry.before == entry.after) continue;
    switch (entry.kind) {
      case Kind::Cells: {
        written.moves.erase(entry.sheet_id);
        std::vector<model::CellRef>& cells = written.cells[entry.sheet_id];
        cells.insert(cells.end(), entry.cells.begin(), entry.cells.end());
        break;
      }
      case Kind::Moved:
        // Where the cells went is known only from a sheet as it was read, moved once.
        if (written.moved.contains(entry.sheet_id) || written.cells.contains(entry.sheet_id)) {
          written.moves.erase(entry.sheet_id);
        } else {
          written.moves.emplace(entry.sheet_id, entry.change);
        }
        written.moved.insert(std::move(entry.sheet_id));
        break;
      case Kind::Added:
        written.sheets_added = true;
        break;
    }
  }
  if (*at != to) return std::nullopt;
  return written;
}

}  // namespace sheets::app
