// The microphone and sound sections of the settings window in the real
// program against lumeko-test-server under a private Xvfb with openbox, on
// SDL's file-backed "disk" audio driver: the microphone reads a 440 Hz tone
// from a file, the speakers write to a file. The device lists hold the
// driver's devices, the microphone test's meter rises with the tone and a
// sound of the list is written to the speakers' file. Hiding the window to the
// tray ends a running microphone test: the microphone closes.
// Screenshots: <build>/screenshots/e2e_settings_audio_*.png.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "session/state.h"
#include "tests/support/audio_signals.h"
#include "tests/support/e2e.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace lumeko::testing_support;

constexpr const char* kListen = "127.0.0.1:" LUMEKO_E2E_PORT;
constexpr float W = kWindowWidth, H = kWindowHeight;
// The settings window on the program's window: 928 by 706, centred; the
// page's cards from x0 + 237, their content 16 points in.
constexpr float x0 = (W - 928) / 2, y0 = (H - 706) / 2, x1 = x0 + 928, y1 = y0 + 706;
constexpr float kContentLeft = x0 + 237 + 16, kContentRight = x1 - 27 - 16;
// The microphone page: the device row, the meter and the test button.
constexpr float kDeviceRow = y0 + 163, kMeterRow = y0 + 251, kTestButton = y0 + 292;
// The sound page: the melody's segments.
constexpr float kRingtoneRow = y0 + 483;
// The disk driver's streams: 48 kHz stereo floats.
constexpr double kRate = 48000;
constexpr std::size_t kChannels = 2;
// Long enough for the whole test: the driver reads the file at the pace of
// real time from the moment the microphone opens, silence after its end.
constexpr double kToneSeconds = 120;

void write_tone_file(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  const std::size_t chunk = 48000;
  std::vector<float> frames(chunk * kChannels);
  for (std::size_t start = 0; start < std::size_t(kToneSeconds * kRate); start += chunk) {
    for (std::size_t i = 0; i < chunk; ++i) {
      const float s = tone_sample(440, 0.3, double(start + i) / kRate);
      for (std::size_t c = 0; c < kChannels; ++c)
        frames[i * kChannels + c] = s;
    }
    out.write(reinterpret_cast<const char*>(frames.data()),
              std::streamsize(frames.size() * sizeof(float)));
  }
}

// The loudest sample of the raw output file so far; 0 while it is missing.
float loudest_output(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<float> block(4096);
  float peak = 0;
  while (in.read(reinterpret_cast<char*>(block.data()), std::streamsize(block.size() * 4)) ||
         in.gcount() > 0) {
    const std::size_t n = std::size_t(in.gcount()) / sizeof(float);
    for (std::size_t i = 0; i < n; ++i)
      if (std::isfinite(block[i])) peak = std::max(peak, std::abs(block[i]));
  }
  return peak;
}

// Whether the process holds the file open (its microphone, on the disk
// driver, reads the tone file while it is open).
bool holds_open(pid_t pid, const fs::path& file) {
  std::error_code ec;
  const fs::path wanted = fs::weakly_canonical(file, ec);
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    if (fs::read_symlink(fd.path(), link_ec) == wanted) return true;
  }
  return false;
}

class SettingsAudioProgram : public ::testing::Test {
 protected:
  void SetUp() override { start_everything(false); }
  void start_everything(bool tray) {
    write_tone_file(tone_);
    ASSERT_TRUE(server_.start(LUMEKO_TEST_SERVER, LUMEKO_E2E_STATE, root_.path(), kListen,
                              {{"anna", "anna-password"}}))
        << "no test server";
    ASSERT_TRUE(display_.start()) << "no Xvfb or window manager";
    if (tray) {
      host_ = start_tray_host(display_.name());
      ASSERT_TRUE(host_.running()) << "no tray host";
    }
    // The application's own sounds off: only the settings window's previews
    // reach the speakers' file.
    const fs::path data = root_.path() / "Lumeko" / "online";
    fs::create_directories(data);
    std::ofstream(data / settings_file_name(server_.endpoint(), "anna"))
        << R"({"theme": {"sound": false}})";
    ASSERT_EQ(app_.start(display_.name(), LUMEKO_E2E_PROGRAM,
                         {"LOCALAPPDATA=" + root_.path().string(), "HOME=" + root_.path().string(),
                          "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILEIN=" + tone_.string(),
                          "SDL_DISKAUDIOFILE=" + speakers_.string()}),
              "");
  }
  void TearDown() override {
    app_.stop();
    if (host_.running()) host_.stop();
    display_.stop();
    server_.stop();
  }
  void screenshot(const std::string& name) {
    app_.screenshot(LUMEKO_SCREENSHOT_DIR, "e2e_settings_audio_" + name);
  }
  // "Сохранить" in the accent, where the desktop has its plain background.
  bool settings_open() { return near(app_.pixel(int(x1 - 45), int(y1 - 30)), kAccent, 10); }
  // Switches to the section at a sidebar position and waits for its title.
  void open_section(int position) {
    const auto title = [&] { return app_.digest(int(x0 + 237), int(y0 + 17), 300, 60); };
    const std::string before = title();
    const float top = 118 + position * 45 + 34 * (position < 3 ? 0 : position < 5 ? 1 : 2);
    app_.click(x0 + 100, y0 + top + 22);
    ASSERT_TRUE(eventually([&] { return title() != before; })) << "no section " << position;
  }

