// Secured connections over loopback: opening with pinning, the handshake's
// failure paths, frames and their limits, the connection task's queues.
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/support/net_loopback.h"

namespace lumeko {
namespace {

using namespace testing_support;

// The fixture gives each test fresh keys for both sides and a listener on its own io_context. The
// order of the fields matters: the listener is built from io, so io has to come first. Tests that
// need other time limits change limits before they open a connection.
struct ConnectionTest : ::testing::Test {
  asio::io_context io;
  Listener listener{io};
  noise::KeyPair server = new_keys();
  noise::KeyPair client = new_keys();
  NetLimits limits = fast_limits();

  // Pins the server's real public key, so an opening through this endpoint passes the key check
  // unless a test alters the result.
  Endpoint endpoint() { return endpoint_for(listener.port(), server.public_key); }

  // Client opened through the real opening sequence against a raw peer.
  asio::awaitable<std::pair<Connection, RawPeer>> open_raw() {
    // The accepting task runs on the same io_context and writes its result into this frame by
    // reference. The frame therefore has to stay alive until the peer is stored, which the waiting
    // loop below ensures.
    std::optional<RawPeer> peer;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          auto accepted = co_await listener.accept();  // (not inside braces: g++ 12)
          RawPeer p{std::move(accepted), {}};
          EXPECT_TRUE(co_await p.handshake(server.private_key));
          peer.emplace(std::move(p));
        },
        asio::detached);
    auto opened = co_await open_secure_connection(endpoint(), client.private_key, true, limits);
    EXPECT_TRUE(opened.connection);
    // The client can be done first: it writes the third and last handshake message, and the peer
    // still has to read it. Hence the wait after a successful opening.
    while (!peer)
      co_await sleep_for(1ms);
    co_return std::pair{std::move(*opened.connection), std::move(*peer)};
  }

  // Client and server both through our connection task.
  asio::awaitable<std::pair<Connection, AcceptedConnection>> open_pair() {
    std::optional<AcceptedConnection> accepted;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          auto a = co_await accept_secure_connection(co_await listener.accept(), server.private_key,
                                                     limits);
          EXPECT_TRUE(a.ok()) << a.error();
          // Only a successful accept fills the optional, so the caller below never gets a
          // half-opened connection.
          if (a) accepted.emplace(std::move(*a));
        },
        asio::detached);
    auto opened = co_await open_secure_connection(endpoint(), client.private_key, true, limits);
    EXPECT_TRUE(opened.connection);
    while (!accepted)
      co_await sleep_for(1ms);
    co_return std::pair{std::move(*opened.connection), std::move(*accepted)};
  }
};

// Takes one item and fails the test if the limit passes or the connection closes first. Callers
// that look inside the item check the optional before they do so.
asio::awaitable<std::optional<WireItem>> next_item(WireReceiver& r,
                                                   std::chrono::milliseconds limit = 3s) {
  auto got = co_await receive_until(r, std::chrono::steady_clock::now() + limit);
  EXPECT_EQ(got.status, RecvStatus::item);
  co_return std::move(got.value);
}

// Reads on until the status is something other than an item, so items still queued ahead of the
// end are thrown away. The limit starts anew for each item; it bounds the silence between items,
// not the whole call.
asio::awaitable<RecvStatus> end_of(WireReceiver& r, std::chrono::milliseconds limit = 3s) {
  for (;;) {
    auto got = co_await receive_until(r, std::chrono::steady_clock::now() + limit);
    if (got.status != RecvStatus::item) co_return got.status;
  }
}

TEST_F(ConnectionTest, ClientAndServerExchangeItemsBothWays) {
  run_async(io, [&]() -> asio::awaitable<void> {
    auto [c, s] = co_await open_pair();
    // The server learns the client's static key from the handshake, and it has to be the one the
    // client opened with.
    EXPECT_EQ(s.client_key, client.public_key);
    EXPECT_TRUE(c.device_key.is_zero());
    EXPECT_FALSE(c.activities);
    for (int i = 0; i < 3; ++i)
      EXPECT_TRUE(send_command(c.outgoing, {{"t", "ping"}, {"n", i}}));
    // The item made from 1, 2, 3 arrives as FF 1 2 3: make_binary_item puts the marker byte 0xFF
    // in front, and the receiver hands the bytes over with the marker still there.
    const Bytes three{1, 2, 3};  // (no initializer list across a co_await: g++ 12)
    // send_item gives the item back when it could not be queued, so an empty result means success.
    // send_command works the other way round and returns true on success.
    EXPECT_FALSE(co_await send_item(c.outgoing, make_binary_item(three)));
    // The expected text has "n" before "t" although the command was built with "t" first, because
    // the JSON library writes object keys in sorted order.
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(text_of(co_await next_item(s.connection.incoming)),
                R"({"n":)" + std::to_string(i) + R"(,"t":"ping"})");
    auto binary = co_await next_item(s.connection.incoming);
    CO_ASSERT_TRUE(binary && !is_text(*binary));
    EXPECT_EQ(*std::get<BinaryItem>(*binary).bytes, (Bytes{0xFF, 1, 2, 3}));
    EXPECT_TRUE(send_command(s.connection.outgoing, {{"t", "pong"}}));
    {
      const std::string got = text_of(co_await next_item(c.incoming));
      EXPECT_EQ(got, R"({"t":"pong"})");
    }
  });
}

