/*
 * Reads an XLSX archive into interchange sheets by following its relationships. The root
 * relationships name the workbook part, which lists the sheets and the date system; the workbook's
 * relationships then name the shared strings and the styles, which are parsed in full before any
 * worksheet, because each WorksheetHandler holds references to both. Each worksheet is then
 * streamed through a WorksheetHandler into its own SheetBuilder, and all the builders share one
 * ReadBudget. The handlers react to XML start, end and text events, and they report a problem by
 * setting `failure` to a message from reader_messages.h.
 */
#include "interchange/xlsx_reader.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "formula/references.h"
#include "interchange/reader_messages.h"
#include "interchange/xml_reader.h"
#include "interchange/xml_text.h"
#include "interchange/zip_archive.h"
#include "model/ascii.h"
#include "model/cell_ref.h"
#include "model/numeric.h"

namespace sheets::interchange {
namespace {

using doc::InterchangeCell;
using doc::InterchangeFormat;
using model::NumberFormat;
using model::NumberFormatKind;

// An escaped character ("_x0009_") takes seven bytes for one: raw text is held up to this many times a
// cell's limit, and the limit is checked again once the escapes are decoded.
constexpr std::uint64_t kEscapedBytesPerByte = 7;

// Days from the 1904 date system's origin (1904-01-01) back to the system's own (1899-12-30).
constexpr double k1904Offset = 1462;

// The size check comes first so that `substr` is never given a start past the end of the text.
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Surrounding white space is accepted and negatives are refused: " 7 " gives 7, "-1" gives
// nothing.
std::optional<std::uint64_t> parse_index(std::string_view text) {
  auto value = model::parse_decimal_i64(model::trim_white_space(text));
  if (!value || *value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*value);
}

// At most 20 bytes of what a file wrote, for a message.
std::string quoted_excerpt(std::string_view text) { return lossy_utf8(text.substr(0, 20)); }

// Letters then digits ("XFE1"): a cell name, though perhaps past the grid.
bool looks_like_cell_name(std::string_view text) {
  // "XFE1" has 3 letters and then a digit, so it is true; "A", "1A" and "A1B" are false. Its
  // result decides between the beyond-grid message and the unreadable-reference message.
  std::size_t i = 0;
  while (i < text.size() && model::is_ascii_letter(text[i])) ++i;
  const std::size_t letters = i;
  while (i < text.size() && model::is_ascii_digit(text[i])) ++i;
  return letters > 0 && i > letters && i == text.size();
}

// Only the exact texts "1" and "true" count; "TRUE" and an absent attribute are false.
bool is_true(std::optional<std::string_view> value) { return value && (*value == "1" || *value == "true"); }

// The folder part of an entry name, with its trailing "/" ("xl/" for "xl/workbook.xml").
std::string folder_of(std::string_view entry) {
  // The root part "" has no slash, so it gives the empty folder that the root relationships use.
  const auto slash = entry.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(entry.substr(0, slash + 1));
}

// A relationship target as an entry name: absolute targets start at the archive root, others at the
// folder of the part that names them; "." and ".." segments are resolved.
std::string resolve_target(std::string_view folder, std::string_view target) {
  // Folder "xl/" with "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml". "/xl/styles.xml"
  // drops its leading slash. "xl/" with "../docProps/app.xml" gives "docProps/app.xml". A ".." at
  // the root is dropped, so a name never climbs above the archive root.
  std::string joined = (!target.empty() && target.front() == '/') ? std::string(target.substr(1)) : std::string(folder) + std::string(target);
  std::vector<std::string> segments;
  std::size_t from = 0;
  // The loop runs with `<=` so that the segment after the last slash is also taken; the break on
  // npos ends the loop.
  while (from <= joined.size()) {
    const auto slash = joined.find('/', from);
    // Empty segments, such as those from "a//b", are skipped by the branch below.
    const std::string segment = joined.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  std::string out;
  for (const std::string& segment : segments) {
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

// A failure to open the entry is passed on with its own text, before any parsing starts.
tl::expected<void, std::string> parse_entry(ZipArchive& archive, std::string_view entry, XmlHandler& handler,
                                            const ReadLimits& limits) {
  auto stream = archive.open_entry(entry);
  if (!stream) return tl::unexpected(std::move(stream.error()));
  return parse_xml(*stream, handler, limits.xml_depth);
}

struct Relationship {
  std::string type;
  std::string target;
};

// Maps each relationship Id to its Type and Target. A later duplicate Id replaces the earlier one,
// and a missing Type becomes "", which matches no suffix.
struct RelationshipsHandler : XmlHandler {
  RelationshipsHandler(std::string_view part, std::uint64_t cap) : items(part, cap, "relationships") {}

  std::unordered_map<std::string, Relationship> by_id;
  ItemCap items;

  void start_element(const XmlName& name, const XmlAttributes& attributes) override {
    // `admit` is asked before the attributes are read, so elements that lack an Id or a Target
    // still count toward the cap.
    if (name.local != "Relationship" || !items.admit(*this)) return;
    auto id = attributes.find({}, "Id");
    auto target = attributes.find({}, "Target");
    if (!id || !target) return;
    by_id[std::string(*id)] = Relationship{std::string(attributes.find({}, "Type").value_or("")), std::string(*target)};
  }
  void end_element(const XmlName&) override {}
};

// A sheet's display name and its relationship id in the workbook's relationships.
struct WorkbookSheet {
  std::string name;
  std::string relationship;
};

// Collects the workbook's sheets in file order, counted against the part's item cap, and its date
// system.
struct WorkbookHandler : XmlHandler {
  WorkbookHandler(std::string_view part, std::uint64_t cap) : items(part, cap, "sheets") {}

  std::vector<WorkbookSheet> sheets;
  bool date1904 = false;
  ItemCap items;

  void start_element(const XmlName& name, const XmlAttributes& attributes) override {
    if (name.local == "sheet") {
      if (!items.admit(*this)) return;
      // The relationship id is "r:id" in the relationships namespace (transitional or strict).
      std::string relationship;
      if (auto id = attributes.find_local("id")) relationship = std::string(*id);
      sheets.push_back(WorkbookSheet{std::string(attributes.find({}, "name").value_or("")), std::move(relationship)});
    } else if (name.local == "workbookPr") {
      // When several workbookPr elements appear, the last one decides; an absent attribute means
      // the 1900 system.
      date1904 = is_true(attributes.find({}, "date1904"));
    }
  }
  void end_element(const XmlName&) override {}
};

// Texts of <si> (shared strings) or <is> (inline strings): the <t> elements of the item, rich-text runs
// included, phonetic runs left out.
class StringItemText {
 public:
  // A counter rather than a flag tracks the phonetic runs, so a <t> inside any open <rPh> is
  // ignored.
  void start(const XmlName& name) {
    if (name.local == "rPh") {
      ++phonetic_;
    } else if (name.local == "t" && phonetic_ == 0) {
      in_text_ = true;
    }
  }
  // The `phonetic_ > 0` guard keeps a stray closing rPh from driving the counter below zero.
  void end(const XmlName& name) {
    if (name.local == "rPh" && phonetic_ > 0) {
      --phonetic_;
    } else if (name.local == "t") {
      in_text_ = false;
    }
  }
  // Adds the text of a <t> element; false, adding nothing, when the item would pass `limit` bytes.
  bool characters(std::string_view text, std::uint64_t limit) {
    if (!in_text_) return true;
    // The check is written so it cannot underflow. With a limit of 70, 65 bytes held and 10 more
    // arriving, 10 > 5, so the text is refused.
    if (text.size() > limit - std::min<std::uint64_t>(limit, text_.size())) return false;
    text_ += text;
    return true;
  }
  std::size_t size() const { return text_.size(); }
  // The text, its "_xHHHH_" escapes decoded.
  std::string take() {
    in_text_ = false;
    phonetic_ = 0;
    // `exchange` leaves `text_` empty for the next item, and the state is reset alongside it.
    return decode_xlsx_escapes(std::exchange(text_, {}));
  }
  void clear() {
    in_text_ = false;
    phonetic_ = 0;
    text_.clear();
  }

 private:
  std::string text_;
  bool in_text_ = false;
  int phonetic_ = 0;
};

// The shared strings of a workbook in one buffer, 4 bytes of bookkeeping per string, so that a part of
// millions of empty items costs little before its cap stops it. The inflate budget keeps the buffer far
// below 4 GiB; a text that would pass it is refused.
class SharedStrings {
 public:
  std::size_t size() const { return ends_.size(); }
  // String i spans from the end of string i-1 to its own end. After pushing "ab", "" and "c",
  // `bytes_` is "abc" and `ends_` is {2, 2, 3}, so [1] is empty and [2] is "c". There is no bounds
  // check; callers compare against size() first.
  std::string_view operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(begin, ends_[i] - begin);
  }
  bool push_back(std::string_view text) {
    // Ends are stored as uint32, so a text that would push the buffer past 2^32-1 bytes is refused
    // instead of wrapping.
    if (text.size() > std::numeric_limits<std::uint32_t>::max() - bytes_.size()) return false;
    bytes_ += text;
    ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    return true;
  }

 private:
  std::string bytes_;
  std::vector<std::uint32_t> ends_;
};

// Every item fits one cell and all of them together fit one import's text: a longer one could never be
// imported.
struct SharedStringsHandler : XmlHandler {
  // Shared string items are capped at the import's cell count.
  SharedStringsHandler(std::string_view part, const ReadLimits& limits)
      : part(part), limits(limits), items(part, limits.cells, "shared strings") {}

  std::string part;
  ReadLimits limits;
  std::uint64_t bytes = 0;
  SharedStrings strings;
  StringItemText item;
  bool in_item = false;
  ItemCap items;

  void start_element(const XmlName& name, const XmlAttributes&) override {
    if (name.local == "si") {
      // An item refused by the cap leaves `in_item` false, so its contents are ignored.
      if (!items.admit(*this)) return;
      in_item = true;
      item.clear();
    } else if (in_item) {
      item.start(name);
    }
  }
  void end_element(const XmlName& name) override {
    if (name.local == "si" && in_item) {
      // `bytes` adds up decoded sizes, including those of a refused item. The one-item limit is
      // checked before the total and the buffer's room.
      const std::string text = item.take();
      bytes += text.size();
      if (text.size() > limits.cell_bytes) {
        failure = fmt::format(kSharedStringTooLarge, part, limits.cell_bytes);
      } else if (bytes > limits.text_bytes || !strings.push_back(text)) {
        failure = fmt::format(kSharedStringsTooLarge, part, limits.text_bytes);
      }
      in_item = false;
    } else if (in_item) {
      item.end(name);
    }
  }
  void characters(std::string_view text) override {
    // Raw text may be up to seven times the cell limit, since "_xHHHH_" escapes shrink when
    // decoded.
    if (in_item && !item.characters(text, limits.cell_bytes * kEscapedBytesPerByte)) {
      failure = fmt::format(kSharedStringTooLarge, part, limits.cell_bytes);
    }
  }
};

// The shows-kind of a built-in format id that has no formatCode of its own: 14 gives Date, 20
// gives Time, and 0 or any id outside these ranges gives Number.
NumberFormatShows builtin_format_shows(std::uint64_t id) {
  if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58)) {
    return NumberFormatShows::Date;
  }
  if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47)) return NumberFormatShows::Time;
  return NumberFormatShows::Number;
}

