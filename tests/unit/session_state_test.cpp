// Session start, the account's file names and the saving of settings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "tests/support/session_fixture.h"

namespace lumeko {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Checks how a session names, reads, repairs and writes the files of an account. Constructing a
// TestClient on a TempFolder starts a session, so files needed at the start are written before it,
// and another client on the same folder acts as a restart. Later tests call the save functions
// directly and compare file contents, times and notices. Theme text and keyed hashes are checked
// without a session.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_all(const std::filesystem::path& p, std::string_view text) {
  // Opening an output stream does not create missing folders, and a test may write before a
  // session has run.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TEST(SessionFiles, NamesFollowTheKeyTextAndTheUserName) {
  // The part after '#' keeps its letter case and the user name becomes the hex of its bytes: "Ann"
  // gives 41 6e 6e.
  EXPECT_EQ(settings_file_name("h:1#ABcd", "Ann"), "ABcd-416e6e.json");
  EXPECT_EQ(settings_file_name("h:1#abcd", "Ann"), "abcd-416e6e.json");
  // Only the first '#' separates, so the key text is "k#x"; the one Cyrillic letter is two UTF-8
  // bytes, d0 and af.
  EXPECT_EQ(settings_file_name("h:1#k#x", "Я"), "k#x-d0af.json");
  TempFolder folder;
  TestClient ann{"Ann", folder, "127.0.0.1:1#H"};
  EXPECT_EQ(ann.state.settings_path, folder.data / "H-416e6e.json");
  EXPECT_TRUE(std::filesystem::exists(folder.data / "H-416e6e.keys"));
}

TEST(SessionStart, PublishesTheKeyAndReadsSettings) {
  TempFolder folder;
  {
    TestClient ann{"ann", folder};
    auto sent = ann.take_sent_of("publish_key");
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(ann.state.identity);
    EXPECT_EQ(sent[0]["bundle"], ann.state.identity->bundle);
    ann.state.settings.tour_seen = true;
    // The change lives in memory until this call; the next client can learn of it only from the
    // file.
    ASSERT_TRUE(save_settings(ann.state));
  }
  TestClient again{"ann", folder};
  EXPECT_TRUE(again.state.settings.tour_seen);
  EXPECT_EQ(again.take_sent_of("publish_key").size(), 1u);  // at every start
  TestClient other{"bob", folder};
  // The user name is part of the file name, so two users of one folder and endpoint do not share
  // settings.
  EXPECT_FALSE(other.state.settings.tour_seen);
}

TEST(SessionStart, OneWrongValueGivesTheWholeDefaults) {
  TempFolder folder;
  const auto path = folder.data / settings_file_name(test_endpoint, "ann");
  write_all(path, R"({"tour_seen":true,"sidebar_width":"wide"})");
  TestClient ann{"ann", folder};
  // The value true was readable, but the bad sidebar_width discards the whole file, so even this
  // field has its default.
  EXPECT_EQ(ann.state.settings.tour_seen, false);
  EXPECT_EQ(ann.state.settings.games, default_settings().games);
}

