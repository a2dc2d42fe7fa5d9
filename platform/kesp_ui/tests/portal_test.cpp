// The file chooser against a stand-in desktop portal served on a private session bus, so that the real
// D-Bus path (call, request object, Response signal, Close) is exercised.
#include "kesp_ui/portal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "private_bus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QVariantMap>

#include <support/thread.h>

#include "qt_platform.h"

extern char** environ;

namespace {

using namespace kesp_ui::portal;
using namespace std::chrono_literals;
using kesp_ui::test_support::PrivateBus;

struct SeenCall {
  QString method;
  QString title;
  QVariantMap options;
  std::vector<FileFilter> filters;
  bool dialog_thread_named = false;
};

// Answers SaveFile and OpenFile with a request object and, unless told to stay silent, its Response.
class FakePortal final : public QDBusVirtualObject {
 public:
  // The code sent in the Response signal: the cases use 0 for a choice, 1 for cancel and 2 for
  // another end. Reset to nothing, no Response is sent, which the dropped-receiver test relies on.
  std::optional<uint> code = 0;  // absent: never answer
  QStringList uris;
  std::string thread_name;
  // One entry per FileChooser call; each test uses a fresh portal so it can expect exactly one.
  std::vector<SeenCall> calls;
  // Object paths of the requests that received Close.
  std::vector<QString> closed;

  // Returns no introspection data; handleMessage serves the calls without it.
  QString introspect(const QString&) const override { return {}; }

  // Close on a request path is recorded and acknowledged. A FileChooser call is recorded, answered
  // with a request path and, if code is set, followed by a Response signal on that path. Anything
  // else returns false and is left to the connection.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() == QStringLiteral("org.freedesktop.portal.Request") &&
        message.member() == QStringLiteral("Close")) {
      closed.push_back(message.path());
      connection.send(message.createReply());
      return true;
    }
    if (message.interface() != QStringLiteral("org.freedesktop.portal.FileChooser")) return false;
    const auto args = message.arguments();
    SeenCall seen;
    seen.method = message.member();
    // Argument 0, the parent window, is ignored; 1 is the title and 2 the options map.
    seen.title = args.value(1).toString();
    seen.options = qdbus_cast<QVariantMap>(args.value(2));
    seen.filters = read_filters(seen.options.value(QStringLiteral("filters")));
    // Checked while the call is being served, so the dialog thread must already carry its name
    // when the request arrives.
    seen.dialog_thread_named = thread_exists(support::thread_name_prefix(thread_name));
    calls.push_back(seen);

    // The request path is built from the caller's unique name without its leading colon and with
    // dots as underscores, plus its handle_token: ":1.42" with token "t7" gives
    // ".../request/1_42/t7".
    QString sender = message.service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                               .arg(sender, seen.options.value(QStringLiteral("handle_token")).toString());
    // The reply carrying the path goes out before the Response signal, so the caller learns the
    // path first.
    connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
    if (code) {
      QDBusMessage response =
          QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
      QVariantMap results;
      // With no uris the results map stays empty, which the "chosen but nothing given" case needs.
      if (!uris.isEmpty()) results.insert(QStringLiteral("uris"), uris);
      // The signal carries the code followed by the results map.
      response << *code << results;
      connection.send(response);
    }
    return true;
  }

 private:
  // Decodes the "filters" option as a list of (name, list of (kind, pattern)); every pattern is
  // added as a glob whatever its kind. No filters option gives an empty list.
  static std::vector<FileFilter> read_filters(const QVariant& value) {
    std::vector<FileFilter> out;
    if (!value.canConvert<QDBusArgument>()) return out;
    const QDBusArgument arg = value.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
      QString name;
      arg.beginStructure();
      arg >> name;
      FileFilter filter(name.toStdString());
      arg.beginArray();
      while (!arg.atEnd()) {
        uint kind = 0;
        QString pattern;
        arg.beginStructure();
        arg >> kind >> pattern;
        arg.endStructure();
        filter = std::move(filter).glob(pattern.toStdString());
      }
      arg.endArray();
      arg.endStructure();
      out.push_back(std::move(filter));
    }
    arg.endArray();
    return out;
  }

  // Public so that tests can wait for a dialog thread to end.
 public:
  // Scans /proc/self/task and compares each thread's comm, its first line, with the name; comm
  // holds at most 15 bytes of a name, so callers must pass the name as stored there.
  static bool thread_exists(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string line;
      std::getline(comm, line);
      if (line == name) return true;
    }
    return false;
  }
};

