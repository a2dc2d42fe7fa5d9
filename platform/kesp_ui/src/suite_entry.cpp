#include "suite_entry.h"

#include <atomic>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>

#include <kesp_actions/resource.h>

#include "kesp_ui/palette_runner.h"

namespace kesp_ui::suite {
namespace {

constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr const char* kUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";

QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

kesp_actions::EncodedAction encoded(const QVariant& type_id, const QVariant& payload) {
  const QByteArray bytes = payload.toByteArray();
  return {type_id.toString().toStdString(), kesp_actions::Payload(bytes.begin(), bytes.end())};
}

std::optional<OperationId> operation_id(const QVariant& value) {
  const QByteArray bytes = value.toByteArray();
  if (bytes.size() != 16) return std::nullopt;
  OperationId id{};
  std::copy(bytes.begin(), bytes.end(), id.begin());
  return id;
}

QVariantList outcome_reply(const std::optional<OperationOutcome>& outcome) {
  if (!outcome) return {QStringLiteral("none"), QString(), QString(), false};
  return std::visit(
      [](const auto& o) -> QVariantList {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, OperationSucceeded>) {
          return {QStringLiteral("succeeded"), QString(), QString(), false};
        } else if constexpr (std::is_same_v<T, OperationCancelled>) {
          return {QStringLiteral("cancelled"), QString(), text(o.message), false};
        } else {
          return {QStringLiteral("failed"), text(o.code), text(o.message), o.disconnected};
        }
      },
      *outcome);
}

template <typename Result>
QVariantList status_reply(const Result& result, const char* done) {
  if (const auto* error = std::get_if<OperationError>(&result)) return {QStringLiteral("failed"), text(error->message)};
  if (std::holds_alternative<OperationNotHandled>(result)) return {QStringLiteral("not-handled"), QString()};
  if constexpr (std::is_same_v<Result, BeginResult>) {
    if (std::holds_alternative<BeginPending>(result)) return {QStringLiteral("pending"), QString()};
  }
  return {QString::fromLatin1(done), QString()};
}

class EntryObject final : public QDBusVirtualObject, public Entry {
 public:
  EntryObject(app::App& app, AppObject& object, State& state) : app_(app), object_(object), state_(state) {}

  QString introspect(const QString& path) const override {
    (void)path;
    return QStringLiteral(
        "<interface name=\"so.kesp.Actions\">"
        "<method name=\"DispatchAction\"><arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"ay\"/>"
        "<arg direction=\"out\" type=\"s\"/><arg direction=\"out\" type=\"s\"/></method>"
        "<method name=\"DispatchOperation\"><arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"s\"/>"
        "<arg direction=\"in\" type=\"ay\"/><arg direction=\"out\" type=\"s\"/><arg direction=\"out\" type=\"s\"/></method>"
        "<method name=\"BeginOperation\"><arg direction=\"in\" type=\"ay\"/><arg direction=\"in\" type=\"s\"/>"
        "<arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"ay\"/><arg direction=\"out\" type=\"s\"/>"
        "<arg direction=\"out\" type=\"s\"/></method>"
        "<method name=\"FinishOperation\"><arg direction=\"in\" type=\"ay\"/><arg direction=\"out\" type=\"s\"/>"
        "<arg direction=\"out\" type=\"s\"/><arg direction=\"out\" type=\"s\"/><arg direction=\"out\" type=\"b\"/></method>"
        "<method name=\"CancelOperation\"><arg direction=\"in\" type=\"ay\"/><arg direction=\"out\" type=\"s\"/>"
        "<arg direction=\"out\" type=\"s\"/><arg direction=\"out\" type=\"s\"/><arg direction=\"out\" type=\"b\"/></method>"
        "<method name=\"ListResources\"><arg direction=\"out\" type=\"aas\"/></method>"
        "</interface>");
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    if (message.interface() != QLatin1String(entry_interface) && !message.interface().isEmpty()) return false;
    connection.send(answer(message));
    return true;
  }

