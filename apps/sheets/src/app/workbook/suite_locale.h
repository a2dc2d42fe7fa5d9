// The suite's locale setting: the "locale" entry of the suite's settings file. Any failure to read it
// (no file, a folder, text that is not JSON, an entry of the wrong shape) gives the default locale
// silently.
//
//   workbook.suite_locale = read_suite_locale();   // read until the workbook is open
#pragma once

#include <filesystem>

#include "actions/locale.h"

namespace sheets::app {

// The suite's locale from its settings file (`settings_store::settings_path`).
actions::Locale read_suite_locale();
// The "locale" entry of the settings file at `path`; the default locale on any failure.
actions::Locale read_locale_file(const std::filesystem::path& path);

}  // namespace sheets::app
