// The one-time code an authenticator shows now for a hex secret (RFC 6238:
// HMAC-SHA1, 30-second steps, six digits), as the server checks it.
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "records/encoding.h"

namespace lumeko::test {

inline std::string totp_now(std::string_view secret_hex) {
  auto secret = from_hex(secret_hex);
  if (!secret) return {};
  std::uint64_t counter = static_cast<std::uint64_t>(std::time(nullptr)) / 30;
  unsigned char msg[8];
  for (int i = 7; i >= 0; --i, counter >>= 8)
    msg[i] = static_cast<unsigned char>(counter);
  unsigned char mac[20];
  unsigned int n = 0;
  HMAC(EVP_sha1(), secret->data(), static_cast<int>(secret->size()), msg, 8, mac, &n);
  const int off = mac[19] & 15;
  const std::uint32_t v =
      (mac[off] & 0x7Fu) << 24 | mac[off + 1] << 16 | mac[off + 2] << 8 | mac[off + 3];
  char out[8];
  std::snprintf(out, sizeof out, "%06u", v % 1000000);
  return out;
}

}  // namespace lumeko::test
