// The monotonic clock every worker and animation reads. Instants only compare and subtract; they never
// jump with the wall clock, so timeouts and fades stay correct across clock changes.
//
//   const support::Instant start = support::now();
//   if (support::now() - start >= std::chrono::seconds(1)) { /* retry */ }
#pragma once

#include <chrono>

namespace support {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
using Duration = Clock::duration;

inline Instant now() { return Clock::now(); }

}  // namespace support
