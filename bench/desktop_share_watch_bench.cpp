// The real program watching a screen share under Xvfb, as a person does: anna
// signs in on the card, joins the call of "team" and presses "Смотреть" while
// bob, a headless session of this process, presents a private Xvfb screen.
// Measured, for a 480p30 and a 720p60 share:
// - the program's own CPU (its threads, the software GL driver's included; not
//   the FFmpeg decoder it starts), in percent of one core, the median of
//   several windows while the viewer window shows the video, beside the same
//   call without a share;
// - its resident memory in the call before the share and after it ended.
// Run by hand: build/bench/desktop_share_watch_bench [--windows=N] [--seconds=S]
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/screen_share.h"
#include "session/session.h"
#include "session/state.h"
#include "session/voice.h"
#include "tests/support/e2e.h"
#include "tests/support/e2e_client.h"
#include "tests/support/tray/test_processes.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace lumeko::testing_support;

constexpr const char* kListen = "127.0.0.1:" LUMEKO_E2E_PORT;
constexpr float W = kWindowWidth, H = kWindowHeight, T = kTitleBarHeight;
constexpr Rgb8 kShared{200, 50, 50};

int g_windows = 5;
double g_seconds = 4;

// User and system time of the process itself (children not waited for are
// not in it), in seconds.
double cpu_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15; ++i) {
    rest >> field;
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double rss_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  return 0;
}

// Percent of one core over each window; the median and all of them.
struct CpuFigure {
  double median = 0;
  std::vector<double> windows;
};
CpuFigure measure_cpu(pid_t pid) {
  CpuFigure f;
  for (int i = 0; i < g_windows; ++i) {
    const double c0 = cpu_of(pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(g_seconds));
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    f.windows.push_back(100 * (cpu_of(pid) - c0) / wall);
  }
  std::vector<double> sorted = f.windows;
  std::sort(sorted.begin(), sorted.end());
  f.median = sorted[sorted.size() / 2];
  return f;
}

std::string text_of(const CpuFigure& f) {
  std::string out;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f %% (", f.median);
  out += buffer;
  for (std::size_t i = 0; i < f.windows.size(); ++i) {
    std::snprintf(buffer, sizeof buffer, "%s%.1f", i ? " " : "", f.windows[i]);
    out += buffer;
  }
  return out + ")";
}

int ffmpeg_children_of(pid_t parent) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || name[0] < '0' || name[0] > '9') continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != 'Z' && text.substr(open + 1, close - open - 1) == "ffmpeg") ++n;
  }
  return n;
}

class ShareWatch : public ::testing::TestWithParam<int>, public ProgramWindow {
 protected:
  void SetUp() override {
    if (!fs::is_regular_file("/usr/bin/ffmpeg")) GTEST_SKIP() << "no /usr/bin/ffmpeg";
    ASSERT_TRUE(display_.start()) << "no Xvfb or window manager";
    auto b = lumeko::testing::start_bus();
    ASSERT_TRUE(b) << "no dbus-daemon";
    bus_ = std::move(*b);
    host_ = start_tray_host(display_.name());
    ASSERT_TRUE(host_.running()) << "no tray host";
    std::ofstream(root_.path() / "rooms.json")
        << R"([{"room": "g:team", "members": ["anna", "bob"]}])";
    ASSERT_TRUE(server_.start(LUMEKO_TEST_SERVER, LUMEKO_E2E_STATE, root_.path(), kListen,
                              {{"anna", "anna-password"}, {"bob", "bob-password"}},
                              {"--rooms", (root_.path() / "rooms.json").string()}))
        << "no test server";
    auto x = start_xvfb(1280, 720);
    ASSERT_TRUE(x) << "no Xvfb for the presenter";
    screen_ = std::move(*x);
    char colour[16];
    std::snprintf(colour, sizeof colour, "xc:#%02x%02x%02x", kShared.r, kShared.g, kShared.b);
    (void)run({"/usr/bin/display", "-size", "1280x720", "-window", "root", colour},
              {"DISPLAY=" + screen_.display}, 20s);
    fs::create_directories(root_.path() / "bob-program" / "media");
    fs::create_symlink("/usr/bin/ffmpeg", root_.path() / "bob-program" / "media" / "ffmpeg");
  }
  void TearDown() override {
    presenting_.reset();
    ProgramWindow::stop();
    server_.stop();
    if (host_.running()) host_.stop();
    if (bus_.process.running()) bus_.process.stop();
    display_.stop();
  }
  void present(HeadlessClient& bob, int quality) {
    ShareServices services;
    services.runtime = &bob.runtime;
    services.env.program_file = root_.path() / "bob-program" / "lumeko";
    services.env.display = screen_.display;
    services.env.monitors = [] { return std::vector<MonitorRect>{{0, 0, 1280, 720}}; };
    services.env.screen_size = [] { return std::string("1280x720"); };
    services.encoders = std::make_shared<EncoderChoice>();
    ShareOptions options;
    options.quality_set = true;
    options.quality = std::uint8_t(quality);
    presenting_ = std::make_unique<ScreenShareHandle>(
        start_screen_share(services, transfer_auth(bob.state), "g:team", std::nullopt, options));
  }

