// Secrets leave no copy in freed memory: every heap block of this program is
// looked at when it is released while a check runs.
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "net/sessions_asio.h"
#include "tests/support/net_loopback.h"

namespace {

std::atomic<bool> scanning{false};
std::atomic<int> leaked_copies{0};
constexpr char marker[] = "Секрет-маркер-7f3a9c";
constexpr std::size_t marker_size = sizeof marker - 1;
constexpr std::size_t header = 16;  // keeps the alignment of new

void* allocate(std::size_t n) {
  auto* p = static_cast<unsigned char*>(std::malloc(n + header));
  if (!p) throw std::bad_alloc();
  std::memcpy(p, &n, sizeof n);
  return p + header;
}

void release(void* q) noexcept {
  if (!q) return;
  auto* p = static_cast<unsigned char*>(q) - header;
  std::size_t n;
  std::memcpy(&n, p, sizeof n);
  if (scanning.load(std::memory_order_relaxed) && n >= marker_size &&
      memmem(q, n, marker, marker_size))
    leaked_copies.fetch_add(1);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) {
  return allocate(n);
}
void* operator new[](std::size_t n) {
  return allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  release(p);
}

namespace lumeko {
namespace {

using namespace testing_support;

// The password travels in the "auth" request; once the request is written and
// the session is over, no released block may still hold it.
TEST(SecretWipe, TheSignInRequestLeavesNoCopyBehind) {
  asio::io_context io;
  Listener listener{io};
  const noise::KeyPair server = new_keys();
  bool answered = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto accepted = co_await listener.accept();  // (not inside braces: g++ 12)
        RawPeer peer{std::move(accepted), {}};
        if (!co_await peer.handshake(server.private_key)) co_return;
        // The request is read but not decrypted: this side keeps no plaintext.
        auto request = co_await peer.read_message();
        if (!request) co_return;
        co_await peer.send_text(R"({"t":"ok","card":{}})");
        answered = true;
        co_await peer.sees_close(2s);
      },
      asio::detached);
  scanning = true;
  run_async(io, [&]() -> asio::awaitable<void> {
    LoginRequest request;
    request.endpoint = endpoint_for(listener.port(), server.public_key);
    request.name = "lisa";
    request.password.reserve(128);  // one buffer: growing would leave copies of its own
    request.password.append(marker).append(" и ещё немного, чтобы строка жила в куче");
    auto result = co_await login_session(std::move(request), fast_limits());
    EXPECT_TRUE(result.ok()) << result.error();
    // The connection ends here, with every buffer it had.
  });
  // Let the connection task finish and release what it held.
  io.restart();
  io.run_for(300ms);
  scanning = false;
  EXPECT_TRUE(answered);
  EXPECT_EQ(leaked_copies.load(), 0);
}

}  // namespace
}  // namespace lumeko
