/*
 * Writes interchange sheets as an ODS archive. `write_ods` builds the ZIP in a libzip memory
 * buffer: a stored mimetype, a deflated manifest, and a content.xml that libzip pulls through
 * `ContentSource`. `ContentSource` in turn takes its pieces from `OdsContentStream`, and the
 * finished buffer is then copied into the destination through `FileSink`. The content begins with
 * a fixed block of automatic styles, cell styles named "co…" that point at data styles named
 * "ce…". Each cell then picks one of these styles and a value type from its number format.
 * Formulas are rewritten by `ods_formula`, and sheets above `kOdsRepeatThreshold` slots collapse
 * empty runs into repeat attributes.
 */
#include "interchange/ods_writer.h"

#include <zip.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "formula/references.h"
#include "interchange/file_io.h"
#include "interchange/xml_text.h"
#include "model/ascii.h"
#include "model/cell_ref.h"
#include "model/locale_enums.h"
#include "model/number_format.h"
#include "model/numeric.h"
#include "model/utf8.h"

namespace sheets::interchange {
namespace {

using model::NumberFormatKind;

// The manifest lists only the root media type and content.xml, matching the three entries that
// `write_ods` adds.
constexpr std::string_view kManifest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
    "manifest:version=\"1.2\">\n"
    " <manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" "
    "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>\n"
    " <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n"
    "</manifest:manifest>";

// The "of" prefix is declared so that readers understand table:formula="of:=...", the "calcext" prefix
// for the value type that marks an error result.
constexpr std::string_view kContentStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" "
    "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" "
    "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\" office:version=\"1.2\">";

// Closes the spreadsheet, the body and the document that the head piece opened.
constexpr std::string_view kContentEnd = "</office:spreadsheet></office:body></office:document-content>";

// Currency styles in the order they are declared.
constexpr model::Currency kStyleCurrencies[] = {model::Currency::USD, model::Currency::EUR, model::Currency::GBP,
                                                model::Currency::JPY, model::Currency::CNY, model::Currency::CHF,
                                                model::Currency::INR, model::Currency::CAD, model::Currency::AUD};

// Every number is written with grouping and at least one integer digit.
std::string number_element(int decimals) {
  return fmt::format(
      "<number:number number:decimal-places=\"{}\" number:min-integer-digits=\"1\" number:grouping=\"true\"/>",
      decimals);
}

// The euro sign follows the amount after a space. CHF writes its code as trailing text, and every
// other currency puts its symbol before the amount, with 0 decimals for JPY and 2 for the rest.
// Each cell style "co{suffix}" refers to "ce{suffix}"; for example, coEUR refers to ceEUR. On
// import, only the date and time styles are resolved through these names, and percentage and
// currency come from the value type.
std::string build_styles() {
  std::string out;
  for (model::Currency currency : kStyleCurrencies) {
    const std::string_view code = model::currency_code(currency);
    out += fmt::format("<number:currency-style style:name=\"ce{}\">", code);
    if (currency == model::Currency::EUR) {
      out += number_element(2);
      out += "<number:text> </number:text><number:currency-symbol>\u20ac</number:currency-symbol>";
    } else if (currency == model::Currency::CHF) {
      out += number_element(2);
      out += "<number:text> CHF</number:text>";
    } else {
      out += fmt::format("<number:currency-symbol>{}</number:currency-symbol>", model::currency_symbol(currency));
      out += number_element(currency == model::Currency::JPY ? 0 : 2);
    }
    out += "</number:currency-style>";
  }
  out +=
      "<number:percentage-style style:name=\"cePct\"><number:number number:decimal-places=\"2\" "
      "number:min-integer-digits=\"1\"/><number:text>%</number:text></number:percentage-style>";
  out +=
      "<number:date-style style:name=\"ceDate\"><number:year number:style=\"long\"/><number:text>-</number:text>"
      "<number:month number:style=\"long\"/><number:text>-</number:text><number:day number:style=\"long\"/>"
      "</number:date-style>";
  out +=
      "<number:time-style style:name=\"ceTime\"><number:hours number:style=\"long\"/><number:text>:</number:text>"
      "<number:minutes number:style=\"long\"/><number:text>:</number:text><number:seconds number:style=\"long\"/>"
      "</number:time-style>";
  auto cell_style = [&](std::string_view suffix) {
    out += fmt::format("<style:style style:name=\"co{0}\" style:family=\"table-cell\" style:data-style-name=\"ce{0}\"/>",
                       suffix);
  };
  for (model::Currency currency : kStyleCurrencies) cell_style(model::currency_code(currency));
  cell_style("Pct");
  cell_style("Date");
  cell_style("Time");
  return out;
}

// The block is built once, on first use, and the same string is shared by every export after that.
const std::string& styles() {
  static const std::string block = build_styles();
  return block;
}

// The formula is rewritten into OpenFormula and escaped for an attribute. A cell without a formula
// adds nothing.
void append_formula_attribute(std::string& out, const doc::InterchangeCell& cell) {
  if (!cell.formula) return;
  out += " table:formula=\"";
  append_xml_attribute(out, ods_formula(*cell.formula));
  out += '"';
}

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A cell text as paragraphs: readers collapse white space inside a paragraph, so a line feed starts a
// new paragraph, a space is a space element unless it stands alone between two other characters, and a
// tab or a carriage return is a character reference (some readers drop a tab element in a cell).
void append_paragraphs(std::string& out, std::string_view text) {
  // Examples: "a b" stays as it is, "a  b" becomes a<text:s/><text:s/>b, " x" begins with
  // <text:s/>, and "x\ny" becomes two paragraphs. An empty text still writes one empty paragraph.
  // Plain text between the white-space characters is written in runs starting at `from`.
  out += "<text:p>";
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!is_white(c)) continue;
    if (c == ' ' && i > 0 && !is_white(text[i - 1]) && i + 1 < text.size() && !is_white(text[i + 1])) continue;
    append_xml_text(out, text.substr(from, i - from));
    from = i + 1;
    switch (c) {
      case ' ': out += "<text:s/>"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "</text:p><text:p>"; break;
      default: out += "&#13;"; break;
    }
  }
  append_xml_text(out, text.substr(from));
  out += "</text:p>";
}

