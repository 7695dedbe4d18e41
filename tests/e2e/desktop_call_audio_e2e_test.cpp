// A call's sound through two real programs: two copies of `lumeko` on their
// own private Xvfb with openbox, each on SDL's file-backed "disk" audio
// driver, against one lumeko-test-server that already holds their direct
// chat. Anna's microphone reads a 440 Hz tone from a file, bob's speaker
// writes to a file. Anna calls from the chat header, bob answers on the
// incoming-call card; the tone is found in bob's output (Goertzel), and it
// falls silent while anna is muted (Ctrl+Shift+M) and comes back after.
// Screenshots: <build>/screenshots/e2e_call_audio_*.png.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/audio_signals.h"
#include "tests/support/e2e.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace lumeko::testing_support;

constexpr const char* kListen = "127.0.0.1:" LUMEKO_E2E_PORT;
constexpr float W = kWindowWidth, H = kWindowHeight;
constexpr float kTop = kTitleBarHeight;
// The disk driver's streams: what the program asks for, 48 kHz stereo floats.
constexpr double kRate = 48000;
constexpr std::size_t kChannels = 2;
constexpr double kToneHz = 440, kToneAmplitude = 0.3;
// Long enough for the whole test: the driver reads the file at the pace of
// real time from the moment the microphone opens, silence after its end.
constexpr double kToneSeconds = 150;
// The stretch of bob's output looked at: the newest 200 ms.
constexpr std::size_t kWindowFrames = 9600;
// The tone heard, and silence: Goertzel amplitudes of 440 Hz.
constexpr double kHeard = 0.02, kSilent = 0.002;
// A second of bob's output, and the tone held through it.
constexpr std::size_t kSecondFrames = 48000;
constexpr double kSteady = 0.06;

void write_tone_file(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  const std::size_t chunk = 48000;
  std::vector<float> frames(chunk * kChannels);
  for (std::size_t start = 0; start < std::size_t(kToneSeconds * kRate); start += chunk) {
    for (std::size_t i = 0; i < chunk; ++i) {
      const float s = tone_sample(kToneHz, kToneAmplitude, double(start + i) / kRate);
      for (std::size_t c = 0; c < kChannels; ++c)
        frames[i * kChannels + c] = s;
    }
    out.write(reinterpret_cast<const char*>(frames.data()),
              std::streamsize(frames.size() * sizeof(float)));
  }
}

// The newest frames of a raw output file, its left channel; empty while the
// file holds fewer.
std::vector<float> newest_left(const fs::path& path, std::size_t frames) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  const std::uintmax_t frame_bytes = kChannels * sizeof(float);
  if (ec || size < frames * frame_bytes) return {};
  const std::uintmax_t start = (size / frame_bytes - frames) * frame_bytes;
  std::ifstream in(path, std::ios::binary);
  in.seekg(std::streamoff(start));
  std::vector<float> raw(frames * kChannels);
  in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size() * sizeof(float)));
  if (in.gcount() != std::streamsize(raw.size() * sizeof(float))) return {};
  std::vector<float> left(frames);
  for (std::size_t i = 0; i < frames; ++i)
    left[i] = raw[i * kChannels];
  return left;
}

class CallAudioPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    write_tone_file(tone_);
    std::ofstream(root_.path() / "rooms.json")
        << R"([{"room": "d:anna:bob", "members": ["anna", "bob"]}])";
    ASSERT_TRUE(server_.start(LUMEKO_TEST_SERVER, LUMEKO_E2E_STATE, root_.path(), kListen,
                              {{"anna", "anna-password"}, {"bob", "bob-password"}},
                              {"--rooms", (root_.path() / "rooms.json").string()}))
        << "no test server";
    start(anna_, tone_, "/dev/null");
    start(bob_, "/dev/zero", heard_);
  }
  void TearDown() override {
    for (TestPerson* p : {&anna_, &bob_})
      p->stop();
    server_.stop();
  }

  void start(TestPerson& p, const fs::path& microphone, const fs::path& speaker) {
    ASSERT_EQ(p.start_display(), "");
    ASSERT_EQ(p.start_program(LUMEKO_E2E_PROGRAM,
                              {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILEIN=" + microphone.string(),
                               "SDL_DISKAUDIOFILE=" + speaker.string()}),
              "");
  }
  // 440 Hz in bob's newest output; -1 while there is not enough of it.
  double heard_amplitude() {
    const std::vector<float> left = newest_left(heard_, kWindowFrames);
    return left.empty() ? -1 : goertzel_amplitude(left, kToneHz, kRate);
  }

  TestRoot root_{"lumeko-call-audio-e2e"};
  fs::path tone_ = root_.path() / "tone.f32", heard_ = root_.path() / "heard.f32";
  TestServer server_;
  TestPerson anna_{"anna", root_.path() / "anna", LUMEKO_SCREENSHOT_DIR, "e2e_call_audio_anna_"};
  TestPerson bob_{"bob", root_.path() / "bob", LUMEKO_SCREENSHOT_DIR, "e2e_call_audio_bob_"};
};

