// What the program hands the toolkit's launcher: its id, its screenshot scenarios and renderer, the
// factory of its application object, the registration of its actions, its default window size and the
// claim on the data folder that a window takes (a screenshot takes none: it neither loads nor saves).
//
//   kesp_ui::launch::run_or_exit(sheets_launch_config());
#pragma once

#include <kesp_ui/app.h>
#include <kesp_ui/launch.h>

namespace sheets::app {

inline constexpr std::string_view kAppId = "so.kesp.sheets";

// Registers the workbook action type "sheets.action" with its decoder.
void register_actions(kesp_ui::app::App& app);
kesp_ui::launch::WindowSize default_window_size();
// The lock on the data folder that makes the window its one writer (doc/persistence_lock.h): refused
// when another process holds it; nothing to hold without a data folder or where no lock can be made.
tl::expected<std::shared_ptr<void>, std::string> claim_data_folder();
kesp_ui::launch::LaunchConfig sheets_launch_config();
// The launcher's factory: a fresh application object on the heap, owned by the toolkit from then on.
std::unique_ptr<kesp_ui::AppObject> make_app();

}  // namespace sheets::app
