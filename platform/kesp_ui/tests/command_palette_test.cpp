/*
 * Checks CommandPalette and CommandEntry against a small workbook of flattened actions: entry
 * construction, case-insensitive multi-term filtering, cursor bounds, confirmation of destructive
 * entries, text prompts, one-time hand-over of invocations, key claiming, and layout and drawing.
 * The PaletteTest fixture pushes the entries in flattened order, presets the go-to-cell input to
 * "C3", and opens the palette. Tests then drive it only through key events and typed characters.
 * They read results back through matches, cursor, prompt_entry, error and take_invocation.
 */
#include "kesp_ui/command_palette.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "kesp_ui/app_object.h"

namespace {

using namespace kesp_ui;
using kesp_actions::ActionSpec;
using kesp_actions::DispatchKind;

// The type is always "test.any", yet the expected invocations in RunningEntries carry the spec's
// type_id. Those expectations therefore hold only if the palette substitutes the declared type for
// the encoder's.
kesp_actions::EncodedAction payload(std::string text) {
  return {"test.any", kesp_actions::payload_from_text(text)};
}

// The encoder ignores its arguments and always yields body, and fixed_payload is set, so an entry
// built from this spec never asks for text.
ActionSpec fixed(std::string id, std::string title, std::string body) {
  ActionSpec spec{.id = std::move(id), .title = std::move(title), .type_id = "sheets.action"};
  spec.encoder = kesp_actions::ActionEncoder::from_args([body](const kesp_actions::ActionArgs&) { return payload(body); });
  spec.fixed_payload = true;
  return spec;
}

// A workbook with a few commands: two fixed, one destructive, one that asks for a cell, one that fails.
std::vector<kesp_actions::FlatAction> flat_actions() {
  ActionSpec go{.id = "go-to-cell", .title = "Go to cell\xE2\x80\xA6", .kind = DispatchKind::View, .type_id = "sheets.operation"};
  go.input = kesp_actions::TextInput{"value", "Cell reference", "e.g. B12", true};
  go.encoder = kesp_actions::ActionEncoder::from_text([](std::string_view t) { return payload("go:" + std::string(t)); });
  ActionSpec broken{.id = "broken", .title = "Broken command", .type_id = "sheets.action"};
  // This encoder always throws. ArgumentPromptOpensDirectlyAndEncoderFailuresStayVisible expects
  // that exception's message to surface as palette.error(), with the palette left open.
  broken.encoder = kesp_actions::ActionEncoder::from_args(
      [](const kesp_actions::ActionArgs&) -> kesp_actions::EncodedAction { throw std::runtime_error("cannot encode"); });
  const auto root = kesp_actions::Resource{"sheets.workbook", "sheets.workbook", "Workbook"}
                        .with_action(go)
                        .with_action(fixed("sum-selection", "Sum selection", "sum"))
                        .with_action(fixed("insert-row-active", "Insert row above", "insert"))
                        .with_action(fixed("delete-row-active", "Delete row", "delete").destructive())
                        .with_action(broken.execution(kesp_actions::Execution::Lifecycle));
  // The tests index the result as flat[0] for go-to-cell, flat[3] for delete-row-active and
  // flat[4] for broken, so they rely on flatten keeping the with_action order.
  return kesp_actions::resource::flatten({root});
}

struct PaletteTest : ::testing::Test {
  CommandPalette palette = CommandPalette::commands();
  EventCtx ctx{};

  void SetUp() override {
    for (const auto& action : flat_actions()) {
      CommandEntry entry = CommandEntry::from_flat_action(action);
      // The preset "C3" becomes the prompt's starting text, which is why the "asks first" case
      // expects the payload "go:C3".
      if (action.address.action == "go-to-cell") entry.set_input_value("C3");
      palette.push(std::move(entry));
    }
    palette.open();
  }
  // Both helpers send key presses through the shared ctx. type sends one press per character, so
  // multi-character filters build up one keystroke at a time.
  PaletteResponse key(NamedKey k) { return palette.handle_event(KeyEvent::press(k), ctx); }
  void type(std::string_view s) {
    for (char ch : s) palette.handle_event(KeyEvent::press(std::string(1, ch)), ctx);
  }
  // The titles are listed in match order, as indices into entries.
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (std::size_t i : palette.matches()) out.push_back(palette.entries()[i].title);
    return out;
  }
};

TEST(CommandEntry, FromFlatActionCarriesTheSpecAndItsPrompt) {
  const auto flat = flat_actions();
  const CommandEntry go = CommandEntry::from_flat_action(flat[0]);
  // The entry id joins the resource id and the action id with '#'.
  EXPECT_EQ(go.id, "sheets.workbook#go-to-cell");
  EXPECT_EQ(go.title, "Go to cell\xE2\x80\xA6");
  EXPECT_EQ(go.resource_title, "Workbook");
  EXPECT_EQ(go.kind, DispatchKind::View);
  EXPECT_TRUE(go.needs_text());
  EXPECT_EQ(go.input, (kesp_actions::ActionInput{kesp_actions::TextInput{"value", "Cell reference", "e.g. B12", true}}));
  const CommandEntry del = CommandEntry::from_flat_action(flat[3]);
  EXPECT_TRUE(del.destructive);
  EXPECT_FALSE(del.needs_text()) << "a fixed payload asks for nothing";
  const CommandEntry broken = CommandEntry::from_flat_action(flat[4]);
  EXPECT_EQ(broken.execution, kesp_actions::Execution::Lifecycle);
  // broken uses an argument encoder but declares no input, so it needs no text even though
  // fixed_payload is unset.
  EXPECT_FALSE(broken.needs_text()) << "an argument encoder without arguments asks for nothing";
}

