// The real program reached over the session bus as the rest of the desktop reaches it: a private bus
// daemon, a private home, the program on the off-screen platform, and dbus-send as the caller. It
// dispatches an action, lists resources, runs an export through the operation lifecycle and cancels
// another, searches for the value it wrote and opens the hit, and reads and activates the
// accessibility tree. Skipped where dbus-daemon or dbus-send is not installed.
//
// Every wait is for something the test can see over the bus or on disk, with a generous bound.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app_fixture.h"

extern char** environ;

namespace sheets::app {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;
using Clock = std::chrono::steady_clock;

bool installed(const char* program) { return ::access((std::string("/usr/bin/") + program).c_str(), X_OK) == 0; }

bool wait_until(const std::function<bool()>& done, Clock::duration limit) {
  for (const auto end = Clock::now() + limit;;) {
    if (done()) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(100ms);
  }
}

std::vector<char*> c_strings(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (const auto& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

// A child process whose standard output the test reads; asked to end (SIGTERM, then SIGKILL) and
// reaped when the value goes.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const auto args = c_strings(argv);
    const auto envp = c_strings(env);
    if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (out_ >= 0) ::close(out_);
    if (pid_ <= 0 || ended_) return;
    ::kill(pid_, SIGTERM);
    if (wait_for(20s)) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  pid_t pid() const { return pid_; }
  std::optional<int> wait_for(Clock::duration limit) {
    int status = 0;
    if (!wait_until([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit)) return std::nullopt;
    ended_ = true;
    return status;
  }
  // Standard output until it ends or `stop` holds for what was read, within `limit`.
  std::string read(Clock::duration limit, const std::function<bool(const std::string&)>& stop) {
    std::string text;
    pollfd p{out_, POLLIN, 0};
    for (const auto end = Clock::now() + limit; Clock::now() < end && !stop(text);) {
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool ended_ = false;
};

// The texts of a dbus-send reply's strings and the words of its other values, in order.
std::vector<std::string> reply_values(const std::string& reply) {
  std::vector<std::string> values;
  std::istringstream lines(reply);
  for (std::string line; std::getline(lines, line);) {
    const auto start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    line = line.substr(start);
    if (line.starts_with("string \"") && line.ends_with('"')) {
      values.push_back(line.substr(8, line.size() - 9));
    } else if (line.starts_with("boolean ")) {
      values.push_back(line.substr(8));
    }
  }
  return values;
}

// The name box's value in the tree's JSON text (a node's keys come in alphabetical order: its id, then
// its value).
std::string name_box_value(const std::string& json) {
  const auto node = json.find(R"("id":"sheets.name-box")");
  if (node == std::string::npos) return "";
  const auto value = json.find(R"("value":")", node);
  if (value == std::string::npos) return "";
  const auto start = value + 9;
  return json.substr(start, json.find('"', start) - start);
}

class RealProgramOnTheBus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!installed("dbus-daemon") || !installed("dbus-send")) GTEST_SKIP() << "dbus-daemon or dbus-send is not installed";
    bus_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"},
        std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + home_.path().string()});
    const std::string printed = bus_->read(20s, [](const std::string& t) { return t.find('\n') != std::string::npos; });
    ASSERT_NE(printed.find('\n'), std::string::npos) << "the bus daemon printed no address";
    address_ = printed.substr(0, printed.find('\n'));

    const std::string home = home_.path().string();
    std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "HOME=" + home, "XDG_DATA_HOME=" + home + "/data",
                                 "XDG_CONFIG_HOME=" + home + "/config", "XDG_STATE_HOME=" + home + "/state",
                                 "XDG_RUNTIME_DIR=" + home, "DBUS_SESSION_BUS_ADDRESS=" + address_,
                                 "PATH=/usr/bin:/bin", "TZ=UTC"};
    for (const char* pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(pass)) env.push_back(std::string(pass) + "=" + value);
    }
    std::filesystem::permissions(home_.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    sheets_ = std::make_unique<Child>(std::vector<std::string>{SHEETS_PROGRAM}, env);
    ASSERT_GT(sheets_->pid(), 0);
  }

  void TearDown() override {
    if (!sheets_) return;
    // SIGTERM closes the window as the user would; the program ends on its own.
    ::kill(sheets_->pid(), SIGTERM);
    const auto status = sheets_->wait_for(60s);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  }

  // One call; the reply's values, or nothing when the call failed.
  std::optional<std::vector<std::string>> call(const std::string& method, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv{"/usr/bin/dbus-send", "--session", "--print-reply", "--reply-timeout=20000",
                                  "--dest=so.kesp.sheets", "/so/kesp/sheets", method};
    argv.insert(argv.end(), args.begin(), args.end());
    Child sender(argv, {"DBUS_SESSION_BUS_ADDRESS=" + address_, "PATH=/usr/bin:/bin"});
    const std::string reply = sender.read(30s, [](const std::string&) { return false; });
    const auto status = sender.wait_for(30s);
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
    return reply_values(reply);
  }

  static std::string bytes(std::string_view text) {
    std::string out = "array:byte:";
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (i > 0) out += ',';
      out += std::to_string(static_cast<unsigned char>(text[i]));
    }
    return out;
  }

  // The values of a call repeated every 100 ms until `done` holds for them.
  std::vector<std::string> call_until(const std::string& method, const std::vector<std::string>& args,
                                      const std::function<bool(const std::vector<std::string>&)>& done) {
    std::vector<std::string> last;
    wait_until(
        [&] {
          const auto values = call(method, args);
          if (!values) return false;
          last = *values;
          return done(last);
        },
        90s);
    return last;
  }

  static bool contains(const std::vector<std::string>& values, std::string_view text) {
    return std::any_of(values.begin(), values.end(), [&](const std::string& v) { return v.find(text) != std::string::npos; });
  }

  TempFolder home_;
  TempFolder files_;
  std::unique_ptr<Child> bus_;
  std::string address_;
  std::unique_ptr<Child> sheets_;
};

