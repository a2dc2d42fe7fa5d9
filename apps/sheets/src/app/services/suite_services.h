// The window's services to the rest of the suite: the search catalog that the suite's search reads, with
// the worker that keeps it up to date (app/services/search_worker.h). The accessibility tree and its
// actions are read from the window's state as it is (app/services/accessibility.h).
//
//   SuiteServices services;
//   services.search.worker.drain();
#pragma once

#include "app/services/search_worker.h"

namespace sheets::app {

struct SuiteServices {
  SheetsSearch search;
};

}  // namespace sheets::app
