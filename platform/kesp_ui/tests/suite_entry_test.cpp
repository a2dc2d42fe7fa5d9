// The application's entry on the session bus, called from another connection on a private bus: actions
// and operations reach the object, lifecycle calls answer at once, bad arguments are refused.
#include "suite_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include <QDBusReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include "kesp_ui/search_catalog.h"
#include "private_bus.h"
#include "qt_platform.h"

namespace kesp_ui {
namespace {

// A typed action decoded from the payload of a "test.action" dispatch. Applying it writes the text
// under "ran" at the document root. An empty text is refused with "nothing to write", which comes
// back as the second field of a failed reply.
class WriteAction final : public kesp_actions::TypedAction {
 public:
  explicit WriteAction(std::string text) : text_(std::move(text)) {}
  std::string debug_text() const override { return text_; }
  tl::expected<void, kesp_actions::ActionError> apply(crdt::Document& doc) const override {
    // The refusal returns before the document is touched, so a refused action leaves it unchanged.
    if (text_.empty()) return tl::unexpected(kesp_actions::ActionError::refused("nothing to write"));
    (void)doc.put(crdt::ROOT, "ran", crdt::Scalar{text_});
    doc.commit();
    return {};
  }
  std::uint32_t schema_version() const override { return 0; }

 private:
  std::string text_;
};

// A provider over a catalog of its own; a hit opens while its key is held, with a view operation that
// names it. It notes the threads its searches ran on.
class TestProvider final : public search::provider::SearchProvider {
 public:
  // Holds the results; every search method forwards to it.
  search::provider::SearchCatalog catalog{"Test"};
  mutable std::mutex lock;
  // The thread each search_limited ran on, appended under lock. The test reads the last entry to
  // show the search did not run on the test's thread.
  mutable std::vector<std::thread::id> search_threads;

  std::optional<std::string> description() const override { return std::nullopt; }
  std::string name() const override { return "Test"; }
  std::optional<std::uint64_t> statistics() const override { return catalog.stats().results; }
  bool cursor_is_current(const search::provider::SearchCursor& c) const override { return catalog.cursor_is_current(c); }
  std::vector<search::provider::SearchResult> search(std::string_view query) const override {
    // The plain search is capped at 256 results, which the test observes with 300 entries.
    return search_limited(query, 256);
  }
  std::vector<search::provider::SearchResult> search_limited(std::string_view query, std::size_t limit) const override {
    {
      std::lock_guard guard(lock);
      search_threads.push_back(std::this_thread::get_id());
    }
    return catalog.search_limited(query, limit);
  }
  search::provider::SearchPage query_page(std::string_view query, const std::optional<search::provider::SearchCursor>& after,
                                          std::size_t page_size) const override {
    return catalog.query_page(query, after, page_size);
  }
  std::optional<kesp_actions::Resource> open_search_hit(const search::provider::SearchResult& hit) const override {
    // Only a hit whose key is still among the catalog's results opens. Any other key gives
    // nullopt, replied as "nothing".
    for (const auto& held : catalog.results()) {
      if (held.key != hit.key) continue;
      kesp_actions::ActionSpec spec;
      spec.id = "open";
      spec.title = "Open";
      spec.kind = kesp_actions::DispatchKind::View;
      // The encoder ignores its text argument. It always encodes a "test.operation" whose payload
      // is the hit's key bytes, so opening a hit records that key in EntryApp::dispatched.
      spec.encoder = kesp_actions::ActionEncoder::from_text([key = hit.key](std::string_view) {
        return kesp_actions::EncodedAction{"test.operation", kesp_actions::Payload(key.begin(), key.end())};
      });
      return kesp_actions::Resource{hit.key, "test.item", held.title}.with_action(spec);
    }
    return std::nullopt;
  }
};

// Operations answer as an application's lifecycle would: an effect is pending, its outcome arrives on
// the second request for it, a cancel ends it at once.
class EntryApp final : public AppObject {
 public:
  // Payload text of every "test.operation" that reached dispatch_operation, whatever its kind.
  std::vector<std::string> dispatched;
  // Id of the one operation begun and not yet finished or cancelled. While it is set, another
  // begin fails with "busy".
  std::optional<OperationId> running;
  // Counts finish requests that are not cancels; an outcome is given once it reaches 2. It is
  // never reset, so it counts across operations.
  int requests = 0;

