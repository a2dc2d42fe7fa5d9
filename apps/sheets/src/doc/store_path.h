// Where the workbook file lives: data folder / "kesp" / "sheets" / "workbook.crdt".
//
// The data folder is "XDG_DATA_HOME" when it is set and not empty, taken as it is (a relative value
// stores the workbook relative to the working directory); otherwise the per-user data folder, which on
// Linux is $HOME/.local/share, with the home folder from the password database when HOME is unset or
// empty. Without any of these there is no store path.
//
//   workbook_store_path()   // "/home/ann/.local/share/kesp/sheets/workbook.crdt"
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sheets::doc {

// The text shown when there is no store path.
inline constexpr std::string_view kNoDataFolderText = "no per-user data directory is available";

// "workbook." followed by the document library's file extension.
std::string workbook_file_name();

// The pure rule behind `workbook_store_path`: each argument is absent when the variable is unset or
// the password database has no home folder.
std::optional<std::filesystem::path> store_path_for(std::optional<std::string_view> xdg_data_home,
                                                    std::optional<std::string_view> home,
                                                    std::optional<std::string_view> passwd_home);

// Reads the process environment and the password database.
std::optional<std::filesystem::path> workbook_store_path();

}  // namespace sheets::doc
