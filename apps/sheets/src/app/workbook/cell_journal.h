// The cells that the application's own actions wrote, and between which heads, so that a refresh can
// update what it derives from those cells instead of reading every sheet again. Anything written
// otherwise (a merge, an import, a change of the sheet list) leaves a gap in the chain of heads, and
// the refresh then reads everything.
//
//   journal.record(before, after, sheet_id, {{0, 0}});
//   auto written = journal.take(last_heads, doc.heads());   // {sheet_id: [A1]}, or nothing when unknown
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <crdt/document.h>

#include "model/cell_ref.h"

namespace sheets::app {

class CellJournal {
 public:
  using Written = std::map<std::string, std::vector<model::CellRef>>;  // by sheet id

  // One action that wrote these cells of one sheet (and nothing else that the refresh derives from).
  void record(crdt::Heads before, crdt::Heads after, std::string sheet_id, std::vector<model::CellRef> cells);
  // The cells written from `from` to `to`, when the recorded actions lead from the one to the other
  // with nothing between them; nothing otherwise. The journal is empty afterwards.
  std::optional<Written> take(const crdt::Heads& from, const crdt::Heads& to);

 private:
  struct Entry {
    crdt::Heads before;
    crdt::Heads after;
    std::string sheet_id;
    std::vector<model::CellRef> cells;
  };
  std::vector<Entry> entries_;
  std::size_t cells_ = 0;
  bool overflow_ = false;  // more than is worth keeping: the next refresh reads everything
};

}  // namespace sheets::app
