/*
 * Tests the JSON reader and writer for sheet actions, sheet operations and locale settings against
 * exact texts. Samples with one value per variant must write, read back equal and, for actions,
 * match the in-memory JSON value. Case tables pin the compact writer output, each spelling the
 * reader accepts and the exact message of each refusal. Robustness tests cut every sample at every
 * length, swap single bytes for separators and stray bytes, and nest arrays past the depth limit.
 * The last tests read a Locale out of a parsed settings document and check what the settings
 * reader keeps and refuses.
 */
#include "actions/action_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "actions/locale.h"
#include "actions/samples.h"

namespace sheets::actions {
namespace {

// Starts from an empty string because serialize_json appends to what the buffer already holds.
std::string to_json(const SheetsAction& action) {
  std::string out;
  action.serialize_json(out);
  return out;
}

std::string to_json(const SheetsOperation& operation) {
  std::string out;
  operation.serialize_json(out);
  return out;
}

TEST(ActionJson, EveryActionVariantRoundTripsInBothForms) {
  auto actions = testing::one_action_of_each_variant();
  // Together with the index check below, this makes the samples hold each alternative exactly once
  // and in order, so a new variant without a sample fails here.
  ASSERT_EQ(actions.size(), std::variant_size_v<SheetsAction::Variant>);
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const SheetsAction& action = actions[i];
    SCOPED_TRACE(action.debug_fmt());
    // Sample i must hold alternative i; with the size check, no alternative is left out or
    // repeated.
    EXPECT_EQ(action.value.index(), i);
    std::string text = to_json(action);
    auto back = decode_sheets_action(text);
    // ASSERT ends this test before `*back` is read from a failed result; text() adds the line and
    // column to the message.
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, action);
    // The in-memory value has the same shape as the text.
    EXPECT_EQ(action.serialize_value(), nlohmann::json::parse(text));
  }
}

TEST(ActionJson, EveryOperationVariantRoundTrips) {
  auto operations = testing::one_operation_of_each_variant();
  // Same coverage rule as for actions: one sample per alternative, in alternative order.
  ASSERT_EQ(operations.size(), std::variant_size_v<SheetsOperation::Variant>);
  for (std::size_t i = 0; i < operations.size(); ++i) {
    std::string text = to_json(operations[i]);
    // The written text is the trace here, since it already names the variant and its fields.
    SCOPED_TRACE(text);
    EXPECT_EQ(operations[i].value.index(), i);
    auto back = decode_sheets_operation(text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, operations[i]);
  }
}

