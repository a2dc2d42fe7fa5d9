// A small workbook of three sheets (A, B, C with UUID identities) and helpers to fill it, apply actions
// to it and read it back by A1 names.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <crdt/document.h>
#include <gtest/gtest.h>

#include "actions/apply.h"
#include "actions/validation.h"
#include "doc/annotations.h"
#include "doc/cells.h"
#include "doc/sheet_list.h"
#include "model/cell_ref.h"
#include "model/number_format.h"

namespace sheets::actions::testing {

inline const std::string kA = "00000000-0000-4000-8000-00000000000a";
inline const std::string kB = "00000000-0000-4000-8000-00000000000b";
inline const std::string kC = "00000000-0000-4000-8000-00000000000c";
inline const std::string kFresh = "00000000-0000-4000-8000-0000000000ff";

inline crdt::ActorId test_actor() {
  crdt::ActorId id;
  id.bytes[0] = 7;
  return id;
}

class WorkbookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EXPECT_TRUE(doc::append_sheet(doc_, "A", kA));
    EXPECT_TRUE(doc::append_sheet(doc_, "B", kB));
    EXPECT_TRUE(doc::append_sheet(doc_, "C", kC));
    doc_.commit();
  }

  ActionResult apply(SheetsAction action) { return apply_sheets_action(doc_, action); }

  void must_apply(SheetsAction action) {
    auto result = apply_sheets_action(doc_, action);
    ASSERT_TRUE(result) << action.debug_fmt() << ": " << result.error().display();
  }

  // Applies the action, expects the refusal, and that nothing was written.
  void expect_refused(SheetsAction action, std::string_view message) {
    crdt::Heads before = doc_.heads();
    auto result = apply_sheets_action(doc_, action);
    ASSERT_FALSE(result) << action.debug_fmt();
    EXPECT_EQ(result.error(), refused_error(message));
    EXPECT_EQ(doc_.heads(), before);
  }

  // Writes rows of raw inputs from A1 downwards; empty texts are skipped.
  void put_rows(const std::string& sheet_id, const std::vector<std::vector<std::string>>& rows) {
    std::vector<CellWrite> cells;
    for (std::uint32_t r = 0; r < rows.size(); ++r) {
      for (std::uint32_t c = 0; c < rows[r].size(); ++c) {
        if (!rows[r][c].empty()) cells.push_back(CellWrite{c, r, rows[r][c], std::nullopt});
      }
    }
    must_apply(SheetsAction{SheetsAction::SetCells{0, sheet_id, cells}});
  }

  std::uint64_t index_of(const std::string& sheet_id) { return *doc::find_sheet_index(doc_, sheet_id); }

  // The sheet's inputs by A1 name.
  std::map<std::string, std::string> inputs(const std::string& sheet_id) {
    std::map<std::string, std::string> out;
    for (const auto& [ref, raw] : doc::read_sheet_snapshot(doc_, index_of(sheet_id), model::Currency::USD).inputs) {
      out[model::cell_a1_name(ref.col, ref.row)] = raw;
    }
    return out;
  }

  // The sheet's non-General formats by A1 name, as ids.
  std::map<std::string, std::string> formats(const std::string& sheet_id) {
    std::map<std::string, std::string> out;
    for (const auto& [ref, format] : doc::read_sheet_snapshot(doc_, index_of(sheet_id), model::Currency::USD).formats) {
      out[model::cell_a1_name(ref.col, ref.row)] = model::format_id_string(format);
    }
    return out;
  }

  crdt::Document doc_{test_actor()};
};

}  // namespace sheets::actions::testing
