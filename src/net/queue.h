// A bounded multi-producer, single-consumer queue.
//
// - try_send() never waits: it fails at once when every slot is taken or the
//   receiving end is gone, so the UI thread and audio callbacks may call it.
// - The queue closes for the receiver only when the last sending end is gone,
//   and only after every buffered item has been taken.
// - Dropping the receiving end drops what is still buffered; later sends fail.
// - watch() lets an asynchronous waiter (see net/asio.h) be told when the state
//   it waits for may have arrived; the queue itself knows nothing of Asio.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "net/limits.h"

namespace lumeko {

enum class SendStatus { sent, full, closed };
enum class TakeStatus { item, empty, closed };

namespace queue_detail {

// The part that does not depend on the item type: counts, flags, waiters.
class Core {
 public:
  explicit Core(std::size_t capacity) : capacity_(capacity) {}

  std::size_t size() const { return count_.load(std::memory_order_acquire); }
  std::size_t capacity() const { return capacity_; }

  // Waiters are one-shot: a wake function runs once (without the lock held) and
  // is then forgotten. watch_* returns 0 when the awaited state holds already.
  std::uint64_t watch_receive(std::function<void()> wake);
  std::uint64_t watch_send(std::function<void()> wake);
  void unwatch(std::uint64_t id);

 protected:
  using Wakes = std::vector<std::function<void()>>;
  // Called with mutex_ held: move out the waiters to wake.
  Wakes take_receive_waiters() { return take_all(receive_waiters_); }
  Wakes take_send_waiters() { return take_all(send_waiters_); }
  static void run(Wakes& wakes);

  mutable std::mutex mutex_;
  const std::size_t capacity_;
  std::atomic<std::size_t> count_{0};
  std::size_t senders_ = 1;
  bool receiver_open_ = true;

 private:
  struct Waiter {
    std::uint64_t id;
    std::function<void()> wake;
  };
  static Wakes take_all(std::vector<Waiter>& waiters);
  std::vector<Waiter> receive_waiters_;
  std::vector<Waiter> send_waiters_;
  std::uint64_t next_id_ = 1;
};

template <class T>
class Shared final : public Core {
 public:
  explicit Shared(std::size_t capacity) : Core(capacity) {}

  SendStatus try_send(T& item) {
    Wakes wakes;
    {
      std::lock_guard lock(mutex_);
      if (!receiver_open_) return SendStatus::closed;
      if (items_.size() >= capacity_) return SendStatus::full;
      items_.push_back(std::move(item));
      count_.store(items_.size(), std::memory_order_release);
      wakes = take_receive_waiters();
    }
    run(wakes);
    return SendStatus::sent;
  }

  TakeStatus try_take(std::optional<T>& out) {
    Wakes wakes;
    {
      std::lock_guard lock(mutex_);
      if (items_.empty()) return senders_ == 0 ? TakeStatus::closed : TakeStatus::empty;
      out.emplace(std::move(items_.front()));
      items_.pop_front();
      count_.store(items_.size(), std::memory_order_release);
      wakes = take_send_waiters();
    }
    run(wakes);
    return TakeStatus::item;
  }

  bool sender_closed() const {
    std::lock_guard lock(mutex_);
    return !receiver_open_;
  }
  bool receiver_closed() const {
    std::lock_guard lock(mutex_);
    return items_.empty() && senders_ == 0;
  }

  void add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }
  void drop_sender() {
    Wakes wakes;
    {
      std::lock_guard lock(mutex_);
      if (--senders_ == 0) wakes = take_receive_waiters();
    }
    run(wakes);
  }
  void close_receiver() {
    std::deque<T> dropped;
    Wakes wakes;
    {
      std::lock_guard lock(mutex_);
      if (!receiver_open_) return;
      receiver_open_ = false;
      dropped.swap(items_);
      count_.store(0, std::memory_order_release);
      wakes = take_send_waiters();
    }
    run(wakes);
  }

 private:
  std::deque<T> items_;
};

}  // namespace queue_detail

