/*
 * Turns a program's command line into its help text, an offscreen screenshot or a Qt window run,
 * and reports the outcome as an exit code with stdout and stderr text. run parses the arguments
 * and then dispatches. run_window sets up persistence, registers actions, makes the object, runs
 * the window and closes the object afterwards. run_or_exit writes the captured output and ends the
 * process only for a nonzero code. Its one-argument form reads the arguments from
 * /proc/self/cmdline.
 */
#include "kesp_ui/launch.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "kesp_ui/clipboard.h"
#include "kesp_ui/offscreen_renderer.h"
#include "qt_platform.h"
#include "text_scale.h"
#include "window.h"

namespace kesp_ui::launch {
namespace {

std::optional<std::uint32_t> parse_side(std::string_view text) {
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Digits only: an empty string, trailing characters, a sign or a value beyond 32 bits gives
  // nullopt.
  if (ec != std::errc{} || ptr != end || text.empty()) return std::nullopt;
  return value;
}

// The process's own arguments, program name first, read from the kernel so that the launch
// configuration need not carry them.
std::vector<std::string> process_arguments() {
  // Linux lists the arguments separated by NUL bytes; an unreadable file gives no arguments.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    out.push_back(all.substr(start, end - start));
    // A trailing NUL ends the loop without adding an empty last argument: "a\0b\0" gives {"a",
    // "b"}.
    start = end + 1;
  }
  return out;
}

std::string program_name() {
  const auto args = process_arguments();
  if (args.empty()) return "app";
  const std::string& first = args.front();
  const auto slash = first.rfind('/');
  // Basename of the first argument: "/usr/bin/viewer" gives "viewer".
  return slash == std::string::npos ? first : first.substr(slash + 1);
}

WindowSize usable_window_size(const LaunchConfig& config) {
  WindowSize size = config.default_window_size ? config.default_window_size() : fallback_window_size;
  // A zero or oversized side from the configuration replaces the whole size with the fallback
  // rather than being clamped.
  if (size.width == 0 || size.height == 0 || size.width > max_image_side || size.height > max_image_side) {
    return fallback_window_size;
  }
  return size;
}

LaunchResult run_shot(const LaunchConfig& config, const ShotRequest& request) {
  if (!config.render_shot) return {1, {}, "this application cannot render screenshots\n"};
  // Screenshots never touch the user's clipboard, and never need a display.
  text_selection::use_process_clipboard(true);
  (void)qt::ensure_gui_application(true);
  const ShotOutcome outcome = config.render_shot(request);
  // Failure exits with 1, with the renderer's message as error text.
  if (const auto* failed = std::get_if<ShotFailed>(&outcome)) return {1, {}, failed->message + "\n"};
  return {0, {}, {}};
}

LaunchResult run_window(const LaunchConfig& config) {
  if (!config.make_app) return {1, {}, "the application has no application object to run\n"};
  // Released last, after the object's close has finished its work.
  std::shared_ptr<void> claim;
  if (config.claim_window) {
    auto claimed = config.claim_window();
    if (!claimed) return {1, {}, claimed.error() + "\n"};
    // Declared before app and object, the claim is destroyed after both.
    claim = std::move(*claimed);
  }
  app::App app;
  if (config.persistence_opener) {
    if (auto store = config.persistence_opener(config.app_id)) app.set_persistence(*store);
  }
  // Actions are registered before the object is made.
  if (config.register_actions) config.register_actions(app);
  std::unique_ptr<AppObject> object = config.make_app();
  if (!object) return {1, {}, "the application object could not be created\n"};
  State state;
  const WindowSize size = usable_window_size(config);
  const std::string program = program_name();
  qt::set_application_identity(program, config.app_id);
  auto ran = qt::run_window(app, *object, state, {program, size.width, size.height, startup_text_scale()});
  // The object sees the state once more before it goes, so that it can finish its last save.
  object->close(state);
  // The object is destroyed here, before the app and the claim go out of scope.
  object.reset();
  // A window failure is reported only after the object has been closed.
  if (!ran) return {1, {}, ran.error() + "\n"};
  return {0, {}, {}};
}

}  // namespace