TEST_F(RealProgramOnTheBus, ActionsOperationsSearchAndAccessibility) {
  // Resources: once the workbook is open, its first sheet with its actions.
  const auto listed = call_until("so.kesp.Actions.ListResources", {},
                                 [](const auto& v) { return contains(v, "sheets.sheet:"); });
  ASSERT_TRUE(contains(listed, "sheets.workbook#new-sheet"));
  std::string sheet_id;
  for (const std::string& v : listed) {
    if (v.starts_with("sheets.sheet:") && v.ends_with("#open")) sheet_id = v.substr(13, v.size() - 13 - 5);
  }
  ASSERT_FALSE(sheet_id.empty());

  // An action: a value written into C5.
  const std::string write = R"({"SetCells":{"sheet":0,"sheet_id":")" + sheet_id +
                            R"(","cells":[{"raw":"Quarterly revenue","col":2,"row":4}]}})";
  EXPECT_EQ(call("so.kesp.Actions.DispatchAction", {"string:sheets.action", bytes(write)}),
            (std::vector<std::string>{"done", ""}));

  // Search finds it once the window's refresh has put it into the catalog; opening the hit moves the
  // active cell there.
  const std::string key = "sheets.cell:" + sheet_id + ":2:4";
  const auto hits = call_until("so.kesp.Search.Search", {"string:revenue"}, [&](const auto& v) { return contains(v, key); });
  ASSERT_GE(hits.size(), 5u);
  ASSERT_EQ(hits[0], key);
  EXPECT_EQ(hits[1], "Sheet cells");
  EXPECT_EQ(hits[2], "Sheet1!C5");
  EXPECT_EQ(hits[3], "Quarterly revenue");
  EXPECT_EQ(call("so.kesp.Search.OpenHit", {"string:" + hits[0], "string:" + hits[4]}),
            (std::vector<std::string>{"opened", ""}));
  const auto tree = call_until("so.kesp.Accessibility.Tree", {},
                               [](const auto& v) { return v.size() == 1 && name_box_value(v[0]) == "C5"; });
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(name_box_value(tree[0]), "C5") << tree[0];
  EXPECT_NE(tree[0].find(R"("id":"sheets.new-sheet")"), std::string::npos);

  // An export through the lifecycle: begun, then finished once its file is ready.
  const std::string csv = (files_.path() / "out.csv").string();
  const std::string id = bytes(std::string(16, '\x05'));
  EXPECT_EQ(call("so.kesp.Actions.BeginOperation",
                 {id, "string:Effect", "string:sheets.operation", bytes(R"({"ExportCsv":[")" + csv + R"("]})")}),
            (std::vector<std::string>{"pending", ""}));
  const auto finished = call_until("so.kesp.Actions.FinishOperation", {id}, [](const auto& v) { return !v.empty() && v[0] != "none"; });
  ASSERT_FALSE(finished.empty());
  EXPECT_EQ(finished[0], "succeeded");
  std::ifstream exported(csv);
  const std::string content((std::istreambuf_iterator<char>(exported)), std::istreambuf_iterator<char>());
  EXPECT_NE(content.find("Quarterly revenue"), std::string::npos) << content;

  // Another, cancelled at once: no file.
  const std::string xlsx = (files_.path() / "out.xlsx").string();
  const std::string other = bytes(std::string(16, '\x06'));
  EXPECT_EQ(call("so.kesp.Actions.BeginOperation",
                 {other, "string:Effect", "string:sheets.operation", bytes(R"({"ExportXlsx":[")" + xlsx + R"("]})")}),
            (std::vector<std::string>{"pending", ""}));
  const auto cancelled = call("so.kesp.Actions.CancelOperation", {other});
  ASSERT_TRUE(cancelled);
  ASSERT_FALSE(cancelled->empty());
  EXPECT_EQ((*cancelled)[0], "cancelled");

  // The accessibility tree's add-sheet button, activated by its id: a second sheet appears.
  EXPECT_EQ(call("so.kesp.Accessibility.Activate", {"string:sheets.new-sheet", "string:activate"}),
            (std::vector<std::string>{"true"}));
  const auto after = call_until("so.kesp.Actions.ListResources", {}, [](const auto& v) {
    return std::count_if(v.begin(), v.end(), [](const std::string& s) { return s.starts_with("sheets.sheet:") && s.ends_with("#open"); }) == 2;
  });
  EXPECT_TRUE(contains(after, "Sheet2"));
  // The cancelled export leaves nothing behind: a worker that had started has its file removed when its
  // result comes back.
  const auto only_the_finished_export = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(files_.path())) names.push_back(entry.path().filename());
    return names == std::vector<std::string>{"out.csv"};
  };
  EXPECT_TRUE(wait_until(only_the_finished_export, 90s));
}

}  // namespace
}  // namespace sheets::app
