/*
 * Serves the application on a private session-bus connection as one virtual object with three
 * interfaces. `EntryObject` receives every call on a thread of its own. It answers `Search` and
 * `SearchLimited` there from the providers' shared handles. It hands every other call to `UiSide`,
 * which queues it under a lock, then answers it on its own thread in budgeted turns posted through
 * the event loop, sending each reply on the call's connection. `UiSide` also caches the JSON
 * accessibility tree per turn and per document heads. `serve` wires these together and returns a
 * `Served`, whose destructor unwinds the registration, thread and objects in a fixed order.
 */
#include "suite_entry.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <kesp_actions/resource.h>

#include "kesp_ui/palette_runner.h"

namespace kesp_ui::suite {
namespace {

constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr const char* kUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";

// Uses the view's size, so the text needs no terminating NUL.
QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Copies the payload bytes into the action's own buffer next to its type id.
kesp_actions::EncodedAction encoded(const QVariant& type_id, const QVariant& payload) {
  const QByteArray bytes = payload.toByteArray();
  return {type_id.toString().toStdString(), kesp_actions::Payload(bytes.begin(), bytes.end())};
}

// Any other length gives nothing, and the callers answer it with InvalidArgs.
std::optional<OperationId> operation_id(const QVariant& value) {
  const QByteArray bytes = value.toByteArray();
  if (bytes.size() != 16) return std::nullopt;
  OperationId id{};
  std::copy(bytes.begin(), bytes.end(), id.begin());
  return id;
}

// Always four values, matching the (s status, s code, s message, b disconnected) out-arguments of
// FinishOperation and CancelOperation.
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

// Always two values (status, message); an error wins, then not-handled. The pending check is
// compiled only for `BeginResult`, the only result type here that holds `BeginPending`. Any other
// result reports `done`, e.g. "handled" for DispatchOperation.
template <typename Result>
QVariantList status_reply(const Result& result, const char* done) {
  if (const auto* error = std::get_if<OperationError>(&result)) return {QStringLiteral("failed"), text(error->message)};
  if (std::holds_alternative<OperationNotHandled>(result)) return {QStringLiteral("not-handled"), QString()};
  if constexpr (std::is_same_v<Result, BeginResult>) {
    if (std::holds_alternative<BeginPending>(result)) return {QStringLiteral("pending"), QString()};
  }
  return {QString::fromLatin1(done), QString()};
}

// The out-signatures must stay in step with the replies `answer` and `search` build, e.g. the four
// outs of FinishOperation with `outcome_reply`.
constexpr const char* kIntrospection =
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
    "</interface>"
    "<interface name=\"so.kesp.Search\">"
    "<method name=\"Search\"><arg direction=\"in\" type=\"s\"/><arg direction=\"out\" type=\"aas\"/></method>"
    "<method name=\"SearchLimited\"><arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"u\"/>"
    "<arg direction=\"out\" type=\"aas\"/></method>"
    "<method name=\"OpenHit\"><arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"s\"/>"
    "<arg direction=\"out\" type=\"s\"/><arg direction=\"out\" type=\"s\"/></method>"
    "</interface>"
    "<interface name=\"so.kesp.Accessibility\">"
    "<method name=\"Tree\"><arg direction=\"out\" type=\"s\"/></method>"
    "<method name=\"Activate\"><arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"s\"/>"
    "<arg direction=\"out\" type=\"b\"/></method>"
    "</interface>";

using search::provider::SearchProviderHandle;
using search::provider::SearchResult;

QDBusMessage bad_arguments(const QDBusMessage& message, const QString& why) {
  return message.createErrorReply(QString::fromLatin1(kInvalidArgs), why);
}

// Five strings per hit, in the order the introspection promises; a hit without text gives an empty
// string.
QList<QStringList> hit_list(const std::vector<SearchResult>& hits) {
  QList<QStringList> out;
  for (const SearchResult& hit : hits) {
    out.push_back({text(hit.key), text(hit.group), text(hit.title), text(hit.text.value_or(std::string())),
                   text(hit.action)});
  }
  return out;
}

// Wire names for Activate's kind argument; a name not listed is answered with InvalidArgs.
constexpr std::pair<a11y::ActionKind, const char*> kActionKinds[] = {
    {a11y::ActionKind::Activate, "activate"},
    {a11y::ActionKind::Focus, "focus"},
    {a11y::ActionKind::ScrollIntoView, "scroll-into-view"},
    {a11y::ActionKind::ShowMenu, "show-menu"},
};

constexpr std::pair<a11y::Role, const char*> kRoles[] = {
    {a11y::Role::Unknown, "unknown"}, {a11y::Role::Toolbar, "toolbar"},       {a11y::Role::TabList, "tab-list"},
    {a11y::Role::Tab, "tab"},         {a11y::Role::Group, "group"},           {a11y::Role::Article, "article"},
    {a11y::Role::Grid, "grid"},       {a11y::Role::Row, "row"},               {a11y::Role::Cell, "cell"},
    {a11y::Role::Button, "button"},   {a11y::Role::TextInput, "text-input"},  {a11y::Role::Application, "application"},
};

// A role missing from `kRoles` is reported as "unknown".
QString role_name(a11y::Role role) {
  for (const auto& [r, name] : kRoles) {
    if (r == role) return QString::fromLatin1(name);
  }
  return QStringLiteral("unknown");
}

// Recurses through the children. The numeric id is written as decimal text and a missing value as
// JSON null. Flags list only those that are set.
QJsonObject node_json(const a11y::AccessNode& node) {
  QJsonArray flags;
  if (node.selected) flags.append(QStringLiteral("selected"));
  if (node.focused) flags.append(QStringLiteral("focused"));
  if (node.busy) flags.append(QStringLiteral("busy"));
  QJsonArray children;
  for (const a11y::AccessNode& child : node.children) children.append(node_json(child));
  return QJsonObject{
      {QStringLiteral("role"), role_name(node.role)},
      {QStringLiteral("label"), text(node.label)},
      {QStringLiteral("description"), text(node.description)},
      {QStringLiteral("value"), node.value ? QJsonValue(text(*node.value)) : QJsonValue(QJsonValue::Null)},
      {QStringLiteral("id"), text(node.id)},
      {QStringLiteral("numeric_id"), QString::number(node.numeric_id)},
      {QStringLiteral("bounds"), QJsonObject{{QStringLiteral("x0"), node.bounds.x0},
                                             {QStringLiteral("y0"), node.bounds.y0},
                                             {QStringLiteral("x1"), node.bounds.x1},
                                             {QStringLiteral("y1"), node.bounds.y1}}},
      {QStringLiteral("flags"), flags},
      {QStringLiteral("children"), children},
  };
}

// Tree calls leave the cached tree in place; every other queued call drops it.
bool is_tree_call(const QDBusMessage& message) {
  return message.interface() == QLatin1String(accessibility_interface) && message.member() == QLatin1String("Tree");
}

// How long the UI thread answers queued calls in one turn before frames and input get theirs.
constexpr std::chrono::milliseconds kTurnBudget{8};

// The calls that touch the application object, answered on the UI thread (the object lives there).
// They wait in one queue, in the order they came, and are answered in turns of the event loop.
class UiSide final : public QObject {
 public:
  // Holds references to the app, object and state, so these must outlive it.
  UiSide(app::App& app, AppObject& object, State& state, std::vector<SearchProviderHandle> providers)
      : app_(app), object_(object), state_(state), providers_(std::move(providers)) {}