// Reads custom number format codes keyed by id, and the number format id of each xf inside
// cellXfs. The position of an xf in `cell_format_ids` is the value of a cell's "s" attribute.
struct StylesHandler : XmlHandler {
  StylesHandler(std::string_view part, std::uint64_t cap)
      : number_formats(part, cap, "number formats"), cell_formats(part, cap, "cell formats") {}

  std::unordered_map<std::uint64_t, std::string> codes;
  std::vector<std::uint64_t> cell_format_ids;
  bool in_cell_xfs = false;
  ItemCap number_formats;
  ItemCap cell_formats;

  void start_element(const XmlName& name, const XmlAttributes& attributes) override {
    if (name.local == "numFmt") {
      if (!number_formats.admit(*this)) return;
      auto id = parse_index(attributes.find({}, "numFmtId").value_or(""));
      if (id) codes[*id] = std::string(attributes.find({}, "formatCode").value_or(""));
    } else if (name.local == "cellXfs") {
      in_cell_xfs = true;
    } else if (name.local == "xf" && in_cell_xfs) {
      if (!cell_formats.admit(*this)) return;
      // A missing or unreadable numFmtId counts as 0.
      cell_format_ids.push_back(parse_index(attributes.find({}, "numFmtId").value_or("0")).value_or(0));
    }
  }
  void end_element(const XmlName& name) override {
    if (name.local == "cellXfs") in_cell_xfs = false;
  }

