// The screen-share task against a server side made of the connection code,
// on a run time the test drives itself, with a stand-in for FFmpeg (a shell
// script beside the program): a presenter whose capture pipe never pauses
// still answers every quality request the server sends, in order; an idle
// share wakes for nothing while it waits, and ends (closing its session) as
// soon as its handle is dropped.
#include <sys/stat.h>

#include <fstream>

#include "media/screen_share.h"
#include "tests/support/net_loopback.h"

namespace lumeko {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

struct ShareSessionTest : ::testing::Test {
  Runtime runtime{0, 1};  // no workers: the test runs the I/O context
  asio::io_context& io = io_context_of(runtime);
  Listener listener{io};
  noise::KeyPair server = new_keys();
  noise::SecretKey device = new_keys().private_key;
  fs::path dir;
  ShareServices services;

  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("lumeko-share-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "media");
    services.runtime = &runtime;
    services.env.program_file = dir / "lumeko";
    services.env.display = ":0";
    services.env.monitors = [] { return std::vector<MonitorRect>{{0, 0, 1280, 720}}; };
    services.env.screen_size = [] { return std::string("1280x720"); };
    services.encoders = std::make_shared<EncoderChoice>();
    // No hardware encoder answers: libx264 at once.
    services.probe = [](const FfmpegCommand&, std::chrono::milliseconds) {
      return ProbeRun{1, false, 0};
    };
    services.limits.side.transfer_answer = 5s;
  }
  void TearDown() override { fs::remove_all(dir); }

  // media/ffmpeg: a script that ignores its arguments and runs `body`.
  void ffmpeg_script(std::string_view body) {
    const fs::path p = dir / "media" / "ffmpeg";
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), 0755);
  }

  TransferAuth auth() {
    TransferAuth a;
    a.endpoint_text =
        "127.0.0.1:" + std::to_string(listener.port()) + "#" + to_hex(server.public_key);
    a.user = "ann";
    a.device_key = device;
    return a;
  }

  // Accepts the share's session as the server does, answers "ok" to its
  // request and hands the connection to `body`.
  void serve(std::function<asio::awaitable<void>(Connection&, std::string request)> body) {
    asio::co_spawn(
        io,
        [this, body]() -> asio::awaitable<void> {
          auto accepted =
              co_await accept_secure_connection(co_await listener.accept(), server.private_key);
          CO_ASSERT_TRUE(accepted.ok());
          Connection& c = accepted->connection;
          auto request = co_await receive_until(c.incoming);
          CO_ASSERT_TRUE(request.status == RecvStatus::item && is_text(*request.value));
          CO_ASSERT_TRUE(!co_await send_item(c.outgoing, WireItem{std::string("ok")}));
          co_await body(c, std::get<std::string>(*request.value));
        },
        asio::detached);
  }

  // Runs the I/O context, polling the share, until it ends.
  SharePollResult ending(ScreenShareHandle& share, std::chrono::seconds limit = 60s) {
    SharePollResult out;
    run_async(
        io,
        [&]() -> asio::awaitable<void> {
          asio::steady_timer timer(co_await asio::this_coro::executor);
          for (;;) {
            out = poll_screen_share(share, true, std::chrono::steady_clock::now());
            if (out.state == SharePoll::ended) co_return;
            timer.expires_after(2ms);
            co_await timer.async_wait(asio::use_awaitable);
          }
        },
        limit);
    return out;
  }
};

TEST_F(ShareSessionTest, BusyPresenterAnswersEveryQualityRequestInOrder) {
  ffmpeg_script("exec cat /dev/zero");  // output that never pauses
  constexpr int kRequests = 300;
  std::vector<std::string> asked, answered;
  for (int i = 0; i < kRequests; ++i)
    asked.push_back(i % 3 == 0 ? "q0" : i % 3 == 1 ? "q1" : "q2");
  std::uint64_t video_bytes = 0;
  bool reader_done = false;
  serve([&](Connection& c, std::string request) -> asio::awaitable<void> {
    EXPECT_EQ(request, R"({"action":"publish","quality":2,"room":"g:team","user":"ann"})");
    // Each request goes out once video flows again, so that it meets a full
    // capture pipe. Then the server waits for the answers: every item sent
    // before an answer is in the presenter's outgoing queue, which holds 448,
    // so the last answer comes within that many items or never. Then "end"
    // (again after as many items: a presenter that loses items may lose it).
    std::size_t next = 0, items_since = 0, items_after_last = 0;
    bool ended = false;
    for (;;) {
      auto got = co_await receive_until(c.incoming);
      if (got.status != RecvStatus::item) break;
      if (const auto* t = std::get_if<std::string>(&*got.value)) {
        answered.push_back(*t);
        continue;
      }
      if (const auto* b = std::get_if<BinaryItem>(&*got.value); b && b->bytes)
        video_bytes += b->bytes->size() - 1;
      if (next < asked.size()) {
        if (++items_since < 3) continue;
        items_since = 0;
        if (co_await send_item(c.outgoing, WireItem{asked[next++]})) break;
        continue;
      }
      const bool all_answered = answered.size() >= asked.size();
      if ((!ended && all_answered) || ++items_after_last > 2 * queue_slots) {
        ended = true;
        items_after_last = 0;
        if (co_await send_item(c.outgoing, WireItem{std::string("end")})) break;
      }
    }
    reader_done = true;
  });
  ScreenShareHandle share = start_screen_share(services, auth(), "g:team", std::nullopt, {});
  const SharePollResult r = ending(share);
  ASSERT_EQ(r.state, SharePoll::ended);
  EXPECT_EQ(r.text, "Демонстрация завершена");
  run_async(io, [&]() -> asio::awaitable<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (!reader_done) {
      timer.expires_after(2ms);
      co_await timer.async_wait(asio::use_awaitable);
    }
  });
  EXPECT_EQ(answered.size(), asked.size()) << "quality requests were lost";
  EXPECT_EQ(answered, asked);
  EXPECT_GT(video_bytes, 0u);
}

TEST_F(ShareSessionTest, IdleShareWakesForNothingAndEndsWhenDropped) {
  ffmpeg_script("exec cat");  // a decoder that waits for input
  bool request_seen = false, closed = false, served = false;
  serve([&](Connection& c, std::string request) -> asio::awaitable<void> {
    EXPECT_EQ(request, R"({"action":"watch","quality":2,"room":"g:team","user":"ann"})");
    request_seen = true;
    auto got = co_await receive_until(c.incoming);
    closed = got.status == RecvStatus::closed;
    served = true;
  });
  std::optional<ScreenShareHandle> share;
  share.emplace(start_screen_share(services, auth(), "g:team", std::string("bob"), {}));
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  io.restart();
  while (!request_seen && std::chrono::steady_clock::now() < give_up)
    io.run_one_for(50ms);
  ASSERT_TRUE(request_seen);
  // Let the share settle into its waits: a stretch of 100 ms without a single
  // handler. A share that looked for its handle now and then never has one.
  bool quiet = false;
  while (!quiet && std::chrono::steady_clock::now() < give_up)
    quiet = io.run_for(100ms) == 0;
  EXPECT_TRUE(quiet) << "the idle share keeps waking";
  EXPECT_EQ(io.run_for(300ms), 0u);
  ASSERT_EQ(poll_screen_share(*share, true, std::chrono::steady_clock::now()).state,
            SharePoll::running);
  // Dropping the handle ends the task at once: its session closes.
  share.reset();
  run_async(io, [&]() -> asio::awaitable<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (!served) {
      timer.expires_after(2ms);
      co_await timer.async_wait(asio::use_awaitable);
    }
  });
  EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace lumeko
