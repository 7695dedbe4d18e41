// The three checks nothing downloaded passes without: the manifest's Ed25519
// signature by the built-in update-signing key over a fixed four-line text,
// the package's exact size and SHA-256 digest, and a well-formed three-part
// version. Pure or blocking; no Asio here (verify_update_file, which runs on
// the blocking pool, is in updater/transfer.h).
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "records/release.h"
#include "records/result.h"

namespace lumeko {

// [SECTION] texts

inline constexpr std::string_view kSignedTextHeader = "Lumeko Windows x64 setup v1";
inline constexpr std::string_view kUpdateReadErrorText = "Ошибка чтения обновления";

// [SECTION] versions

struct Version {
  std::uint32_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const Version&) const = default;
};

// Exactly three canonical unsigned 32-bit decimal numbers joined by ".".
std::optional<Version> parse_version(std::string_view text);
// True when candidate parses and is strictly newer than current (an absent
// version orders below every present one).
bool is_newer_version(std::string_view candidate, std::string_view current);

// [SECTION] manifest

// "Lumeko Windows x64 setup v1\n{version}\n{size}\n{sha256}\n".
std::string signed_manifest_text(const Release& release);

// True only when the key (64 hex digits, blanks around allowed) and the
// signature (128 hex digits) decode, the size is 1..160 MiB, the version
// parses, the digest is 64 hex digits of either case, and the signature
// verifies strictly (RFC 8032 with canonical S, no small-order R or key).
bool verify_update_manifest(const Release& release, std::string_view key_text);

// Digests compare without regard to letter case: a manifest may carry its
// signed digest in capitals, a file's digest is written in small letters.
bool same_digest(std::string_view a, std::string_view b);

// [SECTION] package files

struct PackageDigest {
  std::uint64_t size = 0;  // bytes
  std::string sha256;      // 64 small hex digits
};

// Hashes the open file from its current position in 65536-byte blocks, and
// stops with an error as soon as more than 160 MiB were read. When copy_to is
// an open descriptor every block read is also written there, so the copy
// holds exactly the hashed bytes. The descriptor stays open.
Result<PackageDigest> hash_package_reader(int fd, int copy_to = -1);
// The same on a file it owns and closes on every way out.
Result<PackageDigest> hash_package_file(int fd);

// Opens the path (never through a symbolic link) and checks its size and
// digest; the failure text when it cannot be opened. Blocking.
std::variant<bool, std::string> read_update_file(const std::filesystem::path& path,
                                                 std::uint64_t size, std::string_view sha256);

}  // namespace lumeko