  // From the entry's thread: queues a call, and a turn to answer it unless one is already coming.
  void enqueue(QDBusMessage message, QDBusConnection connection) {
    {
      // The same lock guards `turn_posted_`, and `answer_queued` clears it only when it finds the
      // queue empty. A call pushed after that clearing therefore posts a new turn, and at most one
      // turn is pending at a time.
      std::lock_guard guard(queue_lock_);
      queue_.push_back(Queued{std::move(message), std::move(connection)});
      if (turn_posted_) return;
      turn_posted_ = true;
    }
    // Posted after the lock is released.
    post_turn();
  }

  // The next Tree call rebuilds from the current object.
  void window_changed() { tree_.reset(); }

  // Answers queued calls until the queue is empty or the turn's time is up; the rest get the next turn.
  void answer_queued() {
    // Counts turns; a cached tree built in this turn serves every Tree call of the same turn.
    ++turn_;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      std::optional<Queued> next;
      {
        std::lock_guard guard(queue_lock_);
        if (queue_.empty()) {
          turn_posted_ = false;
          return;
        }
        // Once 8 ms have passed since the turn began, the front call stays queued.
        if (std::chrono::steady_clock::now() - start < kTurnBudget) {
          next.emplace(std::move(queue_.front()));
          queue_.pop_front();
        }
      }
      // `turn_posted_` stays true, so `enqueue` posts no second turn while this one re-posts
      // itself.
      if (!next) return post_turn();
      // The reply goes back on the connection the call arrived on.
      next->connection.send(answer(next->message));
      // Any other call may change what the tree shows.
      if (!is_tree_call(next->message)) tree_.reset();
    }
  }

