// The wizard's marker protocol and installation state on a temporary folder
// with a fake clock: scripted sessions of user actions and installer markers,
// each step checked against the page, the busy flag, the stage and the files
// in the folder. Then the ways "closed" is written, planted links and the
// folder check at start.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "wizard/wizard.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Owns one fresh directory for the scope it lives in. Pass it by reference if it ever has to
// travel: a copy would hold the same path, and the first destructor to run would delete the
// directory for both.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the six X characters in place, so the template has to be a writable string,
    // and path_ is taken from it only after the call has succeeded.
    std::string templ = (fs::temp_directory_path() / "lumeko-wizard-XXXXXX").string();
    if (::mkdtemp(templ.data())) path_ = templ;
  }
  ~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    // remove_all deletes symbolic links themselves and not their targets, so planted links are
    // cleaned up without reaching into another folder.
    std::error_code error;
    fs::remove_all(path_, error);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Leaves an empty file, and empties one that already exists. That is how the tests tell the
// installer's markers, which are empty, from the wizard's, which hold "1".
void touch(const fs::path& path) {
  std::ofstream(path) << "";
}

// A missing file reads as "", just like an empty one, and a link is followed to its target. Where
// existence or the kind of entry matters, the tests also use listing, exists or is_symlink.
std::string read(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The names in the folder, sorted and joined by spaces.
std::string listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // directory_iterator gives entries in no particular order, so without the sort the comparison
  // with a fixed string could fail at random.
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& n : names)
    out += (out.empty() ? "" : " ") + n;
  return out;
}

// Time stands still until a test moves clock, and close only counts, so a test can go on using the
// app after the wizard has asked its window to close.
class FakeWindow final : public WizardWindow {
 public:
  WizardClock::time_point clock = WizardClock::time_point(1000h);
  int closes = 0;
  bool close_request = false;

  WizardClock::time_point now() override { return clock; }
  bool close_requested() override { return close_request; }
  void cancel_close() override { close_request = false; }
  void close() override { ++closes; }
  void start_move() override {}
};

// [SECTION] scripted sessions

enum class Act {
  start,          // the frame object is created
  flip_shortcut,  // the option box or Space
  begin,          // "Установить" or Enter
  wait,           // the clock moves on by `seconds`
  installer_adds,
  installer_removes,
};

// One action and the full state expected right after it. The expectations are checked after every
// step, so a step that should change nothing repeats the values of the step before.
struct Step {
  Act act;
  std::string_view marker;  // installer_adds, installer_removes
  double seconds;           // wait
  WizardPage page;          // expected afterwards
  bool busy;
  // Follows the markers "media" (2) and "links" (3), and is 1 with neither. It is independent of
  // the page: when "done" arrives without them the page is done and the stage is still 1.
  int stage;
  // Has to be in alphabetical order, because it is compared with the output of listing as one
  // string.
  std::string_view files;  // the folder's entries afterwards
};

// The first step has to be Act::start: the other actions and the checks use the app that it
// creates.
struct Session {
  std::string_view name;
  std::vector<Step> steps;
};

constexpr auto kOptions = WizardPage::options, kProgress = WizardPage::progress,
               kDone = WizardPage::done, kFailed = WizardPage::failed;

