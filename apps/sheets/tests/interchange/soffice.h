// Runs LibreOffice headless to convert files, for the interoperability tests.
//
// `find_soffice` looks for the program on PATH (or takes SHEETS_SOFFICE when it is set); tests call
// GTEST_SKIP when it is absent. `convert` runs one conversion with a private user profile (never the
// user's own), in its own process group, and kills the group when the time bound passes.
//
//   auto soffice = find_soffice();
//   if (!soffice) GTEST_SKIP() << kSofficeMissing;
//   auto out = convert(*soffice, dir / "in.csv", "xlsx", dir);   // dir / "in.xlsx" or a failure text
//   auto csv = convert_all(*soffice, {dir / "a.xlsx", dir / "b.ods"}, kCsvRawValues, dir);  // a.csv, b.csv
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <tl/expected.hpp>

extern char** environ;

namespace sheets::interchange::testing {

inline constexpr std::string_view kSofficeMissing =
    "LibreOffice (soffice) is not installed; interoperability test skipped";

// The first sheet as CSV in UTF-8 with "," and '"', cell contents not as shown (numbers keep their
// digits; dates, times, percentages and currencies still carry their format's form, "2024-03-05",
// "10:30", "50%", "$5").
inline const std::string kCsvRawValues = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false";

inline std::optional<std::filesystem::path> find_soffice() {
  namespace fs = std::filesystem;
  if (const char* forced = std::getenv("SHEETS_SOFFICE"); forced != nullptr && *forced != '\0') {
    std::error_code ec;
    if (fs::is_regular_file(forced, ec)) return fs::path(forced);
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string_view dirs = path == nullptr ? "/usr/bin:/usr/local/bin" : path;
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
    if (dir.empty()) continue;
    for (const char* name : {"soffice", "libreoffice"}) {
      const fs::path candidate = fs::path(dir) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  return std::nullopt;
}

// A user profile private to this process, made on first use and removed at exit. LibreOffice builds it
// on its first start (a few seconds); later conversions in the same process reuse it.
inline const std::filesystem::path& private_profile() {
  struct Profile {
    std::filesystem::path dir;
    Profile() {
      std::string pattern = (std::filesystem::temp_directory_path() / "sheets-soffice-XXXXXX").string();
      if (::mkdtemp(pattern.data()) != nullptr) dir = pattern;
    }
    ~Profile() {
      std::error_code ec;
      if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
  };
  static const Profile profile;
  return profile.dir;
}

// Converts each input into `outdir` with `format` ("xlsx", "ods", "csv", or a filter text such as
// `kCsvRawValues`) in one run of the program (a start costs seconds, so convert files together); the
// results are outdir / (input's stem + "." + the format's extension), in the order of the inputs. Fails
// with a text when the program cannot start, exits with an error, passes `timeout` (its process group is
// then killed) or leaves an output missing.
inline tl::expected<std::vector<std::filesystem::path>, std::string> convert_all(
    const std::filesystem::path& soffice, const std::vector<std::filesystem::path>& inputs, const std::string& format,
    const std::filesystem::path& outdir, std::chrono::seconds timeout = std::chrono::seconds(300)) {
  namespace fs = std::filesystem;
  const fs::path& profile = private_profile();
  if (profile.empty()) return tl::unexpected(std::string("cannot create a LibreOffice profile folder"));
  const std::string extension = format.substr(0, format.find(':'));
  std::vector<fs::path> outputs;
  std::error_code ec;
  for (const fs::path& input : inputs) {
    outputs.push_back(outdir / (input.stem().string() + "." + extension));
    fs::remove(outputs.back(), ec);
  }

  std::vector<std::string> args{soffice.string(),
                                "-env:UserInstallation=file://" + profile.string(),
                                "--headless",
                                "--norestore",
                                "--nolockcheck",
                                "--convert-to",
                                format,
                                "--outdir",
                                outdir.string()};
  for (const fs::path& input : inputs) args.push_back(input.string());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) return tl::unexpected("cannot start " + soffice.string() + ": " + std::strerror(spawned));

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) return tl::unexpected(std::string("lost the LibreOffice process"));
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return tl::unexpected("LibreOffice did not finish converting in " + std::to_string(timeout.count()) + " s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Helpers of the program left in its group are not needed once it has exited.
  ::kill(-pid, SIGKILL);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return tl::unexpected(std::string("LibreOffice failed to convert"));
  }
  for (const fs::path& output : outputs) {
    if (!fs::is_regular_file(output, ec)) return tl::unexpected("LibreOffice wrote no " + output.filename().string());
  }
  return outputs;
}

// One input.
inline tl::expected<std::filesystem::path, std::string> convert(
    const std::filesystem::path& soffice, const std::filesystem::path& input, const std::string& format,
    const std::filesystem::path& outdir, std::chrono::seconds timeout = std::chrono::seconds(300)) {
  auto outputs = convert_all(soffice, std::vector<std::filesystem::path>{input}, format, outdir, timeout);
  if (!outputs) return tl::unexpected(std::move(outputs.error()));
  return outputs->front();
}

}  // namespace sheets::interchange::testing