  std::shared_ptr<TestProvider> provider = std::make_shared<TestProvider>();
  std::vector<std::pair<std::string, a11y::ActionKind>> activated;
  // What the tree shows (its description), how often it was built, and a change waiting to be drawn.
  int version = 0;
  // Mutable because accessibility_tree is const. Each build bumps it, so a reused answer can be
  // told from a fresh build.
  mutable int tree_builds = 0;
  // Returned by render_dirty. While it is true, every Tree call builds a new tree.
  bool dirty = false;

  std::string_view type_name() const override { return "test::EntryApp"; }
  std::vector<search::provider::SearchProviderHandle> shared_handles() const override { return {provider}; }
  bool render_dirty() const override { return dirty; }
  a11y::AccessNode accessibility_tree() const override {
    ++tree_builds;
    // The numeric id is near the top of the 64-bit range. The test expects the exact decimal
    // string back, which a JSON number read as a double could not keep.
    a11y::AccessNode button{.role = a11y::Role::Button, .label = "New", .id = "test.new", .numeric_id = 18446744073709551557u,
                            .bounds = {1, 2, 30, 40}, .focused = true};
    // The version is shown as the description, so each version gives a different tree text. The
    // burst test relies on this to count distinct states.
    return a11y::AccessNode{.role = a11y::Role::Application, .label = "Test", .description = std::to_string(version),
                            .value = "v"}
        .with_children({button});
  }
  bool activate_access_id(std::string_view id, a11y::ActionKind kind, State&) override {
    // Only "test.new" is handled and recorded with its kind; any other id gives false.
    if (id != "test.new") return false;
    activated.emplace_back(std::string(id), kind);
    return true;
  }
  DispatchResult dispatch_operation(State&, kesp_actions::DispatchKind kind, const kesp_actions::EncodedAction& a) override {
    // Unknown type ids are not handled. Known ones are recorded before the kind check, so a
    // refused Effect still appears in dispatched.
    if (a.type_id != "test.operation") return OperationNotHandled{};
    dispatched.emplace_back(a.payload_text());
    if (kind != kesp_actions::DispatchKind::View) return OperationError{"views only"};
    return DispatchHandled{};
  }
  BeginResult begin_operation(State&, const OperationId& id, kesp_actions::DispatchKind, const kesp_actions::EncodedAction&) override {
    if (running) return OperationError{"busy"};
    running = id;
    return BeginPending{};
  }
  std::optional<OperationOutcome> cancel_operation(State&, const OperationId& id, bool cancel) override {
    // One method serves both finish (cancel false) and cancel (true). An id other than the running
    // one gets nullopt.
    if (running != id) return std::nullopt;
    if (cancel) {
      running.reset();
      return OperationCancelled{id, "cancelled by the caller"};
    }
    // The first finish request gets no outcome, replied as "none". The next one clears running and
    // returns a failure whose last field is true.
    if (++requests < 2) return std::nullopt;
    running.reset();
    return OperationFailed{id, "test.failed", "it broke", std::nullopt, true};
  }
  ActionResources action_resources(bool contextual, bool global) const override {
    // Only the global, non-contextual listing has content: one "Root" resource carrying a "new"
    // action.
    if (contextual || !global) return {};
    kesp_actions::ActionSpec spec;
    spec.id = "new";
    spec.title = "New thing";
    return {{kesp_actions::Resource{"test.root", "test.kind", "Root"}.with_action(spec)}, {}};
  }
};

// Each test gets a private bus, a launcher that can decode "test.action", and the app object and
// state that the entry serves.
struct SuiteEntryTest : ::testing::Test {
  test_support::PrivateBus bus;
  std::optional<std::string> saved_address;
  app::App launcher;
  EntryApp object;
  State state;