  // What each cell style index shows.
  std::vector<NumberFormatShows> shows() const {
    std::vector<NumberFormatShows> out;
    out.reserve(cell_format_ids.size());
    for (std::uint64_t id : cell_format_ids) {
      auto code = codes.find(id);
      // A custom code takes precedence over the built-in meaning of the same id.
      out.push_back(code != codes.end() ? classify_number_format(code->second) : builtin_format_shows(id));
    }
    return out;
  }
};

// The master of a shared formula: its text and the row and column of the cell that carries it.
struct SharedFormula {
  std::string text;
  std::uint64_t row = 0;
  std::uint64_t col = 0;
};

// Streams one worksheet's sheetData. Rows move the builder forward to their "r", and cells collect
// a type, a style, a value, a formula and inline text until </c>, when end_cell turns them into
// one InterchangeCell. Masters of shared formulas are remembered by their "si" for the cells that
// follow.
class WorksheetHandler : public XmlHandler {
 public:
  WorksheetHandler(SheetBuilder& builder, std::string_view sheet_name, const SharedStrings& strings,
                   const std::vector<NumberFormatShows>& styles, bool date1904)
      : builder_(builder), sheet_name_(sheet_name), strings_(strings), styles_(styles), date1904_(date1904) {}

  void start_element(const XmlName& name, const XmlAttributes& attributes) override {
    const std::string_view local = name.local;
    // Inside a cell, every element belongs to the cell, and the early return keeps nested names
    // from being taken as a row or a cell.
    if (in_cell_) {
      if (local == "v") {
        in_value_ = true;
      } else if (local == "f") {
        in_formula_ = true;
        has_formula_element_ = true;
        formula_kind_ = std::string(attributes.find({}, "t").value_or(""));
        shared_index_ = std::string(attributes.find({}, "si").value_or(""));
      } else if (local == "is") {
        in_inline_ = true;
      } else if (in_inline_) {
        inline_.start(name);
      }
      return;
    }
    // A <c> counts only inside a row, and a <row> only inside sheetData.
    if (local == "c" && in_row_) {
      start_cell(attributes);
    } else if (local == "row" && in_sheet_data_) {
      start_row(attributes);
    } else if (local == "sheetData") {
      in_sheet_data_ = true;
    }
  }

