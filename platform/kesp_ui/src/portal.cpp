// The file chooser through the desktop portal: org.freedesktop.portal.FileChooser's SaveFile or
// OpenFile on the session bus, answered by the Response signal of the request object it returns.
#include "kesp_ui/portal.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <fmt/format.h>
#include <support/thread.h>

#include "qt_platform.h"

namespace kesp_ui::portal::detail {

// One pattern of a filter as the portal reads it: kind 0 is a glob, 1 a MIME type.
struct PortalPattern {
  uint kind = 0;
  QString pattern;
};
struct PortalFilter {
  QString name;
  QList<PortalPattern> patterns;
};

// Writes the pattern as the D-Bus structure (us), in the field order the portal reads.
QDBusArgument& operator<<(QDBusArgument& a, const PortalPattern& p) {
  a.beginStructure();
  a << p.kind << p.pattern;
  a.endStructure();
  return a;
}
// qDBusRegisterMetaType needs both directions, so the reading operators exist even though replies
// never carry filters here.
const QDBusArgument& operator>>(const QDBusArgument& a, PortalPattern& p) {
  a.beginStructure();
  a >> p.kind >> p.pattern;
  a.endStructure();
  return a;
}
// Writes the filter as (sa(us)): a name, then an array of patterns.
QDBusArgument& operator<<(QDBusArgument& a, const PortalFilter& f) {
  a.beginStructure();
  a << f.name << f.patterns;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, PortalFilter& f) {
  a.beginStructure();
  a >> f.name >> f.patterns;
  a.endStructure();
  return a;
}

// Receives the request's Response signal on the dialog thread and ends that thread's loop.
class ResponseListener : public QObject {
  Q_OBJECT

 public:
  explicit ResponseListener(QEventLoop& loop) : loop_(loop) {}
  // This stays empty until the Response signal arrives.
  std::optional<std::pair<uint, QVariantMap>> response;

 public slots:
  // Its parameters must match the SLOT string in run_dialog, or the signal is never delivered.
  void on_response(uint code, const QVariantMap& results) {
    response.emplace(code, results);
    loop_.quit();
  }

 private:
  QEventLoop& loop_;
};

}  // namespace kesp_ui::portal::detail

// These declarations let QVariant::fromValue carry the filter list in call_options.
Q_DECLARE_METATYPE(kesp_ui::portal::detail::PortalPattern)
Q_DECLARE_METATYPE(kesp_ui::portal::detail::PortalFilter)

