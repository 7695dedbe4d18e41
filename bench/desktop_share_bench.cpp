// Screen sharing through the loopback test server: a presenter grabbing a
// private Xvfb screen at 720p30 and 720p60 and a watcher decoding it, both in
// this process. Measured: the time from a change of the screen (a new colour
// painted) to the watcher's first decoded frame showing it, the frames per
// second delivered, and the CPU time of this process (our code, not FFmpeg's
// children) per delivered frame. Also the CPU fallback's conversion of one
// frame. Run by hand: build/bench/desktop_share_bench
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <fstream>
#include <thread>

#include "desktop/calls/video_renderer.h"
#include "media/screen_share.h"
#include "net/sign_in_jobs.h"
#include "session/session.h"
#include "session/voice.h"
#include "tests/integration/server_process.h"
#include "tests/support/session_fixture.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;

// User plus system time over all threads of this process. RUSAGE_SELF leaves out child processes,
// so the encoder, the decoder and the paint command do not count.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Judges a frame by the one pixel at x 200, y 150, so it is cheap enough to call in a tight poll.
// The planes lie one after another, chroma at half size: luma index 150 * 1280 + 200 = 192200,
// chroma index 75 * 640 + 100 = 48100. No frame yet, or one of another size, is simply not a
// match.
bool shows(const SharedFrame& f, int r, int g, int b) {
  if (!f || f->data.size() != kFrameBytes) return false;
  const int x = 200, y = 150;
  const int Y = f->data[std::size_t(y) * 1280 + x];
  const std::size_t j = std::size_t(y / 2) * 640 + x / 2;
  const int U = f->data[kLumaBytes + j], V = f->data[kLumaBytes + kChromaBytes + j];
  // Limited-range BT.601 in 8-bit fixed point, with the offsets and the rounding half folded into
  // one constant per channel: -4640 is -298 * 16 + 128. Black (Y 16, U and V 128) gives c = 4768
  // and 128 >> 8 = 0 in all three channels.
  const int c = 298 * Y;
  const int R = (c + 409 * (V - 128) - 4640) >> 8, G = (c - 100 * U - 208 * (V - 128) + 8160) >> 8,
            B = (c + 516 * U - 70688) >> 8;
  // Encoding shifts colours a little, hence the tolerance. Colours told apart by this test must
  // differ by more than it in some channel.
  return std::abs(R - r) < 16 && std::abs(G - g) < 16 && std::abs(B - b) < 16;
}

struct Person {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  SessionState state;
};

// The server, the screen and two signed-in people in the call of "g:team".
struct World {
  // Members are destroyed in reverse order, so the folder outlives the server and sessions that
  // use its paths, and the runtime outlives the sessions whose readers run on it.
  TempFolder folder;
  std::optional<XServer> x;
  std::unique_ptr<ServerProcess> server;
  Runtime runtime{3, 1};
  Person ann, bob;
  ShareServices services;
  bool ready = false;