  void end_element(const XmlName& name) override {
    const std::string_view local = name.local;
    if (in_cell_) {
      if (local == "c") {
        end_cell();
      } else if (local == "v") {
        in_value_ = false;
      } else if (local == "f") {
        in_formula_ = false;
      } else if (local == "is") {
        in_inline_ = false;
      } else if (in_inline_) {
        inline_.end(name);
      }
      return;
    }
    if (local == "row" && in_row_) {
      in_row_ = false;
      // Any row-closing failure from the builder becomes the handler's failure.
      if (auto done = builder_.end_row(); !done) failure = std::move(done.error());
    } else if (local == "sheetData") {
      in_sheet_data_ = false;
    }
  }

  // Values, formulas and inline texts grow only while they could still fit one cell.
  void characters(std::string_view text) override {
    // Formulas keep the plain cell limit because they carry no "_xHHHH_" escapes. On overflow, the
    // builder's own cell-size message for this column is used, obtained by checking an impossible
    // size.
    const std::uint64_t limit = builder_.limits().cell_bytes * kEscapedBytesPerByte;
    bool fits = true;
    if (in_value_) {
      fits = value_.size() + text.size() <= limit;
      if (fits) value_ += text;
    } else if (in_formula_) {
      fits = formula_.size() + text.size() <= builder_.limits().cell_bytes;
      if (fits) formula_ += text;
    } else if (in_inline_) {
      fits = inline_.characters(text, limit);
    }
    if (!fits) failure = builder_.check_cell_bytes(col_, UINT64_MAX).error();
  }