namespace kesp_ui::portal {
namespace {

using detail::PortalFilter;
using detail::PortalPattern;

// These are the portal's fixed service, object path and the two interfaces used below.
const QString portal_service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portal_path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString chooser_interface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString request_interface = QStringLiteral("org.freedesktop.portal.Request");

// The portal answers the call itself at once (the dialog's answer comes later as a signal).
constexpr int call_timeout_ms = 10'000;
// How often the dialog thread checks whether anyone still waits for the answer.
constexpr int abandon_check_ms = 200;

std::optional<std::string> session_bus_address() {
  // A non-empty DBUS_SESSION_BUS_ADDRESS wins; otherwise a directory /run/x with a socket named
  // bus gives "unix:path=/run/x/bus".
  if (const char* v = std::getenv("DBUS_SESSION_BUS_ADDRESS"); v != nullptr && *v != '\0') return std::string(v);
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir != nullptr && *dir != '\0') {
    const std::filesystem::path socket = std::filesystem::path(dir) / "bus";
    std::error_code ec;
    // The error_code overload makes a missing or unreadable path count as no socket instead of
    // throwing.
    if (std::filesystem::is_socket(socket, ec)) return "unix:path=" + socket.string();
  }
  return std::nullopt;
}

void register_types() {
  // The static initialiser runs once, even when several threads call this; send calls it before
  // spawning the dialog thread.
  static const bool registered = [] {
    qDBusRegisterMetaType<PortalPattern>();
    qDBusRegisterMetaType<PortalFilter>();
    qDBusRegisterMetaType<QList<PortalPattern>>();
    qDBusRegisterMetaType<QList<PortalFilter>>();
    return true;
  }();
  (void)registered;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// handle_token lets the request path be predicted. current_name is sent only when a name was
// suggested, which the factories do only for save, and filters are sent only when any were added,
// each glob as kind 0.
QVariantMap call_options(const PickRequest& request, const QString& token) {
  QVariantMap options;
  options.insert(QStringLiteral("handle_token"), token);
  options.insert(QStringLiteral("accept_label"), qs(request.accept_label()));
  options.insert(QStringLiteral("modal"), true);
  if (request.suggested_name()) options.insert(QStringLiteral("current_name"), qs(*request.suggested_name()));
  if (!request.filters().empty()) {
    QList<PortalFilter> filters;
    for (const FileFilter& f : request.filters()) {
      PortalFilter out{qs(f.name()), {}};
      for (const std::string& g : f.globs()) out.patterns.push_back(PortalPattern{0, qs(g)});
      filters.push_back(out);
    }
    options.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
  }
  return options;
}

PickAnswer answer_from_response(uint code, const QVariantMap& results) {
  // Code 1 is a cancel; any code other than 0 is reported with its number.
  if (code == 1) return PickCancelled{};
  if (code != 0) return PickFailed{fmt::format("the file chooser failed (response {})", code)};
  const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
  if (uris.isEmpty()) return PickFailed{"the file chooser returned no file"};
  // Only the first URI is used, and one that is not a file URL is refused.
  const QUrl url(uris.front());
  if (!url.isLocalFile()) return PickFailed{"the chosen file is not on this computer: " + uris.front().toStdString()};
  return Picked{std::filesystem::path(url.toLocalFile().toStdString())};
}

// The request object's path the portal derives from our unique name and the token, so that the answer
// can be listened for before the call is made.
QString expected_request_path(const QDBusConnection& bus, const QString& token) {
  // A unique name ":1.42" becomes "1_42", giving .../request/1_42/<token>.
  QString sender = bus.baseService();
  if (sender.startsWith(QLatin1Char(':'))) sender.remove(0, 1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

PickAnswer run_dialog(const PickRequest& request, const QDBusConnection& bus, const QString& token,
                      const support::Sender<PickAnswer>& tx) {
  QEventLoop loop;
  detail::ResponseListener listener(loop);
  const char* slot = SLOT(on_response(uint, QVariantMap));
  // A non-const copy is needed to connect and disconnect signals.
  QDBusConnection conn = bus;
  QString handle = expected_request_path(conn, token);
  // The signal is subscribed before the call, so an answer sent right after the reply cannot be
  // missed.
  conn.connect(portal_service, handle, request_interface, QStringLiteral("Response"), &listener, slot);

  QDBusMessage call = QDBusMessage::createMethodCall(
      portal_service, portal_path, chooser_interface,
      request.mode() == PickRequest::Mode::Save ? QStringLiteral("SaveFile") : QStringLiteral("OpenFile"));
  // The empty first argument gives the dialog no parent window.
  call << QString() << qs(request.title()) << call_options(request, token);
  // Blocks only until the portal acknowledges the request, up to call_timeout_ms.
  const QDBusMessage reply = conn.call(call, QDBus::Block, call_timeout_ms);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    if (reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")) {
      return PickFailed{"no desktop portal on the session bus"};
    }
    return PickFailed{"the desktop portal refused the request: " + reply.errorMessage().toStdString()};
  }
  // The reply's first argument is the request object the portal actually created.
  const QString returned = reply.arguments().value(0).value<QDBusObjectPath>().path();
  if (!returned.isEmpty() && returned != handle) {
    // An older portal picks its own path; listen there instead.
    conn.disconnect(portal_service, handle, request_interface, QStringLiteral("Response"), &listener, slot);
    handle = returned;
    conn.connect(portal_service, handle, request_interface, QStringLiteral("Response"), &listener, slot);
  }

  // The loop below ends on the answer, on the portal leaving the bus, or on the receiver going
  // away.
  bool vanished = false;
  bool abandoned = false;
  QDBusServiceWatcher watcher(portal_service, conn, QDBusServiceWatcher::WatchForUnregistration);
  QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, [&] {
    vanished = true;
    loop.quit();
  });
  QTimer poll;
  poll.setInterval(abandon_check_ms);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // The check runs every abandon_check_ms while the dialog is open.
    if (tx.receiver_alive()) return;
    abandoned = true;
    loop.quit();
  });
  poll.start();
  // The answer may already be queued for this thread; the loop delivers it first.
  if (!listener.response) loop.exec();
  poll.stop();

