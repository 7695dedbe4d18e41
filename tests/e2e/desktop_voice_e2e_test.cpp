// A voice message between two real programs: two copies of `lumeko`, each on
// its own private Xvfb with openbox, against one lumeko-test-server that seeds
// their direct chat, with SDL's file-backed audio for the missing sound card.
// Anna's microphone is a file of a 610 Hz tone: she records, stops after the
// clock of the recording row has moved, and sends the note; bob clicks it
// and his speaker file carries the tone. Screenshots:
// <build>/screenshots/e2e_voice_*.png.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/support/audio_signals.h"
#include "tests/support/e2e.h"
#include "tests/support/tray/test_processes.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace lumeko::testing_support;

constexpr const char* kListen = "127.0.0.1:" LUMEKO_E2E_PORT;
constexpr float W = kWindowWidth, H = kWindowHeight;
constexpr float kMainLeft = 0.3f * W, kTop = kTitleBarHeight;
constexpr float kComposerTop = H - 91, kMid = kComposerTop + 35;
constexpr float kLc = kMainLeft + 24, kRc = W - 24;
constexpr float kRowTop = kComposerTop - 58;
// SDL's file-backed devices open as the engine asks: 48 kHz, two f32 channels.
constexpr int kRate = 48000, kChannels = 2;
// Between the notes of the program's own sounds.
constexpr double kTone = 610;

// Seconds of a stereo tone as raw f32 samples.
void write_tone(const fs::path& path, double seconds) {
  std::vector<float> samples(std::size_t(seconds * kRate) * kChannels);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = tone_sample(kTone, 0.4, double(i / kChannels) / kRate);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()),
             std::streamsize(samples.size() * sizeof(float)));
}

// The speaker file from a byte offset on, as samples.
std::vector<float> read_samples(const fs::path& path, std::uintmax_t from) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(std::streamoff(from));
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

// The 0.1 s blocks of the left channel in which the tone is loud.
int tone_blocks(const std::vector<float>& samples) {
  constexpr std::size_t block = kRate / 10 * kChannels;
  int loud = 0;
  for (std::size_t at = 0; at + block <= samples.size(); at += block) {
    const std::span<const float> part(samples.data() + at, block);
    if (goertzel_amplitude(part, kTone, kRate, kChannels, 0) > 0.05) ++loud;
  }
  return loud;
}

// One person at one window with file-backed audio.
class Side : public TestPerson {
 public:
  Side(std::string name, fs::path folder)
      : TestPerson(std::move(name), std::move(folder), LUMEKO_SCREENSHOT_DIR, "e2e_voice_") {}
  void start_program(const std::string& bus, const fs::path& mic, const fs::path& speaker) {
    ASSERT_EQ(TestPerson::start_display(), "");
    ASSERT_EQ(TestPerson::start_program(
                  LUMEKO_E2E_PROGRAM,
                  {"DBUS_SESSION_BUS_ADDRESS=" + bus, "SDL_AUDIODRIVER=disk",
                   "SDL_DISKAUDIOFILEIN=" + mic.string(), "SDL_DISKAUDIOFILE=" + speaker.string()}),
              "");
  }
  void open_first_chat() { ASSERT_EQ(TestPerson::open_first_chat(), ""); }
  // The red dot of the recording row.
  bool recording() {
    const Rgb8 p = pixel(int(kLc + 24), int(kMid));
    return p.r > p.g + 60 && p.r > p.b + 40;
  }
  // The transfer row's panel beside its cancel button.
  bool row_shown() { return !near(pixel(int(kRc - 50), int(kRowTop + 27)), kBackground, 3); }
  int left_ink() {
    const int w = int(W - kMainLeft - 48) / 2;
    return ink(int(kLc), int(kTop + 80), w, int(kRowTop - kTop - 90), kBackground);
  }
};

