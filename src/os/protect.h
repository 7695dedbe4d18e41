// Protection of secrets at rest for the current user: authenticated encryption
// under a random per-user key kept in a private folder of the user's home,
// outside the data folder. There is no fallback: any failure gives no result.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "os/data_dir.h"
#include "records/secret.h"

namespace lumeko::os {

enum class Protect { protect, unprotect };

// The place of the per-user key: "<home>/.lumeko/protect.key".
struct KeyStore {
  std::filesystem::path folder;
};

KeyStore key_store(const UserFolders& folders);
std::optional<KeyStore> user_key_store();  // the real user's

// Protects or unprotects a buffer. Unprotecting fails on any change to the
// protected bytes, on another user's key and when no key exists; protecting
// creates the key on first use. Inputs of 4 GiB or more give no result.
std::optional<SecretBytes> protect_blob(const KeyStore& store, std::span<const std::uint8_t> data,
                                        Protect direction);
// The same with the real user's key store.
std::optional<SecretBytes> protect_blob(std::span<const std::uint8_t> data, Protect direction);

}  // namespace lumeko::os