  // An answer takes precedence even if the portal vanished or the receiver left in the same pass.
  if (listener.response) return answer_from_response(listener.response->first, listener.response->second);
  if (abandoned) {
    // Close asks the portal to dismiss the dialog; NoBlock does not wait for a reply, since nobody
    // reads the answer.
    conn.call(QDBusMessage::createMethodCall(portal_service, handle, request_interface, QStringLiteral("Close")),
              QDBus::NoBlock);
    return PickCancelled{};
  }
  (void)vanished;
  return PickFailed{"the desktop portal went away before answering"};
}

void dialog_thread(PickRequest request, std::string address, support::Sender<PickAnswer> tx) {
  // The counter gives each dialog its own connection name, since connecting under an existing name
  // reuses that connection, and its own token.
  static std::atomic<unsigned> counter{0};
  const unsigned n = ++counter;
  const QString name = QStringLiteral("kesp-portal-%1").arg(n);
  // This stays the answer if a non-standard exception escapes, since catch (...) leaves it as it
  // is.
  PickAnswer answer = PickFailed{"the file chooser stopped unexpectedly"};
  try {
    {
      const QDBusConnection bus = QDBusConnection::connectToBus(qs(address), name);
      if (!bus.isConnected()) {
        answer = PickFailed{"cannot connect to the session bus: " + bus.lastError().message().toStdString()};
      } else {
        const QString token = QStringLiteral("kesp_%1_%2").arg(::getpid()).arg(n);
        answer = run_dialog(request, bus, token, tx);
      }
    }
    QDBusConnection::disconnectFromBus(name);
  } catch (const std::exception& e) {
    answer = PickFailed{std::string("the file chooser failed: ") + e.what()};
  } catch (...) {
  }
  // Every path reaches this line, so the receiver gets exactly one answer.
  std::move(tx).send(std::move(answer));
}

}  // namespace

PickRequest PickRequest::save(std::string title, std::string accept_label, std::string suggested_name) {
  return PickRequest(Mode::Save, std::move(title), std::move(accept_label), std::move(suggested_name));
}

PickRequest PickRequest::open(std::string title, std::string accept_label) {
  return PickRequest(Mode::Open, std::move(title), std::move(accept_label), std::nullopt);
}

// The builders take an rvalue and return the request by value, so calls chain on a temporary, as
// in open(...).filter(...).all_files().send().
PickRequest PickRequest::thread_name(std::string name) && {
  thread_name_ = std::move(name);
  return std::move(*this);
}

PickRequest PickRequest::filter(FileFilter filter) && {
  filters_.push_back(std::move(filter));
  return std::move(*this);
}

PickRequest PickRequest::all_files() && {
  // Appends a filter named "All files" that matches every name with "*".
  filters_.push_back(FileFilter("All files").glob("*"));
  return std::move(*this);
}

// Each early failure answers on the sender at once and still returns the receiver, so callers
// always wait on the same channel.
support::Receiver<PickAnswer> PickRequest::send() && {
  auto [tx, rx] = support::oneshot<PickAnswer>();
  const auto address = session_bus_address();
  if (!address) {
    std::move(tx).send(PickFailed{"no session bus (DBUS_SESSION_BUS_ADDRESS is not set)"});
    return std::move(rx);
  }
  // The bus library needs the platform's application object; a window has it already.
  if (auto started = qt::ensure_gui_application(true); !started) {
    std::move(tx).send(PickFailed{started.error()});
    return std::move(rx);
  }
  register_types();
  // The name is copied before *this is moved into the thread's lambda.
  const std::string name = thread_name_;
  // The sender goes to the thread only when the thread starts, so a refused start can still answer.
  auto shared_tx = std::make_shared<std::optional<support::Sender<PickAnswer>>>(std::move(tx));
  auto thread = support::spawn_named(name, [request = std::move(*this), address = *address, shared_tx]() mutable {
    dialog_thread(std::move(request), std::move(address), std::move(**shared_tx));
  });
  if (!thread) {
    // The error from the failed start is the answer in this case.
    std::move(**shared_tx).send(PickFailed{"could not start the file chooser: " + thread.error().message});
  } else {
    // Detaching lets the dialog outlive this call; its result travels only through the receiver.
    thread->detach();
  }
  return std::move(rx);
}

}  // namespace kesp_ui::portal

#include "portal.moc"
