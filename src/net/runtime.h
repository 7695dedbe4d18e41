// The asynchronous run time: an I/O context driven by worker threads (3 in the
// program) with its timers, and a separate pool for blocking work. The program
// creates one and keeps it for its whole run; tasks are started through
// net/asio.h by the network layer.
#pragma once

#include <functional>
#include <memory>

namespace lumeko {

class Runtime {
 public:
  static constexpr int default_workers = 3;
  static constexpr int default_blocking_threads = 4;

  explicit Runtime(int workers = default_workers, int blocking_threads = default_blocking_threads);
  ~Runtime();  // stops the workers; unfinished tasks are dropped
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs fn on a worker thread; it must not block.
  void post(std::function<void()> fn);
  // Runs fn on the blocking pool (file operations, image decoding, ...).
  void post_blocking(std::function<void()> fn);

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumeko
