/*
 * Tests the launcher. parse_arguments turns the command line into a RunWindow, ShowHelp or
 * ShotRequest command, or an error. run acts on that command: it either calls the configured
 * render_shot with no window, or opens a window driving an object from make_app until the object
 * asks to close or a signal arrives. ShotFixture points the config home into a per-process
 * temporary directory and clears KESP_TEXT_SCALE, restoring both afterwards, so each run sees only
 * the text scale a test writes. Window runs go through run_window_bounded, which records what the
 * object saw as it closed and aborts if the window never closes.
 */
#include "kesp_ui/launch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <csignal>
#include <functional>

#include <unistd.h>

#include "kesp_ui/clipboard.h"
#include "kesp_ui/offscreen_renderer.h"
#include "app_identity.h"
#include "test_app.h"

namespace {

using namespace kesp_ui;
using namespace kesp_ui::launch;

TEST(LaunchArguments, CommandLineForms) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::optional<Command> expected;  // absent: an error
  };
  // Options may come in any order. A size is two decimal numbers joined by x, each from 1 to
  // 16384, with no sign or suffix. A scenario needs a shot, and an unknown scenario name is not an
  // argument error.
  const Case cases[] = {
      {"no arguments opens the window", {}, RunWindow{}},
      {"help", {"--help"}, ShowHelp{}},
      {"shot only", {"--shot", "out.png"}, ShotRequest{"out.png", std::nullopt, std::nullopt}},
      {"screenshot is the same as shot", {"--screenshot", "out.png", "--size", "20x10"},
       ShotRequest{"out.png", std::nullopt, WindowSize{20, 10}}},
      {"screenshot without a path", {"--screenshot"}, std::nullopt},
      {"screenshot with an empty path", {"--screenshot", ""}, std::nullopt},
      {"shot with everything", {"--size", "640x480", "--scenario", "file", "--shot", "a/b.png"},
       ShotRequest{"a/b.png", "file", WindowSize{640, 480}}},
      {"unknown scenario passes through", {"--shot", "x.png", "--scenario", "no-such"},
       ShotRequest{"x.png", "no-such", std::nullopt}},
      {"largest size", {"--shot", "x.png", "--size", "16384x16384"}, ShotRequest{"x.png", std::nullopt, WindowSize{16384, 16384}}},
      {"smallest size", {"--shot", "x.png", "--size", "1x1"}, ShotRequest{"x.png", std::nullopt, WindowSize{1, 1}}},
      {"zero width", {"--shot", "x.png", "--size", "0x10"}, std::nullopt},
      {"too tall", {"--shot", "x.png", "--size", "10x16385"}, std::nullopt},
      {"no separator", {"--shot", "x.png", "--size", "640"}, std::nullopt},
      {"signed", {"--shot", "x.png", "--size", "+640x480"}, std::nullopt},
      {"trailing junk", {"--shot", "x.png", "--size", "640x480px"}, std::nullopt},
      {"overflowing number", {"--shot", "x.png", "--size", "99999999999x1"}, std::nullopt},
      {"shot without a path", {"--shot"}, std::nullopt},
      {"empty path", {"--shot", ""}, std::nullopt},
      {"scenario without shot", {"--scenario", "file"}, std::nullopt},
      {"unknown argument", {"--fullscreen"}, std::nullopt},
      {"stray word", {"file.xlsx"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = parse_arguments(c.args);
    if (c.expected) {
      // When parsing fails, got.error() holds the message, streamed so the failing case shows why.
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, *c.expected);
    } else {
      EXPECT_FALSE(got.has_value());
    }
  }
}

struct ShotFixture : ::testing::Test {
  // The pid in the name keeps test programs running at once from sharing, and wiping, one
  // directory.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("kesp_ui_launch_test_" + std::to_string(::getpid()));
  std::vector<ShotRequest> requests;
  LaunchConfig config;

