// Passwords, the second factor and device keys of accounts.
#include <openssl/hmac.h>
#include <sodium.h>

#include "records/text.h"
#include "tests/server/server.h"

namespace lumeko::test_server {

namespace {
// Argon2id with small costs: a test server hashes many passwords quickly.
constexpr unsigned long long hash_ops = crypto_pwhash_OPSLIMIT_MIN;
// In bytes, so 1 MiB for each hash. The costs are written into the hash string itself, so changing
// them leaves hashes made earlier verifiable.
constexpr std::size_t hash_memory = 1 << 20;
constexpr int totp_step_seconds = 30;
}  // namespace

// The result holds the salt and costs beside the hash and ends at the first zero byte, which is
// why it is read back as a C string. A failed hash gives an empty string, which password_matches
// refuses for every password.
std::string hash_password(std::string_view password) {
  std::array<char, crypto_pwhash_STRBYTES> out{};
  if (crypto_pwhash_str_alg(out.data(), password.data(), password.size(), hash_ops, hash_memory,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    return {};
  return std::string(out.data());
}

bool password_matches(const std::string& hash, std::string_view password) {
  return !hash.empty() &&
         crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string totp_code(std::span<const std::uint8_t> secret,
                      std::chrono::system_clock::time_point at) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch());
  // Times within one 30-second step share a counter: 59 / 30 and 31 / 30 are both 1, while 60
  // starts step 2.
  std::uint64_t counter = static_cast<std::uint64_t>(seconds.count()) / totp_step_seconds;
  std::array<std::uint8_t, 8> message{};
  // The counter is hashed big-endian, so the lowest byte goes in last, at index 7.
  for (int i = 7; i >= 0; --i, counter >>= 8)
    message[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(counter);
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> mac{};
  unsigned int size = 0;
  HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()), message.data(), message.size(),
       mac.data(), &size);
  // The low four bits give an offset of 0 to 15. SHA-1 yields 20 bytes, so offset + 3 is at most
  // 18 and stays inside the digest.
  const std::size_t offset = mac[size - 1] & 0x0F;
  const std::uint32_t binary = (std::uint32_t{mac[offset]} & 0x7F) << 24 |
                               std::uint32_t{mac[offset + 1]} << 16 |
                               std::uint32_t{mac[offset + 2]} << 8 | mac[offset + 3];
  std::string code = std::to_string(binary % 1000000);
  // Leading zeros are part of the code: 42 becomes "000042".
  return std::string(6 - code.size(), '0') + code;
}

bool accept_factor(Account& account, std::string_view code) {
  // Codes are counted in characters: six digits, or a recovery code of 26.
  const std::size_t length = count_chars(code);
  if (length == 6) {
    const auto now = std::chrono::system_clock::now();
    // The current step is tried first, then its two neighbours, to tolerate clocks up to one step
    // apart.
    for (int step : {0, -1, 1}) {
      const auto expected =
          totp_code(account.factor_secret, now + std::chrono::seconds(step * totp_step_seconds));
      // Six characters can be more than six bytes in UTF-8, so the byte sizes must agree before
      // sodium_memcmp reads both buffers.
      if (expected.size() == code.size() &&
          sodium_memcmp(expected.data(), code.data(), code.size()) == 0)
        return true;
    }
    return false;
  }
  if (length == 26) {
    auto found = account.recovery_codes.find(std::string(code));
    if (found == account.recovery_codes.end()) return false;
    // A recovery code works once: it is erased as it is accepted.
    account.recovery_codes.erase(found);
    return true;
  }
  return false;
}

}  // namespace lumeko::test_server
