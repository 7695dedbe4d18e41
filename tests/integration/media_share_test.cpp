// Screen sharing end to end: a presenter and watchers of the same voice room
// through lumeko-test-server, with Debian's FFmpeg grabbing a private Xvfb
// screen that the test paints in known colours. The watchers'
// decoded frames show those colours; a watcher's lower wish makes the server
// ask "q0", which restarts the presenter's encoder and is answered; killing
// the presenter's FFmpeg ends its share with the capture text and the
// watchers' without one; no FFmpeg child outlives its share.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "media/screen_share.h"
#include "session/state.h"
#include "session/voice.h"
#include "tests/integration/session_calls_clients.h"

namespace lumeko::testing_support {
namespace {

namespace fs = std::filesystem;

constexpr int kScreenWidth = 1280, kScreenHeight = 720;

struct Rgb {
  int r, g, b;
};

// Paints the whole screen (the root window) in one colour with ImageMagick.
class ColourScreen {
 public:
  explicit ColourScreen(std::string display) : display_(std::move(display)) {}
  void paint(Rgb c) {
    char colour[16];
    std::snprintf(colour, sizeof colour, "xc:#%02x%02x%02x", c.r, c.g, c.b);
    (void)run({"/usr/bin/display", "-size", "1280x720", "-window", "root", colour},
              {"DISPLAY=" + display_}, 20s);
  }

