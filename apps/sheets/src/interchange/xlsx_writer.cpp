/*
 * Turns interchange sheets into an XLSX file with libxlsxwriter, then patches the written archive
 * where the library's output falls short. export_xlsx runs under a thread-local C locale and
 * derives the worksheet names once with xlsx_sheet_names. It writes each row's cells by kind,
 * sharing one format object per number-format code. Formula cells whose cached result is a boolean
 * or an XLSX error are written as text results and collected per sheet. After the workbook is
 * closed, mark_typed_results reopens the file with libzip and rewrites only those worksheets' XML
 * through mark_typed_result_cells; the file exists only after the close, so the patch must come
 * second.
 */
#include "interchange/xlsx_writer.h"

#include <locale.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <fmt/format.h>

#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "formula/text_case.h"
#include "formula/text_chars.h"
#include "interchange/xml_text.h"
#include "model/ascii.h"
#include "model/cell_ref.h"

namespace sheets::interchange {
namespace {

using model::NumberFormatKind;

// Characters a worksheet name may not hold; sanitize_sheet_name turns each of them into "_".
constexpr std::string_view kForbiddenNameChars = "[]:*?/\\";

struct CurrencyCode {
  model::Currency currency;
  std::string_view code;
};
// The number-format code for each currency. CAD and AUD share the USD code, and a currency not
// listed here falls back to the first entry in xlsx_number_format.
constexpr CurrencyCode kCurrencyCodes[] = {
    {model::Currency::USD, "$#,##0.00"},         {model::Currency::EUR, "#,##0.00 \u20ac"},
    {model::Currency::GBP, "\u00a3#,##0.00"},    {model::Currency::JPY, "\u00a5#,##0"},
    {model::Currency::CHF, "#,##0.00 \"CHF\""}, {model::Currency::CAD, "$#,##0.00"},
    {model::Currency::AUD, "$#,##0.00"},         {model::Currency::CNY, "\u00a5#,##0.00"},
    {model::Currency::INR, "\u20b9#,##0.00"},
};

// Runs the export under the C locale on this thread only: the library formats numbers with printf.
class CLocaleScope {
 public:
  // newlocale can fail and return null; then the thread keeps its locale and the destructor does
  // nothing.
  CLocaleScope() : c_locale_(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr))) {
    if (c_locale_ != static_cast<locale_t>(nullptr)) previous_ = uselocale(c_locale_);
  }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;
  ~CLocaleScope() {
    if (c_locale_ == static_cast<locale_t>(nullptr)) return;
    // The thread's earlier locale is restored before the C locale is freed, because a locale still
    // in use on the thread must not be freed.
    uselocale(previous_);
    freelocale(c_locale_);
  }

 private:
  locale_t c_locale_;
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

// Frees a workbook that was not closed: an abandoned export writes nothing more (the worker removes the
// file).
struct WorkbookHandle {
  // Owned until close() hands it to the library; null means nothing is left to free.
  lxw_workbook* workbook = nullptr;
  WorkbookHandle() = default;
  WorkbookHandle(const WorkbookHandle&) = delete;
  WorkbookHandle& operator=(const WorkbookHandle&) = delete;
  ~WorkbookHandle() {
    if (workbook != nullptr) lxw_workbook_free(workbook);
  }
  // The pointer is cleared before the result is returned, so the destructor never frees a workbook
  // that workbook_close has already been given.
  lxw_error close() {
    lxw_error error = workbook_close(workbook);
    workbook = nullptr;
    return error;
  }
};

// Keeps the first `count` characters as formula::char_slice counts them.
std::string first_chars(std::string_view text, std::size_t count) {
  return std::string(formula::char_slice(text, 0, count));
}

std::string library_error(lxw_error error) { return lxw_strerror(error); }

// A cell text as the library is given it: safe for XML, a literal "_xHHHH_" kept from being read as an
// escape (the library does not escape texts that look like escapes), and a carriage return escaped
// (an XML reader would read it as a line feed).
std::string xlsx_text(std::string_view text) {
  std::string out = escape_xlsx_literals(xml_safe_text(text));
  // Searching again from the same position is enough because the replacement holds no carriage
  // return; "a\rb" becomes "a_x000D_b".
  for (std::size_t at = out.find('\r'); at != std::string::npos; at = out.find('\r', at)) out.replace(at, 1, "_x000D_");
  return out;
}

// The error value of a formula whose result is one that XLSX knows (#DIV/0!, #N/A, ...); the system's
// own #CYCLE! and #ERROR! have no XLSX form and stay texts.
std::optional<std::string_view> xlsx_error_value(const doc::InterchangeCell& cell) {
  if (!cell.error || *cell.error == model::FormulaError::Cycle || *cell.error == model::FormulaError::Error) {
    return std::nullopt;
  }
  return model::error_text(*cell.error);
}

struct ZipDiscard {
  // Deleter for an archive that is abandoned: zip_discard drops every pending change, so the file
  // on disk stays as it was.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

// The whole of one entry of an archive this process has just written.
tl::expected<std::string, std::string> read_written_entry(zip_t* archive, zip_uint64_t index) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  // The buffer is sized once from the stat, so the size must be known before reading.
  if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
    return tl::unexpected(std::string(zip_strerror(archive)));
  }
  std::string bytes(static_cast<std::size_t>(stat.size), '\0');
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (file == nullptr) return tl::unexpected(std::string(zip_strerror(archive)));
  const zip_int64_t n = zip_fread(file, bytes.data(), bytes.size());
  zip_fclose(file);
  // A failed or short read, such as 100 bytes of a 120-byte entry, fails instead of returning part
  // of the entry.
  if (n < 0 || static_cast<zip_uint64_t>(n) != stat.size) return tl::unexpected(std::string(zip_strerror(archive)));
  return bytes;
}

