/*
 * Encrypts and decrypts files in the age v1 format with X25519 recipients, and converts their keys
 * to and from Bech32 text. A random file key is wrapped once for each recipient in a text header;
 * the header's MAC key and the payload key are both derived from that file key. The payload is
 * sealed in chunks whose nonces hold a counter and a last-chunk flag, so reordering or cutting
 * them is detected. Reading goes through a buffered reader: it is opened once with an identity,
 * then asked for chunks until it returns an empty one without an error.
 */
#include "e2e/age.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace lumeko::age {
namespace {

constexpr std::string_view kVersionLine = "age-encryption.org/v1";
constexpr std::string_view kX25519Info = "age-encryption.org/v1/X25519";
constexpr std::string_view kRecipientHrp = "age";
constexpr std::string_view kIdentityHrp = "age-secret-key-";
constexpr std::size_t kFileKey = 16;
constexpr std::size_t kTag = crypto_aead_chacha20poly1305_ietf_ABYTES;
constexpr std::size_t kSealedChunk = kChunkSize + kTag;
constexpr std::size_t kStreamNonce = 16;
constexpr std::size_t kMaxHeader = 1 << 20;
constexpr std::size_t kBodyColumns = 64;
constexpr char kCharset[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

using FileKey = SecretArray<kFileKey>;

bool init_sodium() {
  // sodium_init returns 1 when the library is already set up, so repeated calls count as success;
  // only a negative value is a failure.
  return sodium_init() >= 0;
}

// ---------------------------------------------------------------- bech32

std::uint32_t polymod(std::span<const std::uint8_t> values) {
  static constexpr std::uint32_t gen[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd,
                                           0x2a1462b3};
  // The remainder holds 30 bits. Each step shifts in one 5-bit value, and the five bits pushed out
  // at the top choose which generator constants are folded back in.
  std::uint32_t chk = 1;
  for (std::uint8_t v : values) {
    std::uint32_t top = chk >> 25;
    chk = ((chk & 0x1ffffff) << 5) ^ v;
    for (int i = 0; i < 5; ++i) {
      if ((top >> i) & 1) chk ^= gen[i];
    }
  }
  return chk;
}

// Spreads the prefix over 5-bit values for the checksum: the high bits of every character, a zero,
// then the low bits. "age" becomes 3 3 3 0 1 7 5.
std::vector<std::uint8_t> hrp_expand(std::string_view hrp) {
  std::vector<std::uint8_t> out;
  out.reserve(hrp.size() * 2 + 1);
  for (char c : hrp)
    out.push_back(static_cast<std::uint8_t>(c) >> 5);
  out.push_back(0);
  for (char c : hrp)
    out.push_back(static_cast<std::uint8_t>(c) & 31);
  return out;
}

int charset_index(char c) {
  const char* p = std::strchr(kCharset, c);
  // strchr also finds the terminating zero, so a zero character has to be refused separately.
  return (p == nullptr || c == '\0') ? -1 : static_cast<int>(p - kCharset);
}

// ---------------------------------------------------------------- primitives

void hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message,
                 std::uint8_t out[32]) {
  // libsodium declares its pointers non-null even for empty inputs.
  static constexpr std::uint8_t none = 0;
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, key.empty() ? &none : key.data(), key.size());
  crypto_auth_hmacsha256_update(&state, message.empty() ? &none : message.data(), message.size());
  crypto_auth_hmacsha256_final(&state, out);
  // The state is derived from the key, so it is wiped like the key itself.
  wipe(&state, sizeof state);
}

SecretArray<32> hkdf32(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                       std::string_view info) {
  // 32 bytes are far below the length limit of hkdf_sha256, so the result is never the empty one
  // and the copy stays in range.
  SecretBytes okm = hkdf_sha256(ikm, salt, info, 32);
  SecretArray<32> out;
  std::memcpy(out.data(), okm.data(), 32);
  return out;
}

SecretArray<32> header_mac(const FileKey& file_key, std::string_view header) {
  // The MAC key comes from the file key, so the header can be checked only after a stanza has been
  // unwrapped.
  SecretArray<32> mac_key = hkdf32(file_key.view(), {}, "header");
  SecretArray<32> mac;
  hmac_sha256(mac_key.view(), as_bytes(header), mac.data());
  return mac;
}

bool is_vchar(char c) {
  return c >= 0x21 && c <= 0x7e;
}

bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