  TestRoot root_{"lumeko-share-watch"};
  TestDisplay display_;
  XServer screen_;
  lumeko::testing::Bus bus_;
  Child host_;
  TestServer server_;
  std::unique_ptr<ScreenShareHandle> presenting_;
};

TEST_P(ShareWatch, CpuAndMemoryOfTheWatchingProgram) {
  const int quality = GetParam();
  ASSERT_EQ(start(display_.name(), LUMEKO_E2E_PROGRAM,
                  {"SDL_AUDIODRIVER=dummy", "LOCALAPPDATA=" + root_.path().string(),
                   "HOME=" + root_.path().string(), "DBUS_SESSION_BUS_ADDRESS=" + bus_.address}),
            "");
  const pid_t pid = process().pid();
  ASSERT_EQ(sign_in_on_card("anna", "anna-password"), "");
  HeadlessClient bob;
  bob.sign_in(server_.endpoint(), "bob", "bob-password");
  ASSERT_TRUE(bob.signed_in);
  ASSERT_TRUE(bob.frames_until([&] { return find_room_key(bob.state, "g:team") != nullptr; }));
  const ChatTarget team = *find_room_key(bob.state, "g:team");
  const float s = 0.3f * W, Lc = s + 24, Rc = W - 24;
  click(36, T + 12 + 70 + 30);
  click(s / 2 + 40, T + 153 + 30);
  ASSERT_TRUE(eventually([&] { return !(pixel(int(Lc + 21), int(T + 38)) == kBackground); }));
  click(Rc - 114, T + 38);
  join_voice_room(bob.state, team);
  ASSERT_TRUE(bob.frames_until([&] {
    const Room& r = bob.state.rooms.at(team);
    return std::count_if(r.members.begin(), r.members.end(),
                         [](const Member& m) { return m.voice; }) == 2;
  }));
  move(W / 2, H - 5);
  std::this_thread::sleep_for(3s);
  const double rss_before = rss_mib(pid);
  const CpuFigure call = measure_cpu(pid);

  present(bob, quality);
  ASSERT_TRUE(server_.wait_for("share publish g:team bob", 30s));
  const float strip_y = T + 77 + 53 + 88;
  ASSERT_TRUE(
      eventually([&] { return near(pixel(int(Rc - 125 + 8), int(strip_y + 28)), kAccent, 40); }));
  click(Rc - 125 + 60, strip_y + 28);
  ASSERT_TRUE(server_.wait_for("share watch g:team anna", 30s));
  ASSERT_TRUE(eventually([&] { return near(pixel(int(W / 4), int(H / 3)), kShared, 16); }));
  // The pointer rests in the video: the header fades and stays away.
  move(W / 2, H / 2);
  std::this_thread::sleep_for(4s);
  const CpuFigure watching = measure_cpu(pid);
  const double rss_watching = rss_mib(pid);

  move(W / 2, 60);
  ASSERT_TRUE(eventually([&] { return ffmpeg_children_of(pid) == 1; }));
  // "Закрыть" once the header is back (again while it is not).
  ASSERT_TRUE(eventually([&] {
    click(W - 23 - 112 + 54, 30 + 19);
    return eventually([&] { return ffmpeg_children_of(pid) == 0; }, 5000ms);
  }));
  move(W / 2, H - 5);
  std::this_thread::sleep_for(5s);
  const double rss_after = rss_mib(pid);
  const CpuFigure after = measure_cpu(pid);
  std::printf("%s: watching %s; the call alone %s, after the share %s\n",
              quality == 0 ? "480p30" : "720p60", text_of(watching).c_str(), text_of(call).c_str(),
              text_of(after).c_str());
  std::printf("%s: RSS %.1f MiB in the call, %.1f MiB watching, %.1f MiB after (%+.1f)\n",
              quality == 0 ? "480p30" : "720p60", rss_before, rss_watching, rss_after,
              rss_after - rss_before);
}

INSTANTIATE_TEST_SUITE_P(Qualities, ShareWatch, ::testing::Values(0, 2));

}  // namespace
}  // namespace lumeko

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--windows=", 0) == 0) lumeko::g_windows = std::max(1, std::stoi(a.substr(10)));
    if (a.rfind("--seconds=", 0) == 0) lumeko::g_seconds = std::stod(a.substr(10));
  }
  return RUN_ALL_TESTS();
}
