// One typed cell text waiting to be committed. An event handler collects them while it handles one
// event and commits the list once at its end, so that one event makes at most one workbook change.
#pragma once

#include <cstdint>
#include <string>

namespace sheets::grid {

struct PendingEdit {
  std::string text;
  std::uint32_t col = 0;
  std::uint32_t row = 0;

  friend bool operator==(const PendingEdit&, const PendingEdit&) = default;
};

}  // namespace sheets::grid
