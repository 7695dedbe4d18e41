/*
 * Runs both sides of a three-message key agreement and turns its result into two one-way ciphers
 * for the traffic that follows. A running hash h_ absorbs every public byte of the exchange, while
 * the chaining key ck_ absorbs each Diffie-Hellman result and yields a new cipher key each time.
 * write_message() and read_message() alternate by step_, work on a copy of the state and commit it
 * only on success, so a failed message leaves the handshake where it was. After the third message
 * into_transport() derives one key per direction from ck_. Both peers must process the same bytes
 * in the same order, or the next authentication tag does not verify.
 */
#include "net/noise.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace lumeko::noise {
namespace {

// [SECTION] hashing

struct DigestContext {
  // The digest is ready for update() as soon as construction succeeds; a missing algorithm or
  // failed allocation throws here.
  DigestContext() : ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2s256(), nullptr) != 1)
      throw std::runtime_error("BLAKE2s unavailable");
  }
  void update(std::span<const std::uint8_t> data) {
    // An empty span may carry a null pointer, so it is skipped; hashing zero bytes would not
    // change the digest anyway.
    if (!data.empty()) EVP_DigestUpdate(ctx.get(), data.data(), data.size());
  }
  // Ends the digest: call it once, after the last update(), since the context is not initialised
  // again.
  Hash finish() {
    Hash out{};
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx.get(), out.data(), &size);
    return out;
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx;
};

constexpr std::size_t block_size = 64;  // BLAKE2s

void ensure_sodium() {
  // sodium_init() returns 1 when the library is already initialised, so repeated calls are
  // harmless and only a negative value is an error.
  if (sodium_init() < 0) throw std::runtime_error("libsodium unavailable");
}

// The counter goes into bytes 4 to 11, lowest byte first: counter 258 (0x0102) gives nonce[4] = 2,
// nonce[5] = 1 and zeros elsewhere. Both peers must build the same bytes for the same message
// number.
void make_nonce(std::uint64_t counter, unsigned char (&nonce)[12]) {
  std::memset(nonce, 0, 4);
  for (int i = 0; i < 8; ++i)
    nonce[4 + i] = static_cast<unsigned char>(counter >> (8 * i));
}

}  // namespace

// The two spans are hashed as one continuous input, which lets callers append data to a hash
// without joining buffers.
Hash blake2s(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  DigestContext d;
  d.update(a);
  d.update(b);
  return d.finish();
}

Hash hmac_blake2s(std::span<const std::uint8_t> key, std::span<const std::uint8_t> a,
                  std::span<const std::uint8_t> b) {
  std::array<std::uint8_t, block_size> pad{};
  // A key longer than one block is replaced by its 32-byte hash; a shorter one is used as it is.
  // The rest of pad stays zero from its initialisation, as HMAC requires.
  if (key.size() > block_size) {
    Hash k = blake2s(key);
    std::memcpy(pad.data(), k.data(), k.size());
    sodium_memzero(k.data(), k.size());
  } else if (!key.empty()) {
    std::memcpy(pad.data(), key.data(), key.size());
  }
  for (auto& c : pad)
    c ^= 0x36;
  DigestContext inner;
  inner.update(pad);
  inner.update(a);
  inner.update(b);
  Hash inner_hash = inner.finish();
  // Turns the inner pad into the outer one in place: (k ^ 0x36) ^ (0x36 ^ 0x5c) equals k ^ 0x5c,
  // so the key need not be kept in a second buffer.
  for (auto& c : pad)
    c ^= 0x36 ^ 0x5c;
  DigestContext outer;
  outer.update(pad);
  outer.update(inner_hash);
  Hash out = outer.finish();
  // The key can be recovered from pad by one XOR, so pad is wiped like the key itself.
  sodium_memzero(pad.data(), pad.size());
  sodium_memzero(inner_hash.data(), inner_hash.size());
  return out;
}

void hkdf(std::span<const std::uint8_t> chaining_key, std::span<const std::uint8_t> input,
          std::span<Hash> outputs) {
  // Condenses the chaining key and the new input into one key, from which every output is then
  // derived.
  Hash temp_key = hmac_blake2s(chaining_key, input);
  std::span<const std::uint8_t> previous;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    // Output numbers start at 1. With two outputs, the first is HMAC(temp_key, 1) and the second
    // HMAC(temp_key, first output followed by 2).
    const std::uint8_t counter = static_cast<std::uint8_t>(i + 1);
    std::array<std::uint8_t, 1> c{counter};
    if (i == 0) {
      outputs[i] = hmac_blake2s(temp_key, c);
    } else {
      outputs[i] = hmac_blake2s(temp_key, previous, c);
    }
    // This is a view into outputs, not a copy, so an output must stay unchanged until the next one
    // has been computed.
    previous = outputs[i];
  }
  sodium_memzero(temp_key.data(), temp_key.size());
}