TEST_F(PaletteTest, FilterAndCursor) {
  // An empty filter matches all five entries.
  EXPECT_EQ(titles().size(), 5u);
  type("ROW");
  // "ROW" matches both titles containing "row" regardless of case, and the matches keep the
  // entries' order.
  EXPECT_EQ(titles(), (std::vector<std::string>{"Insert row above", "Delete row"})) << "ASCII case ignored";
  key(NamedKey::ArrowDown);
  EXPECT_EQ(palette.cursor(), 1u);
  key(NamedKey::ArrowDown);
  EXPECT_EQ(palette.cursor(), 1u) << "stays on the last row";
  // The filter becomes "ROW ins". The space splits it into terms, and an entry must contain each
  // term.
  type(" ins");
  EXPECT_EQ(titles(), (std::vector<std::string>{"Insert row above"})) << "every term must match";
  EXPECT_EQ(palette.cursor(), 0u) << "a new filter starts at the top";
  key(NamedKey::ArrowUp);
  EXPECT_EQ(palette.cursor(), 0u);
  type("zzz");
  EXPECT_TRUE(palette.matches().empty());
  // Enter with no matches neither runs nor closes anything.
  EXPECT_FALSE(key(NamedKey::Enter).closed) << "nothing to run";
  EXPECT_TRUE(palette.is_open());
}

TEST_F(PaletteTest, RunningEntries) {
  struct Case {
    const char* what;
    std::string filter;
    std::vector<NamedKey> keys;
    std::string typed_after_prompt;
    std::optional<PaletteInvocation> invocation;
  };
  // inv builds an expected invocation, always with Immediate execution, since no run case uses the
  // Lifecycle entry. fixed sets no kind, and the expected kind for those entries is Document.
  const auto inv = [](std::string id, DispatchKind kind, std::string type, std::string body) {
    return PaletteInvocation{std::move(id), kind, kesp_actions::Execution::Immediate,
                             {std::move(type), kesp_actions::payload_from_text(body)}};
  };
  const Case cases[] = {
      {"a fixed entry runs at once under its declared type", "sum", {NamedKey::Enter}, "",
       inv("sheets.workbook#sum-selection", DispatchKind::Document, "sheets.action", "sum")},
      {"a destructive entry needs a second enter", "delete", {NamedKey::Enter}, "", std::nullopt},
      {"confirmed", "delete", {NamedKey::Enter, NamedKey::Enter}, "",
       inv("sheets.workbook#delete-row-active", DispatchKind::Document, "sheets.action", "delete")},
      {"moving away drops the confirmation", "row", {NamedKey::ArrowDown, NamedKey::Enter, NamedKey::ArrowUp, NamedKey::ArrowDown, NamedKey::Enter}, "", std::nullopt},
      {"a text entry asks first, starting with its value", "go to", {NamedKey::Enter, NamedKey::Enter}, "",
       inv("sheets.workbook#go-to-cell", DispatchKind::View, "sheets.operation", "go:C3")},
      {"the prompt's text goes to the encoder", "go to", {NamedKey::Enter, NamedKey::Backspace, NamedKey::Backspace}, "D9",
       inv("sheets.workbook#go-to-cell", DispatchKind::View, "sheets.operation", "go:D9")},
      {"escape closes without running", "sum", {NamedKey::Escape, NamedKey::Enter}, "", std::nullopt},
  };
  // Each case reopens the palette and types its filter from scratch, so the cases rely on open
  // starting from an empty filter and no pending confirmation or prompt. In "moving away drops the
  // confirmation", the filter "row" gives Insert (0) and Delete (1): Down, then Enter arms Delete,
  // Up and Down move away and back, and the last Enter only re-arms, so nothing runs. In "escape
  // closes without running", Escape closes, and the following Enter reaches a closed palette.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    palette.open();
    type(c.filter);
    for (NamedKey k : c.keys) key(k);
    // Only the prompt case types after its keys. Enter opened the prompt holding "C3", the two
    // Backspaces emptied it, and "D9" plus Enter runs the encoder with "D9".
    if (!c.typed_after_prompt.empty()) {
      ASSERT_NE(palette.prompt_entry(), nullptr);
      type(c.typed_after_prompt);
      key(NamedKey::Enter);
    }
    const auto got = palette.take_invocation();
    EXPECT_EQ(got, c.invocation);
    // A successful run closes the palette, and take_invocation clears the stored invocation, so a
    // second take returns nothing.
    if (c.invocation) {
      EXPECT_FALSE(palette.is_open()) << "running closes the palette";
      EXPECT_FALSE(palette.take_invocation().has_value()) << "handed over once";
    }
  }
}

