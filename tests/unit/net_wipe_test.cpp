// Secrets leave no copy in freed memory: every heap block of this program is
// looked at when it is released while a check runs.
#include "net/sessions_asio.h"
#include "tests/support/heap_scan.h"
#include "tests/support/net_loopback.h"

namespace {

constexpr char marker[] = "Секрет-маркер-7f3a9c";
constexpr std::size_t marker_size = sizeof marker - 1;

}  // namespace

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
  namespace scan = testing_support::heap_scan;
  scan::watch(marker, marker_size);
  scan::start();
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
  const int copies = scan::stop();
  EXPECT_TRUE(answered);
  EXPECT_EQ(copies, 0);
}

}  // namespace
}  // namespace lumeko
