// Manifest, version and package checks.
#include "updater/release.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

#include "net/network.h"
#include "os/fd.h"
#include "records/encoding.h"
#include "updater/limits.h"

namespace lumeko {

namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lower_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

std::optional<std::uint32_t> canonical_u32(std::string_view part) {
  // The largest 32-bit value, 4294967295, has ten digits; ten-digit numbers above it fail in
  // from_chars as out of range.
  if (part.empty() || part.size() > 10) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
  // Written back it must be the same text: no sign, no leading zero.
  char back[16];
  // "007" reads as 7 and is written back as "7", so it is refused, while "0" comes back unchanged.
  auto [last, ec2] = std::to_chars(back, back + sizeof back, value);
  if (ec2 != std::errc() || std::string_view(back, std::size_t(last - back)) != part)
    return std::nullopt;
  return value;
}

// Lets unique_ptr free the digest context on every early return of hash_package_reader.
struct DigestDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

// [SECTION] versions

std::optional<Version> parse_version(std::string_view text) {
  std::uint32_t parts[3];
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == text.npos ? text.npos : dot - start);
    // Tested before the store, so a fourth part cannot write past the array. "1.2" leaves the loop
    // with two parts and fails below, and "1.2." fails on its empty last part.
    if (count == 3) return std::nullopt;
    const auto value = canonical_u32(part);
    if (!value) return std::nullopt;
    parts[count++] = *value;
    if (dot == text.npos) break;
    start = dot + 1;
  }
  if (count != 3) return std::nullopt;
  return Version{parts[0], parts[1], parts[2]};
}

bool is_newer_version(std::string_view candidate, std::string_view current) {
  const auto a = parse_version(candidate);
  // The two failures differ: an unreadable candidate is never newer, but an unreadable current
  // version lets any readable candidate through. Parts are compared as numbers, so "1.0.10" is
  // newer than "1.0.4".
  if (!a) return false;
  const auto b = parse_version(current);
  return !b || *a > *b;
}

// [SECTION] manifest

std::string signed_manifest_text(const Release& r) {
  // These must be the exact bytes that were signed. Another field order, a dropped final line
  // break or a changed letter case in the hash makes the signature fail.
  std::string text(kSignedTextHeader);
  text += '\n';
  text += r.version;
  text += '\n';
  text += std::to_string(r.size);
  text += '\n';
  text += r.sha256;
  text += '\n';
  return text;
}

bool verify_update_manifest(const Release& release, std::string_view key_text) {
  // If trimming yields nothing, the empty text ends in a refusal, either from from_hex or from the
  // key size check.
  const std::string_view trimmed = trim_white_space(key_text).value_or(std::string_view());
  const auto key = from_hex(trimmed);
  const auto signature = from_hex(release.signature);
  if (!key || !signature) return false;
  // The libsodium call at the end takes the key and the signature as bare pointers and reads fixed
  // lengths, so both sizes must be settled before it.
  if (key->size() != crypto_sign_PUBLICKEYBYTES) return false;
  if (signature->size() != kSignatureBytes) return false;
  if (release.size < 1 || release.size > kMaxPackageSize) return false;
  if (!parse_version(release.version)) return false;
  if (release.sha256.size() != kSha256HexLength) return false;
  for (char c : release.sha256)
    if (!is_hex_digit(c)) return false;
  // libsodium's verification is the strict form: it refuses a non-canonical S,
  // a small-order R and a small-order or non-canonical public key.
  const std::string text = signed_manifest_text(release);
  return crypto_sign_verify_detached(signature->data(),
                                     reinterpret_cast<const unsigned char*>(text.data()),
                                     text.size(), key->data()) == 0;
}

// Hex digits may come in either case, so "AB" and "ab" are the same digest.
bool same_digest(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  return true;
}

// [SECTION] package files

Result<PackageDigest> hash_package_reader(int fd, int copy_to) {
  using R = Result<PackageDigest>;
  // Reads from the descriptor's current position to the end, without rewinding or closing it. A
  // negative copy_to means hashing only.
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    return R::failure("digest unavailable");
  std::vector<unsigned char> block(kPackageReadBlock);
  std::uint64_t count = 0;
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return R::failure(std::strerror(errno));
    }
    if (n == 0) break;
    count += std::uint64_t(n);
    // Checked before the block is hashed or copied, so an oversized file stops at the first block
    // past the limit and the copy never exceeds it. A file of exactly the limit passes.
    if (count > kMaxPackageSize) return R::failure("Package too large");
    EVP_DigestUpdate(ctx.get(), block.data(), std::size_t(n));
    // write may take fewer bytes than offered: if 40000 of 65536 go out, the next round offers the
    // remaining 25536. A result of 0 counts as failure, or the loop could spin forever.
    for (ssize_t off = 0; copy_to >= 0 && off < n;) {
      const ssize_t w = ::write(copy_to, block.data() + off, std::size_t(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return R::failure("copy failed");
      off += w;
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return R::failure("digest failed");
  // SHA-256 fills 32 bytes of the buffer, which become 64 hex digits.
  return PackageDigest{count, to_hex(std::span<const std::uint8_t>(digest, length))};
}

Result<PackageDigest> hash_package_file(int fd) {
  // Takes over the descriptor and closes it on every path, so the caller must not close it or use
  // it again.
  os::UniqueFd owned(fd);
  return hash_package_reader(owned.get());
}

std::variant<bool, std::string> read_update_file(const std::filesystem::path& path,
                                                 std::uint64_t size, std::string_view sha256) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  // Text is returned only when the file cannot be opened. A file that opens but cannot be read
  // through, is too large or does not match gives false.
  if (fd < 0) return std::string(kUpdateReadErrorText);
  auto digest = hash_package_file(fd);
  if (!digest) return false;
  return digest->size == size && same_digest(digest->sha256, sha256);
}

}  // namespace lumeko
