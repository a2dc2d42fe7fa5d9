// What the application's own actions changed, and between which heads, so that a refresh can update
// what it derives from those changes instead of reading every sheet again: the cells written, the sheets
// whose cells moved (a row or column inserted or deleted, which touches that sheet alone) and sheets
// added as copies. Anything written otherwise (a merge, an import, any other change of the sheet list)
// leaves a gap in the chain of heads, and the refresh then reads everything.
//
//   journal.record(before, after, sheet_id, {{0, 0}});
//   journal.record_moved(before, after, sheet_id, {model::LineChange::Axis::Row, true, 4});
//   auto written = journal.take(last_heads, doc.heads());   // or nothing when unknown
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <crdt/document.h>

#include "model/cell_ref.h"
#include "model/line_change.h"

namespace sheets::app {

class CellJournal {
 public:
  struct Written {
    std::map<std::string, std::vector<model::CellRef>> cells;  // by sheet id
    // Sheets to read again whole: every cell may have moved.
    std::set<std::string> moved;
    // Of those, the sheets that one row or column change moved with nothing else written to them: the
    // change, which tells where each of their cells went.
    std::map<std::string, model::LineChange> moves;
    // Sheets were added; the sheets of the others stay as they were.
    bool sheets_added = false;

    // Only cells were written: the sheet list and the settings are as they were.
    bool cells_only() const { return moved.empty() && !sheets_added; }
  };

  // One action that wrote these cells of one sheet (and nothing else that the refresh derives from).
  void record(crdt::Heads before, crdt::Heads after, std::string sheet_id, std::vector<model::CellRef> cells);
  // One action that moved the cells of one sheet by a row or column change and changed nothing else
  // the refresh derives from.
  void record_moved(crdt::Heads before, crdt::Heads after, std::string sheet_id, model::LineChange change);
  // One action that added a sheet and changed no other sheet.
  void record_added(crdt::Heads before, crdt::Heads after);
  // What was written from `from` to `to`, when the recorded actions lead from the one to the other
  // with nothing between them; nothing otherwise. The journal is empty afterwards.
  std::optional<Written> take(const crdt::Heads& from, const crdt::Heads& to);

 private:
  enum class Kind { Cells, Moved, Added };
  struct Entry {
    crdt::Heads before;
    crdt::Heads after;
    Kind kind = Kind::Cells;
    std::string sheet_id;
    std::vector<model::CellRef> cells;
    model::LineChange change;  // of a move
  };
  void add(Entry entry);

  std::vector<Entry> entries_;
  std::size_t cells_ = 0;
  bool overflow_ = false;  // more than is worth keeping: the next refresh reads everything
};

}  // namespace sheets::app
