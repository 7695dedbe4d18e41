// The installed copy and the installer's start: which program files count as
// installed, the argument vector, every failure of install_update with what it
// records, a package changed after its check, and the real detached start of
// a program held in a sealed in-memory file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "os/fd.h"
#include "os/process.h"
#include "records/encoding.h"
#include "tests/support/updater_fake_services.h"
#include "updater/install.h"
#include "updater/release.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::FakeUpdaterServices;

// Used as the root of both the updates folder and the installation folder, so a single removal
// clears whatever a test leaves behind, links included.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string t = (fs::temp_directory_path() / "lumeko-install-XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

// Opening an existing file this way empties and refills the same file. Tests use it both to spoil
// the installer and to put it back.
void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A program counts as installed when its file name is "lumeko" in any letter case and its folder
// holds the marker. The answer is that folder, or nothing.
TEST(UpdaterInstall, InstalledCopyNeedsItsNameAndTheMarker) {
  TempDir dir;
  const fs::path with_marker = dir.path / "app", no_marker = dir.path / "bare",
                 marker_folder = dir.path / "odd", marker_link = dir.path / "linked";
  for (const auto& d : {with_marker, no_marker, marker_folder, marker_link})
    fs::create_directories(d);
  write_file(with_marker / "Lumeko.installed", "");
  // A folder with the marker's name does not count, but a link leading to a real marker file does,
  // so the check looks at what the name resolves to.
  fs::create_directory(marker_folder / "Lumeko.installed");
  fs::create_symlink(with_marker / "Lumeko.installed", marker_link / "Lumeko.installed");
  write_file(dir.path / "lumeko.installed", "");  // the marker's name is exact
  struct Case {
    fs::path program;
    bool installed;
  };
  // None of these program files exists on disk; the path's last part and the marker beside it
  // decide alone. The last row has no folder part and is refused.
  const Case cases[] = {
      {with_marker / "lumeko", true},      {with_marker / "LUMEKO", true},
      {with_marker / "Lumeko", true},      {with_marker / "lumeko2", false},
      {with_marker / "lumeko.exe", false}, {with_marker / "lumek", false},
      {no_marker / "lumeko", false},       {marker_folder / "lumeko", false},
      {marker_link / "lumeko", true},      {dir.path / "lumeko", false},
      {fs::path("lumeko"), false},
  };
  for (const auto& c : cases) {
    const auto got = installed_dir(c.program);
    EXPECT_EQ(got.has_value(), c.installed) << c.program;
    if (got && c.installed) {
      EXPECT_EQ(*got, c.program.parent_path());
    }
  }
}

// The folder goes last, blanks and all, with no quotes around it. /RESTART is therefore placed
// before it, and anything added to the vector later has to go there too.
TEST(UpdaterInstall, ArgumentsEndWithTheFolderVerbatim) {
  using V = std::vector<std::string>;
  EXPECT_EQ(
      installer_arguments("/d/updates/Lumeko-Setup.exe", 77, false, "/opt/My Apps/Lumeko"),
      (V{"/d/updates/Lumeko-Setup.exe", "/S", "/UPDATE", "/WAITPID=77", "/D=/opt/My Apps/Lumeko"}));
  EXPECT_EQ(installer_arguments("/u/Lumeko-Setup.exe", 9, true, "/opt/l"),
            (V{"/u/Lumeko-Setup.exe", "/S", "/UPDATE", "/WAITPID=9", "/RESTART", "/D=/opt/l"}));
}

// A ready update of a package signed by a test key, in an updates folder, for
// a program that is an installed copy.
struct Installing : ::testing::Test {
  // Declared first because the initializers of updates, installer and app below read its path.
  TempDir dir;
  FakeUpdaterServices services;
  UpdaterState state;
  // The two script lines take 25 bytes, so the offsets 30 and 40 that tests overwrite fall within
  // the run of x, and the total is 70025 bytes.
  std::string package = "#!/bin/sh\necho installer\n" + std::string(70000, 'x');
  fs::path updates = dir.path / "data" / "updates";
  fs::path installer = updates / "Lumeko-Setup.exe";
  fs::path app = dir.path / "Lumeko App";  // a blank in the installation folder