  // Window runs read the text scale from the environment and the settings file; the tests give both.
  std::optional<std::string> saved_config_home;
  std::optional<std::string> saved_text_scale;

  void SetUp() override {
    std::filesystem::remove_all(dir);
    if (const char* v = std::getenv("XDG_CONFIG_HOME")) saved_config_home = v;
    if (const char* v = std::getenv("KESP_TEXT_SCALE")) saved_text_scale = v;
    // The config home now lies under dir. A settings file therefore exists only when a test writes
    // one there, and TearDown removes it.
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    unsetenv("KESP_TEXT_SCALE");
    config.app_id = "org.kesp.Test";
    config.shot_scenarios = {"first", "second"};
    config.make_app = [] { return std::make_unique<test_support::TestApp>(); };
    // A renderer in the shape an application writes it: fresh object, layout at the image size,
    // off-screen rendering, PNG to the requested path.
    config.render_shot = [this](const ShotRequest& request) -> ShotOutcome {
      requests.push_back(request);
      // A request without an output path is answered as not requested, and nothing is written.
      if (!request.output) return ShotNotRequested{};
      // This copies text to the clipboard so a test can check where screenshot runs send clipboard
      // text.
      text_selection::clipboard_copy("from the shot");
      // With no size in the request, the renderer falls back to fallback_window_size.
      // AbsentSizeIsLeftToTheRenderer expects a 1280x800 image from it.
      const WindowSize size = request.size.value_or(fallback_window_size);
      test_support::TestApp app;
      widget::layout::LayoutTree tree;
      const Theme theme = shot_theme(request);
      LayoutCtx ctx{tree, tree.root(), theme};
      app.build_layout(ctx);
      // A layout error ends the shot with its message, before anything is drawn.
      if (auto laid = widget::layout::compute_widget_layout(tree, size.width, size.height); !laid) {
        return ShotFailed{"shot failed: " + laid.error().message};
      }
      widget::layout::BoundNodeMap bound;
      // The bound nodes are rebuilt after layout and applied at the origin, so the object has its
      // rectangle before draw_window runs.
      bound.rebuild(tree, app);
      bound.apply(tree, {0, 0});
      Scene scene;
      TextRenderer text;
      DrawCtx draw;
      app.draw_window(scene, Affine{}, text, theme, draw);
      OffscreenRenderer renderer(size.width, size.height);
      auto png = renderer.encode_png(renderer.render_resilient(scene));
      if (!png) return ShotFailed{"shot failed: " + png.error().message};
      // Missing parent directories are created, so nested output paths work in a fresh temporary
      // directory.
      std::filesystem::create_directories(request.output->parent_path());
      std::ofstream out(*request.output, std::ios::binary);
      out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
      // The stream's state after the write catches a file that could not be opened or written.
      if (!out) return ShotFailed{"shot failed: cannot write " + request.output->string()};
      return ShotWritten{};
    };
  }
  void TearDown() override {
    if (saved_config_home) setenv("XDG_CONFIG_HOME", saved_config_home->c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    if (saved_text_scale) setenv("KESP_TEXT_SCALE", saved_text_scale->c_str(), 1);
    else unsetenv("KESP_TEXT_SCALE");
    std::filesystem::remove_all(dir);
    // Shot runs turn the process clipboard on; this turns it off again so later tests start
    // without it.
    text_selection::use_process_clipboard(false);
  }

  // Reads the whole file and returns its width and height from the PNG data. A missing file gives
  // empty bytes, which png_dimensions refuses.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return png_dimensions(bytes);
  }
};

