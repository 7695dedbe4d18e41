// Attachments between two real programs: two copies of `lumeko`, each on its
// own private Xvfb with openbox, against one lumeko-test-server that seeds
// their direct chat. Anna attaches a 25 MiB file in the real file dialog
// (zenity, answered with xdotool) and sends it; the server holds the upload
// in the middle so that the progress bar can be seen; bob saves the file
// through the save dialog and it is byte for byte the same. A connection cut
// in the middle of an upload puts the file back into anna's composer and the
// server keeps nothing of it. A picture pasted from the X clipboard goes out
// as an image with its preview; a file dragged onto the window from an X
// drag source (XDND) is attached and reaches bob; a paste whose clipboard changes hands while it is
// read is refused with the "changed" notice. Screenshots: <build>/screenshots/e2e_transfer_*.png.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "profile/attachments.h"
#include "tests/support/clipboard_owner.h"
#include "tests/support/e2e.h"
#include "tests/support/tray/test_processes.h"
#include "tests/support/xdnd_source.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace lumeko::testing_support;

constexpr const char* kListen = "127.0.0.1:" LUMEKO_E2E_PORT;
constexpr float W = kWindowWidth, H = kWindowHeight;
constexpr float kMainLeft = 0.3f * W, kTop = kTitleBarHeight;
constexpr float kComposerTop = H - 91;
constexpr float kLc = kMainLeft + 24, kRc = W - 24;
// The transfer row above the composer and its progress bar.
constexpr float kRowTop = kComposerTop - 58;
constexpr float kBarY = kRowTop + 52;
constexpr std::size_t kFileBytes = 26214400;

std::vector<char> pattern_bytes(std::size_t size) {
  std::vector<char> out(size);
  std::uint32_t x = 12345;
  for (char& c : out) {
    x = x * 1664525u + 1013904223u;
    c = char(x >> 24);
  }
  return out;
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  return std::equal(std::istreambuf_iterator<char>(x), {}, std::istreambuf_iterator<char>(y));
}

// One person at one window: a display of its own, the program and its folder.
class Side : public TestPerson {
 public:
  Side(std::string name, fs::path folder)
      : TestPerson(std::move(name), std::move(folder), LUMEKO_SCREENSHOT_DIR, "e2e_transfer_") {}

  void start_display() { ASSERT_EQ(TestPerson::start_display(), ""); }
  void start_program(const std::string& bus) {
    ASSERT_EQ(TestPerson::start_program(LUMEKO_E2E_PROGRAM, {"DBUS_SESSION_BUS_ADDRESS=" + bus}),
              "");
  }
  void sign_in(const std::string& password) { ASSERT_EQ(sign_in_on_card(name(), password), ""); }
  void open_first_chat() { ASSERT_EQ(TestPerson::open_first_chat(), ""); }
  // Waits for a dialog window of the title on this display, gives it the
  // keyboard and sends the keys; false when it never showed.
  bool answer_dialog(const std::string& title, const std::string& keys) const {
    const std::string out = test_display().shell(
        "timeout 30 xdotool search --sync --onlyvisible --name '^" + title +
        "$' windowfocus --sync >/dev/null 2>&1 && " + keys + " >/dev/null 2>&1 && echo answered");
    return out.find("answered") != std::string::npos;
  }
  bool dialog_open(const std::string& title) const {
    return !test_display()
                .shell("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null")
                .empty();
  }
  // Presses Return in the dialog until it closes: the file chooser's first
  // Return after typing may go to its completion. Each Return goes to the
  // dialog's window only, and the next one only when it is still open.
  void confirm_dialog(const std::string& title) const {
    for (int i = 0; i < 6 && dialog_open(title); ++i) {
      test_display().shell("xdotool search --onlyvisible --name '^" + title +
                           "$' windowfocus --sync key Return >/dev/null 2>&1");
      (void)eventually([&] { return !dialog_open(title); }, 3000ms);
    }
  }
  // Picks the file in the attach dialog: the location bar takes the path.
  void attach(const fs::path& file) {
    click(kLc + 27, kComposerTop + 35);  // the paper clip
    const std::string title = "Прикрепить файл до 25 МБ";
    ASSERT_TRUE(answer_dialog(
        title, "xdotool key ctrl+l && xdotool type --delay 15 '" + file.string() + "'"))
        << name() << ": no attach dialog";
    confirm_dialog(title);
    ASSERT_FALSE(dialog_open(title)) << name() << ": the attach dialog stayed open";
    ASSERT_TRUE(eventually([&] { return row_shown(); }, 30000ms))
        << name() << ": no attachment row";
  }
  // The transfer row's panel beside its cancel button.
  bool row_shown() { return !near(pixel(int(kRc - 50), int(kRowTop + 27)), kBackground, 3); }
  // Accent pixels of the transfer row's progress bar.
  int bar_pixels() {
    return count(int(kLc + 12), int(kBarY) - 2, int(kRc - kLc - 24), 5,
                 [](Rgb8 c) { return near(c, kAccent, 24); });
  }
  void send() { click(kRc - 28, kComposerTop + 35); }
  // Ink in the left half of the message area (the others' bubbles).
  int left_ink() {
    const int w = int(W - kMainLeft - 48) / 2;
    return ink(int(kLc), int(kTop + 80), w, int(kRowTop - kTop - 90), kBackground);
  }
};

