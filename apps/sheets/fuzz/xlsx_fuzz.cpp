// libFuzzer entry for XLSX import: any file must read as sheets or fail with a message, never crash,
// hang or allocate what a header claims. See fuzz_archive.h for the two forms of an input.
#include <cstddef>
#include <cstdint>

#include "fuzz_archive.h"
#include "interchange/xlsx_reader.h"

namespace {


// Default texts for the archive form, in the order the input's "@@"-separated texts fill them: the
// first text replaces the worksheet, the second the shared strings, and so on. Together the
// defaults make a minimal workbook. A1 names shared string 0, B1 uses cell format 1, which maps to
// the custom number format 164, and C1 holds a formula. The relationships link the package to the
// workbook and the workbook to its sheet, shared strings and styles, the last by an absolute
// target.
const sheets::fuzzing::Part kParts[] = {
    {"xl/worksheets/sheet1.xml",
     R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
     R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" s="1"><v>0.5</v></c><c r="C1"><f>B1*2</f><v>1</v></c></row>)"
     R"(</sheetData></worksheet>)"},
    {"xl/sharedStrings.xml",
     R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>text</t></si></sst>)"},
    {"xl/styles.xml",
     R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="1">)"
     R"(<numFmt numFmtId="164" formatCode="0.00%"/></numFmts><cellXfs count="2"><xf numFmtId="0"/>)"
     R"(<xf numFmtId="164" applyNumberFormat="1"/></cellXfs></styleSheet>)"},
    {"xl/workbook.xml",
     R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
     R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><workbookPr/><sheets>)"
     R"(<sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
    {"xl/_rels/workbook.xml.rels",
     R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
     R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
     R"(<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
     R"(<Relationship Id="rIdT" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="/xl/styles.xml"/>)"
     R"(</Relationships>)"},
    {"_rels/.rels",
     R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
     R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
     R"(</Relationships>)"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The path is computed once for each process, so every input overwrites the same scratch file.
  static const auto path = sheets::fuzzing::scratch_file(".xlsx");
  // write_input returns false for an empty input or when the file or archive cannot be written;
  // such an input is skipped.
  if (!sheets::fuzzing::write_input(path, data, size, kParts)) return 0;
  // use_sheets returns early on a failed import, so only a successful read goes on to build the
  // import records.
  sheets::fuzzing::use_sheets(sheets::interchange::import_xlsx_sheets(path));
  return 0;
}
