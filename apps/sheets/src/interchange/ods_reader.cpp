/*
 * Reads the sheets of an ODS archive by streaming its content.xml through `ContentHandler`, a
 * SAX-style handler that tracks element depth, table nesting, rows and cells. Each admitted
 * first-level table inside office:spreadsheet gets a `SheetBuilder`, which collects the table's
 * cells and is finished into `sheets_` when the table closes. Data styles and cell styles are
 * gathered into two maps as they appear, and they are resolved only when a float cell ends. Every
 * problem is stored in the inherited `failure`: the per-cell byte limit, a builder refusal, or a
 * number cell with nothing readable. Once `failure` is set, no more text or cells are added.
 */
#include "interchange/ods_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "interchange/reader_messages.h"
#include "interchange/xml_reader.h"
#include "interchange/zip_archive.h"
#include "model/locale_enums.h"
#include "model/numeric.h"

namespace sheets::interchange {
namespace {

using doc::InterchangeCell;
using doc::InterchangeFormat;
using model::NumberFormat;
using model::NumberFormatKind;

constexpr std::string_view kOffice = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view kTable = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr std::string_view kText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr std::string_view kCalcExt = "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0";
constexpr std::string_view kStyle = "urn:oasis:names:tc:opendocument:xmlns:style:1.0";
constexpr std::string_view kNumber = "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0";

// A repeat count attribute; absent, unreadable or 0 reads as 1.
std::uint64_t repeat_count(std::optional<std::string_view> text) {
  if (!text) return 1;
  auto value = model::parse_decimal_i64(*text);
  return value && *value > 0 ? static_cast<std::uint64_t>(*value) : 1;
}

class ContentHandler : public XmlHandler {
 public:
  ContentHandler(std::vector<doc::InterchangeSheet>& sheets, ReadBudget& budget, std::uint64_t table_cap)
      : sheets_(sheets),
        budget_(budget),
        tables_("content.xml", table_cap, "sheets"),
        styles_("content.xml", table_cap, "styles") {}

  // The depth is raised before any dispatch, so `cell_depth_` ends up equal to the cell element's
  // own depth. Inside a cell, every element goes to `start_in_cell`, so table markup nested in
  // cell content is never taken for rows or cells. Cells and rows are recognised only at
  // `table_depth_` 1, which keeps subtables from adding to the outer sheet. A covered cell is read
  // like any other cell.
  void start_element(const XmlName& name, const XmlAttributes& attributes) override {
    ++depth_;
    if (in_cell_) {
      start_in_cell(name, attributes);
      return;
    }
    if (name.ns == kTable) {
      if (name.local == "table") {
        start_table(attributes);
      } else if (table_depth_ == 1 && (name.local == "table-cell" || name.local == "covered-table-cell") && in_row_) {
        start_cell(attributes);
      } else if (table_depth_ == 1 && name.local == "table-row") {
        in_row_ = true;
        // The row's repeat count is read here and only used when the row ends, where `end_row`
        // applies it.
        row_repeat_ = repeat_count(attributes.find(kTable, "number-rows-repeated"));
        col_ = 0;
      }
    } else if (name.is(kOffice, "spreadsheet")) {
      in_spreadsheet_ = true;
    } else if (name.ns == kNumber || name.ns == kStyle) {
      start_style(name, attributes);
    }
  }

  // The depth is lowered first, so the cell has ended when the new depth is one below
  // `cell_depth_`. For example, a cell opened at depth 5 closes when `depth_` drops to 4.
  void end_element(const XmlName& name) override {
    --depth_;
    if (in_cell_) {
      if (depth_ + 1 == cell_depth_) {
        end_cell();
      } else {
        end_in_cell(name);
      }
      return;
    }
    if (name.ns == kTable) {
      if (name.local == "table") {
        end_table();
      } else if (table_depth_ == 1 && name.local == "table-row" && in_row_) {
        in_row_ = false;
        // A table that is not read (outside the spreadsheet, or past the cap) has no builder.
        if (!builder_) return;
        // The builder takes the row's repeat count and decides how the row is repeated. A refusal
        // becomes the handler's failure.
        if (auto done = builder_->end_row(row_repeat_); !done) failure = std::move(done.error());
      }
    } else if (name.is(kOffice, "spreadsheet")) {
      in_spreadsheet_ = false;
    }
  }

