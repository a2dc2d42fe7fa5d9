// libFuzzer entry for ODS import: any file must read as sheets or fail with a message, never crash,
// hang or allocate what a header claims. See fuzz_archive.h for the two forms of an input.
#include <cstddef>
#include <cstdint>

#include "fuzz_archive.h"
#include "interchange/ods_reader.h"

namespace {

const sheets::fuzzing::Part kParts[] = {
    {"content.xml",
     R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
     R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
     R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
     R"(xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" office:version="1.3">)"
     R"(<office:body><office:spreadsheet><table:table table:name="Sheet1"><table:table-row>)"
     R"(<table:table-cell office:value-type="float" office:value="1.5"><text:p>1.5</text:p></table:table-cell>)"
     R"(<table:table-cell table:formula="of:=[.A1]*2" office:value-type="float" office:value="3"/>)"
     R"(<table:table-cell office:value-type="string"><text:p>text</text:p></table:table-cell>)"
     R"(</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>)"},
    {"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
    {"styles.xml", R"(<office:document-styles xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"/>)"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto path = sheets::fuzzing::scratch_file(".ods");
  if (!sheets::fuzzing::write_input(path, data, size, kParts)) return 0;
  sheets::fuzzing::use_sheets(sheets::interchange::import_ods_sheets(path));
  return 0;
}