tl::expected<WindowSize, std::string> parse_size(std::string_view text) {
  // Splits at the first 'x': "800x600" gives 800 by 600, while "800x", "x600" and "1x2x3" fail.
  const auto x = text.find('x');
  const auto bad = [&] {
    return tl::unexpected(
        fmt::format("invalid size \"{}\": expected WIDTHxHEIGHT with each side from 1 to {}", text, max_image_side));
  };
  if (x == std::string_view::npos) return bad();
  const auto w = parse_side(text.substr(0, x));
  const auto h = parse_side(text.substr(x + 1));
  if (!w || !h || *w == 0 || *h == 0 || *w > max_image_side || *h > max_image_side) return bad();
  return WindowSize{*w, *h};
}

tl::expected<Command, std::string> parse_arguments(const std::vector<std::string>& args) {
  ShotRequest shot;
  bool any_shot_option = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Consumes the following argument by advancing i, so the loop skips it.
    const auto value = [&]() -> tl::expected<std::string, std::string> {
      if (i + 1 >= args.size()) return tl::unexpected(fmt::format("{} needs a value", arg));
      return args[++i];
    };
    // Help wins only when reached before an error in an earlier argument.
    if (arg == "--help" || arg == "-h") return ShowHelp{};
    if (arg == "--shot" || arg == "--screenshot" || arg == "--scenario" || arg == "--size") {
      auto v = value();
      if (!v) return tl::unexpected(v.error());
      any_shot_option = true;
      if (arg == "--shot" || arg == "--screenshot") {
        if (v->empty()) return tl::unexpected(fmt::format("{} needs a path", arg));
        shot.output = std::filesystem::path(*v);
      } else if (arg == "--scenario") {
        shot.scenario = *v;
      } else {
        auto size = parse_size(*v);
        if (!size) return tl::unexpected(size.error());
        shot.size = *size;
      }
      // A repeated option keeps its last value.
      continue;
    }
    return tl::unexpected(fmt::format("unknown argument \"{}\"", arg));
  }
  // No arguments at all opens the window.
  if (!any_shot_option) return RunWindow{};
  // --scenario or --size without an output path is an error rather than a window run.
  if (!shot.output) return tl::unexpected(std::string("--scenario and --size need --shot PATH"));
  return shot;
}

std::string usage(const LaunchConfig& config, std::string_view program) {
  std::string out = fmt::format(
      "Usage: {0}\n"
      "       {0} --shot PATH [--scenario NAME] [--size WxH]\n"
      "       {0} --help\n"
      "\n"
      "Without arguments, opens the application's window.\n"
      "  --shot PATH       render a PNG screenshot to PATH without opening a window\n"
      "  --screenshot PATH the same as --shot PATH\n"
      "  --scenario NAME   the state to render (default: the initial state)\n"
      "  --size WxH        the image size in pixels, each side from 1 to {1}\n"
      "  --help            show this text\n",
      program, max_image_side);
  // Lists the configured scenario names on one line when there are any.
  if (!config.shot_scenarios.empty()) {
    out += "Scenarios:";
    for (const auto& name : config.shot_scenarios) out += " " + name;
    out += "\n";
  }
  return out;
}

LaunchResult run(const LaunchConfig& config, const std::vector<std::string>& args) {
  const std::string program = program_name();
  auto command = parse_arguments(args);
  // Bad arguments exit with 2, the message followed by the usage text on stderr.
  if (!command) return {2, {}, command.error() + "\n\n" + usage(config, program)};
  if (std::holds_alternative<ShowHelp>(*command)) return {0, usage(config, program), {}};
  if (const auto* shot = std::get_if<ShotRequest>(&*command)) return run_shot(config, *shot);
  return run_window(config);
}

void run_or_exit(LaunchConfig config, const std::vector<std::string>& args) {
  const LaunchResult result = run(config, args);
  std::fwrite(result.out.data(), 1, result.out.size(), stdout);
  std::fwrite(result.err.data(), 1, result.err.size(), stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  // A zero code returns to the caller instead of exiting.
  if (result.exit_code != 0) std::exit(result.exit_code);
}

void run_or_exit(LaunchConfig config) {
  auto args = process_arguments();
  // Drops the program name, which parse_arguments would reject as an unknown argument.
  if (!args.empty()) args.erase(args.begin());
  run_or_exit(std::move(config), args);
}

Theme shot_theme(const ShotRequest& request) {
  (void)request;
  // Every request gets the light theme.
  return Theme::light();
}

}  // namespace kesp_ui::launch
