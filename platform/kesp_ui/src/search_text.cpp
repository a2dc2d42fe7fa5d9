// Normalising, tokenising and cutting search text into grams, and the action text of a result.
#include <algorithm>
#include <unordered_set>

#include <QList>
#include <QString>

#include "kesp_ui/search_catalog.h"
#include "utf8.h"

namespace kesp_ui::search {
namespace {

constexpr std::string_view kActionMarker = "\x01" "action" "\x1F";

std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const support::Utf8Char c = support::utf8_char_at(text, i);
    out.push_back(c.scalar);
    i += c.length;
  }
  return out;
}

}  // namespace

std::string normalize_search_text(std::string_view text) {
  std::string out;
  normalize_search_text(text, out);
  return out;
}

void normalize_search_text(std::string_view text, std::string& out) {
  out.clear();
  // Plain ASCII, the common case, needs neither decomposition nor Unicode folding: letters and digits
  // stay (lowered), everything else separates.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    out.reserve(text.size());
    bool pending_space = false;
    for (const char c : text) {
      const bool digit = c >= '0' && c <= '9';
      const bool upper = c >= 'A' && c <= 'Z';
      if (!digit && !upper && !(c >= 'a' && c <= 'z')) {
        pending_space = !out.empty();
        continue;
      }
      if (pending_space) out.push_back(' ');
      pending_space = false;
      out.push_back(upper ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return;
  }
  // Qt reads a stray byte as U+FFFD, which is neither a letter nor a digit.
  const QString decomposed =
      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).normalized(QString::NormalizationForm_KD);
  QString kept;
  kept.reserve(decomposed.size());
  bool pending_space = false;
  for (const uint c : decomposed.toUcs4()) {
    const char32_t scalar = static_cast<char32_t>(c);
    const QChar::Category category = QChar::category(scalar);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing) continue;
    if (!QChar::isLetterOrNumber(scalar)) {
      pending_space = !kept.isEmpty();
      continue;
    }
    if (pending_space) kept.append(u' ');
    pending_space = false;
    kept.append(QStringView(QChar::fromUcs4(scalar)));
  }
  // Folded once the marks are gone, so that a decomposed capital ("İ" is "I" and a dot) folds too. Qt
  // folds one character to one; the sharp s, whose full folding is "ss", is the common exception.
  const QByteArray bytes = kept.toCaseFolded().replace(QChar(0x00df), QStringLiteral("ss")).toUtf8();
  out.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::vector<std::string> index_tokens(std::string_view normalized) {
  std::vector<std::string> out;
  std::unordered_set<std::string_view> seen;
  std::size_t start = 0;
  while (start <= normalized.size()) {
    const std::size_t end = std::min(normalized.find(' ', start), normalized.size());
    const std::string_view token = normalized.substr(start, end - start);
    if (!token.empty() && seen.insert(token).second) out.emplace_back(token);
    start = end + 1;
  }
  return out;
}

std::vector<std::uint64_t> index_grams(std::string_view normalized) {
  std::vector<std::uint64_t> out;
  std::unordered_set<std::uint64_t> seen;
  const std::u32string chars = decode(normalized);
  std::size_t run = 0;  // characters of the current token so far
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] == U' ') {
      run = 0;
      continue;
    }
    if (++run < 3) continue;
    const std::uint64_t gram = (std::uint64_t{chars[i - 2]} << 42) | (std::uint64_t{chars[i - 1]} << 21) | chars[i];
    if (seen.insert(gram).second) out.push_back(gram);
  }
  return out;
}

std::string action_text(const kesp_actions::ActionAddress& address) {
  std::string out(kActionMarker);
  out += address.encode();
  return out;
}

}  // namespace kesp_ui::search

namespace kesp_ui::search::provider {

std::optional<kesp_actions::ActionAddress> SearchResult::action_address() const {
  if (!std::string_view(action).starts_with(kActionMarker)) return std::nullopt;
  auto decoded = kesp_actions::ActionAddress::decode(std::string_view(action).substr(kActionMarker.size()));
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

}  // namespace kesp_ui::search::provider