// Expected texts have no white space, write each field in declaration order, write an absent
// optional as null, and write a unit operation as a bare string.
TEST(ActionJson, WriterOutputIsCompactAndInDeclarationOrder) {
  using A = SheetsAction;
  using O = SheetsOperation;
  struct Case {
    std::string what;
    std::string written;
    std::string expected;
  };
  const Case cases[] = {
      {"absent fmt is null", to_json(A{A::SetCell{0, "s1", 1, 2, "=A1", std::nullopt}}),
       R"({"SetCell":{"sheet":0,"sheet_id":"s1","col":1,"row":2,"raw":"=A1","fmt":null}})"},
      {"all settings unset", to_json(A{A::SetDocSettings{}}),
       R"({"SetDocSettings":{"currency":null,"date_format":null,"time_format":null}})"},
      {"settings names", to_json(A{A::SetDocSettings{model::Currency::EUR, model::DateFormat::US, std::nullopt}}),
       R"({"SetDocSettings":{"currency":"EUR","date_format":"US","time_format":null}})"},
      {"escapes", to_json(A{A::RenameSheet{1, "a\"b\\c", "t\x01\x1f\n\r\t\b\f\x7f\u00e9"}}),
       "{\"RenameSheet\":{\"idx\":1,\"sheet_id\":\"a\\\"b\\\\c\",\"name\":\"t\\u0001\\u001f\\n\\r\\t\\b\\f\x7f\u00e9\"}}"},
      {"nested records", to_json(A{A::ImportSheets{{ImportedSheet{"N", "i", {CellWrite{1, 2, "x", "text"}}}}}}),
       R"({"ImportSheets":{"sheets":[{"name":"N","sheet_id":"i","cells":[{"col":1,"row":2,"raw":"x","fmt":"text"}]}]}})"},
      {"empty list", to_json(A{A::SetFormats{0, "s", {}}}), R"({"SetFormats":{"sheet":0,"sheet_id":"s","cells":[]}})"},
      {"unit operation", to_json(O{O::OpenCommandPalette{}}), R"("OpenCommandPalette")"},
      {"operation without path", to_json(O{O::ImportCsv{}}), R"({"ImportCsv":{"path":null}})"},
      {"reveal cell", to_json(O{O::RevealCell{"s", 1, 2}}), R"({"RevealCell":{"sheet_id":"s","col":1,"row":2}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.written, c.expected);
  }
}

// The buffer's earlier content is kept and the JSON follows it directly, with no separator.
TEST(ActionJson, WriterAppendsToTheBuffer) {
  std::string out = "prefix";
  SheetsAction{SheetsAction::DeleteSheet{0, "s"}}.serialize_json(out);
  EXPECT_EQ(out, R"(prefix{"DeleteSheet":{"idx":0,"sheet_id":"s"}})");
}

TEST(ActionJson, ReaderAcceptsEveryAllowedSpelling) {
  using A = SheetsAction;
  // Shared by most cases below, so each spelling must read as this one value.
  const A set_cell{A::SetCell{0, "s", 1, 2, "x", std::nullopt}};
  struct Case {
    std::string what;
    std::string input;
    A expected;
  };
  const Case cases[] = {
      {"fmt left out", R"({"SetCell":{"sheet":0,"sheet_id":"s","col":1,"row":2,"raw":"x"}})", set_cell},
      {"fmt null", R"({"SetCell":{"sheet":0,"sheet_id":"s","col":1,"row":2,"raw":"x","fmt":null}})", set_cell},
      {"sequence form", R"({"SetCell":[0,"s",1,2,"x",null]})", set_cell},
      {"members in any order", R"({"SetCell":{"raw":"x","row":2,"col":1,"sheet_id":"s","sheet":0}})", set_cell},
      {"unknown members skipped",
       R"({"SetCell":{"x":[1,{"y":[]}],"sheet":0,"sheet_id":"s","z":{"a":"}"},"col":1,"row":2,"raw":"x","w":-1.5e3}})",
       set_cell},
      {"white space around and inside", " \t\r\n{ \"SetCell\" : [ 0 , \"s\" , 1 , 2 , \"x\" , null ] }\n ", set_cell},
      {"index above 32 bits", R"({"DeleteSheet":{"idx":4294967296,"sheet_id":"s"}})",
       A{A::DeleteSheet{4294967296ull, "s"}}},
      {"largest index", R"({"DeleteSheet":{"idx":18446744073709551615,"sheet_id":"s"}})",
       A{A::DeleteSheet{18446744073709551615ull, "s"}}},
      {"largest coordinate", R"({"InsertRow":{"sheet":0,"sheet_id":"s","at":4294967295}})",
       A{A::InsertRow{0, "s", 4294967295u}}},
      {"enum as object with null", R"({"SetDocSettings":{"currency":{"EUR":null},"date_format":"EU","time_format":null}})",
       A{A::SetDocSettings{model::Currency::EUR, model::DateFormat::EU, std::nullopt}}},
      {"enum fields left out", R"({"SetDocSettings":{}})", A{A::SetDocSettings{}}},
      {"cell records as arrays", R"({"SetCells":{"sheet":0,"sheet_id":"s","cells":[[1,2,"x",null],{"raw":"y","col":3,"row":4,"fmt":"text"}]}})",
       A{A::SetCells{0, "s", {CellWrite{1, 2, "x", std::nullopt}, CellWrite{3, 4, "y", "text"}}}}},
      {"escapes and a surrogate pair", R"({"AddSheet":{"name":"a\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00","new_sheet_id":"n"}})",
       A{A::AddSheet{"a\"\\/\b\f\n\r\t\u00e9\U0001F600", "n"}}},
      {"escaped NUL", R"({"AddSheet":{"name":"a\u0000b","new_sheet_id":"n"}})",
       A{A::AddSheet{std::string("a\0b", 3), "n"}}},
  };
  // ASSERT before the comparison, so that a refusal is shown with its message rather than
  // dereferenced.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto decoded = decode_sheets_action(c.input);
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_EQ(*decoded, c.expected);
  }
}