// [SECTION] keys

SecretKey::SecretKey(std::span<const std::uint8_t, key_size> bytes) {
  std::memcpy(bytes_.data(), bytes.data(), key_size);
}

SecretKey::~SecretKey() {
  sodium_memzero(bytes_.data(), bytes_.size());
}

bool SecretKey::is_zero() const {
  return sodium_is_zero(bytes_.data(), bytes_.size()) == 1;
}

bool SecretKey::operator==(const SecretKey& other) const {
  return sodium_memcmp(bytes_.data(), other.bytes_.data(), key_size) == 0;
}

std::optional<KeyPair> generate_keypair() {
  // Reports a failed library start as an empty result, where ensure_sodium() would throw.
  if (sodium_init() < 0) return std::nullopt;
  KeyPair pair;
  randombytes_buf(pair.private_key.bytes().data(), key_size);
  pair.public_key = public_key_of(pair.private_key);
  return pair;
}

PublicKey public_key_of(const SecretKey& private_key) {
  ensure_sodium();
  PublicKey pub{};
  // The function clamps the scalar itself, so any 32 random bytes can serve as a private key.
  crypto_scalarmult_base(pub.data(), private_key.bytes().data());
  return pub;
}

std::string_view describe(Failure failure) {
  switch (failure) {
    case Failure::none:
      return "ok";
    case Failure::decrypt:
      return "decryption failed";
    case Failure::bad_key:
      return "bad key material";
    case Failure::short_message:
      return "handshake message too short";
    case Failure::buffer:
      return "message too large";
    case Failure::out_of_turn:
      return "handshake message out of turn";
    case Failure::nonce_exhausted:
      return "nonce exhausted";
  }
  return "noise failure";
}

// [SECTION] CipherState

CipherState::CipherState(std::span<const std::uint8_t, key_size> key) : key_(key), has_key_(true) {
  ensure_sodium();
}

Failure CipherState::encrypt_with_ad(std::span<const std::uint8_t> ad,
                                     std::span<const std::uint8_t> plaintext, std::uint8_t* out) {
  // Before the first mix_key() there is no key, and the bytes pass through unchanged with no tag.
  // memmove allows the two buffers to overlap.
  if (!has_key_) {
    if (!plaintext.empty() && out != plaintext.data())
      std::memmove(out, plaintext.data(), plaintext.size());
    return Failure::none;
  }
  // The all-ones counter is reserved and never used as a nonce.
  if (nonce_ == UINT64_MAX) return Failure::nonce_exhausted;
  unsigned char nonce[12];
  make_nonce(nonce_, nonce);
  unsigned long long size = 0;
  crypto_aead_chacha20poly1305_ietf_encrypt(out, &size, plaintext.data(), plaintext.size(),
                                            ad.data(), ad.size(), nullptr, nonce,
                                            key_.bytes().data());
  // Advancing after each sealed message keeps a nonce from being used twice under the same key,
  // which would break the cipher's secrecy and authentication.
  ++nonce_;
  return Failure::none;
}

Failure CipherState::decrypt_with_ad(std::span<const std::uint8_t> ad,
                                     std::span<const std::uint8_t> ciphertext, std::uint8_t* out) {
  if (!has_key_) {
    if (!ciphertext.empty() && out != ciphertext.data())
      std::memmove(out, ciphertext.data(), ciphertext.size());
    return Failure::none;
  }
  // Anything shorter than a tag cannot be authentic, and it would make the plaintext length
  // negative.
  if (ciphertext.size() < tag_size) return Failure::decrypt;
  if (nonce_ == UINT64_MAX) return Failure::nonce_exhausted;
  unsigned char nonce[12];
  make_nonce(nonce_, nonce);
  unsigned long long size = 0;
  if (crypto_aead_chacha20poly1305_ietf_decrypt(out, &size, nullptr, ciphertext.data(),
                                                ciphertext.size(), ad.data(), ad.size(), nonce,
                                                key_.bytes().data()) != 0)
    return Failure::decrypt;
  // Only an authenticated message advances the counter, so after a rejected one the genuine
  // message with that number can still be decrypted.
  ++nonce_;
  return Failure::none;
}

