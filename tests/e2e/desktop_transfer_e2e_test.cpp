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
// read is refused with the "changed" notice. A long Greek text shows in a
// bubble that fits it. And the conversation's tools between the two: an
// emoji found by the picker's search, a sticker of another pack, a reaction,
// a dropped file and a photo background behind the chat.
// Screenshots: <build>/screenshots/e2e_transfer_*.png.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "profile/attachments.h"
#include "profile/image_codec.h"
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
  // Both programs started, signed in and each in the chat with the other.
  void both_in_their_chat() {
    for (Side* side : {&*anna_, &*bob_})
      side->start_program(bus_.address);
    anna_->sign_in("anna-password");
    bob_->sign_in("bob-password");
    anna_->open_first_chat();
    bob_->open_first_chat();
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
  both_in_their_chat();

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
  both_in_their_chat();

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
  both_in_their_chat();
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

// Rows of the rectangle that hold text: pixels far from the fill.
std::vector<int> text_rows(const Side& side, int x, int y, int w, int h, Rgb8 fill) {
  std::vector<int> rows;
  const std::vector<Rgb8> px = side.strip(x, y, w, h);
  for (int r = 0; r < h; ++r) {
    int ink = 0;
    for (int c = 0; c < w; ++c)
      ink += near(px[std::size_t(r * w + c)], fill, 60) ? 0 : 1;
    if (ink >= 3) rows.push_back(y + r);
  }
  return rows;
}

// 1,800 Greek letters, which neither program has drawn before, pasted into
// anna's composer and sent: bob's bubble fits the text. At the bottom of his
// list the text runs down to the bubble's last line, with no empty band.
TEST_F(Transfers, ALongGreekMessageShowsInABubbleThatFitsIt) {
  start({});
  Side& anna = *anna_;
  Side& bob = *bob_;
  both_in_their_chat();
  std::string greek;
  for (int i = 0; i < 1800; ++i) {
    // α..ω and a space after every seventh letter.
    const char32_t c = char32_t(0x03B1 + i % 25);
    greek += char(0xC0 | (c >> 6));
    greek += char(0x80 | (c & 0x3F));
    if (i % 7 == 6) greek += ' ';
  }
  {
    ClipboardOwner owner({"TARGETS", "UTF8_STRING"},
                         std::vector<std::uint8_t>(greek.begin(), greek.end()),
                         ClipboardOwner::Mode::whole, anna.display().c_str());
    ASSERT_TRUE(owner.owns());
    anna.click(kLc + 200, kComposerTop + 35);  // the draft
    anna.key("ctrl+v");
    ASSERT_TRUE(eventually([&] {
      return anna.ink(int(kLc + 60), int(kComposerTop + 20), 400, 30, kBackground, 60) > 300;
    })) << "nothing pasted";
  }
  anna.key("Return");
  const auto post = server_.wait_for("post d:anna:bob anna ", 20000ms);
  ASSERT_TRUE(post) << "nothing sent";
  // Bob's bubble: the run of its fill down the others' column.
  const int x = int(kMainLeft + 24 + 46 + 9), top = int(kTop + 77 + 12);
  const int height = int(kComposerTop) - 60 - top;
  std::pair<int, int> bubble{0, 0};
  ASSERT_TRUE(eventually([&] {
    const auto spans = runs(bob.strip(x, top, 1, height));
    if (spans.empty() || spans.back().second - spans.back().first < 200) return false;
    // Settled: the same two reads apart.
    const std::pair<int, int> now = spans.back();
    const bool same = now == bubble;
    bubble = now;
    return same;
  })) << "bob shows no long bubble";
  bob.screenshot("greek_received");
  const Rgb8 fill = bob.pixel(x, top + (bubble.first + bubble.second) / 2);
  const std::vector<int> rows = text_rows(bob, int(kMainLeft + 24 + 46 + 16), top + bubble.first,
                                          480, bubble.second - bubble.first, fill);
  ASSERT_FALSE(rows.empty()) << "no text in the bubble";
  int gap = 0;
  for (std::size_t i = 1; i < rows.size(); ++i)
    gap = std::max(gap, rows[i] - rows[i - 1]);
  EXPECT_LT(gap, 30) << "an empty band inside the bubble";
  EXPECT_GT(rows.back(), top + bubble.second - 45) << "the bubble runs on below its text";
}

// What two people do with the conversation's own tools, in two programs:
// anna finds the panda by the picker's search and sends it, then a sticker
// of the fourth pack; bob reacts to the sticker with an emoji from "Добавить
// реакцию"; anna drops a file on her window, which bob receives; anna sets a
// photo as the chat's background, which then shows behind the chat.
TEST_F(Transfers, PickerReactionDropAndBackgroundBetweenTwoPrograms) {
  start({});
  Side& anna = *anna_;
  Side& bob = *bob_;
  both_in_their_chat();
  // The emoji dialog's content (504 x 552, centred) and its picker below the title.
  const float x0 = W / 2 - 252, y0 = H / 2 - 276, panel = y0 + 47;
  const float tabs_bottom = panel + 42 + 8;  // under "Эмодзи | Стикеры"
  const float search_grid = tabs_bottom + 54 + 8 + 39 + 8;
  const auto cell_shown = [](const Side& side, float left, float top, int size) {
    return eventually(
        [&] { return side.ink(int(left), int(top), size, size, kBackground, 60) > size * 3; },
        20000ms);
  };
  const int list_top = int(kTop + 77 + 12), list_height = int(kComposerTop) - 60 - list_top;
  const int others = int(kMainLeft + 24 + 46 + 9);

  // The panda by the search, into the draft, sent with Enter.
  anna.click(kRc - 75, kComposerTop + 35);  // the composer's emoji button
  ASSERT_TRUE(eventually([&] { return anna.dialog_over_desktop(); })) << "no emoji dialog";
  anna.click(x0 + 302, tabs_bottom + 54 + 8 + 20);  // the search field
  anna.type("панда");
  ASSERT_TRUE(cell_shown(anna, x0 + 4, search_grid + 4, 36)) << "the search shows no panda";
  anna.screenshot("picker_search");
  anna.click(x0 + 22, search_grid + 22);
  ASSERT_TRUE(eventually([&] { return anna.desktop_shown(); })) << "the dialog stayed open";
  anna.key("Return");
  ASSERT_TRUE(server_.wait_for("post d:anna:bob anna ", 20000ms)) << "the emoji was not sent";
  ASSERT_TRUE(eventually([&] { return bob.left_ink() > 300; })) << "bob sees no emoji";

  // A sticker of the fourth pack of the sticker view, sent at once.
  anna.click(kRc - 75, kComposerTop + 35);
  ASSERT_TRUE(eventually([&] { return anna.dialog_over_desktop(); })) << "no emoji dialog";
  anna.click(x0 + 378, panel + 21);              // "Стикеры"
  anna.click(x0 + 3.5f * 42, tabs_bottom + 27);  // twelve packs, 42 points each
  ASSERT_TRUE(cell_shown(anna, x0 + 14, search_grid + 14, 60)) << "no sticker shown";
  anna.screenshot("picker_stickers");
  anna.click(x0 + 45, search_grid + 45);
  ASSERT_TRUE(server_.wait_for("post d:anna:bob anna ", 20000ms)) << "the sticker was not sent";
  EXPECT_TRUE(eventually([&] { return anna.desktop_shown(); })) << "the dialog stayed open";
  // Bob's newest bubble is the sticker's, 186 high.
  std::pair<int, int> sticker{0, 0};
  ASSERT_TRUE(eventually([&] {
    const auto spans = runs(bob.strip(others, list_top, 1, list_height));
    if (spans.empty()) return false;
    sticker = spans.back();
    return sticker.second - sticker.first >= 180;
  })) << "bob sees no sticker";
  bob.screenshot("sticker_received");

  // Bob reacts to it: the hover tool beside the 196-point bubble, then the
  // first emoji of "Добавить реакцию", which offers no sticker view.
  const float bubble_left = kMainLeft + 24 + 46, bubble_top = float(list_top + sticker.first);
  bob.move(bubble_left + 60, bubble_top + 60);
  bob.move(bubble_left + 196 + 19, bubble_top + 16);
  bob.click(bubble_left + 196 + 19, bubble_top + 16);
  ASSERT_TRUE(eventually([&] { return bob.dialog_over_desktop(); })) << "no reaction dialog";
  const float reaction_grid = panel + 54 + 8 + 39 + 8 + 36 + 8;
  ASSERT_TRUE(cell_shown(bob, x0 + 4, reaction_grid + 4, 36)) << "no emoji to react with";
  EXPECT_EQ(bob.pixel(int(x0 + 252), int(panel + 3)), kSidebar)
      << "the set bar is not at the top: a view switch is offered";
  bob.screenshot("reaction_picker");
  bob.click(x0 + 22, reaction_grid + 22);
  const auto reacted = server_.wait_for("react d:anna:bob anna bob ", 20000ms);
  ASSERT_TRUE(reacted) << "no reaction sent";
  EXPECT_EQ(*reacted, "react d:anna:bob anna bob 😀");
  // Anna's sticker gets the chip under it, at the right edge.
  EXPECT_TRUE(eventually([&] {
    const auto spans = runs(anna.strip(int(kRc - 30), list_top, 1, list_height));
    return spans.size() >= 3;  // the panda, the sticker and the chip
  })) << "anna sees no reaction";
  anna.screenshot("reaction_received");

  // A file dropped on anna's window reaches bob.
  const fs::path file = make_file("смета.bin", 40000);
  {
    XdndSource drag({file.string()}, int(W / 2), int(H / 2), anna.display().c_str());
    ASSERT_TRUE(eventually([&] { return drag.finished(); }, 30000ms)) << "the drop was not taken";
  }
  ASSERT_TRUE(eventually([&] { return anna.row_shown(); }, 30000ms)) << "no attachment row";
  anna.send();
  const auto uploaded = server_.wait_for("upload d:anna:bob anna ", 60000ms);
  ASSERT_TRUE(uploaded) << "the dropped file was not sent";
  EXPECT_NE(uploaded->find(" 40000"), std::string::npos) << *uploaded;
  ASSERT_TRUE(eventually([&] {
    const auto spans = runs(bob.strip(others, list_top, 1, list_height));
    return !spans.empty() && spans.back().second - spans.back().first >= 90 &&
           spans.back().second - spans.back().first < 180;
  })) << "bob sees no file";
  bob.screenshot("file_received");

  // A red photo as the chat's own background shows behind anna's chat.
  constexpr std::uint32_t kPhotoWidth = 2400, kPhotoHeight = 1350;  // pixels
  RgbImage photo{kPhotoWidth, kPhotoHeight,
                 std::vector<std::uint8_t>(std::size_t{kPhotoWidth} * kPhotoHeight * 3, 0)};
  for (std::size_t i = 0; i < photo.pixels.size(); i += 3)
    photo.pixels[i] = 255;
  const auto jpeg = encode_jpeg(photo, 90);
  ASSERT_TRUE(jpeg.ok());
  const fs::path wall = root_.path() / "red-wall.jpg";
  std::ofstream(wall, std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg->data()), std::streamsize(jpeg->size()));
  ASSERT_EQ(anna.set_chat_photo_background(wall, [&](const std::string& s) { anna.screenshot(s); }),
            "");
  const auto red = [&] {
    return anna.count(int(kLc), int(kTop + 90), int(kRc - kLc), 300,
                      [](Rgb8 c) { return c.r > c.g + 35 && c.r > c.b + 25; });
  };
  const bool shown = eventually([&] { return red() > 60000; }, 20000ms);
  anna.screenshot("wall_behind_chat");
  EXPECT_TRUE(shown) << "the photo is not behind the chat: " << red() << " red pixels";
}

}  // namespace
}  // namespace lumeko
