// Screenshots without a window: a fresh application object in screenshot mode over a fresh toolkit
// state (the sample workbook, nothing loaded or saved), brought into a named scenario, laid out at the
// requested size, drawn off screen and written atomically as a PNG.
//
//   render_shot({.output = "out.png"});   // 1280 x 800, prints "sheets: wrote shot to out.png"
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <kesp_ui/launch.h>
#include <kesp_ui/state.h>

namespace sheets::app {

class SheetsApp;

// Every scenario name, in the order the launcher lists them.
inline constexpr std::array<std::string_view, 20> kShotScenarioNames{
    "file",   "format",     "more",   "docsettings",  "editing",    "pointmode", "summary",
    "multiselect", "tabmenu", "fbarselect", "commandpalette", "fillseries", "scrollbars", "pasteformula",
    "loading", "error",     "conflict", "reducedmotion", "charts",     "comments"};

// A scenario's set-up, applied after the first tick.
using ShotScenario = void (*)(SheetsApp& app, kesp_ui::State& state);

// The set-up for a name; one that changes nothing for an absent or unknown name.
ShotScenario shot_scenario(const std::optional<std::string>& name);

kesp_ui::launch::ShotOutcome render_shot(const kesp_ui::launch::ShotRequest& request);

}  // namespace sheets::app
