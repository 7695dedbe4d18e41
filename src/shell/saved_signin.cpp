/*
 * Keeps one server's sign-in as a single protected blob in the data folder, and records accepted
 * rules as empty files whose names carry the information. Saving joins the secret and the user
 * name, protects the result with the user's key store and writes it; loading runs the steps
 * backwards and checks the name before it gives out a result. Loading, saving and deleting take
 * their path from the same function, so they agree on the file. A marker's name is a digest that
 * includes the current rules text, so a changed text leads to another name and the earlier
 * acceptance no longer counts.
 */
#include "shell/saved_signin.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "net/network.h"
#include "os/protect.h"
#include "records/secret.h"
#include "records/theme.h"
#include "records/user_name.h"
#include "rules/rules.h"

namespace lumeko {

namespace {

constexpr std::size_t kSavedSignInLimit = 4096;

std::string hex_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // The high half goes first, so the byte 0x3f becomes "3f".
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace

std::filesystem::path saved_signin_path(const os::UserFolders& folders, const ServerKey& key) {
  return os::data_dir(folders) / saved_signin_file_name(key);
}

std::optional<SavedSignIn> load_saved_signin(const os::UserFolders& folders, const ServerKey& key) {
  auto blob = os::read_private_file(saved_signin_path(folders, key), kSavedSignInLimit);
  if (!blob) return std::nullopt;
  auto plain = os::protect_blob(os::key_store(folders), *blob, os::Protect::unprotect);
  // A blob of exactly 32 bytes passes with an empty name, which is then left to
  // validate_user_name.
  if (!plain || plain->size() < 32) return std::nullopt;
  // A view into plain, not a copy: plain must stay alive and unchanged until the name has been
  // checked.
  const std::string_view name(reinterpret_cast<const char*>(plain->data()) + 32,
                              plain->size() - 32);
  auto checked = validate_user_name(name);
  if (!checked) return std::nullopt;
  SavedSignIn out;
  out.user_name = *checked;
  std::copy(plain->begin(), plain->begin() + 32, out.secret.begin());
  return out;
}

bool save_saved_signin(const os::UserFolders& folders, const ServerKey& key,
                       std::string_view user_name, const DeviceKey& secret) {
  const std::filesystem::path path = saved_signin_path(folders, key);
  struct stat folder {};
  // The folder is checked here, not created. stat follows symbolic links, so a link to a directory
  // counts as the folder.
  if (::stat(path.parent_path().c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return false;
  // The layout load_saved_signin expects: the secret, then the name up to the end, with no length
  // or terminator. A 32-byte secret and a 5-byte name give 37 bytes.
  SecretBytes plain(secret.begin(), secret.end());
  plain.insert(plain.end(), user_name.begin(), user_name.end());
  auto blob = os::protect_blob(os::key_store(folders), plain, os::Protect::protect);
  if (!blob) return false;
  return os::save_private_file(path, *blob);
}

void remove_stale_signin_temporaries(const os::UserFolders& folders, const ServerKey& key) {
  os::remove_stale_temporaries(saved_signin_path(folders, key));
  os::remove_stale_temporaries(os::data_dir(folders) / login_effect_file_name);
}

bool delete_saved_signin(const os::UserFolders& folders, const ServerKey& key) {
  const std::filesystem::path path = saved_signin_path(folders, key);
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::string rules_marker_digest(std::string_view endpoint_text, std::string_view user_name,
                                std::string_view rules_text) {
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  const unsigned char zero = 0;
  for (std::string_view part : {endpoint_text, user_name, rules_text}) {
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(part.data()),
                              part.size());
    // The zero byte closes each part. Without it "ab" with "c" and "a" with "bc" would feed the
    // same bytes to the hash and share a marker.
    crypto_hash_sha256_update(&state, &zero, 1);
  }
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  return hex_lower(digest);
}

std::filesystem::path rules_marker_path(const os::UserFolders& folders,
                                        std::string_view endpoint_text,
                                        std::string_view user_name) {
  return os::data_dir(folders) / "rules" /
         rules_marker_digest(endpoint_text, user_name, rules_document());
}

bool rules_marker_exists(const os::UserFolders& folders, std::string_view endpoint_text,
                         std::string_view user_name) {
  struct stat info {};
  const auto path = rules_marker_path(folders, endpoint_text, user_name);
  // lstat looks at the entry itself, so a symbolic link or a directory with the marker's name does
  // not count as acceptance.
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void write_rules_marker(const os::UserFolders& folders, std::string_view endpoint_text,
                        std::string_view user_name) {
  const auto path = rules_marker_path(folders, endpoint_text, user_name);
  if (!os::make_private_dirs(path.parent_path())) return;
  (void)os::write_new_file(path, {});  // an existing marker stays as it is
}

}  // namespace lumeko