 private:
  std::string display_;
};

// The fallback conversion of the video renderer, for one pixel of a frame.
Rgb pixel(const VideoFrame& f, int x, int y) {
  const int Y = f.data[std::size_t(y) * 1280 + std::size_t(x)];
  const std::size_t j = std::size_t(y / 2) * 640 + std::size_t(x / 2);
  const int U = f.data[kLumaBytes + j], V = f.data[kLumaBytes + kChromaBytes + j];
  const int c = 298 * Y;
  auto clamp = [](int v) { return std::clamp(v, 0, 255); };
  return {clamp((c + 409 * (V - 128) - 4640) >> 8),
          clamp((c - 100 * U - 208 * (V - 128) + 8160) >> 8), clamp((c + 516 * U - 70688) >> 8)};
}

// Points well away from the pointer, which Xvfb keeps at the screen's centre.
constexpr int kProbes[][2] = {{160, 120}, {1120, 120}, {160, 600}, {1120, 600}, {640, 80}};

bool shows(const SharedFrame& f, Rgb want, int tolerance = 12) {
  if (!f || f->data.size() != kFrameBytes || f->width != 1280 || f->height != 720) return false;
  for (const auto& p : kProbes) {
    const Rgb got = pixel(*f, p[0], p[1]);
    if (std::abs(got.r - want.r) > tolerance || std::abs(got.g - want.g) > tolerance ||
        std::abs(got.b - want.b) > tolerance)
      return false;
  }
  return true;
}

// FFmpeg children of this process, from /proc.
std::vector<pid_t> ffmpeg_children() {
  return child_processes_named(::getpid(), "ffmpeg");
}

std::string command_line(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline");
  std::string t((std::istreambuf_iterator<char>(f)), {});
  std::replace(t.begin(), t.end(), '\0', ' ');
  return t;
}

class MediaShare : public CallServer {
 protected:
  void SetUp() override {
    if (!fs::is_regular_file("/usr/bin/ffmpeg")) GTEST_SKIP() << "no /usr/bin/ffmpeg";
    ASSERT_TRUE(server->ready());
    x = start_xvfb(kScreenWidth, kScreenHeight);
    ASSERT_TRUE(x);
    window = std::make_unique<ColourScreen>(x->display);
    fs::create_directories(folder.root / "program" / "media");
    fs::create_symlink("/usr/bin/ffmpeg", folder.root / "program" / "media" / "ffmpeg");
    services.runtime = &runtime;
    services.env.program_file = folder.root / "program" / "lumeko";
    services.env.display = x->display;
    services.env.monitors = [] {
      return std::vector<MonitorRect>{{0, 0, kScreenWidth, kScreenHeight}};
    };
    services.env.screen_size = [] { return std::string("1280x720"); };
    services.encoders = std::make_shared<EncoderChoice>();
    // Every hardware encoder's probe fails, as on a machine without one: the
    // shares encode with libx264 whatever this machine has.
    services.probe = [](const FfmpegCommand&, std::chrono::milliseconds) {
      return ProbeRun{1, false, 0};
    };
    for (const char* name : {"ann", "bob", "cid"}) {
      clients.push_back(signed_in(name));
      ASSERT_TRUE(clients.back());
    }
    ASSERT_TRUE(frames_until(raw(), [&] {
      for (auto& c : clients)
        if (!c->key("g:team")) return false;
      return true;
    }));
    for (auto& c : clients)
      join_voice_room(c->state, *c->key("g:team"));
    ASSERT_TRUE(frames_until(raw(), [&] {
      for (auto& c : clients) {
        for (const char* name : {"ann", "bob", "cid"}) {
          const Member* m = c->member("g:team", name);
          if (!m || !m->voice) return false;
        }
      }
      return true;
    }));
  }
  std::vector<CallClient*> raw() {
    std::vector<CallClient*> r;
    for (auto& c : clients)
      r.push_back(c.get());
    return r;
  }
  ScreenShareHandle start(CallClient& c, std::optional<std::string> peer,
                          ShareOptions options = {}) {
    return start_screen_share(services, transfer_auth(c.state), "g:team", std::move(peer), options);
  }
  // Polls the handles (visible) until the condition holds or the share ends.
  bool until(std::vector<ScreenShareHandle*> shares, const std::function<bool()>& done,
             std::chrono::milliseconds limit = 30s) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < give_up) {
      for (ScreenShareHandle* s : shares) {
        SharePollResult r = poll_screen_share(*s, true, std::chrono::steady_clock::now());
        if (r.state == SharePoll::ended) {
          ADD_FAILURE() << "a share ended: " << r.text.value_or("(no text)");
          return false;
        }
      }
      if (done()) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
  SharePollResult ending(ScreenShareHandle& s, std::chrono::milliseconds limit = 20s) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < give_up) {
      SharePollResult r = poll_screen_share(s, true, std::chrono::steady_clock::now());
      if (r.state == SharePoll::ended) return r;
      std::this_thread::sleep_for(2ms);
    }
    return {};
  }
  bool no_ffmpeg_left(std::chrono::milliseconds limit = 10s) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!ffmpeg_children().empty()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  std::optional<XServer> x;
  std::unique_ptr<ColourScreen> window;
  ShareServices services;
  std::vector<std::unique_ptr<CallClient>> clients;
};

