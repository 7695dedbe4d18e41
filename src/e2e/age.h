// The age v1 file format with X25519 recipients: recipient and identity texts,
// encryption to several recipients and a streaming decrypting reader.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/encoding.h"
#include "records/secret.h"

namespace lumeko::age {

inline constexpr std::size_t kChunkSize = 64 * 1024;  // plaintext bytes of a payload chunk

struct Recipient {
  std::array<std::uint8_t, 32> key{};  // X25519 public key
  bool operator==(const Recipient&) const = default;
};

struct Identity {
  SecretArray<32> secret;  // X25519 secret scalar
};

// "age1..." (bech32, either case, never mixed).
std::optional<Recipient> parse_recipient(std::string_view text);
std::string recipient_text(const Recipient& recipient);  // lower case
// "AGE-SECRET-KEY-1..." (bech32, either case, never mixed).
std::optional<Identity> parse_identity(std::string_view text);
SecretString identity_text(const Identity& identity);  // upper case
Recipient recipient_of(const Identity& identity);
Identity generate_identity();

// Lower-level text helpers, exposed for the tests of the two key texts.
std::string bech32_encode(std::string_view hrp, std::span<const std::uint8_t> data);
struct Bech32 {
  std::string hrp;  // lower case
  SecretBytes data;
};
std::optional<Bech32> bech32_decode(std::string_view text);

// HKDF-SHA-256 (RFC 5869).
SecretBytes hkdf_sha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                        std::string_view info, std::size_t length);

// Encrypts to every recipient; nothing when a recipient is a low-order point or
// the list is empty.
std::optional<Bytes> encrypt(std::span<const Recipient> recipients,
                             std::span<const std::uint8_t> plaintext);

enum class Error {
  none,
  no_match,  // no stanza opens with the identity
  hmac,      // the header's MAC does not verify
  header,    // the header is malformed
  payload,   // a payload chunk is damaged, missing, misplaced or followed by garbage
};

// Fills the given buffer; returns the bytes written, 0 only at the end.
using Source = std::function<std::size_t(std::span<std::uint8_t>)>;
Source source_of(std::span<const std::uint8_t> bytes);  // the span must outlive the source

// Reads the header once with open(), then releases the payload one
// authenticated chunk at a time. A full-size chunk that fails as a middle chunk
// is tried again as the final one; after the final chunk nothing may follow.
class Reader {
 public:
  explicit Reader(Source source);

  Error open(const Identity& identity);
  // Sets chunk to the next plaintext chunk (valid until the next call); an
  // empty chunk with Error::none means the end of the payload.
  Error next(std::span<const std::uint8_t>& chunk);

 private:
  bool fill(std::size_t wanted);
  std::optional<std::string> read_line();
  std::size_t take(std::uint8_t* out, std::size_t size);

  Source source_;
  Bytes in_;  // buffered input not yet consumed: in_[pos_, in_.size())
  std::size_t pos_ = 0;
  bool eof_ = false;
  bool opened_ = false;
  bool done_ = false;
  bool first_ = true;
  Error failed_ = Error::none;
  SecretArray<32> payload_key_;
  std::array<std::uint8_t, 12> nonce_{};
  Bytes sealed_;
  SecretBytes plain_;
};

// Decrypts a whole buffer, handing each authenticated chunk to sink as it is
// released; on a payload error the chunks already handed out stay valid.
Error decrypt(const Identity& identity, std::span<const std::uint8_t> ciphertext,
              const std::function<void(std::span<const std::uint8_t>)>& sink);

}  // namespace lumeko::age