  // Text counts only inside a paragraph of the cell and outside any skipped subtree such as a note
  // or an annotation.
  void characters(std::string_view text) override {
    if (in_cell_ && paragraph_depth_ != 0 && skip_depth_ == 0) append_text(text);
  }

 private:
  // A number shown through a date or time data style is a date or a time: some writers store them as
  // plain floats and leave the meaning to the cell's style. Styles are gathered by name and resolved at
  // the cell, whichever order they were declared in.
  void start_style(const XmlName& name, const XmlAttributes& attributes) {
    // Only named styles are kept, and the cap counts each one admitted. A style declared again
    // under the same name replaces the earlier one.
    const std::optional<std::string_view> style_name = attributes.find(kStyle, "name");
    if (!style_name) return;
    if (name.ns == kNumber && (name.local == "date-style" || name.local == "time-style")) {
      if (!styles_.admit(*this)) return;
      data_style_formats_[std::string(*style_name)] =
          name.local == "date-style" ? NumberFormat::of(model::DateFormat::ISO) : NumberFormat::of(model::TimeFormat::H24);
    } else if (name.is(kStyle, "style") && attributes.find(kStyle, "family") == "table-cell") {
      const std::optional<std::string_view> data_style = attributes.find(kStyle, "data-style-name");
      if (!data_style || !styles_.admit(*this)) return;
      cell_data_styles_[std::string(*style_name)] = std::string(*data_style);
    }
  }

  // The format a float cell's style gives it: a date or a time, otherwise none.
  NumberFormat float_format() const {
    // The lookup resolves two names in turn. For example, cell style "coDate" points to data style
    // "ceDate", and that data style gives the ISO date format. A miss at either step gives the
    // default format.
    auto style = cell_data_styles_.find(cell_style_);
    if (style == cell_data_styles_.end()) return NumberFormat{};
    auto format = data_style_formats_.find(style->second);
    return format == data_style_formats_.end() ? NumberFormat{} : format->second;
  }

  // Every table start is counted, including tables that are not read, so a nested table's end
  // cannot finish the outer table's builder. A table without a name gets an empty name.
  void start_table(const XmlAttributes& attributes) {
    ++table_depth_;
    if (table_depth_ != 1 || !in_spreadsheet_ || !tables_.admit(*this)) return;
    builder_.emplace(std::string(attributes.find(kTable, "name").value_or("")), budget_);
  }

  void end_table() {
    if (table_depth_ == 1 && builder_) {
      sheets_.push_back(std::move(*builder_).finish());
      builder_.reset();
    }
    // The guard keeps `table_depth_` from wrapping below zero on a table end that has no matching
    // start.
    if (table_depth_ > 0) --table_depth_;
  }

  // Without a builder the cell is never entered, so its content passes through the ordinary
  // element handling and `col_` is not advanced. Every attribute is reassigned, to empty when it
  // is absent, so nothing carries over from the previous cell.
  void start_cell(const XmlAttributes& attributes) {
    if (!builder_) return;
    in_cell_ = true;
    cell_depth_ = depth_;
    col_repeat_ = repeat_count(attributes.find(kTable, "number-columns-repeated"));
    auto copy = [](std::optional<std::string_view> value, std::string& out) {
      out.assign(value.value_or(""));
      return value.has_value();
    };
    copy(attributes.find(kOffice, "value-type"), value_type_);
    copy(attributes.find(kOffice, "value"), value_);
    copy(attributes.find(kOffice, "date-value"), date_value_);
    copy(attributes.find(kOffice, "time-value"), time_value_);
    copy(attributes.find(kOffice, "boolean-value"), boolean_value_);
    // Only the string value records whether it was present, so that an empty office:string-value
    // still overrides the paragraph text.
    has_string_value_ = copy(attributes.find(kOffice, "string-value"), string_value_);
    copy(attributes.find(kOffice, "currency"), currency_);
    copy(attributes.find(kTable, "formula"), formula_);
    copy(attributes.find(kCalcExt, "value-type"), calc_type_);
    copy(attributes.find(kTable, "style-name"), cell_style_);
    text_.clear();
    paragraphs_ = 0;
    paragraph_depth_ = 0;
    skip_depth_ = 0;
  }

