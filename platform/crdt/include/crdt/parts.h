// Work the library can split: a large map of maps is read (`Document::nested_texts`) in a few parts at
// once when the program hands it a way to run parts. The library starts no threads itself; by default
// the parts run one after another on the caller. The result is the same either way.
//
//   crdt::set_parts_runner(&support::run_parts);
#pragma once

#include <cstddef>
#include <functional>

namespace crdt {

// Calls `work(part)` for every part from 0 to `parts` - 1, at once on other threads if it likes, and
// returns once all have run.
using PartsRunner = void (*)(std::size_t parts, const std::function<void(std::size_t)>& work);
void set_parts_runner(PartsRunner runner);

}  // namespace crdt
