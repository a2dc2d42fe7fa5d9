#include "app/services/search_worker.h"

#include <malloc.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <optional>
#include <set>
#include <utility>

#include <crdt/memory.h>
#include <support/thread.h>

#include "app/workbook/derived_sheets.h"

namespace sheets::app {

namespace {

using model::CellRef;

// Cells read under the sheets' lock at a time: the UI thread waits at most for one block.
constexpr std::size_t kBlock = 2048;
// Cells of a sheet read whole handed to the catalog's writer at a time: as many as it writes at once,
// so that its threads start once per batch rather than once per block read.
constexpr std::size_t kWriteBatch = 16384;

CellRef ref_of(const SearchCell& cell) { return CellRef{cell.col, cell.row}; }

// After a new reading of the workbook has been indexed (opening one above all), the memory that
// reading it left idle goes back to the system: the tables the document's growth went through while it
// was loaded, and the free blocks of every thread's heap (the load worker's, this worker's blocks of
// cells and results). Here, off the UI thread, once the opening's large temporaries are gone.
void give_back_idle_memory() {
  crdt::release_kept_memory();
  (void)malloc_trim(0);
}

}  // namespace

SearchWorker::SearchWorker(SheetsSearchCatalog catalog) : catalog_(std::move(catalog)) {}

SearchWorker::~SearchWorker() {
  stop_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void SearchWorker::post(std::shared_ptr<const DerivedSheets> sheets, SearchChanges changes,
                        std::shared_ptr<const DerivedSheets> replaced) {
  if (changes.empty()) return;
  {
    std::lock_guard lock(queue_lock_);
    queue_.push_back(Post{std::move(sheets), std::move(changes), std::move(replaced)});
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
  // The posts merged: the sheets as they are now, and every cell any post named. Each post names what
  // differs from the sheets of the post before it: a new list shares the sheets it kept with the old one.
  std::shared_ptr<const DerivedSheets> sheets;
  SearchChanges merged;
  for (Post& post : posts) {
    sheets = std::move(post.sheets);
    if (post.changes.all) merged = SearchChanges::everything();
    if (merged.all) continue;
    for (auto& [sheet_id, lists] : post.changes.sheets) {
      if (!lists) {
        merged.note_sheet(sheet_id);
        continue;
      }
      for (auto& cells : *lists) merged.note_cells(sheet_id, std::move(cells));
    }
  }
  // The sheets the posts replaced are let go beside the pass rather than before it: a large sheet's
  // evaluation takes tens of milliseconds to free.
  std::optional<std::jthread> release;
  if (std::any_of(posts.begin(), posts.end(), [](const Post& post) { return post.replaced != nullptr; })) {
    auto started = support::spawn_named<std::jthread>("sheets-search", [old = std::move(posts)]() mutable { old.clear(); });
    if (started) release = std::move(*started);
  }
  posts.clear();
  if (!sheets) return;

  write_catalog(*sheets, merged, stop);
  // The kept sheets are let go here, so an old reading does not outlive the pass.
  sheets.reset();
  if (release) release->join();
  if (merged.all && !stop.stop_requested()) give_back_idle_memory();
}

void SearchWorker::write_catalog(const DerivedSheets& sheets, SearchChanges& merged, std::stop_token stop) {
  SearchCatalogWriter writer(catalog_, stop);
  // A sheet read whole, in blocks handed to the catalog as they are read: only results that differ
  // from those stored are written again, and the cells not read are removed.
  const auto write_whole = [&](const DerivedSheet& sheet) {
    writer.begin_sheet(SheetSearchEntry{*sheet.sheet_id, sheet.name, {}}, true);
    std::optional<CellRef> after;
    std::vector<SearchCell> batch;
    while (!stop.stop_requested()) {
      std::vector<SearchCell> block;
      {
        const std::lock_guard hold(sheets_lock_);
        block = search_cells(sheet, after, kBlock);
      }
      if (!block.empty()) after = ref_of(block.back());
      std::move(block.begin(), block.end(), std::back_inserter(batch));
      if (batch.size() >= kWriteBatch || (block.empty() && !batch.empty())) {
        writer.write_cells(batch);
        batch.clear();
      }
      if (block.empty()) break;
    }
    writer.end_sheet();
  };

  if (merged.all) {
    std::set<std::string_view> present;
    for (const std::shared_ptr<DerivedSheet>& sheet : sheets.sheets) {
      if (!sheet->sheet_id) continue;
      write_whole(*sheet);
      present.insert(*sheet->sheet_id);
    }
    writer.remove_sheets_except(present);
  } else {
    for (auto& [sheet_id, lists] : merged.sheets) {
      const DerivedSheet* sheet = find_derived_sheet(sheets, sheet_id);
      if (sheet == nullptr) {
        writer.remove_sheet(sheet_id);
        continue;
      }
      if (!lists || !writer.holds_sheet(sheet_id)) {
        write_whole(*sheet);
        continue;
      }
      // The lists go back to their owners (the next update writes in its own again) before the cells
      // are written.
      const std::vector<CellRef> cells = cells_of(*lists);
      lists->clear();
      writer.begin_sheet(SheetSearchEntry{sheet_id, sheet->name, {}}, false);
      std::vector<std::optional<SearchCell>> block;
      for (std::size_t from = 0; from < cells.size() && !stop.stop_requested(); from += kBlock) {
        const std::size_t to = std::min(cells.size(), from + kBlock);
        block.clear();
        {
          const std::lock_guard hold(sheets_lock_);
          for (std::size_t i = from; i < to; ++i) block.push_back(search_cell(*sheet, cells[i]));
        }
        for (std::size_t i = from; i < to; ++i) writer.update_cell(cells[i], block[i - from]);
      }
      writer.end_sheet();
    }
  }
}

}  // namespace sheets::app