 private:
  // A row without "r" continues at the builder's next row. Otherwise "r" is 1-based: r="5" when
  // the next row is 2 skips 2 rows, and r="1" at that point is refused as out of order. Each row
  // restarts at column 0 for cells without "r".
  void start_row(const XmlAttributes& attributes) {
    in_row_ = true;
    next_col_ = 0;
    auto r = attributes.find({}, "r");
    if (!r) return;
    auto row = parse_index(*r);
    if (!row || *row == 0) {
      failure = fmt::format(kUnreadableRowNumber, sheet_name_, quoted_excerpt(*r));
      return;
    }
    const std::uint64_t target = *row - 1;
    if (target < builder_.next_row()) {
      failure = fmt::format(kRowsOutOfOrder, sheet_name_);
      return;
    }
    builder_.skip_rows(target - builder_.next_row());
  }

  void start_cell(const XmlAttributes& attributes) {
    in_cell_ = true;
    // A cell without "r" takes the column after the previous cell: after "C2", it lands in column
    // 3 (D).
    col_ = next_col_;
    if (auto r = attributes.find({}, "r")) {
      auto ref = model::parse_a1_name(*r);
      if (!ref) {
        failure = looks_like_cell_name(*r) ? fmt::format(kBeyondGrid, sheet_name_)
                                           : fmt::format(kUnreadableCellReference, sheet_name_, quoted_excerpt(*r));
        return;
      }
      col_ = ref->col;
    }
    next_col_ = col_ + 1;
    // Every per-cell field is reset here, so nothing carries over from the previous cell; a
    // missing type means "n" and a missing or unreadable style means 0.
    type_ = std::string(attributes.find({}, "t").value_or("n"));
    style_ = parse_index(attributes.find({}, "s").value_or("0")).value_or(0);
    value_.clear();
    formula_.clear();
    formula_kind_.clear();
    shared_index_.clear();
    has_formula_element_ = false;
    inline_.clear();
  }

  NumberFormatShows style_shows() const {
    // A style index past the cellXfs list reads as a plain number.
    return style_ < styles_.size() ? styles_[style_] : NumberFormatShows::Number;
  }

