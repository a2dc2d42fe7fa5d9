#include "app/workbook/cell_journal.h"

#include <utility>

namespace sheets::app {

namespace {

// Beyond this many cells, reading the sheets again costs no more than updating from the list.
constexpr std::size_t kMaxJournalCells = std::size_t{1} << 20;

}  // namespace

void CellJournal::record(crdt::Heads before, crdt::Heads after, std::string sheet_id, std::vector<model::CellRef> cells) {
  if (overflow_) return;
  cells_ += cells.size();
  if (cells_ > kMaxJournalCells) {
    overflow_ = true;
    entries_.clear();
    return;
  }
  entries_.push_back(Entry{std::move(before), std::move(after), std::move(sheet_id), std::move(cells)});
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
    std::vector<model::CellRef>& cells = written[entry.sheet_id];
    cells.insert(cells.end(), entry.cells.begin(), entry.cells.end());
    at = &entry.after;
  }
  if (*at != to) return std::nullopt;
  return written;
}

}  // namespace sheets::app
