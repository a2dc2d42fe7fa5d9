// A desktop of a test's own for the real program: an X server on a free display (Xvfb), a private
// session bus and, on it, the accessibility bus that screen readers use. Every process is a child that
// is ended (SIGTERM, then SIGKILL) and reaped when the test ends; every wait is for something that can
// be seen, with a generous bound.
//
//   DesktopSession desktop(home);
//   ASSERT_TRUE(desktop.start_x_server());
//   ASSERT_TRUE(desktop.start_session_bus(true));   // with the accessibility bus, switched on
//   Child program({SHEETS_PROGRAM}, desktop.environment());
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sheets::app::testing {

using Clock = std::chrono::steady_clock;

inline bool executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// Polls `done` every 100 ms until it holds or `limit` has passed.
inline bool wait_until(const std::function<bool()>& done, Clock::duration limit) {
  for (const auto end = Clock::now() + limit;;) {
    if (done()) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The standard output of a shell command.
inline std::string run_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// A child process that is ended and reaped when the value goes: asked first (SIGTERM), so that an X
// server removes its lock and socket, and killed when it does not end.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        const posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (::posix_spawn(&pid_, args[0], actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ <= 0 || reaped_) return;
    ::kill(pid_, SIGTERM);
    if (wait_for(std::chrono::seconds(10))) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }
  bool running() {
    if (!reaped_ && ::waitpid(pid_, nullptr, WNOHANG) == pid_) reaped_ = true;
    return !reaped_;
  }
  // The wait status once the process ended within `limit`.
  std::optional<int> wait_for(Clock::duration limit) {
    int status = 0;
    const bool ended = wait_until([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
    if (!ended) return std::nullopt;
    reaped_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// Starts `argv` with its standard output (or the descriptor `fd`) on a pipe and reads the first line it
// writes there, within `limit`; empty when none came.
inline std::string first_line_of(std::unique_ptr<Child>& child, const std::vector<std::string>& argv,
                                 const std::vector<std::string>& env, int fd, Clock::duration limit) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The reading end is closed first: it may be the very descriptor the child writes to.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_adddup2(&actions, fds[1], fd);
  child = std::make_unique<Child>(argv, env, &actions);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string line;
  pollfd p{fds[0], POLLIN, 0};
  const auto end = Clock::now() + limit;
  while (line.find('\n') == std::string::npos && Clock::now() < end) {
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  const auto nl = line.find('\n');
  return nl == std::string::npos ? std::string{} : line.substr(0, nl);
}

class DesktopSession {
 public:
  // `home` is the private home folder: data, configuration and runtime folders go below it.
  explicit DesktopSession(std::filesystem::path home) : home_(std::move(home)) {
    std::filesystem::permissions(home_, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  }

  // An X server on a free display that answers there. Servers started at the same moment by other
  // tests may race for a display; one that does not answer on the display it reported is replaced.
  bool start_x_server() {
    for (int attempt = 0; attempt < 3 && display_.empty(); ++attempt) {
      xvfb_.reset();
      const std::string number = first_line_of(
          xvfb_, {"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"},
          {"PATH=/usr/bin:/bin"}, 3, std::chrono::seconds(60));
      if (number.empty()) continue;
      const std::string probe = "DISPLAY=:" + number + " /usr/bin/xdotool getdisplaygeometry 2>/dev/null";
      if (wait_until([&] { return !xvfb_->running() || !run_output(probe).empty(); }, std::chrono::seconds(60)) &&
          xvfb_->running()) {
        display_ = ":" + number;
      }
    }
    return !display_.empty();
  }

  // A private session bus; with `accessibility`, also the accessibility bus, started through the
  // session bus as a desktop starts it and switched on as a screen reader does.
  bool start_session_bus(bool accessibility) {
    bus_address_ = first_line_of(bus_, {"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"},
                                 base_environment(), STDOUT_FILENO, std::chrono::seconds(30));
    if (bus_address_.empty()) return false;
    if (!accessibility) return true;
    const std::string send = shell_environment() + " /usr/bin/dbus-send --session --print-reply --dest=org.a11y.Bus ";
    const bool launched = wait_until(
        [&] {
          return run_output(send + "/org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null").find("unix:") !=
                 std::string::npos;
        },
        std::chrono::seconds(60));
    if (!launched) return false;
    run_output(send + "/org/a11y/bus org.freedesktop.DBus.Properties.Set string:org.a11y.Status "
                      "string:IsEnabled variant:boolean:true >/dev/null 2>&1");
    return true;
  }

  const std::string& display() const { return display_; }
  const std::string& bus_address() const { return bus_address_; }

  // The environment of a program on this desktop.
  std::vector<std::string> environment() const {
    std::vector<std::string> env = base_environment();
    // Without a bus of its own, a session bus address that names nothing: without one, libdbus would try
    // to start a bus through the X server once the window has the focus, and leaks a read buffer on that
    // path.
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" +
                  (bus_address_.empty() ? "unix:path=" + (home_ / "no-bus").string() : bus_address_));
    env.push_back("QT_QPA_PLATFORM=xcb");
    for (const char* pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(pass)) env.push_back(std::string(pass) + "=" + value);
    }
    return env;
  }
  // The same, as assignments in front of a shell command.
  std::string shell_environment() const {
    std::string out;
    for (const std::string& e : environment()) {
      const auto eq = e.find('=');
      out += e.substr(0, eq + 1) + "'" + e.substr(eq + 1) + "' ";
    }
    return out;
  }

 private:
  std::vector<std::string> base_environment() const {
    const std::string home = home_.string();
    std::vector<std::string> env{"HOME=" + home,
                                 "XDG_DATA_HOME=" + home + "/data",
                                 "XDG_CONFIG_HOME=" + home + "/config",
                                 "XDG_STATE_HOME=" + home + "/state",
                                 "XDG_CACHE_HOME=" + home + "/cache",
                                 "XDG_RUNTIME_DIR=" + home,
                                 // Settings read by the accessibility bus stay in memory: no settings
                                 // service is started on the bus.
                                 "GSETTINGS_BACKEND=memory",
                                 "PATH=/usr/bin:/bin"};
    if (!display_.empty()) env.push_back("DISPLAY=" + display_);
    return env;
  }

  std::filesystem::path home_;
  // Ended in the reverse order: the bus (and the accessibility bus with it) before the X server.
  std::unique_ptr<Child> xvfb_;
  std::unique_ptr<Child> bus_;
  std::string display_;
  std::string bus_address_;
};

}  // namespace sheets::app::testing
