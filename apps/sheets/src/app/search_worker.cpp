#include "app/search_worker.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include <support/thread.h>

#include "app/derived_sheets.h"

namespace sheets::app {

namespace {

using model::CellRef;

// Cells read under the sheets' lock at a time: the UI thread waits at most for one block.
constexpr std::size_t kBlock = 2048;

bool reading_order_less(const SearchCell& a, const SearchCell& b) {
  return a.row != b.row ? a.row < b.row : a.col < b.col;
}
CellRef ref_of(const SearchCell& cell) { return CellRef{cell.col, cell.row}; }

SheetSearchEntry* find_entry(std::vector<SheetSearchEntry>& entries, std::string_view sheet_id) {
  const auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const SheetSearchEntry& entry) { return entry.sheet_id == sheet_id; });
  return it == entries.end() ? nullptr : &*it;
}

// The cells where two lists in reading order differ: present in one only, or with another input or
// shown text.
std::vector<CellRef> differing(const std::vector<SearchCell>& before, const std::vector<SearchCell>& after) {
  std::vector<CellRef> out;
  auto a = before.begin();
  auto b = after.begin();
  while (a != before.end() || b != after.end()) {
    if (b == after.end() || (a != before.end() && reading_order_less(*a, *b))) {
      out.push_back(ref_of(*a++));
    } else if (a == before.end() || reading_order_less(*b, *a)) {
      out.push_back(ref_of(*b++));
    } else {
      if (*a != *b) out.push_back(ref_of(*b));
      ++a;
      ++b;
    }
  }
  return out;
}

// One cell as a sheet now has it: its search cell, or none when it has no input.
struct CellUpdate {
  CellRef ref;
  std::optional<SearchCell> cell;
};

// Brings `cells` (reading order) up to date with the updates (reading order, distinct cells) and
// returns the cells that changed.
std::vector<CellRef> apply_updates(std::vector<SearchCell>& cells, std::vector<CellUpdate>& updates) {
  std::vector<CellRef> changed;
  const auto at = [&](CellRef ref) {
    return std::lower_bound(cells.begin(), cells.end(), ref, [](const SearchCell& cell, CellRef r) {
      return cell.row != r.row ? cell.row < r.row : cell.col < r.col;
    });
  };
  // Cells that stay, changed or not, are written in place; cells that come or go need the list merged.
  bool moves = false;
  for (CellUpdate& update : updates) {
    const auto it = at(update.ref);
    const bool present = it != cells.end() && it->col == update.ref.col && it->row == update.ref.row;
    if (present != update.cell.has_value()) {
      moves = true;
      changed.push_back(update.ref);
    } else if (present && *it != *update.cell) {
      *it = std::move(*update.cell);
      changed.push_back(update.ref);
    }
  }
  if (!moves) return changed;
  std::vector<SearchCell> merged;
  merged.reserve(cells.size() + updates.size());
  auto old = cells.begin();
  for (CellUpdate& update : updates) {
    for (; old != cells.end() && formula::row_major_less(ref_of(*old), update.ref); ++old) merged.push_back(std::move(*old));
    const bool present = old != cells.end() && ref_of(*old) == update.ref;
    if (update.cell && !present) merged.push_back(std::move(*update.cell));
    if (present) {
      if (update.cell) merged.push_back(std::move(*old));  // written in place above
      ++old;
    }
  }
  for (; old != cells.end(); ++old) merged.push_back(std::move(*old));
  cells = std::move(merged);
  std::sort(changed.begin(), changed.end(), formula::row_major_less);
  return changed;
}

}  // namespace

SearchWorker::SearchWorker(SheetsSearchCatalog catalog) : catalog_(std::move(catalog)) {}