void set_counter(std::array<std::uint8_t, 12>& nonce, std::uint64_t counter, bool last) {
  // Bytes 0 to 10 are a big-endian counter and byte 11 is the last-chunk flag. Counter 258 puts 2
  // into byte 10 and 1 into byte 9; the top three bytes stay zero because the counter has 64 bits.
  nonce.fill(0);
  for (int i = 0; i < 8; ++i)
    nonce[10 - i] = static_cast<std::uint8_t>(counter >> (8 * i));
  nonce[11] = last ? 1 : 0;
}

// Adds one to the 11-byte big-endian counter; false when it would wrap.
bool increment_counter(std::array<std::uint8_t, 12>& nonce) {
  // A byte that wraps to zero carries into the one before it. The flag in byte 11 is left alone.
  for (int i = 10; i >= 0; --i) {
    if (++nonce[static_cast<std::size_t>(i)] != 0) return true;
  }
  return false;
}

// One recipient entry of the header. The parser refuses empty arguments, so there is always a
// first one, and it names the stanza's type.
struct Stanza {
  std::vector<std::string> args;
  Bytes body;
};

}  // namespace

// ---------------------------------------------------------------- texts

std::string bech32_encode(std::string_view hrp, std::span<const std::uint8_t> data) {
  // Every buffer wipes itself and the result is sized once: the data may be a
  // secret key, which must leave no copies behind.
  SecretBytes groups;
  // Enough for every group, so the buffer never moves: 32 bytes give 256 / 5 + 1 = 52, which is 51
  // full groups and one for the last bit.
  groups.reserve(data.size() * 8 / 5 + 1);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::uint8_t b : data) {
    acc = (acc << 8) | b;
    bits += 8;
    // At most four bits are left over from the byte before, so only the low 12 bits of the
    // accumulator matter and older ones may shift out at the top.
    while (bits >= 5) {
      bits -= 5;
      groups.push_back((acc >> bits) & 31);
    }
  }
  // Left-over bits are moved to the top of a final group and padded with zeros, which the decoder
  // insists on.
  if (bits > 0) groups.push_back((acc << (5 - bits)) & 31);
  acc = 0;

  std::string lower_hrp(hrp);
  // The checksum is taken over the lower-case prefix, as in the decoder. That is why a caller may
  // upper-case the finished text as a whole.
  for (char& c : lower_hrp) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  std::vector<std::uint8_t> expanded = hrp_expand(lower_hrp);
  SecretBytes values;
  values.reserve(expanded.size() + groups.size() + 6);
  values.insert(values.end(), expanded.begin(), expanded.end());
  values.insert(values.end(), groups.begin(), groups.end());
  // Six zeros hold the place of the checksum. The final XOR with 1 makes the remainder over the
  // complete text come out as 1, the value the decoder tests for.
  values.insert(values.end(), 6, 0);
  std::uint32_t mod = polymod(values) ^ 1;

  std::string out;
  out.reserve(lower_hrp.size() + 1 + groups.size() + 6);
  out += lower_hrp;
  out += '1';
  for (std::uint8_t g : groups)
    out.push_back(kCharset[g]);
  // The highest five bits of the remainder come first: the shifts run 25, 20, down to 0.
  for (int i = 0; i < 6; ++i)
    out.push_back(kCharset[(mod >> (5 * (5 - i))) & 31]);
  return out;
}