  // Returns nothing for a cell with no value, unless it is of type "str". Texts of formula cells
  // get the Text format instead of `text_cell`. A value that does not parse as its type falls back
  // to text, except in boolean cells, where anything but "1" is false.
  std::optional<InterchangeCell> cell_value(bool has_formula) {
    auto text = [has_formula](std::string s) {
      return has_formula ? InterchangeCell{std::move(s), std::nullopt, NumberFormat::of(NumberFormatKind::Text)}
                         : text_cell(std::move(s));
    };
    if (type_ == "inlineStr") return text(inline_.take());
    if (value_.empty() && type_ != "str") return std::nullopt;
    if (type_ == "s") {
      auto index = parse_index(value_);
      if (!index || *index >= strings_.size()) {
        // The cell is named with the builder's next row, which is the row being read, since
        // end_row has not yet run.
        failure = fmt::format(kMissingSharedString, sheet_name_, cell_name(col_, builder_.next_row()));
        return std::nullopt;
      }
      return text(std::string(strings_[*index]));
    }
    if (type_ == "str") return text(decode_xlsx_escapes(value_));
    if (type_ == "b") return boolean_cell(model::trim_white_space(value_) == "1");
    if (type_ == "e") return error_cell(model::trim_white_space(value_));
    if (type_ == "d") {
      if (auto serial = parse_iso_date_time(model::trim_white_space(value_))) {
        return number_cell(*serial, NumberFormat::of(model::DateFormat::ISO));
      }
      return text(value_);
    }
    auto number = model::parse_decimal(model::trim_white_space(value_));
    if (!number) return text(value_);
    switch (style_shows()) {
      case NumberFormatShows::Date:
        // In the 1904 system, 1462 days are added: serial 0 becomes 1462, the same day counted
        // from 1899-12-30.
        return number_cell(date1904_ ? *number + k1904Offset : *number, NumberFormat::of(model::DateFormat::ISO));
      case NumberFormatShows::Time:
        return number_cell(*number, NumberFormat::of(model::TimeFormat::H24));
      case NumberFormatShows::Number:
        break;
    }
    return number_cell(*number);
  }

  // The cell's formula in the file's own notation, a shared one moved to this cell.
  std::string file_formula() {
    const std::uint64_t row = builder_.next_row();
    if (formula_kind_ == "dataTable") return {};
    if (formula_kind_ != "shared") return std::move(formula_);
    if (!model::trim_white_space(formula_).empty()) {
      shared_[shared_index_] = SharedFormula{formula_, row, col_};
      return std::move(formula_);
    }
    auto master = shared_.find(shared_index_);
    if (master == shared_.end()) return {};
    const auto dc = static_cast<std::int64_t>(col_) - static_cast<std::int64_t>(master->second.col);
    const auto dr = static_cast<std::int64_t>(row) - static_cast<std::int64_t>(master->second.row);
    std::string moved = formula::shift_formula_refs("=" + master->second.text, dc, dr);
    return moved.substr(1);
  }

  void end_cell() {
    in_cell_ = in_value_ = in_formula_ = in_inline_ = false;
    // The flags are cleared first, so a failure below leaves no element marked open. A blank
    // formula counts as none.
    std::string source = has_formula_element_ ? file_formula() : std::string();
    const bool has_formula = !model::trim_white_space(source).empty();
    std::optional<InterchangeCell> cell = cell_value(has_formula);
    // A failure from reading the value stops the cell before a formula is attached.
    if (failure) return;
    if (has_formula) {
      // A formula without a cached value still makes a cell, an empty one carrying the formula.
      if (!cell) cell = InterchangeCell{};
      cell->formula = convert_imported_formula(source, InterchangeFormat::Xlsx);
    }
    if (!cell) return;
    if (auto added = builder_.add(col_, std::move(*cell)); !added) failure = std::move(added.error());
  }

  SheetBuilder& builder_;
  std::string_view sheet_name_;
  const SharedStrings& strings_;
  const std::vector<NumberFormatShows>& styles_;
  bool date1904_;