  void SetUp() override {
    // A Qt application must exist before any bus connection is made or any events are processed.
    ASSERT_TRUE(qt::ensure_gui_application(true).has_value());
    if (const char* v = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_address = v;
    ASSERT_FALSE(bus.address().empty()) << "a private session bus";
    // Pointing the session bus address at the private bus makes the entry served on the session
    // bus reachable only from this test. The saved value is restored in TearDown.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    // The payload bytes become the action's text, so an empty payload decodes to an action that
    // refuses.
    launcher.action_registry_mut().insert("test.action", [](std::span<const std::uint8_t> payload) {
      return kesp_actions::DecodeResult(std::make_unique<WriteAction>(std::string(payload.begin(), payload.end())));
    });
  }
  void TearDown() override {
    // Qt hands back an existing connection when connectToBus reuses a name. Dropping it here makes
    // the next test's client connect to its own bus.
    QDBusConnection::disconnectFromBus(QStringLiteral("entry-client"));
    if (saved_address) setenv("DBUS_SESSION_BUS_ADDRESS", saved_address->c_str(), 1);
    else unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

  // One call from another connection, the served side kept running meanwhile; bounded in time.
  QDBusMessage call(const QString& method, const QVariantList& args, const char* interface = "so.kesp.Actions") {
    // Within one test, every call reuses the same named client connection.
    QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("entry-client"));
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("so.kesp.test"), QStringLiteral("/so/kesp/test"),
                                                          QString::fromLatin1(interface), method);
    message.setArguments(args);
    // The call is sent without blocking, and this thread keeps processing its events so handlers
    // served here can answer. After 20 s it stops waiting and returns whatever reply the pending
    // call holds.
    QDBusPendingCall pending = client.asyncCall(message, 20000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pending.isFinished() && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return pending.reply();
  }

  static QStringList texts(const QDBusMessage& reply) {
    QStringList out;
    // Each argument becomes a string; a boolean becomes "true" or "false", which is how outcome
    // flags are compared.
    for (const QVariant& v : reply.arguments()) out << v.toString();
    return out;
  }
};

TEST_F(SuiteEntryTest, ActionsAndTheLifecycleOverTheBus) {
  auto entry = suite::serve("so.kesp.test", launcher, object, state);
  ASSERT_TRUE(entry) << entry.error();
  // While the first entry is held, serving the same name again fails.
  EXPECT_FALSE(suite::serve("so.kesp.test", launcher, object, state)) << "the name is served once";

  // A decoded and applied action replies ("done", "") and its write is then visible in the served
  // state's document.
  EXPECT_EQ(texts(call("DispatchAction", {QStringLiteral("test.action"), QByteArray("hello")})),
            (QStringList{"done", ""}));
  EXPECT_TRUE(state.document.get(crdt::ROOT, "ran").value().has_value());
  // The empty payload reaches WriteAction, and its refusal message becomes the second field of the
  // failed reply.
  EXPECT_EQ(texts(call("DispatchAction", {QStringLiteral("test.action"), QByteArray()})),
            (QStringList{"failed", "nothing to write"}));
  // A type id with no decoder fails as well.
  EXPECT_EQ(texts(call("DispatchAction", {QStringLiteral("no.such.type"), QByteArray("x")}))[0], "failed");

  // A View of "test.operation" is handled. Effect is refused by EntryApp's "views only" check, and
  // an unknown type id replies "not-handled".
  EXPECT_EQ(texts(call("DispatchOperation", {QStringLiteral("View"), QStringLiteral("test.operation"), QByteArray("\"Go\"")})),
            (QStringList{"handled", ""}));
  EXPECT_EQ(texts(call("DispatchOperation", {QStringLiteral("Effect"), QStringLiteral("test.operation"), QByteArray("{}")})),
            (QStringList{"failed", "views only"}));
  EXPECT_EQ(texts(call("DispatchOperation", {QStringLiteral("View"), QStringLiteral("other"), QByteArray("{}")})),
            (QStringList{"not-handled", ""}));

  // Operation ids are 16 bytes here; 3- and 17-byte ids are refused in the next test.
  const QByteArray id(16, '\x07');
  EXPECT_EQ(texts(call("BeginOperation", {id, QStringLiteral("Effect"), QStringLiteral("test.operation"), QByteArray("{}")})),
            (QStringList{"pending", ""}));
  // A second begin under another id while the first runs gets EntryApp's "busy".
  EXPECT_EQ(texts(call("BeginOperation", {QByteArray(16, '\x08'), QStringLiteral("Effect"), QStringLiteral("test.operation"),
                                          QByteArray("{}")})),
            (QStringList{"failed", "busy"}));
  // The first finish has no outcome yet. The second gives the failure's code, message and retry
  // flag as text.
  EXPECT_EQ(texts(call("FinishOperation", {id}))[0], "none");
  EXPECT_EQ(texts(call("FinishOperation", {id})), (QStringList{"failed", "test.failed", "it broke", "true"}));

  // The failed outcome cleared running, so the same id can begin again. Cancelling it replies
  // "cancelled" with an empty second field, the message, and "false".
  EXPECT_EQ(texts(call("BeginOperation", {id, QStringLiteral("Effect"), QStringLiteral("test.operation"), QByteArray("{}")}))[0],
            "pending");
  EXPECT_EQ(texts(call("CancelOperation", {id})), (QStringList{"cancelled", "", "cancelled by the caller", "false"}));

  const QDBusMessage listed = call("ListResources", {});
  // ListResources must answer with an array of string arrays.
  ASSERT_EQ(listed.type(), QDBusMessage::ReplyMessage) << listed.errorMessage().toStdString();
  ASSERT_EQ(listed.signature(), "aas");
}

TEST_F(SuiteEntryTest, UntrustedArgumentsAreRefused) {
  auto entry = suite::serve("so.kesp.test", launcher, object, state);
  ASSERT_TRUE(entry) << entry.error();
  struct Case {
    const char* what;
    QString method;
    QVariantList args;
  };
  // Each call is malformed: an id of the wrong length, an unknown kind, too few arguments, or a
  // method that does not exist. Each must come back as a bus error.
  const Case cases[] = {
      {"a short id", "BeginOperation", {QByteArray(3, '\x01'), QStringLiteral("Effect"), QStringLiteral("t"), QByteArray()}},
      {"an unknown kind", "DispatchOperation", {QStringLiteral("Sideways"), QStringLiteral("t"), QByteArray()}},
      {"a wrong signature", "DispatchAction", {QStringLiteral("t")}},
      {"a long id", "FinishOperation", {QByteArray(17, '\x01')}},
      {"no such method", "Explode", {}},
  };
  for (const Case& c : cases) {
    const QDBusMessage reply = call(c.method, c.args);
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << c.what;
  }
  // None of them reached EntryApp: nothing was begun or dispatched.
  EXPECT_FALSE(object.running);
  EXPECT_TRUE(object.dispatched.empty());
}

// Per hit: key, group, title, text, action.
QList<QStringList> hits_of(const QDBusMessage& reply) {
  QList<QStringList> hits;
  // An error reply or an empty reply yields no hits instead of failing, so an error shows up as an
  // empty list.
  if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
    qvariant_cast<QDBusArgument>(reply.arguments()[0]) >> hits;
  }
  return hits;
}

TEST_F(SuiteEntryTest, SearchesOffTheUiThreadAndOpensHitsOnIt) {
  // 300 entries, more than the plain search's cap of 256; only k0 has text.
  for (int i = 0; i < 300; ++i) {
    object.provider->catalog.insert_or_replace({.key = "k" + std::to_string(i), .group = "Things",
                                                .title = "widget " + std::to_string(i), .text = i == 0 ? std::optional<std::string>("first") : std::nullopt,
                                                .indexed_text = "widget " + std::to_string(i), .action = "act"});
  }
  auto entry = suite::serve("so.kesp.test", launcher, object, state);
  ASSERT_TRUE(entry) << entry.error();

  // The UI thread does not run its events during this call: only a search served elsewhere answers.
  QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("entry-client"));
  QDBusMessage search = QDBusMessage::createMethodCall(QStringLiteral("so.kesp.test"), QStringLiteral("/so/kesp/test"),
                                                       QStringLiteral("so.kesp.Search"), QStringLiteral("Search"));
  search.setArguments({QStringLiteral("widget")});
  // A blocking call keeps this thread from running its events. A reply therefore shows the search
  // was served on another thread, and the recorded thread id confirms it.
  const QDBusMessage blocked = client.call(search, QDBus::Block, 20000);
  ASSERT_EQ(blocked.type(), QDBusMessage::ReplyMessage) << blocked.errorMessage().toStdString();
  EXPECT_EQ(hits_of(blocked).size(), 256) << "the plain search stops at 256";
  {
    std::lock_guard guard(object.provider->lock);
    ASSERT_FALSE(object.provider->search_threads.empty());
    EXPECT_NE(object.provider->search_threads.back(), std::this_thread::get_id());
  }