TEST_F(CallAudioPrograms, TheToneSpokenByOneIsHeardByTheOtherAndMutingSilencesIt) {
  const ProgramWindow& anna = anna_;
  const ProgramWindow& bob = bob_;
  ASSERT_EQ(anna.sign_in_on_card("anna", "anna-password"), "");
  ASSERT_EQ(bob.sign_in_on_card("bob", "bob-password"), "");

  // Anna opens the chat and calls from its header.
  anna.click(36, kTop + 42);  // "Личные"
  ASSERT_TRUE(eventually([&] {
    return anna.ink(81 + 10, int(kTop + 160), 240, 50, kSidebar) > 200;
  })) << "no chat in anna's list";
  anna.click(200, kTop + 185);
  ASSERT_TRUE(eventually([&] {
    return anna.ink(int(0.3f * W + 24), int(H - 91 + 10), 500, 50, kBackground) > 500;
  })) << "the chat did not open";
  anna.click(W - 24 - 134 + 20, kTop + 18 + 20);  // the call button

  // Bob's incoming-call card; he answers.
  const float cx = W / 2, top = H / 2 - 338.0f / 2;
  const auto green = [](Rgb8 p) { return p.g > p.r + 60 && p.g > p.b + 20; };
  ASSERT_TRUE(eventually([&] { return green(bob.pixel(int(cx + 64), int(top + 293))); }))
      << "no incoming-call card at bob's";
  bob_.screenshot("incoming");
  bob.click(cx + 64, top + 293);  // "Ответить"

  // The tone comes out of bob's speaker.
  double amplitude = 0;
  EXPECT_TRUE(eventually([&] { return (amplitude = heard_amplitude()) > kHeard; }, 90000ms))
      << "bob does not hear the tone: " << amplitude;
  // It goes on: a whole second of it, a clean tone (about 0.11 of the 0.3
  // spoken), not a short sound of the program's own.
  double second = 0, other = 0;
  EXPECT_TRUE(eventually([&] {
    const std::vector<float> left = newest_left(heard_, kSecondFrames);
    second = goertzel_amplitude(left, kToneHz, kRate);
    other = goertzel_amplitude(left, 1000, kRate);
    return second > kSteady && other < kSilent * 5;
  })) << "no steady tone: "
      << second << " at 440 Hz, " << other << " at 1000 Hz";
  anna_.screenshot("in_call");
  bob_.screenshot("in_call");

  // Anna mutes: silence at bob's; unmuted, the tone again.
  anna.key("ctrl+shift+m");
  EXPECT_TRUE(eventually([&] {
    amplitude = heard_amplitude();
    return amplitude >= 0 && amplitude < kSilent;
  })) << "still heard while muted: "
      << amplitude;
  anna_.screenshot("muted");
  anna.key("ctrl+shift+m");
  EXPECT_TRUE(eventually([&] { return (amplitude = heard_amplitude()) > kHeard; }))
      << "not heard again after unmuting: " << amplitude;
  EXPECT_TRUE(anna_.running() && bob_.running());

  // Anna hangs up with the header's call button: the call ends for both (bob's
  // program stops on its own), and its strip below the header leaves both
  // chats long before an unanswered call would stop ringing.
  ASSERT_EQ(bob_.open_first_chat(), "");
  const float strip_left = 0.3f * W + 24, strip_y = kTop + 77;
  const auto strip_shown = [&](const ProgramWindow& p) {
    return !(p.pixel(int(strip_left + 5), int(strip_y + 47)) == kBackground);
  };
  ASSERT_TRUE(eventually([&] { return strip_shown(anna) && strip_shown(bob); }))
      << "no call strip in both chats";
  anna_.screenshot("strip");
  bob_.screenshot("strip");
  anna.click(W - 24 - 134 + 20, kTop + 18 + 20);  // the call button
  EXPECT_TRUE(eventually([&] { return !strip_shown(anna) && !strip_shown(bob); }, 20000ms))
      << "the call strip stays after hanging up";
  anna_.screenshot("hung_up");
  bob_.screenshot("hung_up");
}

}  // namespace
}  // namespace lumeko