SearchWorker::~SearchWorker() {
  stop_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void SearchWorker::post(std::shared_ptr<const DerivedSheets> sheets, SearchChanges changes) {
  if (changes.empty()) return;
  {
    std::lock_guard lock(queue_lock_);
    queue_.push_back(Post{std::move(sheets), std::move(changes)});
    if (!started_) {
      started_ = true;
      auto started = support::spawn_named<std::jthread>("sheets-search", [this] { run(stop_.get_token()); });
      if (started) thread_ = std::move(*started);
    }
  }
  if (!thread_.joinable()) {
    // Without a thread of its own the catalog is written here and now.
    std::vector<Post> posts;
    {
      std::lock_guard lock(queue_lock_);
      posts.swap(queue_);
      posted_ += posts.size();
    }
    index(std::move(posts), {});
    std::lock_guard lock(queue_lock_);
    indexed_ = posted_;
    return;
  }
  queue_changed_.notify_all();
}

std::unique_lock<std::mutex> SearchWorker::hold_sheets() { return std::unique_lock(sheets_lock_); }

void SearchWorker::drain() {
  std::unique_lock lock(queue_lock_);
  queue_changed_.wait(lock, [&] { return queue_.empty() && indexed_ == posted_; });
}

std::vector<SheetSearchEntry> SearchWorker::entries() const {
  std::lock_guard lock(queue_lock_);
  return entries_;
}

void SearchWorker::run(std::stop_token stop) {
  for (;;) {
    std::vector<Post> posts;
    {
      std::unique_lock lock(queue_lock_);
      // Closing abandons what is still queued.
      if (!queue_changed_.wait(lock, stop, [&] { return !queue_.empty(); }) || stop.stop_requested()) return;
      posts.swap(queue_);
      posted_ += posts.size();
    }
    try {
      index(std::move(posts), stop);
    } catch (const std::exception&) {
      // What failed stays as it was in the catalog; the next post of those cells writes them again.
    }
    {
      std::lock_guard lock(queue_lock_);
      indexed_ = posted_;
    }
    queue_changed_.notify_all();
  }
}

void SearchWorker::index(std::vector<Post> posts, std::stop_token stop) {
  // The posts merged: the sheets as they are now, and every cell any post named.
  // A post of other sheets than the last pass read (a new reading of the workbook) names them all.
  std::shared_ptr<const DerivedSheets> sheets = last_sheets_.lock();
  SearchChanges merged;
  for (Post& post : posts) {
    if (post.sheets != sheets && sheets) merged = SearchChanges::everything();
    sheets = std::move(post.sheets);
    if (post.changes.all) merged = SearchChanges::everything();
    if (merged.all) continue;
    for (auto& [sheet_id, cells] : post.changes.sheets) {
      if (!cells) {
        merged.note_sheet(sheet_id);
      } else {
        merged.note_cells(sheet_id, *cells);
      }
    }
  }
  if (!sheets) return;
  last_sheets_ = sheets;

  // Every cell of a sheet, read in blocks.
  const auto read_whole = [&](const DerivedSheet& sheet) {
    std::vector<SearchCell> cells;
    std::optional<CellRef> after;
    while (!stop.stop_requested()) {
      std::vector<SearchCell> block;
      {
        const std::lock_guard hold(sheets_lock_);
        block = search_cells(sheet, after, kBlock);
      }
      if (block.empty()) break;
      after = ref_of(block.back());
      if (cells.empty()) {
        cells = std::move(block);
      } else {
        cells.insert(cells.end(), std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
      }
    }
    return cells;
  };
  SearchChanges written;
  // A sheet read whole: only the cells that differ from what was written are written again; all of
  // them when the sheet is new or its name (part of every cell's title) changed.
  const auto replace_whole = [&](SheetSearchEntry& entry, const DerivedSheet& sheet, bool known) {
    std::vector<SearchCell> cells = read_whole(sheet);
    if (!known || entry.name != sheet.name) {
      written.note_sheet(entry.sheet_id);
    } else {
      written.note_cells(entry.sheet_id, differing(entry.cells, cells));
    }
    entry.name = sheet.name;
    entry.cells = std::move(cells);
  };

  if (merged.all) {
    std::vector<SheetSearchEntry> next;
    for (const DerivedSheet& sheet : sheets->sheets) {
      if (!sheet.sheet_id) continue;
      SheetSearchEntry* old = find_entry(entries_, *sheet.sheet_id);
      SheetSearchEntry entry = old ? std::move(*old) : SheetSearchEntry{*sheet.sheet_id, sheet.name, {}};
      replace_whole(entry, sheet, old != nullptr);
      next.push_back(std::move(entry));
    }
    for (const SheetSearchEntry& old : entries_) {
      if (!old.sheet_id.empty() && !find_entry(next, old.sheet_id)) written.note_sheet(old.sheet_id);
    }
    entries_ = std::move(next);
  } else {
    for (auto& [sheet_id, cells] : merged.sheets) {
      const DerivedSheet* sheet = find_derived_sheet(*sheets, sheet_id);
      SheetSearchEntry* entry = find_entry(entries_, sheet_id);
      if (sheet == nullptr) {
        if (entry) {
          written.note_sheet(sheet_id);
          entries_.erase(entries_.begin() + (entry - entries_.data()));
        }
        continue;
      }
      const bool known = entry != nullptr;
      if (!known) {
        entry = &entries_.emplace_back(SheetSearchEntry{sheet_id, sheet->name, {}});
      }
      if (!cells || !known) {
        replace_whole(*entry, *sheet, known);
        continue;
      }
      std::sort(cells->begin(), cells->end(), formula::row_major_less);
      cells->erase(std::unique(cells->begin(), cells->end()), cells->end());
      std::vector<CellUpdate> updates;
      updates.reserve(cells->size());
      for (std::size_t from = 0; from < cells->size(); from += kBlock) {
        const std::lock_guard hold(sheets_lock_);
        for (std::size_t i = from; i < std::min(cells->size(), from + kBlock); ++i) {
          updates.push_back(CellUpdate{(*cells)[i], search_cell(*sheet, (*cells)[i])});
        }
      }
      written.note_cells(sheet_id, apply_updates(entry->cells, updates));
    }
  }
  // The kept sheets are let go here, so an old reading does not outlive the pass.
  sheets.reset();
  if (!stop.stop_requested()) update_search_catalog(catalog_, entries_, written, stop);
}

}  // namespace sheets::app