// [SECTION] HandshakeState

HandshakeState::HandshakeState(const HandshakeSettings& settings)
    : role_(settings.role), fixed_ephemeral_(settings.fixed_ephemeral) {
  ensure_sodium();
  // InitializeSymmetric: the name is longer than 32 bytes, so h = HASH(name).
  h_ = blake2s(
      std::span(reinterpret_cast<const std::uint8_t*>(protocol_name.data()), protocol_name.size()));
  // The chaining key and h_ start from the same value and diverge from here on.
  ck_ = SecretKey(h_);
  // Mixed in even when empty, because hashing h_ again changes it. Peers with different prologues
  // end up with different h_ and fail at the first encrypted field.
  mix_hash(settings.prologue);
  s_.private_key = settings.static_key;
  s_.public_key = public_key_of(s_.private_key);
}

// Steps 0 and 2 belong to the initiator and step 1 to the responder. Once finished, the answer is
// false for both roles, so false alone does not mean that a read is due.
bool HandshakeState::my_turn() const {
  if (finished()) return false;
  const bool initiator_writes = step_ % 2 == 0;
  return initiator_writes == (role_ == Role::initiator);
}

// With an empty payload the three messages take 32, 96 and 64 bytes. After the last one the result
// is 0.
std::size_t HandshakeState::message_size(std::size_t payload_size) const {
  switch (step_) {
    case 0:
      return key_size + payload_size;  // e, payload
    case 1:
      return key_size + key_size + tag_size + payload_size + tag_size;  // e, s, payload
    case 2:
      return key_size + tag_size + payload_size + tag_size;  // s, payload
    default:
      return 0;
  }
}

void HandshakeState::mix_hash(std::span<const std::uint8_t> data) {
  h_ = blake2s(h_, data);
}

void HandshakeState::mix_key(std::span<const std::uint8_t> input) {
  std::array<Hash, 2> out;
  hkdf(ck_.bytes(), input, out);
  ck_ = SecretKey(out[0]);
  // The new cipher starts with its nonce at 0, which is sound because its key is new too.
  cipher_ = CipherState(out[1]);
  sodium_memzero(out.data(), sizeof out);
}

Failure HandshakeState::mix_dh(const SecretKey& local, const PublicKey& remote) {
  SecretKey shared;
  // libsodium refuses a result of all zeros, which only a low-order point gives.
  if (crypto_scalarmult(shared.bytes().data(), local.bytes().data(), remote.data()) != 0)
    return Failure::bad_key;
  mix_key(shared.bytes());
  return Failure::none;
}

Failure HandshakeState::encrypt_and_hash(std::span<const std::uint8_t> plaintext,
                                         std::uint8_t* out) {
  // The ciphertext is what gets hashed, since both sides see those same bytes. Its length includes
  // a tag only once the cipher has a key.
  const std::size_t size = sealed_size(plaintext.size());
  if (auto f = cipher_.encrypt_with_ad(h_, plaintext, out); f != Failure::none) return f;
  mix_hash(std::span<const std::uint8_t>(out, size));
  return Failure::none;
}

Failure HandshakeState::decrypt_and_hash(std::span<const std::uint8_t> ciphertext,
                                         std::uint8_t* out) {
  // The associated data is the hash from before this ciphertext, the same value the sender used.
  // The ciphertext is mixed in only after it has authenticated.
  const Hash h_before = h_;
  if (auto f = cipher_.decrypt_with_ad(h_before, ciphertext, out); f != Failure::none) return f;
  mix_hash(ciphertext);
  return Failure::none;
}

