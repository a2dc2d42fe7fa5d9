#include "accessibility_bridge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>
#include <utility>

#include <QAccessibleInterface>
#include <QAccessibleObject>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

namespace kesp_ui::qt {

using a11y::AccessNode;
using a11y::ActionKind;
using a11y::Role;

namespace {

constexpr std::array<std::pair<Role, QAccessible::Role>, 12> role_table{{
    {Role::Unknown, QAccessible::NoRole},
    {Role::Toolbar, QAccessible::ToolBar},
    {Role::TabList, QAccessible::PageTabList},
    {Role::Tab, QAccessible::PageTab},
    {Role::Group, QAccessible::Grouping},
    {Role::Article, QAccessible::Grouping},
    {Role::Grid, QAccessible::Table},
    {Role::Row, QAccessible::Row},
    {Role::Cell, QAccessible::Cell},
    {Role::Button, QAccessible::Button},
    {Role::TextInput, QAccessible::EditableText},
    // Not Qt's Application role: the bus reserves that for the process's own root object.
    {Role::Application, QAccessible::Document},
}};

// Without a refresh this many frames in a row, the tree is read anyway: about twice a second.
constexpr int idle_frames_between_reads = 30;

bool has_area(const Rect& r) { return r.is_finite() && r.width() > 0 && r.height() > 0; }

// A node without bounds of its own (a group) covers its children.
void resolve_group_bounds(AccessNode& node) {
  std::optional<Rect> covered;
  for (AccessNode& child : node.children) {
    resolve_group_bounds(child);
    if (!has_area(child.bounds)) continue;
    if (!covered) {
      covered = child.bounds;
    } else {
      covered = Rect{std::min(covered->x0, child.bounds.x0), std::min(covered->y0, child.bounds.y0),
                     std::max(covered->x1, child.bounds.x1), std::max(covered->y1, child.bounds.y1)};
    }
  }
  if (!has_area(node.bounds) && covered) node.bounds = *covered;
}

// Nodes whose value comes and goes (an emptied cell) keep their text interface all the same.
bool has_text(const AccessNode& node) {
  return node.value.has_value() || node.role == Role::Cell || node.role == Role::TextInput;
}

int saturated_int(double v) { return static_cast<int>(std::clamp(v, -1.0e9, 1.0e9)); }

double device_pixel_ratio(const QWindow& window) {
  const double ratio = window.devicePixelRatio();
  return ratio > 0 ? ratio : 1.0;
}

// The window's top left corner on the screen in device pixels. Qt places each screen's top left at the
// same point in both units and scales what lies beyond it.
QPoint device_origin(const QWindow& window) {
  const QPoint logical = window.mapToGlobal(QPoint(0, 0));
  const QScreen* screen = window.screen();
  const QPoint screen_origin = screen != nullptr ? screen->geometry().topLeft() : QPoint();
  const QPointF scaled = QPointF(logical - screen_origin) * device_pixel_ratio(window);
  return screen_origin + QPoint(saturated_int(std::round(scaled.x())), saturated_int(std::round(scaled.y())));
}

// The process's application object, as Qt's own but described by the application's name rather than
// the path of its executable.
class NamedApplication final : public QAccessibleApplication {
 public:
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Description) return QGuiApplication::applicationDisplayName();
    return QAccessibleApplication::text(t);
  }
};

QAccessibleInterface* application_factory(const QString&, QObject* object) {
  if (object == nullptr || object != QCoreApplication::instance()) return nullptr;
  return new NamedApplication;
}

// Makes the application object ours, also when Qt made its own before the first window.
void use_named_application() {
  static const bool installed = [] {
    QAccessible::installFactory(application_factory);
    return true;
  }();
  (void)installed;
  QAccessibleInterface* app = QAccessible::queryAccessibleInterface(QCoreApplication::instance());
  if (app == nullptr || dynamic_cast<NamedApplication*>(app) != nullptr) return;
  QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(app));
  QAccessible::queryAccessibleInterface(QCoreApplication::instance());
}

constexpr std::uint64_t fnv_offset = 14695981039346656037ull;
constexpr std::uint64_t fnv_prime = 1099511628211ull;

