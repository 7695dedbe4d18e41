/*
 * Encrypts and decrypts buffers with one key file per user, made on demand. A protected blob is
 * the 4-byte magic, a random nonce, then the ciphertext with its tag. protect_blob checks the
 * input first, has load_key open and verify the folder and the key file, and only then runs the
 * cipher. Folder and file are checked through their open descriptors, so what was checked is what
 * gets read. A failure ends in an empty optional, with no reason given.
 */
#include "os/protect.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "os/fd.h"

namespace lumeko::os {
namespace {

constexpr char kKeyFile[] = "protect.key";
constexpr std::uint8_t kMagic[4] = {'L', 'P', 'B', '1'};
constexpr std::size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
using Key = SecretArray<crypto_aead_xchacha20poly1305_ietf_KEYBYTES>;

// Owned by us and closed to everybody else.
bool private_to_us(const struct stat& info) {
  // Any group or other bit refuses the file: 0640 & 077 is 040, not zero.
  return info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes a fresh key under a temporary name and links it into place, so a key
// that exists already (another copy of the program won the race) is never
// replaced.
bool create_key(int dir) {
  Key key;
  randombytes_buf(key.data(), key.size());
  std::uint64_t n = 0;
  randombytes_buf(&n, sizeof n);
  std::string temp = std::string(kKeyFile) + "." + std::to_string(n) + ".tmp";
  {
    UniqueFd fd(
        ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) return false;
    // The bytes are flushed before the key gets its final name, so that name does not come to
    // stand for a half-written key.
    if (!write_all(fd.get(), key.data(), key.size()) || ::fsync(fd.get()) != 0) {
      ::unlinkat(dir, temp.c_str(), 0);
      return false;
    }
  }
  // linkat fails with EEXIST where a rename would overwrite; the existing key then counts as
  // success. errno is read here, before unlinkat can change it.
  bool linked = ::linkat(dir, temp.c_str(), dir, kKeyFile, 0) == 0 || errno == EEXIST;
  ::unlinkat(dir, temp.c_str(), 0);
  if (linked) ::fsync(dir);
  return linked;
}

std::optional<Key> load_key(const KeyStore& store, bool create) {
  // A path ending in a slash has no file name to create or open below its parent.
  if (store.folder.empty() || !store.folder.has_filename()) return std::nullopt;
  std::filesystem::path parent = store.folder.parent_path();
  std::string name = store.folder.filename().string();
  UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent_fd.get() < 0) return std::nullopt;
  if (create && ::mkdirat(parent_fd.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::nullopt;
  }
  // O_NOFOLLOW refuses a symbolic link in place of the folder, also one that mkdirat reported as
  // existing.
  UniqueFd dir(
      ::openat(parent_fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (dir.get() < 0 || ::fstat(dir.get(), &info) != 0 || !private_to_us(info)) return std::nullopt;

  int raw = ::openat(dir.get(), kKeyFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (raw < 0 && errno == ENOENT && create && create_key(dir.get())) {
    // Opened again by name instead of using the bytes just made: if another process linked first,
    // both must use its key.
    raw = ::openat(dir.get(), kKeyFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  UniqueFd fd(raw);
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      !private_to_us(info) || info.st_size != static_cast<off_t>(Key::size())) {
    return std::nullopt;
  }
  Key key;
  std::size_t done = 0;
  while (done < key.size()) {
    ssize_t n = ::read(fd.get(), key.data() + done, key.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    done += static_cast<std::size_t>(n);
  }
  return key;
}

}  // namespace

KeyStore key_store(const UserFolders& folders) {
  return KeyStore{folders.home / ".lumeko"};
}

std::optional<KeyStore> user_key_store() {
  auto folders = current_user_folders();
  if (!folders) return std::nullopt;
  return key_store(*folders);
}

std::optional<SecretBytes> protect_blob(const KeyStore& store, std::span<const std::uint8_t> data,
                                        Protect direction) {
  if (data.size() >= (std::uint64_t{1} << 32) || sodium_init() < 0) return std::nullopt;
  // Magic, nonce and tag take 4 + 24 + 16 = 44 bytes, so anything shorter is refused and the size
  // subtractions further down cannot wrap.
  if (direction == Protect::unprotect && (data.size() < sizeof kMagic + kNonce + kTag ||
                                          std::memcmp(data.data(), kMagic, sizeof kMagic) != 0)) {
    return std::nullopt;
  }
  // Only protecting may make a key; a new one would not open an existing blob.
  auto key = load_key(store, direction == Protect::protect);
  if (!key) return std::nullopt;

  if (direction == Protect::protect) {
    SecretBytes out(sizeof kMagic + kNonce + data.size() + kTag);
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    std::uint8_t* nonce = out.data() + sizeof kMagic;
    randombytes_buf(nonce, kNonce);
    unsigned long long written = 0;
    // The magic goes in as associated data, so the tag covers it too. 100 bytes of input give 144
    // of output.
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + sizeof kMagic + kNonce, &written,
                                                   data.data(), data.size(), kMagic, sizeof kMagic,
                                                   nullptr, nonce, key->data()) != 0) {
      return std::nullopt;
    }
    return out;
  }
  const std::uint8_t* nonce = data.data() + sizeof kMagic;
  const std::uint8_t* sealed = nonce + kNonce;
  std::size_t sealed_size = data.size() - sizeof kMagic - kNonce;
  SecretBytes out(sealed_size - kTag);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), &written, nullptr, sealed, sealed_size,
                                                 kMagic, sizeof kMagic, nonce, key->data()) != 0) {
    return std::nullopt;
  }
  return out;
}

std::optional<SecretBytes> protect_blob(std::span<const std::uint8_t> data, Protect direction) {
  auto store = user_key_store();
  if (!store) return std::nullopt;
  return protect_blob(*store, data, direction);
}

}  // namespace lumeko::os