void append_paragraph_cell_end(std::string& out, std::string_view text) {
  out += '>';
  append_paragraphs(out, text);
  out += "</table:table-cell>";
}

// There are three cases. A number whose format is not Text is written as its value with a style
// and shows its formatted text. A cell without a number that has a truth value or a Boolean format
// is written as a boolean. Everything else is written as a string or an error. Dates and times
// keep the float value type and mark themselves only through coDate and coTime. A number with a
// Text format falls to the string case and writes `cell.text`.
void append_cell(std::string& out, const doc::InterchangeCell& cell) {
  const model::NumberFormat format = cell.format;
  if (cell.number && format.kind != NumberFormatKind::Text) {
    const double x = *cell.number;
    std::string_view value_type = "float";
    out += "<table:table-cell";
    switch (format.kind) {
      case NumberFormatKind::Date:
        out += " table:style-name=\"coDate\"";
        break;
      case NumberFormatKind::Time:
        out += " table:style-name=\"coTime\"";
        break;
      case NumberFormatKind::Percent:
        out += " table:style-name=\"coPct\"";
        value_type = "percentage";
        break;
      case NumberFormatKind::Currency:
        out += fmt::format(" table:style-name=\"co{}\"",
                           model::currency_code(static_cast<model::Currency>(format.param)));
        value_type = "currency";
        break;
      default:
        break;
    }
    append_formula_attribute(out, cell);
    out += " office:value-type=\"";
    out += value_type;
    out += "\" office:value=\"";
    // The number is written in its shortest fixed notation, which keeps the exponent form out of
    // office:value.
    out += model::format_shortest_fixed(x);
    out += '"';
    // Readers take a currency amount's currency from this attribute, not from the style.
    if (format.kind == NumberFormatKind::Currency) {
      out += fmt::format(" office:currency=\"{}\"", model::currency_code(static_cast<model::Currency>(format.param)));
    }
    append_paragraph_cell_end(out, model::format_value(model::CellValue{x}, format));
    return;
  }
  if (!cell.number && (cell.truth || format.kind == NumberFormatKind::Boolean)) {
    // Without a stored truth value, the text decides the value, case-insensitively, so only "TRUE"
    // in some case reads as true.
    const bool truth = cell.truth ? *cell.truth : model::ascii_upper(cell.text) == "TRUE";
    out += "<table:table-cell";
    append_formula_attribute(out, cell);
    out += truth ? " office:value-type=\"boolean\" office:boolean-value=\"true\"><text:p>TRUE"
                 : " office:value-type=\"boolean\" office:boolean-value=\"false\"><text:p>FALSE";
    out += "</text:p></table:table-cell>";
    return;
  }
  out += "<table:table-cell";
  append_formula_attribute(out, cell);
  // An error result: readers that know the error value type keep it an error, others read the text.
  out += cell.error ? " office:value-type=\"float\" office:value=\"0\" calcext:value-type=\"error\""
                    : " office:value-type=\"string\"";
  append_paragraph_cell_end(out, cell.text);
}

