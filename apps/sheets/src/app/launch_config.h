// What the program hands the toolkit's launcher: its id, its screenshot scenarios and renderer, the
// factory of its application object, the registration of its actions and its default window size.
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
kesp_ui::launch::LaunchConfig sheets_launch_config();

}  // namespace sheets::app