// A registered waiter; unregisters itself when dropped. ready() means the awaited
// state held already and nothing was registered.
class QueueWatch {
 public:
  QueueWatch() = default;
  QueueWatch(std::shared_ptr<queue_detail::Core> core, std::uint64_t id)
      : core_(id ? std::move(core) : nullptr), id_(id) {}
  QueueWatch(QueueWatch&& other) noexcept
      : core_(std::move(other.core_)), id_(std::exchange(other.id_, 0)) {}
  QueueWatch& operator=(QueueWatch&& other) noexcept {
    if (this != &other) {
      reset();
      core_ = std::move(other.core_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~QueueWatch() { reset(); }
  bool ready() const { return id_ == 0; }
  void reset() {
    if (core_) core_->unwatch(id_);
    core_.reset();
    id_ = 0;
  }

 private:
  std::shared_ptr<queue_detail::Core> core_;
  std::uint64_t id_ = 0;
};

template <class T>
class QueueReceiver;

// A sending end. Copies are further sending ends of the same queue.
template <class T>
class QueueSender {
 public:
  QueueSender() = default;
  QueueSender(const QueueSender& other) : shared_(other.shared_) {
    if (shared_) shared_->add_sender();
  }
  QueueSender(QueueSender&& other) noexcept = default;
  QueueSender& operator=(QueueSender other) noexcept {
    std::swap(shared_, other.shared_);
    return *this;
  }
  ~QueueSender() { reset(); }

  // Puts the item without waiting. The item is moved from only when it was sent.
  [[nodiscard]] SendStatus try_send(T& item) {
    return shared_ ? shared_->try_send(item) : SendStatus::closed;
  }
  std::size_t size() const { return shared_ ? shared_->size() : 0; }
  bool closed() const { return !shared_ || shared_->sender_closed(); }
  bool valid() const { return shared_ != nullptr; }
  void reset() {
    if (shared_) shared_->drop_sender();
    shared_.reset();
  }

  // For asynchronous waiters: wake runs once a slot may be free or the queue
  // closed; ready() when that holds already.
  [[nodiscard]] QueueWatch watch(std::function<void()> wake) const {
    if (!shared_) return {};
    return QueueWatch(shared_, shared_->watch_send(std::move(wake)));
  }

 private:
  template <class U>
  friend std::pair<QueueSender<U>, QueueReceiver<U>> make_queue(std::size_t);
  explicit QueueSender(std::shared_ptr<queue_detail::Shared<T>> s) : shared_(std::move(s)) {}
  std::shared_ptr<queue_detail::Shared<T>> shared_;
};

// The one receiving end.
template <class T>
class QueueReceiver {
 public:
  QueueReceiver() = default;
  QueueReceiver(QueueReceiver&& other) noexcept = default;
  QueueReceiver& operator=(QueueReceiver&& other) noexcept {
    if (this != &other) {
      close();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  QueueReceiver(const QueueReceiver&) = delete;
  QueueReceiver& operator=(const QueueReceiver&) = delete;
  ~QueueReceiver() { close(); }

  // Takes the next item without waiting: item (in out), empty, or closed once
  // every sending end is gone and nothing is left.
  [[nodiscard]] TakeStatus try_take(std::optional<T>& out) {
    out.reset();
    return shared_ ? shared_->try_take(out) : TakeStatus::closed;
  }
  std::size_t size() const { return shared_ ? shared_->size() : 0; }
  bool closed() const { return !shared_ || shared_->receiver_closed(); }
  bool valid() const { return shared_ != nullptr; }
  // Drops whatever is buffered; every later send fails.
  void close() {
    if (shared_) shared_->close_receiver();
    shared_.reset();
  }

  // For asynchronous waiters: wake runs once an item may be there or the queue
  // closed; ready() when that holds already.
  [[nodiscard]] QueueWatch watch(std::function<void()> wake) const {
    if (!shared_) return {};
    return QueueWatch(shared_, shared_->watch_receive(std::move(wake)));
  }

 private:
  template <class U>
  friend std::pair<QueueSender<U>, QueueReceiver<U>> make_queue(std::size_t);
  explicit QueueReceiver(std::shared_ptr<queue_detail::Shared<T>> s) : shared_(std::move(s)) {}
  std::shared_ptr<queue_detail::Shared<T>> shared_;
};

template <class T>
std::pair<QueueSender<T>, QueueReceiver<T>> make_queue(std::size_t capacity = queue_slots) {
  auto shared = std::make_shared<queue_detail::Shared<T>>(capacity);
  return {QueueSender<T>(shared), QueueReceiver<T>(shared)};
}

}  // namespace lumeko