  // Tests also call this themselves to get a ready update back after a failure has used it up. It
  // restores the installer file, the key, the program, the ready update and next_due; last_error,
  // the recorded starts and checks, and start_succeeds keep their values.
  void SetUp() override {
    fs::create_directories(updates);
    fs::create_directories(app);
    write_file(installer, package);
    write_file(app / "Lumeko.installed", "");
    services.program = app / "lumeko";
    // The fixed seed gives the same key pair on each call, so a repeated SetUp signs an identical
    // manifest.
    unsigned char pk[32], sk[64], seed[32] = {3};
    crypto_sign_seed_keypair(pk, sk, seed);
    services.key = to_hex(std::span<const std::uint8_t>(pk, 32));
    unsigned char digest[32];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(package.data()),
                       package.size());
    Release r{"1.0.5", package.size(), to_hex(std::span<const std::uint8_t>(digest, 32)), ""};
    // Has to happen before the signed text is built: the digest line is signed as written, so
    // changing its case afterwards would break the signature.
    for (char& c : r.sha256)  // the signed digest in capitals still installs
      c = char(std::toupper(c));
    const std::string text = signed_manifest_text(r);
    unsigned char sig[64];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(text.data()),
                         text.size(), sk);
    r.signature = to_hex(std::span<const std::uint8_t>(sig, 64));
    state.ready_update = ReadyUpdate{r, installer};
    // Set an hour ahead so that expect_failure can see install_update clear it.
    state.next_due = services.clock + 1h;
  }

  // Common outcome of failures found before the start. The ready update must be set beforehand,
  // and since it is consumed, a second call needs it put back first.
  void expect_failure(std::string_view text) {
    EXPECT_FALSE(install_update(state, true, services));
    EXPECT_FALSE(state.ready_update) << "the update is taken out whatever follows";
    EXPECT_EQ(state.last_error, std::string(text));
    EXPECT_TRUE(state.window_open);
    EXPECT_FALSE(state.next_due) << "a new check is due at once";
    EXPECT_TRUE(services.installers.empty());
  }
};

TEST_F(Installing, StartsTheVerifiedBytesFromTheUpdatesFolder) {
  EXPECT_TRUE(install_update(state, false, services));
  EXPECT_FALSE(state.ready_update);
  ASSERT_EQ(services.installers.size(), 1u);
  const auto& started = services.installers[0];
  EXPECT_EQ(started.arguments, (std::vector<std::string>{installer.string(), "/S", "/UPDATE",
                                                         "/WAITPID=4242", "/D=" + app.string()}));
  EXPECT_EQ(started.working_dir, updates);
  // The program handed over is compared byte by byte with the package, since the path in the
  // arguments says nothing about what would run.
  EXPECT_EQ(started.program, package);
  EXPECT_FALSE(state.window_open);
  // Nothing waits any more: quitting starts nothing.
  EXPECT_TRUE(install_update(state, false, services));
  // With no ready update install_update reports success and does nothing, so a caller that quits
  // need not ask first whether one is waiting.
  EXPECT_EQ(services.installers.size(), 1u);
}

TEST_F(Installing, RestartOnlyWhenAsked) {
  EXPECT_TRUE(install_update(state, true, services));
  ASSERT_EQ(services.installers.size(), 1u);
  const auto& args = services.installers[0].arguments;
  ASSERT_GE(args.size(), 2u);
  // Second from the end, because the /D= argument keeps the last place. The size check above keeps
  // the index from wrapping around.
  EXPECT_EQ(args[args.size() - 2], "/RESTART");
}