// A settings file the session cannot use is kept beside it, never saved over:
// each start that meets one keeps it under a name of its own.
TEST(SessionStart, AnUnusableSettingsFileIsMovedAsideNotOverwritten) {
  TempFolder folder;
  const auto path = folder.data / settings_file_name(test_endpoint, "ann");
  const auto kept = [&](int n) {
    fs::path p = path;
    // The first kept file has no number, the next ones end in ".2" and ".3".
    p += n == 1 ? ".unreadable" : ".unreadable." + std::to_string(n);
    return p;
  };
  struct Case {
    const char* name;
    std::function<void()> write;
  };
  const Case cases[] = {
      {"over the size cap",
       [&] {
         write_all(path, R"({"tour_seen":true})");
         // Grows valid JSON to one byte over the limit, so the size is what makes the file
         // unusable.
         fs::resize_file(path, max_settings_file + 1);
       }},
      {"not JSON", [&] { write_all(path, "{\"tour_seen\":tr"); }},
      {"a wrong value", [&] { write_all(path, R"({"tour_seen":1})"); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    c.write();
    // Size and first bytes are noted before the session starts, because the start moves the file
    // away from this path.
    const auto size = fs::file_size(path);
    const std::string head = read_all(path).substr(0, 12);
    TestClient ann{"ann", folder};
    EXPECT_EQ(ann.state.settings, default_settings());
    ASSERT_TRUE(fs::exists(kept(n)));
    EXPECT_EQ(fs::file_size(kept(n)), size);
    EXPECT_EQ(read_all(kept(n)).substr(0, 12), head);
    // Saving recreates the settings file at its usual path; the copy set aside must keep its size.
    ASSERT_TRUE(save_settings(ann.state));  // the defaults go to the settings file
    EXPECT_EQ(fs::file_size(kept(n)), size);
    for (int earlier = 1; earlier < n; ++earlier)
      EXPECT_TRUE(fs::exists(kept(earlier)));
  }
  // A missing file and a good one are left as they are.
  TestClient again{"ann", folder};
  // The last case ended with a save of the defaults, so this start reads a good file and must not
  // create a fourth copy.
  EXPECT_FALSE(fs::exists(kept(n + 1)));
  fs::remove(path);
  TestClient fresh{"ann", folder};
  // Starting without a settings file does not create one; only a save does.
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(kept(n + 1)));
}

// The temporaries that killed saves of the account's files left are removed
// when the session starts; one of a program still saving is left alone.
TEST(SessionStart, RemovesTheTemporariesOfInterruptedSaves) {
  TempFolder folder;
  const auto settings = folder.data / settings_file_name(test_endpoint, "ann");
  const pid_t dead = ::fork();
  // _exit ends the child without running the exit handlers or flushing the buffers copied from the
  // test process.
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  // Until it is waited for, an ended child still occupies its process id. After this the id stands
  // for a process that is gone.
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const auto temporary = [](fs::path p, pid_t pid) {
    p += "." + std::to_string(pid) + ".tmp";
    return p;
  };
  const std::vector<fs::path> stale = {
      temporary(settings, dead),
      temporary(e2e::identity_path(settings), dead),
      temporary(folder.data / "login-effect.json", dead),
      temporary(settings, ::getpid()),
  };
  // The parent is alive during the test, so its id stands for another program in the middle of a
  // save.
  const fs::path live = temporary(settings, ::getppid());
  for (const auto& p : stale)
    write_all(p, "half");
  write_all(live, "half");
  TestClient ann{"ann", folder};
  for (const auto& p : stale)
    EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::exists(live));
}

TEST(SessionStart, MicrophoneRule) {
  struct Case {
    std::string input;
    std::string prior;
    std::string expected;
  };
  // A match anywhere in the name, in any ASCII letter case, replaces the input with the prior one,
  // even when that is empty. Other inputs stay and the prior one is ignored.
  const std::vector<Case> cases = {
      {"Krisp Microphone", "USB Mic", "USB Mic"},
      {"mic (KRISP)", "", ""},
      {"kRiSp", "A", "A"},
      {"USB Mic", "Other", "USB Mic"},
      {"КRISP", "A", "КRISP"},  // a Cyrillic letter is not folded
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    TempFolder folder;
    Settings settings;
    settings.audio.input = c.input;
    std::string text = write_settings(settings);
    // prior_input is never written; put it in by hand.
    const auto at = text.find("\"input\":");
    ASSERT_NE(at, std::string::npos);
    // Inserted just before the "input" key with a trailing comma, so the text stays valid JSON.
    text.insert(at, "\"prior_input\":" + nlohmann::json(c.prior).dump() + ",");
    write_all(folder.data / settings_file_name(test_endpoint, "ann"), text);
    TestClient ann{"ann", folder};
    EXPECT_EQ(ann.state.settings.audio.input, c.expected);
    EXPECT_EQ(ann.state.settings.audio.prior_input, "");
    // The audio side must receive the corrected input as well, not the name read from the file.
    EXPECT_EQ(ann.audio->sound.input, c.expected);
  }
}

TEST(SessionStart, TransferAuthCopiesTheConnection) {
  TempFolder folder;
  TestClient ann{"ann", folder};
  // A nonzero byte is set after the start, so the check proves that the current key was copied.
  ann.state.connection.device_key.bytes()[0] = 7;
  const TransferAuth auth = transfer_auth(ann.state);
  EXPECT_EQ(auth.endpoint_text, test_endpoint);
  EXPECT_EQ(auth.user, "ann");
  EXPECT_EQ(auth.device_key.bytes()[0], 7);
}

TEST(SettingsSave, ThroughATemporaryFileAndARename) {
  TempFolder folder;
  TestClient ann{"ann", folder};
  ann.state.settings.sidebar_width = 300;
  ASSERT_TRUE(save_settings(ann.state));
  EXPECT_EQ(read_all(ann.state.settings_path), write_settings(ann.state.settings));
  for (const auto& entry : std::filesystem::directory_iterator(folder.data))
    EXPECT_NE(entry.path().extension(), ".tmp");
}