// A zero count writes nothing. With collapsing on, a run of two or more becomes one repeated
// element, and otherwise each empty cell is written on its own.
void append_empty_cells(std::string& out, std::size_t count, bool collapse) {
  if (count == 0) return;
  if (collapse && count > 1) {
    out += fmt::format("<table:table-cell table:number-columns-repeated=\"{}\"/>", count);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) out += "<table:table-cell/>";
}

// Entries must come in increasing column order, since each gap is `entry.col - next`. Entries at
// or past `length` end the row, and the row is padded with empty cells up to `length`. For
// example, with length 5 and cells at 1 and 3, the row is one empty cell, a cell, one empty cell,
// a cell, and one empty cell.
void append_row_cells(std::string& out, std::size_t length, std::span<const doc::InterchangeEntry> cells,
                      bool collapse) {
  std::size_t next = 0;
  for (const doc::InterchangeEntry& entry : cells) {
    if (entry.col >= length) break;
    append_empty_cells(out, entry.col - next, collapse);
    append_cell(out, entry.cell);
    next = std::size_t{entry.col} + 1;
  }
  append_empty_cells(out, length - std::min(next, length), collapse);
}

// Sums the row lengths and stops once the sum passes the threshold, because the sum is only ever
// compared with it.
std::size_t slot_count(const doc::InterchangeSheet& sheet) {
  std::size_t total = 0;
  for (std::size_t row = 0; row < sheet.row_count(); ++row) {
    total += sheet.row_length(row);
    if (total > kOdsRepeatThreshold) break;
  }
  return total;
}

// One column element repeated for the widest row, and at least one even for an empty sheet.
void append_table_start(std::string& out, const doc::InterchangeSheet& sheet) {
  out += "<table:table table:name=\"";
  append_xml_attribute(out, sheet.name);
  out += fmt::format("\"><table:table-column table:number-columns-repeated=\"{}\"/>",
                     std::max<std::size_t>(max_row_width(sheet), 1));
}

// Appends the row at `row` (with the empty rows after it when they collapse into it); the number of rows
// written.
std::size_t append_row(std::string& out, const doc::InterchangeSheet& sheet, std::size_t row, bool collapse) {
  const std::size_t length = sheet.row_length(row);
  const auto cells = sheet.row_cells(row);
  std::size_t repeat = 1;
  if (collapse && cells.empty()) {
    while (row + repeat < sheet.row_count() && sheet.row_cells(row + repeat).empty() &&
           sheet.row_length(row + repeat) == length) {
      ++repeat;
    }
  }
  if (repeat > 1) {
    out += fmt::format("<table:table-row table:number-rows-repeated=\"{}\">", repeat);
  } else {
    out += "<table:table-row>";
  }
  append_row_cells(out, length, cells, collapse);
  out += "</table:table-row>";
  return repeat;
}