std::optional<Bech32> bech32_decode(std::string_view text) {
  bool lower = false, upper = false;
  for (char c : text) {
    if (c < 33 || c > 126) return std::nullopt;
    if (c >= 'a' && c <= 'z') lower = true;
    if (c >= 'A' && c <= 'Z') upper = true;
  }
  if (lower && upper) return std::nullopt;
  // The last "1" is the separator, since the data alphabet has no "1" while a prefix may contain
  // one. At least six characters, the checksum, must follow it.
  std::size_t sep = text.rfind('1');
  if (sep == std::string_view::npos || sep == 0 || sep + 7 > text.size()) return std::nullopt;

  Bech32 out;
  out.hrp.assign(text.substr(0, sep));
  for (char& c : out.hrp)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  SecretBytes values;
  for (std::uint8_t v : hrp_expand(out.hrp))
    values.push_back(v);
  std::size_t data_start = values.size();
  for (char c : text.substr(sep + 1)) {
    int v = charset_index(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (v < 0) return std::nullopt;
    values.push_back(static_cast<std::uint8_t>(v));
  }
  if (polymod(values) != 1) return std::nullopt;

  // 5-bit groups back to bytes; the padding must be short and zero.
  std::uint32_t acc = 0;
  int bits = 0;
  // Stops before the six checksum values. The index is added to, not the size subtracted from, so
  // the unsigned arithmetic cannot wrap.
  for (std::size_t i = data_start; i + 6 < values.size(); ++i) {
    acc = (acc << 5) | values[i];
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.data.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  // 52 groups carry 260 bits: 32 bytes and four bits of padding. Five or more left-over bits would
  // mean a superfluous group, and a set bit would let several texts stand for the same key.
  bool padding_ok = bits < 5 && (acc & ((1u << bits) - 1)) == 0;
  acc = 0;
  if (!padding_ok) return std::nullopt;
  return out;
}

std::optional<Recipient> parse_recipient(std::string_view text) {
  auto decoded = bech32_decode(text);
  // The prefix keeps a secret key from being taken for a recipient. The size check comes before
  // the copy because the key array holds exactly 32 bytes.
  if (!decoded || decoded->hrp != kRecipientHrp || decoded->data.size() != 32) return std::nullopt;
  Recipient r;
  std::copy(decoded->data.begin(), decoded->data.end(), r.key.begin());
  return r;
}

std::string recipient_text(const Recipient& recipient) {
  return bech32_encode(kRecipientHrp, recipient.key);
}

std::optional<Identity> parse_identity(std::string_view text) {
  auto decoded = bech32_decode(text);
  // The decoder has already lower-cased the prefix, so the upper-case text that identity_text
  // writes matches here.
  if (!decoded || decoded->hrp != kIdentityHrp || decoded->data.size() != 32) return std::nullopt;
  Identity id;
  std::copy(decoded->data.begin(), decoded->data.end(), id.secret.bytes.begin());
  return id;
}

SecretString identity_text(const Identity& identity) {
  std::string text = bech32_encode(kIdentityHrp, identity.secret.view());
  SecretString out;
  out.reserve(text.size());
  for (char c : text)
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  // The encoder returns an ordinary string, which does not wipe itself, so this copy of the secret
  // is cleared by hand.
  wipe(text);
  return out;
}

Recipient recipient_of(const Identity& identity) {
  init_sodium();
  Recipient r;
  crypto_scalarmult_base(r.key.data(), identity.secret.data());
  return r;
}

Identity generate_identity() {
  init_sodium();
  Identity id;
  // Any 32 random bytes serve as a secret, because X25519 clamps the scalar itself when it is
  // used.
  randombytes_buf(id.secret.data(), id.secret.size());
  return id;
}

SecretBytes hkdf_sha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                        std::string_view info, std::size_t length) {
  SecretBytes out;
  // The block counter is a single byte, so at most 255 blocks of 32 bytes, 8160 in all, can be
  // made. A longer request gets an empty result.
  if (length > 255 * 32) return out;
  SecretArray<32> prk;
  // The extract step uses the salt as the HMAC key and the input secret as the message. An empty
  // salt works like one of 32 zero bytes, as HMAC pads its key with zeros.
  hmac_sha256(salt, ikm, prk.data());
  SecretArray<32> block;
  SecretBytes input;
  out.reserve(length);
  // Each block hashes the previous block, the info text and the counter; the first has no
  // predecessor. A length of 40 takes 32 bytes from block one and 8 from block two.
  for (std::uint8_t counter = 1; out.size() < length; ++counter) {
    input.clear();
    if (counter > 1) input.insert(input.end(), block.bytes.begin(), block.bytes.end());
    input.insert(input.end(), info.begin(), info.end());
    input.push_back(counter);
    hmac_sha256(prk.view(), input, block.data());
    std::size_t n = std::min<std::size_t>(32, length - out.size());
    out.insert(out.end(), block.bytes.begin(),
               block.bytes.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return out;
}

// ---------------------------------------------------------------- encryption

std::optional<Bytes> encrypt(std::span<const Recipient> recipients,
                             std::span<const std::uint8_t> plaintext) {
  if (recipients.empty() || !init_sodium()) return std::nullopt;
  // One file key serves all recipients; each stanza below holds it wrapped under a different key.
  FileKey file_key;
  randombytes_buf(file_key.data(), file_key.size());

  std::string header(kVersionLine);
  header += '\n';
  for (const Recipient& recipient : recipients) {
    // A fresh key pair for each recipient. Its public half travels in the stanza, and the secret
    // half is needed only in this round.
    SecretArray<32> ephemeral;
    randombytes_buf(ephemeral.data(), ephemeral.size());
    std::array<std::uint8_t, 32> share{};
    crypto_scalarmult_base(share.data(), ephemeral.data());
    SecretArray<32> shared;
    // Fails when the recipient's key is a low-order point, which gives an all-zero secret. The
    // whole encryption is then given up, so no recipient is left out unnoticed.
    if (crypto_scalarmult(shared.data(), ephemeral.data(), recipient.key.data()) != 0) {
      return std::nullopt;
    }
    // The salt ties the wrap key to both public keys, the share first. The reader must build it in
    // the same order or the stanza will not open.
    std::array<std::uint8_t, 64> salt{};
    std::copy(share.begin(), share.end(), salt.begin());
    std::copy(recipient.key.begin(), recipient.key.end(), salt.begin() + 32);
    SecretArray<32> wrap_key = hkdf32(shared.view(), salt, kX25519Info);
    // The fixed nonce is used only once with each wrap key, because that key depends on the fresh
    // ephemeral secret.
    std::array<std::uint8_t, 12> zero_nonce{};
    std::array<std::uint8_t, kFileKey + kTag> body{};
    unsigned long long body_size = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(body.data(), &body_size, file_key.data(),
                                              file_key.size(), nullptr, 0, nullptr,
                                              zero_nonce.data(), wrap_key.data());
    header += "-> X25519 ";
    header += to_base64(share, Base64::standard_unpadded);
    header += '\n';
    header += to_base64(body, Base64::standard_unpadded);  // 43 columns: one short line
    header += '\n';
  }
  header += "---";
  // The MAC covers everything up to and including the three dashes, but not the space after them,
  // so it is computed before the space is added.
  SecretArray<32> mac = header_mac(file_key, header);
  header += ' ';
  header += to_base64(mac.view(), Base64::standard_unpadded);
  header += '\n';

  std::array<std::uint8_t, kStreamNonce> stream_nonce{};
  randombytes_buf(stream_nonce.data(), stream_nonce.size());
  // The random stream nonce is the salt here and is written in clear before the chunks, so the
  // reader can derive the same key.
  SecretArray<32> payload_key = hkdf32(file_key.view(), stream_nonce, "payload");

  // Rounds up, and an empty plaintext still gets one chunk, since a final chunk must exist.
  // Exactly kChunkSize bytes make one full final chunk; one byte more makes a second chunk of one
  // byte.
  std::size_t chunks = plaintext.empty() ? 1 : (plaintext.size() + kChunkSize - 1) / kChunkSize;
  Bytes out;
  out.reserve(header.size() + kStreamNonce + plaintext.size() + chunks * kTag);
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), stream_nonce.begin(), stream_nonce.end());
  std::array<std::uint8_t, 12> nonce{};
  for (std::size_t i = 0; i < chunks; ++i) {
    std::size_t offset = i * kChunkSize;
    std::size_t size = std::min(kChunkSize, plaintext.size() - offset);
    set_counter(nonce, i, i + 1 == chunks);
    std::size_t at = out.size();
    // Room for the ciphertext and its tag. The total was reserved above, so the growth does not
    // move the buffer.
    out.resize(at + size + kTag);
    unsigned long long written = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(out.data() + at, &written, plaintext.data() + offset,
                                              size, nullptr, 0, nullptr, nonce.data(),
                                              payload_key.data());
  }
  return out;
}

// ---------------------------------------------------------------- decryption

Source source_of(std::span<const std::uint8_t> bytes) {
  // The source keeps a view, not a copy, so the bytes must outlive it. At the end it returns 0,
  // which the reader takes as the end of input.
  return [bytes, offset = std::size_t{0}](std::span<std::uint8_t> out) mutable {
    std::size_t n = std::min(out.size(), bytes.size() - offset);
    if (n != 0) std::memcpy(out.data(), bytes.data() + offset, n);
    offset += n;
    return n;
  };
}

Reader::Reader(Source source) : source_(std::move(source)) {}

// Makes at least `wanted` unread bytes available unless the source ends first.
bool Reader::fill(std::size_t wanted) {
  // Bytes already read are dropped first. This moves the buffer's contents, so positions and
  // iterators taken before the call are no longer valid.
  if (pos_ > 0) {
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(pos_));
    pos_ = 0;
  }
  while (in_.size() - pos_ < wanted && !eof_) {
    std::size_t at = in_.size();
    // Asks for at least 4096 bytes to avoid many small reads, so the buffer may run ahead into the
    // payload; later calls take those bytes from it.
    std::size_t room = std::max<std::size_t>(wanted - (at - pos_), 4096);
    in_.resize(at + room);
    std::size_t n = source_(std::span<std::uint8_t>(in_.data() + at, room));
    in_.resize(at + n);
    if (n == 0) eof_ = true;
  }
  return in_.size() - pos_ >= wanted;
}

