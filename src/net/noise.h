// Noise_XX_25519_ChaChaPoly_BLAKE2s in both roles: X25519 and ChaCha20-Poly1305
// from libsodium, BLAKE2s from OpenSSL, HMAC and HKDF of our own.
//
// Index
// - keys: SecretKey, PublicKey, KeyPair, generate_keypair(), public_key_of()
// - CipherState: one direction of AEAD with its 64-bit nonce counter
// - HandshakeState: the three XX messages, then into_transport()
// - TransportState: the two cipher states after Split()
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace lumeko::noise {

inline constexpr std::string_view protocol_name = "Noise_XX_25519_ChaChaPoly_BLAKE2s";
inline constexpr std::size_t key_size = 32;   // X25519 keys, AEAD keys
inline constexpr std::size_t hash_size = 32;  // BLAKE2s-256
inline constexpr std::size_t tag_size = 16;   // Poly1305
inline constexpr std::size_t max_message = 65535;

using PublicKey = std::array<std::uint8_t, key_size>;
using Hash = std::array<std::uint8_t, hash_size>;

// 32 secret bytes, overwritten with zeros whenever a copy dies.
class SecretKey {
 public:
  SecretKey() = default;
  explicit SecretKey(std::span<const std::uint8_t, key_size> bytes);
  SecretKey(const SecretKey& other) = default;
  SecretKey& operator=(const SecretKey& other) = default;
  ~SecretKey();

  std::span<const std::uint8_t, key_size> bytes() const { return bytes_; }
  std::span<std::uint8_t, key_size> bytes() { return bytes_; }
  bool is_zero() const;
  bool operator==(const SecretKey& other) const;  // constant time

 private:
  std::array<std::uint8_t, key_size> bytes_{};
};

struct KeyPair {
  SecretKey private_key;
  PublicKey public_key{};
};

// A fresh X25519 key pair from the system's secure random source.
std::optional<KeyPair> generate_keypair();
PublicKey public_key_of(const SecretKey& private_key);

enum class Failure {
  none,
  decrypt,          // a ciphertext did not authenticate
  bad_key,          // a Diffie-Hellman result of all zeros (low-order point)
  short_message,    // fewer bytes than the pattern demands
  buffer,           // output buffer too small or message above 65535 bytes
  out_of_turn,      // write when a read was due, or after the last message
  nonce_exhausted,  // 2^64 - 1 messages in one direction
};
std::string_view describe(Failure failure);

// One direction of ChaCha20-Poly1305 under a 32-byte key; the nonce is 4 zero
// bytes and the 64-bit counter in little-endian order.
class CipherState {
 public:
  CipherState() = default;
  explicit CipherState(std::span<const std::uint8_t, key_size> key);

  bool has_key() const { return has_key_; }
  std::uint64_t nonce() const { return nonce_; }

  // out must hold plaintext.size() + tag_size bytes (or plaintext.size() without a
  // key); in place (out == plaintext.data()) is allowed.
  [[nodiscard]] Failure encrypt_with_ad(std::span<const std::uint8_t> ad,
                                        std::span<const std::uint8_t> plaintext, std::uint8_t* out);
  // out must hold ciphertext.size() - tag_size bytes. On failure the nonce stays.
  [[nodiscard]] Failure decrypt_with_ad(std::span<const std::uint8_t> ad,
                                        std::span<const std::uint8_t> ciphertext,
                                        std::uint8_t* out);

  // Transport messages carry no associated data.
  [[nodiscard]] Failure encrypt(std::span<const std::uint8_t> plaintext, std::uint8_t* out) {
    return encrypt_with_ad({}, plaintext, out);
  }
  [[nodiscard]] Failure decrypt(std::span<const std::uint8_t> ciphertext, std::uint8_t* out) {
    return decrypt_with_ad({}, ciphertext, out);
  }

 private:
  SecretKey key_;
  std::uint64_t nonce_ = 0;
  bool has_key_ = false;
};

struct TransportState {
  CipherState send;
  CipherState receive;
  PublicKey remote_static{};
  Hash handshake_hash{};
};

enum class Role { initiator, responder };

struct HandshakeSettings {
  Role role = Role::initiator;
  SecretKey static_key;
  std::vector<std::uint8_t> prologue;  // none in production
  // Reproducible tests only: the ephemeral private key to use instead of a fresh one.
  std::optional<SecretKey> fixed_ephemeral;
};

// XX:  -> e
//      <- e, ee, s, es
//      -> s, se
class HandshakeState {
 public:
  explicit HandshakeState(const HandshakeSettings& settings);

  // Whether the next message is ours to write.
  bool my_turn() const;
  bool finished() const { return step_ == 3; }
  // The size of the next message with the given payload length.
  std::size_t message_size(std::size_t payload_size) const;

  // Writes the next message into out; gives its length in written.
  [[nodiscard]] Failure write_message(std::span<const std::uint8_t> payload,
                                      std::span<std::uint8_t> out, std::size_t& written);
  // Reads the next message; its payload replaces the contents of payload.
  [[nodiscard]] Failure read_message(std::span<const std::uint8_t> message,
                                     std::vector<std::uint8_t>& payload);

  const Hash& handshake_hash() const { return h_; }
  // Empty until the peer's static key has been read.
  std::optional<PublicKey> remote_static() const;

  // After the third message: the transport state (Split()).
  TransportState into_transport() &&;

 private:
  [[nodiscard]] Failure mix_dh(const SecretKey& local, const PublicKey& remote);
  void mix_key(std::span<const std::uint8_t> input);
  void mix_hash(std::span<const std::uint8_t> data);
  [[nodiscard]] Failure encrypt_and_hash(std::span<const std::uint8_t> plaintext,
                                         std::uint8_t* out);
  [[nodiscard]] Failure decrypt_and_hash(std::span<const std::uint8_t> ciphertext,
                                         std::uint8_t* out);
  std::size_t sealed_size(std::size_t size) const {
    return size + (cipher_.has_key() ? tag_size : 0);
  }

  Role role_;
  int step_ = 0;  // messages processed so far
  SecretKey ck_;
  Hash h_{};
  CipherState cipher_;
  KeyPair s_;
  KeyPair e_;
  std::optional<SecretKey> fixed_ephemeral_;
  std::optional<PublicKey> rs_;
  PublicKey re_{};
};

// Building blocks, exposed for their own tests.
Hash blake2s(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b = {});
Hash hmac_blake2s(std::span<const std::uint8_t> key, std::span<const std::uint8_t> a,
                  std::span<const std::uint8_t> b = {});
// HKDF as the handshake uses it: two or three 32-byte outputs from a chaining key.
void hkdf(std::span<const std::uint8_t> chaining_key, std::span<const std::uint8_t> input,
          std::span<Hash> outputs);

}  // namespace lumeko::noise