// content.xml produced piece by piece (the head with the styles, each table's start, each row, each
// table's end, the tail), so that the archive deflates it as it is made instead of holding it whole.
class OdsContentStream {
 public:
  // Keeps only a view of the sheets, so they must outlive the stream.
  explicit OdsContentStream(std::span<const doc::InterchangeSheet> sheets) : sheets_(sheets) {}

  // Appends the next piece to `out`; false once the document is complete.
  bool next(std::string& out) {
    // The stream moves from Head to Table, then through Rows for each sheet and back to Table, and
    // finally to Done. Each call that returns true appends exactly one piece. The call after the
    // tail appends nothing and returns false.
    switch (step_) {
      case Step::Head:
        out += kContentStart;
        out += "<office:automatic-styles>";
        out += styles();
        out += "</office:automatic-styles><office:body><office:spreadsheet>";
        step_ = Step::Table;
        return true;
      case Step::Table:
        if (sheet_ == sheets_.size()) {
          out += kContentEnd;
          step_ = Step::Done;
          return true;
        }
        append_table_start(out, sheets_[sheet_]);
        // Collapsing is decided per sheet, so a small sheet is written cell by cell even inside a
        // large workbook.
        collapse_ = slot_count(sheets_[sheet_]) > kOdsRepeatThreshold;
        row_ = 0;
        step_ = Step::Rows;
        return true;
      case Step::Rows: {
        const doc::InterchangeSheet& sheet = sheets_[sheet_];
        if (row_ < sheet.row_count()) {
          // Advances by the rows written, so that rows collapsed into a repeat are not written
          // again.
          row_ += append_row(out, sheet, row_, collapse_);
        } else {
          out += "</table:table>";
          ++sheet_;
          step_ = Step::Table;
        }
        return true;
      }
      case Step::Done:
        break;
    }
    return false;
  }

 private:
  enum class Step { Head, Table, Rows, Done };
  std::span<const doc::InterchangeSheet> sheets_;
  Step step_ = Step::Head;
  std::size_t sheet_ = 0;
  std::size_t row_ = 0;
  bool collapse_ = false;
};

// A libzip source that reads content.xml from the stream. Its size is unknown until the end.
struct ContentSource {
  explicit ContentSource(std::span<const doc::InterchangeSheet> sheets) : stream(sheets) { zip_error_init(&error); }
  ~ContentSource() { zip_error_fini(&error); }
  ContentSource(const ContentSource&) = delete;
  ContentSource& operator=(const ContentSource&) = delete;

  OdsContentStream stream;
  std::string pending;  // produced and not yet read
  bool complete = false;
  zip_error_t error;

  // Pieces are pulled until `pending` holds `length` bytes or the stream has ended. A return of 0
  // tells libzip the content is complete.
  zip_uint64_t read(char* data, zip_uint64_t length) {
    while (pending.size() < length && !complete) complete = !stream.next(pending);
    const std::size_t n = static_cast<std::size_t>(std::min<zip_uint64_t>(length, pending.size()));
    std::memcpy(data, pending.data(), n);
    pending.erase(0, n);
    return n;
  }