 private:
  QDBusMessage answer(const QDBusMessage& message) {
    const QString method = message.member();
    const QVariantList args = message.arguments();
    const auto signature_is = [&](const char* signature) { return message.signature() == QLatin1String(signature); };
    const auto bad = [&](const QString& why) { return message.createErrorReply(QString::fromLatin1(kInvalidArgs), why); };
    const auto kind_of = [&](const QVariant& v) {
      return kesp_actions::dispatch_kind_from_name(v.toString().toStdString());
    };

    if (method == QLatin1String("DispatchAction")) {
      if (!signature_is("say")) return bad(QStringLiteral("expected (s type_id, ay payload)"));
      auto error = dispatch_document_action(app_.action_registry(), state_, encoded(args[0], args[1]));
      return message.createReply(QVariantList{error ? QStringLiteral("failed") : QStringLiteral("done"),
                                              error ? text(*error) : QString()});
    }
    if (method == QLatin1String("DispatchOperation")) {
      if (!signature_is("ssay")) return bad(QStringLiteral("expected (s kind, s type_id, ay payload)"));
      const auto kind = kind_of(args[0]);
      if (!kind) return bad(QStringLiteral("unknown dispatch kind"));
      return message.createReply(status_reply(object_.dispatch_operation(state_, *kind, encoded(args[1], args[2])), "handled"));
    }
    if (method == QLatin1String("BeginOperation")) {
      if (!signature_is("ayssay")) return bad(QStringLiteral("expected (ay id, s kind, s type_id, ay payload)"));
      const auto id = operation_id(args[0]);
      const auto kind = kind_of(args[1]);
      if (!id) return bad(QStringLiteral("an operation id is 16 bytes"));
      if (!kind) return bad(QStringLiteral("unknown dispatch kind"));
      return message.createReply(status_reply(object_.begin_operation(state_, *id, *kind, encoded(args[2], args[3])), "completed"));
    }
    if (method == QLatin1String("FinishOperation") || method == QLatin1String("CancelOperation")) {
      if (!signature_is("ay")) return bad(QStringLiteral("expected (ay id)"));
      const auto id = operation_id(args[0]);
      if (!id) return bad(QStringLiteral("an operation id is 16 bytes"));
      const bool cancel = method == QLatin1String("CancelOperation");
      return message.createReply(outcome_reply(object_.cancel_operation(state_, *id, cancel)));
    }
    if (method == QLatin1String("ListResources")) {
      std::vector<kesp_actions::Resource> resources = object_.action_resources(false, true).resources;
      for (auto& r : object_.resource_list(state_)) resources.push_back(std::move(r));
      QList<QStringList> listed;
      for (const kesp_actions::FlatAction& a : kesp_actions::resource::flatten(resources)) {
        listed.push_back({text(a.id), text(a.resource_kind), text(a.resource_title), text(a.spec.title)});
      }
      return message.createReply(QVariant::fromValue(listed));
    }
    return message.createErrorReply(QString::fromLatin1(kUnknownMethod), QStringLiteral("no such method"));
  }

  app::App& app_;
  AppObject& object_;
  State& state_;
};

// Unregisters the object and releases the name when the entry is dropped.
class Served final : public Entry {
 public:
  Served(QDBusConnection connection, QString name, QString path, std::unique_ptr<EntryObject> object)
      : connection_(std::move(connection)), name_(std::move(name)), path_(std::move(path)), object_(std::move(object)) {}
  ~Served() override {
    connection_.unregisterObject(path_);
    connection_.unregisterService(name_);
    QDBusConnection::disconnectFromBus(connection_.name());
  }

 private:
  QDBusConnection connection_;
  QString name_;
  QString path_;
  std::unique_ptr<EntryObject> object_;
};

}  // namespace

std::string entry_path(const std::string& app_id) {
  std::string path = "/";
  for (char c : app_id) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    path += c == '.' ? '/' : plain ? c : '_';
  }
  return path;
}

tl::expected<std::unique_ptr<Entry>, std::string> serve(const std::string& app_id, app::App& app, AppObject& object,
                                                        State& state) {
  qDBusRegisterMetaType<QList<QStringList>>();
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
    return tl::unexpected(std::string("no session bus (DBUS_SESSION_BUS_ADDRESS is not set)"));
  }
  // A connection of its own to the address of the moment (the library would keep the first session
  // address it saw), named per entry so that it closes with the entry.
  static std::atomic<unsigned> serial{0};
  const QString connection = QStringLiteral("kesp-suite-entry-%1").arg(serial.fetch_add(1));
  QDBusConnection bus = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), connection);
  if (!bus.isConnected()) {
    const std::string why = bus.lastError().message().toStdString();
    QDBusConnection::disconnectFromBus(connection);
    return tl::unexpected("cannot connect to the session bus: " + why);
  }
  const QString name = QString::fromStdString(app_id);
  const QString path = QString::fromStdString(entry_path(app_id));
  auto entry = std::make_unique<EntryObject>(app, object, state);
  if (!bus.registerVirtualObject(path, entry.get(), QDBusConnection::SingleNode)) {
    QDBusConnection::disconnectFromBus(connection);
    return tl::unexpected("cannot serve " + path.toStdString() + " on the session bus");
  }
  if (!bus.registerService(name)) {
    bus.unregisterObject(path);
    QDBusConnection::disconnectFromBus(connection);
    return tl::unexpected("the bus name " + app_id + " is taken");
  }
  return std::make_unique<Served>(bus, name, path, std::move(entry));
}

}  // namespace kesp_ui::suite
