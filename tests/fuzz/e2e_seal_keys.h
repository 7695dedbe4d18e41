// Two fixed test identities for the sealed-text fuzz target and its seed
// maker: "ann" (the reader) and "bob", each with the other's bundle pinned and
// the roster of the group "g:team" (the two of them) accepted. Keys of these
// tools only.
#pragma once

#include <sodium.h>

#include <cstring>
#include <optional>
#include <string>

#include "e2e/e2e.h"
#include "records/encoding.h"

namespace lumeko::fuzz {

inline e2e::Identity seal_identity(const std::string& name, const char* age_key,
                                   std::uint8_t seed_byte) {
  e2e::Identity id;
  id.user_name = name;
  id.age_secret = *age::parse_identity(age_key);
  std::uint8_t seed[32];
  std::memset(seed, seed_byte, sizeof seed);
  std::uint8_t public_key[32];
  crypto_sign_seed_keypair(public_key, id.signing_key.data(), seed);
  id.bundle = age::recipient_text(age::recipient_of(id.age_secret)) + "." +
              to_hex(std::span<const std::uint8_t>(public_key, 32));
  return id;
}

inline constexpr const char* kAnnAgeKey =
    "AGE-SECRET-KEY-1TT8P9GAQWNVHQ8PRZAKXHMNR8GMAZ7YWRHE6NPUWPSWN7J6FD3WQVF2EFN";
inline constexpr const char* kBobAgeKey =
    "AGE-SECRET-KEY-14YPGQYP8QMWK6YN05RYAH7U0M72ZUDFD7GSSNVT0F2ZEYUA7YZHSKMMS8Y";

inline e2e::Identity ann() {
  e2e::Identity id = seal_identity("ann", kAnnAgeKey, 0x11);
  id.pins["g:team"] = {"ann", "bob"};
  id.pins["bob"] = {seal_identity("bob", kBobAgeKey, 0x22).bundle};
  return id;
}

inline e2e::Identity bob() {
  e2e::Identity id = seal_identity("bob", kBobAgeKey, 0x22);
  id.pins["g:team"] = {"ann", "bob"};
  id.pins["ann"] = {seal_identity("ann", kAnnAgeKey, 0x11).bundle};
  return id;
}

}  // namespace lumeko::fuzz
