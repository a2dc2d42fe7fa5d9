// The text scale a window starts with: the user's choice in the suite's settings file ("text_scale", a
// number), which the environment variable KESP_TEXT_SCALE overrides, clamped as the text renderer
// clamps. Anything missing or unreadable leaves the scale at 1. Private to the toolkit.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kesp_ui {

inline constexpr const char* text_scale_variable = "KESP_TEXT_SCALE";

// The rule over given inputs: an override that reads as a number wins, else the settings file's entry.
double text_scale_from(std::optional<std::string_view> override_value,
                       const std::optional<std::filesystem::path>& settings_file);

// The rule over this process's environment and the suite's settings file.
double startup_text_scale();

}  // namespace kesp_ui