std::size_t Reader::take(std::uint8_t* out, std::size_t size) {
  // The result is ignored on purpose: a short count tells the caller that the input has ended,
  // which is how the last chunk is recognised.
  fill(size);
  std::size_t n = std::min(size, in_.size() - pos_);
  if (n != 0) std::memcpy(out, in_.data() + pos_, n);
  pos_ += n;
  return n;
}

// One header line without its "\n"; nothing at the end of input or when the
// line is absurdly long.
std::optional<std::string> Reader::read_line() {
  std::string line;
  while (true) {
    if (!fill(1)) return std::nullopt;
    auto begin = in_.begin() + static_cast<std::ptrdiff_t>(pos_);
    auto newline = std::find(begin, in_.end(), '\n');
    line.append(begin, newline);
    if (line.size() > kMaxHeader) return std::nullopt;
    // Without a newline the position lands at the end of the buffer, so the next round fetches
    // more and the line grows piece by piece. Input that ends before a newline gives no line.
    pos_ = static_cast<std::size_t>(newline - in_.begin());
    if (newline != in_.end()) {
      ++pos_;
      return line;
    }
  }
}

Error Reader::open(const Identity& identity) {
  // A reader opens only once, whatever the first outcome was. Until everything has succeeded the
  // stored error stays set, so asking for chunks after a failed open returns that error.
  if (opened_) return Error::header;
  opened_ = true;
  failed_ = Error::header;
  if (!init_sodium()) return failed_;

  // The whole header is parsed before any key is tried.
  std::string header;
  auto line = read_line();
  if (!line || *line != kVersionLine) return failed_;
  // The header is rebuilt byte for byte as it was read, because the MAC is computed over this
  // text.
  header = *line + "\n";
  std::vector<Stanza> stanzas;
  std::optional<std::string> mac_text;
  while (!mac_text) {
    line = read_line();
    // Limits the header as a whole, where read_line limits a single line, so many short stanzas
    // cannot grow it without end.
    if (!line || header.size() + line->size() > kMaxHeader) return failed_;
    if (line->starts_with("---")) {
      if (!line->starts_with("--- ")) return failed_;
      mac_text = line->substr(4);
      // Only the dashes join the header text, matching what encrypt authenticates.
      header += "---";
      break;
    }
    if (!line->starts_with("-> ")) return failed_;
    header += *line + "\n";
    Stanza stanza;
    std::string_view rest = std::string_view(*line).substr(3);
    while (true) {
      std::size_t space = rest.find(' ');
      std::string_view arg = rest.substr(0, space);
      // Arguments are separated by exactly one space; a doubled or trailing one yields an empty
      // argument and is refused.
      if (arg.empty() || !std::all_of(arg.begin(), arg.end(), is_vchar)) return failed_;
      stanza.args.emplace_back(arg);
      if (space == std::string_view::npos) break;
      rest = rest.substr(space + 1);
    }
    std::string body_text;
    while (true) {
      line = read_line();
      if (!line || line->size() > kBodyColumns ||
          !std::all_of(line->begin(), line->end(), is_base64_char)) {
        return failed_;
      }
      header += *line + "\n";
      body_text += *line;
      // A line shorter than 64 columns ends the body, and it may be empty. A 48-byte body fills 64
      // columns exactly and therefore needs an empty line after it.
      if (line->size() < kBodyColumns) break;
    }
    auto body = from_base64(body_text, Base64::standard_unpadded);
    if (!body) return failed_;
    stanza.body = std::move(*body);
    stanzas.push_back(std::move(stanza));
  }
  auto mac = from_base64(*mac_text, Base64::standard_unpadded);
  if (!mac || mac->size() != 32) return failed_;

  // Unwrap the file key with the first X25519 stanza that opens.
  std::optional<FileKey> file_key;
  // The own public key is the second half of the salt, so it is derived again from the secret.
  Recipient own = recipient_of(identity);
  for (const Stanza& stanza : stanzas) {
    // Stanzas of other types are passed over, but a malformed X25519 stanza fails the whole file.
    if (stanza.args[0] != "X25519") continue;
    if (stanza.args.size() != 2 || stanza.body.size() != kFileKey + kTag) return failed_;
    auto share = from_base64(stanza.args[1], Base64::standard_unpadded);
    if (!share || share->size() != 32) return failed_;
    SecretArray<32> shared;
    if (crypto_scalarmult(shared.data(), identity.secret.data(), share->data()) != 0) {
      return failed_;  // low-order share: the shared secret would be all zero
    }
    std::array<std::uint8_t, 64> salt{};
    std::copy(share->begin(), share->end(), salt.begin());
    std::copy(own.key.begin(), own.key.end(), salt.begin() + 32);
    SecretArray<32> wrap_key = hkdf32(shared.view(), salt, kX25519Info);
    std::array<std::uint8_t, 12> zero_nonce{};
    FileKey key;
    unsigned long long written = 0;
    // A failed decryption means that the stanza was wrapped for somebody else, so the next one is
    // tried.
    if (crypto_aead_chacha20poly1305_ietf_decrypt(key.data(), &written, nullptr, stanza.body.data(),
                                                  stanza.body.size(), nullptr, 0, zero_nonce.data(),
                                                  wrap_key.data()) == 0) {
      file_key = key;
      break;
    }
  }
  if (!file_key) return failed_ = Error::no_match;

  SecretArray<32> expected = header_mac(*file_key, header);
  // Compares in constant time. Until this passes, nothing of the payload is read as such.
  if (crypto_verify_32(expected.data(), mac->data()) != 0) return failed_ = Error::hmac;

  std::array<std::uint8_t, kStreamNonce> stream_nonce{};
  if (take(stream_nonce.data(), stream_nonce.size()) != stream_nonce.size()) return failed_;
  payload_key_ = hkdf32(file_key->view(), stream_nonce, "payload");
  // The counter starts at zero, as in encrypt, and is then advanced by one after every chunk that
  // is not the last.
  set_counter(nonce_, 0, false);
  sealed_.resize(kSealedChunk);
  plain_.resize(kChunkSize);
  return failed_ = Error::none;
}

