/*
 * Exercises the bounded queue that make_queue splits into a sending and a receiving end. The first
 * tests call try_send and try_take directly and pin down capacity, order, who keeps a refused item
 * and how one end learns that the other is gone. The later ones await receive_until and
 * send_waiting on an io_context driven by run_async, while plain threads work the opposite end.
 * For the receiver the queue closes once the senders are gone and the buffer is drained; for a
 * sender it closes as soon as the receiver is dropped or closed.
 */
#include <gtest/gtest.h>

#include <thread>

#include "net/asio.h"

namespace lumeko {
namespace {

using namespace std::chrono_literals;
using IntSender = QueueSender<int>;
using IntReceiver = QueueReceiver<int>;

// Hands back the optional as try_take left it, so a caller that compares it with a number also
// fails when nothing was taken.
std::optional<int> take(IntReceiver& r, TakeStatus expected = TakeStatus::item) {
  std::optional<int> out;
  EXPECT_EQ(r.try_take(out), expected);
  return out;
}

TEST(Queue, HoldsExactlyItsSlotsAndFailsAtOnceWhenFull) {
  auto [sender, receiver] = make_queue<int>();
  for (int i = 0; i < static_cast<int>(queue_slots); ++i) {
    int v = i;
    ASSERT_EQ(sender.try_send(v), SendStatus::sent) << i;
  }
  int extra = 449;
  EXPECT_EQ(sender.try_send(extra), SendStatus::full);
  EXPECT_EQ(extra, 449);  // not moved from
  EXPECT_EQ(sender.size(), queue_slots);
  EXPECT_EQ(receiver.size(), queue_slots);
  EXPECT_EQ(take(receiver), 0);
  // The take above freed one slot. 449 now stands behind 1 to queue_slots - 1, which is why it
  // must come out last.
  EXPECT_EQ(sender.try_send(extra), SendStatus::sent);
  for (int i = 1; i < static_cast<int>(queue_slots); ++i)
    ASSERT_EQ(take(receiver), i);
  EXPECT_EQ(take(receiver), 449);
  take(receiver, TakeStatus::empty);
}

TEST(Queue, DeliversBufferedItemsAfterTheLastSenderIsGoneThenCloses) {
  auto [sender, receiver] = make_queue<int>();
  IntSender clone = sender;
  int a = 1, b = 2;
  ASSERT_EQ(sender.try_send(a), SendStatus::sent);
  ASSERT_EQ(clone.try_send(b), SendStatus::sent);
  sender.reset();
  take(receiver);
  EXPECT_FALSE(receiver.closed());  // the clone still sends
  clone.reset();
  EXPECT_FALSE(receiver.closed());  // one item is still buffered
  EXPECT_EQ(take(receiver), 2);
  // Neither a sender nor an item is left, so the answer is closed rather than empty.
  take(receiver, TakeStatus::closed);
  EXPECT_TRUE(receiver.closed());
}

TEST(Queue, DroppingTheReceiverDropsBufferedItemsAndFailsSends) {
  auto [sender, receiver] = make_queue<std::shared_ptr<int>>();
  auto item = std::make_shared<int>(5);
  std::weak_ptr<int> watch = item;
  ASSERT_EQ(sender.try_send(item), SendStatus::sent);
  { auto gone = std::move(receiver); }
  // `item` is still in scope, so an expired watch shows two things: try_send moved the pointer out
  // of it, and dropping the receiver destroyed the buffered one.
  EXPECT_TRUE(watch.expired());
  auto another = std::make_shared<int>(6);
  EXPECT_EQ(sender.try_send(another), SendStatus::closed);
  EXPECT_TRUE(another);
  EXPECT_TRUE(sender.closed());
  EXPECT_EQ(sender.size(), 0u);
}

TEST(Queue, ManyProducerThreadsKeepTheirOwnOrder) {
  // Sixteen slots for 20000 items let the producers run into a full queue, which brings the retry
  // branch into play.
  auto [sender, receiver] = make_queue<int>(16);
  constexpr int producers = 4, per_producer = 5000;
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([s = sender, p]() mutable {
      for (int i = 0; i < per_producer;) {
        // Producer and position share one number: p = 2 and i = 17 give 10017, which the receiver
        // splits into 10017 / 5000 = 2 and remainder 17.
        int v = p * per_producer + i;
        if (s.try_send(v) == SendStatus::sent) {
          ++i;
        } else {
          std::this_thread::yield();
        }
      }
    });
  }
  // This end must go too: while it lives, the drained queue would report empty and the loop below
  // would not end.
  sender.reset();
  std::vector<int> next(producers, 0);
  int received = 0;
  for (;;) {
    std::optional<int> v;
    const auto status = receiver.try_take(v);
    if (status == TakeStatus::closed) break;
    if (status == TakeStatus::empty) {
      std::this_thread::yield();
      continue;
    }
    const int p = *v / per_producer;
    // Items of different producers may interleave freely, but the remainders of one producer must
    // run 0, 1, 2 and on without a gap or repeat.
    ASSERT_EQ(*v % per_producer, next[p]++);
    ++received;
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(received, producers * per_producer);
}

// [SECTION] the awaitable side, on one I/O thread

template <class F>
void run_async(asio::io_context& io, F body) {
  bool done = false;
  io.restart();  // a context that ran out of work stays stopped until restarted
  // The completion handler runs inside run_one_for, so an exception thrown by the body leaves the
  // loop below and reaches the test.
  asio::co_spawn(io, body(), [&](std::exception_ptr e) {
    done = true;
    if (e) std::rethrow_exception(e);
  });
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  // Waiting in slices of 100ms lets the time limit be looked at even when no handler becomes
  // ready.
  while (!done && std::chrono::steady_clock::now() < give_up)
    io.run_one_for(100ms);
  ASSERT_TRUE(done);
}

TEST(QueueAsync, ReceiveWakesOnItemsFromOtherThreadsAndReportsClosure) {
  asio::io_context io;
  auto [sender, receiver] = make_queue<int>();
  std::thread producer([s = std::move(sender)]() mutable {
    for (int i = 0; i < 100; ++i) {
      // The pause before every tenth item gives the receiver time to drain the queue and suspend,
      // so it has to be woken from another thread.
      std::this_thread::sleep_for(i % 10 == 0 ? 2ms : 0ms);
      int v = i;
      while (s.try_send(v) != SendStatus::sent)
        std::this_thread::yield();
    }
  });  // the producer's end goes away with the thread's lambda
  run_async(io, [&]() -> asio::awaitable<void> {
    for (int i = 0; i < 100; ++i) {
      auto got = co_await receive_until(receiver);
      EXPECT_EQ(got.status, RecvStatus::item);
      EXPECT_EQ(got.value, i);
    }
    auto end = co_await receive_until(receiver);
    EXPECT_EQ(end.status, RecvStatus::closed);
  });
  producer.join();
}

TEST(QueueAsync, ReceiveUntilReportsTheDeadline) {
  asio::io_context io;
  auto [sender, receiver] = make_queue<int>();
  run_async(io, [&]() -> asio::awaitable<void> {
    const auto start = std::chrono::steady_clock::now();
    // The deadline is a point in time, not a duration. The sender is still alive, so the wait must
    // end by the clock and not by closure.
    auto got = co_await receive_until(receiver, start + 30ms);
    EXPECT_EQ(got.status, RecvStatus::timed_out);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  });
}

TEST(QueueAsync, SendWaitingWaitsForASlotAndGivesTheItemBackWhenClosed) {
  asio::io_context io;
  auto [sender, receiver] = make_queue<int>(2);
  int a = 1, b = 2;
  ASSERT_EQ(sender.try_send(a), SendStatus::sent);
  ASSERT_EQ(sender.try_send(b), SendStatus::sent);
  std::thread consumer([&receiver] {
    std::this_thread::sleep_for(20ms);
    std::optional<int> v;
    EXPECT_EQ(receiver.try_take(v), TakeStatus::item);
  });
  run_async(io, [&]() -> asio::awaitable<void> {
    auto back = co_await send_waiting(sender, 3);
    EXPECT_FALSE(back);  // sent once the consumer took one
  });
  consumer.join();
  // Two sent, one taken, one sent: the queue is full again, so the next send has to wait as well.
  EXPECT_EQ(receiver.size(), 2u);
  std::thread closer([&receiver] {
    std::this_thread::sleep_for(20ms);
    receiver.close();
  });
  run_async(io, [&]() -> asio::awaitable<void> {
    auto back = co_await send_waiting(sender, 4);
    EXPECT_EQ(back, 4);
  });
  closer.join();
}

TEST(QueueAsync, WaitersUnregisterWhenTheirTaskIsDropped) {
  auto [sender, receiver] = make_queue<int>();
  {
    asio::io_context io;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { co_await receive_until(receiver); }, asio::detached);
    // Gives the task time to start and suspend in receive_until; with an empty queue and a living
    // sender it has nothing to return.
    io.run_for(10ms);
  }  // the suspended task dies with its I/O context
  int v = 1;
  EXPECT_EQ(sender.try_send(v), SendStatus::sent);  // must not wake the dead task
}

}  // namespace
}  // namespace lumeko