  // Picks the handler by interface, then by member. Each handler checks the exact signature before
  // it reads any argument, so the argument indices it reads exist. Calls reach this point only for
  // the Actions, Search or Accessibility interface or an empty interface name, so the Actions
  // branches serve the last two. A Search or Accessibility member not handled here falls through
  // to UnknownMethod.
  QDBusMessage answer(const QDBusMessage& message) {
    const QString method = message.member();
    const QVariantList args = message.arguments();
    const auto signature_is = [&](const char* signature) { return message.signature() == QLatin1String(signature); };
    const auto bad = [&](const QString& why) { return bad_arguments(message, why); };
    const auto kind_of = [&](const QVariant& v) {
      return kesp_actions::dispatch_kind_from_name(v.toString().toStdString());
    };
    const QString interface = message.interface();

    if (interface == QLatin1String(search_interface)) {
      if (method == QLatin1String("OpenHit")) {
        if (!signature_is("ss")) return bad(QStringLiteral("expected (s key, s action)"));
        return message.createReply(open_hit(args[0].toString().toStdString(), args[1].toString().toStdString()));
      }
    } else if (interface == QLatin1String(accessibility_interface)) {
      if (method == QLatin1String("Tree")) {
        if (!signature_is("")) return bad(QStringLiteral("expected no arguments"));
        return message.createReply(QVariant(tree_json()));
      }
      if (method == QLatin1String("Activate")) {
        if (!signature_is("ss")) return bad(QStringLiteral("expected (s id, s kind)"));
        const QString kind_name = args[1].toString();
        for (const auto& [kind, name] : kActionKinds) {
          if (kind_name == QLatin1String(name)) {
            return message.createReply(QVariant(object_.activate_access_id(args[0].toString().toStdString(), kind, state_)));
          }
        }
        return bad(QStringLiteral("unknown action kind"));
      }
    } else if (method == QLatin1String("DispatchAction")) {
      if (!signature_is("say")) return bad(QStringLiteral("expected (s type_id, ay payload)"));
      // An empty optional means the action was applied.
      auto error = dispatch_document_action(app_.action_registry(), state_, encoded(args[0], args[1]));
      return message.createReply(QVariantList{error ? QStringLiteral("failed") : QStringLiteral("done"),
                                              error ? text(*error) : QString()});
    } else if (method == QLatin1String("DispatchOperation")) {
      if (!signature_is("ssay")) return bad(QStringLiteral("expected (s kind, s type_id, ay payload)"));
      const auto kind = kind_of(args[0]);
      if (!kind) return bad(QStringLiteral("unknown dispatch kind"));
      return message.createReply(status_reply(object_.dispatch_operation(state_, *kind, encoded(args[1], args[2])), "handled"));
    } else if (method == QLatin1String("BeginOperation")) {
      if (!signature_is("ayssay")) return bad(QStringLiteral("expected (ay id, s kind, s type_id, ay payload)"));
      // Both are parsed before either is checked, so a bad id is reported ahead of a bad kind.
      const auto id = operation_id(args[0]);
      const auto kind = kind_of(args[1]);
      if (!id) return bad(QStringLiteral("an operation id is 16 bytes"));
      if (!kind) return bad(QStringLiteral("unknown dispatch kind"));
      return message.createReply(status_reply(object_.begin_operation(state_, *id, *kind, encoded(args[2], args[3])), "completed"));
    } else if (method == QLatin1String("FinishOperation") || method == QLatin1String("CancelOperation")) {
      if (!signature_is("ay")) return bad(QStringLiteral("expected (ay id)"));
      const auto id = operation_id(args[0]);
      if (!id) return bad(QStringLiteral("an operation id is 16 bytes"));
      // Both calls go through `cancel_operation`; FinishOperation passes false, so it only
      // collects the outcome.
      const bool cancel = method == QLatin1String("CancelOperation");
      return message.createReply(outcome_reply(object_.cancel_operation(state_, *id, cancel)));
    } else if (method == QLatin1String("ListResources")) {
      // The object's flat list of resources, or, when it offers none, its action resources.
      std::vector<kesp_actions::Resource> resources = object_.resource_list(state_);
      if (resources.empty()) resources = object_.action_resources(false, true).resources;
      QList<QStringList> listed;
      // One row per action of the flattened resources, in the four-string layout of the
      // introspection.
      for (const kesp_actions::FlatAction& a : kesp_actions::resource::flatten(resources)) {
        listed.push_back({text(a.id), text(a.resource_kind), text(a.resource_title), text(a.spec.title)});
      }
      return message.createReply(QVariant::fromValue(listed));
    }
    return message.createErrorReply(QString::fromLatin1(kUnknownMethod), QStringLiteral("no such method"));
  }