// Waits within a session add up, and the limit runs from begin: 180.9 s and then 0.1 s make 181 s,
// where the page turns to failed. The 500 s wait in the first session comes before begin and
// changes nothing. Taking "failed" back returns to progress, with the same limit still to run out.
const std::vector<Session>& sessions() {
  static const std::vector<Session> all{
      {"ready when the window is up",
       {{Act::start, {}, 0, kOptions, false, 1, "ready wizard"},
        {Act::wait, {}, 500, kOptions, false, 1, "ready wizard"}}},
      {"begin with the shortcut option on",
       {{Act::start, {}, 0, kOptions, false, 1, "ready wizard"},
        {Act::begin, {}, 0, kProgress, true, 1, "begin ready shortcut wizard"}}},
      {"begin with the shortcut option off",
       {{Act::start, {}, 0, kOptions, false, 1, "ready wizard"},
        {Act::flip_shortcut, {}, 0, kOptions, false, 1, "ready wizard"},
        {Act::begin, {}, 0, kProgress, true, 1, "begin ready wizard"}}},
      {"the option flipped twice is on again",
       {{Act::start, {}, 0, kOptions, false, 1, "ready wizard"},
        {Act::flip_shortcut, {}, 0, kOptions, false, 1, "ready wizard"},
        {Act::flip_shortcut, {}, 0, kOptions, false, 1, "ready wizard"},
        {Act::begin, {}, 0, kProgress, true, 1, "begin ready shortcut wizard"}}},
      {"stages, then done",
       {{Act::start, {}, 0, kOptions, false, 1, "ready wizard"},
        {Act::begin, {}, 0, kProgress, true, 1, "begin ready shortcut wizard"},
        {Act::installer_adds, "media", 0, kProgress, true, 2, "begin media ready shortcut wizard"},
        {Act::installer_adds, "links", 0, kProgress, true, 3,
         "begin links media ready shortcut wizard"},
        {Act::installer_adds, "done", 0, kDone, false, 3,
         "begin done links media ready shortcut wizard"}}},
      {"links without media is stage 3",
       {{Act::start, {}, 0, kOptions, false, 1, "ready wizard"},
        {Act::begin, {}, 0, kProgress, true, 1, "begin ready shortcut wizard"},
        {Act::installer_adds, "links", 0, kProgress, true, 3,
         "begin links ready shortcut wizard"}}},
      {"the installer gives no answer: still installing at 180.9 s, given up at 181 s",
       {{Act::start, {}, 0, kOptions, false, 1, "ready wizard"},
        {Act::begin, {}, 0, kProgress, true, 1, "begin ready shortcut wizard"},
        {Act::wait, {}, 180.9, kProgress, true, 1, "begin ready shortcut wizard"},
        {Act::wait, {}, 0.1, kFailed, false, 1, "begin ready shortcut wizard"},
        {Act::wait, {}, 3600, kFailed, false, 1, "begin ready shortcut wizard"}}},
      {"done arriving after the give-up",
       {{Act::start, {}, 0, kOptions, false, 1, "ready wizard"},
        {Act::begin, {}, 0, kProgress, true, 1, "begin ready shortcut wizard"},
        {Act::wait, {}, 200, kFailed, false, 1, "begin ready shortcut wizard"},
        {Act::installer_adds, "done", 0, kDone, false, 1, "begin done ready shortcut wizard"},
        // "done" stays seen, whatever happens to the file.
        {Act::installer_removes, "done", 0, kDone, false, 1, "begin ready shortcut wizard"}}},
      {"failed, and failed taken back",
       {{Act::start, {}, 0, kOptions, false, 1, "ready wizard"},
        {Act::begin, {}, 0, kProgress, true, 1, "begin ready shortcut wizard"},
        {Act::installer_adds, "failed", 0, kFailed, false, 1, "begin failed ready shortcut wizard"},
        {Act::installer_removes, "failed", 0, kProgress, true, 1, "begin ready shortcut wizard"},
        {Act::wait, {}, 181, kFailed, false, 1, "begin ready shortcut wizard"}}},
      {"done and failed together: done wins",
       {{Act::start, {}, 0, kOptions, false, 1, "ready wizard"},
        {Act::begin, {}, 0, kProgress, true, 1, "begin ready shortcut wizard"},
        {Act::installer_adds, "failed", 0, kFailed, false, 1, "begin failed ready shortcut wizard"},
        {Act::installer_adds, "done", 0, kDone, false, 1,
         "begin done failed ready shortcut wizard"}}},
      {"markers before begin change nothing; done already there shows at once",
       {{Act::start, {}, 0, kOptions, false, 1, "ready wizard"},
        {Act::installer_adds, "failed", 0, kOptions, false, 1, "failed ready wizard"},
        {Act::installer_removes, "failed", 0, kOptions, false, 1, "ready wizard"},
        {Act::installer_adds, "done", 0, kOptions, false, 1, "done ready wizard"},
        {Act::begin, {}, 0, kDone, false, 1, "begin done ready shortcut wizard"}}},
      {"any entry counts as a marker",
       {{Act::start, {}, 0, kOptions, false, 1, "ready wizard"},
        {Act::begin, {}, 0, kProgress, true, 1, "begin ready shortcut wizard"},
        {Act::installer_adds, "media/", 0, kProgress, true, 2,
         "begin media ready shortcut wizard"}}},
  };
  return all;
}

