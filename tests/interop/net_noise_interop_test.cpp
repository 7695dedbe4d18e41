// Handshake and transport against an independent implementation: dissononce
// as the server (our initiator) and as the client (our responder), with texts,
// keepalives, binary items and fragments both ways.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "tests/support/child.h"
#include "tests/support/net_loopback.h"

namespace lumeko {
namespace {

using namespace testing_support;

// The peer program; it ends with the test however the test ends.
struct Peer {
  explicit Peer(std::vector<std::string> arguments) {
    std::vector<std::string> argv = {"/usr/bin/python3", LUMEKO_NOISE_PEER};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    process = Child::start(argv, {}, ErrorOutput::with_stdout);
  }
  // The next line the peer prints; empty when it printed none within a minute.
  std::string line() { return process.read_line(60s).value_or(""); }
  Child process;
};

// The peer's verdict; the connection task keeps running meanwhile to write
// the last items and close.
std::string last_line_while_running(asio::io_context& io, Peer& peer) {
  std::atomic<bool> done = false;
  std::string line;
  std::thread reader([&] {
    line = peer.line();
    done = true;
  });
  io.restart();
  while (!done) {
    if (io.run_one_for(20ms) == 0 && io.stopped()) std::this_thread::sleep_for(5ms);
  }
  reader.join();
  return line;
}

// Echoes the peer's three items back, then says goodbye and lets the
// connection close once everything is written.
asio::awaitable<void> echo_three(Connection connection) {
  for (int i = 0; i < 3; ++i) {
    auto got = co_await receive_until(connection.incoming, std::chrono::steady_clock::now() + 10s);
    CO_ASSERT_TRUE(got.status == RecvStatus::item);
    EXPECT_FALSE(co_await send_item(connection.outgoing, std::move(*got.value)));
  }
  EXPECT_TRUE(send_command(connection.outgoing, {{"t", "bye"}}));
}

TEST(NoiseInterop, OurInitiatorAgainstDissononceResponder) {
  Peer peer({"responder"});
  std::istringstream first(peer.line());
  int port = 0;
  std::string key_hex;
  first >> port >> key_hex;
  ASSERT_GT(port, 0) << "the peer did not start";
  asio::io_context io;
  const auto client = new_keys();
  std::string our_hash;
  run_async(io, [&]() -> asio::awaitable<void> {
    auto endpoint = parse_endpoint("127.0.0.1:" + std::to_string(port) + "#" + key_hex);
    CO_ASSERT_TRUE(endpoint.ok());
    auto stream = co_await connect_with_retries(*endpoint, fast_limits());
    CO_ASSERT_TRUE(stream.ok());
    auto transport = co_await noise_handshake(*stream, client.private_key, true);
    CO_ASSERT_TRUE(transport.ok());
    EXPECT_TRUE(server_key_matches(transport->remote_static, endpoint->server_key));
    our_hash = to_hex(transport->handshake_hash);
    co_await echo_three(open_connection(std::move(*stream), std::move(*transport), fast_limits()));
  });
  EXPECT_EQ(last_line_while_running(io, peer), "OK " + our_hash);
}

TEST(NoiseInterop, OurResponderAgainstDissononceInitiator) {
  asio::io_context io;
  Listener listener(io);
  const auto server = new_keys();
  Peer peer({"initiator", std::to_string(listener.port()), to_hex(server.public_key)});
  std::string our_hash;
  run_async(io, [&]() -> asio::awaitable<void> {
    auto socket = co_await listener.accept();
    auto transport = co_await noise_handshake(socket, server.private_key, false);
    CO_ASSERT_TRUE(transport.ok());
    our_hash = to_hex(transport->handshake_hash);
    co_await echo_three(open_connection(std::move(socket), std::move(*transport), fast_limits()));
  });
  EXPECT_EQ(last_line_while_running(io, peer), "OK " + our_hash);
}

}  // namespace
}  // namespace lumeko