std::uint64_t fnv(std::uint64_t hash, std::string_view bytes) {
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * fnv_prime;
  return hash;
}

std::uint64_t fnv_u64(std::uint64_t hash, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) hash = (hash ^ ((value >> (8 * i)) & 0xFF)) * fnv_prime;
  return hash;
}

// The key of a node without an id: its parent and role; when siblings share the role, also its label
// and how many earlier siblings share both. So a grid renamed after the sheet it shows stays the same
// node, and a row that stays in view while the grid scrolls keeps its interface.
std::uint64_t derived_key(std::uint64_t parent, const AccessNode& node, bool role_shared, std::uint64_t occurrence) {
  std::uint64_t h = fnv_u64(fnv_offset, parent);
  h = fnv_u64(h, static_cast<std::uint64_t>(node.role));
  if (role_shared) h = fnv(h, node.label);
  h = (h ^ 0xFE) * fnv_prime;
  return fnv_u64(h, occurrence);
}

std::uint64_t id_key(const AccessNode& node) {
  if (node.numeric_id != 0) return node.numeric_id;
  return (fnv(fnv_offset, node.id) ^ 0xFF) * fnv_prime;
}

// The states a node has in one of the two sets and not the other, among those `qt_state` sets.
QAccessible::State changed_states(const QAccessible::State& a, const QAccessible::State& b) {
  QAccessible::State out;
  out.focusable = a.focusable != b.focusable;
  out.focused = a.focused != b.focused;
  out.selectable = a.selectable != b.selectable;
  out.selected = a.selected != b.selected;
  out.busy = a.busy != b.busy;
  out.readOnly = a.readOnly != b.readOnly;
  out.offscreen = a.offscreen != b.offscreen;
  return out;
}

bool any_state(const QAccessible::State& s) {
  return s.focusable || s.focused || s.selectable || s.selected || s.busy || s.readOnly || s.offscreen;
}

}  // namespace

QAccessible::Role qt_role(Role role) {
  for (const auto& [ours, theirs] : role_table) {
    if (ours == role) return theirs;
  }
  return QAccessible::NoRole;
}

QRect screen_rect(const Rect& bounds, QPoint window_origin, double scale) {
  if (!has_area(bounds)) return {};
  const int left = saturated_int(std::floor(bounds.x0 * scale));
  const int top = saturated_int(std::floor(bounds.y0 * scale));
  const int right = saturated_int(std::ceil(bounds.x1 * scale));
  const int bottom = saturated_int(std::ceil(bounds.y1 * scale));
  return QRect(window_origin.x() + left, window_origin.y() + top, right - left, bottom - top);
}

QAccessible::State qt_state(const AccessNode& node) {
  QAccessible::State s;
  const Role r = node.role;
  s.focusable = r == Role::Button || r == Role::TextInput || r == Role::Tab || r == Role::Cell;
  s.focused = node.focused;
  s.selectable = r == Role::Tab || r == Role::Cell;
  s.selected = node.selected;
  s.busy = node.busy;
  // The value is offered as text to read; only the text fields are edited, and through the window.
  s.readOnly = has_text(node) && r != Role::TextInput;
  s.offscreen = !has_area(node.bounds);
  return s;
}

