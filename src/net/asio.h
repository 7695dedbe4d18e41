// The asynchronous side of the network layer. Asio is costly to compile: include
// this header only from .cpp files of the network layer, never from a header.
//
// Rule for every task that waits on a queue: it runs on a strand (spawn_task()
// makes one) or on a single-threaded I/O context, so a wake-up posted by
// another thread cannot overtake the wait it is meant to end.
//
// Index
// - run time: io_context_of(), spawn_task(), run_blocking()
// - queue waits: receive_until(), send_waiting(), send_item(), recv_text(), ...
// - connecting: connect_with_retries()
// - handshake: noise_handshake(), server_key_matches()
// - connection task: open_connection(), open_secure_connection(), accept_secure_connection()
#pragma once

// Before Asio: its configuration picks its allocation functions from the
// standard library's, which every file must have seen alike.
#include <cstddef>
//
#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "net/network.h"
#include "net/reply_slot.h"
#include "net/runtime.h"

namespace lumeko {

using tcp = asio::ip::tcp;
using SteadyTime = std::chrono::steady_clock::time_point;
inline constexpr auto as_tuple_awaitable = asio::experimental::as_tuple(asio::use_awaitable);

// [SECTION] run time

struct Runtime::Impl {
  Impl(int /*workers*/, int blocking_threads)
      : work(asio::make_work_guard(io)), blocking(static_cast<std::size_t>(blocking_threads)) {}
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  asio::thread_pool blocking;
  std::vector<std::thread> workers;
};

asio::io_context& io_context_of(Runtime& runtime);
asio::thread_pool& blocking_pool_of(Runtime& runtime);

// Starts a task on a strand of its own; nobody collects its result.
template <class Executor>
void spawn_task(const Executor& executor, asio::awaitable<void> task) {
  asio::co_spawn(asio::make_strand(executor), std::move(task), asio::detached);
}
inline void spawn_task(Runtime& runtime, asio::awaitable<void> task) {
  spawn_task(io_context_of(runtime).get_executor(), std::move(task));
}

// Runs fn on the blocking pool and resumes the caller on its own executor.
// Name the function object before the co_await (`auto op = [..]{..};
// co_await run_blocking(rt, std::move(op))`): g++ 12 mishandles a temporary
// lambda with captures that lives across the suspension, destroying its
// captures from a stale place.
template <class F>
asio::awaitable<std::invoke_result_t<std::decay_t<F>>> run_blocking(Runtime& runtime, F&& fn) {
  using R = std::invoke_result_t<std::decay_t<F>>;
  return asio::co_spawn(
      blocking_pool_of(runtime),
      [fn = std::forward<F>(fn)]() mutable -> asio::awaitable<R> { co_return fn(); },
      asio::use_awaitable);
}

// The I/O context behind a task's executor, for creating sockets and timers
// that are not tied to the task's strand.
asio::io_context& io_context_behind(const asio::any_io_executor& executor);

// [SECTION] queue waits

namespace asio_detail {

// Lets a wake function that runs on any thread, perhaps after the waiting
// coroutine frame (and with it the run time) is gone, end that frame's timer
// wait. The wake function owns nothing of Asio: it reaches the timer and the
// executor only through this record, and only while the frame still holds them.
struct TimerWake {
  std::mutex mutex;
  asio::steady_timer* timer = nullptr;
  std::optional<asio::any_io_executor> executor;
  bool fired = false;

  static void fire(const std::shared_ptr<TimerWake>& wake) {
    std::lock_guard lock(wake->mutex);
    wake->fired = true;
    if (!wake->executor) return;
    asio::post(*wake->executor, [wake] {
      std::lock_guard inner(wake->mutex);
      if (wake->timer) wake->timer->cancel();
    });
  }
  bool has_fired() {
    std::lock_guard lock(mutex);
    return fired;
  }
};

// Held by the frame: lets go of the timer and the executor when the frame ends.
struct TimerWakeHold {
  std::shared_ptr<TimerWake> wake;
  TimerWakeHold(asio::steady_timer& timer, const asio::any_io_executor& executor)
      : wake(std::make_shared<TimerWake>()) {
    wake->timer = &timer;
    wake->executor = executor;
  }
  TimerWakeHold(const TimerWakeHold&) = delete;
  TimerWakeHold& operator=(const TimerWakeHold&) = delete;
  ~TimerWakeHold() {
    std::lock_guard lock(wake->mutex);
    wake->timer = nullptr;
    wake->executor.reset();
  }
};

inline asio::awaitable<void> throw_if_cancelled() {
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none)
    throw std::system_error(asio::error::operation_aborted);
}

}  // namespace asio_detail

// Waits until end.watch() reports a possible change or the deadline passes.
// True: re-check the queue. False: the deadline passed. Throws operation_aborted
// when the task is cancelled.
template <class End>
asio::awaitable<bool> await_queue_change(const End& end, std::optional<SteadyTime> deadline) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor);
  timer.expires_at(deadline ? *deadline : SteadyTime::max());
  // The queue runs its wake functions on whatever thread changed it, and may
  // destroy them after this frame is gone.
  asio_detail::TimerWakeHold hold(timer, executor);
  // Declared last, so it unregisters first, however the frame ends.
  QueueWatch watch = end.watch([wake = hold.wake] { asio_detail::TimerWake::fire(wake); });
  if (watch.ready()) co_return true;
  auto [ec] = co_await timer.async_wait(as_tuple_awaitable);
  watch.reset();
  if (hold.wake->has_fired()) co_return true;
  co_await asio_detail::throw_if_cancelled();
  co_return static_cast<bool>(ec);  // success means the deadline passed
}

