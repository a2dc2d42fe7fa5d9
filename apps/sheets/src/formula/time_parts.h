// The clock pieces of serial dates: the weekday of a serial and the serial of an instant in the
// machine's local time. (The date and time of day of a serial are `model::serial_to_date_time`.)
//
// A serial counts days since 1899-12-30; its fraction is the time of day. Example:
// weekday_of_serial(45356) is 3 (2024-03-05, a Tuesday; Sunday is 1).
#pragma once

#include <chrono>
#include <cstdint>

namespace sheets::formula {

// 1 (Sunday) .. 7 (Saturday) of the serial's day as `model::serial_to_date_time` reads it (rounded to
// whole seconds, so 45356.999999 is a Wednesday), clamped to ±4,000,000 days.
std::int64_t weekday_of_serial(double serial);

// The serial of an instant as the machine's local date and time (the TZ environment as last read by
// tzset), with its sub-second part. Instants before 1970-01-01 UTC give 25569.
double local_serial(std::chrono::system_clock::time_point instant);

}  // namespace sheets::formula