  bool in_sheet_data_ = false;
  bool in_row_ = false;
  bool in_cell_ = false;
  bool in_value_ = false;
  bool in_formula_ = false;
  bool in_inline_ = false;
  bool has_formula_element_ = false;
  std::uint64_t next_col_ = 0;
  std::uint64_t col_ = 0;
  std::uint64_t style_ = 0;
  std::string type_;
  std::string value_;
  std::string formula_;
  std::string formula_kind_;
  std::string shared_index_;
  StringItemText inline_;
  std::unordered_map<std::string, SharedFormula> shared_;
};

// Part "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and the root "" gives "_rels/.rels".
// A missing entry gives an empty map rather than a failure.
tl::expected<RelationshipsHandler, std::string> read_relationships(ZipArchive& archive, std::string_view part,
                                                                   const ReadLimits& limits) {
  const std::string folder = folder_of(part);
  const std::string entry = folder + "_rels/" + std::string(part.substr(folder.size())) + ".rels";
  RelationshipsHandler handler(entry, limits.part_items);
  if (!archive.contains(entry)) return handler;
  if (auto done = parse_entry(archive, entry, handler, limits); !done) return tl::unexpected(std::move(done.error()));
  return handler;
}

// The part of the first relationship whose type ends with `type_suffix`, if any.
std::optional<std::string> related_part(const RelationshipsHandler& relationships, std::string_view folder,
                                        std::string_view type_suffix) {
  // `by_id` is unordered, so "first" means first in the map's iteration order, not in file order.
  for (const auto& [id, relationship] : relationships.by_id) {
    if (ends_with(relationship.type, type_suffix)) return resolve_target(folder, relationship.target);
  }
  return std::nullopt;
}

}  // namespace

// Only the first section counts, and quoted text, escaped characters and bracketed parts other
// than [h], [mm] and [ss] are skipped. Y or D means a date, while H, S, an elapsed bracket or
// AM/PM means a time. An M on its own counts as a date, and a date letter wins over a time letter:
// "h:mm" is Time, "mm" is Date, "yyyy-mm-dd hh:mm" is Date and "General" is Number.
NumberFormatShows classify_number_format(std::string_view code) {
  bool date = false;
  bool time = false;
  bool month_or_minute = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == ';') break;  // the first section decides
    if (c == '"') {
      const auto close = code.find('"', i + 1);
      if (close == std::string_view::npos) break;
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // the next character is literal (or a width or fill)
    } else if (c == '[') {
      const auto close = code.find(']', i + 1);
      if (close == std::string_view::npos) break;
      const std::string inside = model::ascii_upper(code.substr(i + 1, close - i - 1));
      // Elapsed hours, minutes and seconds: [h], [mm], [ss].
      if (!inside.empty() && inside.find_first_not_of(inside[0]) == std::string::npos &&
          (inside[0] == 'H' || inside[0] == 'M' || inside[0] == 'S')) {
        time = true;
      }
      i = close;
    } else {
      const char u = model::ascii_upper(c);
      if (u == 'Y' || u == 'D') {
        date = true;
      } else if (u == 'H' || u == 'S') {
        time = true;
      } else if (u == 'M') {
        month_or_minute = true;
      } else if (u == 'A' && (code.substr(i, 5) == "AM/PM" || code.substr(i, 5) == "am/pm" || code.substr(i, 3) == "A/P" ||
                              code.substr(i, 3) == "a/p")) {
        time = true;
        // The match above guarantees that `code[i + 1]` exists. "A/P" skips 2 more characters and
        // "AM/PM" skips 4, and the loop's `++i` steps past the last one.
        i += code[i + 1] == '/' ? 2 : 4;
      }
    }
  }
  if (date) return NumberFormatShows::Date;
  if (time) return NumberFormatShows::Time;
  if (month_or_minute) return NumberFormatShows::Date;
  return NumberFormatShows::Number;
}