TEST(ActionJson, EveryTruncationOfAValidPayloadIsRefused) {
  for (const SheetsAction& action : testing::one_action_of_each_variant()) {
    std::string text = to_json(action);
    // Every proper prefix is tried, the empty one included; the full text, of length text.size(),
    // is left to the round-trip test.
    for (std::size_t length = 0; length < text.size(); ++length) {
      auto decoded = decode_sheets_action(std::string_view(text).substr(0, length));
      EXPECT_FALSE(decoded) << text.substr(0, length);
    }
  }
}

// Damaged payloads either fail cleanly or read as an action that writes back and reads the same.
TEST(ActionJson, DamagedPayloadsFailCleanlyOrRoundTrip) {
  // The NUL is built with an explicit length because a "\0" literal would make an empty string;
  // 0xFF is a byte that never appears in UTF-8.
  const std::string replacements[] = {"\"", "\\", "{", "}", "[", "]", ",", ":", std::string(1, '\0'), "\xff", "-", "9"};
  for (const SheetsAction& action : testing::one_action_of_each_variant()) {
    std::string text = to_json(action);
    for (std::size_t at = 0; at < text.size(); ++at) {
      for (const std::string& replacement : replacements) {
        std::string damaged = text;
        // Replaces exactly one byte, so the text keeps its length except where the replacement is
        // longer, as with none here.
        damaged.replace(at, 1, replacement);
        auto decoded = decode_sheets_action(damaged);
        // A refusal is an allowed outcome; only what the reader accepts must be stable.
        if (!decoded) continue;
        // What the reader accepts must survive a second write and read unchanged, so that no
        // damaged payload yields a value the writer cannot reproduce.
        auto again = decode_sheets_action(to_json(*decoded));
        ASSERT_TRUE(again) << damaged;
        EXPECT_EQ(*again, *decoded) << damaged;
      }
    }
  }
}

TEST(ActionRecords, DebugTextNamesEveryFieldInOrder) {
  using A = SheetsAction;
  using O = SheetsOperation;
  // Strings are quoted with their escapes, an absent optional prints as none, and enums print by
  // name.
  EXPECT_EQ((A{A::SetCell{0, "s1", 1, 2, "=A1*2", std::nullopt}}.debug_fmt()),
            R"(SetCell { sheet: 0, sheet_id: "s1", col: 1, row: 2, raw: "=A1*2", fmt: none })");
  EXPECT_EQ((A{A::SetDocSettings{model::Currency::CHF, std::nullopt, model::TimeFormat::H12}}.debug_fmt()),
            "SetDocSettings { currency: CHF, date_format: none, time_format: H12 }");
  EXPECT_EQ((A{A::SetCommentResolved{1, "s", "m", true}}.debug_fmt()),
            R"(SetCommentResolved { sheet: 1, sheet_id: "s", comment_id: "m", resolved: true })");
  EXPECT_EQ((CellWrite{3, 4, "a\"b", "text"}.debug_fmt()), R"(CellWrite { col: 3, row: 4, raw: "a\"b", fmt: "text" })");
  EXPECT_EQ((FormatWrite{3, 4, "general"}.debug_fmt()), R"(FormatWrite { col: 3, row: 4, fmt: "general" })");
  EXPECT_EQ((ImportedSheet{"N", "i", {CellWrite{0, 0, "x", std::nullopt}}}.debug_fmt()),
            R"(ImportedSheet { name: "N", sheet_id: "i", cells: [CellWrite { col: 0, row: 0, raw: "x", fmt: none }] })");
  // An empty list prints as [] after its field name.
  EXPECT_EQ(A{A::ImportSheets{}}.debug_fmt(), "ImportSheets { sheets: [] }");
  EXPECT_EQ((A{A::SetSheetColor{0, "s", 5}}.variant_name()), "SetSheetColor");
  EXPECT_EQ(O{O::ToggleFormulaView{}}.variant_name(), "ToggleFormulaView");
}