Error Reader::next(std::span<const std::uint8_t>& chunk) {
  chunk = {};
  if (!opened_) return Error::header;
  // A failure is repeated on every later call. After the last chunk the stored error is none and
  // the chunk is empty, which marks the end.
  if (failed_ != Error::none || done_) return failed_;
  failed_ = Error::payload;

  std::size_t n = take(sealed_.data(), kSealedChunk);
  if (n < kTag) return failed_;  // missing or cut chunk: no final chunk was seen
  // Only the last chunk can be shorter than a full sealed one. A full one is tried first as an
  // inner chunk and, if its tag does not match, once more with the last flag set.
  bool last = n < kSealedChunk;
  nonce_[11] = last ? 1 : 0;
  unsigned long long written = 0;
  auto open_chunk = [&] {
    return crypto_aead_chacha20poly1305_ietf_decrypt(plain_.data(), &written, nullptr,
                                                     sealed_.data(), n, nullptr, 0, nonce_.data(),
                                                     payload_key_.data()) == 0;
  };
  bool ok = open_chunk();
  if (!ok && !last) {
    last = true;  // a full-size final chunk
    nonce_[11] = 1;
    ok = open_chunk();
  }
  if (!ok) return failed_;
  if (last && written == 0 && !first_) return failed_;  // only an empty payload may end empty
  first_ = false;
  // The span points into the reader's own buffer, which the next call overwrites, so it must be
  // used or copied before that.
  chunk = std::span<const std::uint8_t>(plain_.data(), static_cast<std::size_t>(written));
  if (last) {
    // The chunk is authentic and released; what follows it is still an error.
    if (fill(1)) {
      done_ = true;
      return failed_;
    }
    done_ = true;
  } else if (!increment_counter(nonce_)) {
    return failed_;
  }
  return failed_ = Error::none;
}

Error decrypt(const Identity& identity, std::span<const std::uint8_t> ciphertext,
              const std::function<void(std::span<const std::uint8_t>)>& sink) {
  Reader reader(source_of(ciphertext));
  if (Error e = reader.open(identity); e != Error::none) return e;
  while (true) {
    std::span<const std::uint8_t> chunk;
    Error e = reader.next(chunk);
    // The chunk is handed over before the error is looked at, because one that is followed by
    // stray bytes comes with both. Output already given to the sink counts as complete only when
    // the function returns Error::none.
    if (!chunk.empty()) sink(chunk);
    if (e != Error::none) return e;
    if (chunk.empty()) return Error::none;
  }
}

}  // namespace lumeko::age
