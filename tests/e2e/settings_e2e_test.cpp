// The settings window in the real program against lumeko-test-server under a
// private Xvfb with openbox, with a headless friend ("bob"): anna changes her
// display name, about text, theme colours and background scene and saves;
// bob receives the new card; after a restart of the program the settings are
// as saved; with the settings folder made unwritable a save reports the
// failure and the edited copy stays open. A photo imported as the background
// on the appearance page shows behind the chat.
// Screenshots: <build>/screenshots/e2e_settings_*.png.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "net/wire.h"
#include "profile/image_codec.h"
#include "records/settings.h"
#include "session/session.h"
#include "tests/support/e2e.h"
#include "tests/support/e2e_client.h"
#include "tests/support/tray/test_processes.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace lumeko::testing_support;

constexpr const char* kListen = "127.0.0.1:" LUMEKO_E2E_PORT;
constexpr float W = kWindowWidth, H = kWindowHeight;
// The settings window, centred.
constexpr float x0 = (W - 928) / 2, y0 = (H - 706) / 2, x1 = x0 + 928, y1 = y0 + 706;

class SettingsProgram : public ::testing::Test, public ProgramWindow {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.start()) << "no Xvfb or window manager";
    ASSERT_TRUE(server_.start(LUMEKO_TEST_SERVER, LUMEKO_E2E_STATE, root_.path(), kListen,
                              {{"anna", "anna-password"}, {"bob", "bob-password"}}))
        << "no test server";
    endpoint_ = server_.endpoint();
  }
  void TearDown() override {
    ProgramWindow::stop();
    server_.stop();
    display_.stop();
    std::error_code ec;
    fs::permissions(data_folder(), fs::perms::owner_all, ec);
  }

  fs::path data_folder() const { return root_.path() / "Lumeko" / "online"; }
  fs::path settings_file() const { return data_folder() / settings_file_name(endpoint_, "anna"); }

  void start_program() {
    ASSERT_EQ(start(display_.name(), LUMEKO_E2E_PROGRAM,
                    {"LOCALAPPDATA=" + root_.path().string(), "HOME=" + root_.path().string()}),
              "");
  }
  // Mouse wheel notches down over a point.
  void scroll_down(float x, float y, int notches) { scroll(x, y, notches); }
  // Pixels of the area that differ from `fill` by more than 60 in a channel.
  int ink(int x, int y, int w, int h, Rgb8 fill) {
    return ProgramWindow::ink(x, y, w, h, fill, 60);
  }
  void screenshot(const std::string& name) {
    ProgramWindow::screenshot(LUMEKO_SCREENSHOT_DIR, "e2e_settings_" + name);
  }
  // The settings window's "Сохранить" in the accent of the theme it shows,
  // where the desktop has its plain background.
  bool settings_open(Rgb8 accent) { return near(pixel(int(x1 - 45), int(y1 - 30)), accent, 10); }
  void open_settings() {
    click(32, H - 32);  // the gear at the bottom of the sidebar
  }
  struct Point {
    float x, y;
  };
  // Name and password on the sign-in card, then "Войти".
  void sign_in_anna() {
    const float c = std::min(std::max(0.443f * W, 425.0f), 530.0f), L = W - c;
    const float sx = (L + W - 350) / 2, sy = (H + 37) / 2 - 414.0f / 2;
    click(sx + 175, sy + 171);
    type("anna");
    click(sx + 150, sy + 232);
    type("anna-password");
    click(sx + 175, sy + 414 - 44);
  }
  Point nav(int position) {
    const float top = 118 + position * 45 + 34 * (position < 3 ? 0 : position < 5 ? 1 : 2);
    return {x0 + 100, y0 + top + 22};
  }

  TestRoot root_{"lumeko-settings-e2e"};
  TestDisplay display_;
  TestServer server_;
  std::string endpoint_;
};

