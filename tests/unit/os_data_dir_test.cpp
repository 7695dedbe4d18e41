// Stored files are saved whole: through a private temporary of the saving
// process and a rename, also when the saving process is killed or another
// program saves the same file; stale temporaries go at the next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "os/data_dir.h"
#include "records/encoding.h"

namespace lumeko::os {
namespace {

namespace fs = std::filesystem;

class StoredFiles : public testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "lumeko-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    folder_ = templ;
  }
  void TearDown() override {
    for (pid_t child : children_) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    fs::remove_all(folder_);
  }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void write(const fs::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder_))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  static fs::path temporary_of(fs::path p, pid_t pid) {
    p += "." + std::to_string(pid) + ".tmp";
    return p;
  }
  // A child process running body; ended by the test or at its end.
  template <class Body>
  pid_t start_child(Body body) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    if (child > 0) children_.push_back(child);
    return child;
  }
  // Waits for the child to end; its exit code, or -1 when it was killed.
  int wait_child(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    std::erase(children_, child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path folder_;
  std::vector<pid_t> children_;
};

TEST_F(StoredFiles, SavedWholeThroughATemporaryOfTheProcess) {
  const fs::path file = folder_ / "a.json";
  EXPECT_EQ(temporary_for(file), temporary_of(file, ::getpid()));
  ASSERT_TRUE(save_private_file(file, "first"));
  ASSERT_TRUE(save_private_file(file, "second, longer"));
  EXPECT_EQ(read(file), "second, longer");
  EXPECT_EQ(names(), std::vector<std::string>{"a.json"}) << "no temporary left";
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A save that cannot happen keeps the old file and leaves nothing behind.
  EXPECT_FALSE(save_private_file(folder_ / "gone" / "a.json", "x"));
  fs::create_directory(folder_ / "b.json");
  EXPECT_FALSE(save_private_file(folder_ / "b.json", "x"));  // cannot replace a folder
  EXPECT_EQ(names(), (std::vector<std::string>{"a.json", "b.json"}));
}

// A save killed at any moment leaves the old or the new file, never a part;
// its temporary is removed by the next start.
TEST_F(StoredFiles, KilledSavesLeaveTheFileWhole) {
  const fs::path file = folder_ / "settings.json";
  const std::string a(256 * 1024, 'a'), b(300 * 1024, 'b');
  ASSERT_TRUE(save_private_file(file, a));
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = start_child([&] {
      ::close(ready[0]);
      for (int i = 0;; ++i) {
        if (!save_private_file(file, i % 2 ? a : b)) return 1;
        if (i == 0 && ::write(ready[1], "s", 1) != 1) return 1;
      }
    });
    ASSERT_GT(child, 0);
    ::close(ready[1]);
    char started = 0;
    ASSERT_EQ(::read(ready[0], &started, 1), 1);  // one save done, more under way
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    EXPECT_EQ(wait_child(child), -1);
    const std::string now = read(file);
    EXPECT_TRUE(now == a || now == b) << now.size() << " bytes";
    remove_stale_temporaries(file);
    EXPECT_EQ(names(), std::vector<std::string>{"settings.json"});
  }
}

// Two programs saving one file never take each other's temporary.
TEST_F(StoredFiles, TwoProgramsSavingOneFile) {
  const fs::path file = folder_ / "settings.json";
  const std::string texts[] = {std::string(64 * 1024, 'x'), std::string(80 * 1024, 'y')};
  pid_t savers[2];
  for (int n = 0; n < 2; ++n) {
    savers[n] = start_child([&, n] {
      for (int i = 0; i < 200; ++i)
        if (!save_private_file(file, texts[n])) return 1;
      return 0;
    });
    ASSERT_GT(savers[n], 0);
  }
  for (pid_t saver : savers)
    EXPECT_EQ(wait_child(saver), 0) << "every save succeeded";
  const std::string now = read(file);
  EXPECT_TRUE(now == texts[0] || now == texts[1]);
  EXPECT_EQ(names(), std::vector<std::string>{"settings.json"});
}

TEST_F(StoredFiles, StaleTemporariesAreThoseOfEndedProcesses) {
  const fs::path file = folder_ / "k-616e6e.keys";
  const pid_t ended = start_child([] { return 0; });
  ASSERT_EQ(wait_child(ended), 0);
  const pid_t running = start_child([] {
    ::pause();
    return 0;
  });
  ASSERT_GT(running, 0);
  write(file, "stored");
  const std::vector<fs::path> stale = {temporary_of(file, ended), temporary_of(file, ::getpid())};
  const std::vector<std::string> others = {
      temporary_of(file, running).filename().string(),  // a save under way
      "k-616e6e.keys.tmp", "k-616e6e.keys.12a.tmp",
      "k-616e6e.json." + std::to_string(ended) + ".tmp",  // another file's
  };
  for (const auto& p : stale)
    write(p, "half");
  for (const auto& name : others)
    write(folder_ / name, "x");
  remove_stale_temporaries(file);
  auto sorted = others;
  sorted.push_back(file.filename().string());
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(names(), sorted);
  EXPECT_EQ(read(file), "stored");
}

TEST_F(StoredFiles, CreatedWholeAndNeverOverAnExistingFile) {
  const fs::path file = folder_ / "ann.keys";
  const std::string first = "first";
  ASSERT_TRUE(create_private_file(file, as_bytes(first)));
  EXPECT_FALSE(create_private_file(file, as_bytes(std::string_view("second"))));
  EXPECT_EQ(read(file), "first");
  EXPECT_EQ(names(), std::vector<std::string>{"ann.keys"});
  EXPECT_FALSE(create_private_file(folder_ / "gone" / "ann.keys", as_bytes(first)));
}

TEST_F(StoredFiles, MovedAsideWithoutReplacingAnEarlierCopy) {
  const fs::path file = folder_ / "s.json";
  write(file, "one");
  EXPECT_EQ(move_aside(file, ".unreadable"), folder_ / "s.json.unreadable");
  write(file, "two");
  EXPECT_EQ(move_aside(file, ".unreadable"), folder_ / "s.json.unreadable.2");
  EXPECT_EQ(move_aside(file, ".unreadable"), std::nullopt);  // nothing there
  EXPECT_EQ(read(folder_ / "s.json.unreadable"), "one");
  EXPECT_EQ(read(folder_ / "s.json.unreadable.2"), "two");
}

}  // namespace
}  // namespace lumeko::os
