// Loopback helpers for the network tests: one I/O thread driven by the test,
// a listening socket, and a hand-driven server ("raw peer") that can break the
// protocol on purpose.
#pragma once

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <functional>

#include "net/asio.h"

// ASSERT_* returns, which a coroutine may not: these end the task instead.
#define CO_ASSERT_TRUE(cond)                  \
  if (!(cond)) {                              \
    ADD_FAILURE() << "expected true: " #cond; \
    co_return;                                \
  } else                                      \
    (void)0

namespace lumeko::testing_support {

using namespace std::chrono_literals;

// Limits small enough for tests to run in milliseconds.
inline NetLimits fast_limits() {
  NetLimits l;
  l.connect_attempt = 300ms;
  l.retry_pause_min = 5ms;
  l.retry_pause_spread_ms = 5;
  l.frame_body = 2s;
  l.frame_write = 2s;
  l.idle = 5s;
  l.keepalive = 2s;
  return l;
}

// Runs the test body as a task and drives the context until it is done; other
// tasks (connection tasks, servers) run alongside.
template <class F>
void run_async(asio::io_context& io, F body, std::chrono::seconds limit = 20s) {
  bool done = false;
  std::exception_ptr failure;
  io.restart();
  asio::co_spawn(io, body(), [&](std::exception_ptr e) {
    done = true;
    failure = e;
  });
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!done && std::chrono::steady_clock::now() < give_up)
    io.run_one_for(50ms);
  ASSERT_TRUE(done) << "the test task did not finish";
  if (failure) std::rethrow_exception(failure);
}

inline asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::use_awaitable);
}

inline noise::KeyPair new_keys() {
  return *noise::generate_keypair();
}

inline Endpoint endpoint_for(std::uint16_t port, const noise::PublicKey& key,
                             std::string host = "127.0.0.1") {
  auto e = parse_endpoint(host + ":" + std::to_string(port) + "#" + to_hex(key));
  EXPECT_TRUE(e.ok());
  return *e;
}

struct Listener {
  explicit Listener(asio::io_context& io, int backlog = asio::socket_base::max_listen_connections)
      : acceptor(io) {
    tcp::endpoint at(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(at.protocol());
    acceptor.bind(at);
    acceptor.listen(backlog);
  }
  std::uint16_t port() const { return acceptor.local_endpoint().port(); }
  asio::awaitable<tcp::socket> accept() {
    co_return co_await acceptor.async_accept(asio::use_awaitable);
  }
  tcp::acceptor acceptor;
};

// How the raw peer's message 2 deviates from the protocol.
struct HandshakeTweak {
  std::size_t payload = 0;              // bytes of payload carried in message 2
  std::size_t cut = 0;                  // bytes cut off the end of message 2
  std::optional<std::uint16_t> length;  // a length field other than the real one
  bool close_after_message_1 = false;
};

// A server side driven by hand: responder handshake with our Noise, then frames
// written and read one at a time.
struct RawPeer {
  tcp::socket socket;
  std::optional<noise::TransportState> transport;

  asio::awaitable<bool> handshake(const noise::SecretKey& key, HandshakeTweak tweak = {}) {
    noise::HandshakeSettings s;
    s.role = noise::Role::responder;
    s.static_key = key;
    noise::HandshakeState hs(s);
    Bytes payload;
    auto m1 = co_await read_message();
    if (!m1 || hs.read_message(*m1, payload) != noise::Failure::none) co_return false;
    if (tweak.close_after_message_1) {
      socket.close();
      co_return false;
    }
    Bytes m2(512);
    std::size_t n = 0;
    const Bytes extra(tweak.payload, 0x42);
    if (hs.write_message(extra, m2, n) != noise::Failure::none) co_return false;
    m2.resize(n - tweak.cut);
    co_await write_message(m2, tweak.length);
    auto m3 = co_await read_message();
    if (!m3 || hs.read_message(*m3, payload) != noise::Failure::none) co_return false;
    transport = std::move(hs).into_transport();
    co_return true;
  }

  asio::awaitable<std::optional<Bytes>> read_message() {
    std::array<std::uint8_t, 2> len{};
    auto [ec, n] = co_await asio::async_read(socket, asio::buffer(len), as_tuple_awaitable);
    if (ec) co_return std::nullopt;
    Bytes m((len[0] << 8) | len[1]);
    auto [ec2, n2] = co_await asio::async_read(socket, asio::buffer(m), as_tuple_awaitable);
    if (ec2) co_return std::nullopt;
    co_return m;
  }

  asio::awaitable<void> write_message(std::span<const std::uint8_t> m,
                                      std::optional<std::uint16_t> length = std::nullopt) {
    const std::uint16_t n = length.value_or(static_cast<std::uint16_t>(m.size()));
    Bytes out(2 + m.size());
    out[0] = static_cast<std::uint8_t>(n >> 8);
    out[1] = static_cast<std::uint8_t>(n);
    std::copy(m.begin(), m.end(), out.begin() + 2);
    co_await asio::async_write(socket, asio::buffer(out), as_tuple_awaitable);
  }

  // The ciphertext of one frame (without its length).
  Bytes seal(std::span<const std::uint8_t> plain) {
    Bytes c(plain.size() + noise::tag_size);
    EXPECT_EQ(transport->send.encrypt(plain, c.data()), noise::Failure::none);
    return c;
  }
  asio::awaitable<void> send_frame(std::span<const std::uint8_t> plain) {
    co_await write_message(seal(plain));
  }
  asio::awaitable<void> send_text(std::string_view text) { co_await send_frame(as_bytes(text)); }

  // The next frame's plaintext; empty at the end of the stream.
  asio::awaitable<std::optional<Bytes>> read_frame() {
    auto c = co_await read_message();
    if (!c || c->size() < noise::tag_size) co_return std::nullopt;
    Bytes plain(c->size() - noise::tag_size);
    if (transport->receive.decrypt(*c, plain.data()) != noise::Failure::none)
      co_return std::nullopt;
    co_return plain;
  }
  // Reads frames until a non-keepalive arrives.
  asio::awaitable<std::optional<Bytes>> read_item_frame() {
    for (;;) {
      auto f = co_await read_frame();
      if (!f || !f->empty()) co_return f;
    }
  }
  // True when the peer closes the stream (end of stream or reset) within the limit.
  asio::awaitable<bool> sees_close(std::chrono::milliseconds limit) {
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    std::array<std::uint8_t, 4096> sink{};
    for (;;) {
      using namespace asio::experimental::awaitable_operators;
      auto r = co_await (socket.async_read_some(asio::buffer(sink), as_tuple_awaitable) ||
                         timer.async_wait(as_tuple_awaitable));
      if (r.index() == 1) co_return false;
      if (std::get<0>(std::get<0>(r))) co_return true;
    }
  }
};

inline std::string text_of(const std::optional<WireItem>& item) {
  if (!item || !is_text(*item)) return "<not a text>";
  return std::get<std::string>(*item);
}

// A card text that may travel in fragments, padded to exactly `size` bytes.
inline std::string card_text(std::size_t size) {
  std::string head = R"({"card":{"avatar":"ani:)";
  std::string tail = R"("},"t":"card"})";
  return head + std::string(size - head.size() - tail.size(), 'a') + tail;
}

}  // namespace lumeko::testing_support
