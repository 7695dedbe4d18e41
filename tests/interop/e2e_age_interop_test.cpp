// Our age layer against Debian's age and age-keygen programs, both ways.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "e2e/age.h"
#include "tests/support/child.h"

namespace lumeko::age {
namespace {

namespace fs = std::filesystem;

// Runs a program with an argument vector (no shell), its output into a file.
int run(const std::vector<std::string>& args, const fs::path& stdout_file) {
  // The qualification matters: a plain run here would name this function itself.
  const testing_support::RunResult r = testing_support::run(args);
  // Written whatever the status, so the output of a failed program is kept until the folder is
  // removed.
  std::ofstream(stdout_file, std::ios::binary) << r.output;
  return r.status;
}

// A missing file reads as empty bytes, so callers check the program's exit status first.
Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Opening truncates, so the loops below can reuse one file name, and the stream closes on return,
// before the next program reads the file.
void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Drops line ends at the end only; those between lines stay, which the key file parsing below
// relies on.
std::string trimmed(const Bytes& bytes) {
  std::string text(bytes.begin(), bytes.end());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}

// The shift adds one every 512 bytes, so neighbouring 64 KiB chunks differ: the first starts with
// 0 and the second with 128. Swapped or repeated neighbours would therefore fail the comparison.
Bytes pattern(std::size_t size) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
  return out;
}

class AgeInterop : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal.
    char templ[] = "/tmp/lumeko-age-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(AgeInterop, KeygenDerivesOurRecipientFromOurIdentity) {
  for (int i = 0; i < 4; ++i) {
    Identity id = generate_identity();
    auto text = identity_text(id);
    // The joined string is a temporary that lives until the end of the statement, long enough for
    // the span over it to be written.
    write_file(dir_ / "id.txt", as_bytes(std::string(text.begin(), text.end()) + "\n"));
    // With -y the program reads an identity file and prints its recipient, which run captures in
    // r.txt.
    ASSERT_EQ(run({"/usr/bin/age-keygen", "-y", (dir_ / "id.txt").string()}, dir_ / "r.txt"), 0);
    EXPECT_EQ(trimmed(read_file(dir_ / "r.txt")), recipient_text(recipient_of(id)));
  }
}

TEST_F(AgeInterop, KeygenIdentityParsesToItsRecipient) {
  ASSERT_EQ(run({"/usr/bin/age-keygen", "-o", (dir_ / "id.txt").string()}, dir_ / "log"), 0);
  std::string file(trimmed(read_file(dir_ / "id.txt")));
  // The secret is the last line of the key file. Trimming first is essential: with the final
  // newline still there, rfind would stop at it and leave an empty string.
  std::string secret = file.substr(file.rfind('\n') + 1);
  auto id = parse_identity(secret);
  ASSERT_TRUE(id) << secret;
  auto back = identity_text(*id);
  // Parsing and printing must give back the very text age-keygen wrote, letter case included.
  EXPECT_EQ(std::string(back.begin(), back.end()), secret);
  ASSERT_EQ(run({"/usr/bin/age-keygen", "-y", (dir_ / "id.txt").string()}, dir_ / "r.txt"), 0);
  auto recipient = parse_recipient(trimmed(read_file(dir_ / "r.txt")));
  ASSERT_TRUE(recipient);
  EXPECT_EQ(*recipient, recipient_of(*id));
}

// Sizes around the 64 KiB chunk boundary, and a few recipients where ours is
// not the first.
const std::size_t kSizes[] = {
    0, 1, 2000, kChunkSize - 1, kChunkSize, kChunkSize + 1, 3 * kChunkSize, 200000};

TEST_F(AgeInterop, AgeDecryptsWhatWeEncrypt) {
  Identity ours = generate_identity();
  auto text = identity_text(ours);
  write_file(dir_ / "id.txt", as_bytes(std::string(text.begin(), text.end()) + "\n"));
  // Our identity matches the middle recipient, so age has to pass over one that is not ours before
  // it finds the file key.
  std::vector<Recipient> recipients = {recipient_of(generate_identity()), recipient_of(ours),
                                       recipient_of(generate_identity())};
  for (std::size_t size : kSizes) {
    Bytes plain = pattern(size);
    auto sealed = encrypt(recipients, plain);
    ASSERT_TRUE(sealed);
    write_file(dir_ / "in.age", *sealed);
    // Without this, the output of the previous size could be taken for the result of this round.
    fs::remove(dir_ / "out");
    ASSERT_EQ(run({"/usr/bin/age", "-d", "-i", (dir_ / "id.txt").string(), "-o",
                   (dir_ / "out").string(), (dir_ / "in.age").string()},
                  dir_ / "log"),
              0)
        << "size " << size;
    EXPECT_EQ(read_file(dir_ / "out"), plain) << "size " << size;
  }
}

TEST_F(AgeInterop, WeDecryptWhatAgeEncrypts) {
  Identity ours = generate_identity();
  // The foreign recipient is given to age first, so decrypt must get past an entry that our
  // identity cannot open.
  std::string other = recipient_text(recipient_of(generate_identity()));
  for (std::size_t size : kSizes) {
    Bytes plain = pattern(size);
    write_file(dir_ / "in", plain);
    fs::remove(dir_ / "out.age");
    ASSERT_EQ(run({"/usr/bin/age", "-r", other, "-r", recipient_text(recipient_of(ours)), "-o",
                   (dir_ / "out.age").string(), (dir_ / "in").string()},
                  dir_ / "log"),
              0);
    // decrypt hands out the plaintext in pieces, which are joined here, and reports its result
    // separately. For size 0 nothing needs to arrive, yet the result must still be Error::none.
    Bytes opened;
    EXPECT_EQ(decrypt(ours, read_file(dir_ / "out.age"),
                      [&](std::span<const std::uint8_t> c) {
                        opened.insert(opened.end(), c.begin(), c.end());
                      }),
              Error::none)
        << "size " << size;
    EXPECT_EQ(opened, plain) << "size " << size;
    // Another identity is told apart from a damaged file.
    EXPECT_EQ(decrypt(generate_identity(), read_file(dir_ / "out.age"), [](auto) {}),
              Error::no_match);
  }
}

}  // namespace
}  // namespace lumeko::age