struct PortalTest : ::testing::Test {
  // The tests overwrite these variables (Served, the no-bus test); TearDown puts back what was
  // there, or unsets what was not.
  std::optional<std::string> saved_address;
  std::optional<std::string> saved_runtime_dir;

  void SetUp() override {
    // QDBus connections and processEvents below need a Qt application to exist first.
    ASSERT_TRUE(kesp_ui::qt::ensure_gui_application(true).has_value());
    if (const char* v = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_address = v;
    if (const char* v = std::getenv("XDG_RUNTIME_DIR")) saved_runtime_dir = v;
  }
  void TearDown() override {
    if (saved_address) setenv("DBUS_SESSION_BUS_ADDRESS", saved_address->c_str(), 1);
    else unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (saved_runtime_dir) setenv("XDG_RUNTIME_DIR", saved_runtime_dir->c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
  }

  // Polls as the window's tick does, serving the stand-in portal in between; bounded in time.
  static support::TryReceive<PickAnswer> wait_for(support::Receiver<PickAnswer>& rx,
                                                   std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto r = rx.try_receive();
      if (!std::holds_alternative<support::Empty>(r) || std::chrono::steady_clock::now() > deadline) return r;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
  }
};

// Serves `portal` on a private bus that the file chooser then uses as its session bus.
struct Served {
  // Constructed before the constructor body runs, so the address is known when it is read.
  PrivateBus bus;
  // The connection's name, used again by the destructor to disconnect it.
  QString name = QStringLiteral("fake-portal");
  bool ok = false;

  explicit Served(FakePortal* portal) {
    // An empty address means the daemon did not start; ok stays false and the test's ASSERT fails.
    if (bus.address().empty()) return;
    // Set before any request is sent, so the file chooser finds this private bus as its session
    // bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    QDBusConnection conn = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), name);
    if (!conn.isConnected()) return;
    // With no portal the bus is usable but nobody owns the portal name, for the no-portal test.
    if (portal == nullptr) {
      ok = true;
      return;
    }
    // SubPath routes calls to paths below the desktop object, such as Close on a request path, to
    // the same handleMessage.
    ok = conn.registerService(QStringLiteral("org.freedesktop.portal.Desktop")) &&
         conn.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal,
                                    QDBusConnection::SubPath);
  }
  // Runs before the bus member is destroyed, so the connection is closed before the daemon is
  // ended.
  ~Served() { QDBusConnection::disconnectFromBus(name); }
};

TEST_F(PortalTest, RequestsCarryTheirDialogAndFilters) {
  // Only the builder is checked here; nothing is sent on a bus.
  const auto save = PickRequest::save("Export spreadsheet", "Export", "Budget.csv")
                        .thread_name("sheets-portal-export")
                        .filter(FileFilter("CSV").glob("*.csv"));
  EXPECT_EQ(save.mode(), PickRequest::Mode::Save);
  EXPECT_EQ(save.suggested_name(), "Budget.csv");
  EXPECT_EQ(save.thread(), "sheets-portal-export");
  EXPECT_EQ(save.filters(), (std::vector<FileFilter>{FileFilter("CSV").glob("*.csv")}));
  // all_files appends an "All files" filter with "*" after the filters already given.
  const auto open = PickRequest::open("Import spreadsheet", "Import").filter(FileFilter("Excel workbook").glob("*.xlsx")).all_files();
  EXPECT_EQ(open.mode(), PickRequest::Mode::Open);
  EXPECT_FALSE(open.suggested_name().has_value());
  EXPECT_EQ(open.filters(), (std::vector<FileFilter>{FileFilter("Excel workbook").glob("*.xlsx"),
                                                     FileFilter("All files").glob("*")}));
}

TEST_F(PortalTest, EachAnswerOfThePortalReachesTheReceiver) {
  struct Case {
    const char* what;
    std::optional<uint> code;
    QStringList uris;
    PickAnswer expected;
  };
  // Code 0 with a file URI gives its path with percent escapes decoded (%20 a space, %C3%A9 two
  // bytes); 1 is a cancel; another code is a failure naming it; 0 without uris, or with a non-file
  // URI, is a failure.
  const Case cases[] = {
      {"chosen", 0u, {"file:///tmp/exports/Budget.csv"}, Picked{"/tmp/exports/Budget.csv"}},
      {"chosen with escapes", 0u, {"file:///tmp/My%20Budget%C3%A9.csv"}, Picked{"/tmp/My Budget\xC3\xA9.csv"}},
      {"cancelled", 1u, {}, PickCancelled{}},
      {"ended otherwise", 2u, {}, PickFailed{"the file chooser failed (response 2)"}},
      {"chosen but nothing given", 0u, {}, PickFailed{"the file chooser returned no file"}},
      {"not a local file", 0u, {"https://example.invalid/a.csv"},
       PickFailed{"the chosen file is not on this computer: https://example.invalid/a.csv"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh portal and bus per case, so each case sees exactly one call.
    FakePortal portal;
    portal.code = c.code;
    portal.uris = c.uris;
    portal.thread_name = "sheets-portal-export";
    Served served(&portal);
    ASSERT_TRUE(served.ok) << "private bus with the stand-in portal";
    auto rx = PickRequest::save("Export spreadsheet", "Export", "Budget.csv")
                  .thread_name("sheets-portal-export")
                  .filter(FileFilter("CSV").glob("*.csv"))
                  .send();
    auto got = wait_for(rx);
    ASSERT_TRUE(std::holds_alternative<PickAnswer>(got));
    EXPECT_EQ(std::get<PickAnswer>(got), c.expected);
    ASSERT_EQ(portal.calls.size(), 1u);
    const SeenCall& call = portal.calls[0];
    EXPECT_EQ(call.method, "SaveFile");
    EXPECT_EQ(call.title, "Export spreadsheet");
    EXPECT_EQ(call.options.value("accept_label").toString(), "Export");
    EXPECT_EQ(call.options.value("current_name").toString(), "Budget.csv");
    EXPECT_EQ(call.filters, (std::vector<FileFilter>{FileFilter("CSV").glob("*.csv")}));
    EXPECT_TRUE(call.dialog_thread_named) << "the dialog runs on the named thread";
    // After its one answer the channel reports Closed rather than Empty.
    EXPECT_TRUE(std::holds_alternative<support::Closed>(rx.try_receive())) << "one answer only";
  }
}

TEST_F(PortalTest, OpenDialogOffersItsFiltersAndTheCatchAll) {
  FakePortal portal;
  portal.code = 0;
  portal.uris = {"file:///data/in.xlsx"};
  portal.thread_name = "sheets-portal-import";
  Served served(&portal);
  ASSERT_TRUE(served.ok);
  auto rx = PickRequest::open("Import spreadsheet", "Import")
                .thread_name("sheets-portal-import")
                .filter(FileFilter("Excel workbook").glob("*.xlsx"))
                .all_files()
                .send();
  auto got = wait_for(rx);
  ASSERT_TRUE(std::holds_alternative<PickAnswer>(got));
  EXPECT_EQ(std::get<PickAnswer>(got), PickAnswer{Picked{"/data/in.xlsx"}});
  ASSERT_EQ(portal.calls.size(), 1u);
  EXPECT_EQ(portal.calls[0].method, "OpenFile");
  // An open request has no suggested name, so current_name must not be sent at all.
  EXPECT_FALSE(portal.calls[0].options.contains("current_name"));
  EXPECT_EQ(portal.calls[0].filters, (std::vector<FileFilter>{FileFilter("Excel workbook").glob("*.xlsx"),
                                                              FileFilter("All files").glob("*")}));
  EXPECT_TRUE(portal.calls[0].dialog_thread_named);
}

// The bus runs but nobody owns the portal name; the failure has to come back well under five
// seconds.
TEST_F(PortalTest, NoPortalOnTheBusIsAnErrorWithoutWaiting) {
  Served served(nullptr);
  ASSERT_TRUE(served.ok);
  auto rx = PickRequest::open("Import spreadsheet", "Import").send();
  const auto started = std::chrono::steady_clock::now();
  auto got = wait_for(rx);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "no call timeout is waited for";
  ASSERT_TRUE(std::holds_alternative<PickAnswer>(got));
  EXPECT_EQ(std::get<PickAnswer>(got), PickAnswer{PickFailed{"no desktop portal on the session bus"}});
}

TEST_F(PortalTest, NoSessionBusIsAnErrorAtOnce) {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // A new empty runtime folder, so no bus socket can be found there either.
  const auto empty_runtime = std::filesystem::temp_directory_path() / ("kesp_ui_portal_" + std::to_string(::getpid()));
  std::filesystem::create_directories(empty_runtime);
  setenv("XDG_RUNTIME_DIR", empty_runtime.c_str(), 1);
  auto rx = PickRequest::save("Export spreadsheet", "Export", "a.csv").send();
  // Read without waiting: the failure must already be in the channel when send returns.
  auto got = rx.try_receive();
  ASSERT_TRUE(std::holds_alternative<PickAnswer>(got)) << "answered before send returned";
  EXPECT_EQ(std::get<PickAnswer>(got), PickAnswer{PickFailed{"no session bus (DBUS_SESSION_BUS_ADDRESS is not set)"}});

  // The address names a socket that does not exist, so connecting fails after send has returned
  // and the answer is waited for.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (empty_runtime / "no-such-socket").string()).c_str(), 1);
  auto unreachable = PickRequest::save("Export spreadsheet", "Export", "a.csv").send();
  auto failed = wait_for(unreachable, 10s);
  ASSERT_TRUE(std::holds_alternative<PickAnswer>(failed));
  const auto* f = std::get_if<PickFailed>(&std::get<PickAnswer>(failed));
  ASSERT_NE(f, nullptr);
  // rfind with position 0 matches only at the start, so this checks the message's prefix.
  EXPECT_EQ(f->message.rfind("cannot connect to the session bus: ", 0), 0u) << f->message;
  std::filesystem::remove_all(empty_runtime);
}

TEST_F(PortalTest, DroppingTheReceiverClosesTheOpenDialog) {
  FakePortal portal;
  portal.code.reset();  // the user never answers
  Served served(&portal);
  ASSERT_TRUE(served.ok);
  {
    auto rx = PickRequest::open("Import spreadsheet", "Import").send();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (portal.calls.empty() && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_EQ(portal.calls.size(), 1u);
    // The call went out but no Response will ever come, so nothing has been received yet.
    EXPECT_TRUE(std::holds_alternative<support::Empty>(rx.try_receive())) << "still waiting for the user";
  }
  // After the drop, events are processed until the Close call reaches the portal or 20 s pass.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (portal.closed.empty() && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  ASSERT_EQ(portal.closed.size(), 1u);
  EXPECT_TRUE(portal.closed[0].startsWith("/org/freedesktop/portal/desktop/request/"));
  // The dialog's thread ends once nobody waits for it.
  const auto thread_deadline = std::chrono::steady_clock::now() + 20s;
  // Polls until no thread named "kesp-portal" remains, or 20 s pass.
  while (FakePortal::thread_exists("kesp-portal") && std::chrono::steady_clock::now() < thread_deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  EXPECT_FALSE(FakePortal::thread_exists("kesp-portal"));
}

}  // namespace