 private:
  // The call and the connection to answer it on, kept together while the call waits in the queue.
  struct Queued {
    QDBusMessage message;
    QDBusConnection connection;
  };
  // A tree built from the state at `heads`, in turn `turn`, while nothing waited to be drawn (`clean`).
  struct BuiltTree {
    QString json;
    crdt::Heads heads;
    bool clean = false;
    std::uint64_t turn = 0;
  };

  void post_turn() {
    // Queued, so `answer_queued` runs in a later pass of the event loop of the thread this object
    // lives on, never inside the caller.
    QMetaObject::invokeMethod(this, [this] { answer_queued(); }, Qt::QueuedConnection);
  }

  // The last tree serves every call of its own turn, and later calls while the document is at the same
  // heads and nothing changed the window since (a change marks the object dirty until a frame draws it,
  // and the window drops the tree when it draws a frame or delivers an event).
  QString tree_json() {
    crdt::Heads heads = state_.document.heads();
    const bool clean = !object_.render_dirty();
    // Example: two Tree calls in one turn share a build even while the object is dirty. In a later
    // turn, the build is reused only if it was clean when built and the object is still clean, at
    // the same heads.
    if (tree_ && tree_->heads == heads && (tree_->turn == turn_ || (tree_->clean && clean))) return tree_->json;
    const QByteArray json = QJsonDocument(node_json(object_.accessibility_tree())).toJson(QJsonDocument::Compact);
    tree_ = BuiltTree{QString::fromUtf8(json), std::move(heads), clean, turn_};
    return tree_->json;
  }

