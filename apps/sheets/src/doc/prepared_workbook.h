// What the load worker derives from a loaded document for the application, named without the workers
// themselves, so that the application's model can hold the step that builds it without the threads,
// channels and file system the workers bring in.
//
//   doc::PrepareWorkbook prepare = [](crdt::Document& doc) { return build_prepared(doc); };
#pragma once

#include <functional>
#include <memory>

#include <crdt/document.h>

namespace sheets::doc {

// What the application derives from a loaded document on the load worker (every sheet read and
// evaluated, as the first refresh would), so that opening only moves it in. Opaque to this module: the
// application defines it and supplies the function that builds it.
struct PreparedWorkbook;
// Runs on the load worker, which owns the document; an exception leaves nothing prepared.
using PrepareWorkbook = std::function<std::shared_ptr<PreparedWorkbook>(crdt::Document&)>;

}  // namespace sheets::doc
