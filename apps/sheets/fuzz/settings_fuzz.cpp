// libFuzzer entry for the suite's settings file: any text must read as a JSON value or fail with an
// error, and the locale must read from its "locale" member (or the value itself) or fail with an error,
// never crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "actions/locale.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sheets::actions;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto value = parse_settings_json(input);
  if (!value) return 0;
  if (value->is_object() && value->contains("locale")) {
    (void)Locale::from_settings_value((*value)["locale"]);
  }
  (void)Locale::from_settings_value(*value);
  (void)Locale::from_value(*value);
  return 0;
}
