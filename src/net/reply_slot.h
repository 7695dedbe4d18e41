// One-shot reply slots: a job started from the UI thread puts exactly one
// outcome into its sender, or none; the UI polls the receiver every frame.
// Dropping the receiver discards the outcome (the job can see that it was
// cancelled); a sender dropped without a value reads as "closed".
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace lumeko {

namespace reply_detail {
template <class T>
struct Shared {
  std::mutex mutex;
  std::optional<T> value;
  bool sender_alive = true;
  bool receiver_alive = true;
  std::function<void()> on_receiver_gone;  // run once, by whoever drops the receiver
};
}  // namespace reply_detail

enum class ReplyState { pending, value, closed };

template <class T>
struct ReplyPoll {
  ReplyState state = ReplyState::pending;
  std::optional<T> value;  // set exactly in the state `value`
};

template <class T>
class ReplySender {
 public:
  ReplySender() = default;
  explicit ReplySender(std::shared_ptr<reply_detail::Shared<T>> s) : s_(std::move(s)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&& o) noexcept {
    if (this != &o) {
      release();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~ReplySender() { release(); }

  // False when the receiver is gone (the value is dropped) or a value was sent.
  bool send(T value) {
    if (!s_) return false;
    {
      std::lock_guard lock(s_->mutex);
      if (!s_->receiver_alive || s_->value) return false;
      s_->value.emplace(std::move(value));
    }
    release();
    return true;
  }
  // The receiver was dropped: nobody will read an outcome.
  bool cancelled() const {
    if (!s_) return true;
    std::lock_guard lock(s_->mutex);
    return !s_->receiver_alive;
  }
  // Has wake run once when the receiver is dropped, on the thread that drops
  // it (it must not block). False, and nothing kept, when it is gone already.
  bool on_cancel(std::function<void()> wake) const {
    if (!s_) return false;
    std::lock_guard lock(s_->mutex);
    if (!s_->receiver_alive) return false;
    s_->on_receiver_gone = std::move(wake);
    return true;
  }

 private:
  // The shared part may die with this reference, so the lock is released first.
  void release() {
    if (!s_) return;
    auto keep = std::move(s_);
    std::function<void()> unused;
    std::lock_guard lock(keep->mutex);
    keep->sender_alive = false;
    unused.swap(keep->on_receiver_gone);
  }
  std::shared_ptr<reply_detail::Shared<T>> s_;
};

template <class T>
class ReplyReceiver {
 public:
  ReplyReceiver() = default;
  explicit ReplyReceiver(std::shared_ptr<reply_detail::Shared<T>> s) : s_(std::move(s)) {}
  ReplyReceiver(ReplyReceiver&&) noexcept = default;
  ReplyReceiver& operator=(ReplyReceiver&& o) noexcept {
    if (this != &o) {
      release();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~ReplyReceiver() { release(); }

  // Takes the value when it has come; "closed" once the sender is gone without one.
  ReplyPoll<T> poll() {
    ReplyPoll<T> out;
    if (!s_) {
      out.state = ReplyState::closed;
      return out;
    }
    std::lock_guard lock(s_->mutex);
    if (s_->value) {
      out.state = ReplyState::value;
      out.value = std::move(s_->value);
      s_->value.reset();
      s_->sender_alive = false;
    } else if (!s_->sender_alive) {
      out.state = ReplyState::closed;
    }
    return out;
  }

 private:
  void release() {
    if (!s_) return;
    std::optional<T> dropped;
    std::function<void()> wake;
    {
      std::lock_guard lock(s_->mutex);
      s_->receiver_alive = false;
      dropped = std::move(s_->value);
      s_->value.reset();
      wake.swap(s_->on_receiver_gone);
    }
    s_.reset();
    if (wake) wake();
  }
  std::shared_ptr<reply_detail::Shared<T>> s_;
};

template <class T>
std::pair<ReplySender<T>, ReplyReceiver<T>> make_reply() {
  auto s = std::make_shared<reply_detail::Shared<T>>();
  return {ReplySender<T>(s), ReplyReceiver<T>(s)};
}

}  // namespace lumeko
