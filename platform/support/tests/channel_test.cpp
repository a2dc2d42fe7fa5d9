/*
 * Checks a one-shot channel: `oneshot<T>()` gives a sender and a receiver, and `send` is called on
 * the moved sender and returns false once the receiver is gone. `try_receive` yields `Empty`
 * before a send, then the value, then `Closed`. `receive` blocks and returns an empty optional
 * when the sender ends without sending. The tests drop either end before or after a send and send
 * from another thread.
 */
#include "support/channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace {

template <class T>
bool is_empty(const support::TryReceive<T>& r) {
  return std::holds_alternative<support::Empty>(r);
}
template <class T>
bool is_closed(const support::TryReceive<T>& r) {
  return std::holds_alternative<support::Closed>(r);
}

TEST(Oneshot, NothingYetThenValueThenClosed) {
  auto [tx, rx] = support::oneshot<std::string>();
  EXPECT_TRUE(is_empty(rx.try_receive()));
  EXPECT_TRUE(std::move(tx).send("done"));
  auto r = rx.try_receive();
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), "done");
  // The one message was handed out and the sender is gone.
  EXPECT_TRUE(is_closed(rx.try_receive()));
}

TEST(Oneshot, SenderDroppedWithoutSendingReadsClosed) {
  auto [tx, rx] = support::oneshot<int>();
  { auto gone = std::move(tx); }
  EXPECT_TRUE(is_closed(rx.try_receive()));
  EXPECT_FALSE(rx.receive().has_value());
}

TEST(Oneshot, SendAfterReceiverDroppedIsRefusedAndDropsTheValue) {
  auto [tx, rx] = support::oneshot<std::shared_ptr<int>>();
  auto payload = std::make_shared<int>(7);
  std::weak_ptr<int> watch = payload;
  EXPECT_TRUE(tx.receiver_alive());
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.receiver_alive());
  EXPECT_FALSE(std::move(tx).send(std::move(payload)));
  // An expired watch shows the refused value was destroyed, not held in the channel.
  EXPECT_TRUE(watch.expired());
}

TEST(Oneshot, ReceiverDroppedAfterSendReleasesTheValue) {
  auto [tx, rx] = support::oneshot<std::shared_ptr<int>>();
  auto payload = std::make_shared<int>(7);
  std::weak_ptr<int> watch = payload;
  EXPECT_TRUE(std::move(tx).send(std::move(payload)));
  { auto gone = std::move(rx); }
  EXPECT_TRUE(watch.expired());
}

TEST(Oneshot, BlockingReceiveGetsTheValueFromAnotherThread) {
  auto [tx, rx] = support::oneshot<int>();
  // The lambda must be mutable because `send` consumes the sender it owns.
  std::thread worker([tx = std::move(tx)]() mutable { std::move(tx).send(42); });
  EXPECT_EQ(rx.receive(), 42);
  worker.join();
}

TEST(Oneshot, WorkerEndingWithoutAnswerWakesABlockedReceiver) {
  auto [tx, rx] = support::oneshot<int>();
  // `keep` takes the sender and dies when the lambda returns, which must wake the blocked
  // `receive`.
  std::thread worker([tx = std::move(tx)]() mutable { auto keep = std::move(tx); });
  EXPECT_FALSE(rx.receive().has_value());
  worker.join();
}

}  // namespace