class Transfers : public ::testing::Test {
 protected:
  void SetUp() override {
    anna_.emplace("anna", root_.path() / "anna");
    bob_.emplace("bob", root_.path() / "bob");
    auto b = lumeko::testing::start_bus();
    ASSERT_TRUE(b) << "no dbus-daemon";
    bus_ = std::move(*b);
    notify_ = start_notify_service(bus_.address);
    ASSERT_TRUE(notify_.running()) << "no notification service";
    std::ofstream(root_.path() / "rooms.json")
        << R"([{"room": "d:anna:bob", "members": ["anna", "bob"]}])";
  }
  void TearDown() override {
    if (anna_) anna_->stop();
    if (bob_) bob_->stop();
    server_.stop();
    if (notify_.running()) notify_.stop();
    if (bus_.process.running()) bus_.process.stop();
  }
  void start(std::vector<std::string> faults) {
    faults.insert(faults.begin(), {"--rooms", (root_.path() / "rooms.json").string()});
    ASSERT_TRUE(server_.start(LUMEKO_TEST_SERVER, LUMEKO_E2E_STATE, root_.path(), kListen,
                              {{"anna", "anna-password"}, {"bob", "bob-password"}}, faults))
        << "no test server";
    anna_->start_display();
    bob_->start_display();
  }
  fs::path make_file(const std::string& name, std::size_t size) {
    const fs::path dir = root_.path() / "files";
    fs::create_directories(dir);
    const auto bytes = pattern_bytes(size);
    std::ofstream(dir / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return dir / name;
  }

  TestRoot root_{"lumeko-transfer-e2e"};
  lumeko::testing::Bus bus_;
  Child notify_;
  TestServer server_;
  std::optional<Side> anna_, bob_;
};

TEST_F(Transfers, A25MiBFileGoesUpWithProgressAndComesDownTheSame) {
  start({"--transfer-hold-after", "100"});
  Side& anna = *anna_;
  Side& bob = *bob_;
  anna.start_program(bus_.address);
  bob.start_program(bus_.address);
  anna.sign_in("anna-password");
  bob.sign_in("bob-password");
  anna.open_first_chat();
  bob.open_first_chat();

  const fs::path file = make_file("report-25.bin", kFileBytes);
  anna.attach(file);
  anna.screenshot("attached");
  anna.send();
  // Held by the server after 100 items: the bar stands as far as the queues
  // and the socket buffers took the items.
  ASSERT_TRUE(server_.wait_for("upload-held d:anna:bob anna ", 60000ms));
  const int full_bar = 3 * int(kRc - kLc - 24);
  ASSERT_TRUE(eventually([&] { return anna.bar_pixels() > full_bar / 20; }))
      << "no progress bar during the upload";
  const int held_bar = anna.bar_pixels();
  anna.screenshot("progress");
  std::ofstream(server_.state() / "release-upload") << "go";
  const auto uploaded = server_.wait_for("upload d:anna:bob anna ", 60000ms);
  ASSERT_TRUE(uploaded) << "the upload did not finish";
  EXPECT_NE(uploaded->find(" " + std::to_string(kFileBytes)), std::string::npos) << *uploaded;
  // The row goes once the job has reported.
  EXPECT_TRUE(eventually([&] { return anna.bar_pixels() < held_bar / 4; }));

  // Bob's window shows the file; a click on it opens the save dialog.
  ASSERT_TRUE(eventually([&] { return bob.left_ink() > 300; })) << "bob sees no file";
  bob.screenshot("received");
  // The bubble is the run of ink a third of the way into the left half.
  const float x = kLc + (W - kMainLeft - 48) / 6;
  const auto spans = runs(bob.strip(int(x), int(kTop + 80), 1, int(kRowTop - kTop - 90)));
  ASSERT_FALSE(spans.empty());
  bob.click(x, kTop + 80 + float(spans.front().first + spans.front().second) / 2);
  const fs::path target = root_.path() / "bob" / "saved" / "got.bin";
  fs::create_directories(target.parent_path());
  ASSERT_TRUE(
      bob.answer_dialog("Сохранить вложение",
                        "xdotool key ctrl+a && xdotool type --delay 15 '" + target.string() + "'"))
      << "no save dialog";
  bob.confirm_dialog("Сохранить вложение");
  ASSERT_TRUE(eventually([&] { return fs::exists(target); }, 60000ms)) << "nothing was saved";
  EXPECT_TRUE(same_file(file, target)) << "the saved file differs";
  // Only the file itself: no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), {}), 1);
  bob.screenshot("saved");
}

TEST_F(Transfers, AConnectionCutMidUploadPutsTheFileBackAndLeavesNothing) {
  start({"--transfer-cut-after", "40"});
  Side& anna = *anna_;
  anna.start_program(bus_.address);
  anna.sign_in("anna-password");
  anna.open_first_chat();
  const fs::path file = make_file("cut.bin", 8 * 1024 * 1024);
  anna.attach(file);
  anna.screenshot("cut_attached");
  anna.send();
  const bool cut = server_.wait_for("upload-cut d:anna:bob anna ", 60000ms).has_value();
  anna.screenshot("cut_sent");
  ASSERT_TRUE(cut);
  // The failed upload's file is back in the composer, ready to send again,
  // and the status toast names the failure.
  ASSERT_TRUE(eventually([&] { return anna.row_shown() && anna.bar_pixels() == 0; }))
      << "the file did not come back";
  anna.screenshot("cut");
  // The server kept nothing: the next file is the first it stores.
  anna.send();
  const auto next = server_.wait_for("upload ", 60000ms);
  ASSERT_TRUE(next);
  EXPECT_NE(next->find(" f1 "), std::string::npos) << *next;
}

TEST_F(Transfers, APicturePastedFromTheClipboardArrivesAsAnImage) {
  start({});
  Side& anna = *anna_;
  Side& bob = *bob_;
  anna.start_program(bus_.address);
  bob.start_program(bus_.address);
  anna.sign_in("anna-password");
  bob.sign_in("bob-password");
  anna.open_first_chat();
  bob.open_first_chat();

  // A screenshot-like picture: red with a white band.
  RgbaImage picture{320, 200, std::vector<std::uint8_t>(std::size_t(320) * 200 * 4, 255)};
  for (std::size_t i = 0; i < std::size_t(320) * 200; ++i) {
    if ((i / 320) % 100 < 70) picture.pixels[i * 4 + 1] = picture.pixels[i * 4 + 2] = 40;
  }
  auto png = encode_png(picture);
  ASSERT_TRUE(png.ok());
  ClipboardOwner owner({"TARGETS", "image/png"}, *png, ClipboardOwner::Mode::whole,
                       anna.display().c_str());
  ASSERT_TRUE(owner.owns());
  anna.click(kLc + 200, kComposerTop + 35);  // the draft
  anna.key("ctrl+v");
  // The row shows the pasted picture's preview in place of the file icon.
  ASSERT_TRUE(eventually([&] {
    return anna.count(int(kLc + 6), int(kRowTop + 8), 38, 38,
                      [](Rgb8 c) { return c.r > 200 && c.g < 90 && c.b < 90; }) > 200;
  })) << "no pasted picture in the composer";
  anna.screenshot("pasted");
  anna.send();
  const auto uploaded = server_.wait_for("upload d:anna:bob anna ", 60000ms);
  ASSERT_TRUE(uploaded) << "the picture was not sent";
  EXPECT_NE(uploaded->find(" " + std::to_string(png->size())), std::string::npos) << *uploaded;
  const auto post = server_.wait_for("post d:anna:bob anna ", 20000ms);
  ASSERT_TRUE(post);
  EXPECT_TRUE(post->ends_with(" \"\"")) << "the paste wrote into the caption: " << *post;
  // Bob's window shows the picture's preview: red pixels in the message area.
  EXPECT_TRUE(eventually([&] {
    return bob.count(int(kLc), int(kTop + 80), int(W - kMainLeft - 48), int(kRowTop - kTop - 90),
                     [](Rgb8 c) { return c.r > 200 && c.g < 90 && c.b < 90; }) > 1000;
  })) << "bob sees no picture";
  bob.screenshot("picture_received");
}

// Another program takes the clipboard while the picture is being read (the
// owner hands it over at the first request for the picture and then offers
// the picture again): the paste stops with the "changed" notice, and the
// picture is not attached.
TEST_F(Transfers, AClipboardThatChangesHandsDuringThePasteIsNotPasted) {
  start({});
  Side& anna = *anna_;
  anna.start_program(bus_.address);
  anna.sign_in("anna-password");
  anna.open_first_chat();
  RgbaImage picture{320, 200, std::vector<std::uint8_t>(std::size_t(320) * 200 * 4, 255)};
  for (std::size_t i = 0; i < std::size_t(320) * 200; ++i)
    picture.pixels[i * 4 + 1] = picture.pixels[i * 4 + 2] = 40;
  auto png = encode_png(picture);
  ASSERT_TRUE(png.ok());
  ClipboardOwner owner({"TARGETS", "image/png"}, *png, ClipboardOwner::Mode::hand_over,
                       anna.display().c_str());
  ASSERT_TRUE(owner.owns());
  anna.click(kLc + 200, kComposerTop + 35);  // the draft
  anna.key("ctrl+v");
  const auto toast = [&] {
    return !(anna.pixel(int(W / 2), int(kComposerTop - 15)) == kBackground);
  };
  const auto red_row = [&] {
    return anna.count(int(kLc + 6), int(kRowTop + 8), 38, 38,
                      [](Rgb8 c) { return c.r > 200 && c.g < 90 && c.b < 90; });
  };
  ASSERT_TRUE(eventually([&] { return toast() || red_row() > 0; })) << "the paste ended unseen";
  anna.screenshot("paste_changed");
  EXPECT_TRUE(toast()) << "no notice";
  EXPECT_EQ(red_row(), 0) << "the picture of a changed clipboard was attached";
}

// A file dragged from another program onto anna's window (over the message
// area) becomes the pending attachment; sent, it reaches bob as a file.
TEST_F(Transfers, AFileDroppedOnTheWindowIsAttachedAndReachesTheOther) {
  start({});
  Side& anna = *anna_;
  Side& bob = *bob_;
  anna.start_program(bus_.address);
  bob.start_program(bus_.address);
  anna.sign_in("anna-password");
  bob.sign_in("bob-password");
  anna.open_first_chat();
  bob.open_first_chat();
  const fs::path file = make_file("отчёт за май.bin", 70000);
  {
    XdndSource drag({file.string()}, int(W / 2), int(H / 2), anna.display().c_str());
    ASSERT_TRUE(eventually([&] { return drag.finished(); }, 30000ms))
        << "the window did not take the drop (target " << drag.found_target() << ", accepted "
        << drag.accepted() << ")";
  }
  ASSERT_TRUE(eventually([&] { return anna.row_shown(); }, 30000ms)) << "no attachment row";
  anna.screenshot("dropped");
  anna.send();
  const auto uploaded = server_.wait_for("upload d:anna:bob anna ", 60000ms);
  ASSERT_TRUE(uploaded) << "the dropped file was not sent";
  EXPECT_NE(uploaded->find(" 70000"), std::string::npos) << *uploaded;
  ASSERT_TRUE(eventually([&] { return bob.left_ink() > 300; })) << "bob sees no file";
  bob.screenshot("dropped_received");
}

}  // namespace
}  // namespace lumeko
