// The memory of documents' large tables (a big map's index and entries, the object table) in this
// process: what the documents alive use, and what freed documents left kept for the next one that asks
// for tables of the same sizes (a fork for saving, a document loaded again), which stays resident until
// it is given back.
//
//   crdt::large_memory().kept;    // bytes kept for the next document
//   crdt::release_kept_memory();  // after opening a workbook: none kept
#pragma once

#include <cstddef>

namespace crdt {

struct LargeMemory {
  std::size_t in_use = 0;
  std::size_t kept = 0;
};
LargeMemory large_memory();

// Gives every kept table back to the system, for a process that has finished building a document
// (loading one leaves the smaller tables its growth went through); later documents take fresh memory
// until freed ones are kept again.
void release_kept_memory();

}  // namespace crdt
