// Text made safe for the XML that the ODS writer builds by hand and that the XLSX writer receives.
//
// XML 1.0 cannot carry every character: C0 controls other than tab, line feed and carriage return,
// U+FFFE and U+FFFF are forbidden, and a file with bytes that are not UTF-8 is not XML at all. Cell texts
// may hold any of these (a CSV import takes bytes as they come), so each such character, and each byte
// that does not begin well-formed UTF-8, is written as U+FFFD; the text stays readable and the file
// stays valid.
//
//   xml_safe_text("a\x01" "b") == "a\uFFFDb"
//   escape_xml_attribute("A&B \"x\"") == "A&amp;B &quot;x&quot;"
#pragma once

#include <string>
#include <string_view>

namespace sheets::interchange {

// Whether every byte belongs to a well-formed UTF-8 sequence (file names and CSV files are checked).
bool is_valid_utf8(std::string_view text);

// The text with each byte that does not begin well-formed UTF-8 replaced by U+FFFD (for messages).
std::string lossy_utf8(std::string_view text);

// The text with every forbidden character and every ill-formed byte replaced by U+FFFD.
std::string xml_safe_text(std::string_view text);

// `xml_safe_text`, then "&" -> "&amp;", "<" -> "&lt;", ">" -> "&gt;"; apostrophes and double quotes stay.
std::string escape_xml_text(std::string_view text);
// `escape_xml_text`, then the double quote -> "&quot;"; tab, line feed and carriage return become
// character references, which a reader of an attribute would otherwise turn into spaces.
std::string escape_xml_attribute(std::string_view text);

// XLSX texts carry characters that XML cannot (or that a reader would normalise) as "_xHHHH_", the
// UTF-16 code unit in four hexadecimal digits; "_x005F_" is the underscore itself, which keeps a literal
// "_x0041_" from being read as "A". A surrogate pair is two escapes; a lone surrogate stays as written.
//   decode_xlsx_escapes("a_x0009_b") == "a\tb";  decode_xlsx_escapes("_x005F_x0041_") == "_x0041_"
std::string decode_xlsx_escapes(std::string_view text);
// The text with the first underscore of every literal "_xHHHH_" written as "_x005F_", so that it reads
// back as itself: escape_xlsx_literals("_x0041_") == "_x005F_x0041_".
std::string escape_xlsx_literals(std::string_view text);

// The same, appended to `out` (the writers build large documents this way).
void append_xml_safe(std::string& out, std::string_view text);
void append_xml_text(std::string& out, std::string_view text);
void append_xml_attribute(std::string& out, std::string_view text);

}  // namespace sheets::interchange
