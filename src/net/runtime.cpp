/*
 * Starts the worker threads that run the I/O context and owns the pool for blocking jobs, with
 * post and post_blocking choosing between them.
 */
#include "net/runtime.h"

#include <thread>
#include <vector>

#include "net/asio.h"

namespace lumeko {

Runtime::Runtime(int workers, int blocking_threads)
    : impl_(std::make_unique<Impl>(workers, blocking_threads)) {
  for (int i = 0; i < workers; ++i)
    impl_->workers.emplace_back([this] { impl_->io.run(); });
}

Runtime::~Runtime() {
  // The workers use impl_->io, so they must be joined before impl_ is destroyed. stop() makes
  // run() return without waiting for queued handlers. The pool goes last: its stop() drops jobs
  // not yet begun, and join() waits for those already running.
  impl_->work.reset();
  impl_->io.stop();
  for (auto& t : impl_->workers)
    t.join();
  impl_->blocking.stop();
  impl_->blocking.join();
}

void Runtime::post(std::function<void()> fn) {
  asio::post(impl_->io, std::move(fn));
}

void Runtime::post_blocking(std::function<void()> fn) {
  asio::post(impl_->blocking, std::move(fn));
}

asio::io_context& io_context_of(Runtime& runtime) {
  return runtime.impl().io;
}
asio::thread_pool& blocking_pool_of(Runtime& runtime) {
  return runtime.impl().blocking;
}

}  // namespace lumeko
