// A 25 MiB upload and a 25 MiB download over loopback, each through its own
// Noise transfer session, against a minimal server in this process that takes
// or sends the 0xFF items. Goal: at most 1 s each. CPU time per MiB is
// reported as the counter "cpu_ms_per_MiB" (the whole process: both ends).
//   media_bench --benchmark_filter=Transfer
#include <benchmark/benchmark.h>
#include <sodium.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "media/transfer_asio.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;
// This is 25 * 1024 * 1024. The divisor 25 in both "cpu_ms_per_MiB" counters rests on it, so the
// two must change together.
constexpr std::size_t kBytes = 26214400;

// User plus system time of all threads in the process so far; callers use the difference between
// two readings.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Serves transfer sessions: an upload is read to its size and answered "ok";
// a download gets `kBytes` of items.
struct LoopbackServer {
  // Declared before the acceptor so that it outlives it: members are destroyed in reverse order,
  // and the acceptor uses this runtime's io context.
  Runtime runtime{2, 1};
  noise::KeyPair key = *noise::generate_keypair();
  std::optional<tcp::acceptor> acceptor;
  std::shared_ptr<const Bytes> payload = std::make_shared<const Bytes>(kBytes, 0x5A);

  LoopbackServer() {
    auto& io = io_context_of(runtime);
    // Port 0 lets the system pick a free port; endpoint_text() reads the chosen one back.
    acceptor.emplace(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    spawn_task(runtime, accept_loop());
  }
  std::string endpoint_text() const {
    return "127.0.0.1:" + std::to_string(acceptor->local_endpoint().port()) + "#" +
           to_hex(key.public_key);
  }
  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor->async_accept(as_tuple_awaitable);
      if (ec) co_return;
      // Each connection gets its own coroutine, so the loop can accept the next one while a
      // transfer runs.
      spawn_task(acceptor->get_executor(), serve(std::move(socket)));
    }
  }
  asio::awaitable<void> serve(tcp::socket socket) {
    auto accepted = co_await accept_secure_connection(std::move(socket), key.private_key, {});
    if (!accepted) co_return;
    Connection& c = accepted->connection;
    auto first = co_await recv_text(c.incoming);
    if (!first) co_return;
    WireItem ok{std::string("ok")};
    (void)c.outgoing.try_send(ok);
    // A plain substring test picks the direction; any other first text is served as a download.
    if (first->find("\"upload\"") != std::string::npos) {
      std::size_t got = 0;
      while (got < kBytes) {
        // The 20 s deadline is set anew for each item, so it bounds a stall and not the whole
        // upload.
        auto item = co_await recv_item_until(
            c.incoming, std::chrono::steady_clock::now() + std::chrono::seconds(20));
        if (item.status != RecvStatus::item) co_return;
        const auto* binary = std::get_if<BinaryItem>(&*item.value);
        if (!binary) co_return;
        // One byte of each item is not file data, so it is left out of the count.
        got += binary->bytes->size() - 1;
      }
      WireItem done{std::string("ok")};
      (void)c.outgoing.try_send(done);
    } else {
      for (std::size_t pos = 0; pos < kBytes; pos += transfer_chunk) {
        const std::size_t n = std::min(transfer_chunk, kBytes - pos);
        auto item = make_binary_item(std::span<const std::uint8_t>(payload->data() + pos, n));
        if (co_await send_item(c.outgoing, std::move(item))) co_return;
      }
    }
    // Keeps `accepted`, and with it the connection, alive until no more text comes. Returning
    // right after the last send would destroy it while items may still be queued.
    while (co_await recv_text(c.incoming)) {
    }
  }
};

// Polls about once a millisecond, with no time limit of its own. An outcome that holds a value is
// an error text; an empty one means success.
TransferOutcome wait(TransferJob& job) {
  for (;;) {
    auto polled = poll_transfer(job);
    if (polled.state == PollState::done) return polled.outcome;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

struct Fixture {
  LoopbackServer server;
  Runtime client{3, 4};
  fs::path dir = fs::temp_directory_path() / ("lumeko-media-bench-" + std::to_string(::getpid()));
  TransferAuth auth;
  Fixture() {
    fs::create_directories(dir);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // an upload reads it.
    std::ofstream(dir / "up.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(server.payload->data()), std::streamsize(kBytes));
    auth.endpoint_text = server.endpoint_text();
    auth.user = "bench";
    auth.device_key = noise::generate_keypair()->private_key;
  }
  ~Fixture() { fs::remove_all(dir); }
};

void BM_TransferUpload25MiB(benchmark::State& state) {
  Fixture f;
  double cpu = 0;
  for (auto _ : state) {
    const double before = cpu_seconds();
    // Built anew in each iteration because start_upload() takes it by move; this small cost is
    // part of the measured time.
    UploadRequest request;
    request.auth = f.auth;
    request.room = "g:bench";
    request.source = draft_of_file(f.dir / "up.bin");
    auto job = start_upload(f.client, std::move(request), {}, {});
    if (!job) state.SkipWithError(job.error().c_str());
    if (auto failed = wait(*job)) state.SkipWithError(failed->c_str());
    cpu += cpu_seconds() - before;
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * kBytes));
  // For example, 0.5 s of CPU over 5 iterations gives 0.5 * 1000 / 5 / 25 = 4 ms per MiB.
  state.counters["cpu_ms_per_MiB"] = cpu * 1000 / double(state.iterations()) / 25;
}
// Real time is what counts here: the transfer runs on the runtimes' threads while the benchmark
// thread mostly sleeps in wait().
BENCHMARK(BM_TransferUpload25MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TransferDownload25MiB(benchmark::State& state) {
  Fixture f;
  double cpu = 0;
  for (auto _ : state) {
    const double before = cpu_seconds();
    TransferJob job = start_download(f.client, f.auth, "g:bench",
                                     FileInfo{"f1", "down.bin", kBytes}, f.dir / "down.bin", {});
    if (auto failed = wait(job)) state.SkipWithError(failed->c_str());
    cpu += cpu_seconds() - before;
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * kBytes));
  state.counters["cpu_ms_per_MiB"] = cpu * 1000 / double(state.iterations()) / 25;
}
BENCHMARK(BM_TransferDownload25MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace lumeko
