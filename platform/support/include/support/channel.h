// A one-shot channel: one sender, one receiver, at most one message. The receiver polls without
// blocking and learns one of three things: the value, nothing yet, or that the sender is gone without
// having sent anything (a worker that ended or crashed before answering). A send after the receiver was
// dropped is accepted and the value is dropped with the channel.
//
//   auto [tx, rx] = support::oneshot<int>();
//   std::thread([tx = std::move(tx)]() mutable { std::move(tx).send(42); }).detach();
//   auto r = rx.try_receive();
//   if (auto* v = std::get_if<int>(&r)) use(*v);
//   else if (std::holds_alternative<support::Closed>(r)) report_lost_worker();
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace support {

// Nothing has been sent yet and the sender still exists.
struct Empty {
  friend bool operator==(Empty, Empty) = default;
};
// The sender is gone and no value is waiting (never sent, or already received).
struct Closed {
  friend bool operator==(Closed, Closed) = default;
};

template <class T>
using TryReceive = std::variant<T, Empty, Closed>;

namespace detail {

template <class T>
struct OneshotSlot {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<T> value;
  bool sender_alive = true;
  bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
std::pair<Sender<T>, Receiver<T>> oneshot();

template <class T>
class Sender {
 public:
  Sender(Sender&& other) noexcept : slot_(std::move(other.slot_)) {}
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      release();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() { release(); }

  // Sends the one message and gives up the sender. Returns false when the receiver is already gone
  // (the value is dropped).
  bool send(T value) && {
    auto slot = std::move(slot_);
    if (!slot) return false;
    bool delivered;
    {
      std::lock_guard lock(slot->mutex);
      delivered = slot->receiver_alive;
      if (delivered) slot->value.emplace(std::move(value));
      slot->sender_alive = false;
    }
    slot->ready.notify_all();
    return delivered;
  }

  // Whether a receiver still waits for the message.
  bool receiver_alive() const {
    if (!slot_) return false;
    std::lock_guard lock(slot_->mutex);
    return slot_->receiver_alive;
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> oneshot<T>();
  explicit Sender(std::shared_ptr<detail::OneshotSlot<T>> slot) : slot_(std::move(slot)) {}

  void release() {
    if (!slot_) return;
    {
      std::lock_guard lock(slot_->mutex);
      slot_->sender_alive = false;
    }
    slot_->ready.notify_all();
    slot_.reset();
  }

  std::shared_ptr<detail::OneshotSlot<T>> slot_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&& other) noexcept : slot_(std::move(other.slot_)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      release();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { release(); }

  // Never blocks. A value is handed out once; afterwards the channel reads as closed.
  TryReceive<T> try_receive() {
    if (!slot_) return Closed{};
    std::lock_guard lock(slot_->mutex);
    return take_locked();
  }

  // Blocks until the value arrives or the sender is gone; absent in the second case.
  std::optional<T> receive() {
    if (!slot_) return std::nullopt;
    std::unique_lock lock(slot_->mutex);
    slot_->ready.wait(lock, [&] { return slot_->value.has_value() || !slot_->sender_alive; });
    if (!slot_->value) return std::nullopt;
    std::optional<T> out = std::move(slot_->value);
    slot_->value.reset();
    return out;
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> oneshot<T>();
  explicit Receiver(std::shared_ptr<detail::OneshotSlot<T>> slot) : slot_(std::move(slot)) {}

  TryReceive<T> take_locked() {
    if (slot_->value) {
      TryReceive<T> out(std::in_place_index<0>, std::move(*slot_->value));
      slot_->value.reset();
      return out;
    }
    if (slot_->sender_alive) return Empty{};
    return Closed{};
  }

  void release() {
    if (!slot_) return;
    std::lock_guard lock(slot_->mutex);
    slot_->receiver_alive = false;
    slot_->value.reset();
  }

  std::shared_ptr<detail::OneshotSlot<T>> slot_;
};

// A fresh channel: the sender goes to the worker, the receiver stays with the poller.
template <class T>
std::pair<Sender<T>, Receiver<T>> oneshot() {
  auto slot = std::make_shared<detail::OneshotSlot<T>>();
  return {Sender<T>(slot), Receiver<T>(slot)};
}

}  // namespace support