  // Any step that fails returns early and leaves ready false, which the benchmark checks before it
  // touches the rest.
  World() {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // server is started with its path.
    std::ofstream(folder.root / "seed.json") << R"([{"name": "ann", "password": "ann-password"},
        {"name": "bob", "password": "bob-password"}])";
    std::ofstream(folder.root / "rooms.json")
        << R"([{"room": "g:team", "members": ["ann", "bob"]}])";
    server = std::make_unique<ServerProcess>(
        folder.root / "server",
        std::vector<std::string>{"--seed", (folder.root / "seed.json").string(), "--rooms",
                                 (folder.root / "rooms.json").string()});
    x = start_xvfb(1280, 720);
    if (!server->ready() || !x || !sign_in(ann, "ann") || !sign_in(bob, "bob")) return;
    // Rooms arrive as server messages after sign-in. Both keys must exist before the joins below
    // dereference them.
    if (!until([&] {
          return find_room_key(ann.state, "g:team") && find_room_key(bob.state, "g:team");
        }))
      return;
    join_voice_room(ann.state, *find_room_key(ann.state, "g:team"));
    join_voice_room(bob.state, *find_room_key(bob.state, "g:team"));
    // Joining takes effect through the server, so this waits until ann's own copy of the room
    // shows both members in the call.
    if (!until([&] {
          const Room& r = ann.state.rooms.at(*find_room_key(ann.state, "g:team"));
          return std::count_if(r.members.begin(), r.members.end(),
                               [](const Member& m) { return m.voice; }) == 2;
        }))
      return;
    fs::create_directories(folder.root / "program" / "media");
    // Puts the system's ffmpeg in a media folder beside the path given as program_file; no program
    // is created at that path itself.
    fs::create_symlink("/usr/bin/ffmpeg", folder.root / "program" / "media" / "ffmpeg");
    services.runtime = &runtime;
    services.env.program_file = folder.root / "program" / "lumeko";
    services.env.display = x->display;
    services.env.monitors = [] { return std::vector<MonitorRect>{{0, 0, 1280, 720}}; };
    services.env.screen_size = [] { return std::string("1280x720"); };
    services.encoders = std::make_shared<EncoderChoice>();
    ready = true;
  }
  // Polls both sessions before each check, since a condition may depend on what either has
  // received. Gives up with false after 20 seconds.
  bool until(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < give_up) {
      poll_server_messages(ann.state, std::nullopt);
      poll_server_messages(bob.state, std::nullopt);
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  // Turns the asynchronous sign-in into a blocking call: the job answers through the reply
  // channel, polled here every 2 ms. A channel closed without a value fails at once instead of
  // using up the 20 seconds.
  bool sign_in(Person& p, const std::string& name) {
    auto [sender, receiver] = make_reply<SignInReply>();
    sign_in_once(runtime, server->endpoint(), name, name + "-password", "", "", false, {},
                 std::move(sender));
    std::optional<SignInReply> reply;
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (!reply && std::chrono::steady_clock::now() < give_up) {
      auto polled = receiver.poll();
      if (polled.state == ReplyState::value) reply = std::move(polled.value);
      if (polled.state == ReplyState::closed) return false;
      std::this_thread::sleep_for(2ms);
    }
    if (!reply || !std::holds_alternative<LoginResult>(*reply)) return false;
    auto& result = std::get<LoginResult>(*reply);
    SessionSetup setup;
    setup.user_name = name;
    setup.endpoint = server->endpoint();
    setup.connection = std::move(result.connection);
    setup.card = result.card;
    setup.data_dir = folder.data / name;
    setup.key_store = folder.store;
    setup.audio = std::make_unique<FakeAudioEngine>();
    // The lambda holds its own reference to the clock, so the clock lives as long as the session
    // that reads it.
    setup.clock = [clock = p.clock] { return clock->now; };
    p.state = start_session(std::move(setup));
    spawn_session_reader(p.state, runtime, {});
    return true;
  }
  // Fills the root window through ImageMagick's display and waits for it to finish. Channels must
  // be 0 to 255 to give two hex digits each: (40, 215, 90) becomes xc:#28d75a, which fits the
  // buffer with its terminator.
  void paint(int r, int g, int b) {
    char colour[16];
    std::snprintf(colour, sizeof colour, "xc:#%02x%02x%02x", r, g, b);
    (void)run({"/usr/bin/display", "-size", "1280x720", "-window", "root", colour},
              {"DISPLAY=" + x->display}, 20s);
  }
};

// Built on first use and kept for both quality runs; the benchmarks that need no server never
// start one.
World& world() {
  static World w;
  return w;
}

