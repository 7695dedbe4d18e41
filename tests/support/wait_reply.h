// Waits for a job's reply in a test: its value, or none when the job closed
// its end without one or `limit` passed.
#pragma once

#include <chrono>
#include <optional>
#include <thread>

#include "net/reply_slot.h"

namespace lumeko::test {

template <class T>
std::optional<T> wait_reply(ReplyReceiver<T>& reply, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < give_up) {
    auto polled = reply.poll();
    if (polled.state == ReplyState::value) return std::move(polled.value);
    if (polled.state == ReplyState::closed) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::nullopt;
}

}  // namespace lumeko::test
