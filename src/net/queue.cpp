/*
 * Registers, removes and runs the wake functions of both queue ends. The same mutex_ guards the
 * waiter lists and the state they wait for, so a change cannot slip in between checking the state
 * and registering. Shared<T> moves the waiters out under the lock with take_all and calls run
 * after releasing it, so a wake may call back into the queue.
 */
#include "net/queue.h"

#include <algorithm>

namespace lumeko::queue_detail {

std::uint64_t Core::watch_receive(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  // A relaxed load is enough because count_ is stored under mutex_, which is held here.
  if (count_.load(std::memory_order_relaxed) > 0 || senders_ == 0) return 0;
  const std::uint64_t id = next_id_++;
  receive_waiters_.push_back({id, std::move(wake)});
  return id;
}

std::uint64_t Core::watch_send(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  if (count_.load(std::memory_order_relaxed) < capacity_ || !receiver_open_) return 0;
  const std::uint64_t id = next_id_++;
  send_waiters_.push_back({id, std::move(wake)});
  return id;
}

void Core::unwatch(std::uint64_t id) {
  if (id == 0) return;
  std::function<void()> dropped;  // destroyed after the lock is released
  std::lock_guard lock(mutex_);
  // An id found in neither list was already moved out by take_all; that wake may still run after
  // this returns.
  for (auto* list : {&receive_waiters_, &send_waiters_}) {
    auto it =
        std::find_if(list->begin(), list->end(), [id](const Waiter& w) { return w.id == id; });
    if (it != list->end()) {
      dropped = std::move(it->wake);
      list->erase(it);
      return;
    }
  }
}

Core::Wakes Core::take_all(std::vector<Waiter>& waiters) {
  Wakes wakes;
  wakes.reserve(waiters.size());
  for (auto& w : waiters)
    wakes.push_back(std::move(w.wake));
  waiters.clear();
  return wakes;
}

void Core::run(Wakes& wakes) {
  for (auto& wake : wakes)
    wake();
  wakes.clear();
}

}  // namespace lumeko::queue_detail