TEST_F(ShotFixture, ShotWritesAPngOfTheRequestedSizeWithoutAWindow) {
  const auto path = dir / "shots" / "a.png";
  const LaunchResult result = run(config, {"--shot", path.string(), "--size", "321x123", "--scenario", "bogus"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  ASSERT_EQ(requests.size(), 1u);
  // The scenario reaches the renderer unchanged, even when the name is not in shot_scenarios.
  EXPECT_EQ(requests[0].scenario, "bogus") << "unknown names are the renderer's to handle";
  EXPECT_EQ(png_size(path), (std::pair<std::uint32_t, std::uint32_t>{321, 123}));
  // After the run, the process clipboard is still on and holds what render_shot copied.
  EXPECT_TRUE(text_selection::uses_process_clipboard()) << "screenshot runs keep off the user's clipboard";
  EXPECT_EQ(text_selection::clipboard_paste(), "from the shot");
}

TEST_F(ShotFixture, AbsentSizeIsLeftToTheRenderer) {
  const auto path = dir / "default.png";
  EXPECT_EQ(run(config, {"--shot", path.string()}).exit_code, 0);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].size.has_value());
  EXPECT_EQ(png_size(path), (std::pair<std::uint32_t, std::uint32_t>{1280, 800}));
}

TEST_F(ShotFixture, FailuresExitNonZeroWithTheMessage) {
  config.render_shot = [](const ShotRequest&) -> ShotOutcome { return ShotFailed{"Sheets screenshot failed: disk full"}; };
  const LaunchResult failed = run(config, {"--shot", (dir / "x.png").string()});
  EXPECT_NE(failed.exit_code, 0);
  // The renderer's message is printed unchanged, followed by a newline.
  EXPECT_EQ(failed.err, "Sheets screenshot failed: disk full\n");

  const LaunchResult bad_size = run(config, {"--shot", "x.png", "--size", "0x800"});
  EXPECT_NE(bad_size.exit_code, 0);
  EXPECT_NE(bad_size.err.find("invalid size \"0x800\""), std::string::npos);
  EXPECT_NE(bad_size.err.find("Usage:"), std::string::npos) << "usage follows the error";

  const LaunchResult unknown = run(config, {"--bogus"});
  EXPECT_NE(unknown.exit_code, 0);
  EXPECT_NE(unknown.err.find("unknown argument \"--bogus\""), std::string::npos);
  EXPECT_TRUE(requests.empty()) << "the renderer is never called for bad arguments";
}

TEST_F(ShotFixture, HelpListsTheOptionsAndScenarios) {
  const LaunchResult help = run(config, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* needle :
       {"--shot PATH", "--screenshot PATH", "--scenario NAME", "--size WxH", "Scenarios: first second"}) {
    // The scenarios are listed from config.shot_scenarios, space-separated, in their order.
    EXPECT_NE(help.out.find(needle), std::string::npos) << needle;
  }
}

// What a window's object saw, copied on its way out (the launcher drops it after closing it).
struct Seen {
  int made = 0;
  int ticks = 0;
  int layouts = 0;
  int draws = 0;
  int closes = 0;
  // True when the object was closed with a non-null state pointer.
  bool closed_with_state = false;
  Rect rect;
  double layout_text_scale = 0;
  double drawn_label_width = 0;
};

// Runs the launcher's window with objects set up by `prepare`; a watchdog aborts the test program if
// the window never closes, rather than hanging CI.
LaunchResult run_window_bounded(LaunchConfig& config, Seen& seen,
                                std::function<void(test_support::TestApp&)> prepare) {
  // Each object made is counted, so a test can show that a refused launch built none.
  config.make_app = [&seen, prepare]() -> std::unique_ptr<AppObject> {
    ++seen.made;
    auto app = std::make_unique<test_support::TestApp>();
    prepare(*app);
    // seen is captured by reference, so it must outlive the run; each caller keeps it on its own
    // stack for the whole call.
    app->on_close = [&seen](const test_support::TestApp& closing) {
      seen.ticks = closing.ticks;
      seen.layouts = closing.layouts;
      seen.draws = closing.draws;
      seen.closes = closing.closes;
      seen.closed_with_state = closing.closed_with != nullptr;
      seen.rect = closing.rect();
      seen.layout_text_scale = closing.layout_text_scale;
      seen.drawn_label_width = closing.drawn_label_width;
    };
    return app;
  };
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    // With its predicate, wait_for returns false only if 60 s pass with done still false. The
    // predicate also covers spurious wakeups and a notify sent before the wait began.
    if (!finished.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) {
      std::fputs("window run did not close within 60 s\n", stderr);
      std::abort();
    }
  });
  LaunchResult result = run(config, {});
  {
    // done is set under the mutex before notifying. The watchdog therefore cannot test the
    // predicate between the store and the notify and then sleep through the notify.
    std::lock_guard lock(mutex);
    done = true;
  }
  finished.notify_all();
  // Joining before returning ensures the watchdog's references to mutex, finished and done never
  // outlive this function's frame.
  watchdog.join();
  return result;
}

