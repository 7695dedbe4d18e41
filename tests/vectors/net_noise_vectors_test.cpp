// Our Noise against the published XX_25519_ChaChaPoly_BLAKE2s vectors of three
// independent implementations: every handshake and transport message byte for
// byte in both roles, and the handshake hash.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "net/noise.h"
#include "records/encoding.h"
#include "tests/support/vectors.h"

namespace lumeko::noise {
namespace {

// source labels a failure with the file name and the entry's place in it, such as "snow.txt #12".
struct Vector {
  std::string source;
  nlohmann::json data;
};

std::vector<Vector> load_vectors() {
  std::vector<Vector> out;
  for (const char* file :
       {"cacophony.txt", "snow.txt", "noise-c-basic.txt", "XX_25519_ChaChaPoly_BLAKE2s.json"}) {
    const std::string text = testing_support::read_vector_file(std::string("noise/") + file);
    // A file that reads as empty is passed over; the test itself insists that at least one vector
    // was found in total.
    if (text.empty()) continue;
    auto all = nlohmann::json::parse(text);
    int index = 0;
    for (const auto& v : all["vectors"]) {
      // Counted before the filters, so the number is the place in the file and not among the kept
      // vectors.
      ++index;
      // The files do not agree on the field that carries the protocol name, so both spellings are
      // accepted.
      const std::string name = v.contains("protocol_name") ? v["protocol_name"] : v["name"];
      if (name != protocol_name) continue;
      // settings() passes no pre-shared keys, so vectors that need them cannot be replayed here.
      if (v.contains("init_psks") && !v["init_psks"].empty()) continue;
      out.push_back({std::string(file) + " #" + std::to_string(index), v});
    }
  }
  return out;
}

Bytes hex(const nlohmann::json& v) {
  // value() throws on malformed hex, which fails the test instead of comparing garbage.
  return from_hex(v.get<std::string>()).value();
}

SecretKey key(const nlohmann::json& v) {
  Bytes b = hex(v);
  EXPECT_EQ(b.size(), key_size);
  return SecretKey(std::span<const std::uint8_t, key_size>(b.data(), key_size));
}

// side is the prefix of the JSON fields: "init" reads init_static, init_ephemeral and
// init_prologue. The ephemeral key is fixed because a random one would change every ciphertext.
HandshakeSettings settings(const nlohmann::json& v, const std::string& side, Role role) {
  HandshakeSettings s;
  s.role = role;
  s.static_key = key(v[side + "_static"]);
  s.fixed_ephemeral = key(v[side + "_ephemeral"]);
  s.prologue = hex(v[side + "_prologue"]);
  return s;
}

TEST(NoiseVectors, EveryXxVectorReproducedByteForByte) {
  const auto vectors = load_vectors();
  ASSERT_FALSE(vectors.empty()) << "no vectors found under " << testing_support::vectors_dir();
  for (const auto& [source, v] : vectors) {
    SCOPED_TRACE(source);
    HandshakeState initiator(settings(v, "init", Role::initiator));
    HandshakeState responder(settings(v, "resp", Role::responder));
    const auto& messages = v["messages"];
    // The XX pattern has three handshake messages; the ones after them are transport messages.
    ASSERT_GE(messages.size(), 3u);
    std::optional<TransportState> ti, tr;
    for (std::size_t i = 0; i < messages.size(); ++i) {
      SCOPED_TRACE("message " + std::to_string(i));
      const Bytes payload = hex(messages[i]["payload"]);
      const Bytes expected = hex(messages[i]["ciphertext"]);
      // The sides take turns from the first message to the last, so 0, 2 and 4 come from the
      // initiator, in the transport phase too.
      const bool from_initiator = i % 2 == 0;
      // The spare 64 bytes leave room for output longer than expected, which then shows up in the
      // comparison.
      Bytes produced(expected.size() + 64);
      Bytes received;
      if (i < 3) {
        HandshakeState& writer = from_initiator ? initiator : responder;
        HandshakeState& reader = from_initiator ? responder : initiator;
        std::size_t n = 0;
        ASSERT_EQ(writer.write_message(payload, produced, n), Failure::none);
        produced.resize(n);
        EXPECT_EQ(to_hex(produced), to_hex(expected));
        // The reader gets the published bytes and not the ones just produced, so each role is
        // tested on its own and two matching mistakes cannot hide each other.
        ASSERT_EQ(reader.read_message(expected, received), Failure::none);
        EXPECT_EQ(to_hex(received), to_hex(payload));
        if (i == 2) {
          ASSERT_TRUE(initiator.finished() && responder.finished());
          // XX sends both static keys during the handshake, so each side must now know the
          // other's.
          EXPECT_EQ(initiator.remote_static(), public_key_of(key(v["resp_static"])));
          EXPECT_EQ(responder.remote_static(), public_key_of(key(v["init_static"])));
          // into_transport consumes the handshake states, so they are not touched after this. The
          // transport branch below relies on ti and tr being set here.
          ti = std::move(initiator).into_transport();
          tr = std::move(responder).into_transport();
          EXPECT_EQ(ti->handshake_hash, tr->handshake_hash);
          if (v.contains("handshake_hash")) {
            EXPECT_EQ(to_hex(ti->handshake_hash), v["handshake_hash"].get<std::string>());
          }
        }
      } else {
        // Each direction has its own cipher: what the initiator sends is opened by the responder's
        // receive state. Both count messages for their nonces, so the vectors must be played in
        // order.
        CipherState& send = from_initiator ? ti->send : tr->send;
        CipherState& receive = from_initiator ? tr->receive : ti->receive;
        // The ciphertext is the payload plus a 16-byte tag: 10 bytes become 26.
        produced.resize(payload.size() + tag_size);
        ASSERT_EQ(send.encrypt(payload, produced.data()), Failure::none);
        EXPECT_EQ(to_hex(produced), to_hex(expected));
        received.resize(expected.size() - tag_size);
        ASSERT_EQ(receive.decrypt(expected, received.data()), Failure::none);
        EXPECT_EQ(to_hex(received), to_hex(payload));
      }
    }
  }
}

// The building blocks against the BLAKE2 reference answers.
TEST(NoiseVectors, Blake2sKnownAnswers) {
  const std::string text = testing_support::read_vector_file("blake2s/blake2s-kat.json");
  ASSERT_FALSE(text.empty());
  int checked = 0;
  for (const auto& v : nlohmann::json::parse(text)) {
    // blake2s is called without a key here, so the keyed answers do not apply.
    if (!v["key"].get<std::string>().empty()) continue;
    EXPECT_EQ(to_hex(blake2s(hex(v["in"]))), v["out"].get<std::string>());
    ++checked;
  }
  // Fails when the filter left nothing to compare.
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace lumeko::noise
