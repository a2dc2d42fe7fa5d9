// The clock and time-of-day pieces of serial dates: the hour, minute and second of a serial's
// fraction, the weekday of a serial, and the serial of an instant in the machine's local time.
//
// A serial counts days since 1899-12-30; its fraction is the time of day. Example: time_parts(0.75)
// is 18:00:00, weekday_of_serial(45356) is 3 (2024-03-05, a Tuesday; Sunday is 1).
#pragma once

#include <chrono>
#include <cstdint>

namespace sheets::formula {

struct TimeParts {
  std::int64_t hour = 0;    // 0..23
  std::int64_t minute = 0;  // 0..59
  std::int64_t second = 0;  // 0..59

  friend bool operator==(const TimeParts&, const TimeParts&) = default;
};

// The fraction's magnitude (|x - trunc(x)|) in whole seconds, rounded half away from zero; a
// fraction that rounds up to a full day gives 0:00:00. Non-finite serials give 0:00:00.
TimeParts time_parts(double serial);

// 1 (Sunday) .. 7 (Saturday) of floor(serial), clamped to ±4,000,000 days.
std::int64_t weekday_of_serial(double serial);

// The serial of an instant as the machine's local date and time (the TZ environment as last read by
// tzset), with its sub-second part. Instants before 1970-01-01 UTC give 25569.
double local_serial(std::chrono::system_clock::time_point instant);

}  // namespace sheets::formula
