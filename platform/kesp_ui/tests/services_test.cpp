// The small services: clipboard, events, presence, persistence opener, typed-dispatch hooks.
#include <gtest/gtest.h>

#include <cstdlib>

#include "kesp_ui/bound_dispatch.h"
#include "kesp_ui/clipboard.h"
#include "kesp_ui/events.h"
#include "kesp_ui/persist.h"
#include "kesp_ui/presence.h"
#include "kesp_ui/state.h"

namespace {

using namespace kesp_ui;

TEST(Clipboard, ProcessLocalClipboardRoundTripsText) {
  // The process-local clipboard keeps copy and paste inside this process. The tab- and
  // newline-separated text shows those characters round-trip unchanged.
  text_selection::use_process_clipboard(true);
  text_selection::clipboard_copy("1\t2\n3\t4");
  EXPECT_EQ(text_selection::clipboard_paste(), "1\t2\n3\t4");
  // Copying an empty string must replace the earlier content, not be skipped, so the paste returns
  // empty.
  text_selection::clipboard_copy("");
  EXPECT_EQ(text_selection::clipboard_paste(), "");
  // Switched back off so later tests do not see the process clipboard.
  text_selection::use_process_clipboard(false);
}

TEST(Events, PrimaryModifierAndCharacterKeys) {
  struct Case {
    const char* what;
    std::uint32_t bits;
    bool primary;
  };
  // From this table, only control and meta count as the primary modifier. Adding shift to control
  // keeps it primary, and alt alone does not.
  const Case cases[] = {{"none", 0, false},
                        {"shift", Modifiers::shift_bit, false},
                        {"control", Modifiers::control_bit, true},
                        {"meta", Modifiers::meta_bit, true},
                        {"alt", Modifiers::alt_bit, false},
                        {"control+shift", Modifiers::control_bit | Modifiers::shift_bit, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Modifiers{c.bits}.primary(), c.primary);
  }
  // A press built from a character matches that character in either case, but not a longer string,
  // and carries no named key.
  const KeyEvent g = KeyEvent::press("G");
  EXPECT_TRUE(g.is_character("g"));
  EXPECT_TRUE(g.is_character("G"));
  EXPECT_FALSE(g.is_character("gg"));
  EXPECT_FALSE(g.named().has_value());
  // A named-key press has no character, so is_character is false for any text.
  const KeyEvent enter = KeyEvent::press(NamedKey::Enter);
  EXPECT_EQ(enter.named(), NamedKey::Enter);
  EXPECT_FALSE(enter.character().has_value());
  EXPECT_FALSE(enter.is_character("g"));
}

TEST(Presence, PeersAreFoundByTargetAndEmptyHasNone) {
  const auto empty = PresenceCtx::empty();
  EXPECT_TRUE(empty.peers_on(PresenceTarget::sheet("Sheet1")).empty());

  PresenceCtx presence;
  // Peers come back in the order they were added, filtered by target: Ada and Cy are on Sheet1,
  // and Bo on Sheet2 is left out.
  presence.add_peer({"Ada", Color::rgb(200, 0, 0), PresenceTarget::sheet("Sheet1")});
  presence.add_peer({"Bo", Color::rgb(0, 0, 200), PresenceTarget::sheet("Sheet2")});
  presence.add_peer({"Cy", Color::rgb(0, 200, 0), PresenceTarget::sheet("Sheet1")});
  const auto on_first = presence.peers_on(PresenceTarget::sheet("Sheet1"));
  ASSERT_EQ(on_first.size(), 2u);
  EXPECT_EQ(on_first[0].name, "Ada");
  EXPECT_EQ(on_first[1].name, "Cy");

  Scene scene;
  // Drawing the mist for one peer into an empty scene must add at least one command.
  presence.draw_peer_mist(scene, Affine{}, Theme{}, on_first[0], {0, 0, 80, 30});
  EXPECT_FALSE(scene.empty());
  EXPECT_EQ(PermissionContext::permissive(), (PermissionContext{true, true}));
}

TEST(Persist, OpenerNamesAFolderPerApplication) {
  const char* old_state = std::getenv("XDG_STATE_HOME");
  // The old value is kept, or its absence noted, so the end of the test can restore or unset it.
  const std::optional<std::string> saved = old_state ? std::optional<std::string>(old_state) : std::nullopt;
  setenv("XDG_STATE_HOME", "/tmp/kesp-state", 1);
  auto store = persist::open("so.kesp.sheets");
  ASSERT_TRUE(store.has_value());
  // The folder is XDG_STATE_HOME, then "kesp", then the application id.
  EXPECT_EQ(store->folder, std::filesystem::path("/tmp/kesp-state/kesp/so.kesp.sheets"));
  // An empty id, an id containing a slash, and ".." are all refused.
  for (const char* bad : {"", "a/b", ".."}) EXPECT_FALSE(persist::open(bad).has_value()) << bad;
  if (saved) setenv("XDG_STATE_HOME", saved->c_str(), 1);
  else unsetenv("XDG_STATE_HOME");
}

TEST(BoundDispatch, ThisToolkitKeepsNoHistory) {
  State state;
  EXPECT_FALSE(bound_dispatch::typed_action_before(state.document).has_value());
  const crdt::Heads heads = state.document.heads();
  // Reporting with equal before and after heads must leave the document's heads unchanged.
  bound_dispatch::report_typed_action(state.document, heads, heads);
  EXPECT_EQ(state.document.heads(), heads) << "reporting writes nothing";
}

}  // namespace
