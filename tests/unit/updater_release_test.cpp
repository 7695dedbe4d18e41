// Manifest, version and package checks: version tables, every signed line,
// the strict forms of Ed25519 that permissive verifiers accept, the size and
// digest limits, and the 160 MiB package bound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "records/encoding.h"
#include "updater/limits.h"
#include "updater/release.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;

// [SECTION] versions

TEST(UpdaterRelease, VersionsParseOnlyInCanonicalForm) {
  struct Case {
    const char* text;
    std::optional<Version> want;
  };
  // Three decimal numbers of 32 bits, with nothing around them and no leading zeros. 4294967295 is
  // the largest that fits, and 4294967296 is refused instead of wrapping to 0. One accepted
  // spelling per version means equal versions have equal texts.
  const Case cases[] = {
      {"1.0.4", Version{1, 0, 4}},
      {"0.0.0", Version{0, 0, 0}},
      {"4294967295.0.10", Version{4294967295u, 0, 10}},
      {"1.0", std::nullopt},
      {"1.0.4.0", std::nullopt},
      {"1..4", std::nullopt},
      {"01.0.4", std::nullopt},
      {"+1.0.4", std::nullopt},
      {"-1.0.4", std::nullopt},
      {"1.0.4 ", std::nullopt},
      {" 1.0.4", std::nullopt},
      {"1.0.4294967296", std::nullopt},
      {"1.0.", std::nullopt},
      {"", std::nullopt},
      {"1.0.x", std::nullopt},
      {"1.00.4", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_version(c.text), c.want) << '"' << c.text << '"';
}

TEST(UpdaterRelease, NewerComparesNumericallyLeftToRight) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  // Compared as text, 1.0.10 would come before 1.0.9. The unreadable cases are not symmetric: a
  // candidate that does not parse is never newer, while any valid candidate beats a current
  // version that does not parse.
  const Case cases[] = {
      {"1.0.10", "1.0.9", true},  {"2.0.0", "1.99.99", true}, {"1.0.4", "1.0.4", false},
      {"1.0.3", "1.0.4", false},  {"1.1.0", "1.0.4", true},   {"1.0.5", "garbage", true},
      {"1.0.05", "1.0.4", false}, {"", "1.0.4", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_newer_version(c.candidate, c.current), c.newer)
        << c.candidate << " vs " << c.current;
}

// [SECTION] manifest signatures

struct Signer {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  // The seed bytes run from 1 to 218 in steps of 7, so each run signs with the same keys and a
  // failure can be repeated.
  Signer() {
    unsigned char seed[32];
    for (int i = 0; i < 32; ++i)
      seed[i] = static_cast<unsigned char>(7 * i + 1);
    crypto_sign_seed_keypair(pk, sk, seed);
  }
  std::string key_hex() const { return to_hex(std::span<const std::uint8_t>(pk, 32)); }
  // Signs the fields as they stand and leaves r unchanged. The caller stores the result, and any
  // field altered after that no longer matches it.
  std::string sign(const Release& r) const {
    const std::string text = signed_manifest_text(r);
    unsigned char sig[64];
    // The length output is not needed, as a detached Ed25519 signature has 64 bytes.
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(text.data()),
                         text.size(), sk);
    return to_hex(std::span<const std::uint8_t>(sig, 64));
  }
};

// The digest belongs to no real file. The manifest check takes only the manifest and the key, so
// none is needed.
Release base_release() {
  return {"1.0.5", 100000, std::string(64, 'a'), ""};
}

// The size is written in decimal, the digest ends with a newline like the other lines, and the
// signature is not part of the text. Any change to this form makes signatures already issued fail.
TEST(UpdaterRelease, SignedTextIsTheFourLineTemplate) {
  Release r{"1.2.3", 4096, "ab" + std::string(62, '0'), ""};
  EXPECT_EQ(signed_manifest_text(r),
            "Lumeko Windows x64 setup v1\n1.2.3\n4096\nab" + std::string(62, '0') + "\n");
}

TEST(UpdaterRelease, ValidSignatureAcceptedAndKeyTrimmed) {
  Signer s;
  Release r = base_release();
  r.signature = s.sign(r);
  EXPECT_TRUE(verify_update_manifest(r, s.key_hex()));
  EXPECT_TRUE(verify_update_manifest(r, "  \n" + s.key_hex() + "\t "));
  // Hex of either case, in the key and in the signature.
  std::string upper_key = s.key_hex();
  for (char& c : upper_key)
    c = char(std::toupper(c));
  // Only the signature changes case here. The digest must stay as it was, because its letters are
  // part of the signed text.
  Release upper_sig = r;
  for (char& c : upper_sig.signature)
    c = char(std::toupper(c));
  EXPECT_TRUE(verify_update_manifest(upper_sig, upper_key));
  // The signature itself is not trimmed.
  Release padded = r;
  // The extra blank makes 129 characters. Unlike the key, the signature is taken exactly as given.
  padded.signature = " " + r.signature;
  EXPECT_FALSE(verify_update_manifest(padded, s.key_hex()));
}

