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

#include "tests/e2e/share_watch.h"

namespace lumeko {
namespace {

using namespace lumeko::share_watch;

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

class ShareWatch : public ::testing::TestWithParam<int>, public ShareWorld {
 protected:
  ShareWatch() : ShareWorld("lumeko-share-watch") {}
  void SetUp() override { set_up_world(); }
  void TearDown() override { tear_down_world(); }
};

TEST_P(ShareWatch, CpuAndMemoryOfTheWatchingProgram) {
  const int quality = GetParam();
  HeadlessClient bob;
  both_in_the_team_call(bob);
  const pid_t pid = process().pid();
  move(W / 2, H - 5);
  std::this_thread::sleep_for(3s);
  const double rss_before = rss_mib(pid);
  const CpuFigure call = measure_cpu(pid);

  watch_bobs_share(bob, quality);
  // The pointer rests in the video: the header fades and stays away.
  move(W / 2, H / 2);
  std::this_thread::sleep_for(4s);
  const CpuFigure watching = measure_cpu(pid);
  const double rss_watching = rss_mib(pid);

  ASSERT_EQ(ffmpeg_children_of(pid), 1);
  close_the_viewer();
  ASSERT_TRUE(eventually([&] { return ffmpeg_children_of(pid) == 0; }));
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