  // The cell's text grows only while it fits one cell: blanks and runs cannot build more before the
  // cell ends.
  void append_text(std::string_view text, std::size_t repeat = 1) {
    if (failure) return;
    // The whole growth is checked against the builder's per-cell limit before anything is
    // appended, repeat included. For example, a text:s with c="1024" is checked as 1024 bytes at
    // once.
    if (auto fits = builder_->check_cell_bytes(col_, text_.size() + text.size() * repeat); !fits) {
      failure = std::move(fits.error());
      return;
    }
    for (std::size_t k = 0; k < repeat; ++k) text_ += text;
  }

  // `skip_depth_` counts open elements inside a skipped subtree. Only a text:p that is a direct
  // child of the cell starts a paragraph, and every paragraph after the first is joined with a
  // line feed. Any other direct child is skipped whole. Inside a paragraph, unknown elements such
  // as spans are entered rather than skipped, so their text still counts.
  void start_in_cell(const XmlName& name, const XmlAttributes& attributes) {
    if (skip_depth_ != 0) {
      ++skip_depth_;
      return;
    }
    if (paragraph_depth_ == 0) {
      if (name.is(kText, "p") && depth_ == cell_depth_ + 1) {
        if (paragraphs_++ > 0) append_text("\n");
        paragraph_depth_ = depth_;
      } else {
        // Comments, shapes and anything else inside a cell hold no part of its value.
        skip_depth_ = 1;
      }
      return;
    }
    if (name.ns == kText) {
      if (name.local == "s") {
        // One text:s adds at most 1024 spaces, whatever its c attribute says.
        append_text(" ", static_cast<std::size_t>(std::min<std::uint64_t>(repeat_count(attributes.find(kText, "c")), 1024)));
      } else if (name.local == "tab") {
        append_text("\t");
      } else if (name.local == "line-break") {
        append_text("\n");
      } else if (name.local == "note" || name.local == "ruby-text") {
        skip_depth_ = 1;
      }
    } else if (name.ns == kOffice && name.local == "annotation") {
      skip_depth_ = 1;
    }
  }

  // The end that brings `skip_depth_` from 1 to 0 is the skipped element's own end. A paragraph
  // ends when the lowered depth is one below the depth the paragraph started at.
  void end_in_cell(const XmlName&) {
    if (skip_depth_ != 0) {
      --skip_depth_;
    } else if (paragraph_depth_ != 0 && depth_ + 1 == paragraph_depth_) {
      paragraph_depth_ = 0;
    }
  }

  // The calcext error type is checked before office:value-type, so an error result stays an error
  // whatever value it carries. When there is a formula, text results are given the Text format
  // explicitly. A number first tries the trimmed office:value, then falls back to the shown text.
  // When both are missing, the failure names the sheet and the cell at `col_` in the builder's
  // next row.
  std::optional<InterchangeCell> cell_value(bool has_formula) {
    auto text = [has_formula](std::string s) {
      return has_formula ? InterchangeCell{std::move(s), std::nullopt, NumberFormat::of(NumberFormatKind::Text)}
                         : text_cell(std::move(s));
    };
    if (calc_type_ == "error") return error_cell(text_);
    auto number = [&](NumberFormat format) -> std::optional<InterchangeCell> {
      if (auto v = model::parse_decimal(model::trim_white_space(value_))) return number_cell(*v, format);
      if (!text_.empty()) return text(text_);
      // A number cell without a readable number or a text: the file names a cell it cannot give.
      failure = fmt::format(kUnreadableNumber, builder_->name(), cell_name(col_, builder_->next_row()));
      return std::nullopt;
    };
    if (value_type_ == "float") return number(float_format());
    if (value_type_ == "percentage") return number(NumberFormat::of(NumberFormatKind::Percent));
    if (value_type_ == "currency") {
      // A currency code the system does not know still yields the number, but without a format.
      if (auto currency = model::parse_currency_code(currency_)) return number(NumberFormat::of(*currency));
      return number(NumberFormat{});
    }
    if (value_type_ == "date") {
      if (auto serial = parse_iso_date_time(date_value_)) return number_cell(*serial, NumberFormat::of(model::DateFormat::ISO));
      return text(date_value_);
    }
    if (value_type_ == "time") {
      if (auto days = parse_iso_duration(time_value_)) return number_cell(*days, NumberFormat::of(model::TimeFormat::H24));
      return text(time_value_);
    }
    // Only "true" or "1" read as true.
    if (value_type_ == "boolean") return boolean_cell(boolean_value_ == "true" || boolean_value_ == "1");
    if (value_type_ == "string") return text(has_string_value_ ? string_value_ : text_);
    // No value type: a cell of older writers may still carry paragraphs.
    if (paragraphs_ > 0 && !text_.empty()) return text(text_);
    return std::nullopt;
  }

