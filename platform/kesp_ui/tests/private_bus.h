// A private session bus for one test: a dbus-daemon started with its address printed on a pipe and
// ended (SIGTERM, then waited for) when the value goes. An empty address means it could not start.
//
// The bus activates nothing: its configuration, written to a fresh folder that goes with the bus, lists
// only an empty service folder. The system's session configuration would start whatever services are
// installed here (a real desktop portal, say) in place of a name the test serves, or leaves unserved.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kesp_ui::test_support {

class PrivateBus {
 public:
  PrivateBus() {
    if (!write_config()) return;
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string config = "--config-file=" + (folder_ / "bus.conf").string();
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(config.c_str()), const_cast<char*>("--nofork"),
                    const_cast<char*>("--print-address=1"), nullptr};
    const int spawned = posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
      pid_ = -1;
      ::close(fds[0]);
      return;
    }
    // The address is one line; give the daemon ten seconds to print it.
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (const auto nl = line.find('\n'); nl != std::string::npos) address_ = line.substr(0, nl);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  const std::string& address() const { return address_; }

 private:
  // A session bus that listens on a socket in the folder and knows no services but those its clients own.
  bool write_config() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kesp_ui_bus_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return false;
    folder_ = pattern;
    std::error_code error;
    std::filesystem::create_directory(folder_ / "services", error);
    if (error) return false;
    std::ofstream config(folder_ / "bus.conf");
    config << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n"
              "  <type>session</type>\n"
              "  <listen>unix:dir=" << folder_.string() << "</listen>\n"
              "  <auth>EXTERNAL</auth>\n"
              "  <servicedir>" << (folder_ / "services").string() << "</servicedir>\n"
              "  <policy context=\"default\">\n"
              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
              "    <allow eavesdrop=\"true\"/>\n"
              "    <allow own=\"*\"/>\n"
              "  </policy>\n";
    // The limits of the system's session bus, far above the defaults of a bare configuration (which
    // answer a burst of calls with errors).
    const std::pair<const char*, const char*> limits[] = {
        {"max_incoming_bytes", "1000000000"},        {"max_outgoing_bytes", "1000000000"},
        {"max_message_size", "1000000000"},          {"max_replies_per_connection", "50000"},
        {"max_names_per_connection", "50000"},       {"max_match_rules_per_connection", "50000"},
        {"max_completed_connections", "100000"},     {"max_connections_per_user", "100000"}};
    for (const auto& [name, value] : limits) config << "  <limit name=\"" << name << "\">" << value << "</limit>\n";
    config << "</busconfig>\n";
    return static_cast<bool>(config.flush());
  }

  std::filesystem::path folder_;
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace kesp_ui::test_support