  // The first provider that opens the hit gives the resource; its "open" action (else its first) runs
  // as a palette entry would.
  QVariantList open_hit(std::string key, std::string action) {
    // Only the key and action are filled; the providers see every other field at its default.
    const SearchResult hit{.key = std::move(key), .action = std::move(action)};
    for (const SearchProviderHandle& provider : providers_) {
      const std::optional<kesp_actions::Resource> resource = provider->open_search_hit(hit);
      if (!resource || resource->actions.empty()) continue;
      // The first action by default, replaced by any action whose id is "open", the last one if
      // several have that id.
      const kesp_actions::ActionSpec* spec = &resource->actions.front();
      for (const kesp_actions::ActionSpec& a : resource->actions) {
        if (a.id == "open") spec = &a;
      }
      // Effect actions and actions without an encoder are refused here.
      if (spec->kind == kesp_actions::DispatchKind::Effect || !spec->encoder) {
        return {QStringLiteral("failed"), QStringLiteral("the hit's action cannot run here")};
      }
      // Encoded with empty arguments, since a hit carries none.
      kesp_actions::EncodedAction encoded_action = spec->encoder.encode(kesp_actions::ActionArgs{});
      if (!spec->type_id.empty()) {
        // Applied only when the spec names an operation type.
        encoded_action = kesp_actions::resource::enforce_operation_type(std::move(encoded_action), spec->type_id);
      }
      PaletteRunner runner;
      // The address combines the resource's address with the chosen action's id.
      runner.run(&app_.action_registry(), object_, state_,
                 PaletteInvocation{kesp_actions::ActionAddress{resource->address, spec->id}.encode(), spec->kind,
                                   spec->execution_mode, std::move(encoded_action)});
      if (runner.last_error()) return {QStringLiteral("failed"), text(*runner.last_error())};
      return {QStringLiteral("opened"), QString()};
    }
    // No provider gave a resource with at least one action for this hit.
    return {QStringLiteral("nothing"), QString()};
  }

  app::App& app_;
  AppObject& object_;
  State& state_;
  std::vector<SearchProviderHandle> providers_;
  std::mutex queue_lock_;
  std::deque<Queued> queue_;     // under queue_lock_
  bool turn_posted_ = false;     // under queue_lock_
  std::uint64_t turn_ = 0;
  // Empty until the first Tree call and after every drop; the `tree_json` comment gives the reuse
  // rule.
  std::optional<BuiltTree> tree_;
};

// The object on the bus. It lives on the entry's own thread: searches are answered there, from the
// providers' shared handles; every other call is handed to the UI thread, which sends the answer.
class EntryObject final : public QDBusVirtualObject {
 public:
  EntryObject(UiSide* ui, std::vector<SearchProviderHandle> providers) : ui_(ui), providers_(std::move(providers)) {}

  // The same XML for any path, as the object is registered as a single node.
  QString introspect(const QString& path) const override {
    (void)path;
    return QString::fromLatin1(kIntrospection);
  }

  // Returning false leaves the message to the library: signals, replies and calls to other
  // interfaces. A call with no interface name is taken as ours.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    const QString interface = message.interface();
    const bool ours = interface.isEmpty() || interface == QLatin1String(entry_interface) ||
                      interface == QLatin1String(search_interface) ||
                      interface == QLatin1String(accessibility_interface);
    if (!ours) return false;
    if (interface == QLatin1String(search_interface) &&
        (message.member() == QLatin1String("Search") || message.member() == QLatin1String("SearchLimited"))) {
      // Answered on this thread, without waiting for the UI thread.
      connection.send(search(message));
      return true;
    }
    // Returns at once; `UiSide` sends the reply later from its own thread.
    ui_->enqueue(message, connection);
    return true;
  }