TEST(UpdaterRelease, OneByteChangeOfEachSignedLineIsRefused) {
  Signer s;
  Release r = base_release();
  r.signature = s.sign(r);
  // Without this the refusals below would prove nothing, since a manifest that never verified
  // would pass them all.
  ASSERT_TRUE(verify_update_manifest(r, s.key_hex()));
  struct Case {
    const char* what;
    Release changed;
  };
  // Each copy keeps the signature made for r and changes one field.
  Release version = r, version_blank = r, size = r, digest = r, digest_case = r;
  version.version = "1.0.6";
  version_blank.version = "1.0.5 ";
  size.size = 100001;
  digest.sha256[63] = 'b';
  digest_case.sha256[0] = 'A';  // the digest line is signed as written
  const Case cases[] = {{"version", version},
                        {"version with a trailing blank", version_blank},
                        {"size", size},
                        {"digest", digest},
                        {"digest letter case", digest_case}};
  for (const auto& c : cases)
    EXPECT_FALSE(verify_update_manifest(c.changed, s.key_hex())) << c.what;
  // The first line is fixed: a signature over another first line fails.
  const std::string other = "Lumeko Windows x64 setup v2\n1.0.5\n100000\n" + r.sha256 + "\n";
  unsigned char sig[64];
  // This is a true signature by the right key, and the other three lines equal those of the base
  // manifest. The refusal can only come from the first line.
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(other.data()),
                       other.size(), s.sk);
  Release header = r;
  header.signature = to_hex(std::span<const std::uint8_t>(sig, 64));
  EXPECT_FALSE(verify_update_manifest(header, s.key_hex()));
  // And one bit of the signature.
  Release flipped = r;
  // Hex digit 10 lies in byte 5, within R, the first half of the signature.
  flipped.signature[10] = flipped.signature[10] == '0' ? '1' : '0';
  EXPECT_FALSE(verify_update_manifest(flipped, s.key_hex()));
}