  // A limit of 1000 returns all 300 entries. A limit of 1 on "widget 0" returns one hit with its
  // fields in order: key, group, title, text, action.
  EXPECT_EQ(hits_of(call("SearchLimited", {QStringLiteral("widget"), 1000u}, "so.kesp.Search")).size(), 300);
  const QList<QStringList> one = hits_of(call("SearchLimited", {QStringLiteral("widget 0"), 1u}, "so.kesp.Search"));
  ASSERT_EQ(one.size(), 1);
  EXPECT_EQ(one[0], (QStringList{"k0", "Things", "widget 0", "first", "act"}));
  EXPECT_TRUE(hits_of(call("Search", {QStringLiteral("nothing here")}, "so.kesp.Search")).isEmpty());
  // Leaving out the limit argument is an error.
  EXPECT_EQ(call("SearchLimited", {QStringLiteral("widget")}, "so.kesp.Search").type(), QDBusMessage::ErrorMessage);

  // Opening k7 goes through the provider's view action, whose payload is the key. EntryApp
  // therefore records "k7" and the reply is "opened".
  EXPECT_EQ(texts(call("OpenHit", {QStringLiteral("k7"), QStringLiteral("act")}, "so.kesp.Search")), (QStringList{"opened", ""}));
  ASSERT_EQ(object.dispatched.size(), 1u);
  EXPECT_EQ(object.dispatched[0], "k7");
  // A key not in the catalog opens nothing.
  EXPECT_EQ(texts(call("OpenHit", {QStringLiteral("gone"), QStringLiteral("act")}, "so.kesp.Search")), (QStringList{"nothing", ""}));
}

TEST_F(SuiteEntryTest, OffersTheAccessibilityTreeWithItsIds) {
  auto entry = suite::serve("so.kesp.test", launcher, object, state);
  ASSERT_TRUE(entry) << entry.error();
  const QDBusMessage tree = call("Tree", {}, "so.kesp.Accessibility");
  ASSERT_EQ(tree.type(), QDBusMessage::ReplyMessage) << tree.errorMessage().toStdString();
  // The whole tree arrives as one JSON string in the first reply argument.
  const QJsonObject root = QJsonDocument::fromJson(tree.arguments()[0].toString().toUtf8()).object();
  EXPECT_EQ(root["role"].toString(), "application");
  EXPECT_EQ(root["label"].toString(), "Test");
  EXPECT_EQ(root["value"].toString(), "v");
  const QJsonObject button = root["children"].toArray()[0].toObject();
  EXPECT_EQ(button["role"].toString(), "button");
  EXPECT_EQ(button["id"].toString(), "test.new");
  EXPECT_EQ(button["numeric_id"].toString(), "18446744073709551557");
  // The button was given no value, so the field is JSON null.
  EXPECT_TRUE(button["value"].isNull());
  // The bounds were {1, 2, 30, 40}; the third number comes back as x1.
  EXPECT_EQ(button["bounds"].toObject()["x1"].toDouble(), 30.0);
  // The focused node carries "focused" in its flags array.
  EXPECT_EQ(button["flags"].toArray(), QJsonArray{"focused"});
  EXPECT_TRUE(button["children"].toArray().isEmpty());

  struct Case {
    const char* id;
    const char* kind;
    bool handled;
  };
  // The kinds "activate" and "focus" reach activate_access_id as Activate and Focus. An unknown id
  // replies false, and an unknown kind ("poke" below) is a bus error.
  const Case cases[] = {{"test.new", "activate", true}, {"test.new", "focus", true}, {"test.other", "activate", false}};
  for (const Case& c : cases) {
    const QDBusMessage reply = call("Activate", {QString::fromLatin1(c.id), QString::fromLatin1(c.kind)}, "so.kesp.Accessibility");
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << c.id << " " << c.kind;
    EXPECT_EQ(reply.arguments()[0].toBool(), c.handled) << c.id << " " << c.kind;
  }
  // Only the handled calls were recorded, in the order they were made.
  EXPECT_EQ(object.activated, (std::vector<std::pair<std::string, a11y::ActionKind>>{
                                  {"test.new", a11y::ActionKind::Activate}, {"test.new", a11y::ActionKind::Focus}}));
  EXPECT_EQ(call("Activate", {QStringLiteral("test.new"), QStringLiteral("poke")}, "so.kesp.Accessibility").type(),
            QDBusMessage::ErrorMessage);
}

TEST_F(SuiteEntryTest, ReusesTheTreeUntilWhatItShowsMayHaveChanged) {
  auto entry = suite::serve("so.kesp.test", launcher, object, state);
  ASSERT_TRUE(entry) << entry.error();
  struct Case {
    const char* what;
    std::function<void()> change;
    bool built;
  };
  // The cases run in order, each starting from the cache state the one before left. A new tree is
  // built after a document change, on every call while render_dirty is true, after window_changed,
  // and after any other call came between. Otherwise the last tree is reused.
  const Case cases[] = {
      {"the first call", [] {}, true},
      {"nothing changed", [] {}, false},
      {"the document changed", [&] {
         (void)state.document.put(crdt::ROOT, "x", crdt::Scalar{std::string("y")});
         state.document.commit();
       }, true},
      {"a change waits to be drawn", [&] { object.dirty = true; }, true},
      {"it still waits: each turn builds", [] {}, true},
      {"a frame drew it", [&] {
         object.dirty = false;
         (*entry)->window_changed();
       }, true},
      {"nothing since", [] {}, false},
      {"an event reached the window", [&] { (*entry)->window_changed(); }, true},
      {"another call came between", [&] { (void)call("ListResources", {}); }, true},
  };
  for (const Case& c : cases) {
    // The build count is taken before the change, so the difference counts the builds caused by
    // this change and its Tree call.
    const int before = object.tree_builds;
    c.change();
    const QDBusMessage tree = call("Tree", {}, "so.kesp.Accessibility");
    ASSERT_EQ(tree.type(), QDBusMessage::ReplyMessage) << c.what;
    EXPECT_EQ(QJsonDocument::fromJson(tree.arguments()[0].toString().toUtf8()).object()["label"].toString(), "Test")
        << c.what;
    EXPECT_EQ(object.tree_builds - before, c.built ? 1 : 0) << c.what;
  }
}

// 10,000 calls sent at once from another connection while what the tree shows changes nine times: every
// answer is the tree of a state that was shown, and there are no more builds than states answered.
// The longest and 99th-percentile stretches of the UI thread between two turns of its event loop, and
// the callers' waits, are printed as figures.
TEST_F(SuiteEntryTest, ABurstOfTreeCallsBuildsOncePerStateShown) {
  auto entry = suite::serve("so.kesp.test", launcher, object, state);
  ASSERT_TRUE(entry) << entry.error();
  constexpr int kCalls = 10'000;
  QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("entry-client"));
  const QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("so.kesp.test"), QStringLiteral("/so/kesp/test"),
                                                              QStringLiteral("so.kesp.Accessibility"), QStringLiteral("Tree"));
  std::vector<QDBusPendingCall> pending;
  pending.reserve(kCalls);
  const auto sent = std::chrono::steady_clock::now();
  // All 10,000 calls are queued before any event is processed, so they reach the entry as one
  // burst.
  for (int i = 0; i < kCalls; ++i) pending.push_back(client.asyncCall(message, 120'000));

  std::vector<QString> answers;
  std::vector<double> waits_ms;
  std::vector<double> stretches_ms;
  const auto ms = [](auto from, auto to) { return std::chrono::duration<double, std::milli>(to - from).count(); };
  auto last = std::chrono::steady_clock::now();
  const auto deadline = last + std::chrono::seconds(120);
  // Each turn runs this thread's events for up to 1 ms and records the time since the previous
  // turn as one UI-thread stretch. It then collects the replies that have finished.
  while (answers.size() < pending.size() && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const auto now = std::chrono::steady_clock::now();
    stretches_ms.push_back(ms(last, now));
    last = now;
    // Replies are taken strictly in send order; a finished reply waits behind an earlier
    // unfinished one.
    while (answers.size() < pending.size() && pending[answers.size()].isFinished()) {
      const QDBusMessage reply = pending[answers.size()].reply();
      // A failed or empty reply is stored as an empty string, which then fails the label check
      // below.
      answers.push_back(reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                            ? reply.arguments()[0].toString()
                            : QString());
      // A caller's wait runs from the moment the burst was sent to the turn its reply was
      // collected.
      waits_ms.push_back(ms(sent, now));
    }
    // The shown state changes after every thousand answers, as a frame would draw it.
    if (object.version < 9 && static_cast<int>(answers.size()) >= (object.version + 1) * 1000) {
      ++object.version;
      (*entry)->window_changed();
    }
  }
  ASSERT_EQ(answers.size(), pending.size());

  std::set<QString> distinct;
  for (const QString& answer : answers) {
    const QJsonObject root = QJsonDocument::fromJson(answer.toUtf8()).object();
    ASSERT_EQ(root["label"].toString(), "Test");
    ASSERT_EQ(root["children"].toArray().size(), 1);
    distinct.insert(answer);
  }
  EXPECT_GE(object.tree_builds, 1);
  // A state answered at least once counts once in distinct, so builds at most equal to the
  // distinct answers means no state was built twice.
  EXPECT_LE(object.tree_builds, static_cast<int>(distinct.size()));

  // Sorts a copy and takes index floor(p·n), kept at most n − 1. With 10,000 values, p = 0.99
  // gives index 9900, and p = 1.0 gives the last index, the maximum.
  const auto percentile = [](std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
  };
  // The figures are only printed, not asserted.
  std::printf("tree burst: %d calls, %d builds, %zu states answered, %zu bytes each; UI thread stretch worst %.2f ms, "
              "p99 %.2f ms; caller wait worst %.1f ms, p99 %.1f ms\n",
              kCalls, object.tree_builds, distinct.size(), static_cast<std::size_t>(answers[0].toUtf8().size()),
              percentile(stretches_ms, 1.0), percentile(stretches_ms, 0.99), percentile(waits_ms, 1.0),
              percentile(waits_ms, 0.99));
}

TEST(SuiteEntryPath, FollowsTheApplicationId) {
  // The path is "/" followed by the id, with dots becoming slashes and dashes becoming
  // underscores: "a-b.c" becomes "/a_b/c".
  EXPECT_EQ(suite::entry_path("so.kesp.sheets"), "/so/kesp/sheets");
  EXPECT_EQ(suite::entry_path("a-b.c"), "/a_b/c");
}

}  // namespace
}  // namespace kesp_ui