TEST_F(MediaShare, WatchersSeeThePresentedColoursAndTheQualityInForce) {
  const Rgb red{200, 40, 40}, blue{30, 90, 220}, green{40, 180, 70};
  window->paint(red);
  ScreenShareHandle ann = start(*clients[0], std::nullopt);  // 720p60
  EXPECT_EQ(ann.cells->quality.load(), 2);
  ASSERT_TRUE(server->wait_for("share publish g:team ann", 30s));
  ScreenShareHandle bob = start(*clients[1], "ann");
  ASSERT_TRUE(until({&ann, &bob}, [&] { return shows(bob.newest, red); })) << "bob never saw red";
  EXPECT_TRUE(share_has_data(*ann.cells));
  EXPECT_TRUE(share_has_data(*bob.cells));
  // A static screen still shows the next change.
  window->paint(blue);
  ASSERT_TRUE(until({&ann, &bob}, [&] { return shows(bob.newest, blue); }));
  EXPECT_EQ(services.encoders->settled(), VideoEncoder::libx264);

  // cid wishes 480p: the server asks "q0", ann restarts and answers it.
  ScreenShareHandle cid = start(*clients[2], "ann", {std::nullopt, true, 0});
  ASSERT_TRUE(server->wait_for("share quality g:team 0", 30s));
  EXPECT_EQ(ann.cells->quality.load(), 0);
  ASSERT_TRUE(until({&ann, &bob, &cid}, [&] { return bob.cells->quality.load() == 0; }));
  window->paint(green);
  ASSERT_TRUE(until({&ann, &bob, &cid},
                    [&] { return shows(bob.newest, green) && shows(cid.newest, green); }));
  for (pid_t p : ffmpeg_children()) {
    const std::string line = command_line(p);
    if (line.find("x11grab") == std::string::npos) continue;
    EXPECT_NE(line.find("scale=854:480"), std::string::npos) << line;
  }

  // ann's FFmpeg dies: libx264 has nothing to fall back to.
  bool killed = false;
  for (pid_t p : ffmpeg_children()) {
    if (command_line(p).find("x11grab") != std::string::npos) killed = ::kill(p, SIGKILL) == 0;
  }
  ASSERT_TRUE(killed);
  SharePollResult a = ending(ann);
  EXPECT_EQ(a.state, SharePoll::ended);
  EXPECT_EQ(a.text, "Захват экрана завершился");
  ASSERT_TRUE(server->wait_for("share end g:team ann", 20s));
  // The watchers' streams close with the share; their decoders drain.
  for (ScreenShareHandle* w : {&bob, &cid}) {
    SharePollResult r = ending(*w);
    EXPECT_EQ(r.state, SharePoll::ended);
    EXPECT_EQ(r.text, std::nullopt);
  }
  EXPECT_TRUE(no_ffmpeg_left());
}

TEST_F(MediaShare, DroppingSharesEndsTheirFfmpeg) {
  window->paint({90, 90, 90});
  {
    ScreenShareHandle ann = start(*clients[0], std::nullopt, {std::nullopt, true, 1});
    ASSERT_TRUE(server->wait_for("share publish g:team ann", 30s));
    ScreenShareHandle bob = start(*clients[1], "ann");
    ASSERT_TRUE(until({&ann, &bob}, [&] { return shows(bob.newest, {90, 90, 90}); }));
    EXPECT_EQ(ffmpeg_children().size(), 2u);  // ann's capture, bob's decoder
  }
  EXPECT_TRUE(no_ffmpeg_left());
  ASSERT_TRUE(server->wait_for("share end g:team ann", 20s));
}

TEST_F(MediaShare, HiddenWatcherTakesNoFrames) {
  window->paint({200, 200, 40});
  ScreenShareHandle ann = start(*clients[0], std::nullopt, {std::nullopt, true, 1});
  ASSERT_TRUE(server->wait_for("share publish g:team ann", 30s));
  ScreenShareHandle bob = start(*clients[1], "ann");
  ASSERT_TRUE(until({&ann, &bob}, [&] { return shows(bob.newest, {200, 200, 40}); }));
  // Hidden: nothing is decoded, nothing taken, while ann sends the change.
  (void)poll_screen_share(bob, false, std::chrono::steady_clock::now());
  const std::uint64_t taken = bob.frames_taken;
  const std::uint64_t decoded = bob.cells->traffic.load();
  const std::uint64_t sent = ann.cells->traffic.load();
  window->paint({40, 40, 200});
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (ann.cells->traffic.load() < sent + 4000 && std::chrono::steady_clock::now() < give_up) {
    (void)poll_screen_share(ann, true, std::chrono::steady_clock::now());
    ASSERT_EQ(poll_screen_share(bob, false, std::chrono::steady_clock::now()).state,
              SharePoll::running);
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_GE(ann.cells->traffic.load(), sent + 4000);
  EXPECT_EQ(bob.frames_taken, taken);
  EXPECT_TRUE(shows(bob.newest, {200, 200, 40}));
  EXPECT_LE(bob.cells->traffic.load(), decoded + 2);  // what the decoder held at most
  // Visible again: the picture comes back from the next key frame.
  ASSERT_TRUE(until({&ann, &bob}, [&] { return shows(bob.newest, {40, 40, 200}); }));
}

}  // namespace
}  // namespace lumeko::testing_support