TEST(UpdaterRelease, FieldLimitsRefuseEvenWithAValidSignature) {
  Signer s;
  struct Case {
    const char* what;
    Release r;
    bool ok;
  };
  // Signs even fields that are out of range, so a refusal in the table comes from the field limits
  // and not from a bad signature.
  auto signed_release = [&](Release r) {
    r.signature = s.sign(r);
    return r;
  };
  // Both ends of the size range count as valid: 1 byte and exactly 160 MiB pass, 0 and one byte
  // more do not. The digest must have 64 hex digits, of either case.
  const Case cases[] = {
      {"size 0", signed_release({"1.0.5", 0, std::string(64, 'a'), ""}), false},
      {"size 1", signed_release({"1.0.5", 1, std::string(64, 'a'), ""}), true},
      {"160 MiB", signed_release({"1.0.5", kMaxPackageSize, std::string(64, 'a'), ""}), true},
      {"160 MiB + 1", signed_release({"1.0.5", kMaxPackageSize + 1, std::string(64, 'a'), ""}),
       false},
      {"version 1.0", signed_release({"1.0", 10, std::string(64, 'a'), ""}), false},
      {"digest 63", signed_release({"1.0.5", 10, std::string(63, 'a'), ""}), false},
      {"digest 65", signed_release({"1.0.5", 10, std::string(65, 'a'), ""}), false},
      {"digest not hex", signed_release({"1.0.5", 10, std::string(63, 'a') + "g", ""}), false},
      {"digest in capitals", signed_release({"1.0.5", 10, std::string(64, 'A'), ""}), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(verify_update_manifest(c.r, s.key_hex()), c.ok) << c.what;

  Release r = signed_release(base_release());
  // Cutting two hex digits removes one whole byte, so this is still well-formed hex and fails by
  // length alone.
  EXPECT_FALSE(verify_update_manifest(r, s.key_hex().substr(2)));  // 31 bytes
  EXPECT_FALSE(verify_update_manifest(r, s.key_hex() + "00"));     // 33 bytes
  EXPECT_FALSE(verify_update_manifest(r, s.key_hex().substr(1)));  // odd count
  EXPECT_FALSE(verify_update_manifest(r, std::string(64, '0')));   // the build's placeholder
  Release short_sig = r;
  // 126 digits are 63 bytes, one short of a signature.
  short_sig.signature.resize(126);
  EXPECT_FALSE(verify_update_manifest(short_sig, s.key_hex()));
}

// The forgeries below satisfy the verification equation [S]B = R + [k]A that
// permissive implementations check; the strict form refuses each of them.
std::array<unsigned char, 32> challenge(const unsigned char* R, const unsigned char* A,
                                        const std::string& message) {
  // Ed25519 defines k as SHA-512 over R, then A, then the message, reduced modulo the group order.
  // The order of the updates matters, since another one gives a k for which the equation does not
  // hold.
  unsigned char h[64];
  crypto_hash_sha512_state st;
  crypto_hash_sha512_init(&st);
  crypto_hash_sha512_update(&st, R, 32);
  crypto_hash_sha512_update(&st, A, 32);
  crypto_hash_sha512_update(&st, reinterpret_cast<const unsigned char*>(message.data()),
                            message.size());
  crypto_hash_sha512_final(&st, h);
  std::array<unsigned char, 32> k{};
  crypto_core_ed25519_scalar_reduce(k.data(), h);
  return k;
}

TEST(UpdaterRelease, SmallOrderKeyForgeryRefused) {
  // A = the neutral point, R = the neutral point, S = 0: [0]B = O = O + [k]O
  // for every message, so a permissive verifier takes it for any manifest.
  Release r = base_release();
  // A point is encoded by its y coordinate in little-endian order. The neutral point has y = 1,
  // hence a 1 followed by zeros.
  std::array<unsigned char, 32> identity{};
  identity[0] = 1;
  r.signature = to_hex(identity) + std::string(64, '0');
  EXPECT_FALSE(verify_update_manifest(r, to_hex(identity)));
  // A key of order 8 is refused whatever signs with it.
  const std::string order8 = "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a";
  // With this key the equation comes down to [k]A = O, true only when k is a multiple of 8. The
  // refusal must rest on the key itself and not on how k happens to fall.
  r.signature = to_hex(identity) + std::string(64, '0');
  EXPECT_FALSE(verify_update_manifest(r, order8));
}

TEST(UpdaterRelease, SmallOrderRAndNonCanonicalSRefused) {
  Signer s;
  Release r = base_release();
  const std::string text = signed_manifest_text(r);

  // The secret scalar a, reduced, from the seed as Ed25519 derives it.
  unsigned char expanded[64];
  // libsodium keeps the seed in the first 32 bytes of the secret key and the public key in the
  // rest, so exactly 32 bytes are hashed.
  crypto_hash_sha512(expanded, s.sk, 32);
  // The three steps clear the low three bits and bit 255 and set bit 254, as Ed25519 prescribes.
  // Without them a would not belong to the public key and the equality asserted below would fail.
  expanded[0] &= 248;
  expanded[31] &= 127;
  expanded[31] |= 64;
  // The reduction reads 64 bytes, so the scalar goes into the low half and the upper half stays
  // zero.
  unsigned char wide[64] = {};
  std::memcpy(wide, expanded, 32);
  unsigned char a[32];
  crypto_core_ed25519_scalar_reduce(a, wide);

  // R = neutral point, S = k·a: then [S]B = [k]A = R + [k]A.
  unsigned char R[32] = {1};
  // k is hashed over R, so R has to be fixed before S can be computed from it.
  const auto k = challenge(R, s.pk, text);
  unsigned char S[32];
  // The product comes out reduced modulo the group order, so S is canonical and the other rule
  // tested here cannot be what refuses it.
  crypto_core_ed25519_scalar_mul(S, k.data(), a);
  // The equation holds, so only the small-order rule refuses it.
  unsigned char left[32], right[32];
  // The variants without clamping are needed: clamping would change S and k and the two sides
  // would no longer agree.
  ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(left, S), 0);
  ASSERT_EQ(crypto_scalarmult_ed25519_noclamp(right, k.data(), s.pk), 0);
  // The right side leaves out R, since adding the neutral point changes nothing.
  ASSERT_EQ(std::memcmp(left, right, 32), 0);
  r.signature =
      to_hex(std::span<const std::uint8_t>(R, 32)) + to_hex(std::span<const std::uint8_t>(S, 32));
  EXPECT_FALSE(verify_update_manifest(r, s.key_hex()));

  // S + L: the same signature value modulo L, not in canonical form.
  Release good = base_release();
  good.signature = s.sign(good);
  ASSERT_TRUE(verify_update_manifest(good, s.key_hex()));
  auto sig = *from_hex(good.signature);
  // Stored lowest byte first, like S in the signature. The final 0x10 stands for 2^252.
  static const unsigned char L[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                      0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                      0,    0,    0,    0,    0,    0,    0,    0,
                                      0,    0,    0,    0,    0,    0,    0,    0x10};
  unsigned carry = 0;
  // Adds L to S, the second half of the signature, byte by byte: a sum of 0x1ed stores 0xed and
  // carries 1 into the next byte.
  for (int i = 0; i < 32; ++i) {
    const unsigned sum = unsigned(sig[32 + i]) + L[i] + carry;
    sig[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  // S is below L, so S + L is below 2L, about 2^253, and fits in 32 bytes. A carry here would mean
  // the test built a different number.
  ASSERT_EQ(carry, 0u);
  Release plus_l = good;
  plus_l.signature = to_hex(sig);
  EXPECT_FALSE(verify_update_manifest(plus_l, s.key_hex()));
}

// [SECTION] package files

struct TempDir {
  fs::path path;
  TempDir() {
    std::string t = (fs::temp_directory_path() / "lumeko-release-XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

// Hashes n zero bytes from one 1 MiB buffer, so a package at the bound needs no 160 MiB of memory.
// 160 MiB takes 160 rounds, and one byte more adds a round of length 1.
std::string digest_of_zeros(std::uint64_t n) {
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  std::vector<unsigned char> zeros(1 << 20);
  for (std::uint64_t left = n; left > 0;) {
    const std::size_t part = std::size_t(std::min<std::uint64_t>(left, zeros.size()));
    crypto_hash_sha256_update(&st, zeros.data(), part);
    left -= part;
  }
  unsigned char out[32];
  crypto_hash_sha256_final(&st, out);
  return to_hex(std::span<const std::uint8_t>(out, 32));
}

TEST(UpdaterRelease, PackageOf160MiBIsHashedOneByteMoreIsNot) {
  TempDir dir;
  const fs::path file = dir.path / "package";
  { std::ofstream(file, std::ios::binary); }
  fs::resize_file(file, kMaxPackageSize);  // sparse: reads as zeros
  const std::string digest = digest_of_zeros(kMaxPackageSize);
  auto hashed = hash_package_file(::open(file.c_str(), O_RDONLY));
  ASSERT_TRUE(hashed) << hashed.error();
  EXPECT_EQ(hashed->size, kMaxPackageSize);
  EXPECT_EQ(hashed->sha256, digest);
  // The answer has three forms: true for a match, false for a file that is not the expected one,
  // and a text when it cannot be opened. Naming the variant type here makes sure the bool
  // alternative is compared.
  EXPECT_EQ(read_update_file(file, kMaxPackageSize, digest),
            (std::variant<bool, std::string>(true)));

  fs::resize_file(file, kMaxPackageSize + 1);
  auto over = hash_package_file(::open(file.c_str(), O_RDONLY));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "Package too large");
  // Size and digest both describe the file correctly, so only the bound refuses it, and it does so
  // as a plain false without a text.
  EXPECT_EQ(read_update_file(file, kMaxPackageSize + 1, digest_of_zeros(kMaxPackageSize + 1)),
            (std::variant<bool, std::string>(false)));
}

TEST(UpdaterRelease, ReadUpdateFileComparesSizeAndDigestAndRefusesLinks) {
  TempDir dir;
  const fs::path file = dir.path / "Lumeko-Setup.exe";
  std::ofstream(file, std::ios::binary) << "abc";
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  std::string upper = abc;
  for (char& c : upper)
    c = char(std::toupper(c));
  using V = std::variant<bool, std::string>;
  EXPECT_EQ(read_update_file(file, 3, abc), V(true));
  // A manifest may name its digest in capitals: the same file still matches.
  EXPECT_EQ(read_update_file(file, 3, upper), V(true));
  // The digest is right and the size alone is wrong, so a match needs both.
  EXPECT_EQ(read_update_file(file, 4, abc), V(false));
  EXPECT_EQ(read_update_file(file, 3, std::string(64, '0')), V(false));
  EXPECT_EQ(read_update_file(dir.path / "missing", 3, abc), V(std::string(kUpdateReadErrorText)));
  fs::create_symlink(file, dir.path / "link");
  // The link leads to the very file that matched above, yet it gives the same text as a missing
  // one.
  EXPECT_EQ(read_update_file(dir.path / "link", 3, abc), V(std::string(kUpdateReadErrorText)));
  // A folder opens but cannot be read: not valid, no failure text.
  fs::create_directory(dir.path / "folder");
  EXPECT_EQ(read_update_file(dir.path / "folder", 3, abc), V(false));
}

}  // namespace
}  // namespace lumeko
