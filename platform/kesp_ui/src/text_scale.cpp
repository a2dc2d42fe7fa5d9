/*
 * Works out the starting text scale: a number from an override string, else the "text_scale" entry
 * of a JSON settings file, else 1, clamped by the text renderer's rule in every case.
 */
#include "text_scale.h"

#include <charconv>
#include <cstdlib>
#include <string>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <settings_store/settings_path.h>

#include "kesp_ui/text_renderer.h"

namespace kesp_ui {
namespace {

std::optional<double> parse_number(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc{} || ptr != end || text.empty()) return std::nullopt;
  return value;
}

std::optional<double> settings_text_scale(const std::filesystem::path& file) {
  const std::optional<std::string> text = settings_store::read_settings_text(file);
  if (!text) return std::nullopt;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text->data(), static_cast<qsizetype>(text->size())));
  // An unreadable file, JSON that is not an object, or a missing or non-numeric entry all mean no
  // setting.
  if (!doc.isObject()) return std::nullopt;
  const QJsonValue value = doc.object().value(QStringLiteral("text_scale"));
  if (!value.isDouble()) return std::nullopt;
  return value.toDouble();
}

}  // namespace

double text_scale_from(std::optional<std::string_view> override_value,
                       const std::optional<std::filesystem::path>& settings_file) {
  std::optional<double> scale;
  // An override that does not parse is skipped rather than fatal, and the settings file decides
  // instead.
  if (override_value) scale = parse_number(*override_value);
  if (!scale && settings_file) scale = settings_text_scale(*settings_file);
  return TextRenderer::clamp_text_scale(scale.value_or(1.0));
}

double startup_text_scale() {
  const char* env = std::getenv(text_scale_variable);
  std::optional<std::string_view> override_value;
  // An unset variable means no override.
  if (env != nullptr) override_value = std::string_view(env);
  return text_scale_from(override_value, settings_store::settings_path());
}

}  // namespace kesp_ui