TEST_F(ShotFixture, WindowRunTicksLaysOutDrawsAndClosesTheObjectWithTheState) {
  int registered = 0;
  bool registry_ready = false;
  Seen seen;
  config.register_actions = [&](app::App& app) {
    ++registered;
    // Records whether the registry was empty and no object had been made when actions were
    // registered.
    registry_ready = app.action_registry_mut().size() == 0 && seen.made == 0;
  };
  config.default_window_size = [] { return WindowSize{640, 400}; };
  const LaunchResult result = run_window_bounded(config, seen, [](auto& app) { app.close_after_ticks = 5; });
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(seen.made, 1);
  EXPECT_EQ(registered, 1);
  EXPECT_TRUE(registry_ready) << "actions are registered before the object exists";
  // close_after_ticks is 5, so the object ticks five times and then closes.
  EXPECT_EQ(seen.ticks, 5) << "ticked every frame until it asked to close";
  EXPECT_EQ(seen.layouts, 1);
  EXPECT_GE(seen.draws, 1);
  EXPECT_EQ(seen.rect, (Rect{0, 0, 640, 400})) << "laid out at the default window size";
  EXPECT_EQ(seen.closes, 1) << "closed exactly once";
  EXPECT_TRUE(seen.closed_with_state);
  EXPECT_DOUBLE_EQ(seen.layout_text_scale, 1.0);
  const auto identity = qt::current_application_identity();
  EXPECT_EQ(identity.name, "kesp_ui_tests") << "the window goes by the program's name";
  EXPECT_EQ(identity.app_id, "org.kesp.Test");
}

// The window hands its frames a wake that any thread may call, as often as it likes, while the window
// runs and after it has gone.
TEST_F(ShotFixture, TheWindowsWakeMayBeCalledFromAnyThreadAndOutlivesTheWindow) {
  Seen seen;
  std::function<void()> kept;
  const LaunchResult result = run_window_bounded(config, seen, [&](auto& app) {
    app.close_after_ticks = 4;
    app.on_tick = [&](test_support::TestApp& self) {
      // Only the second tick acts, so the wake is called while the window is still running.
      if (self.ticks != 2) return;
      kept = self.wake;
      // The thread is joined inside the tick, so all 100 wakes from another thread finish before
      // the window goes on.
      std::thread([wake = self.wake] {
        for (int i = 0; i < 100; ++i) wake();
      }).join();
    };
  });
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(seen.ticks, 4);
  ASSERT_TRUE(kept) << "the window's frames can be woken";
  // After run has returned, the kept wake is called once from a new thread and once here. The test
  // passes if neither call crashes or hangs.
  std::thread(kept).join();
  kept();
}