  // A value is placed in `col_repeat_` consecutive columns, copied into each of them and moved
  // into the last. For example, with a repeat of 3 at `col_` 2, cells land at 2, 3 and 4, and
  // `col_` becomes 5. A cell with neither a value nor a formula only moves `col_` on. A cell with
  // only a formula gets an empty cell that holds the converted formula.
  void end_cell() {
    in_cell_ = false;
    const std::uint64_t repeat = col_repeat_;
    const bool has_formula = !model::trim_white_space(formula_).empty();
    std::optional<InterchangeCell> cell = cell_value(has_formula);
    if (failure) return;
    if (has_formula) {
      if (!cell) cell = InterchangeCell{};
      cell->formula = convert_imported_formula(formula_, InterchangeFormat::Ods);
    }
    if (cell) {
      for (std::uint64_t k = 0; k < repeat && !failure; ++k) {
        auto added = builder_->add(col_ + k, k + 1 == repeat ? std::move(*cell) : *cell);
        if (!added) failure = std::move(added.error());
      }
    }
    col_ += repeat;
  }

  std::vector<doc::InterchangeSheet>& sheets_;
  ReadBudget& budget_;
  // Counts the tables admitted, up to the part item cap.
  ItemCap tables_;
  std::optional<SheetBuilder> builder_;
  // Counts the styles admitted, under the same cap.
  ItemCap styles_;
  std::unordered_map<std::string, NumberFormat> data_style_formats_;
  std::unordered_map<std::string, std::string> cell_data_styles_;

  // The depth of the element currently open, where the root element is 1.
  std::size_t depth_ = 0;
  std::size_t table_depth_ = 0;
  bool in_spreadsheet_ = false;
  bool in_row_ = false;
  std::uint64_t row_repeat_ = 1;
  std::uint64_t col_ = 0;

  bool in_cell_ = false;
  // The element depth of the open cell. It is compared with `depth_` to find the cell's end and
  // its direct children.
  std::size_t cell_depth_ = 0;
  std::uint64_t col_repeat_ = 1;
  std::string value_type_;
  std::string value_;
  std::string date_value_;
  std::string time_value_;
  std::string boolean_value_;
  std::string string_value_;
  bool has_string_value_ = false;
  std::string currency_;
  std::string formula_;
  std::string calc_type_;
  std::string cell_style_;
  std::string text_;
  std::size_t paragraphs_ = 0;
  // Stays 0 while outside a paragraph; otherwise it holds that paragraph's element depth.
  std::size_t paragraph_depth_ = 0;
  std::size_t skip_depth_ = 0;
};

}  // namespace

// The archive is opened with the limit on inflated bytes. Counters are written after the parse
// whether or not it succeeded, but not when the archive or its content entry fails to open.
ImportedSheets import_ods_sheets(ImportFile file, const ReadLimits& limits, ReadCounters* counters) {
  auto archive = ZipArchive::open(std::move(file), limits.inflated_bytes);
  if (!archive) return tl::unexpected(std::move(archive.error()));
  auto stream = archive->open_entry("content.xml");
  if (!stream) return tl::unexpected(std::move(stream.error()));
  std::vector<doc::InterchangeSheet> sheets;
  ReadBudget budget(limits);
  ContentHandler handler(sheets, budget, limits.part_items);
  auto done = parse_xml(*stream, handler, limits.xml_depth);
  if (counters != nullptr) *counters = ReadCounters{archive->inflated(), budget.cells(), budget.text_bytes(), 0};
  if (!done) return tl::unexpected(std::move(done.error()));
  return sheets;
}

// The file is opened within `kMaxImportFileBytes` and then read through its descriptor.
ImportedSheets import_ods_sheets(const std::filesystem::path& path, const ReadLimits& limits, ReadCounters* counters) {
  auto file = open_import_file(path, kMaxImportFileBytes);
  if (!file) return tl::unexpected(std::move(file.error()));
  return import_ods_sheets(std::move(*file), limits, counters);
}

}  // namespace sheets::interchange
