/*
 * Copies and pastes text through Qt's system clipboard, or through a mutex-guarded text kept in
 * the process when process-local use is switched on or no Qt GUI application exists.
 */
#include "kesp_ui/clipboard.h"

#include <atomic>
#include <mutex>

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

namespace kesp_ui::text_selection {
namespace {

std::atomic<bool> process_local{false};
std::mutex local_mutex;
std::optional<std::string> local_text;

QClipboard* system_clipboard() {
  // Returning null sends both copy and paste to the in-process text.
  if (process_local.load() || QGuiApplication::instance() == nullptr) return nullptr;
  return QGuiApplication::clipboard();
}

}  // namespace

void use_process_clipboard(bool local) { process_local.store(local); }
bool uses_process_clipboard() { return process_local.load(); }

void clipboard_copy(std::string_view text) {
  if (QClipboard* clipboard = system_clipboard()) {
    clipboard->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    return;
  }
  std::lock_guard lock(local_mutex);
  local_text = std::string(text);
}

std::optional<std::string> clipboard_paste() {
  if (QClipboard* clipboard = system_clipboard()) {
    const QString text = clipboard->text();
    // An empty system clipboard reads as no text, the same answer as the local store before
    // anything is copied.
    if (text.isEmpty()) return std::nullopt;
    return text.toStdString();
  }
  std::lock_guard lock(local_mutex);
  // Yields the last copied text, or nullopt when nothing was copied locally.
  return local_text;
}

}  // namespace kesp_ui::text_selection