void BM_ScreenChangeToDecodedFrame(benchmark::State& state) {
  World& w = world();
  if (!w.ready) {
    state.SkipWithError("no server, screen or sign-in");
    return;
  }
  const auto quality = std::uint8_t(state.range(0));
  ScreenShareHandle ann = start_screen_share(w.services, transfer_auth(w.ann.state), "g:team",
                                             std::nullopt, {std::nullopt, true, quality});
  // The watcher may only join a share the server already knows.
  if (!w.server->wait_for("share publish g:team ann", 30s)) {
    state.SkipWithError("no share");
    return;
  }
  ScreenShareHandle bob = start_screen_share(w.services, transfer_auth(w.bob.state), "g:team",
                                             "ann", {std::nullopt, true, quality});
  // Drives both ends from this one thread, as presenter and watcher each need polling. The short
  // sleep limits how late a new frame is noticed.
  auto poll_until = [&](const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < give_up) {
      (void)poll_screen_share(ann, true, std::chrono::steady_clock::now());
      (void)poll_screen_share(bob, true, std::chrono::steady_clock::now());
      if (done()) return true;
      std::this_thread::sleep_for(200us);
    }
    return false;
  };
  // Start-up of the encoder and decoder ends here, outside the timing. This grey is at least 30
  // away in red from either measured colour, so it cannot pass for one.
  w.paint(10, 10, 10);
  if (!poll_until([&] { return shows(bob.newest, 10, 10, 10); })) {
    state.SkipWithError("no first picture");
    return;
  }
  int n = 0;
  const std::uint64_t frames_before = bob.cells->traffic.load();
  const double cpu_before = cpu_seconds();
  const auto wall_before = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // Alternates (40, 215, 90) and (190, 65, 90). Red and green jump by 150 each time, so a frame
    // from the previous step cannot match.
    const int v = 40 + (n++ % 2) * 150;
    w.paint(v, 255 - v, 90);
    // Taken after paint returns, which keeps the run time of the paint command out of the latency.
    const auto changed = std::chrono::steady_clock::now();
    if (!poll_until([&] { return shows(bob.newest, v, 255 - v, 90); })) {
      state.SkipWithError("a change never arrived");
      return;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - changed).count());
  }
  // Spans the whole loop, painting included, unlike the manual times, so the frame rate covers the
  // pauses between changes too.
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  const double frames = double(bob.cells->traffic.load() - frames_before);
  state.counters["fps_delivered"] = frames / wall;
  state.counters["our_cpu_ms_per_frame_both_sides"] =
      frames > 0 ? 1000 * (cpu_seconds() - cpu_before) / frames : 0;
  // The next run presents anew once the server has let this share go.
  ann = ScreenShareHandle{};
  // Both handles go before the wait, so the server can report the end of the share.
  bob = ScreenShareHandle{};
  (void)w.server->wait_for("share end g:team ann", 20s);
}
BENCHMARK(BM_ScreenChangeToDecodedFrame)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("quality")
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

void BM_CpuFallbackConversion(benchmark::State& state) {
  VideoFrame f;
  f.data.resize(kFrameBytes);
  // The product wraps modulo 256, giving varied bytes instead of one flat colour.
  for (std::size_t i = 0; i < kFrameBytes; ++i)
    f.data[i] = std::uint8_t(i * 7);
  for (auto _ : state)
    benchmark::DoNotOptimize(convert_video_frame(f));
}
BENCHMARK(BM_CpuFallbackConversion)->Unit(benchmark::kMillisecond);

void BM_FeederWhileWaitingForSps(benchmark::State& state) {
  std::vector<std::uint8_t> payload(15600, 0x11);
  const WireItem item = make_binary_item(payload);
  std::atomic<std::uint8_t> quality{2};
  for (auto _ : state) {
    // Feeding changes the feeder's state, so each iteration needs a new one; its construction and
    // the hidden feed are timed as well.
    ShareFeeder feeder;
    (void)feeder.feed(item, false, quality);  // hidden: now waiting
    benchmark::DoNotOptimize(feeder.feed(item, true, quality));
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * 15600);
}
BENCHMARK(BM_FeederWhileWaitingForSps);

}  // namespace
}  // namespace lumeko

BENCHMARK_MAIN();