TEST_F(SettingsProgram, ProfileAndLookAreSavedSentAndKeptAndAFailedWriteKeepsTheWindow) {
  start_program();
  ASSERT_TRUE(eventually([&] { return pixel(int(W - 20), 700) == kBackground; }))
      << "no sign-in page";
  sign_in_anna();
  const float w = std::min(W - 80, 690.0f), rx = W / 2 - w / 2;
  ASSERT_TRUE(eventually([&] { return pixel(int(rx + w - 20), int(H - 30)) == kAccent; }))
      << "no rules page";
  click(rx + w - 155, H - 44);  // "Принимаю правила Lumeko"
  ASSERT_EQ(close_greeting(), "");

  // Bob becomes a friend, so that he shares a room with anna.
  HeadlessClient bob;
  bob.sign_in(endpoint_, "bob", "bob-password");
  ASSERT_TRUE(bob.signed_in);
  ASSERT_TRUE(send_command(bob.state.connection.outgoing, {{"t", "find"}, {"name", "anna"}}));
  const float dx = W / 2 - 200.5f, dy = H / 2 - 98;  // the request dialog's content
  ASSERT_TRUE(eventually([&] { return pixel(int(dx + 207 + 12), int(dy + 148 + 8)) == kAccent; }))
      << "the request dialog did not open";
  click(dx + 304, dy + 171);  // "Принять"
  ASSERT_TRUE(bob.frames_until([&] { return find_room_key(bob.state, "d:anna:bob") != nullptr; }));
  ASSERT_TRUE(eventually([&] { return desktop_shown(kAccent); })) << "no home page";

  // The settings window: the profile page first.
  open_settings();
  ASSERT_TRUE(eventually([&] { return settings_open(kAccent); })) << "no settings window";
  screenshot("profile");
  click(x0 + 400, 630);  // the display name field, just above the page's end
  type("Anna Settings");
  // The page's end: the about field.
  scroll_down(x0 + 500, 400, 40);
  click(x0 + 400, 265);
  type("Hello from settings");
  screenshot("profile_edited");
  // The appearance page: the ready-made theme "Снег" and the scene "Прибой".
  click(nav(2).x, nav(2).y);
  click(x0 + 485, 150);
  click(x0 + 489, 460);
  screenshot("appearance");
  click(x1 - 97, y1 - 39);  // "Сохранить"

  // The desktop in the new colours, the card at the server and at bob's.
  EXPECT_TRUE(eventually([&] { return desktop_shown(kSnowAccent); }))
      << "the new theme did not apply";
  EXPECT_TRUE(server_.wait_for("card anna", 10000ms)) << "the server saw no card";
  EXPECT_TRUE(bob.frames_until([&] {
    const ChatTarget* key = find_room_key(bob.state, "d:anna:bob");
    if (!key) return false;
    const auto& cards = bob.state.rooms.at(*key).cards;
    const auto card = cards.find("anna");
    return card != cards.end() && card->second.display == "Anna Settings" &&
           card->second.bio == "Hello from settings";
  })) << "bob did not receive the new card";
  screenshot("saved");
  {
    auto stored = read_settings(read_all(settings_file()));
    ASSERT_TRUE(stored) << "no settings file";
    EXPECT_EQ(stored->card.display, "Anna Settings");
    EXPECT_EQ(stored->card.bio, "Hello from settings");
    EXPECT_EQ(stored->theme.bg, (Rgb{0xF0, 0xF4, 0xFB}));
    EXPECT_EQ(stored->theme.wallpaper.text(), "scene:tide");
  }

  // A restart: the sign-in page already in the saved look (its effect file),
  // then the desktop in the saved theme.
  process().stop();
  start_program();
  ASSERT_TRUE(eventually([&] { return near(pixel(int(W - 20), 700), kSnowBackground, 8); }))
      << "the sign-in page is not in the saved look";
  screenshot("sign_in_after_restart");
  sign_in_anna();
  if (!eventually([&] { return desktop_shown(kSnowAccent); })) {
    screenshot("restart_failed");
    FAIL() << "the saved theme did not come back";
  }
  open_settings();
  ASSERT_TRUE(eventually([&] { return settings_open(kSnowAccent); })) << "no settings window";
  screenshot("after_restart");

  // The settings file can no longer be written: a read-only folder, and for a
  // user whom permissions do not stop, its temporary name taken by a folder.
  ::chmod(data_folder().c_str(), 0500);
  if (::geteuid() == 0) {
    ::chmod(data_folder().c_str(), 0700);
    fs::create_directory(settings_file().string() + "." + std::to_string(process().pid()) + ".tmp");
    ::chmod(data_folder().c_str(), 0500);
  }
  const std::string before = read_all(settings_file());
  click(nav(2).x, nav(2).y);
  click(x0 + 653, 150);  // "Лён"
  const Rgb8 linen_fill{0xFB * 89 / 100, 0xF6 * 89 / 100, 0xEC * 89 / 100};
  const int notice_before = ink(int(x0 + 237), int(y1 - 60), 300, 42, linen_fill);
  click(x1 - 97, y1 - 39);  // "Сохранить"
  // The window stays open, in the edited look, with the failure in its notice.
  EXPECT_TRUE(eventually(
      [&] { return ink(int(x0 + 237), int(y1 - 60), 300, 42, linen_fill) > notice_before + 100; },
      20000ms))
      << "no failure notice";
  move(x0 + 40, y1 - 100);  // off "Сохранить", which is drawn darker under the pointer
  EXPECT_TRUE(eventually([&] {
    return settings_open(Rgb8{0x9D, 0x49, 0x22});
  })) << "the window closed";
  screenshot("write_failed");
  EXPECT_EQ(read_all(settings_file()), before);
}