class VoiceNotes : public ::testing::Test {
 protected:
  void SetUp() override {
    auto b = lumeko::testing::start_bus();
    ASSERT_TRUE(b) << "no dbus-daemon";
    bus_ = std::move(*b);
    notify_ = start_notify_service(bus_.address);
    ASSERT_TRUE(notify_.running()) << "no notification service";
    std::ofstream(root_.path() / "rooms.json")
        << R"([{"room": "d:anna:bob", "members": ["anna", "bob"]}])";
    ASSERT_TRUE(server_.start(LUMEKO_TEST_SERVER, LUMEKO_E2E_STATE, root_.path(), kListen,
                              {{"anna", "anna-password"}, {"bob", "bob-password"}},
                              {"--rooms", (root_.path() / "rooms.json").string()}))
        << "no test server";
  }
  void TearDown() override {
    if (anna_) anna_->stop();
    if (bob_) bob_->stop();
    server_.stop();
    if (notify_.running()) notify_.stop();
    if (bus_.process.running()) bus_.process.stop();
  }

  TestRoot root_{"lumeko-voice-e2e"};
  lumeko::testing::Bus bus_;
  Child notify_;
  TestServer server_;
  std::optional<Side> anna_, bob_;
};

TEST_F(VoiceNotes, ANoteRecordedByOneIsHeardByTheOther) {
  const fs::path tone = root_.path() / "tone.f32", silence = root_.path() / "silence.f32";
  const fs::path bob_speaker = root_.path() / "bob-speaker.f32";
  write_tone(tone, 60);
  std::ofstream(silence, std::ios::binary) << std::string(4096, '\0');
  anna_.emplace("anna", root_.path() / "anna");
  bob_.emplace("bob", root_.path() / "bob");
  Side& anna = *anna_;
  Side& bob = *bob_;
  anna.start_program(bus_.address, tone, "/dev/null");
  bob.start_program(bus_.address, silence, bob_speaker);
  ASSERT_EQ(anna.sign_in_on_card("anna", "anna-password"), "");
  ASSERT_EQ(bob.sign_in_on_card("bob", "bob-password"), "");
  anna.open_first_chat();
  bob.open_first_chat();

  // Anna records until the row's clock has moved past 0:00, then stops.
  anna.click(kRc - 115, kMid);  // the microphone
  ASSERT_TRUE(eventually([&] { return anna.recording(); }, 20000ms)) << "no recording row";
  const int clock_x = int(kLc + 40), clock_w = 130;
  const std::string at_start = anna.digest(clock_x, int(kMid - 10), clock_w, 20);
  ASSERT_TRUE(eventually(
      [&] { return anna.digest(clock_x, int(kMid - 10), clock_w, 20) != at_start; }, 20000ms))
      << "the recording's clock stands";
  anna.screenshot("recording");
  anna.click(kRc - 69, kMid);  // "Готово"
  ASSERT_TRUE(eventually([&] { return anna.row_shown(); }, 20000ms))
      << "the note did not become the attachment";
  anna.screenshot("recorded");
  anna.click(kRc - 28, kMid);  // send
  const auto uploaded = server_.wait_for("upload d:anna:bob anna ", 60000ms);
  ASSERT_TRUE(uploaded) << "the note was not sent";

  // Bob's window shows the note; a click on it plays it.
  ASSERT_TRUE(eventually([&] { return bob.left_ink() > 300; })) << "bob sees no note";
  const float x = kLc + (W - kMainLeft - 48) / 6;
  const auto spans = runs(bob.strip(int(x), int(kTop + 80), 1, int(kRowTop - kTop - 90)));
  ASSERT_FALSE(spans.empty());
  std::error_code ec;
  const std::uintmax_t before = fs::exists(bob_speaker) ? fs::file_size(bob_speaker, ec) : 0;
  bob.click(x, kTop + 80 + float(spans.front().first + spans.front().second) / 2);
  // At least half a second of the tone reaches bob's speaker (read from the
  // click on, or from the start when the output was opened anew).
  int heard = 0;
  bool shot = false;
  EXPECT_TRUE(eventually([&] {
    if (!fs::exists(bob_speaker)) return false;
    const std::uintmax_t size = fs::file_size(bob_speaker, ec);
    heard = tone_blocks(read_samples(bob_speaker, size >= before ? before : 0));
    if (heard > 0 && !shot) {
      bob.screenshot("playing");
      shot = true;
    }
    return heard >= 5;
  })) << "bob's speaker carried "
      << heard << " blocks of the tone";
  bob.screenshot("played");
}

}  // namespace
}  // namespace lumeko
