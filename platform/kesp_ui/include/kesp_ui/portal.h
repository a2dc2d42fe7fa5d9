// The system file chooser, asked on a thread of its own. A request describes the dialog (save or open,
// title, button label, suggested name, filters) and `send` starts it and returns at once; the answer
// arrives later on the returned receiver: the chosen path, a cancellation or an error text. A receiver
// that reads as closed without an answer means the dialog's thread ended without one.
//
// Without a session bus or without a desktop portal on it, the answer is an error at once, not after a
// timeout. Dropping the receiver closes a dialog that is still open.
//
//   auto rx = kesp_ui::portal::PickRequest::open("Import spreadsheet", "Import")
//                 .thread_name("sheets-portal-import")
//                 .filter(kesp_ui::portal::FileFilter("CSV").glob("*.csv"))
//                 .all_files()
//                 .send();
//   // each frame:
//   auto r = rx.try_receive();
//   if (auto* a = std::get_if<kesp_ui::portal::PickAnswer>(&r)) ...
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <support/channel.h>

namespace kesp_ui::portal {

// A named set of file-name patterns the dialog offers as one choice.
class FileFilter {
 public:
  explicit FileFilter(std::string name) : name_(std::move(name)) {}
  FileFilter glob(std::string pattern) && {
    globs_.push_back(std::move(pattern));
    return std::move(*this);
  }

  const std::string& name() const { return name_; }
  const std::vector<std::string>& globs() const { return globs_; }
  friend bool operator==(const FileFilter&, const FileFilter&) = default;

 private:
  std::string name_;
  std::vector<std::string> globs_;
};

struct Picked {
  std::filesystem::path path;
  friend bool operator==(const Picked&, const Picked&) = default;
};
struct PickCancelled {
  friend bool operator==(PickCancelled, PickCancelled) = default;
};
struct PickFailed {
  std::string message;
  friend bool operator==(const PickFailed&, const PickFailed&) = default;
};
using PickAnswer = std::variant<Picked, PickCancelled, PickFailed>;

class PickRequest {
 public:
  enum class Mode { Save, Open };

  static PickRequest save(std::string title, std::string accept_label, std::string suggested_name);
  static PickRequest open(std::string title, std::string accept_label);

  // The name of the dialog's thread ("kesp-portal" when none is given).
  PickRequest thread_name(std::string name) &&;
  PickRequest filter(FileFilter filter) &&;
  // Adds the catch-all filter ("All files", "*").
  PickRequest all_files() &&;

  // Starts the dialog and returns at once.
  support::Receiver<PickAnswer> send() &&;

  Mode mode() const { return mode_; }
  const std::string& title() const { return title_; }
  const std::string& accept_label() const { return accept_label_; }
  const std::optional<std::string>& suggested_name() const { return suggested_name_; }
  const std::string& thread() const { return thread_name_; }
  const std::vector<FileFilter>& filters() const { return filters_; }

 private:
  PickRequest(Mode mode, std::string title, std::string accept_label, std::optional<std::string> suggested_name)
      : mode_(mode), title_(std::move(title)), accept_label_(std::move(accept_label)),
        suggested_name_(std::move(suggested_name)) {}

  Mode mode_;
  std::string title_;
  std::string accept_label_;
  std::optional<std::string> suggested_name_;
  std::string thread_name_ = "kesp-portal";
  std::vector<FileFilter> filters_;
};

}  // namespace kesp_ui::portal