TEST_F(ConnectionTest, ServerWithAnotherKeyIsRefusedBeforeAnythingIsSent) {
  // The bits lie at the edges of the 32-byte key: bits 0 and 7 are the lowest and highest of byte
  // 0, and bit 255 is the highest of byte 31. A comparison that missed either end of the key would
  // let one of them through.
  for (int bit : {0, 7, 255}) {
    SCOPED_TRACE(bit);
    run_async(io, [&]() -> asio::awaitable<void> {
      // Empty means the server task has not finished yet; false means it finished without
      // receiving an item. The loop at the end needs that difference.
      std::optional<bool> server_got_item;
      asio::co_spawn(
          io,
          [&]() -> asio::awaitable<void> {
            auto a = co_await accept_secure_connection(co_await listener.accept(),
                                                       server.private_key, limits);
            EXPECT_TRUE(a.ok());  // the handshake itself completes
            auto got = co_await receive_until(a->connection.incoming);
            server_got_item = got.status == RecvStatus::item;
          },
          asio::detached);
      Endpoint pinned = endpoint();
      // For bit 255 this flips 0x80 in byte 31. The listener still uses its real key, so only the
      // client's expectation is wrong.
      pinned.server_key[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
      auto opened = co_await open_secure_connection(pinned, client.private_key, true, limits);
      EXPECT_FALSE(opened.connection);
      EXPECT_EQ(opened.failure, OpenFailure::not_authentic);
      EXPECT_EQ(open_failure_text(opened.failure, "Ошибка защищённого соединения"),
                "Не удалось подтвердить подлинность Lumeko. Обновите приложение.");
      // The server sees the end of the stream some time after the client has given up. Waiting
      // here also keeps the variables captured by reference alive until the server task has
      // written its answer.
      while (!server_got_item)
        co_await sleep_for(1ms);
      EXPECT_FALSE(*server_got_item);
    });
  }
}

// Starts from the default tweak and lets the function change it, so a row in the table names only
// the field that differs from a normal handshake.
HandshakeTweak tweak(void (*set)(HandshakeTweak&)) {
  HandshakeTweak t;
  set(t);
  return t;
}

// The 96 bytes of message 2 are a 32-byte ephemeral key, the encrypted static key of 32 + 16 bytes
// and a 16-byte tag over the empty payload. The client insists on exactly that size: one payload
// byte more (97) or one byte less (95) fails the opening.
TEST_F(ConnectionTest, HandshakeFailuresAndTheExactSizeOfMessageTwo) {
  const struct {
    const char* name;
    HandshakeTweak tweak;
    bool opens;
  } cases[] = {
      {"message 2 of exactly 96 bytes", {}, true},
      {"message 2 carrying a payload (97 bytes)", tweak([](auto& t) { t.payload = 1; }), false},
      {"message 2 one byte short (95 bytes)", tweak([](auto& t) { t.cut = 1; }), false},
      {"length field of 257", tweak([](auto& t) { t.length = 257; }), false},
      {"stream closed after message 1", tweak([](auto& t) { t.close_after_message_1 = true; }),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_async(io, [&]() -> asio::awaitable<void> {
      asio::co_spawn(
          io,
          [&]() -> asio::awaitable<void> {
            auto accepted = co_await listener.accept();  // (not inside braces: g++ 12)
            RawPeer p{std::move(accepted), {}};
            co_await p.handshake(server.private_key, c.tweak);
            co_await p.sees_close(2s);  // hold the stream open: only the client may end it
          },
          asio::detached);
      auto opened = co_await open_secure_connection(endpoint(), client.private_key, true, limits);
      EXPECT_EQ(opened.connection.has_value(), c.opens);
      // failure is compared only where the opening should fail; it has no meaning for a connection
      // that opened.
      if (!c.opens) {
        EXPECT_EQ(opened.failure, OpenFailure::handshake);
      }
    });
  }
}

// A frame is a two-byte length, high byte first, and then the ciphertext with its 16-byte tag. The
// lowest valid length is therefore 16, an empty plaintext, and the highest is 24016, for 24000
// bytes of plaintext. The table tries both limits and the values just outside them, 15 and 24017.
TEST_F(ConnectionTest, FrameLengthLimitsAndTamperedFrames) {
  // Takes the length apart from the body so that a row can state both. 24016 is 0x5DD0 and goes
  // out as 5D D0.
  const auto frame = [](std::uint16_t length, Bytes body) {
    Bytes f(2 + body.size());
    f[0] = static_cast<std::uint8_t>(length >> 8);
    f[1] = static_cast<std::uint8_t>(length);
    std::copy(body.begin(), body.end(), f.begin() + 2);
    return f;
  };
  // The bytes are made by a function because sealing needs the peer's transport keys, which exist
  // only once that row's connection is open.
  const struct {
    const char* name;
    std::function<Bytes(RawPeer&)> make;
    bool survives;
  } cases[] = {
      {"length 15", [&](RawPeer&) { return frame(15, Bytes(15)); }, false},
      {"length 24017", [&](RawPeer&) { return frame(24017, Bytes(24017)); }, false},
      {"tampered ciphertext",
       [&](RawPeer& p) {
         // The plaintext has 9 bytes, so the sealed form has 25: byte 3 lies in the ciphertext and
         // the last byte in the tag. The two tampered rows thus cover one part each.
         Bytes c = p.seal(as_bytes("{\"t\":\"x\"}"));
         c[3] ^= 1;
         return frame(static_cast<std::uint16_t>(c.size()), c);
       },
       false},
      {"tampered tag",
       [&](RawPeer& p) {
         Bytes c = p.seal(as_bytes("{\"t\":\"x\"}"));
         c.back() ^= 0x80;
         return frame(static_cast<std::uint16_t>(c.size()), c);
       },
       false},
      {"invalid UTF-8 text",
       [&](RawPeer& p) {
         // 0xC3 announces a two-byte character, but 0x28 cannot continue it. The frame is sealed
         // properly and decrypts, so it is the check of the text that ends the connection. Its
         // length is 3 + 16 = 19.
         return frame(19, p.seal(Bytes{'a', 0xC3, 0x28}));
       },
       false},
      {"keepalive of length 16", [&](RawPeer& p) { return frame(16, p.seal({})); }, true},
      {"full frame of length 24016",
       [&](RawPeer& p) { return frame(24016, p.seal(Bytes(24000, 'z'))); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_async(io, [&]() -> asio::awaitable<void> {
      auto [conn, peer] = co_await open_raw();
      const Bytes bad = c.make(peer);
      co_await asio::async_write(peer.socket, asio::buffer(bad), as_tuple_awaitable);
      if (c.survives) {
        // The text sent after the frame under test shows that the connection still works and that
        // the nonces of both sides still agree.
        const std::string after = "{\"t\":\"after\"}";
        co_await peer.send_text(after);
        auto first = co_await next_item(conn.incoming);
        // A keepalive produces no item, so "after" comes first in that row. The full frame does
        // produce one, and then its 24000 letters have to arrive ahead of "after".
        if (text_of(first) != "{\"t\":\"after\"}") {
          EXPECT_EQ(text_of(first), std::string(24000, 'z'));
          {
            const std::string got = text_of(co_await next_item(conn.incoming));
            EXPECT_EQ(got, "{\"t\":\"after\"}");
          }
        }
      } else {
        // A bad frame has three effects: the receiving queue ends, the stream to the peer is
        // closed, and the sending queue takes nothing more.
        EXPECT_EQ(co_await end_of(conn.incoming), RecvStatus::closed);
        EXPECT_TRUE(co_await peer.sees_close(2s));
        EXPECT_FALSE(send_command(conn.outgoing, {{"t", "late"}}));
      }
    });
  }
}

TEST_F(ConnectionTest, KeepalivesAfterSilenceAreEighteenByteFrames) {
  // Set before the opening because the limits are handed over there.
  limits.keepalive = 20ms;
  run_async(io, [&]() -> asio::awaitable<void> {
    auto [conn, peer] = co_await open_raw();
    for (int i = 0; i < 3; ++i) {
      auto raw = co_await peer.read_message();
      CO_ASSERT_TRUE(raw);
      // read_message returns the body without its two length bytes. An empty plaintext seals to
      // the 16-byte tag alone, which makes 18 bytes on the wire.
      EXPECT_EQ(raw->size() + 2, 18u);
      Bytes plain(0);
      // Nothing is written to plain, as the plaintext is empty. The call still matters beyond its
      // result: each successful decryption moves the receive nonce on, and skipping one would make
      // the following frames fail.
      EXPECT_EQ(peer.transport->receive.decrypt(*raw, plain.data()), noise::Failure::none);
    }
    // An item resets the wait: it goes out as soon as it is queued.
    EXPECT_TRUE(send_command(conn.outgoing, {{"t", "ping"}}));
    auto item = co_await peer.read_item_frame();
    CO_ASSERT_TRUE(item);
    EXPECT_EQ(std::string(item->begin(), item->end()), R"({"t":"ping"})");
  });
}

// Each row shortens one limit to 80 ms and has the server break it. In the idle row the client
// goes on sending keepalives every 20 ms, which does not help: what counts is the silence of the
// other side.
TEST_F(ConnectionTest, TimeLimitsEndTheConnection) {
  const struct {
    const char* name;
    std::function<void(NetLimits&)> set;
    std::function<asio::awaitable<void>(RawPeer&)> server;
  } cases[] = {
      {"idle: no frame at all",
       [](NetLimits& l) {
         l.idle = 80ms;
         l.keepalive = 20ms;
       },
       [](RawPeer&) -> asio::awaitable<void> { co_return; }},
      {"frame body never completes", [](NetLimits& l) { l.frame_body = 80ms; },
       [](RawPeer& p) -> asio::awaitable<void> {
         // The length field announces 100 bytes, but only three follow. The frame has begun, so
         // the limit for its body applies.
         const Bytes half{0, 100, 1, 2, 3};
         co_await asio::async_write(p.socket, asio::buffer(half), as_tuple_awaitable);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Back to the defaults for each row; otherwise the short idle limit of the first row would
    // still hold in the second and could end the connection in place of the body limit.
    limits = fast_limits();
    c.set(limits);
    run_async(io, [&]() -> asio::awaitable<void> {
      // The clock starts before the opening, so the measured time covers the whole limit. The
      // lower bound shows that the connection did not end early for another reason.
      const auto start = std::chrono::steady_clock::now();
      auto [conn, peer] = co_await open_raw();
      co_await c.server(peer);
      EXPECT_EQ(co_await end_of(conn.incoming, 3s), RecvStatus::closed);
      EXPECT_GE(std::chrono::steady_clock::now() - start, 80ms);
      EXPECT_TRUE(co_await peer.sees_close(2s));
    });
  }
}

TEST_F(ConnectionTest, StalledWriteEndsTheConnection) {
  limits.frame_write = 100ms;
  asio::socket_base::receive_buffer_size small(4096);
  // Set on the listening socket before any client connects, since accepted sockets take the size
  // over from it. With a small receive buffer, less data is needed before the client's writes
  // stall.
  listener.acceptor.set_option(small);
  run_async(io, [&]() -> asio::awaitable<void> {
    auto [conn, peer] = co_await open_raw();  // the peer never reads again
    // 23999 bytes and the marker byte make 24000, the largest plaintext that fits one frame.
    const Bytes chunk(23999, 0x55);
    for (int sent = 0;; ++sent) {
      // The queue takes items until it is full, then send_item waits for room. When the write
      // limit ends the connection, the waiting call returns with its item, and that is the way out
      // of the loop.
      auto back = co_await send_item(conn.outgoing, make_binary_item(chunk));
      if (back) break;                // the connection ended
      CO_ASSERT_TRUE(sent < 100000);  // the writer must give up
    }
    EXPECT_EQ(co_await end_of(conn.incoming), RecvStatus::closed);
  });
}

// Destroying the connection object does not cut the stream at once. The 50 commands queued before
// it arrive in order, and only then does the server see the end.
TEST_F(ConnectionTest, DroppingTheConnectionWritesWhatWasQueuedThenCloses) {
  run_async(io, [&]() -> asio::awaitable<void> {
    auto [c, s] = co_await open_pair();
    for (int i = 0; i < 50; ++i)
      EXPECT_TRUE(send_command(c.outgoing, {{"t", "x"}, {"i", i}}));
    { Connection gone = std::move(c); }
    for (int i = 0; i < 50; ++i)
      EXPECT_EQ(text_of(co_await next_item(s.connection.incoming)),
                R"({"i":)" + std::to_string(i) + R"(,"t":"x"})");
    EXPECT_EQ(co_await end_of(s.connection.incoming), RecvStatus::closed);
  });
}

// The session dropped its reading end first and the server's next item found
// nobody: what the session queues on its way out still reaches the server.
// (The pause gives the reading half the time to run into the missing reader;
// the outcome must not depend on it.)
TEST_F(ConnectionTest, AReaderThatWentAwayStillLetsTheQueuedItemsOut) {
  run_async(io, [&]() -> asio::awaitable<void> {
    auto [c, s] = co_await open_pair();
    { WireReceiver gone = std::move(c.incoming); }
    // The server's items find no reader at the client. That ends the client's reading half but
    // must not take the writing half with it.
    for (int i = 0; i < 3; ++i)
      EXPECT_TRUE(send_command(s.connection.outgoing, {{"i", i}}));
    co_await sleep_for(100ms);
    EXPECT_TRUE(send_command(c.outgoing, {{"t", "logout"}}));
    // Letting go of the last sender tells the connection task that nothing more will come, so it
    // writes what is queued and closes.
    c.outgoing.reset();
    EXPECT_EQ(text_of(co_await next_item(s.connection.incoming)), R"({"t":"logout"})");
    EXPECT_EQ(co_await end_of(s.connection.incoming), RecvStatus::closed);
  });
}

TEST_F(ConnectionTest, ALentSenderKeepsTheConnectionOpen) {
  run_async(io, [&]() -> asio::awaitable<void> {
    auto [c, s] = co_await open_pair();
    // The copy shares the queue with the original. The connection stays open for as long as one of
    // the senders exists, even after the connection object itself is gone.
    WireSender lent = c.outgoing;
    { Connection gone = std::move(c); }
    // Gives the connection task time to close, should it wrongly take the dropped object for the
    // end.
    co_await sleep_for(30ms);
    EXPECT_TRUE(send_command(lent, {{"t", "still"}}));
    {
      const std::string got = text_of(co_await next_item(s.connection.incoming));
      EXPECT_EQ(got, R"({"t":"still"})");
    }
    // The last sender goes here, and now the closure has to follow.
    lent.reset();
    EXPECT_EQ(co_await end_of(s.connection.incoming), RecvStatus::closed);
  });
}

TEST_F(ConnectionTest, ThePeersEndShowsAsClosedQueuesAfterTheQueuedItems) {
  run_async(io, [&]() -> asio::awaitable<void> {
    auto [c, s] = co_await open_pair();
    for (int i = 0; i < 5; ++i)
      EXPECT_TRUE(send_command(s.connection.outgoing, {{"i", i}}));
    { AcceptedConnection gone = std::move(s); }
    // By the time of the first read the stream is already gone, so the five items can only come
    // from the queue. A closure must not discard what was received before it.
    co_await sleep_for(50ms);  // everything has arrived and the stream has closed
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(text_of(co_await next_item(c.incoming)), R"({"i":)" + std::to_string(i) + "}");
    EXPECT_EQ(co_await end_of(c.incoming), RecvStatus::closed);
    // After the end the two ways of sending report failure differently: send_command returns
    // false, and send_item hands the item back, so its result is set.
    EXPECT_FALSE(send_command(c.outgoing, {{"t", "late"}}));
    EXPECT_TRUE(co_await send_item(c.outgoing, WireItem{std::string("late")}));
  });
}

TEST_F(ConnectionTest, OversizedOutgoingItemsEndTheConnection) {
  // Every item is one byte over its limit. The binary one is 24000 bytes plus the marker, the
  // plain text is 24001 where one frame holds 24000, and the card exceeds the 120000 bytes allowed
  // for a text that may be cut into fragments.
  const struct {
    const char* name;
    WireItem item;
  } cases[] = {
      {"binary of 24001 bytes", make_binary_item(Bytes(24000, 1))},
      {"text of 24001 bytes that may not be cut", WireItem{std::string(24001, 'a')}},
      {"card of 120001 bytes", WireItem{card_text(120001)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_async(io, [&]() -> asio::awaitable<void> {
      auto [conn, s] = co_await open_pair();
      EXPECT_TRUE(send_command(conn.outgoing, {{"t", "before"}}));
      // Queueing succeeds, as the size is not checked at this point. The connection ends when the
      // writer reaches the item, which is why "before" still gets through.
      EXPECT_FALSE(co_await send_item(conn.outgoing, c.item));
      EXPECT_TRUE(send_command(conn.outgoing, {{"t", "behind"}}));
      {
        const std::string got = text_of(co_await next_item(s.connection.incoming));
        EXPECT_EQ(got, R"({"t":"before"})");
      }
      EXPECT_EQ(co_await end_of(s.connection.incoming), RecvStatus::closed);
      EXPECT_EQ(co_await end_of(conn.incoming), RecvStatus::closed);
    });
  }
}

TEST_F(ConnectionTest, FragmentedCardsTravelBothWays) {
  run_async(io, [&]() -> asio::awaitable<void> {
    auto [c, s] = co_await open_pair();
    // The smallest card that needs cutting and the largest one allowed. A fragment carries 23999
    // bytes of text after its marker, so 24001 bytes travel as one fragment and a rest of 2 bytes.
    for (std::size_t size : {24001u, 120000u}) {
      const std::string card = card_text(size);
      EXPECT_FALSE(co_await send_item(c.outgoing, WireItem{card}));
      EXPECT_EQ(text_of(co_await next_item(s.connection.incoming)), card);
      EXPECT_FALSE(co_await send_item(s.connection.outgoing, WireItem{card}));
      EXPECT_EQ(text_of(co_await next_item(c.incoming)), card);
    }
  });
}

TEST_F(ConnectionTest, FragmentsOnTheWireAndKeepalivesBetweenThem) {
  run_async(io, [&]() -> asio::awaitable<void> {
    auto [conn, peer] = co_await open_raw();
    // What the client writes for a 120000-byte card: five fragments and 5 bytes.
    const std::string card = card_text(120000);
    EXPECT_FALSE(co_await send_item(conn.outgoing, WireItem{card}));
    std::string joined;
    for (int k = 0; k < 5; ++k) {
      auto f = co_await peer.read_item_frame();
      CO_ASSERT_TRUE(f);
      // A fragment fills its frame: the marker 0xFE and 23999 bytes of text. Five of them carry
      // 119995 bytes and leave 5 for the last frame.
      CO_ASSERT_TRUE(f->size() == 24000u);
      EXPECT_EQ(f->front(), 0xFE);
      joined.append(f->begin() + 1, f->end());
    }
    auto last = co_await peer.read_item_frame();
    CO_ASSERT_TRUE(last);
    // The last piece has no marker. A frame that begins without 0xFE is what completes the item.
    EXPECT_EQ(last->size(), 5u);
    joined.append(last->begin(), last->end());
    EXPECT_EQ(joined, card);
    // The same cut the other way, with keepalives between the pieces.
    for (int k = 0; k < 5; ++k) {
      // Filling the whole piece with 0xFE sets the marker in byte 0; the copy then overwrites the
      // other 23999 bytes. For k = 4 it takes the text from 95996 up to 119995.
      Bytes piece(24000, 0xFE);
      std::copy_n(card.begin() + k * 23999, 23999, piece.begin() + 1);
      co_await peer.send_frame(piece);
      // An empty frame is a keepalive. Between two fragments it must neither end the collected
      // text nor add to it.
      co_await peer.send_frame({});
    }
    co_await peer.send_text(std::string_view(card).substr(5 * 23999));
    EXPECT_EQ(text_of(co_await next_item(conn.incoming)), card);
    // A sixth fragment ends the connection.
    for (int k = 0; k < 6; ++k)
      co_await peer.send_frame(Bytes(24000, 0xFE));
    // Five fragments are the most that fit: a sixth would bring the text to 143994 bytes, beyond
    // the limit of 120000. The reader stops there without waiting for a last piece.
    EXPECT_EQ(co_await end_of(conn.incoming), RecvStatus::closed);
  });
}

TEST_F(ConnectionTest, ASlowConsumerHoldsTheReaderBack) {
  run_async(io, [&]() -> asio::awaitable<void> {
    auto [c, s] = co_await open_pair();
    // Has to stay above queue_slots, or the queue could never fill and the reader would have
    // nothing to hold back.
    constexpr int total = 1200;
    asio::co_spawn(
        io,
        [&s]() -> asio::awaitable<void> {
          for (int i = 0; i < total; ++i)
            EXPECT_FALSE(co_await send_item(s.connection.outgoing, WireItem{std::to_string(i)}));
        },
        asio::detached);
    // The queue fills to its last slot and the reader waits there.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    // Only looks at the size and takes nothing, so the queue can do nothing but grow. The deadline
    // keeps the test from hanging if it stays short.
    while (c.incoming.size() < queue_slots && std::chrono::steady_clock::now() < give_up)
      co_await sleep_for(5ms);
    // Time for the reader to push past the limit, if it did not wait.
    co_await sleep_for(20ms);
    EXPECT_EQ(c.incoming.size(), queue_slots);
    // Once items are taken the reader goes on, and the full sequence has to arrive in order:
    // holding back must not lose or repeat an item.
    for (int i = 0; i < total; ++i)
      EXPECT_EQ(text_of(co_await next_item(c.incoming)), std::to_string(i));
  });
}

TEST_F(ConnectionTest, ReceivingTextsAndDeadlines) {
  run_async(io, [&]() -> asio::awaitable<void> {
    auto [c, s] = co_await open_pair();
    // A deadline on a quiet connection.
    auto quiet = co_await recv_item_until(c.incoming, std::chrono::steady_clock::now() + 30ms);
    // A deadline that passes leaves the connection open, as the exchange that follows shows.
    EXPECT_EQ(quiet.status, RecvStatus::timed_out);
    EXPECT_TRUE(send_command(s.connection.outgoing, {{"t", "ok"}}));
    const auto ok = co_await recv_text(c.incoming);
    EXPECT_EQ(ok.value_or(""), R"({"t":"ok"})");
    auto text = co_await recv_text_until(c.incoming, std::chrono::steady_clock::now() + 30ms);
    EXPECT_EQ(text.status, RecvStatus::timed_out);
    // A binary item where a text is due reads as the closure.
    const Bytes nine{9};
    EXPECT_FALSE(co_await send_item(s.connection.outgoing, make_binary_item(nine)));
    auto none = co_await recv_text(c.incoming);
    EXPECT_FALSE(none);
  });
}

// The status tells which limit came first: the 3 s deadline would give timed_out, while the idle
// limit of 60 ms ends the connection and gives closed.
TEST_F(ConnectionTest, TheIdleLimitComesBeforeALongerDeadline) {
  limits.idle = 60ms;
  limits.keepalive = 1s;  // neither side sends keepalives in time
  run_async(io, [&]() -> asio::awaitable<void> {
    auto [c, s] = co_await open_pair();
    auto got = co_await recv_item_until(c.incoming, std::chrono::steady_clock::now() + 3s);
    EXPECT_EQ(got.status, RecvStatus::closed);
  });
}

// [SECTION] connecting

TEST_F(ConnectionTest, RefusedEverywhereGivesTheUnreachableTextAfterThreeAttempts) {
  // A listener is opened just to learn a free port and is closed again at the end of the block, so
  // connections to that port are refused.
  std::uint16_t port;
  {
    Listener closed(io);
    port = closed.port();
  }
  limits.retry_pause_min = 40ms;
  // The random part is taken modulo the spread, so a spread of 1 adds nothing and each pause is
  // exactly 40 ms. Three attempts have two pauses between them, at least 80 ms.
  limits.retry_pause_spread_ms = 1;
  run_async(io, [&]() -> asio::awaitable<void> {
    const auto start = std::chrono::steady_clock::now();
    auto socket = co_await connect_with_retries(endpoint_for(port, server.public_key), limits);
    CO_ASSERT_TRUE(!socket.ok());
    EXPECT_EQ(socket.error(), "Lumeko временно недоступен");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 80ms);  // two pauses
    // The same refusal seen through the full opening, where it has to be reported as unreachable
    // and not as a failed handshake.
    auto opened = co_await open_secure_connection(endpoint_for(port, server.public_key),
                                                  client.private_key, true, limits);
    EXPECT_EQ(opened.failure, OpenFailure::unreachable);
  });
}

TEST_F(ConnectionTest, AHangingAttemptIsAbandonedAndTheNextOneConnects) {
  Listener full(io, 0);  // an accept queue of one
  tcp::socket filler(io);
  // Takes the only place in the accept queue. The client's first attempt then gets no answer at
  // all, which differs from a refusal: it would hang until a limit ends it.
  filler.connect(full.acceptor.local_endpoint());
  limits.connect_attempt = 150ms;
  run_async(io, [&]() -> asio::awaitable<void> {
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          co_await sleep_for(50ms);
          // Removes the filler at 50 ms. Attempt 1 does not profit from it, since its SYN has
          // already been dropped; attempt 2 finds room.
          auto first = co_await full.accept();  // frees the queue during attempt 1
          auto second = co_await full.accept();
          // Keeps both accepted sockets open while the client's side is checked.
          co_await sleep_for(1500ms);
        },
        asio::detached);
    const auto start = std::chrono::steady_clock::now();
    auto socket =
        co_await connect_with_retries(endpoint_for(full.port(), server.public_key), limits);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(socket.ok());
    EXPECT_GE(took, 150ms);  // attempt 1 ran into its limit
    EXPECT_LT(took, 900ms);  // well before the kernel would have retried its SYN
  });
}

TEST_F(ConnectionTest, NamesAndBracketedIpv6LiteralsAreResolved) {
  const struct {
    // host is what the endpoint text would name and bind is where the listener really is. The IPv6
    // address has to work with and without its brackets.
    std::string host;
    std::string bind;
  } cases[] = {{"localhost", "127.0.0.1"}, {"[::1]", "::1"}, {"::1", "::1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    asio::error_code ec;
    tcp::acceptor acceptor(io);
    tcp::endpoint at(asio::ip::make_address(c.bind), 0);
    acceptor.open(at.protocol(), ec);
    if (!ec) acceptor.bind(at, ec);
    // A machine without IPv6 fails to open or bind here. Skipping leaves the whole test, so the
    // localhost row comes first and has run by then.
    if (ec) GTEST_SKIP() << "no " << c.bind << " here";
    acceptor.listen();
    run_async(io, [&]() -> asio::awaitable<void> {
      auto endpoint = endpoint_for(acceptor.local_endpoint().port(), server.public_key, c.host);
      // No one calls accept: the system completes connections to a listening socket by itself, and
      // that is enough for the connect to succeed.
      auto socket = co_await connect_with_retries(endpoint, limits);
      EXPECT_TRUE(socket.ok());
    });
  }
}

}  // namespace
}  // namespace lumeko

namespace lumeko {
namespace {

using namespace testing_support;

// The program's own run time: three workers, connections on strands, and the
// test thread in the role of the UI thread that only polls and pushes.
TEST(ConnectionRuntime, ThreeWorkersCarryTrafficPushedFromAnotherThread) {
  // Declared first and so destroyed last, after the listener and connections that use its
  // io_context.
  Runtime runtime;
  auto& io = io_context_of(runtime);
  Listener listener(io);
  const auto server = new_keys(), client = new_keys();
  // The promises carry the finished connections from the worker threads to the test thread, which
  // blocks on them below.
  std::promise<AcceptedConnection> accepted;
  std::promise<Connection> opened;
  // Several threads run the io_context, so each task gets a strand of its own; its steps then
  // never run at the same time on two workers.
  asio::co_spawn(
      asio::make_strand(io),
      [&]() -> asio::awaitable<void> {
        auto socket = co_await listener.accept();
        auto a = co_await accept_secure_connection(std::move(socket), server.private_key);
        accepted.set_value(std::move(*a));
      },
      asio::detached);
  asio::co_spawn(
      asio::make_strand(io),
      [&]() -> asio::awaitable<void> {
        auto o = co_await open_secure_connection(endpoint_for(listener.port(), server.public_key),
                                                 client.private_key, true);
        opened.set_value(std::move(*o.connection));
      },
      asio::detached);
  auto s = accepted.get_future().get();
  auto c = opened.get_future().get();
  // The server echoes every item back from a task of its own.
  asio::co_spawn(
      asio::make_strand(io),
      [&s]() -> asio::awaitable<void> {
        for (;;) {
          auto got = co_await receive_until(s.connection.incoming);
          if (got.status != RecvStatus::item) co_return;
          if (co_await send_item(s.connection.outgoing, std::move(*got.value))) co_return;
        }
      },
      asio::detached);
  constexpr int total = 3000;
  std::thread pusher([&c] {
    // i moves on only when the command was accepted, so a full queue leads to another try with the
    // same number and no gap in the sequence.
    for (int i = 0; i < total;) {
      if (send_command(c.outgoing, {{"i", i}})) {
        ++i;
      } else {
        std::this_thread::yield();  // full: the UI would try again next frame
      }
    }
  });
  int next = 0;
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (next < total && std::chrono::steady_clock::now() < give_up) {
    std::optional<WireItem> item;
    // try_take does not wait. It tells an empty queue from a closed one: empty means trying again
    // shortly, closed means the echo can no longer arrive.
    const auto status = c.incoming.try_take(item);
    ASSERT_NE(status, TakeStatus::closed);
    if (status == TakeStatus::empty) {
      std::this_thread::sleep_for(100us);
      continue;
    }
    // Each number passes through four queues and comes back; comparing with next catches a lost,
    // repeated or reordered item.
    ASSERT_EQ(text_of(item), R"({"i":)" + std::to_string(next) + "}");
    ++next;
  }
  pusher.join();
  EXPECT_EQ(next, total);
}

}  // namespace
}  // namespace lumeko