// The library writes every formula result that is not a number as a text (t="str"); the formulas with
// a boolean or an error result are given their own type in the worksheets it wrote.
tl::expected<void, std::string> mark_typed_results(const std::filesystem::path& path,
                                                   const std::vector<TypedResults>& sheets) {
  int code = 0;
  // Any early return below discards the archive, so the file keeps the library's output unchanged.
  std::unique_ptr<zip_t, ZipDiscard> archive(zip_open(path.c_str(), 0, &code));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    return tl::unexpected(std::move(message));
  }
  // libzip reads the new contents when the archive is closed: they stay here until then.
  std::vector<std::unique_ptr<std::string>> rewritten;
  // Sheet s is looked up as sheet{s+1}.xml, which follows the order export_xlsx added the
  // worksheets in. Sheets with no typed results are left untouched.
  for (std::size_t s = 0; s < sheets.size(); ++s) {
    if (sheets[s].empty()) continue;
    const std::string entry = fmt::format("xl/worksheets/sheet{}.xml", s + 1);
    const zip_int64_t index = zip_name_locate(archive.get(), entry.c_str(), 0);
    if (index < 0) return tl::unexpected(fmt::format("the written file has no {}", entry));
    auto xml = read_written_entry(archive.get(), static_cast<zip_uint64_t>(index));
    if (!xml) return tl::unexpected(std::move(xml.error()));
    rewritten.push_back(std::make_unique<std::string>(mark_typed_result_cells(*xml, sheets[s])));
    // The buffer source does not free its data (last argument 0), so `rewritten` keeps ownership
    // of the strings.
    zip_source_t* source = zip_source_buffer(archive.get(), rewritten.back()->data(), rewritten.back()->size(), 0);
    if (source == nullptr) return tl::unexpected(std::string(zip_strerror(archive.get())));
    if (zip_file_replace(archive.get(), static_cast<zip_uint64_t>(index), source, 0) != 0) {
      // The source was not taken by the archive, so it is freed here.
      zip_source_free(source);
      return tl::unexpected(std::string(zip_strerror(archive.get())));
    }
  }
  // On failure the unique_ptr still discards the archive.
  if (zip_close(archive.get()) != 0) return tl::unexpected(std::string(zip_strerror(archive.get())));
  // On success zip_close has freed the archive, so the pointer is dropped without running the
  // deleter.
  static_cast<void>(archive.release());
  return {};
}

}  // namespace

