// What the transfer jobs share on the async run time: the race against a
// dropped receiver and the receiving loop of every download. Includes Asio:
// only for the media .cpp files and their tests.
#pragma once

// Before Asio: its configuration picks its allocation functions from the
// standard library's, which every file must have seen alike.
#include <cstddef>
//
#include <asio/experimental/awaitable_operators.hpp>
#include <functional>

#include "media/transfer.h"
#include "net/asio.h"
#include "net/sessions_asio.h"

namespace lumeko {

// Returns once the receiving end of the reply is gone.
template <class T>
asio::awaitable<void> until_receiver_gone(const ReplySender<T>& reply,
                                          std::chrono::milliseconds poll) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (!reply.cancelled()) {
    timer.expires_after(poll);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

template <class T>
struct Boxed {
  T value;
};
template <class T>
asio::awaitable<Boxed<T>> boxed_result(asio::awaitable<T> body) {
  T value = co_await std::move(body);
  co_return Boxed<T>{std::move(value)};
}

// Runs the body until it ends or the receiver is dropped; sends its value and
// wakes the UI in the first case. The body is abandoned in the second, which
// drops its session and closes the connection.
template <class T>
asio::awaitable<void> answer_unless_dropped(asio::awaitable<T> body, ReplySender<T> reply,
                                            std::function<void()> wake,
                                            std::chrono::milliseconds poll) {
  using namespace asio::experimental::awaitable_operators;
  auto watch = until_receiver_gone(reply, poll);
  // Boxed, because the race flattens a body result that is a variant itself.
  auto boxed = boxed_result(std::move(body));
  auto raced = co_await (std::move(boxed) || std::move(watch));
  if (raced.index() == 1) co_return;
  (void)reply.send(std::move(std::get<0>(raced).value));
  if (wake) wake();
}

// Receives `size` bytes as binary items of min(15600, left) payload bytes,
// each within the item limit; `take` gets every payload in order and may end
// the transfer with a text. The first failure's text, or none.
asio::awaitable<std::optional<std::string>> receive_payloads(
    Connection& connection, std::uint64_t size, const SideLimits& limits,
    const std::function<std::optional<std::string>(std::span<const std::uint8_t>)>& take);

}  // namespace lumeko
