// The application over the sample workbook, driven as the window drives it (key events through the
// event operation), with cells named in A1 form: typed in, selected, and read back from the document.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <kesp_ui/clipboard.h>

#include "app/workbook/commands.h"
#include "app_fixture.h"
#include "doc/cells.h"
#include "grid/pending_edit.h"
#include "grid/selection.h"
#include "model/cell_ref.h"

namespace sheets::app::testing {

inline constexpr kesp_ui::Modifiers kControl{kesp_ui::Modifiers::control_bit};

class CellFixture : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    kesp_ui::text_selection::use_process_clipboard(true);
  }

  static model::CellRef at(std::string_view a1) {
    const auto cell = model::parse_a1_name(a1);
    EXPECT_TRUE(cell) << a1;
    return cell.value_or(model::CellRef{});
  }

  // Presses Control and a letter; whether the window handled it.
  bool control(std::string letter) {
    kesp_ui::EventCtx ctx;
    app.handle_event(state, kesp_ui::KeyEvent::press(std::move(letter), kControl), ctx);
    return ctx.handled;
  }

  // Types each text into its cell, all in one commit.
  void put(const std::vector<std::pair<std::string, std::string>>& cells) {
    std::vector<grid::PendingEdit> pending;
    for (const auto& [a1, text] : cells) pending.push_back({text, at(a1).col, at(a1).row});
    app.show(commit_cell_edits(app.workbook_scope(), doc(), pending));
  }

  // "B2" or "B2:C4", as the user draws it from the first corner.
  void select(std::string_view range) {
    const auto colon = range.find(':');
    const model::CellRef first = at(range.substr(0, colon));
    const model::CellRef last = colon == std::string_view::npos ? first : at(range.substr(colon + 1));
    grid::select_range(app.view, first.col, first.row, last.col, last.row);
  }

  std::string input(std::string_view a1, std::uint64_t sheet = 0) {
    return doc::read_cell_input(doc(), sheet, at(a1).col, at(a1).row);
  }
  std::optional<model::NumberFormat> format(std::string_view a1, std::uint64_t sheet = 0) {
    return doc::read_cell(doc(), sheet, at(a1), model::Currency::USD).format;
  }
  // The cell's value as the grid shows it.
  std::string shown(std::string_view a1) {
    const model::CellValue* value = app.view.data.value(at(a1));
    if (value == nullptr) return "";
    return model::format_value(*value, app.view.data.format(at(a1)));
  }
};

}  // namespace sheets::app::testing