TEST_F(Installing, PackageChangedAfterItsCheckIsNotWhatRuns) {
  // While the installer is being started, the file is overwritten in place and
  // then replaced by another file: the program handed over stays the checked one.
  struct Racing : FakeUpdaterServices {
    std::function<void()> before;
    // Called when install_update has finished its checks. The hook spoils the file first and the
    // base class then records the start, so a program still tied to the file on disk would be
    // recorded with the wrong bytes.
    bool start_installer(const InstallerStart& s) override {
      before();
      return FakeUpdaterServices::start_installer(s);
    }
  } racing;
  // racing is a separate object, so it needs the key and the program that SetUp gave to services.
  racing.key = services.key;
  racing.program = services.program;
  racing.before = [&] {
    {
      // Opening for both reading and writing does not truncate, so bytes 30 to 33 change in the
      // same file and its length stays. The inner block closes the stream, and so flushes it,
      // before the rename.
      std::fstream f(installer, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(30);
      f << "EVIL";
    }
    write_file(dir.path / "other", "#!/bin/sh\necho other\n");
    // The rename puts another file under the name. The two steps cover both ways to go wrong: an
    // open descriptor would see the overwritten bytes, and reopening the path would find the other
    // script.
    fs::rename(dir.path / "other", installer);
  };
  EXPECT_TRUE(install_update(state, false, racing));
  ASSERT_EQ(racing.installers.size(), 1u);
  EXPECT_EQ(racing.installers[0].program, package);
}

TEST_F(Installing, OneByteChangedOnDiskFailsTheCheck) {
  std::string changed = package;
  // Turns one x (0x78) into y (0x79). The length is unchanged, so only the digest can catch it.
  changed[40] ^= 1;
  write_file(installer, changed);
  expect_failure("Проверка обновления не пройдена");
}

TEST_F(Installing, MissingOrLinkedInstaller) {
  fs::remove(installer);
  expect_failure("Установщик недоступен");
  write_file(dir.path / "real", package);
  // The target holds the correct package, so its contents would pass. It is the link that is
  // refused.
  fs::create_symlink(dir.path / "real", installer);
  // The failure above took the update out. The empty manifest put in here could not pass a check,
  // so the expected text also shows that the installer is opened before the manifest is judged.
  state.ready_update = ReadyUpdate{Release{}, installer};
  expect_failure("Установщик недоступен");
}

TEST_F(Installing, ManifestRefusedAgain) {
  struct Case {
    const char* what;
    std::function<void(Release&)> change;
  };
  // The file on disk stays right in both rows. The first always picks a different hex digit; the
  // second claims 70026 bytes under a signature made for 70025. Installing thus repeats the
  // manifest check instead of relying on the one made at download.
  const Case cases[] = {
      {"signature", [](Release& r) { r.signature[0] = r.signature[0] == '0' ? '1' : '0'; }},
      {"size", [](Release& r) { r.size += 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.change(state.ready_update->manifest);
    expect_failure("Проверка обновления не пройдена");
  }
  SetUp();
  services.key = std::string(64, '0');
  expect_failure("Проверка обновления не пройдена");
}

TEST_F(Installing, NotAnInstalledCopyOrNotStarted) {
  services.program = dir.path / "lumeko";  // no marker there
  expect_failure("Обновление доступно для установленной версии");
  SetUp();
  // An unknown program path ends in the same text as a program without the marker.
  services.program.reset();
  expect_failure("Обновление доступно для установленной версии");
  SetUp();
  services.start_succeeds = false;
  EXPECT_FALSE(install_update(state, true, services));
  EXPECT_EQ(state.last_error, std::string("Не удалось запустить обновление"));
  EXPECT_TRUE(state.window_open);
  EXPECT_FALSE(state.next_due);
}

// The failure of "Обновить и перезапустить" makes a check due at once; that
// check finds the verified file again and reports it ready. The failure stays
// what the window shows until the user closes the window or checks again.
TEST_F(Installing, FailedStartStaysShownWhileTheNextCheckRuns) {
  const std::string endpoint = "127.0.0.1:47821#" + std::string(64, '1');
  struct Case {
    const char* what;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"the window is closed", [&] { state.window_open = false; }},
      {"the user checks again", [&] { check_again(state); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // Without this the second round would still count the check of the first.
    services.checks.clear();
    state.endpoint = endpoint;
    // Copied before install_update, which empties ready_update even when it fails. It later serves
    // as the answer of the check.
    const ReadyUpdate found_again = *state.ready_update;
    std::string changed = package;
    changed[40] ^= 1;
    write_file(installer, changed);
    ASSERT_FALSE(install_update(state, true, services));
    // The file is good again, so from here on the update could be installed and only the
    // remembered failure keeps the window from saying so.
    write_file(installer, package);
    const UpdaterStatus failed{
        UpdaterPhase::failed, 0, 0, 0, {}, "Проверка обновления не пройдена"};
    EXPECT_EQ(updater_status(state), failed);
    // The clock has not moved. The check starts because the failure cleared next_due.
    updater_tick(state, services, endpoint, false, false);
    ASSERT_EQ(services.checks.size(), 1u) << "the next check starts at once";
    EXPECT_EQ(updater_status(state), failed) << "while the check runs";
    ASSERT_TRUE(services.checks[0].reply.send(found_again));
    // One tick is enough to take the reply; the further ones show that the failure does not give
    // way a frame later.
    for (int frame = 0; frame < 3; ++frame) {
      updater_tick(state, services, endpoint, false, false);
      EXPECT_EQ(updater_status(state), failed)
          << "after the check found the update, frame " << frame;
      EXPECT_TRUE(state.window_open);
    }
    c.act();
    updater_tick(state, services, endpoint, false, false);
    EXPECT_EQ(updater_status(state).phase, UpdaterPhase::ready);
    // The update already found becomes visible at once. Neither act makes the client ask the
    // service again.
    EXPECT_EQ(services.checks.size(), 1u);
  }
}

// [SECTION] the real start

TEST(UpdaterInstall, DetachedStartOfASealedInMemoryProgram) {
  TempDir dir;
  const fs::path work = dir.path / "work folder";
  fs::create_directory(work);
  // Writes the working folder and then each argument on a line of its own. The record appears
  // under its final name by a rename, so the polling loop below cannot read it half written.
  const std::string script =
      "#!/bin/sh\n"
      "{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > record.tmp\n"
      "mv record.tmp record\n";
  os::UniqueFd memory(os::new_sealable_memory_file("test-installer"));
  ASSERT_GE(memory.get(), 0);
  ASSERT_EQ(::write(memory.get(), script.data(), script.size()), ssize_t(script.size()));
  // Sealing comes after the script is written in full, since no write succeeds from then on.
  ASSERT_TRUE(os::seal_memory_file(memory.get()));
  EXPECT_EQ(::write(memory.get(), "x", 1), -1) << "sealed against writing";

  ASSERT_TRUE(os::start_detached(memory.get(), {"/u/Lumeko-Setup.exe", "/S", "/D=/opt/a b"}, work));
  // Nothing of it is this process's child: the middle process was reaped.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  // A detached program cannot be waited for as a child, so the test polls for its file and gives
  // up after 30 s.
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (!fs::exists(work / "record") && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(20ms);
  // The first argument is missing from the record because "$@" leaves out the program's name. The
  // blank in /opt/a b arrives within one argument.
  EXPECT_EQ(read_file(work / "record"), work.string() + "\n/S\n/D=/opt/a b\n");

  // A working folder that does not exist and, below, a file that is not a program must both come
  // back as false, so a caller can tell that nothing was started.
  EXPECT_FALSE(os::start_detached(memory.get(), {"x"}, dir.path / "missing"));
  os::UniqueFd not_program(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_FALSE(os::start_detached(not_program.get(), {"x"}, work));
}

}  // namespace
}  // namespace lumeko