TEST(SettingsSave, AFailedWriteIsReportedAndKeepsTheOldFile) {
  TempFolder folder;
  TestClient ann{"ann", folder};
  ASSERT_TRUE(save_settings(ann.state));
  const std::string old = read_all(ann.state.settings_path);
  // The temporary name is taken by a folder: the write cannot happen.
  std::filesystem::create_directory(os::temporary_for(ann.state.settings_path));
  ann.state.settings.tour_seen = true;
  // Cleared so that the notice checked below can only come from the failing save.
  ann.state.notice.reset();
  EXPECT_FALSE(save_settings(ann.state));
  EXPECT_EQ(ann.state.notice, settings_save_failed_text);
  EXPECT_EQ(read_all(ann.state.settings_path), old);
  // A failed save does not undo the change in memory, so a later save can still write it.
  EXPECT_TRUE(ann.state.settings.tour_seen);
}

TEST(LoginEffect, WrittenOnlyWhenItChanged) {
  TempFolder folder;
  TestClient ann{"ann", folder};
  const auto path = folder.data / "login-effect.json";
  ASSERT_TRUE(save_login_effect(ann.state));
  const std::string first = read_all(path);
  EXPECT_EQ(first.find("\"wallpaper\""), std::string::npos);  // empty value left out
  // Same content: the file is not touched (its old time stays).
  const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(5);
  // The file is dated five hours back, so a write in the next call would show as a different time.
  std::filesystem::last_write_time(path, old_time);
  ASSERT_TRUE(save_login_effect(ann.state));
  EXPECT_EQ(std::filesystem::last_write_time(path), old_time);
  ann.state.settings.theme.intensity = 0.1f;
  ASSERT_TRUE(save_login_effect(ann.state));
  EXPECT_NE(std::filesystem::last_write_time(path), old_time);
  // The intensity is a float; 0.1f widened to double prints as 0.10000000149011612.
  EXPECT_NE(read_all(path).find("\"intensity\":0.10000000149011612"), std::string::npos);
}

TEST(LoginEffect, WallpaperKeyOnlyForScenes) {
  struct Case {
    std::string wallpaper;
    bool written;
  };
  // Scene names must match exactly: "scene:tide" is written, but the capital letter in
  // "scene:Tide" keeps it out.
  const std::vector<Case> cases = {{"scene:none", true},
                                   {"scene:tide", true},
                                   {"scene:Tide", false},
                                   {"iVBORw0KGgo=", false},
                                   {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wallpaper);
    Theme theme;
    theme.wallpaper = wallpaper_from_string(c.wallpaper);
    const std::string text = login_effect_text(theme);
    EXPECT_EQ(text.find("\"wallpaper\"") != std::string::npos, c.written);
    // Reading the text back must work whether or not the wallpaper key was left out.
    auto back = read_theme(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->accent, theme.accent);
  }
  Theme theme;
  const std::string text = login_effect_text(theme);
  EXPECT_EQ(text.substr(0, 40), R"({"accent":[116,173,255],"animation":true)");
  // A whole number keeps its ".0", and an unset wall colour is written as null, unlike an empty
  // wallpaper, whose key is omitted.
  EXPECT_NE(text.find("\"intensity\":25.0,"), std::string::npos);
  EXPECT_NE(text.find("\"wall_color\":null"), std::string::npos);
}

TEST(LoginEffect, AFailedWriteIsReported) {
  TempFolder folder;
  TestClient ann{"ann", folder};
  // A folder already holds the file's own name, so the finished text cannot take its place.
  std::filesystem::create_directory(folder.data / "login-effect.json");
  EXPECT_FALSE(save_login_effect(ann.state));
}

}  // namespace
}  // namespace lumeko

namespace lumeko {
namespace {

TEST(KeyedHashing, EachMapDrawsItsOwnKey) {
  const KeyedHash a, b;
  const ChatTarget key{"g:team", "team", true, false};
  EXPECT_EQ(a(key), a(ChatTarget(key)));
  // The two targets differ only in the last flag, so that flag has to take part in the hash.
  EXPECT_NE(a(key), a(ChatTarget{"g:team", "team", true, true}));
  // Two maps place the same keys differently (equal only by a 2^-64 chance).
  EXPECT_NE(a(key), b(key));
  // Integers and strings go through the same per-object key, so their hashes differ between a and
  // b as well.
  EXPECT_NE(a(std::uint64_t{7}), b(std::uint64_t{7}));
  EXPECT_NE(a(std::string_view("ann")), b(std::string_view("ann")));
}

}  // namespace
}  // namespace lumeko