// The expected list of action names, each in backticks and joined by ", ", in the order the
// reader's unknown-variant message gives them.
constexpr const char* kActionNames =
    "`ImportSheets`, `SetCell`, `SetFormat`, `SetCells`, `SetFormats`, `AddSheet`, `InsertSheet`, `DeleteSheet`, "
    "`RenameSheet`, `MoveSheet`, `DuplicateSheet`, `SetSheetColor`, `InsertRow`, `DeleteRow`, `InsertColumn`, "
    "`DeleteColumn`, `SetDocSettings`, `PutChart`, `DeleteChart`, `PutComment`, `ReplyComment`, `EditComment`, "
    "`DeleteComment`, `SetCommentResolved`";

TEST(ActionJson, ReaderRefusesWithTheReadersMessage) {
  // The range text for the 32-bit coordinate fields; indexes use the 64-bit range text written out
  // in their cases.
  const std::string u32 = "an integer from 0 to 4294967295";
  struct Case {
    std::string what;
    std::string input;
    std::string message;
  };
  // Messages are compared exactly. A missing field is reported for the first field in declaration
  // order. Variant names are case-sensitive. Integer fields refuse a fraction or exponent even
  // when the value is whole, and refuse -0. Errors inside skipped members, such as a trailing
  // comma or invalid UTF-8, are still reported. Invalid UTF-8 covers a bad continuation byte, an
  // overlong form and an encoded surrogate.
  const Case cases[] = {
      {"missing raw", R"({"SetCell":{"sheet":0,"sheet_id":"s","col":1,"row":2,"fmt":null}})", "missing field `raw`"},
      {"first missing field in order", R"({"SetCell":{}})", "missing field `sheet`"},
      {"five elements", R"({"SetCell":[0,"s",1,2,"x"]})",
       "invalid length 5, expected struct variant SheetsAction::SetCell with 6 elements"},
      {"seven elements", R"({"SetCell":[0,"s",1,2,"x",null,[1]]})",
       "invalid length 7, expected struct variant SheetsAction::SetCell with 6 elements"},
      {"singular element", R"({"ImportSheets":[]})",
       "invalid length 0, expected struct variant SheetsAction::ImportSheets with 1 element"},
      {"duplicate field", R"({"DeleteSheet":{"idx":0,"sheet_id":"s","idx":1}})", "duplicate field `idx`"},
      {"duplicate optional null", R"({"SetCell":{"fmt":null,"fmt":null}})", "duplicate field `fmt`"},
      {"variant in other case", R"({"setCell":{}})", std::string("unknown variant `setCell`, expected one of ") + kActionNames},
      {"unknown bare name", R"("Nope")", std::string("unknown variant `Nope`, expected one of ") + kActionNames},
      {"bare string of a variant with fields", R"("DeleteSheet")",
       "invalid type: unit variant, expected struct variant SheetsAction::DeleteSheet"},
      {"null content", R"({"ImportSheets":null})",
       "invalid type: null, expected struct variant SheetsAction::ImportSheets"},
      {"number content", R"({"DeleteSheet":5})", "invalid type: integer `5`, expected struct variant SheetsAction::DeleteSheet"},
      {"empty object", "{}", "invalid value: empty map, expected enum SheetsAction"},
      {"array at the top", "[]", "invalid type: sequence, expected enum SheetsAction"},
      {"null at the top", "null", "invalid type: null, expected enum SheetsAction"},
      {"second member", R"({"DeleteSheet":{"idx":0,"sheet_id":"s"},"AddSheet":{}})",
       "invalid value: map with more than one member, expected enum SheetsAction"},
      {"zero fraction", R"({"InsertRow":{"sheet":0,"sheet_id":"s","at":1.0}})",
       "invalid type: floating point `1.0`, expected " + u32},
      {"exponent", R"({"InsertRow":{"sheet":0,"sheet_id":"s","at":1e0}})",
       "invalid type: floating point `1e0`, expected " + u32},
      {"minus zero", R"({"InsertRow":{"sheet":0,"sheet_id":"s","at":-0}})", "invalid value: integer `-0`, expected " + u32},
      {"negative", R"({"InsertRow":{"sheet":0,"sheet_id":"s","at":-1}})", "invalid value: integer `-1`, expected " + u32},
      {"above 32 bits", R"({"InsertRow":{"sheet":0,"sheet_id":"s","at":4294967296}})",
       "invalid value: integer `4294967296`, expected " + u32},
      {"index above 64 bits", R"({"DeleteSheet":{"idx":18446744073709551616,"sheet_id":"s"}})",
       "invalid value: integer `18446744073709551616`, expected an integer from 0 to 18446744073709551615"},
      {"number as text", R"({"DeleteSheet":{"idx":"0","sheet_id":"s"}})",
       "invalid type: string \"0\", expected an integer from 0 to 18446744073709551615"},
      {"text null", R"({"RenameSheet":{"idx":0,"sheet_id":"s","name":null}})", "invalid type: null, expected a string"},
      {"boolean as number", R"({"SetCommentResolved":[0,"s","c",1]})", "invalid type: integer `1`, expected a boolean"},
      {"list as number", R"({"SetCells":{"sheet":0,"sheet_id":"s","cells":5}})", "invalid type: integer `5`, expected a sequence"},
      {"cell as number", R"({"SetCells":{"sheet":0,"sheet_id":"s","cells":[5]}})",
       "invalid type: integer `5`, expected struct CellWrite"},
      {"short cell", R"({"SetCells":{"sheet":0,"sheet_id":"s","cells":[[1,2,"x"]]}})",
       "invalid length 3, expected struct CellWrite with 4 elements"},
      {"short format write", R"({"SetFormats":{"sheet":0,"sheet_id":"s","cells":[[1]]}})",
       "invalid length 1, expected struct FormatWrite with 3 elements"},
      {"short imported sheet", R"({"ImportSheets":{"sheets":[["n"]]}})",
       "invalid length 1, expected struct ImportedSheet with 3 elements"},
      {"format write without fmt", R"({"SetFormats":{"sheet":0,"sheet_id":"s","cells":[{"col":1,"row":1}]}})",
       "missing field `fmt`"},
      {"unknown currency", R"({"SetDocSettings":{"currency":"usd"}})",
       "unknown variant `usd`, expected one of `USD`, `EUR`, `GBP`, `JPY`, `CHF`, `CAD`, `AUD`, `CNY`, `INR`"},
      {"currency object with two members", R"({"SetDocSettings":{"currency":{"EUR":null,"USD":null}}})",
       "invalid value: map with more than one member, expected enum Currency"},
      {"currency object with a value", R"({"SetDocSettings":{"currency":{"EUR":1}}})",
       "invalid type: integer `1`, expected unit variant"},
      {"time format as number", R"({"SetDocSettings":{"time_format":0}})",
       "invalid type: integer `0`, expected enum TimeFormat"},
      {"trailing characters", R"({"DeleteSheet":{"idx":0,"sheet_id":"s"}} x)", "trailing characters"},
      {"second value", R"({"DeleteSheet":{"idx":0,"sheet_id":"s"}}{})", "trailing characters"},
      {"trailing comma", R"({"DeleteSheet":{"idx":0,"sheet_id":"s",}})", "trailing comma"},
      {"empty input", "", "EOF while parsing a value"},
      {"truncated", R"({"DeleteSheet":{"idx":0,"sheet_id":"s)", "EOF while parsing a string"},
      {"bad skipped value", R"({"DeleteSheet":{"idx":0,"sheet_id":"s","x":[1,]}})", "trailing comma"},
      {"leading zero", R"({"DeleteSheet":{"idx":01,"sheet_id":"s"}})", "expected `,` or `}`"},
      {"key not a string", R"({"DeleteSheet":{idx:0}})", "key must be a string"},
      {"raw control character", "{\"AddSheet\":{\"name\":\"a\x01\",\"new_sheet_id\":\"n\"}}",
       "control character (\\u0000-\\u001F) found while parsing a string"},
      {"invalid UTF-8", "{\"AddSheet\":{\"name\":\"\xC3\x28\",\"new_sheet_id\":\"n\"}}", "invalid UTF-8 in string"},
      {"overlong UTF-8", "{\"AddSheet\":{\"name\":\"\xC0\xAF\",\"new_sheet_id\":\"n\"}}", "invalid UTF-8 in string"},
      {"encoded surrogate", "{\"AddSheet\":{\"name\":\"\xED\xA0\x80\",\"new_sheet_id\":\"n\"}}", "invalid UTF-8 in string"},
      {"invalid UTF-8 in a skipped member", "{\"AddSheet\":{\"x\":\"\xFF\",\"name\":\"a\",\"new_sheet_id\":\"n\"}}",
       "invalid UTF-8 in string"},
      {"lone high surrogate", R"({"AddSheet":{"name":"\uD800","new_sheet_id":"n"}})", "unpaired surrogate in string escape"},
      {"high surrogate then letter", R"({"AddSheet":{"name":"\uD800\u0041","new_sheet_id":"n"}})",
       "unpaired surrogate in string escape"},
      {"lone low surrogate", R"({"AddSheet":{"name":"\uDC00","new_sheet_id":"n"}})",
       "lone trailing surrogate in string escape"},
      {"bad escape", R"({"AddSheet":{"name":"\x","new_sheet_id":"n"}})", "invalid escape"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto decoded = decode_sheets_action(c.input);
    // The streamed debug text is built only when the assertion fails, that is only when `decoded`
    // holds a value, so the dereference is never reached on a refusal.
    ASSERT_FALSE(decoded) << decoded->debug_fmt();
    // `message` is the bare text; text() would add the position, which the next tests check.
    EXPECT_EQ(decoded.error().message, c.message);
  }
}

TEST(ActionJson, OperationReaderHandlesUnitVariants) {
  using O = SheetsOperation;
  struct Case {
    std::string what;
    std::string input;
    std::optional<O> expected;
    std::string message;
  };
  // A unit variant reads from a bare string or from {name:null} but not from an object. A variant
  // whose fields are all optional reads from {}, but it still needs an object or array and not a
  // bare name. The sequence form must have exactly one element per field.
  const Case cases[] = {
      {"bare unit name", R"("OpenCommandPalette")", O{O::OpenCommandPalette{}}, ""},
      {"unit name with null", R"({"ToggleFormulaView":null})", O{O::ToggleFormulaView{}}, ""},
      {"import with empty object", R"({"ImportCsv":{}})", O{O::ImportCsv{}}, ""},
      {"import with a path", R"({"ExportOds":["/x.ods"]})", O{O::ExportOds{"/x.ods"}}, ""},
      {"bare name of a variant with fields", R"("ImportCsv")", std::nullopt,
       "invalid type: unit variant, expected struct variant SheetsOperation::ImportCsv"},
      {"unit variant with an object", R"({"OpenCommandPalette":{}})", std::nullopt,
       "invalid type: map, expected unit variant SheetsOperation::OpenCommandPalette"},
      {"one-field length text", R"({"ImportCsv":[]})", std::nullopt,
       "invalid length 0, expected struct variant SheetsOperation::ImportCsv with 1 element"},
      {"three-field length text", R"({"RevealCell":["s",1]})", std::nullopt,
       "invalid length 2, expected struct variant SheetsOperation::RevealCell with 3 elements"},
      {"unknown", R"("Open")", std::nullopt,
       "unknown variant `Open`, expected one of `ImportCsv`, `ImportXlsx`, `ImportOds`, `ExportCsv`, `ExportXlsx`, "
       "`ExportOds`, `OpenCommandPalette`, `GoToCell`, `ToggleFormulaView`, `RevealSheet`, `RevealCell`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto decoded = decode_sheets_operation(c.input);
    // Success and failure cases share one table; a case without an expected value must fail with
    // its message.
    if (c.expected) {
      ASSERT_TRUE(decoded) << decoded.error().text();
      EXPECT_EQ(*decoded, *c.expected);
    } else {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error().message, c.message);
    }
  }
}

TEST(ActionJson, ErrorsCarryLineAndColumn) {
  auto decoded = decode_sheets_action("{\n\"SetCell\": 5}");
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().text(),
            "invalid type: integer `5`, expected struct variant SheetsAction::SetCell at line 2 column 12");
  auto trailing = decode_sheets_operation("\"OpenCommandPalette\"\n\n  x");
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().text(), "trailing characters at line 3 column 3");
}

