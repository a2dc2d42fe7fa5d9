/*
 * Works out the workbook file's path from XDG_DATA_HOME, then HOME, then the current user's
 * password-database entry. workbook_store_path reads both variables and consults the password
 * database only when both are unset or empty. store_path_for makes the choice itself, so any three
 * values can be passed to it directly.
 */
#include "doc/store_path.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include <crdt/document.h>

namespace sheets::doc {
namespace {

std::optional<std::string_view> non_empty(std::optional<std::string_view> text) {
  if (text && !text->empty()) return text;
  return std::nullopt;
}

std::optional<std::string_view> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

std::optional<std::string> passwd_home_folder() {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it has no size limit to report, and then a 16384-byte buffer is used.
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A lookup error, a missing entry or a null home folder all give no folder.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

}  // namespace

std::string workbook_file_name() { return "workbook." + std::string(crdt::file_extension); }

std::optional<std::filesystem::path> store_path_for(std::optional<std::string_view> xdg_data_home,
                                                    std::optional<std::string_view> home,
                                                    std::optional<std::string_view> passwd_home) {
  std::filesystem::path data_folder;
  if (auto xdg = non_empty(xdg_data_home)) {
    data_folder = std::filesystem::path(*xdg);
  } else if (auto folder = non_empty(home) ? non_empty(home) : non_empty(passwd_home)) {
    data_folder = std::filesystem::path(*folder) / ".local" / "share";
  } else {
    return std::nullopt;
  }
  return data_folder / "kesp" / "sheets" / workbook_file_name();
}

std::optional<std::filesystem::path> workbook_store_path() {
  auto xdg = environment("XDG_DATA_HOME");
  auto home = environment("HOME");
  if (non_empty(xdg) || non_empty(home)) return store_path_for(xdg, home, std::nullopt);
  auto passwd = passwd_home_folder();
  return store_path_for(std::nullopt, std::nullopt,
                        passwd ? std::optional<std::string_view>(*passwd) : std::nullopt);
}

}  // namespace sheets::doc
