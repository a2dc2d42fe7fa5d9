// The launcher: what an application hands the toolkit to run, and the one call that runs it.
//
// Without arguments the launcher registers the application's actions, makes the application object and
// runs a window of the default size until it is closed; the object is told `close` with the state and
// dropped, and `run_or_exit` returns. SIGTERM and SIGINT close the window the same way. The window goes
// by the program's name and the application id, and starts at the user's text scale (the settings
// file's "text_scale", overridden by KESP_TEXT_SCALE). `--shot PATH [--scenario NAME] [--size WxH]`
// (or `--screenshot PATH`) instead calls the screenshot renderer without a window (off screen) and with
// a clipboard private to the process.
// `--help` prints the usage. Bad arguments, a failed screenshot or a window that cannot be opened end
// the process with a non-zero status and the message on standard error, as does a window the
// application's claim refuses (another process already has what the window would open).
//
//   int main() {
//     kesp_ui::launch::LaunchConfig config;
//     config.app_id = "so.kesp.sheets";
//     config.make_app = [] { return std::make_unique<SheetsApp>(); };
//     kesp_ui::launch::run_or_exit(std::move(config));
//   }
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "kesp_ui/app.h"
#include "kesp_ui/app_object.h"
#include "kesp_ui/persist.h"
#include "kesp_ui/theme.h"

namespace kesp_ui::launch {

struct WindowSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

inline constexpr WindowSize fallback_window_size{1280, 800};

struct ShotRequest {
  std::optional<std::filesystem::path> output;
  std::optional<std::string> scenario;
  std::optional<WindowSize> size;
  friend bool operator==(const ShotRequest&, const ShotRequest&) = default;
};

struct ShotNotRequested {
  friend bool operator==(ShotNotRequested, ShotNotRequested) = default;
};
struct ShotWritten {
  friend bool operator==(ShotWritten, ShotWritten) = default;
};
struct ShotFailed {
  std::string message;
  friend bool operator==(const ShotFailed&, const ShotFailed&) = default;
};
using ShotOutcome = std::variant<ShotNotRequested, ShotWritten, ShotFailed>;

struct LaunchConfig {
  std::string app_id;
  // Entries the application offers to the suite's shell (search providers, file types, URL schemes,
  // shell actions). This toolkit has no shell to offer them to and keeps them as given.
  std::array<std::vector<std::string>, 4> shell_lists;
  // Every scenario name the screenshot renderer knows, in the order `--help` lists them.
  std::vector<std::string> shot_scenarios;
  std::function<std::unique_ptr<AppObject>()> make_app;
  std::function<ShotOutcome(const ShotRequest&)> render_shot;
  std::function<void(app::App&)> register_actions;
  std::function<WindowSize()> default_window_size;
  // Two flag callbacks and four flag bytes for the suite's shell; kept as given, read by no part of
  // this toolkit.
  std::function<bool()> shell_flag_a;
  std::function<bool()> shell_flag_b;
  persist::Opener persistence_opener;
  std::array<std::uint8_t, 4> shell_flags{};
  // Called before a window opens, never for a screenshot or the usage. A refusal's text becomes the
  // launch's one line on standard error with status 1, before any window, bus name or application
  // object exists; what it gives is held until the window has closed and the application object is gone.
  std::function<tl::expected<std::shared_ptr<void>, std::string>()> claim_window;
};

// What the command line asks for.
struct RunWindow {
  friend bool operator==(RunWindow, RunWindow) = default;
};
struct ShowHelp {
  friend bool operator==(ShowHelp, ShowHelp) = default;
};
using Command = std::variant<RunWindow, ShotRequest, ShowHelp>;

// Reads the arguments after the program name. Errors are one line of text (without the usage).
tl::expected<Command, std::string> parse_arguments(const std::vector<std::string>& args);
// "WxH" with each side from 1 to 16,384.
tl::expected<WindowSize, std::string> parse_size(std::string_view text);
// The usage text, listing the scenario names when there are any.
std::string usage(const LaunchConfig& config, std::string_view program);

// The result of one launch: the process status and what goes to standard output and error.
struct LaunchResult {
  int exit_code = 0;
  std::string out;
  std::string err;
};

// Runs the launch for `args` (after the program name) and returns instead of exiting. The window, when
// one runs, is closed by the user or by the application (`FrameCtx::request_close`).
LaunchResult run(const LaunchConfig& config, const std::vector<std::string>& args);

// Reads the process's own arguments, runs, prints the result and ends the process when the status is
// not 0; returns normally otherwise.
void run_or_exit(LaunchConfig config);
void run_or_exit(LaunchConfig config, const std::vector<std::string>& args);

// The theme of a screenshot: the light theme at text scale 1.
Theme shot_theme(const ShotRequest& request);

}  // namespace kesp_ui::launch