// Returns once the receiving end of the reply is gone. Woken by the drop
// itself: an idle task wakes for nothing. Throws operation_aborted when the
// task is cancelled.
template <class T>
asio::awaitable<void> until_reply_dropped(const ReplySender<T>& reply) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, SteadyTime::max());
  asio_detail::TimerWakeHold hold(timer, executor);
  if (!reply.on_cancel([wake = hold.wake] { asio_detail::TimerWake::fire(wake); })) co_return;
  for (;;) {
    (void)co_await timer.async_wait(as_tuple_awaitable);
    if (hold.wake->has_fired() || reply.cancelled()) co_return;
    co_await asio_detail::throw_if_cancelled();
  }
}

enum class RecvStatus { item, closed, timed_out };

template <class T>
struct Received {
  RecvStatus status = RecvStatus::closed;
  std::optional<T> value;
};

// The next item, the closure, or (with a deadline) the time-out.
template <class T>
asio::awaitable<Received<T>> receive_until(QueueReceiver<T>& receiver,
                                           std::optional<SteadyTime> deadline = std::nullopt) {
  Received<T> out;
  for (;;) {
    switch (receiver.try_take(out.value)) {
      case TakeStatus::item:
        out.status = RecvStatus::item;
        co_return out;
      case TakeStatus::closed:
        out.status = RecvStatus::closed;
        co_return out;
      case TakeStatus::empty:
        break;
    }
    if (!co_await await_queue_change(receiver, deadline)) {
      // One last look: an item may have come with the deadline.
      if (receiver.try_take(out.value) == TakeStatus::item) {
        out.status = RecvStatus::item;
      } else {
        out.status = RecvStatus::timed_out;
      }
      co_return out;
    }
  }
}

// Waits for a free slot and puts the item. Gives the item back when the
// receiving end is gone.
template <class T>
asio::awaitable<std::optional<T>> send_waiting(QueueSender<T>& sender, T item) {
  for (;;) {
    switch (sender.try_send(item)) {
      case SendStatus::sent:
        co_return std::nullopt;
      case SendStatus::closed:
        co_return std::optional<T>(std::move(item));
      case SendStatus::full:
        break;
    }
    co_await await_queue_change(sender, std::nullopt);
  }
}

inline asio::awaitable<std::optional<WireItem>> send_item(WireSender& sender, WireItem item) {
  return send_waiting(sender, std::move(item));
}
// The next text; empty for a closed queue or a binary item (which is dropped).
asio::awaitable<std::optional<std::string>> recv_text(WireReceiver& receiver);
asio::awaitable<Received<std::string>> recv_text_until(WireReceiver& receiver, SteadyTime deadline);
asio::awaitable<Received<WireItem>> recv_item_until(WireReceiver& receiver, SteadyTime deadline);

// [SECTION] connecting

// Three attempts of at most 3 s each (resolve the endpoint's host and port, try
// each address in order), with a random pause of 300..649 ms after the first
// two. Every failure gives unreachable_text.
asio::awaitable<Result<tcp::socket>> connect_with_retries(const Endpoint& endpoint,
                                                          const NetLimits& limits = {});

// [SECTION] handshake

// Runs the three handshake messages, each behind a 2-byte big-endian length of
// at most 256, with empty payloads. Errors carry a short internal text.
asio::awaitable<Result<noise::TransportState>> noise_handshake(tcp::socket& stream,
                                                               const noise::SecretKey& local_static,
                                                               bool initiator);
bool server_key_matches(const noise::PublicKey& presented, const noise::PublicKey& pinned);

// [SECTION] connection task

// Starts the connection task over a secured stream and returns its queue ends.
// Never fails, never waits.
Connection open_connection(tcp::socket stream, noise::TransportState transport,
                           const NetLimits& limits = {});

struct OpenOutcome {
  std::optional<Connection> connection;
  OpenFailure failure = OpenFailure::unreachable;  // when there is no connection
};
// The opening every client session kind shares: connect with retries,
// optionally TCP_NODELAY, the handshake as initiator, pinning of the
// endpoint's server key, then the connection task.
asio::awaitable<OpenOutcome> open_secure_connection(const Endpoint& endpoint,
                                                    const noise::SecretKey& local_static,
                                                    bool no_delay, const NetLimits& limits = {});
// The text for a failed opening; a failed handshake gets the session kind's own.
std::string_view open_failure_text(OpenFailure failure, std::string_view handshake_text);

// The server's side: the handshake as responder, then the same connection task.
struct AcceptedConnection {
  Connection connection;
  noise::PublicKey client_key{};
};
asio::awaitable<Result<AcceptedConnection>> accept_secure_connection(
    tcp::socket stream, const noise::SecretKey& server_static, const NetLimits& limits = {});

}  // namespace lumeko
