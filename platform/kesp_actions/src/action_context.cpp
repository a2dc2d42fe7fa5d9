/*
 * Merges partial action contexts and turns code identifiers into readable labels. enriched_by
 * keeps each part this context already has and takes only the absent parts from the base.
 * humanize_identifier splits with split_words, lowercases each word that is_acronym rejects, joins
 * the words with single spaces and capitalizes the first character, so "ImportCSVFile" becomes
 * "Import CSV file".
 */
#include "kesp_actions/action_context.h"

#include <vector>

namespace kesp_actions {

ActionContext ActionContext::enriched_by(const ActionContext& base) const {
  ActionContext merged = *this;
  // Presence decides, not content: a label holding an empty string is kept and the base label is
  // ignored.
  if (!merged.label) merged.label = base.label;
  if (!merged.application) merged.application = base.application;
  if (!merged.target) merged.target = base.target;
  if (!merged.origin) merged.origin = base.origin;
  return merged;
}

namespace context {
namespace {

// Only ASCII letters and digits are classified, so the bytes of a UTF-8 character count as neither
// case and pass through unchanged inside a word.
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_separator(char c) { return c == '_' || c == '-' || c == '.' || c == ' ' || c == '\t'; }
char to_lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
char to_upper(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// Splits at separators and at case changes: "aB" -> "a" "B", and the end of a run of capitals
// that is followed by a lower-case letter, "CSVFile" -> "CSV" "File".
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (is_separator(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
      continue;
    }
    if (!word.empty() && is_upper(c)) {
      char prev = word.back();
      bool next_lower = i + 1 < text.size() && is_lower(text[i + 1]);
      // A digit before a capital also ends a word: "Sheet2Name" gives "Sheet2" and "Name".
      if (is_lower(prev) || is_digit(prev) || (is_upper(prev) && next_lower)) {
        words.push_back(std::move(word));
        word.clear();
      }
    }
    word.push_back(c);
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// A word with no lower-case letter and at least two capitals keeps its case; a lone capital such
// as "A" is lowercased like any other word.
bool is_acronym(const std::string& word) {
  int capitals = 0;
  for (char c : word) {
    if (is_lower(c)) return false;
    if (is_upper(c)) ++capitals;
  }
  return capitals > 1;
}

}  // namespace

std::string humanize_identifier(std::string_view identifier) {
  std::string label;
  for (std::string& word : split_words(identifier)) {
    if (!is_acronym(word)) {
      for (char& c : word) c = to_lower(c);
    }
    if (!label.empty()) label.push_back(' ');
    label += word;
  }
  if (!label.empty()) label[0] = to_upper(label[0]);
  return label;
}

}  // namespace context
}  // namespace kesp_actions
