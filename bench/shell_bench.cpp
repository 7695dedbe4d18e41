// Program start and idle memory of the real messenger under a private Xvfb:
// the time from starting the process to the first painted sign-in frame (the
// title bar's colour read back from the X server), and the resident memory
// after 10 s idle on the sign-in screen. Run by hand:
//   bench/shell_bench --benchmark_repetitions=5
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/tray/test_processes.h"

namespace {

namespace fs = std::filesystem;
using lumeko::testing::Child;
using Clock = std::chrono::steady_clock;

Window find_named(Display* d, Window w, const char* name) {
  char* title = nullptr;
  if (XFetchName(d, w, &title) && title) {
    const bool match = std::string(title) == name;
    XFree(title);
    if (match) return w;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n && !found; ++i)
      found = find_named(d, children[i], name);
    if (children) XFree(children);
  }
  return found;
}

// True once the window shows the title bar in the sidebar colour.
bool painted(Display* d, Window w) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return false;
  XImage* img = XGetImage(d, w, 300, 20, 1, 1, AllPlanes, ZPixmap);
  if (!img) return false;
  const unsigned long p = XGetPixel(img, 0, 0);
  XDestroyImage(img);
  return p == 0x0C111B;
}

long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

struct Session {
  lumeko::testing::XServer x;
  fs::path data;
  Display* display = nullptr;
  Session() {
    auto server = lumeko::testing::start_xvfb(1600, 1000);
    if (!server) return;
    x = std::move(*server);
    display = XOpenDisplay(x.display.c_str());
    std::string templ = (fs::temp_directory_path() / "lumeko-bench-XXXXXX").string();
    if (::mkdtemp(templ.data())) data = templ;
  }
  ~Session() {
    if (display) XCloseDisplay(display);
    x.process.stop();
    if (!data.empty()) fs::remove_all(data);
  }
  Child start() {
    return Child::start({LUMEKO_PROGRAM},
                        {"DISPLAY=" + x.display, "LOCALAPPDATA=" + data.string()});
  }
  // Seconds until the first painted frame; negative when none came in 20 s.
  double wait_painted(const Clock::time_point started) {
    Window w = 0;
    while (Clock::now() - started < std::chrono::seconds(20)) {
      if (!w) w = find_named(display, DefaultRootWindow(display), "Lumeko");
      if (w && painted(display, w))
        return std::chrono::duration<double>(Clock::now() - started).count();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
  }
};

void BM_ColdStartToFirstSignInFrame(benchmark::State& state) {
  Session s;
  if (!s.display) {
    state.SkipWithError("no Xvfb");
    return;
  }
  for (auto _ : state) {
    const auto started = Clock::now();
    Child app = s.start();
    const double seconds = s.wait_painted(started);
    app.stop();
    if (seconds < 0) {
      state.SkipWithError("no painted frame");
      return;
    }
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_ColdStartToFirstSignInFrame)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

void BM_IdleResidentMemory(benchmark::State& state) {
  Session s;
  if (!s.display) {
    state.SkipWithError("no Xvfb");
    return;
  }
  long kib = 0;
  for (auto _ : state) {
    Child app = s.start();
    s.wait_painted(Clock::now());
    std::this_thread::sleep_for(std::chrono::seconds(10));
    kib = resident_kib(app.pid());
    app.stop();
  }
  state.counters["rss_MiB"] = double(kib) / 1024.0;
}
BENCHMARK(BM_IdleResidentMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
