/*
 * Puts the application into named states for screenshots and renders them without a window. Each
 * scenario is a function that changes an already ticked application object and document into the
 * state to be pictured; a table maps names to them and shot_scenario looks one up. render_shot
 * creates a fresh object in screenshot mode, ticks it once, resets the status bubble, applies the
 * scenario and the selection summary, lays the object out at the requested size, draws it at a
 * fixed time after the bubble's fade-in and writes the off-screen render as a PNG. Grid
 * coordinates here are column then row, both from zero, so (1, 1) is B2.
 */
#include "app/shots.h"

#include <cstdio>
#include <filesystem>

#include <atomic_file/atomic_file.h>
#include <fmt/core.h>
#include <kesp_ui/offscreen_renderer.h>
#include <kesp_ui/presence.h>
#include <kesp_ui/scene.h>
#include <kesp_ui/text_renderer.h>

#include "actions/sheets_action.h"
#include "app/chrome/draw_window.h"
#include "app/chrome/overlays.h"
#include "app/chrome/palette.h"
#include "app/chrome/status_line.h"
#include "app/command_list.h"
#include "app/sheets_app.h"
#include "app/status_texts.h"
#include "app/workbook/clipboard.h"
#include "app/workbook/commands.h"
#include "app/workbook/fill.h"
#include "app/workbook/record.h"
#include "app/workbook/refresh.h"
#include "grid/cell_editor.h"
#include "grid/grid_pointer.h"
#include "grid/grid_view.h"
#include "grid/selection.h"