TEST(WizardState, ScriptedSessions) {
  for (const Session& session : sessions()) {
    SCOPED_TRACE(std::string(session.name));
    TempFolder folder;
    touch(folder.path() / "wizard");
    FakeWindow window;
    // Declared after the folder and the window so that it is destroyed before them. If an
    // assertion leaves the test early, the app still writes "closed" into a folder that exists.
    std::unique_ptr<WizardApp> app;
    for (std::size_t i = 0; i < session.steps.size(); ++i) {
      const Step& step = session.steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1));
      // An owned copy, because a trailing slash is cut off below and the table's view cannot be
      // edited.
      std::string marker(step.marker);
      switch (step.act) {
        case Act::start:
          app = start_wizard_app(folder.path());
          break;
        case Act::flip_shortcut:
          // Changes only the value in memory. The folder stays as it was until begin, which writes
          // "shortcut" only if the option is on at that moment.
          app->shortcut = !app->shortcut;
          break;
        case Act::begin:
          begin_installation(*app, window.now());
          break;
        case Act::wait:
          // Fractional seconds do not convert implicitly to the clock's own duration, so the cast
          // is explicit. It drops anything finer than one clock tick.
          window.clock += std::chrono::duration_cast<WizardClock::duration>(
              std::chrono::duration<double>(step.seconds));
          break;
        case Act::installer_adds:
          // A trailing slash asks for a directory: "media/" creates a folder named "media", which
          // has to count as the marker just as a file would.
          if (marker.ends_with('/')) {
            marker.pop_back();
            fs::create_directory(folder.path() / marker);
          } else {
            touch(folder.path() / marker);
          }
          break;
        case Act::installer_removes:
          fs::remove(folder.path() / marker);
          break;
      }
      // Stops before the lines below dereference a null app. As start is the first step, this also
      // covers the later actions.
      ASSERT_TRUE(app);
      // The page and the busy flag both come from this one status, so they describe the same
      // moment.
      const WizardStatus status = wizard_status(*app, window.now());
      EXPECT_EQ(wizard_page(*app, status), step.page);
      EXPECT_EQ(status.busy, step.busy);
      EXPECT_EQ(install_stage(*app), step.stage);
      EXPECT_EQ(listing(folder.path()), step.files);
    }
    // Every marker the wizard wrote holds "1"; the installer's are untouched.
    for (std::string_view name : {"ready", "shortcut", "begin"})
      if (fs::exists(folder.path() / name)) {
        // The exists test above is needed because "shortcut" and "begin" are missing in some
        // sessions, and read would return "" for them. Whether they should be there was already
        // settled by the listings.
        EXPECT_EQ(read(folder.path() / name), "1") << name;
      }
    EXPECT_EQ(read(folder.path() / "wizard"), "");
    // No session calls finish_wizard, so "closed" can only come from the destruction of the app,
    // which does not ask the window to close.
    app.reset();
    EXPECT_EQ(read(folder.path() / "closed"), "1");
    EXPECT_EQ(window.closes, 0);
  }
}

// [SECTION] "closed"

TEST(WizardState, ClosedIsWrittenOnceOnEveryWayOut) {
  // With finish false the app is simply dropped and launch is not used.
  struct Way {
    std::string_view name;
    bool finish, launch;
    std::string_view files;  // after the frame object is gone
  };
  const Way ways[] = {
      {"launch", true, true, "closed launch ready wizard"},
      {"a page without launch", true, false, "closed ready wizard"},
      {"the window going away", false, false, "closed ready wizard"},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(std::string(way.name));
    TempFolder folder;
    touch(folder.path() / "wizard");
    FakeWindow window;
    auto app = start_wizard_app(folder.path());
    if (way.finish) {
      finish_wizard(*app, window, way.launch);
      // Checked before the app is dropped, which shows that finish_wizard itself writes the files
      // and closes the window.
      EXPECT_EQ(window.closes, 1);
      EXPECT_TRUE(app->closed_written);
      EXPECT_EQ(listing(folder.path()), way.files);
      // Nothing is written after "closed": not by a second finish (Escape and a
      // button in one frame), not by the drop. Taken away, the markers stay away.
      fs::remove(folder.path() / "closed");
      // In the row without launch this file never existed; fs::remove then just returns false.
      fs::remove(folder.path() / "launch");
      // Asks for launch even in the row that finished without it, so a marker written by this
      // second call would show up in the listing below.
      finish_wizard(*app, window, true);
      // The window is asked to close on each call; only the writing of markers happens once.
      EXPECT_EQ(window.closes, 2);
      app.reset();
      EXPECT_EQ(listing(folder.path()), "ready wizard");
    } else {
      app.reset();
      EXPECT_EQ(listing(folder.path()), way.files);
    }
  }
}

