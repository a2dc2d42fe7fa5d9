#include "doc/workbook_open.h"

#include <cassert>
#include <utility>

#include "doc/layout.h"
#include "doc/sample_workbook.h"
#include "doc/sheet_list.h"

namespace sheets::doc {

OpenedWorkbook finish_workbook_open(PersistenceState& state, crdt::Document& doc,
                                    std::optional<crdt::Heads> loaded_heads) {
  const std::optional<crdt::Heads> load_start = std::exchange(state.heads_at_load_start, std::nullopt);
  const crdt::Heads at_load_start = load_start.value_or(crdt::Heads{});
  // Written since the load started, before the opening adds anything of its own: what was typed while the
  // workbook loaded is saved even when no file came, or a file that could not be read.
  const bool written_while_loading = load_start && doc.heads() != *load_start;
  OpenedWorkbook shown;
  if (workbook_is_empty(doc)) {
    if (state.screenshot_mode) {
      write_sample_workbook(doc);
      shown = OpenedWorkbook{0, model::CellRef{4, 1}};  // E2, the first total
    } else {
      // A fixed, valid name: the document has no reason to refuse it.
      [[maybe_unused]] auto added = add_sheet_named(doc, "Sheet1");
      assert(added);
      shown = OpenedWorkbook{0, model::CellRef{0, 0}};
    }
  } else {
    shown = OpenedWorkbook{active_sheet_index(doc), model::CellRef{0, 0}};
  }

  crdt::Heads present = doc.heads();
  if (!at_load_start.empty() || (loaded_heads ? *loaded_heads != present : written_while_loading)) {
    state.saved_heads.clear();
  } else {
    state.saved_heads = std::move(present);
  }
  state.ready = true;
  return shown;
}

}  // namespace sheets::doc