// The application's claim comes before any window: refused, the launch ends with its line and status 1
// and no object is made; granted, it is held until the object has closed and gone; a screenshot takes
// none.
TEST_F(ShotFixture, TheWindowsClaimComesFirstAndIsHeldUntilTheObjectIsGone) {
  Seen seen;
  int claims = 0;
  config.claim_window = [&]() -> tl::expected<std::shared_ptr<void>, std::string> {
    ++claims;
    return tl::unexpected(std::string("The workbook in /data is already open in another window"));
  };
  const LaunchResult refused = run_window_bounded(config, seen, [](auto& app) { app.close_after_ticks = 1; });
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "The workbook in /data is already open in another window\n");
  EXPECT_EQ(seen.made, 0) << "no object, no window";

  int closes_when_released = -1;
  config.claim_window = [&]() -> tl::expected<std::shared_ptr<void>, std::string> {
    ++claims;
    // The claim is a null pointer with a deleter. shared_ptr still calls the deleter when its last
    // copy goes, and the deleter records how many closes the object had by then.
    return std::shared_ptr<void>(nullptr, [&](void*) { closes_when_released = seen.closes; });
  };
  const LaunchResult granted = run_window_bounded(config, seen, [](auto& app) { app.close_after_ticks = 2; });
  EXPECT_EQ(granted.exit_code, 0) << granted.err;
  // A value of 1 means the claim was released only after the object's single close.
  EXPECT_EQ(closes_when_released, 1) << "released after the object closed";

  EXPECT_EQ(run(config, {"--shot", (dir / "shot.png").string()}).exit_code, 0);
  // The refused and granted window runs claimed once each. A third claim would mean the shot run
  // claimed too.
  EXPECT_EQ(claims, 2) << "the screenshot claimed nothing";
}

TEST_F(ShotFixture, SigtermAndSigintCloseTheWindowThroughTheObject) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    Seen seen;
    // The signal arrives while the event loop runs, as it does from a terminal or a session manager.
    const LaunchResult result = run_window_bounded(config, seen, [sig](auto& app) {
      app.on_tick = [sig](test_support::TestApp& self) {
        // No close_after_ticks is set, so only the signal sent at the third tick can end this run
        // before the watchdog does.
        if (self.ticks == 3) ::kill(::getpid(), sig);
      };
    });
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // The window may tick again between the signal and the close, so the count can exceed 3.
    EXPECT_GE(seen.ticks, 3);
    EXPECT_EQ(seen.closes, 1) << "close ran once, with the state";
    EXPECT_TRUE(seen.closed_with_state);
  }
}

TEST_F(ShotFixture, WindowStartsAtTheConfiguredTextScale) {
  const auto run_at = [&](std::optional<const char*> env) {
    if (env) setenv("KESP_TEXT_SCALE", *env, 1);
    else unsetenv("KESP_TEXT_SCALE");
    Seen seen;
    const LaunchResult result = run_window_bounded(config, seen, [](auto& app) { app.close_after_ticks = 2; });
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return seen;
  };
  const Seen plain = run_at(std::nullopt);
  std::filesystem::create_directories(dir / "config" / "kesp");
  // The file is written after the plain run and left in place. The overridden run therefore has
  // both sources and shows the environment winning.
  std::ofstream(dir / "config" / "kesp" / "settings.json") << R"({"text_scale": 1.5})";
  const Seen from_settings = run_at(std::nullopt);
  const Seen overridden = run_at("2");
  EXPECT_DOUBLE_EQ(plain.layout_text_scale, 1.0);
  EXPECT_DOUBLE_EQ(from_settings.layout_text_scale, 1.5);
  EXPECT_DOUBLE_EQ(overridden.layout_text_scale, 2.0) << "the environment overrides the settings file";
  ASSERT_GT(plain.drawn_label_width, 0);
  // The ratio of drawn label widths follows the starting scale, so text is measured and drawn at
  // the scale the window began with.
  EXPECT_NEAR(from_settings.drawn_label_width / plain.drawn_label_width, 1.5, 1e-9) << "text drawn 1.5 times larger";
  EXPECT_NEAR(overridden.drawn_label_width / plain.drawn_label_width, 2.0, 1e-9);
}

}  // namespace