// [SECTION] the folder and its files

TEST(WizardState, MarkersReplacePlantedLinksWithoutFollowing) {
  // The links sit in one folder and their targets in the other, so a write that followed a link
  // would leave a trace in elsewhere.
  TempFolder folder, elsewhere;
  touch(folder.path() / "wizard");
  const fs::path victim = elsewhere.path() / "victim";
  std::ofstream(victim) << "precious";
  for (std::string_view name : {"ready", "shortcut", "begin", "closed"})
    fs::create_symlink(victim, folder.path() / name);
  // The other links lead to an existing file, which a careless write would overwrite. This one
  // leads nowhere, so following it would create "absent" instead.
  fs::create_symlink(elsewhere.path() / "absent", folder.path() / "launch");
  FakeWindow window;
  auto app = start_wizard_app(folder.path());
  begin_installation(*app, window.now());
  finish_wizard(*app, window, true);
  EXPECT_EQ(read(victim), "precious");
  EXPECT_FALSE(fs::exists(elsewhere.path() / "absent"));
  for (std::string_view name : {"ready", "shortcut", "begin", "launch", "closed"}) {
    // Both checks are needed: read follows links, so "1" alone would not prove that the link was
    // replaced by a file of its own.
    EXPECT_FALSE(fs::is_symlink(folder.path() / name)) << name;
    EXPECT_EQ(read(folder.path() / name), "1") << name;
  }
  EXPECT_EQ(listing(elsewhere.path()), "victim");
}

TEST(WizardState, MarkerWriteErrorsChangeNothing) {
  TempFolder parent;
  // A folder inside the temporary one, so it can disappear in mid-test while parent still has a
  // directory to clean up.
  const fs::path folder = parent.path() / "gone";
  fs::create_directory(folder);
  touch(folder / "wizard");
  FakeWindow window;
  auto app = start_wizard_app(folder);
  // Comes after the start, so the app already exists and each later marker write finds its folder
  // gone.
  fs::remove_all(folder);
  begin_installation(*app, window.now());
  // The start is kept in memory, so the progress page appears even though "begin" could not be
  // written.
  EXPECT_TRUE(app->start);
  EXPECT_EQ(wizard_page(*app, wizard_status(*app, window.now())), WizardPage::progress);
  finish_wizard(*app, window, true);
  app.reset();
  // A failed write must not bring the folder back, neither from finish_wizard nor from the drop.
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(window.closes, 1);
}

TEST(WizardState, TheWindowOpensOnlyBesideARegularWizardFile) {
  struct Row {
    std::string_view name;
    std::string_view entry;  // "file", "dir", "link", "dangling" or nothing
    bool opens;
  };
  const Row rows[] = {
      {"no marker", "", false},
      {"a regular file", "file", true},
      {"a folder of that name", "dir", false},
      {"a link to a regular file", "link", true},
      {"a dangling link", "dangling", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name));
    TempFolder folder;
    const fs::path marker = folder.path() / "wizard";
    if (row.entry == "file") touch(marker);
    if (row.entry == "dir") fs::create_directory(marker);
    if (row.entry == "link") {
      // The target has to exist for this row to differ from the dangling one: a link counts as
      // what it resolves to.
      touch(folder.path() / "target");
      fs::create_symlink(folder.path() / "target", marker);
    }
    if (row.entry == "dangling") fs::create_symlink(folder.path() / "absent", marker);
    // The argument is the path of the program, and the marker is looked for beside it.
    // "wizard.bin" is never created here, so the result rests on the marker alone.
    const auto found = wizard_folder(folder.path() / "wizard.bin");
    EXPECT_EQ(found.has_value(), row.opens);
    if (found) {
      EXPECT_EQ(*found, folder.path());
    }
  }
  // The program file named "wizard" is not the installer's marker.
  TempFolder folder;
  touch(folder.path() / "wizard");
  // The regular file exists this time, yet the answer is no, because the program's own path would
  // be the marker. An empty path and a bare "wizard" give no folder either.
  EXPECT_FALSE(wizard_folder(folder.path() / "wizard"));
  EXPECT_FALSE(wizard_folder(fs::path()));
  EXPECT_FALSE(wizard_folder("wizard"));
}

}  // namespace
}  // namespace lumeko
