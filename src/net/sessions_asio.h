// The asynchronous operations of the login and side sessions. Includes Asio:
// only for .cpp files of the network layer.
#pragma once

// Before Asio: its configuration picks its allocation functions from the
// standard library's, which every file must have seen alike.
#include <cstddef>
//
#include <asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <nlohmann/json.hpp>

#include "net/asio.h"
#include "net/login_session.h"
#include "net/side_sessions.h"
#include "records/post.h"

namespace lumeko {

// Connects, secures and pins, sends "auth" and reads the reply. No time limit
// of its own; dropping it closes whatever it opened.
asio::awaitable<Result<LoginResult>> login_session(LoginRequest request,
                                                   const NetLimits& limits = {});

// Success is an empty text.
asio::awaitable<Result<std::monostate>> request_mail_reset(Endpoint endpoint, std::string argument,
                                                           const NetLimits& limits = {});
asio::awaitable<Result<Connection>> open_update_session(std::string endpoint_text,
                                                        const NetLimits& limits = {});
asio::awaitable<Result<Connection>> open_transfer_session(Endpoint endpoint, TransferAuth auth,
                                                          std::string room, nlohmann::json request,
                                                          const SideLimits& limits = {});
asio::awaitable<Result<Connection>> open_transfer_timed(TransferAuth auth, std::string room,
                                                        nlohmann::json request,
                                                        const SideLimits& limits = {});
asio::awaitable<Result<Bytes>> download_clip(TransferAuth auth, std::string room, FileInfo file,
                                             const SideLimits& limits = {});

// Runs op until it finishes or the limit passes; none when the limit won (op
// is then abandoned, which closes whatever it had opened).
template <class T>
asio::awaitable<std::optional<T>> within_limit(asio::awaitable<T> op,
                                               std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto result = co_await (std::move(op) || timer.async_wait(as_tuple_awaitable));
  if (result.index() == 1) co_return std::nullopt;
  co_return std::optional<T>(std::move(std::get<0>(result)));
}

}  // namespace lumeko