// A red photo larger than the background box, imported with "Своё фото" in
// the system's file dialog and saved, is the picture behind the open chat:
// red under the veil of the background colour across the message area.
TEST_F(SettingsProgram, APhotoImportedAsTheBackgroundShowsBehindTheChat) {
  constexpr std::uint32_t kPhotoWidth = 2400, kPhotoHeight = 1350;  // pixels
  RgbImage photo{kPhotoWidth, kPhotoHeight,
                 std::vector<std::uint8_t>(std::size_t{kPhotoWidth} * kPhotoHeight * 3, 0)};
  for (std::size_t i = 0; i < photo.pixels.size(); i += 3)
    photo.pixels[i] = 255;
  const auto jpeg = encode_jpeg(photo, 90);
  ASSERT_TRUE(jpeg.ok());
  const fs::path file = root_.path() / "red-wall.jpg";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg->data()), std::streamsize(jpeg->size()));

  start_program();
  ASSERT_TRUE(eventually([&] { return pixel(int(W - 20), 700) == kBackground; }))
      << "no sign-in page";
  sign_in_anna();
  const float w = std::min(W - 80, 690.0f), rx = W / 2 - w / 2;
  ASSERT_TRUE(eventually([&] { return pixel(int(rx + w - 20), int(H - 30)) == kAccent; }))
      << "no rules page";
  click(rx + w - 155, H - 44);  // "Принимаю правила Lumeko"
  ASSERT_EQ(close_greeting(), "");
  HeadlessClient bob;
  bob.sign_in(endpoint_, "bob", "bob-password");
  ASSERT_TRUE(bob.signed_in);
  ASSERT_TRUE(send_command(bob.state.connection.outgoing, {{"t", "find"}, {"name", "anna"}}));
  const float dx = W / 2 - 200.5f, dy = H / 2 - 98;
  ASSERT_TRUE(eventually([&] { return pixel(int(dx + 207 + 12), int(dy + 148 + 8)) == kAccent; }))
      << "the request dialog did not open";
  click(dx + 304, dy + 171);  // "Принять"
  ASSERT_TRUE(eventually([&] { return desktop_shown(kAccent); })) << "no home page";

  // The chat with bob, then the settings from there: the background page
  // offers the chat's own background.
  click(36, kTitleBarHeight + 42);  // "Личные"
  ASSERT_TRUE(eventually([&] {
    return ink(81 + 10, int(kTitleBarHeight + 160), 240, 50, kSidebar) > 200;
  })) << "no chat in the list";
  click(200, kTitleBarHeight + 185);
  ASSERT_EQ(set_chat_photo_background(file, [&](const std::string& shot) { screenshot(shot); }),
            "");

  // The chat's message area shows the red photo under the veil.
  const float left = 0.3f * W + 24;
  const auto red = [&] {
    return count(int(left), int(kTitleBarHeight + 90), int(W - left - 24), 300,
                 [](Rgb8 c) { return c.r > c.g + 35 && c.r > c.b + 25; });
  };
  const bool shown = eventually([&] { return red() > 100000; }, 20000ms);
  screenshot("wall_behind_chat");
  EXPECT_TRUE(shown) << "the photo is not behind the chat: " << red() << " red pixels";
}

}  // namespace
}  // namespace lumeko