  TestRoot root_{"lumeko-settings-audio-e2e"};
  fs::path tone_ = root_.path() / "tone.f32", speakers_ = root_.path() / "speakers.f32";
  TestServer server_;
  TestDisplay display_;
  ProgramWindow app_;
  Child host_;  // the tray host, for the cases that hide the window
};

TEST_F(SettingsAudioProgram, TheDevicesAreListedTheMeterFollowsTheToneAndASoundIsPlayed) {
  ASSERT_EQ(app_.sign_in_on_card("anna", "anna-password"), "");
  app_.click(32, H - 32);  // the gear at the bottom of the sidebar
  ASSERT_TRUE(eventually([&] { return settings_open(); })) << "no settings window";
  open_section(3);  // "Микрофон"

  // The microphone's list: the default entry and the driver's microphone.
  app_.click(kContentLeft + 250, kDeviceRow);
  const auto bright = [](Rgb8 p) { return p.r > 180 && p.g > 180 && p.b > 180; };
  EXPECT_TRUE(eventually([&] {
    return app_.count(int(kContentLeft + 20), int(kDeviceRow + 78), 320, 40, bright) > 100;
  })) << "the list holds no microphone";
  screenshot("microphone_list");
  app_.key("Escape");  // closes the list, not the window
  EXPECT_TRUE(eventually([&] {
    return app_.count(int(kContentLeft + 20), int(kDeviceRow + 78), 320, 40, bright) == 0;
  })) << "the list stayed open";
  ASSERT_TRUE(settings_open()) << "Escape closed the window with the list";

  // "Проверить": the meter lights up in green with the tone.
  const auto lit = [&] {
    return app_.count(int(kContentLeft), int(kMeterRow - 6), 540, 12,
                      [](Rgb8 p) { return p.g > 180 && p.r < 120 && p.b > 120 && p.b < 200; });
  };
  EXPECT_EQ(lit(), 0);
  app_.click(kContentLeft + 75, kTestButton);
  EXPECT_TRUE(eventually([&] { return lit() > 300; })) << "the meter does not move";
  screenshot("microphone_test");
  EXPECT_EQ(loudest_output(speakers_), 0.0f) << "sound before any preview";

  // The sound section: choosing the melody "Манго" plays it, and it is
  // written to the speakers' file.
  open_section(4);  // "Звук"
  screenshot("sound");
  app_.click(kContentLeft + 316, kRingtoneRow);
  float peak = 0;
  EXPECT_TRUE(eventually([&] { return (peak = loudest_output(speakers_)) > 0.02f; }))
      << "no sound in the speakers' file: " << peak;
  EXPECT_TRUE(settings_open());
}

// The same with the test tray host, so that closing the window hides it.
class SettingsAudioInTray : public SettingsAudioProgram {
 protected:
  void SetUp() override { start_everything(true); }
};

TEST_F(SettingsAudioInTray, HidingTheWindowEndsTheMicrophoneTest) {
  ASSERT_TRUE(host_.wait_for("docked", 5s)) << "the icon did not dock";
  ASSERT_EQ(app_.sign_in_on_card("anna", "anna-password"), "");
  app_.click(32, H - 32);
  ASSERT_TRUE(eventually([&] { return settings_open(); })) << "no settings window";
  open_section(3);  // "Микрофон"
  const pid_t pid = app_.process().pid();
  ASSERT_FALSE(holds_open(pid, tone_)) << "the microphone is open before the test";
  app_.click(kContentLeft + 75, kTestButton);  // "Проверить"
  ASSERT_TRUE(eventually([&] { return holds_open(pid, tone_); })) << "the test did not start";

  app_.key("alt+F4");  // the window manager asks the window to close
  ASSERT_TRUE(eventually([&] { return !app_.viewable(); })) << "close did not hide";
  EXPECT_TRUE(eventually([&] { return !holds_open(pid, tone_); }))
      << "the microphone test kept running in the tray";
  EXPECT_TRUE(app_.running());
}

}  // namespace
}  // namespace lumeko