TEST_F(PaletteTest, ArgumentPromptOpensDirectlyAndEncoderFailuresStayVisible) {
  palette.close();
  // open_action_argument skips filtering and opens straight into entry 0's prompt, using the given
  // text as the field contents.
  palette.open_action_argument(palette.entries()[0], "A1");
  EXPECT_TRUE(palette.is_open());
  ASSERT_NE(palette.prompt_entry(), nullptr);
  EXPECT_EQ(palette.filter_text(), "A1");
  key(NamedKey::Enter);
  EXPECT_EQ(palette.take_invocation()->action.payload_text(), "go:A1");

  // For the broken entry, Enter calls its encoder, which throws. The palette records the message,
  // stays open and yields no invocation.
  palette.open();
  type("broken");
  key(NamedKey::Enter);
  EXPECT_TRUE(palette.is_open());
  EXPECT_EQ(palette.error(), "cannot encode");
  EXPECT_FALSE(palette.take_invocation().has_value());
}

TEST_F(PaletteTest, ClaimsItsKeysWhileOpen) {
  const auto bindings = palette.control_action_bindings();
  // All four bindings carry a key, and the last one is Escape.
  ASSERT_EQ(bindings.size(), 4u);
  for (const auto& b : bindings) EXPECT_TRUE(b.is_set()) << b.action;
  EXPECT_EQ(bindings[3].key, KeyEvent::press(NamedKey::Escape));
  palette.close();
  // A closed palette leaves even Enter unhandled, so keys fall through to whatever lies beneath
  // it.
  EXPECT_FALSE(palette.handle_event(KeyEvent::press(NamedKey::Enter), ctx).handled) << "closed: takes nothing";
}

TEST_F(PaletteTest, LayoutRowsAndDrawing) {
  // The deterministic renderer makes text measurements fixed, so the size and row positions below
  // are exact numbers.
  const TextRenderer text = TextRenderer::deterministic();
  const Theme theme;
  // Twelve entries: more than the palette shows at once.
  for (int i = 0; i < 7; ++i) palette.push(CommandEntry::from_flat_action(flat_actions()[1]));
  const Size size = palette.desired_size(text, theme);
  // padding 8, field 12*1.25+12 = 27, gap 4, 8 rows of 25, padding 8.
  EXPECT_EQ(size, (Size{560, 8 + 27 + 4 + 8 * 25 + 8}));
  // The rectangle spans x from 100 to 660 and starts at y 50. Rows begin at 50 + 8 + 27 + 4, that
  // is 50 + 39, and each row is 25 high.
  palette.apply_layout_external(Rect{100, 50, 660, 50 + size.height}, text, theme);
  EXPECT_EQ(palette.row_at({120, 50 + 39 + 1}), 0u);
  EXPECT_EQ(palette.row_at({120, 50 + 39 + 25 * 3 + 5}), 3u);
  EXPECT_FALSE(palette.row_at({120, 50 + 10}).has_value()) << "the filter field is no row";
  EXPECT_FALSE(palette.row_at({90, 50 + 39 + 1}).has_value()) << "left of the palette";

  // Nine ArrowDown presses put the cursor on entry 9. With eight rows visible, the view scrolls to
  // entries 2 through 9, so the top slot now shows entry 2.
  for (int i = 0; i < 9; ++i) key(NamedKey::ArrowDown);
  EXPECT_EQ(palette.cursor(), 9u);
  EXPECT_EQ(palette.row_at({120, 50 + 39 + 1}), 2u) << "scrolled so that the cursor is the last row shown";
  // The point lies in the eighth visible slot (slot 7), which shows entry 2 + 7 = 9.
  palette.set_cursor(palette.row_at({120, 50 + 39 + 25 * 7 + 1}).value());
  EXPECT_EQ(palette.cursor(), 9u);

  Scene scene;
  DrawCtx draw;
  palette.draw(scene, Affine{}, text, theme, draw);
  std::vector<std::string> runs;
  int highlighted = 0;
  for (const auto& cmd : scene.commands()) {
    if (const auto* run = std::get_if<draw::TextRun>(&cmd)) runs.push_back(run->text);
    // Only the cursor row's highlight fill starts at the top of slot 7, which is where entry 9 is
    // drawn.
    if (const auto* fill = std::get_if<draw::Fill>(&cmd); fill && fill->shape.rect.y0 == 50 + 39 + 25 * 7) ++highlighted;
  }
  EXPECT_EQ(runs.front(), "Type a command\xE2\x80\xA6") << "placeholder in the empty filter";
  // Only the eight visible rows are drawn, and each draws its resource title "Workbook".
  EXPECT_EQ(std::count(runs.begin(), runs.end(), "Workbook"), 8) << "eight rows, each with its resource";
  EXPECT_EQ(highlighted, 1) << "the cursor row";
}

}  // namespace