  // Open, close and free do nothing, because the state belongs to the `ContentSource` object in
  // `write_ods`, which lives until `zip_close` has read it. The stat answer is left at its initial
  // value, so no size is reported. A `std::bad_alloc` is turned into ZIP_ER_MEMORY here so that it
  // does not cross into libzip's C code. The source supports no seeking, so it can be read only
  // once.
  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* self = static_cast<ContentSource*>(state);
    switch (command) {
      case ZIP_SOURCE_OPEN:
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_READ:
        try {
          return static_cast<zip_int64_t>(self->read(static_cast<char*>(data), length));
        } catch (const std::bad_alloc&) {
          zip_error_set(&self->error, ZIP_ER_MEMORY, 0);
          return -1;
        }
      case ZIP_SOURCE_STAT: {
        if (length < sizeof(zip_stat_t)) {
          zip_error_set(&self->error, ZIP_ER_INVAL, 0);
          return -1;
        }
        zip_stat_init(static_cast<zip_stat_t*>(data));
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->error, data, length);
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      default:
        zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

// Where the character at `i` ends; a byte that does not begin well-formed UTF-8 is a character of its own.
std::size_t next_char(std::string_view text, std::size_t i) { return i + model::utf8_char_at(text, i).length; }

// The archive's error text, with libzip's own wording.
std::string zip_error_text(zip_error_t* error) { return zip_error_strerror(error); }

// Lets a `unique_ptr` hold a libzip source and free it.
struct ZipSourceFree {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};

}  // namespace

std::string_view ods_manifest() { return kManifest; }

// A sheet without rows has width 0.
std::size_t max_row_width(const doc::InterchangeSheet& sheet) {
  std::size_t width = 0;
  for (std::size_t row = 0; row < sheet.row_count(); ++row) width = std::max(width, sheet.row_length(row));
  return width;
}

// The scanner counts positions in characters, so `chars` advances once per UTF-8 character while
// `i` moves by bytes. Each reference is replaced by its bracketed form, and the source is skipped
// up to `ref.end`. Commas outside string literals become semicolons. A quote toggles `in_string`,
// so a doubled quote leaves the state as it was. For example, "=SUM(A1:B2,C3)" gives
// "of:=SUM([.A1:.B2];[.C3])", with the anchors placed by `write_a1_name`.
std::string ods_formula(std::string_view formula) {
  std::string_view body = formula;
  if (body.starts_with('=')) body.remove_prefix(1);
  const std::vector<formula::FormulaReference> refs = formula::scan_formula_refs(body);
  std::string out = "of:=";
  out.reserve(body.size() + 8 * refs.size() + 4);
  std::size_t next_ref = 0;
  std::uint64_t chars = 0;  // character index of the byte at `i`, as the reference scanner counts
  bool in_string = false;
  std::size_t i = 0;
  while (i < body.size()) {
    if (!in_string && next_ref < refs.size() && refs[next_ref].start == chars) {
      const formula::FormulaReference& ref = refs[next_ref++];
      // Anchors are written where OpenDocument puts them, before the column and before the row.
      if (ref.label.find(':') != std::string::npos) {
        out += fmt::format("[.{}:.{}]", model::write_a1_name(ref.first()), model::write_a1_name(ref.last()));
      } else {
        out += fmt::format("[.{}]", model::write_a1_name(ref.first()));
      }
      while (i < body.size() && chars < ref.end) {
        i = next_char(body, i);
        ++chars;
      }
      continue;
    }
    const std::size_t end = next_char(body, i);
    const char c = body[i];
    if (c == '"') in_string = !in_string;
    if (!in_string && c == ',') {
      out.push_back(';');
    } else {
      out.append(body.substr(i, end - i));
    }
    i = end;
    ++chars;
  }
  return out;
}

// Produces the same pieces as the streamed export, but all in one string.
std::string ods_content(std::span<const doc::InterchangeSheet> sheets) {
  OdsContentStream stream(sheets);
  std::string out;
  while (stream.next(out)) {
  }
  return out;
}

tl::expected<void, std::string> write_ods(const std::filesystem::path& path,
                                          std::span<const doc::InterchangeSheet> sheets) {
  ContentSource content(sheets);

  // The archive is assembled in memory and written to the file by us, so that the ZIP library leaves no
  // temporary file of its own beside the destination.
  zip_error_t error;
  zip_error_init(&error);
  // The archive's bytes live in this empty memory buffer, which is owned by `archive`.
  std::unique_ptr<zip_source_t, ZipSourceFree> archive(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!archive) {
    std::string text = zip_error_text(&error);
    zip_error_fini(&error);
    return tl::unexpected(text);
  }
  // Truncate opens an empty archive over the buffer.
  zip_t* zip = zip_open_from_source(archive.get(), ZIP_TRUNCATE, &error);
  if (zip == nullptr) {
    std::string text = zip_error_text(&error);
    zip_error_fini(&error);
    return tl::unexpected(text);
  }
  // An extra reference keeps the buffer alive after `zip_close` or `zip_discard` releases libzip's
  // own reference, so the bytes can still be read afterwards. `archive` frees it on return.
  zip_source_keep(archive.get());
  zip_error_fini(&error);

  struct Entry {
    const char* name;
    std::string_view bytes;  // none for the content, which streams
    zip_int32_t method;
  };
  // The mimetype comes first and is stored uncompressed, as OpenDocument packages require. The
  // content's empty view has null data, which selects the function source.
  const Entry entries[] = {{"mimetype", kOdsMimeType, ZIP_CM_STORE},
                           {"META-INF/manifest.xml", kManifest, ZIP_CM_DEFLATE},
                           {"content.xml", {}, ZIP_CM_DEFLATE}};
  for (const Entry& entry : entries) {
    zip_source_t* source = entry.bytes.data() != nullptr
                               ? zip_source_buffer(zip, entry.bytes.data(), entry.bytes.size(), 0)
                               : zip_source_function(zip, ContentSource::callback, &content);
    // If adding fails, the source still belongs to this function and is freed here; once added,
    // the archive owns it. Every entry gets the same fixed timestamp, so the output does not
    // depend on the clock.
    zip_int64_t index = source == nullptr ? -1 : zip_file_add(zip, entry.name, source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      if (source != nullptr) zip_source_free(source);
    } else if (zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), entry.method, 0) == 0 &&
               zip_file_set_dostime(zip, static_cast<zip_uint64_t>(index), 0, 0x0021, 0) == 0) {
      continue;
    }
    std::string text = zip_strerror(zip);
    // Discarding drops the archive without writing anything into the buffer.
    zip_discard(zip);
    return tl::unexpected(text);
  }
  // The closing step is where libzip reads every source, including `ContentSource`, and writes the
  // compressed archive into the buffer. A failed close leaves the archive open, so it is
  // discarded.
  if (zip_close(zip) != 0) {
    std::string text = zip_strerror(zip);
    zip_discard(zip);
    return tl::unexpected(text);
  }

  // Copy the finished archive out of memory into the file.
  zip_source_t* bytes = archive.get();
  zip_stat_t stat;
  // The buffer source has to be opened before it can be read, and every error path after this
  // closes it again.
  if (zip_source_stat(bytes, &stat) != 0 || zip_source_open(bytes) != 0) {
    return tl::unexpected(std::string(zip_error_strerror(zip_source_error(bytes))));
  }
  FileSink sink;
  if (auto opened = sink.open(path); !opened) {
    zip_source_close(bytes);
    return opened;
  }
  std::string& buffer = sink.buffer();
  // Reads in 64 KiB chunks directly into the end of the sink's buffer, then trims the buffer to
  // the bytes actually read. A read of 0 ends the loop. `flush_if_full` is called after each
  // chunk.
  for (;;) {
    const std::size_t at = buffer.size();
    buffer.resize(at + (std::size_t{1} << 16));
    const zip_int64_t n = zip_source_read(bytes, buffer.data() + at, std::size_t{1} << 16);
    if (n < 0) {
      std::string text = zip_error_strerror(zip_source_error(bytes));
      zip_source_close(bytes);
      return tl::unexpected(text);
    }
    buffer.resize(at + static_cast<std::size_t>(n));
    if (n == 0) break;
    sink.flush_if_full();
  }
  zip_source_close(bytes);
  // The sink's close result is the export's result.
  return sink.close();
}

}  // namespace sheets::interchange