 private:
  QDBusMessage search(const QDBusMessage& message) const {
    const QVariantList args = message.arguments();
    const bool limited = message.member() == QLatin1String("SearchLimited");
    // A wrong signature is answered with InvalidArgs before any argument is read.
    if (limited ? message.signature() != QLatin1String("su") : message.signature() != QLatin1String("s")) {
      return bad_arguments(message, limited ? QStringLiteral("expected (s query, u limit)") : QStringLiteral("expected (s query)"));
    }
    const std::string query = args[0].toString().toStdString();
    std::vector<SearchResult> hits;
    for (const SearchProviderHandle& provider : providers_) {
      std::vector<SearchResult> found =
          limited ? provider->search_limited(query, args[1].toUInt() - std::min<std::size_t>(hits.size(), args[1].toUInt()))
                  : provider->search(query);
      // Hits keep provider order, then each provider's own order.
      hits.insert(hits.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    return message.createReply(QVariant::fromValue(hit_list(hits)));
  }

  UiSide* ui_;
  std::vector<SearchProviderHandle> providers_;
};

// Unregisters the object, stops its thread and releases the name when the entry is dropped.
class Served final : public Entry {
 public:
  Served(QDBusConnection connection, QString name, QString path, std::unique_ptr<UiSide> ui,
         std::unique_ptr<QThread> thread, std::unique_ptr<EntryObject> object)
      : connection_(std::move(connection)),
        name_(std::move(name)),
        path_(std::move(path)),
        ui_(std::move(ui)),
        thread_(std::move(thread)),
        object_(std::move(object)) {}
  void window_changed() override { ui_->window_changed(); }
  // No new calls can arrive once the path and name are gone. The thread is then stopped so no
  // `handleMessage` is running. `EntryObject` is deleted before `UiSide`, since it holds a plain
  // pointer to it. Last, the connection opened under its own name is closed.
  ~Served() override {
    connection_.unregisterObject(path_);
    connection_.unregisterService(name_);
    thread_->quit();
    thread_->wait();
    object_.reset();
    ui_.reset();  // calls still queued for the UI thread go with it
    QDBusConnection::disconnectFromBus(connection_.name());
  }

 private:
  QDBusConnection connection_;
  QString name_;
  QString path_;
  std::unique_ptr<UiSide> ui_;
  std::unique_ptr<QThread> thread_;
  std::unique_ptr<EntryObject> object_;
};

}  // namespace

std::string entry_path(const std::string& app_id) {
  std::string path = "/";
  // Dots become path separators, letters, digits and underscores stay, and every other character
  // becomes "_"; e.g. "my-app.x" gives "/my_app/x".
  for (char c : app_id) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    path += c == '.' ? '/' : plain ? c : '_';
  }
  return path;
}

tl::expected<std::unique_ptr<Entry>, std::string> serve(const std::string& app_id, app::App& app, AppObject& object,
                                                        State& state) {
  // Lets the `aas` replies of Search and ListResources be marshalled.
  qDBusRegisterMetaType<QList<QStringList>>();
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
    return tl::unexpected(std::string("no session bus (DBUS_SESSION_BUS_ADDRESS is not set)"));
  }
  // A connection of its own to the address of the moment (the library would keep the first session
  // address it saw), named per entry so that it closes with the entry.
  static std::atomic<unsigned> serial{0};
  // A new name on every call, so each entry gets a separate connection that closing one never
  // affects.
  const QString connection = QStringLiteral("kesp-suite-entry-%1").arg(serial.fetch_add(1));
  QDBusConnection bus = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), connection);
  if (!bus.isConnected()) {
    const std::string why = bus.lastError().message().toStdString();
    // The failed connection is still registered under its name, so it is released here.
    QDBusConnection::disconnectFromBus(connection);
    return tl::unexpected("cannot connect to the session bus: " + why);
  }
  const QString name = QString::fromStdString(app_id);
  const QString path = QString::fromStdString(entry_path(app_id));
  // Both sides hold the providers: `UiSide` for OpenHit, `EntryObject` for searches.
  std::vector<SearchProviderHandle> providers = object.shared_handles();
  auto ui = std::make_unique<UiSide>(app, object, state, providers);
  auto thread = std::make_unique<QThread>();
  thread->setObjectName(QStringLiteral("kesp-suite-search"));
  auto entry = std::make_unique<EntryObject>(ui.get(), std::move(providers));
  // Moved before the thread starts, so its calls are handled on that thread.
  entry->moveToThread(thread.get());
  thread->start();
  // Undo for the failure paths; the objects themselves are freed when their unique pointers leave
  // scope.
  const auto stop = [&] {
    thread->quit();
    thread->wait();
    QDBusConnection::disconnectFromBus(connection);
  };
  if (!bus.registerVirtualObject(path, entry.get(), QDBusConnection::SingleNode)) {
    stop();
    return tl::unexpected("cannot serve " + path.toStdString() + " on the session bus");
  }
  if (!bus.registerService(name)) {
    // The object is unregistered before the thread stops, so no call is handled after that.
    bus.unregisterObject(path);
    stop();
    return tl::unexpected("the bus name " + app_id + " is taken");
  }
  // From here on, `Served` owns every piece and tears it down.
  return std::make_unique<Served>(bus, name, path, std::move(ui), std::move(thread), std::move(entry));
}

}  // namespace kesp_ui::suite