namespace sheets::app {
namespace {

// Used for no name and for unknown names; it leaves the state as the first tick left it.
void default_state(SheetsApp& app, kesp_ui::State& state) { (void)app, (void)state; }

// One instantiation per menu gives each menu a plain function pointer for the table.
template <std::uint8_t Menu>
void open_menu(SheetsApp& app, kesp_ui::State& state) {
  (void)state;
  app.chrome.overlays.open_menu = Menu;
}

void docsettings(SheetsApp& app, kesp_ui::State& state) {
  (void)state;
  app.chrome.overlays.settings_open = true;
}

void tabmenu(SheetsApp& app, kesp_ui::State& state) {
  (void)state;
  open_tab_menu(app.chrome, app.view, shown_workbook(app), 0);
}

void editing(SheetsApp& app, kesp_ui::State& state) {
  (void)state;
  grid::open_editor_if_closed(app.view);
}

// =B2+C2 built as the user would: two clicks with a "+" typed between them.
void point_mode(SheetsApp& app, kesp_ui::State& state) {
  (void)state;
  // The extent starts at C10 so that the pointed cells, not the starting cell, make the formula:
  // "=" then B2, "+" then C2 gives =B2+C2.
  grid::set_grid_extent(app.view, 2, 9);
  grid::open_editor(app.view, "=");
  grid::point_at_cell(app.view, 1, 1);
  grid::editor_insert_text(app.view, "+");
  grid::point_at_cell(app.view, 2, 1);
}

// Characters 5 to 10 of E2's formula selected, as a drag in the formula bar leaves them.
void formula_bar_selection(SheetsApp& app, kesp_ui::State& state) {
  (void)state;
  grid::set_grid_extent(app.view, 4, 1);
  grid::open_editor(app.view);
  // The caret goes to 5, then moves to 10 with the second argument true, leaving 5 to 10 selected.
  grid::editor_set_caret(app.view, 5, false);
  grid::editor_set_caret(app.view, 10, true);
}

void scrollbars(SheetsApp& app, kesp_ui::State& state) {
  (void)state;
  grid::scroll_by(app.view, 540, 260);
}

void summary(SheetsApp& app, kesp_ui::State& state) {
  (void)state;
  // B2:B6 selected; poking the status pins the pill so the summary shows in the picture.
  grid::select_range(app.view, 1, 1, 1, 5);
  poke_status(app.status, app.workbook.persistence->services.now());
}

void multiselect(SheetsApp& app, kesp_ui::State& state) {
  (void)state;
  grid::select_range(app.view, 1, 1, 1, 5);
  // A second range, E2:E7, is added to B2:B6 rather than replacing it.
  grid::add_selection_range(app.view, 4, 1, 4, 6);
  poke_status(app.status, app.workbook.persistence->services.now());
}

void loading(SheetsApp& app, kesp_ui::State& state) {
  (void)state;
  // Only the flag is set; the loading overlay follows from it.
  app.flags.loading = true;
}

void error(SheetsApp& app, kesp_ui::State& state) {
  (void)state;
  app.show(shown(status_text::kShotImportFailed));
  poke_status(app.status, app.workbook.persistence->services.now());
}

void conflict(SheetsApp& app, kesp_ui::State& state) {
  (void)state;
  app.show(shown(status_text::kShotCollaboratorUpdate));
  poke_status(app.status, app.workbook.persistence->services.now());
}

void reducedmotion(SheetsApp& app, kesp_ui::State& state) {
  (void)state;
  app.set_reduced_motion(true);
  app.show(shown(status_text::kShotChangesSaved));
  poke_status(app.status, app.workbook.persistence->services.now());
}

// A count, a weekday and a numbered task, each extended down to row 21 with the fill handle.
void fill_series(SheetsApp& app, kesp_ui::State& state) {
  crdt::Document& doc = state.document;
  // Each edit is text, column, row: headings on row 15 (index 14) from A to D, seeds on row 16,
  // and a second count value, 2, on row 17.
  app.show(commit_cell_edits(app.workbook_scope(), doc,
                             {{"Fill demo", 0, 14},
                              {"Count", 1, 14},
                              {"Weekday", 2, 14},
                              {"Task", 3, 14},
                              {"1", 1, 15},
                              {"2", 1, 16},
                              {"Mon", 2, 15},
                              {"Task 1", 3, 15}}));
  // Both count seeds, B16:B17, are selected before dragging the handle to row 21 (index 20).
  grid::select_range(app.view, 1, 15, 1, 16);
  grid::drag_fill_handle_to(app.view, 1, 20);
  app.show(apply_fill_series(app.workbook_scope(), doc));
  // The weekday and task columns, C and D, each start from one seed cell on row 16 and are dragged
  // to row 21.
  for (std::uint32_t col : {2u, 3u}) {
    grid::set_grid_extent(app.view, col, 15);
    grid::drag_fill_handle_to(app.view, col, 20);
    app.show(apply_fill_series(app.workbook_scope(), doc));
  }
  // The filled count column B16:B21 is selected again, so the summary covers the series.
  grid::select_range(app.view, 1, 15, 1, 20);
  // Refreshed so the derived cache holds the filled values before drawing.
  refresh_after_change(app.workbook_scope(), doc);
}

// E2's formula copied into F2, its references shifted by one column.
void paste_formula(SheetsApp& app, kesp_ui::State& state) {
  grid::set_grid_extent(app.view, 4, 1);
  // E2 is copied with false passed to copy_or_cut_selection, then F2 becomes the paste target.
  app.show(copy_or_cut_selection(app.workbook_scope(), state.document, false));
  grid::set_grid_extent(app.view, 5, 1);
  app.show(paste_clipboard(app.workbook_scope(), state.document));
  refresh_after_change(app.workbook_scope(), state.document);
}

void command_palette(SheetsApp& app, kesp_ui::State& state) {
  open_command_palette(app.chrome, app.view, command_list(app.workbook, app.view), state.document);
}

// Two charts over the budget and one resolved thread with a reply, each recorded as the user's actions.
void charts_and_comments(SheetsApp& app, kesp_ui::State& state) {
  using actions::SheetsAction;
  crdt::Document& doc = state.document;
  const std::uint64_t sheet = app.workbook.derived.active_sheet;
  const std::string sheet_id = sheet_id_at(doc, sheet);
  // Cards stack in the order of the charts' identities, so fixed ones give the same picture every time.
  auto chart = [&](std::string_view identity, std::string title, bool line, std::uint32_t c1) {
    SheetsAction action = SheetsAction::put_chart(sheet, sheet_id, std::move(title), line, 1, 1, c1, 6);
    std::get<SheetsAction::PutChart>(action.value).chart_id = identity;
    record_sheets_action(app.workbook, doc, action);
  };
  chart("00000000-0000-4000-8000-000000000001", "Quarterly spend", false, 4);
  chart("00000000-0000-4000-8000-000000000002", "Monthly trend", true, 3);
  const SheetsAction comment = SheetsAction::put_comment(sheet, sheet_id, 1, 1, 4, 1, "Maya",
                                                         "Check the rent increase before sending this budget.");
  // The generated comment id is read back from the action so the reply and the resolve below
  // target the same thread.
  const std::string comment_id = std::get<SheetsAction::PutComment>(comment.value).comment_id;
  record_sheets_action(app.workbook, doc, comment);
  record_sheets_action(app.workbook, doc,
                       SheetsAction::reply_comment(sheet, sheet_id, comment_id, "Jonas", "I will verify the change."));
  // Resolved only after the reply is recorded, so the thread shows resolved with its reply.
  record_sheets_action(app.workbook, doc, {SheetsAction::SetCommentResolved{sheet, sheet_id, comment_id, true}});
  refresh_after_change(app.workbook_scope(), doc);
  app.show(shown(status_text::kShotAnnotationsAdded));
  poke_status(app.status, app.workbook.persistence->services.now());
}

struct NamedScenario {
  std::string_view name;
  ShotScenario apply;
};

// Both "charts" and "comments" map to the same scenario.
constexpr NamedScenario kScenarios[] = {
    {"file", open_menu<kFileMenu>},   {"format", open_menu<kFormatMenu>}, {"more", open_menu<kMoreMenu>},
    {"docsettings", docsettings},     {"tabmenu", tabmenu},
    {"editing", editing},         {"pointmode", point_mode}, {"fbarselect", formula_bar_selection},
    {"summary", summary},         {"multiselect", multiselect}, {"scrollbars", scrollbars},
    {"fillseries", fill_series},  {"pasteformula", paste_formula},
    {"loading", loading},         {"error", error},          {"conflict", conflict},
    {"reducedmotion", reducedmotion}, {"commandpalette", command_palette},
    {"charts", charts_and_comments},  {"comments", charts_and_comments},
};

kesp_ui::launch::ShotFailed shot_failed(std::string_view cause) {
  return {fmt::format("Sheets screenshot failed: {}", cause)};
}

}  // namespace

// A linear search by exact name; no name or an unmatched one gives default_state.
ShotScenario shot_scenario(const std::optional<std::string>& name) {
  if (!name) return default_state;
  for (const NamedScenario& scenario : kScenarios) {
    if (scenario.name == *name) return scenario.apply;
  }
  return default_state;
}

kesp_ui::launch::ShotOutcome render_shot(const kesp_ui::launch::ShotRequest& request) {
  using namespace kesp_ui;
  // Without an output path nothing is rendered or written.
  if (!request.output) return launch::ShotNotRequested{};
  const launch::WindowSize size = request.size.value_or(launch::WindowSize{1280, 800});

  SheetsApp app = new_app_state();
  // Screenshot mode is set before the first tick, so that tick already runs in it.
  app.workbook.persistence->screenshot_mode = true;
  const ShotScenario scenario = shot_scenario(request.scenario);

  const Theme theme = launch::shot_theme(request);
  const PresenceCtx presence = PresenceCtx::empty();
  DrawCtx draw{PermissionContext::permissive(), support::now()};
  TextRenderer text;
  text.set_text_scale(theme.text_scale);

  State state;
  widget::layout::LayoutTree tree;
  FrameCtx frame{support::now()};
  // The first tick comes before the scenario, which then changes the state it left.
  app.tick(state, frame);
  // A picture shows no passing status bubble: only a scenario that pins the status pill shows it, so the
  // same scenario always gives the same image.
  app.status.bubble = StatusBubble(kStatusBubbleDuration);
  scenario(app, state);
  // The summary of a selection the scenario made, as the window's next tick computes it.
  update_selection_summary(app.status.summary, app.view, app.workbook.derived.cache.has_value(),
                           active_cell_format(app.workbook, app.view));

  LayoutCtx layout{tree, tree.root(), theme};
  // The layout runs in order: build the tree, bind its nodes to the object, compute sizes for the
  // requested window, then apply them from the origin; a failed computation ends the shot with its
  // message.
  app.build_layout(layout);
  widget::layout::BoundNodeMap bound;
  bound.rebuild(tree, app);
  if (auto laid = widget::layout::compute_widget_layout(tree, size.width, size.height); !laid) {
    return shot_failed(laid.error().message);
  }
  bound.apply(tree, Point{0, 0});

  Scene scene;
  // Drawn as the window shows it once a pill poked by the scenario has faded in.
  draw.now = support::now() + StatusBubble::fade_in;
  app.draw_with_presence(scene, Affine::identity(), text, theme, draw, presence);

  std::error_code ignored;
  // An error creating the parent directory is ignored here; the write below reports any failure
  // that follows.
  if (const auto parent = request.output->parent_path(); !parent.empty()) {
    std::filesystem::create_directories(parent, ignored);
  }
  const OffscreenRenderer renderer(size.width, size.height);
  const auto png = renderer.encode_png(renderer.render_resilient(scene));
  // A PNG encoding or write failure becomes a failed shot carrying the error message.
  if (!png) return shot_failed(png.error().message);
  if (auto written = atomic_file::write_creating_parent(*request.output, *png); !written) {
    return shot_failed(written.error().message);
  }
  // Flushed so the line is out before the launcher acts on the result.
  std::fputs(fmt::format("sheets: wrote shot to {}\n", request.output->string()).c_str(), stdout);
  std::fflush(stdout);
  return launch::ShotWritten{};
}

}  // namespace sheets::app
