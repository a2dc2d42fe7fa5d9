/*
 * Derives clock facts from serial dates: the weekday of a serial, and the serial of a system-clock
 * instant read as local time.
 */
#include "formula/time_parts.h"

#include <cmath>
#include <ctime>

#include "model/numeric.h"
#include "model/serial_date.h"

namespace sheets::formula {

std::int64_t weekday_of_serial(double serial) {
  // floor_mod keeps the remainder in 0..6 even for days below the offset, so adding 1 gives 1
  // (Sunday) to 7.
  return model::floor_mod(model::serial_to_date_time(serial).days - 25'565, 7) + 1;
}

double local_serial(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<nanoseconds>(instant.time_since_epoch());
  if (since_epoch.count() < 0) {
    return static_cast<double>(model::kUnixEpochSerial);
  }
  const auto whole = duration_cast<seconds>(since_epoch);
  const double sub_second = static_cast<double>((since_epoch - whole).count()) / 1e9;
  const std::time_t t = static_cast<std::time_t>(whole.count());
  std::tm local{};
  // When the local time cannot be had, the instant's whole seconds since the epoch are counted in
  // days from the epoch serial, without the sub-second part.
  if (localtime_r(&t, &local) == nullptr) {
    return static_cast<double>(model::kUnixEpochSerial) + static_cast<double>(whole.count()) / 86400.0;
  }
  const double day = model::date_to_serial(static_cast<std::int64_t>(local.tm_year) + 1900,
                                           static_cast<std::uint32_t>(local.tm_mon + 1),
                                           static_cast<std::uint32_t>(local.tm_mday));
  // tm_sec may be 60 on a leap second; it is kept, which lands on the next minute's first second.
  const double seconds_of_day = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + sub_second;
  return day + seconds_of_day / 86400.0;
}

}  // namespace sheets::formula
