/*
 * Checks that enriched_by fills only absent context parts and that humanize_identifier turns
 * identifiers into labels.
 */
#include "kesp_actions/action_context.h"

#include <gtest/gtest.h>

namespace kesp_actions {
namespace {

TEST(ActionContext, EnrichedByFillsOnlyAbsentParts) {
  const ApplicationRef sheets{"org.kesp.Sheets", "Sheets"};
  const ApplicationRef other{"org.kesp.Other", "Other"};
  const ActionTarget cell{"sheets.cell:s:1:2", "sheets.cell", "B3"};
  const ActionTarget sheet{"sheets.sheet:s", "sheets.sheet", "Sheet"};

  struct Case {
    const char* what;
    ActionContext description;
    ActionContext base;
    ActionContext expected;
  };
  // Each part is taken whole or not at all: a description with no target takes the base's target,
  // and an empty label still counts as present.
  const Case cases[] = {
      {"both empty", {}, {}, {}},
      {"empty description takes the base", {}, {"L", sheets, cell, "menu"}, {"L", sheets, cell, "menu"}},
      {"description wins part by part",
       {"Edit cell", sheets, cell, std::nullopt},
       {"Base", other, sheet, "command-palette"},
       {"Edit cell", sheets, cell, "command-palette"}},
      {"target taken whole from the base",
       {"Edit cell", std::nullopt, std::nullopt, std::nullopt},
       {std::nullopt, other, sheet, std::nullopt},
       {"Edit cell", other, sheet, std::nullopt}},
      {"present but empty text still wins",
       {"", std::nullopt, std::nullopt, std::nullopt},
       {"Base", std::nullopt, std::nullopt, std::nullopt},
       {"", std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Equality covers every part, so any wrongly filled part fails the case.
    EXPECT_EQ(c.description.enriched_by(c.base), c.expected);
  }
}

TEST(ActionContext, HumanizeIdentifier) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // The cases cover separators, camel case, runs of capitals, digits and non-ASCII bytes:
  // "ImportCSVFile" splits before the F of "CSVF" because a lower-case letter follows it, and
  // input made only of separators gives an empty label.
  const Case cases[] = {
      {"SetCell", "Set cell"},
      {"ImportSheets", "Import sheets"},
      {"SetCommentResolved", "Set comment resolved"},
      {"set_cell", "Set cell"},
      {"insert-row", "Insert row"},
      {"sheets.action", "Sheets action"},
      {"  spaced   out  ", "Spaced out"},
      {"ImportCSVFile", "Import CSV file"},
      {"ExportXLSX", "Export XLSX"},
      {"Sheet2Name", "Sheet2 name"},
      {"UPPER", "UPPER"},
      {"a", "A"},
      {"__--..", ""},
      {"", ""},
      {"caf\xC3\xA9_menu", "Caf\xC3\xA9 menu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(context::humanize_identifier(c.input), c.expected);
  }
}

}  // namespace
}  // namespace kesp_actions