// Copies the XML in one pass, finding cells by the A1 name in r="...". A matched element, from its
// start up to its </c>, has its value and type swapped only when both t="str" and the expected <v>
// are found in it; otherwise it is copied unchanged. A missing closing quote or </c> ends the
// scan, and the rest of the XML is copied as it is.
std::string mark_typed_result_cells(std::string_view sheet_xml, const TypedResults& cells) {
  std::unordered_map<std::string, const TypedResult*> by_name;
  // A later entry for the same cell replaces an earlier one.
  for (const TypedResult& cell : cells) by_name[model::cell_a1_name(cell.col, cell.row)] = &cell;
  constexpr std::string_view kCellStart = "<c r=\"";
  constexpr std::string_view kCellEnd = "</c>";
  constexpr std::string_view kText = " t=\"str\"";
  std::string out;
  out.reserve(sheet_xml.size());
  std::size_t at = 0;
  while (true) {
    const std::size_t start = sheet_xml.find(kCellStart, at);
    if (start == std::string_view::npos) break;
    const std::size_t name_start = start + kCellStart.size();
    const std::size_t name_end = sheet_xml.find('"', name_start);
    const std::size_t end = sheet_xml.find(kCellEnd, name_start);
    if (name_end == std::string_view::npos || end == std::string_view::npos) break;
    auto found = by_name.find(std::string(sheet_xml.substr(name_start, name_end - name_start)));
    // For an unlisted cell, the text is copied up to the start of its name and the scan resumes
    // there.
    if (found == by_name.end()) {
      out += sheet_xml.substr(at, name_start - at);
      at = name_start;
      continue;
    }
    // Texts inside the element are escaped, so its start tag and value appear only as written here.
    const TypedResult& result = *found->second;
    std::string element(sheet_xml.substr(start, end - start));
    const std::string written = "<v>" + std::string(result.written) + "</v>";
    const std::size_t type = element.find(kText);
    // rfind takes the last matching <v> in the element.
    const std::size_t value = element.rfind(written);
    if (type != std::string::npos && value != std::string::npos) {
      element.replace(value, written.size(), "<v>" + std::string(result.value) + "</v>");
      element.replace(type, kText.size(), " t=\"" + std::string(result.type) + "\"");
    }
    out += sheet_xml.substr(at, start - at);
    out += element;
    // The scan resumes at this element's </c>, which is copied along with the text after it.
    at = end;
  }
  out += sheet_xml.substr(at);
  return out;
}

// For Currency, format.param holds the currency; a value missing from the table yields the first
// entry's code ($#,##0.00).
std::optional<std::string_view> xlsx_number_format(model::NumberFormat format) {
  switch (format.kind) {
    case NumberFormatKind::Number: return "#,##0.00";
    case NumberFormatKind::Currency:
      for (const CurrencyCode& entry : kCurrencyCodes) {
        if (entry.currency == static_cast<model::Currency>(format.param)) return entry.code;
      }
      return kCurrencyCodes[0].code;
    case NumberFormatKind::Percent: return "0.00%";
    case NumberFormatKind::Date: return "yyyy-mm-dd";
    case NumberFormatKind::Time: return "hh:mm";
    case NumberFormatKind::General:
    case NumberFormatKind::Boolean:
    case NumberFormatKind::Text: break;
  }
  return std::nullopt;
}

std::string sanitize_sheet_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (kForbiddenNameChars.find(c) != std::string_view::npos) c = '_';
  }
  return out;
}

std::string collect_sanitized_sheet_name(std::string_view name) { return sanitize_sheet_name(name); }

std::vector<std::string> xlsx_sheet_names(std::span<const doc::InterchangeSheet> sheets) {
  std::vector<std::string> names;
  std::set<std::string> used;
  for (const doc::InterchangeSheet& sheet : sheets) {
    // xml_safe_text runs before sanitizing, so the name is checked and cut in the form the library
    // will receive.
    std::string name = collect_sanitized_sheet_name(xml_safe_text(sheet.name));
    if (name.empty()) name = "Sheet";
    // Cutting comes after the empty check and keeps at least one character, so the front() and
    // back() below always have a character to read.
    name = first_chars(name, kMaxXlsxSheetNameChars);
    // A worksheet name may not begin or end with an apostrophe (it quotes names in references).
    if (name.front() == '\'') name.front() = '_';
    if (name.back() == '\'') name.back() = '_';
    std::string chosen = name;
    // Names compare in lower case: "Data", "DATA" and "data" become "Data", "DATA (2)" and "data
    // (3)".
    if (used.contains(formula::to_lower_text(chosen))) {
      for (std::uint64_t n = 2;; ++n) {
        const std::string suffix = fmt::format(" ({})", n);
        // The base is cut to leave room for the suffix, so a 31-character name with " (2)" keeps
        // its first 27 characters.
        const std::string candidate = first_chars(name, kMaxXlsxSheetNameChars - suffix.size()) + suffix;
        if (!used.contains(formula::to_lower_text(candidate))) {
          chosen = candidate;
          break;
        }
      }
    }
    used.insert(formula::to_lower_text(chosen));
    names.push_back(std::move(chosen));
  }
  return names;
}

