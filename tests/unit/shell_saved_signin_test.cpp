// The saved sign-in and the rules markers on disk: round trips, and every
// damaged, foreign or odd file reading as absent.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "os/protect.h"
#include "rules/rules.h"
#include "shell/saved_signin.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;

// Runs the saved sign-in and rules marker functions on real files below a fresh temporary folder,
// removed after each test. Its two users share local_app_data and differ in home, so they have the
// same data folder but different protection keys. The data folder is not made by SetUp: tests that
// put a sign-in there call make_data_dir first. protect builds the content of a valid file and
// write_raw puts any bytes where load_saved_signin looks, so a damaged file differs from a good
// one in a single respect.
class SignInFiles : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so it needs a writable string, and root_ can be set only
    // after the call.
    std::string templ = (fs::temp_directory_path() / "lumeko-shell-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    folders_ = os::UserFolders{.home = root_ / "home", .local_app_data = root_ / "local"};
    other_ = os::UserFolders{.home = root_ / "other-home", .local_app_data = root_ / "local"};
    fs::create_directories(folders_.home);
    fs::create_directories(other_.home);
    key_.fill(0xAB);
    secret_.fill(0x11);
  }
  void TearDown() override { fs::remove_all(root_); }
  void make_data_dir() { ASSERT_TRUE(os::make_private_dirs(os::data_dir(folders_))); }
  fs::path path() const { return saved_signin_path(folders_, key_); }
  void write_raw(const SecretBytes& blob) {
    // The stream is a temporary: it is flushed and closed at the end of the statement, before a
    // test loads the file.
    std::ofstream(path(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(blob.data()), std::streamsize(blob.size()));
  }
  // The plain content is the secret followed directly by the name, with no length or separator:
  // whatever follows the secret is the name. The folders passed in choose whose key protects it.
  SecretBytes protect(std::string_view name, const os::UserFolders& f) {
    SecretBytes plain(secret_.begin(), secret_.end());
    plain.insert(plain.end(), name.begin(), name.end());
    return *os::protect_blob(os::key_store(f), plain, os::Protect::protect);
  }

  fs::path root_;
  os::UserFolders folders_, other_;
  ServerKey key_{};
  DeviceKey secret_{};
};

TEST_F(SignInFiles, RoundTripIsPrivateAndReplacesTheOld) {
  // The server key is spelled in lower-case hex, so each 0xAB byte shows up as "ab".
  EXPECT_EQ(path().filename(),
            "session-abababababababababababababababababababababababababababababababab.bin");
  EXPECT_EQ(path().parent_path(), root_ / "local" / "Lumeko" / "online");
  // The data folder is made by the session start, never here.
  EXPECT_FALSE(save_saved_signin(folders_, key_, "anna", secret_));
  EXPECT_FALSE(fs::exists(os::data_dir(folders_)));
  make_data_dir();
  ASSERT_TRUE(save_saved_signin(folders_, key_, "anna", secret_));
  struct stat info {};
  ASSERT_EQ(::stat(path().c_str(), &info), 0);
  // The mask drops the file type bits; what is left must be read and write for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto loaded = load_saved_signin(folders_, key_);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->user_name, "anna");
  EXPECT_EQ(loaded->secret, secret_);
  // Both the secret and the name change, so a load that still returned any part of the old file
  // would show.
  secret_.fill(0x22);
  ASSERT_TRUE(save_saved_signin(folders_, key_, "boris", secret_));
  loaded = load_saved_signin(folders_, key_);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->user_name, "boris");
  EXPECT_EQ(loaded->secret, secret_);
  // Nothing but the one file is left behind.
  int files = 0;
  // A temporary left by either save would raise the count to 2; folders are not counted.
  for (auto& e : fs::directory_iterator(os::data_dir(folders_)))
    files += e.is_regular_file();
  EXPECT_EQ(files, 1);
  // Another server has its own file.
  ServerKey other_key{};
  EXPECT_FALSE(load_saved_signin(folders_, other_key));
}

