// The application's entry on the session bus, called from another connection on a private bus: actions
// and operations reach the object, lifecycle calls answer at once, bad arguments are refused.
#include "suite_entry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include "private_bus.h"
#include "qt_platform.h"

namespace kesp_ui {
namespace {

class WriteAction final : public kesp_actions::TypedAction {
 public:
  explicit WriteAction(std::string text) : text_(std::move(text)) {}
  std::string debug_text() const override { return text_; }
  tl::expected<void, kesp_actions::ActionError> apply(crdt::Document& doc) const override {
    if (text_.empty()) return tl::unexpected(kesp_actions::ActionError::refused("nothing to write"));
    (void)doc.put(crdt::ROOT, "ran", crdt::Scalar{text_});
    doc.commit();
    return {};
  }
  std::uint32_t schema_version() const override { return 0; }

 private:
  std::string text_;
};

// Operations answer as an application's lifecycle would: an effect is pending, its outcome arrives on
// the second request for it, a cancel ends it at once.
class EntryApp final : public AppObject {
 public:
  std::vector<std::string> dispatched;
  std::optional<OperationId> running;
  int requests = 0;

  std::string_view type_name() const override { return "test::EntryApp"; }
  DispatchResult dispatch_operation(State&, kesp_actions::DispatchKind kind, const kesp_actions::EncodedAction& a) override {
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
    if (running != id) return std::nullopt;
    if (cancel) {
      running.reset();
      return OperationCancelled{id, "cancelled by the caller"};
    }
    if (++requests < 2) return std::nullopt;
    running.reset();
    return OperationFailed{id, "test.failed", "it broke", std::nullopt, true};
  }
  ActionResources action_resources(bool contextual, bool global) const override {
    if (contextual || !global) return {};
    kesp_actions::ActionSpec spec;
    spec.id = "new";
    spec.title = "New thing";
    return {{kesp_actions::Resource{"test.root", "test.kind", "Root"}.with_action(spec)}, {}};
  }
};

struct SuiteEntryTest : ::testing::Test {
  test_support::PrivateBus bus;
  std::optional<std::string> saved_address;
  app::App launcher;
  EntryApp object;
  State state;

  void SetUp() override {
    ASSERT_TRUE(qt::ensure_gui_application(true).has_value());
    if (const char* v = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_address = v;
    ASSERT_FALSE(bus.address().empty()) << "a private session bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    launcher.action_registry_mut().insert("test.action", [](std::span<const std::uint8_t> payload) {
      return kesp_actions::DecodeResult(std::make_unique<WriteAction>(std::string(payload.begin(), payload.end())));
    });
  }
  void TearDown() override {
    QDBusConnection::disconnectFromBus(QStringLiteral("entry-client"));
    if (saved_address) setenv("DBUS_SESSION_BUS_ADDRESS", saved_address->c_str(), 1);
    else unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

  // One call from another connection, the served side kept running meanwhile; bounded in time.
  QDBusMessage call(const QString& method, const QVariantList& args) {
    QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("entry-client"));
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("so.kesp.test"), QStringLiteral("/so/kesp/test"),
                                                          QStringLiteral("so.kesp.Actions"), method);
    message.setArguments(args);
    QDBusPendingCall pending = client.asyncCall(message, 20000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pending.isFinished() && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return pending.reply();
  }

  static QStringList texts(const QDBusMessage& reply) {
    QStringList out;
    for (const QVariant& v : reply.arguments()) out << v.toString();
    return out;
  }
};

TEST_F(SuiteEntryTest, ActionsAndTheLifecycleOverTheBus) {
  auto entry = suite::serve("so.kesp.test", launcher, object, state);
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_FALSE(suite::serve("so.kesp.test", launcher, object, state)) << "the name is served once";

  EXPECT_EQ(texts(call("DispatchAction", {QStringLiteral("test.action"), QByteArray("hello")})),
            (QStringList{"done", ""}));
  EXPECT_TRUE(state.document.get(crdt::ROOT, "ran").value().has_value());
  EXPECT_EQ(texts(call("DispatchAction", {QStringLiteral("test.action"), QByteArray()})),
            (QStringList{"failed", "nothing to write"}));
  EXPECT_EQ(texts(call("DispatchAction", {QStringLiteral("no.such.type"), QByteArray("x")}))[0], "failed");

  EXPECT_EQ(texts(call("DispatchOperation", {QStringLiteral("View"), QStringLiteral("test.operation"), QByteArray("\"Go\"")})),
            (QStringList{"handled", ""}));
  EXPECT_EQ(texts(call("DispatchOperation", {QStringLiteral("Effect"), QStringLiteral("test.operation"), QByteArray("{}")})),
            (QStringList{"failed", "views only"}));
  EXPECT_EQ(texts(call("DispatchOperation", {QStringLiteral("View"), QStringLiteral("other"), QByteArray("{}")})),
            (QStringList{"not-handled", ""}));

  const QByteArray id(16, '\x07');
  EXPECT_EQ(texts(call("BeginOperation", {id, QStringLiteral("Effect"), QStringLiteral("test.operation"), QByteArray("{}")})),
            (QStringList{"pending", ""}));
  EXPECT_EQ(texts(call("BeginOperation", {QByteArray(16, '\x08'), QStringLiteral("Effect"), QStringLiteral("test.operation"),
                                          QByteArray("{}")})),
            (QStringList{"failed", "busy"}));
  EXPECT_EQ(texts(call("FinishOperation", {id}))[0], "none");
  EXPECT_EQ(texts(call("FinishOperation", {id})), (QStringList{"failed", "test.failed", "it broke", "true"}));

  EXPECT_EQ(texts(call("BeginOperation", {id, QStringLiteral("Effect"), QStringLiteral("test.operation"), QByteArray("{}")}))[0],
            "pending");
  EXPECT_EQ(texts(call("CancelOperation", {id})), (QStringList{"cancelled", "", "cancelled by the caller", "false"}));

  const QDBusMessage listed = call("ListResources", {});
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
  EXPECT_FALSE(object.running);
  EXPECT_TRUE(object.dispatched.empty());
}

TEST(SuiteEntryPath, FollowsTheApplicationId) {
  EXPECT_EQ(suite::entry_path("so.kesp.sheets"), "/so/kesp/sheets");
  EXPECT_EQ(suite::entry_path("a-b.c"), "/a_b/c");
}

}  // namespace
}  // namespace kesp_ui