// One node of the published tree. The root stands for the window (its object); every other node is
// virtual. Qt owns each once it is registered; the bridge deletes them through Qt.
class BridgeNode final : public QAccessibleInterface,
                         public QAccessibleTextInterface,
                         public QAccessibleActionInterface {
 public:
  BridgeNode(AccessibilityBridge& bridge, std::uint64_t key, QObject* object)
      : bridge_(bridge), key_(key), object_(object) {}

  std::uint64_t key() const { return key_; }
  bool is_root() const { return object_ != nullptr; }
  const AccessNode& data() const { return data_; }
  void set_data(AccessNode data) {
    data_ = std::move(data);
    text_ = data_.value ? QString::fromStdString(*data_.value) : QString();
  }
  const QString& value_text() const { return text_; }

  BridgeNode* parent_node = nullptr;
  std::vector<BridgeNode*> children;
  std::uint64_t generation = 0;
  QAccessible::Id unique_id = 0;
  // Made in the current synchronisation: it has no earlier data to compare with.
  bool fresh = true;

  // QAccessibleInterface
  bool isValid() const override { return true; }
  QObject* object() const override { return object_; }
  QWindow* window() const override { return &bridge_.window(); }

  QAccessibleInterface* focusChild() const override {
    synced();
    for (BridgeNode* child : children) {
      if (child->data_.focused) return child;
      if (QAccessibleInterface* deeper = child->focusChild()) return deeper;
    }
    return nullptr;
  }

  QAccessibleInterface* childAt(int x, int y) const override {
    synced();
    for (BridgeNode* child : children) {
      if (child->rect().contains(x, y)) return child;
    }
    return nullptr;
  }

  QAccessibleInterface* parent() const override {
    if (parent_node != nullptr) return parent_node;
    return is_root() ? QAccessible::queryAccessibleInterface(qApp) : nullptr;
  }
  QAccessibleInterface* child(int index) const override {
    synced();
    return index >= 0 && static_cast<std::size_t>(index) < children.size() ? children[index] : nullptr;
  }
  int childCount() const override {
    synced();
    return static_cast<int>(children.size());
  }
  int indexOfChild(const QAccessibleInterface* iface) const override {
    synced();
    const auto it = std::find(children.begin(), children.end(), iface);
    return it == children.end() ? -1 : static_cast<int>(it - children.begin());
  }

  QString text(QAccessible::Text t) const override {
    synced();
    switch (t) {
      case QAccessible::Name: return QString::fromStdString(data_.label);
      case QAccessible::Description: return QString::fromStdString(data_.description);
      case QAccessible::Value: return text_;
      default: return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    const QWindow& w = bridge_.window();
    const QPoint origin = device_origin(w);
    const double scale = device_pixel_ratio(w);
    if (is_root()) return screen_rect(Rect{0, 0, double(w.width()), double(w.height())}, origin, scale);
    return screen_rect(data_.bounds, origin, scale);
  }

  QAccessible::Role role() const override {
    synced();
    return qt_role(data_.role);
  }
  QAccessible::State state() const override {
    synced();
    QAccessible::State s = qt_state(data_);
    if (is_root()) {
      s.offscreen = !bridge_.window().isVisible();
      s.active = bridge_.window().isActive();
    }
    return s;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface && has_text(data_)) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::ActionInterface && !data_.id.empty()) {
      return static_cast<QAccessibleActionInterface*>(this);
    }
    return nullptr;
  }

  // QAccessibleTextInterface: the value, read-only, without a caret or selection.
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int start, int end) const override {
    const int size = static_cast<int>(text_.size());
    start = std::clamp(start, 0, size);
    end = end < 0 ? size : std::clamp(end, start, size);
    return text_.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(text_.size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    return {};
  }

  // QAccessibleActionInterface: press activates the node, set-focus focuses it.
  QStringList actionNames() const override {
    if (data_.id.empty()) return {};
    return {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::setFocusAction()};
  }
  void doAction(const QString& name) override {
    if (data_.id.empty()) return;
    if (name == QAccessibleActionInterface::pressAction()) {
      bridge_.activate(data_.id, ActionKind::Activate);
    } else if (name == QAccessibleActionInterface::setFocusAction()) {
      bridge_.activate(data_.id, ActionKind::Focus);
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  // A reader may ask the root before the first frame has read the tree.
  void synced() const {
    if (is_root()) bridge_.ensure_synced();
  }

  AccessibilityBridge& bridge_;
  std::uint64_t key_;
  QObject* object_;
  AccessNode data_;
  QString text_;
};

namespace {

// One change found by a synchronisation, announced once the whole tree is in step.
struct Change {
  QAccessible::Event event;
  BridgeNode* node;
  QAccessible::State states{};
  QString old_text{};
};

// The children that a reader must be told of, in order, to turn its copy of a node's child list into
// `next`: the reader has already dropped the removed children (announced first), and places each
// announced child at its index in `next`, taking it from where it stood before. So every new child is
// announced, and a child that kept its place among the others is not.
std::vector<BridgeNode*> placed_children(const std::vector<BridgeNode*>& before, const std::vector<BridgeNode*>& next) {
  const std::unordered_set<const BridgeNode*> staying(next.begin(), next.end());
  std::vector<BridgeNode*> reader;
  for (BridgeNode* child : before) {
    if (staying.contains(child)) reader.push_back(child);
  }
  std::vector<BridgeNode*> placed;
  for (std::size_t i = 0; i < next.size(); ++i) {
    if (i < reader.size() && reader[i] == next[i]) continue;
    placed.push_back(next[i]);
    const auto it = std::find(reader.begin(), reader.end(), next[i]);
    if (it != reader.end()) reader.erase(it);
    reader.insert(reader.begin() + static_cast<std::ptrdiff_t>(std::min(i, reader.size())), next[i]);
  }
  return placed;
}

void announce(const Change& c) {
  if (!QAccessible::isActive()) return;
  switch (c.event) {
    case QAccessible::StateChanged: {
      QAccessibleStateChangeEvent e(c.node, c.states);
      QAccessible::updateAccessibility(&e);
      break;
    }
    case QAccessible::ValueChanged: {
      QAccessibleTextUpdateEvent text(c.node, 0, c.old_text, c.node->value_text());
      QAccessible::updateAccessibility(&text);
      QAccessibleValueChangeEvent value(c.node, c.node->value_text());
      QAccessible::updateAccessibility(&value);
      break;
    }
    default: {
      QAccessibleEvent e(c.node, c.event);
      QAccessible::updateAccessibility(&e);
      break;
    }
  }
}

}  // namespace

AccessibilityBridge::AccessibilityBridge(QWindow& window, Hooks hooks)
    : window_(window), hooks_(std::move(hooks)), queue_context_(std::make_unique<QObject>()) {
  use_named_application();
  root_ = new BridgeNode(*this, 0, &window_);
  root_->unique_id = QAccessible::registerAccessibleInterface(root_);
}

AccessibilityBridge::~AccessibilityBridge() {
  queue_context_.reset();
  for (const auto& [key, node] : nodes_) QAccessible::deleteAccessibleInterface(node->unique_id);
  nodes_.clear();
  QAccessible::deleteAccessibleInterface(root_->unique_id);
}

QAccessibleInterface* AccessibilityBridge::root() const { return root_; }

void AccessibilityBridge::after_frame(bool drew) {
  if (!QAccessible::isActive()) {
    // Whatever happens while nobody listens is read when someone does.
    stale_ = true;
    return;
  }
  if (drew || stale_ || ++idle_frames_ >= idle_frames_between_reads) sync();
}

void AccessibilityBridge::ensure_synced() {
  if (!synced_ && !syncing_) sync();
}

void AccessibilityBridge::activate(const std::string& id, ActionKind kind) {
  if (QThread::currentThread() != window_.thread()) {
    QMetaObject::invokeMethod(queue_context_.get(), [this, id, kind] { activate(id, kind); }, Qt::QueuedConnection);
    return;
  }
  if (hooks_.activate) hooks_.activate(id, kind);
  stale_ = true;
}

BridgeNode* AccessibilityBridge::node_for(std::uint64_t key) {
  const auto found = nodes_.find(key);
  return found == nodes_.end() ? nullptr : found->second;
}

std::vector<AccessibilityBridge::Notice> AccessibilityBridge::sync() {
  syncing_ = true;
  synced_ = true;
  stale_ = false;
  idle_frames_ = 0;
  const std::uint64_t generation = ++generation_;
  AccessNode tree = hooks_.tree ? hooks_.tree() : AccessNode{};
  resolve_group_bounds(tree);

  std::vector<Change> changes;
  // Depth-first: each node's own changes, then its children, made or found by key.
  const auto visit = [&](auto& self, BridgeNode& iface, AccessNode node) -> void {
    std::vector<AccessNode> kids = std::move(node.children);
    node.children.clear();
    iface.generation = generation;
    if (!iface.fresh) {
      const AccessNode& old = iface.data();
      if (old.label != node.label) changes.push_back({QAccessible::NameChanged, &iface});
      if (old.description != node.description) changes.push_back({QAccessible::DescriptionChanged, &iface});
      if (old.value != node.value) changes.push_back({QAccessible::ValueChanged, &iface, {}, iface.value_text()});
      if (const QAccessible::State changed = changed_states(qt_state(old), qt_state(node)); any_state(changed)) {
        changes.push_back({QAccessible::StateChanged, &iface, changed});
      }
      if (old.bounds != node.bounds) changes.push_back({QAccessible::LocationChanged, &iface});
    }
    iface.set_data(std::move(node));

    std::vector<BridgeNode*> next;
    next.reserve(kids.size());
    std::array<int, 256> role_count{};
    for (const AccessNode& kid : kids) ++role_count[static_cast<std::uint8_t>(kid.role)];
    std::unordered_map<std::string, std::uint64_t> seen;
    for (const AccessNode& kid : kids) {
      const bool role_shared = role_count[static_cast<std::uint8_t>(kid.role)] > 1;
      std::uint64_t& occurrence = seen[std::to_string(static_cast<int>(kid.role)) + '\x1f' + kid.label];
      std::uint64_t key = kid.id.empty() ? derived_key(iface.key(), kid, role_shared, occurrence) : id_key(kid);
      ++occurrence;
      // An id given twice, or a hash that meets another node's, still yields a node of its own.
      for (std::uint64_t salt = 1;; ++salt) {
        BridgeNode* taken = node_for(key);
        if (key != 0 && (taken == nullptr || taken->generation != generation)) break;
        key = derived_key(iface.key(), kid, true, occurrence + (salt << 32));
      }
      BridgeNode* child = node_for(key);
      if (child == nullptr) {
        child = new BridgeNode(*this, key, nullptr);
        child->unique_id = QAccessible::registerAccessibleInterface(child);
        nodes_.emplace(key, child);
      }
      // Claimed before the next sibling is keyed.
      child->generation = generation;
      child->parent_node = &iface;
      next.push_back(child);
    }
    if (next != iface.children) {
      // Added and moved children alike are announced as added at their new index: that is the one
      // children-changed signal that Qt sends with the signature readers accept.
      if (!iface.fresh) {
        for (BridgeNode* child : placed_children(iface.children, next)) {
          changes.push_back({QAccessible::ObjectCreated, child});
        }
      }
      iface.children = next;
    }
    for (std::size_t i = 0; i < next.size(); ++i) self(self, *next[i], std::move(kids[i]));
    iface.fresh = false;
  };
  // The root's data is the tree's top node; its bounds are the window's.
  visit(visit, *root_, std::move(tree));

  // The focus moves to the first focused node in tree order.
  const BridgeNode* focused = static_cast<const BridgeNode*>(root_->focusChild());
  const std::uint64_t focused_key = focused != nullptr ? focused->key() : 0;
  if (focused != nullptr && focused_key != focused_key_) {
    changes.push_back({QAccessible::Focus, const_cast<BridgeNode*>(focused)});
  }
  focused_key_ = focused_key;

  std::vector<BridgeNode*> removed;
  for (const auto& [key, node] : nodes_) {
    if (node->generation != generation) removed.push_back(node);
  }

  std::vector<Notice> notices;
  // A node that went is announced first, while it still answers, once for its whole subtree; it is
  // deleted at the end.
  for (BridgeNode* node : removed) {
    const BridgeNode* parent = node->parent_node;
    if (parent != nullptr && parent->generation != generation) continue;
    announce({QAccessible::ObjectDestroyed, node});
    notices.push_back({QAccessible::ObjectDestroyed, node->data().label});
  }
  for (const Change& c : changes) {
    announce(c);
    notices.push_back({c.event, c.node->data().label});
  }
  for (BridgeNode* node : removed) {
    nodes_.erase(node->key());
    QAccessible::deleteAccessibleInterface(node->unique_id);
  }
  syncing_ = false;
  return notices;
}

}  // namespace kesp_ui::qt
