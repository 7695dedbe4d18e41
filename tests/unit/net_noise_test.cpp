/*
 * Exercises the Noise code without any network: its HMAC against OpenSSL, then handshakes between
 * two states held in memory. A handshake takes three messages, written in turn by the initiator,
 * the responder and the initiator again, after which both states turn into a pair of ciphers. The
 * remaining tests feed in altered, cut, repeated or untimely messages and check both the reported
 * failure and that the state can still be used where it should be.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "net/noise.h"
#include "records/encoding.h"

namespace lumeko::noise {
namespace {

// Bytes that differ from their neighbours, so a shifted or swapped range shows up. Values wrap at
// 256: with seed 3 the first are 3, 34, 65, and index 9 gives 282 - 256 = 26.
Bytes pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i)
    b[i] = static_cast<std::uint8_t>(seed + i * 31);
  return b;
}

// Our HMAC against OpenSSL's own HMAC over the same BLAKE2s.
TEST(Noise, HmacBlake2sMatchesOpenSsl) {
  // 64 is the block size of BLAKE2s. HMAC pads keys up to that size and hashes longer ones first,
  // so 63, 64 and 65 cover the change from one to the other.
  for (std::size_t key_size : {0u, 1u, 32u, 63u, 64u, 65u, 200u}) {
    for (std::size_t size : {0u, 1u, 64u, 1000u}) {
      const Bytes key = pattern(key_size, 3), data = pattern(size, 9);
      unsigned char expected[32];
      unsigned int n = 0;
      // An empty vector may return a null pointer, so OpenSSL gets the address of a real byte
      // together with a length of zero.
      static const unsigned char none[1] = {0};
      ASSERT_NE(
          HMAC(EVP_blake2s256(), key.empty() ? none : key.data(), static_cast<int>(key.size()),
               data.empty() ? none : data.data(), data.size(), expected, &n),
          nullptr);
      ASSERT_EQ(n, 32u);
      // Split input gives the same as one piece.
      const std::size_t half = size / 2;
      const Hash ours =
          hmac_blake2s(key, std::span(data).first(half), std::span(data).subspan(half));
      EXPECT_EQ(to_hex(ours), to_hex(std::span<const std::uint8_t>(expected, 32)))
          << key_size << " " << size;
    }
  }
}

// Both ends of one handshake. Calls alternate between write() and a read on reader(); reader()
// depends on the last write, so it has meaning only after the first one.
struct Pair {
  Pair() {
    HandshakeSettings a, b;
    a.role = Role::initiator;
    a.static_key = generate_keypair()->private_key;
    b.role = Role::responder;
    b.static_key = generate_keypair()->private_key;
    // Kept so that tests can compare the key each side learned with the one the other side really
    // has.
    init_key = a.static_key;
    resp_key = b.static_key;
    initiator.emplace(a);
    responder.emplace(b);
  }
  // Writes the next message of whichever side's turn it is.
  Bytes write(std::span<const std::uint8_t> payload = {}) {
    HandshakeState& w = initiator->my_turn() ? *initiator : *responder;
    // Noted before writing, because the turn passes on with the message and my_turn() would then
    // no longer tell who wrote it.
    last_writer = &w;
    // More than the largest message, 96 bytes; cut to the written size afterwards.
    Bytes out(256);
    std::size_t n = 0;
    EXPECT_EQ(w.write_message(payload, out, n), Failure::none);
    out.resize(n);
    return out;
  }
  HandshakeState& reader() { return last_writer == &*initiator ? *responder : *initiator; }
  HandshakeState* last_writer = nullptr;
  SecretKey init_key, resp_key;
  std::optional<HandshakeState> initiator, responder;
};

TEST(Noise, HandshakeBetweenOurRolesAndTransportBothWays) {
  Pair p;
  Bytes payload;
  // Message 1 is a bare 32-byte ephemeral key. Message 2 adds an encrypted static key (48) and a
  // tag (16), and message 3 has only those two parts, 64 bytes.
  const std::size_t sizes[] = {32, 96, 64};
  for (std::size_t size : sizes) {
    Bytes m = p.write();
    EXPECT_EQ(m.size(), size);
    ASSERT_EQ(p.reader().read_message(m, payload), Failure::none);
    EXPECT_TRUE(payload.empty());
  }
  ASSERT_TRUE(p.initiator->finished() && p.responder->finished());
  // Read before into_transport, which takes the handshake states over.
  EXPECT_EQ(p.initiator->remote_static(), public_key_of(p.resp_key));
  EXPECT_EQ(p.responder->remote_static(), public_key_of(p.init_key));
  auto ti = std::move(*p.initiator).into_transport();
  auto tr = std::move(*p.responder).into_transport();
  EXPECT_EQ(ti.handshake_hash, tr.handshake_hash);
  for (int round = 0; round < 3; ++round) {
    // Pointers and not copies: the nonces have to advance in the ciphers themselves, as the counts
    // at the end are read from there.
    for (auto [send, receive] :
         {std::pair{&ti.send, &tr.receive}, std::pair{&tr.send, &ti.receive}}) {
      Bytes buffer = pattern(1000 + round, 5);
      const Bytes plain = buffer;
      buffer.resize(plain.size() + tag_size);
      ASSERT_EQ(send->encrypt(std::span(buffer).first(plain.size()), buffer.data()),
                Failure::none);  // in place
      Bytes back(plain.size());
      ASSERT_EQ(receive->decrypt(buffer, back.data()), Failure::none);
      EXPECT_EQ(back, plain);
    }
  }
  // Three rounds with one message in each direction, counted separately for sending and receiving.
  EXPECT_EQ(ti.send.nonce(), 3u);
  EXPECT_EQ(ti.receive.nonce(), 3u);
}

TEST(Noise, TamperedHandshakeMessagesFailAndLeaveTheStateUsable) {
  Pair p;
  Bytes payload;
  for (int step = 0; step < 3; ++step) {
    const Bytes m = p.write();
    if (step > 0) {  // message 1 is unauthenticated by design
      // Steps of 7 reach all parts of a message: 14 altered copies of the 96 bytes and 10 of the
      // 64.
      for (std::size_t i = 0; i < m.size(); i += 7) {
        Bytes bad = m;
        bad[i] ^= 0x01;
        EXPECT_NE(p.reader().read_message(bad, payload), Failure::none) << step << " " << i;
      }
      Bytes cut(m.begin(), m.end() - 1);
      EXPECT_EQ(p.reader().read_message(cut, payload), Failure::short_message);
    }
    // The same state now accepts the genuine message, so the failed reads before it left no trace
    // in the keys or the turn.
    ASSERT_EQ(p.reader().read_message(m, payload), Failure::none) << step;
  }
}

TEST(Noise, LowOrderEphemeralKeysAreRefused) {
  {
    Pair p;
    Bytes payload;
    Bytes m1(32, 0);  // the identity point as the initiator's ephemeral key
    // Reading message 1 only stores the key. The first key agreement happens when the reply is
    // written, so the failure shows up there.
    ASSERT_EQ(p.responder->read_message(m1, payload), Failure::none);
    Bytes out(256);
    std::size_t n = 0;
    EXPECT_EQ(p.responder->write_message({}, out, n), Failure::bad_key);
  }
  {
    Pair p;
    Bytes payload;
    Bytes m1 = p.write();
    ASSERT_EQ(p.responder->read_message(m1, payload), Failure::none);
    Bytes m2 = p.write();
    // Here the initiator already has its own ephemeral key, so the agreement fails during the read
    // itself.
    std::fill(m2.begin(), m2.begin() + 32, 0);
    EXPECT_EQ(p.initiator->read_message(m2, payload), Failure::bad_key);
  }
}

TEST(Noise, MessagesOutOfTurnAreRefused) {
  Pair p;
  Bytes payload, out(256);
  std::size_t n = 0;
  EXPECT_EQ(p.initiator->read_message(Bytes(32), payload), Failure::out_of_turn);
  EXPECT_EQ(p.responder->write_message({}, out, n), Failure::out_of_turn);
  // It is the initiator's turn, so the missing byte is the only obstacle: message 1 needs 32 and
  // the buffer has 31.
  EXPECT_EQ(p.initiator->write_message({}, std::span(out).first(31), n), Failure::buffer);
}

TEST(Noise, TamperedTransportMessageFailsWithoutUsingTheNonce) {
  Pair p;
  Bytes payload;
  for (int i = 0; i < 3; ++i) {
    const Bytes m = p.write();
    ASSERT_EQ(p.reader().read_message(m, payload), Failure::none);
  }
  auto ti = std::move(*p.initiator).into_transport();
  auto tr = std::move(*p.responder).into_transport();
  const Bytes plain = pattern(100, 1);
  Bytes c(plain.size() + tag_size), back(plain.size());
  ASSERT_EQ(ti.send.encrypt(plain, c.data()), Failure::none);
  // The ciphertext has 116 bytes: 0, 50 and 99 lie in the encrypted data, 100 and 115 are the
  // first and last byte of the tag.
  for (std::size_t i : {0u, 50u, 99u, 100u, 115u}) {
    Bytes bad = c;
    bad[i] ^= 0x80;
    EXPECT_EQ(tr.receive.decrypt(bad, back.data()), Failure::decrypt) << i;
  }
  // Shorter than a tag, so there is nothing that could be checked.
  EXPECT_EQ(tr.receive.decrypt(std::span(c).first(15), back.data()), Failure::decrypt);
  // Failed messages must not use up a nonce, or the genuine one, sealed with nonce 0, could no
  // longer be opened. After that success the nonce is 1, which is why the replay fails.
  EXPECT_EQ(tr.receive.nonce(), 0u);
  ASSERT_EQ(tr.receive.decrypt(c, back.data()), Failure::none);
  EXPECT_EQ(back, plain);
  // A replay of the same message no longer authenticates.
  EXPECT_EQ(tr.receive.decrypt(c, back.data()), Failure::decrypt);
}

}  // namespace
}  // namespace lumeko::noise