// Nests `depth` arrays inside an unknown member of an action whose own objects take two levels.
std::string nested_unknown_member(std::size_t depth) {
  // Total nesting is 2 + depth: the outer object and the variant's object, then the arrays inside
  // the unknown member.
  return R"({"DeleteSheet":{"idx":0,"sheet_id":"s","deep":)" + std::string(depth, '[') + std::string(depth, ']') +
         "}}";
}

TEST(ActionJson, NestingIsLimitedAndSkippingDoesNotRecurse) {
  // 2 + (kJsonMaxDepth - 2) reaches exactly kJsonMaxDepth, which is still allowed.
  EXPECT_TRUE(decode_sheets_action(nested_unknown_member(kJsonMaxDepth - 2)));
  // One more level, kJsonMaxDepth + 1 in all, is refused even though the member would only be
  // skipped.
  auto too_deep = decode_sheets_action(nested_unknown_member(kJsonMaxDepth - 1));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().message, "recursion limit exceeded");
  // A hostile payload far deeper than the limit fails fast instead of exhausting the stack.
  auto hostile = decode_sheets_action(nested_unknown_member(1'000'000));
  ASSERT_FALSE(hostile);
  EXPECT_EQ(hostile.error().message, "recursion limit exceeded");
  // The settings reader has the same limit, and it reports the depth before the missing closing
  // brackets would give an end-of-input error.
  auto settings = parse_settings_json(std::string(200'000, '['));
  ASSERT_FALSE(settings);
  EXPECT_EQ(settings.error().message, "recursion limit exceeded");
}

TEST(LocaleJson, ReadsTheLocaleFromTheSettings) {
  // Expected result of every accepted case below, except the imperial one.
  const Locale eur{model::Currency::EUR, model::DateFormat::EU, model::TimeFormat::H24, Measurement::Metric};
  struct Case {
    std::string what;
    std::string locale;
    std::optional<Locale> expected;
    std::string message;
  };
  // A Locale reads from an object with extra members allowed or from an array of exactly four.
  // Enum values may be strings or {name:null}. Measurement is required, unlike the optional
  // SetDocSettings fields. Enum names are case-sensitive.
  const Case cases[] = {
      {"object", R"({"currency":"EUR","date_format":"EU","time_format":"H24","measurement":"Metric"})", eur, ""},
      {"object with an extra member", R"({"x":[1],"currency":"EUR","date_format":"EU","time_format":"H24","measurement":"Metric"})",
       eur, ""},
      {"array of four", R"(["EUR","EU","H24","Metric"])", eur, ""},
      {"values as objects", R"([{"EUR":null},"EU",{"H24":null},"Metric"])", eur, ""},
      {"imperial", R"(["USD","Long","H12","Imperial"])",
       Locale{model::Currency::USD, model::DateFormat::Long, model::TimeFormat::H12, Measurement::Imperial}, ""},
      {"array of five", R"(["EUR","EU","H24","Metric","x"])", std::nullopt,
       "invalid length 5, expected struct Locale with 4 elements"},
      {"array of three", R"(["EUR","EU","H24"])", std::nullopt, "invalid length 3, expected struct Locale with 4 elements"},
      {"without measurement", R"({"currency":"EUR","date_format":"EU","time_format":"H24"})", std::nullopt,
       "missing field `measurement`"},
      {"two-member value", R"(["EUR",{"EU":null,"US":null},"H24","Metric"])", std::nullopt,
       "invalid value: map with more than one member, expected enum DateFormat"},
      {"empty object value", R"(["EUR","EU",{},"Metric"])", std::nullopt,
       "invalid value: empty map, expected enum TimeFormat"},
      {"unknown name", R"(["EUR","EU","H24","metric"])", std::nullopt,
       "unknown variant `metric`, expected one of `Metric`, `Imperial`"},
      {"number", "5", std::nullopt, "invalid type: integer `5`, expected struct Locale"},
      {"text", R"("EUR")", std::nullopt, "invalid type: string \"EUR\", expected struct Locale"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The locale sits next to another member of mixed value types, which must not disturb reading
    // the settings.
    auto settings = parse_settings_json(R"({"theme":{"dark":true,"scale":1.5,"n":-3},"locale":)" + c.locale + "}");
    ASSERT_TRUE(settings) << settings.error().text();
    // Non-const operator[] on the parsed nlohmann::json; the "locale" key is always present here
    // because each input writes it.
    auto locale = Locale::from_settings_value((*settings)["locale"]);
    if (c.expected) {
      ASSERT_TRUE(locale) << locale.error().text();
      EXPECT_EQ(*locale, *c.expected);
    } else {
      ASSERT_FALSE(locale);
      // Locale errors carry no position here, so text() equals the bare message in the table.
      EXPECT_EQ(locale.error().text(), c.message);
    }
  }
}

TEST(LocaleJson, SettingsReaderKeepsValuesAndRefusesBrokenText) {
  // Negative numbers, fractions, null, booleans and the largest unsigned 64-bit integer must all
  // survive unchanged.
  auto value = parse_settings_json(R"( {"a":[1,-2,2.5,"x",null,true,{"b":18446744073709551615}]} )");
  ASSERT_TRUE(value) << value.error().text();
  // Compared against nlohmann's own parse of the same text without the outer spaces, so leading
  // and trailing white space must be ignored.
  EXPECT_EQ(*value, nlohmann::json::parse(R"({"a":[1,-2,2.5,"x",null,true,{"b":18446744073709551615}]})"));

  struct Case {
    std::string what;
    std::string input;
    std::string text;
  };
  // Columns point at the offending character: the second { in "{} {}" is character 4, the bad
  // literal starts at 2, and the 0xFF byte is character 3.
  const Case cases[] = {
      {"unclosed", "{", "EOF while parsing an object at line 1 column 1"},
      {"trailing", "{} {}", "trailing characters at line 1 column 4"},
      {"bad literal", "[tru]", "expected value at line 1 column 2"},
      {"invalid UTF-8", "[\"\xFF\"]", "invalid UTF-8 in string at line 1 column 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto parsed = parse_settings_json(c.input);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text(), c.text);
  }
}

}  // namespace
}  // namespace sheets::actions