tl::expected<void, std::string> export_xlsx(const std::filesystem::path& path,
                                            std::span<const doc::InterchangeSheet> sheets) {
  // Declared first so that it is destroyed last, after the handle, which keeps the C locale
  // through every write and the close.
  CLocaleScope c_locale;
  WorkbookHandle handle;
  handle.workbook = workbook_new(path.c_str());
  if (handle.workbook == nullptr) return tl::unexpected(library_error(LXW_ERROR_CREATING_XLSX_FILE));
  lxw_workbook* workbook = handle.workbook;

  // One format object per number-format code, shared by every cell that uses it.
  std::map<std::string_view, lxw_format*> formats;
  auto format_for = [&](model::NumberFormat format) -> lxw_format* {
    const std::optional<std::string_view> code = xlsx_number_format(format);
    if (!code) return nullptr;
    // A failed workbook_add_format is stored as null, so cells using that code are written without
    // a format.
    auto [it, inserted] = formats.try_emplace(*code, nullptr);
    if (inserted) {
      it->second = workbook_add_format(workbook);
      if (it->second != nullptr) format_set_num_format(it->second, std::string(*code).c_str());
    }
    return it->second;
  };

  const std::vector<std::string> names = xlsx_sheet_names(sheets);
  std::vector<TypedResults> typed_results(sheets.size());
  for (std::size_t s = 0; s < sheets.size(); ++s) {
    // The library still checks each derived name, and a refusal fails the whole export.
    if (lxw_error error = workbook_validate_sheet_name(workbook, names[s].c_str()); error != LXW_NO_ERROR) {
      return tl::unexpected(library_error(error));
    }
    lxw_worksheet* worksheet = workbook_add_worksheet(workbook, names[s].c_str());
    if (worksheet == nullptr) return tl::unexpected(library_error(LXW_ERROR_MEMORY_MALLOC_FAILED));

    const doc::InterchangeSheet& sheet = sheets[s];
    for (std::size_t r = 0; r < sheet.row_count(); ++r) {
      const auto row = static_cast<lxw_row_t>(r);
      for (const doc::InterchangeEntry& entry : sheet.row_cells(r)) {
        const doc::InterchangeCell& cell = entry.cell;
        const auto col = static_cast<lxw_col_t>(entry.col);
        lxw_error error = LXW_NO_ERROR;
        bool string_written = false;
        // The cached result is chosen in this order: a boolean without a number, an XLSX error
        // value, a number, a non-empty text, and otherwise a formula with no result.
        if (cell.formula) {
          const std::string formula = xml_safe_text(*cell.formula);
          lxw_format* format = format_for(cell.format);
          const std::optional<std::string_view> error_value = xlsx_error_value(cell);
          // The boolean is written as the text TRUE or FALSE and recorded so that it becomes t="b"
          // with 1 or 0 after the close.
          if (cell.truth && !cell.number) {
            const std::string_view written = *cell.truth ? "TRUE" : "FALSE";
            error = worksheet_write_formula_str(worksheet, row, col, formula.c_str(), format, written.data());
            typed_results[s].push_back(
                TypedResult{static_cast<std::uint32_t>(r), entry.col, written, "b", *cell.truth ? "1" : "0"});
          } else if (error_value) {
            error = worksheet_write_formula_str(worksheet, row, col, formula.c_str(), format, error_value->data());
            // An error such as #DIV/0! is written as that text and recorded so that it becomes
            // t="e" with the same value.
            typed_results[s].push_back(TypedResult{static_cast<std::uint32_t>(r), entry.col, *error_value, "e", *error_value});
          } else if (cell.number) {
            error = worksheet_write_formula_num(worksheet, row, col, formula.c_str(), format, *cell.number);
          } else if (!cell.text.empty()) {
            error = worksheet_write_formula_str(worksheet, row, col, formula.c_str(), format,
                                                xlsx_text(cell.text).c_str());
          } else {
            error = worksheet_write_formula(worksheet, row, col, formula.c_str(), format);
          }
        } else if (cell.number && cell.format.kind != NumberFormatKind::Text) {
          error = worksheet_write_number(worksheet, row, col, *cell.number, format_for(cell.format));
        } else if (!cell.number && cell.format.kind == NumberFormatKind::Boolean) {
          // A Boolean-format cell without a number is true only when its text is "true" in any
          // letter case.
          error = worksheet_write_boolean(worksheet, row, col, model::ascii_upper(cell.text) == "TRUE", nullptr);
        } else {
          error = worksheet_write_string(worksheet, row, col, xlsx_text(cell.text).c_str(), nullptr);
          string_written = true;
        }
        // Only the plain-string branch gets a message that names the cell; the same error from a
        // formula's cached text gets the library's message.
        if (error == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED && string_written) {
          return tl::unexpected(fmt::format("cell {} holds more than 32,767 characters, the most an XLSX cell can hold",
                                            model::cell_a1_name(entry.col, static_cast<std::uint32_t>(r))));
        }
        if (error != LXW_NO_ERROR) return tl::unexpected(library_error(error));
      }
    }
  }
  if (lxw_error error = handle.close(); error != LXW_NO_ERROR) return tl::unexpected(library_error(error));
  for (const TypedResults& cells : typed_results) {
    // The file is reopened only when at least one sheet has typed results.
    if (!cells.empty()) return mark_typed_results(path, typed_results);
  }
  return {};
}

}  // namespace sheets::interchange