Failure HandshakeState::write_message(std::span<const std::uint8_t> payload,
                                      std::span<std::uint8_t> out, std::size_t& written) {
  written = 0;
  if (!my_turn()) return Failure::out_of_turn;
  const std::size_t size = message_size(payload.size());
  // Checked before anything is written, so the pointer arithmetic below stays inside out.
  if (size > out.size() || size > max_message) return Failure::buffer;
  // Work on copies; commit only when the whole message has been produced.
  HandshakeState next = *this;
  std::uint8_t* p = out.data();
  if (step_ == 0 || step_ == 1) {
    // e
    if (next.fixed_ephemeral_) {
      next.e_.private_key = *next.fixed_ephemeral_;
    } else {
      randombytes_buf(next.e_.private_key.bytes().data(), key_size);
    }
    next.e_.public_key = public_key_of(next.e_.private_key);
    std::memcpy(p, next.e_.public_key.data(), key_size);
    // The ephemeral key travels in the clear, but hashing it binds it to every later tag.
    next.mix_hash(next.e_.public_key);
    p += key_size;
  }
  if (step_ == 1) {
    // ee
    if (auto f = next.mix_dh(next.e_.private_key, next.re_); f != Failure::none) return f;
  }
  if (step_ == 1 || step_ == 2) {
    // s
    if (auto f = next.encrypt_and_hash(next.s_.public_key, p); f != Failure::none) return f;
    // The ee step has already set a key by now, so the 32-byte static key takes 48 bytes.
    p += key_size + tag_size;
    // es (responder: DH(s, re)) or se (initiator: DH(s, re))
    if (auto f = next.mix_dh(next.s_.private_key, next.re_); f != Failure::none) return f;
  }
  if (auto f = next.encrypt_and_hash(payload, p); f != Failure::none) return f;
  // sealed_size(0) is the tag length: 0 in the first message, whose payload is unencrypted, and 16
  // later. For step 1 with an empty payload, 32 + 48 + 16 = 96, as message_size() says.
  p += next.sealed_size(0) + payload.size();
  written = static_cast<std::size_t>(p - out.data());
  ++next.step_;
  *this = std::move(next);
  return Failure::none;
}

Failure HandshakeState::read_message(std::span<const std::uint8_t> message,
                                     std::vector<std::uint8_t>& payload) {
  // finished() needs its own test because my_turn() is also false after the last message.
  if (finished() || my_turn()) return Failure::out_of_turn;
  // This minimum keeps the fixed-size reads below in bounds and the payload length from wrapping
  // below zero.
  if (message.size() < message_size(0)) return Failure::short_message;
  if (message.size() > max_message) return Failure::buffer;
  HandshakeState next = *this;
  const std::uint8_t* p = message.data();
  if (step_ == 0 || step_ == 1) {
    // e
    std::memcpy(next.re_.data(), p, key_size);
    next.mix_hash(next.re_);
    p += key_size;
  }
  if (step_ == 1) {
    // ee
    if (auto f = next.mix_dh(next.e_.private_key, next.re_); f != Failure::none) return f;
  }
  if (step_ == 1 || step_ == 2) {
    // s
    PublicKey rs{};
    if (auto f = next.decrypt_and_hash(std::span(p, key_size + tag_size), rs.data());
        f != Failure::none)
      return f;
    // Stored in the copy, so remote_static() shows the key only if the rest of this message also
    // authenticates.
    next.rs_ = rs;
    p += key_size + tag_size;
    // es (initiator: DH(e, rs)) or se (responder: DH(e, rs))
    if (auto f = next.mix_dh(next.e_.private_key, rs); f != Failure::none) return f;
  }
  const std::span<const std::uint8_t> rest(p, message.data() + message.size());
  // What follows the key fields is the payload plus its tag, if any: a 64-byte third message
  // leaves 64 - 48 = 16 bytes, hence an empty payload.
  std::vector<std::uint8_t> plain(rest.size() - (next.sealed_size(0)));
  if (auto f = next.decrypt_and_hash(rest, plain.data()); f != Failure::none) return f;
  ++next.step_;
  *this = std::move(next);
  // Assigned last, so the caller's vector keeps its contents on every failure.
  payload = std::move(plain);
  return Failure::none;
}

std::optional<PublicKey> HandshakeState::remote_static() const {
  return rs_;
}

TransportState HandshakeState::into_transport() && {
  std::array<Hash, 2> keys;
  // No new input is mixed in: by the end, ck_ already depends on all three Diffie-Hellman results.
  hkdf(ck_.bytes(), {}, keys);
  TransportState t;
  const bool initiator = role_ == Role::initiator;
  // The first key always protects initiator to responder traffic and the second the reverse, so
  // one side's send key is the other's receive key.
  t.send = CipherState(initiator ? keys[0] : keys[1]);
  t.receive = CipherState(initiator ? keys[1] : keys[0]);
  sodium_memzero(keys.data(), sizeof keys);
  t.remote_static = rs_.value_or(PublicKey{});
  t.handshake_hash = h_;
  return t;
}

}  // namespace lumeko::noise
