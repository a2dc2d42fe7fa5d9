// An application object over a fresh toolkit state, opened on the sample workbook (screenshot mode: no
// load, no save, no thread), with the suite settings read from a private, empty folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <kesp_ui/state.h>

#include "app/interchange_jobs/file_requests.h"
#include "app/sheets_app.h"
#include "app/tick.h"

namespace sheets::app::testing {

// A folder removed when the test ends.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sheets-app-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class AppFixture : public ::testing::Test {
 protected:
  TempFolder config;
  kesp_ui::State state;
  SheetsApp app = new_app_state();
  support::Instant now = support::Instant{} + std::chrono::seconds(100);

  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    app.workbook.persistence->screenshot_mode = true;
    app.workbook.persistence->services.now = [this] { return now; };
    tick();
  }

  void tick() { run_tick(app, state.document, now); }
  crdt::Document& doc() { return state.document; }

  // Asks for an export or import path as the menus do, showing what the request says.
  void request_export(doc::InterchangeFormat format) {
    app.show(request_export_path(app.jobs, export_sheet_name(app.workbook.derived.sheet_names, app.workbook.derived.active_sheet),
                                 format));
  }
  void request_import(doc::InterchangeFormat format) { app.show(request_import_path(app.jobs, format)); }

  // The settings file of the suite, holding `text`.
  void write_settings(const std::string& text) {
    std::filesystem::create_directories(config.path() / "kesp");
    std::ofstream(config.path() / "kesp" / "settings.json") << text;
  }
};

}  // namespace sheets::app::testing
