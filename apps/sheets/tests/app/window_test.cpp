// The real program in a real window: an X server of its own (Xvfb on a free display), a workbook saved
// in a private data folder, the window found by the program's process id, and a SIGTERM that closes it
// as the user would. Skipped where no X server or xdotool is installed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "doc/cells.h"
#include "doc/sheet_list.h"

extern char** environ;

namespace sheets::app {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;

bool installed(const char* program) {
  return ::access((std::string("/usr/bin/") + program).c_str(), X_OK) == 0;
}

// A child process that is killed and reaped when the test ends.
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
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // The wait status once the process ended within `limit`.
  std::optional<int> wait_for(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return status;
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

std::string run_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

TEST(Window, OpensLoadsAndClosesOnSigterm) {
  if (!installed("Xvfb") || !installed("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";

  // The X server picks a free display and writes its number to the pipe.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  Child xvfb({"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"},
             {"PATH=/usr/bin:/bin"}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  ASSERT_GT(xvfb.pid(), 0);
  std::string display_number;
  {
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    const auto end = std::chrono::steady_clock::now() + 20s;
    char c = 0;
    while (std::chrono::steady_clock::now() < end) {
      const ssize_t n = ::read(fds[0], &c, 1);
      if (n == 1 && c == '\n') break;
      if (n == 1) display_number += c;
      if (n == 0) break;
      if (n < 0) std::this_thread::sleep_for(20ms);
    }
    ::close(fds[0]);
  }
  ASSERT_FALSE(display_number.empty()) << "Xvfb did not start";
  const std::string display = ":" + display_number;

  // A saved workbook in a private data folder.
  TempFolder home;
  const auto store = home.path() / "data" / "kesp" / "sheets";
  std::filesystem::create_directories(store);
  {
    crdt::Document saved;
    ASSERT_TRUE(doc::append_sheet(saved, "Loaded", "30000000-0000-4000-8000-000000000001"));
    ASSERT_TRUE(doc::write_cell_input(saved, 0, 0, 0, "kept"));
    saved.commit();
    const auto bytes = saved.save();
    std::ofstream(store / "workbook.crdt", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::vector<std::string> env{"DISPLAY=" + display,
                               "QT_QPA_PLATFORM=xcb",
                               "HOME=" + home.path().string(),
                               "XDG_DATA_HOME=" + (home.path() / "data").string(),
                               "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
                               "XDG_STATE_HOME=" + (home.path() / "state").string(),
                               "XDG_RUNTIME_DIR=" + home.path().string(),
                               "PATH=/usr/bin:/bin"};
  for (const char* pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(pass)) env.push_back(std::string(pass) + "=" + value);
  }
  Child sheets({SHEETS_PROGRAM}, env);
  ASSERT_GT(sheets.pid(), 0);

  // The window appears.
  bool shown = false;
  const std::string search = "DISPLAY=" + display + " /usr/bin/xdotool search --onlyvisible --pid " +
                             std::to_string(sheets.pid()) + " 2>/dev/null";
  for (auto end = std::chrono::steady_clock::now() + 30s; !shown && std::chrono::steady_clock::now() < end;) {
    shown = !run_output(search).empty();
    if (!shown) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(shown) << "no window of the program appeared";
  std::this_thread::sleep_for(500ms);  // some frames: the load is polled and the workbook opens

  ASSERT_EQ(::kill(sheets.pid(), SIGTERM), 0);
  const std::optional<int> status = sheets.wait_for(30s);
  ASSERT_TRUE(status) << "the program did not close";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;

  // The file was loaded (a workbook that failed to load would have been moved aside) and still holds it.
  for (const auto& entry : std::filesystem::directory_iterator(store)) {
    EXPECT_EQ(entry.path().filename(), "workbook.crdt") << entry.path();
  }
  std::ifstream in(store / "workbook.crdt", std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto loaded = crdt::Document::load(bytes);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(doc::sheet_names(*loaded), std::vector<std::string>{"Loaded"});
  EXPECT_EQ(doc::read_cell_input(*loaded, 0, 0, 0), "kept");
}

}  // namespace
}  // namespace sheets::app
