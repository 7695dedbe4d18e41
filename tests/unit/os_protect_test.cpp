// The data folder and the per-user protection of secrets at rest.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "os/data_dir.h"
#include "os/protect.h"
#include "records/encoding.h"

namespace lumeko::os {
namespace {

namespace fs = std::filesystem;

// The key store is derived from a home folder made for each test, so the real user's key is
// neither read nor replaced.
class Protection : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so it needs a writable string, and
    // home_ can be set only afterwards.
    std::string templ = (fs::temp_directory_path() / "lumeko-protect-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    home_ = templ;
    store_ = key_store(UserFolders{.home = home_, .local_app_data = {}});
  }
  void TearDown() override { fs::remove_all(home_); }

  std::optional<SecretBytes> protect(std::string_view text) {
    return protect_blob(store_, as_bytes(text), Protect::protect);
  }
  std::optional<std::string> unprotect(std::span<const std::uint8_t> blob) {
    auto out = protect_blob(store_, blob, Protect::unprotect);
    if (!out) return std::nullopt;
    return std::string(out->begin(), out->end());
  }
  fs::path key_file() const { return store_.folder / "protect.key"; }
  // lstat reports on a link itself instead of its target. A failed call gives 0, which matches
  // none of the expected modes.
  static mode_t mode_of(const fs::path& p) {
    struct stat info {};
    return ::lstat(p.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }

  fs::path home_;
  KeyStore store_;
};

TEST_F(Protection, RoundTripUnderAPrivateKeyMadeOnFirstUse) {
  // Working out the store's location creates nothing; the first protect call makes the folder and
  // the key.
  EXPECT_FALSE(fs::exists(store_.folder));
  auto blob = protect("the secret");
  ASSERT_TRUE(blob);
  EXPECT_EQ(mode_of(store_.folder), 0700u);
  EXPECT_EQ(mode_of(key_file()), 0600u);
  EXPECT_EQ(fs::file_size(key_file()), 32u);
  std::string raw(blob->begin(), blob->end());
  EXPECT_EQ(raw.find("the secret"), std::string::npos);
  EXPECT_EQ(unprotect(*blob), "the secret");
  EXPECT_NE(*protect("the secret"), *blob) << "fresh nonce every time";
  // Empty text comes back as an empty string, which is a success and differs from the nullopt of a
  // failure.
  EXPECT_EQ(unprotect(*protect("")), "");
}

TEST_F(Protection, AnyChangeOrAnotherKeyGivesNothing) {
  auto blob = protect("the secret");
  ASSERT_TRUE(blob);
  for (std::size_t at : {std::size_t{0}, std::size_t{3}, std::size_t{4}, std::size_t{20},
                         std::size_t{30}, blob->size() - 1}) {
    // Every round starts from the intact blob, so exactly one bit is wrong, whichever part of the
    // blob it falls in.
    SecretBytes changed = *blob;
    changed[at] ^= 1;
    EXPECT_EQ(unprotect(changed), std::nullopt) << "byte " << at;
  }
  // Blobs cut by one byte, cut to 10 bytes or empty must give nullopt, never a partial text.
  EXPECT_EQ(unprotect(std::span(*blob).first(blob->size() - 1)), std::nullopt);
  EXPECT_EQ(unprotect(std::span(*blob).first(10)), std::nullopt);
  EXPECT_EQ(unprotect({}), std::nullopt);

  KeyStore other{home_ / "other"};
  EXPECT_EQ(protect_blob(other, *blob, Protect::unprotect), std::nullopt);
  EXPECT_FALSE(fs::exists(other.folder)) << "unprotecting never creates a key";
}

// All cases share one key and one blob, so each repair has to bring back the original key for the
// next case. Cutting the key to 31 bytes loses its last byte for good, which is why that case
// comes last and has an empty repair.
TEST_F(Protection, RefusesKeysThatAreNotPrivateToTheUser) {
  auto blob = protect("x");
  ASSERT_TRUE(blob);
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::function<void()> repair;
  } cases[] = {
      {"key readable by others", [&] { fs::permissions(key_file(), fs::perms(0644)); },
       [&] { fs::permissions(key_file(), fs::perms(0600)); }},
      {"folder open to the group", [&] { fs::permissions(store_.folder, fs::perms(0750)); },
       [&] { fs::permissions(store_.folder, fs::perms(0700)); }},
      {"key owned by another user", [&] { ASSERT_EQ(::chown(key_file().c_str(), 4242, 4242), 0); },
       [&] { ASSERT_EQ(::chown(key_file().c_str(), ::geteuid(), ::getegid()), 0); }},
      {"key file is a link",
       [&] {
         // The link leads to the same key with the same mode, so the link alone is the reason for
         // the refusal.
         fs::rename(key_file(), home_ / "moved.key");
         fs::create_symlink(home_ / "moved.key", key_file());
       },
       [&] {
         fs::remove(key_file());
         fs::rename(home_ / "moved.key", key_file());
       }},
      {"key folder is a link",
       [&] {
         fs::rename(store_.folder, home_ / "moved");
         fs::create_directory_symlink(home_ / "moved", store_.folder);
       },
       [&] {
         // This removes the link, not the folder behind it. It has to come first, since a folder
         // cannot be renamed onto a link.
         fs::remove(store_.folder);
         fs::rename(home_ / "moved", store_.folder);
       }},
      {"key of the wrong size", [&] { fs::resize_file(key_file(), 31); }, [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Giving a file to another user needs root, so other users skip this case.
    if (std::string(c.name) == "key owned by another user" && ::geteuid() != 0) continue;
    c.spoil();
    EXPECT_EQ(unprotect(*blob), std::nullopt);
    // Making a new key here instead of failing would leave the first blob unreadable, and the
    // check after the repair would notice.
    EXPECT_EQ(protect("y"), std::nullopt) << "no fallback when protecting either";
    c.repair();
    if (std::string(c.name) != "key of the wrong size") {
      EXPECT_EQ(unprotect(*blob), "x");
    }
  }
}

// A local data folder, when given, replaces the .local/share part under the home. The key store
// ignores it and depends on the home alone.
TEST(DataDir, LocalAppDataFirstThenTheHome) {
  EXPECT_EQ(data_dir(UserFolders{.home = "/home/ann", .local_app_data = {}}),
            fs::path("/home/ann/.local/share/Lumeko/online"));
  EXPECT_EQ(data_dir(UserFolders{.home = "/home/ann", .local_app_data = fs::path("/data/local")}),
            fs::path("/data/local/Lumeko/online"));
  EXPECT_EQ(key_store(UserFolders{.home = "/home/ann", .local_app_data = fs::path("/x")}).folder,
            fs::path("/home/ann/.lumeko"))
      << "the key stays outside the data folder";
}

TEST(DataDir, PrivateFoldersAndFiles) {
  std::string templ = (fs::temp_directory_path() / "lumeko-dirs-XXXXXX").string();
  ASSERT_NE(mkdtemp(templ.data()), nullptr);
  fs::path root = templ;
  // Three missing levels, so the folders created on the way are checked for owner-only access as
  // well as the last one.
  fs::path deep = root / "a" / "b" / "c";
  ASSERT_TRUE(make_private_dirs(deep));
  for (const fs::path& p : {root / "a", root / "a" / "b", deep}) {
    // The mask drops the set-id and sticky bits, so a set-group-id bit inherited from the parent
    // folder does not fail the check.
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_all) << p;
  }
  EXPECT_TRUE(make_private_dirs(deep)) << "existing folders are fine";

  fs::path file = deep / "f";
  std::string_view text = "content";
  ASSERT_TRUE(write_new_file(file, as_bytes(text)));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(write_new_file(file, as_bytes("other"))) << "an existing file is never replaced";
  // The link's target does not exist, so a write that followed the link would succeed and create
  // "elsewhere"; the check below would catch it.
  fs::create_symlink(root / "elsewhere", deep / "link");
  EXPECT_FALSE(write_new_file(deep / "link", as_bytes("x"))) << "nor followed through a link";
  EXPECT_FALSE(fs::exists(root / "elsewhere"));

  auto back = read_private_file(file, 100);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::string(back->begin(), back->end()), "content");
  // The content is 7 bytes long, so a limit of 6 must give nothing at all, not the first 6 bytes.
  EXPECT_FALSE(read_private_file(file, 6)) << "over the size limit";
  EXPECT_FALSE(read_private_file(deep / "link", 100));
  EXPECT_FALSE(read_private_file(deep, 100)) << "not a regular file";
  fs::remove_all(root);
}

}  // namespace
}  // namespace lumeko::os