// The loader gives one answer, absent, for every kind of bad file. Each writer runs inside the
// loop, after the path has been cleared.
TEST_F(SignInFiles, DamagedOrForeignFilesAreAbsent) {
  make_data_dir();
  struct Case {
    const char* what;
    std::function<void()> write;
  } cases[] = {
      {"no file", [&] {}},
      {"empty file", [&] { write_raw({}); }},
      {"one byte changed",
       [&] {
         auto blob = protect("anna", folders_);
         // Flipping one bit always changes the byte, and the length stays right, so only the
         // protection can notice the damage.
         blob[blob.size() / 2] ^= 1;
         write_raw(blob);
       }},
      {"cut short",
       [&] {
         auto blob = protect("anna", folders_);
         blob.resize(blob.size() - 1);
         write_raw(blob);
       }},
      {"another user's key", [&] { write_raw(protect("anna", other_)); }},
      {"plaintext in the clear",
       [&] {
         // The content is correct but unprotected: the loader must not accept it as it stands.
         SecretBytes plain(secret_.begin(), secret_.end());
         plain.insert(plain.end(), {'a', 'n', 'n', 'a'});
         write_raw(plain);
       }},
      {"exactly 32 bytes: empty name", [&] { write_raw(protect("", folders_)); }},
      {"name fails the check", [&] { write_raw(protect("a b", folders_)); }},
      {"name not UTF-8", [&] { write_raw(protect("ann\xff", folders_)); }},
      {"a link to a good file",
       [&] {
         // The target holds a valid blob, so the link itself is the only reason to refuse it.
         const fs::path real = root_ / "real.bin";
         auto blob = protect("anna", folders_);
         std::ofstream(real, std::ios::binary)
             .write(reinterpret_cast<const char*>(blob.data()), std::streamsize(blob.size()));
         fs::create_symlink(real, path());
       }},
      {"a folder", [&] { fs::create_directory(path()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before may have left a link or a folder. remove_all takes either, and removes a
    // link without touching its target.
    fs::remove_all(path());
    c.write();
    EXPECT_FALSE(load_saved_signin(folders_, key_));
  }
  // A name that passes the check comes back normalised.
  fs::remove_all(path());
  write_raw(protect("@Anna", folders_));
  auto loaded = load_saved_signin(folders_, key_);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->user_name, "anna");
}

TEST_F(SignInFiles, DeleteReportsWhatIsLeft) {
  make_data_dir();
  // The result says whether the file is gone, not whether this call removed it.
  EXPECT_TRUE(delete_saved_signin(folders_, key_));  // nothing there: fine
  ASSERT_TRUE(save_saved_signin(folders_, key_, "anna", secret_));
  EXPECT_TRUE(delete_saved_signin(folders_, key_));
  EXPECT_FALSE(fs::exists(path()));
  // A file that cannot be removed is reported.
  ASSERT_TRUE(save_saved_signin(folders_, key_, "anna", secret_));
  // Removing a file needs write permission on its folder, which 0500 takes away. Root is not held
  // by that, so the check is skipped for root. The 0700 afterwards lets TearDown empty the folder.
  if (::geteuid() != 0) {
    ::chmod(os::data_dir(folders_).c_str(), 0500);
    EXPECT_FALSE(delete_saved_signin(folders_, key_));
    ::chmod(os::data_dir(folders_).c_str(), 0700);
    EXPECT_TRUE(load_saved_signin(folders_, key_));
  }
}

// A save killed half-way leaves its temporary; the next start removes it, and
// saves leave none of their own.
TEST_F(SignInFiles, StartRemovesTheTemporariesOfInterruptedSaves) {
  make_data_dir();
  ASSERT_TRUE(save_saved_signin(folders_, key_, "anna", secret_));
  // Gives a process id whose process has just ended. _exit keeps the copy from running the test
  // program's exit handlers, and waitpid reaps it, since a zombie would still count as an existing
  // process.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const auto temporary = [&](fs::path p) {
    // A temporary is named after its target, the writer's process id and .tmp, for example
    // login-effect.json.1234.tmp.
    p += "." + std::to_string(ended) + ".tmp";
    return p;
  };
  const fs::path data = os::data_dir(folders_);
  for (const fs::path& p : {temporary(path()), temporary(data / "login-effect.json")})
    std::ofstream(p) << "half";
  remove_stale_signin_temporaries(folders_, key_);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(data))
    names.push_back(e.path().filename().string());
  // Comparing the whole listing shows that both temporaries went, including the one that is not a
  // sign-in file, and that the finished save stayed.
  EXPECT_EQ(names, std::vector<std::string>{path().filename().string()});
  EXPECT_TRUE(load_saved_signin(folders_, key_));
}

TEST_F(SignInFiles, RulesMarkers) {
  const std::string ep1 = "127.0.0.1:47821#" + std::string(64, 'a');
  const std::string ep2 = "127.0.0.1:47822#" + std::string(64, 'a');
  // The digest covers endpoint, name and rules text, each followed by a zero.
  EXPECT_EQ(rules_marker_digest("e", "u", "r"),
            "1c08c91007c00c1c47a9eb4864136b8d0e7b0885605476282f1e059416520878");
  // New rules text gives a new digest, so an earlier acceptance does not carry over to it.
  EXPECT_NE(rules_marker_digest("e", "u", "r"), rules_marker_digest("e", "u", "r2"));
  // Joined without separators both would read "eur"; the zeros keep "u", "r" apart from "ur", "".
  EXPECT_NE(rules_marker_digest("e", "u", "r"), rules_marker_digest("e", "ur", ""));
  EXPECT_EQ(rules_marker_path(folders_, ep1, "anna").parent_path(),
            os::data_dir(folders_) / "rules");

  EXPECT_FALSE(rules_marker_exists(folders_, ep1, "anna"));
  write_rules_marker(folders_, ep1, "anna");  // makes the folders
  EXPECT_TRUE(rules_marker_exists(folders_, ep1, "anna"));
  // The marker is empty: that it exists under its digest is all it says.
  EXPECT_EQ(fs::file_size(rules_marker_path(folders_, ep1, "anna")), 0u);
  EXPECT_FALSE(rules_marker_exists(folders_, ep1, "boris"));
  EXPECT_FALSE(rules_marker_exists(folders_, ep2, "anna"));
  // An existing marker stays unchanged.
  std::ofstream(rules_marker_path(folders_, ep1, "anna")) << "x";
  // The "x" makes a rewrite visible: truncating the marker would bring its size from 1 back to 0.
  write_rules_marker(folders_, ep1, "anna");
  EXPECT_EQ(fs::file_size(rules_marker_path(folders_, ep1, "anna")), 1u);
  // A folder or a link under the marker's name does not count.
  fs::create_directories(rules_marker_path(folders_, ep1, "dir"));
  EXPECT_FALSE(rules_marker_exists(folders_, ep1, "dir"));
  // The link leads to a real marker, so following it would wrongly count as accepted.
  fs::create_symlink(rules_marker_path(folders_, ep1, "anna"),
                     rules_marker_path(folders_, ep1, "link"));
  EXPECT_FALSE(rules_marker_exists(folders_, ep1, "link"));
}

}  // namespace
}  // namespace lumeko
