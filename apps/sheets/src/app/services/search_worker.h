// The worker that keeps the search catalog up to date off the UI thread. After a refresh the UI thread
// posts which sheets and cells may have changed, with a shared handle to the kept sheets (nothing is
// copied); the worker reads those cells' inputs, values and shown formats, makes their shown texts, and
// hands them to the catalog in blocks as it reads them, which writes only the results that differ from
// those it holds. The worker keeps no cells of its own. Posts that arrive while it works are merged into
// one pass, which reads the sheets as they are by then.
//
// The UI thread changes a kept sheet in place only while it holds `hold_sheets()`; the worker reads the
// sheets under the same lock in short blocks, so neither waits long for the other. Until the worker has
// drained, a search may miss the newest texts or still find the previous ones.
//
//   SheetsSearch search;
//   search.worker.post(derived.sheets, SearchChanges::everything());
//   search.worker.drain();   // everything posted is in the catalog
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "app/services/search_entries.h"
#include "app/services/search_provider.h"

namespace sheets::app {

struct DerivedSheets;

class SearchWorker {
 public:
  explicit SearchWorker(SheetsSearchCatalog catalog);
  ~SearchWorker();
  SearchWorker(const SearchWorker&) = delete;
  SearchWorker& operator=(const SearchWorker&) = delete;

  // The cells of `sheets` that `changes` names are to be written (with `everything()`, every sheet's,
  // and the sheets not among them removed); a sheet named that `sheets` no longer holds is removed. The
  // sheets not named are those of the previous post. `replaced`, the list these sheets replace, is let go
  // on the worker: a large sheet's evaluation takes tens of milliseconds to free, which the UI thread
  // need not wait for. Returns at once; the thread starts with the first post.
  void post(std::shared_ptr<const DerivedSheets> sheets, SearchChanges changes,
            std::shared_ptr<const DerivedSheets> replaced = nullptr);
  // Held by the UI thread while it changes a posted sheet in place.
  [[nodiscard]] std::unique_lock<std::mutex> hold_sheets();
  // Waits until everything posted so far is in the catalog.
  void drain();

 private:
  struct Post {
    std::shared_ptr<const DerivedSheets> sheets;
    SearchChanges changes;
    std::shared_ptr<const DerivedSheets> replaced;
  };

  void run(std::stop_token stop);
  void index(std::vector<Post> posts, std::stop_token stop);
  void write_catalog(const DerivedSheets& sheets, SearchChanges& merged, std::stop_token stop);

  SheetsSearchCatalog catalog_;
  std::mutex sheets_lock_;
  mutable std::mutex queue_lock_;
  std::condition_variable_any queue_changed_;
  std::vector<Post> queue_;
  bool working_ = false;
  std::uint64_t posted_ = 0;   // posts taken so far, and those the catalog holds
  std::uint64_t indexed_ = 0;
  std::stop_source stop_;  // requested when the worker goes
  std::jthread thread_;
  bool started_ = false;
};

// The application's search: the catalog the suite reads and the worker that writes it.
struct SheetsSearch {
  SheetsSearchCatalog catalog = sheets_search_catalog();
  SearchWorker worker{catalog};
};

}  // namespace sheets::app