ImportedSheets import_xlsx_sheets(const std::filesystem::path& path, const ReadLimits& limits, ReadCounters* counters) {
  // The file is opened within the import's size limit before the archive is read.
  auto file = open_import_file(path, kMaxImportFileBytes);
  if (!file) return tl::unexpected(std::move(file.error()));
  return import_xlsx_sheets(std::move(*file), limits, counters);
}

ImportedSheets import_xlsx_sheets(ImportFile file, const ReadLimits& limits, ReadCounters* counters) {
  auto archive = ZipArchive::open(std::move(file), limits.inflated_bytes);
  if (!archive) return tl::unexpected(std::move(archive.error()));
  ReadBudget budget(limits);
  std::uint64_t shared_bytes = 0;
  // What the read took, also when it fails.
  struct Report {
    ReadCounters* counters;
    const ZipArchive& archive;
    const ReadBudget& budget;
    const std::uint64_t& shared_bytes;
    ~Report() {
      if (counters != nullptr) *counters = ReadCounters{archive.inflated(), budget.cells(), budget.text_bytes(), shared_bytes};
    }
  } report{counters, *archive, budget, shared_bytes};

  auto root = read_relationships(*archive, "", limits);
  if (!root) return tl::unexpected(std::move(root.error()));
  // If the root relationships name no officeDocument, the usual workbook path is assumed.
  const std::string workbook_part = related_part(*root, "", "/officeDocument").value_or("xl/workbook.xml");
  const std::string folder = folder_of(workbook_part);

  WorkbookHandler workbook(workbook_part, limits.part_items);
  if (auto done = parse_entry(*archive, workbook_part, workbook, limits); !done) {
    return tl::unexpected(std::move(done.error()));
  }
  auto relationships = read_relationships(*archive, workbook_part, limits);
  if (!relationships) return tl::unexpected(std::move(relationships.error()));

  // Without a shared strings part, the list stays empty, and any cell of type "s" then fails as a
  // missing shared string.
  const std::string strings_part = related_part(*relationships, folder, "/sharedStrings").value_or("");
  SharedStringsHandler strings(strings_part, limits);
  if (!strings_part.empty() && archive->contains(strings_part)) {
    auto done = parse_entry(*archive, strings_part, strings, limits);
    // `shared_bytes` is set before the result is checked, so a failed parse still reports its text
    // size.
    shared_bytes = strings.bytes;
    if (!done) return tl::unexpected(std::move(done.error()));
  }
  const std::string styles_part = related_part(*relationships, folder, "/styles").value_or("");
  StylesHandler styles(styles_part, limits.part_items);
  if (!styles_part.empty() && archive->contains(styles_part)) {
    if (auto done = parse_entry(*archive, styles_part, styles, limits); !done) return tl::unexpected(std::move(done.error()));
  }
  // Computed once here; every worksheet handler refers to this vector.
  const std::vector<NumberFormatShows> style_shows = styles.shows();

  std::vector<doc::InterchangeSheet> sheets;
  for (const WorkbookSheet& sheet : workbook.sheets) {
    auto relationship = relationships->by_id.find(sheet.relationship);
    // Chart sheets and dialog sheets hold no cells.
    if (relationship == relationships->by_id.end() || !ends_with(relationship->second.type, "/worksheet")) continue;
    // All builders share one budget, so the cell and text limits apply to the whole workbook, not
    // to each sheet.
    SheetBuilder builder(sheet.name, budget);
    WorksheetHandler handler(builder, sheet.name, strings.strings, style_shows, workbook.date1904);
    const std::string part = resolve_target(folder, relationship->second.target);
    if (auto done = parse_entry(*archive, part, handler, limits); !done) return tl::unexpected(std::move(done.error()));
    sheets.push_back(std::move(builder).finish());
  }
  // Only a workbook that lists no sheets fails; one whose sheets all hold no cells, such as
  // charts, gives an empty list.
  if (sheets.empty() && workbook.sheets.empty()) return tl::unexpected(std::string(kNoSheets));
  return sheets;
}

}  // namespace sheets::interchange
