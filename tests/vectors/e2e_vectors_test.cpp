// HKDF-SHA-256 and the Ed25519 checks of key bundles against public vectors.
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>

#include "e2e/e2e.h"
#include "tests/support/vectors.h"

namespace lumeko::e2e {
namespace {

nlohmann::json load(const char* relative) {
  // With exceptions turned off, bad JSON gives a discarded value; the first at() on it throws and
  // fails the test.
  return nlohmann::json::parse(testing_support::read_vector_file(relative), nullptr, false);
}

// Turns hex into a string that may hold zero bytes, as HKDF info is arbitrary binary; the iterator
// constructor keeps them. The input must be valid hex, since the optional is not checked.
std::string hex_text(const std::string& hex) {
  auto bytes = from_hex(hex);
  return std::string(bytes->begin(), bytes->end());
}

TEST(Hkdf, WycheproofSha256) {
  nlohmann::json doc = load("wycheproof/hkdf_sha256_test.json");
  std::size_t count = 0;
  for (const auto& group : doc.at("testGroups")) {
    for (const auto& t : group.at("tests")) {
      ++count;
      auto ikm = *from_hex(t.at("ikm").get<std::string>());
      auto salt = *from_hex(t.at("salt").get<std::string>());
      std::size_t size = t.at("size").get<std::size_t>();
      SecretBytes okm = age::hkdf_sha256(ikm, salt, hex_text(t.at("info")), size);
      if (t.at("result") == "valid") {
        EXPECT_EQ(to_hex(okm), t.at("okm").get<std::string>()) << t.at("tcId");
      } else {
        // For a case not marked valid, hkdf_sha256 has to refuse by returning nothing.
        EXPECT_TRUE(okm.empty()) << t.at("tcId");
      }
    }
  }
  // Without a minimum, a file with empty groups would pass without a single check.
  EXPECT_GT(count, 80u);
}

// A bundle around a bare Ed25519 public key, with a fixed age recipient.
std::string bundle_for(const std::string& public_hex) {
  // Static, so the recipient is generated once and the bundles differ only in their Ed25519 half.
  static const std::string recipient =
      age::recipient_text(age::recipient_of(age::generate_identity()));
  return recipient + "." + public_hex;
}

TEST(Ed25519, WycheproofVerificationThroughKeyHistories) {
  nlohmann::json doc = load("wycheproof/ed25519_test.json");
  std::size_t count = 0;
  for (const auto& group : doc.at("testGroups")) {
    std::vector<std::string> history = {bundle_for(group.at("publicKey").at("pk"))};
    for (const auto& t : group.at("tests")) {
      ++count;
      auto msg = *from_hex(t.at("msg").get<std::string>());
      auto sig = from_hex(t.at("sig").get<std::string>());
      // A signature that is not even valid hex counts as rejected. One of the wrong length still
      // goes to verify_with_history, which has to turn it down itself.
      bool ok = sig && verify_with_history(history, msg, *sig);
      EXPECT_EQ(ok, t.at("result") == "valid") << t.at("tcId") << " " << t.at("comment");
    }
  }
  // The exact number shows when the vector file was replaced or only partly walked.
  EXPECT_EQ(count, 151u);
}

TEST(Ed25519, Rfc8032SignaturesFromSeeds) {
  nlohmann::json doc = load("ed25519/rfc8032-ed25519.json");
  ASSERT_EQ(doc.at("vectors").size(), 5u);
  for (const auto& v : doc.at("vectors")) {
    auto seed = *from_hex(v.at("secret_key").get<std::string>());
    auto msg = *from_hex(v.at("message").get<std::string>());
    std::uint8_t pk[32], sk[64], sig[64];
    crypto_sign_seed_keypair(pk, sk, seed.data());
    EXPECT_EQ(to_hex(pk), v.at("public_key").get<std::string>());
    // Ed25519 signing is deterministic, so the signature can be compared byte for byte. The length
    // pointer may be null because a detached signature has a fixed size of 64 bytes.
    crypto_sign_detached(sig, nullptr, msg.data(), msg.size(), sk);
    EXPECT_EQ(to_hex(sig), v.at("signature").get<std::string>()) << v.at("name");
    // The bundle is built from the derived key, so derivation, signing and verification are
    // checked as one chain.
    std::vector<std::string> history = {bundle_for(to_hex(pk))};
    EXPECT_TRUE(verify_with_history(history, msg, sig)) << v.at("name");
    EXPECT_TRUE(parse_key_bundle(history[0])) << v.at("name");
  }
}

}  // namespace
}  // namespace lumeko::e2e
