// The transfer jobs against a hand-driven server that records every item and
// answers what a case needs, including what a real server never would.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "media/transfer_asio.h"
#include "os/fd.h"
#include "records/json.h"
#include "tests/support/net_loopback.h"
#include "tests/unit/profile_fixtures.h"

namespace lumeko {
namespace {

using namespace testing_support;
using namespace fixtures;
namespace fs = std::filesystem;

// What the server saw of one session: the first item (the request) and the
// sizes of the binary items that followed, with their payloads joined.
struct Seen {
  // The text of the first item, kept whole so a test can compare it with the exact JSON it
  // expects.
  std::string request;
  // These sizes count the leading byte of each item, so a full payload of 15600 bytes is recorded
  // as 15601.
  std::vector<std::size_t> items;
  // Joined without the leading bytes; its size is also what tells the upload script when to stop
  // reading.
  Bytes payload;
  // Set by a script that stays connected to its end, from whether the client closed the connection
  // within the script's wait.
  bool closed = false;
};

struct TransferTest : ::testing::Test {
  // Declared before the listener, which is built on it and has to be destroyed first. The server
  // scripts run on this context, so they advance only while a test drives it through `run_async`.
  asio::io_context io;
  Listener listener{io};
  // The public half goes into the endpoint text of `auth()` and the private half into each
  // script's handshake, so both sides must use this one pair.
  noise::KeyPair server = new_keys();
  Runtime runtime{1, 1};
  TransferLimits limits;
  Seen seen;
  fs::path dir;

  void SetUp() override {
    limits.side.net = fast_limits();
    limits.side.transfer_answer = 3s;
    limits.side.clip_item = 3s;
    // The process id and the test's name keep test programs running at the same time, and the
    // tests within one, out of each other's files.
    dir = fs::temp_directory_path() /
          ("lumeko-media-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A killed run may have left a folder under the same process id and name; the directory
    // listings compared below need an empty start.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Builds credentials that reach this fixture's own listener: address and port, then "#" and the
  // server's public key in hex. Tests for refusals before any connection overwrite the endpoint
  // with text that cannot be one.
  TransferAuth auth() {
    TransferAuth a;
    a.endpoint_text =
        "127.0.0.1:" + std::to_string(listener.port()) + "#" + to_hex(server.public_key);
    a.user = "lisa";
    a.device_key = device;
    return a;
  }
  // Made once per fixture, so all `auth()` calls in one test present the same device.
  noise::SecretKey device = new_keys().private_key;

  // Writes `size` bytes of a repeating pattern and returns the path. Byte i is i * 7 + 3 modulo
  // 256: 3, 10, 17, and at i = 37 the sum 262 wraps to 6. A second call with the same name
  // replaces the file.
  fs::path file_of(std::size_t size, std::string name = "data.bin") {
    const fs::path p = dir / name;
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
      bytes[i] = std::uint8_t(i * 7 + 3);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller can measure the file.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
  }

  // Serves one upload: reads the request, runs `before_ok`, answers "ok",
  // reads `expect` payload bytes of binary items and sends `final_answer`
  // (none: hangs up).
  void serve_upload(std::uint64_t expect, std::optional<std::string> final_answer,
                    std::function<void()> before_ok = {}) {
    // This only queues the script; it runs later, when the test drives `io`. The arguments are
    // captured by copy because `serve_upload` has returned by then.
    asio::co_spawn(
        io,
        [this, expect, final_answer, before_ok]() -> asio::awaitable<void> {
          auto accepted = co_await listener.accept();
          RawPeer peer{std::move(accepted), {}};
          if (!co_await peer.handshake(server.private_key)) co_return;
          auto first = co_await peer.read_item_frame();
          if (!first) co_return;
          seen.request.assign(first->begin(), first->end());
          // At this point the client has announced its size but has not yet been told to send,
          // which is the moment to change the file under it.
          if (before_ok) before_ok();
          co_await peer.send_text("ok");
          // Counts payload bytes without the leading ones: for an expected 15601, an item of 15601
          // bytes brings 15600 and one of 2 bytes the last. A client that goes away earlier ends
          // the loop through the empty item.
          while (seen.payload.size() < expect) {
            auto item = co_await peer.read_item_frame();
            if (!item) break;
            seen.items.push_back(item->size());
            seen.payload.insert(seen.payload.end(), item->begin() + 1, item->end());
          }
          // Leaving the coroutine destroys `peer` and its socket, which is the hang-up the client
          // sees.
          if (!final_answer) co_return;
          co_await peer.send_text(*final_answer);
          seen.closed = co_await peer.sees_close(3000ms);
        },
        asio::detached);
  }

  // Serves one download: reads the request, answers "ok" and sends the items.
  void serve_download(std::vector<Bytes> items, bool hang_up_after = false) {
    // The items go out exactly as given, leading byte included, so a case can send wrong lengths
    // or a text in place of data.
    asio::co_spawn(
        io,
        [this, items, hang_up_after]() -> asio::awaitable<void> {
          auto accepted = co_await listener.accept();
          RawPeer peer{std::move(accepted), {}};
          if (!co_await peer.handshake(server.private_key)) co_return;
          auto first = co_await peer.read_item_frame();
          if (!first) co_return;
          seen.request.assign(first->begin(), first->end());
          co_await peer.send_text("ok");
          for (const Bytes& item : items)
            co_await peer.send_frame(item);
          // Without the hang-up the server keeps the connection open after the last item, so the
          // client has to know from the announced size that the file is complete.
          if (hang_up_after) {
            peer.socket.close();
            co_return;
          }
          seen.closed = co_await peer.sees_close(3000ms);
        },
        asio::detached);
  }

  // Drives the server until the reply comes.
  template <class T>
  std::optional<T> wait_for(ReplyReceiver<T>& reply) {
    // Stays empty if the job drops its reply without a value; that also fails the test through
    // `closed`.
    std::optional<T> out;
    bool closed = false;
    // The references captured here are fine because `run_async` comes back only after the
    // coroutine has finished.
    run_async(io, [&]() -> asio::awaitable<void> {
      asio::steady_timer timer(co_await asio::this_coro::executor);
      // The loop has no deadline of its own; it counts on the job to answer or end within its
      // limits.
      for (;;) {
        ReplyPoll<T> r = reply.poll();
        if (r.state == ReplyState::value) {
          out = std::move(r.value);
          co_return;
        }
        if (r.state == ReplyState::closed) {
          closed = true;
          co_return;
        }
        // Waiting on a timer instead of spinning hands `io` to the server script between polls.
        // Without it the server could not answer and the reply would not come.
        timer.expires_after(5ms);
        co_await timer.async_wait(asio::use_awaitable);
      }
    });
    EXPECT_FALSE(closed) << "the job ended without a reply";
    return out;
  }
  // Gives a missing reply a text of its own, so that it cannot be mistaken for success, which is
  // an empty outcome.
  TransferOutcome finish(TransferJob& job) {
    auto out = wait_for(job.reply);
    return out ? *out : TransferOutcome("(no reply)");
  }

  // Makes a binary item as it travels: the leading byte, then `payload` filler bytes.
  // `item_of(15600)` is therefore 15601 bytes long.
  Bytes item_of(std::size_t payload, std::uint8_t first = 0xFF) {
    Bytes b(payload + 1, 0x5A);
    b[0] = first;
    return b;
  }
};

// An outcome without a value means success and one with a value holds the error text; turning both
// into strings lets the case tables compare them directly.
std::string outcome_text(const TransferOutcome& o) {
  return o ? *o : std::string("(success)");
}

// [SECTION] upload

TEST_F(TransferTest, UploadSendsFullItemsThenTheRestAndTheRequestKeysInOrder) {
  const auto wav = std::make_shared<const Bytes>(Bytes(19244, 0x11));
  struct Case {
    const char* what;
    // A function rather than a ready draft: the first two cases both write data.bin, so building
    // them together would leave 15601 bytes for both.
    std::function<DraftAttachment()> source;
    // Expected item sizes with the leading byte. The voice message's 19244 bytes split into 15600
    // and 3644, seen as 15601 and 3645.
    std::vector<std::size_t> items;
    std::string name;
    std::uint64_t voice_ms;
  } cases[] = {
      {"a file of one full item",
       [&] { return draft_of_file(file_of(15600)); },
       {15601},
       "data.bin",
       0},
      {"a file one byte longer",
       [&] { return draft_of_file(file_of(15601)); },
       {15601, 2},
       "data.bin",
       0},
      {"a voice message, whatever its own name",
       [&] {
         DraftAttachment d;
         d.kind = DraftAttachment::Kind::voice_note;
         d.name = "запись.wav";
         d.bytes = wav;
         d.voice_ms = 400;
         return d;
       },
       {15601, 3645},
       "Голосовое сообщение.wav",
       400},
  };
  for (auto& c : cases) {
    // The script appends to `seen.payload` and stops by its size, so bytes left from the previous
    // case would make it stop too early.
    seen = {};
    UploadRequest request;
    request.auth = auth();
    request.room = "d:lisa:sova";
    request.channel = 2;
    request.source = c.source();
    request.caption = "подпись";
    request.reply = Quote{"m7", "sova", "текст"};
    std::uint64_t total = 0;
    // Takes the leading byte off each item: 15601 and 2 give 15600 + 1 = 15601 bytes of file.
    for (std::size_t n : c.items)
      total += n - 1;
    serve_upload(total, "ok");
    auto job = start_upload(runtime, std::move(request), {}, {}, limits);
    ASSERT_TRUE(job.ok()) << c.what << ": " << job.error();
    EXPECT_EQ(outcome_text(finish(*job)), "(success)") << c.what;
    EXPECT_EQ(seen.items, c.items) << c.what;
    // The total counts file bytes only, without the leading byte of each item.
    EXPECT_EQ(job->total, total) << c.what;
    EXPECT_FLOAT_EQ(transfer_progress(*job), 1.0f) << c.what;
    // Compared as text, not as parsed JSON, so the sorted order of the keys is checked too. Of the
    // quoted message only its id "m7" is sent, and `size` is the payload total.
    const std::string expected =
        R"({"action":"upload","caption":"подпись","ch":2,"name":")" + c.name +
        R"(","preview":"","reply":"m7","room":"d:lisa:sova","silent":false,"size":)" +
        std::to_string(total) + R"(,"user":"lisa","voice_ms":)" + std::to_string(c.voice_ms) + "}";
    EXPECT_EQ(seen.request, expected) << c.what;
  }
}

TEST_F(TransferTest, OnlyAPlainOkEndsAnUploadWell) {
  struct Case {
    // The server's text after the whole payload has arrived, or no value to hang up instead.
    std::optional<std::string> answer;
    // Only the exact "ok" succeeds: a trailing space or capitals make the answer an error shown as
    // it came, the Russian refusal is replaced by a general text, and a hang-up has its own text.
    std::string expected;
  } cases[] = {
      {"ok", "(success)"},
      {"ok ", "ok "},
      {"OK", "OK"},
      {"Файл отклонён сервером", "Не удалось выполнить действие. Повторите попытку позже."},
      {std::nullopt, "Передача прервана"},
  };
  for (auto& c : cases) {
    seen = {};
    UploadRequest request;
    request.auth = auth();
    request.room = "g:7";
    request.source = draft_of_file(file_of(100));
    serve_upload(100, c.answer);
    auto job = start_upload(runtime, std::move(request), {}, {}, limits);
    ASSERT_TRUE(job.ok());
    EXPECT_EQ(outcome_text(finish(*job)), c.expected) << (c.answer ? *c.answer : "(hang up)");
  }
}

TEST_F(TransferTest, AFileThatShrinksFailsAndOneThatGrowsIsCutAtItsFirstSize) {
  struct Case {
    const char* what;
    // The file starts at 31200 bytes, two full items. Cut to 20000, it yields the first 15600 but
    // only 4400 of the second item, so reading fails; grown to 40000, it still sends 31200.
    std::size_t new_size;
    std::string expected;
    std::size_t received;
  } cases[] = {
      {"shrunk", 20000, "Ошибка чтения файла", 15600},
      {"grown", 40000, "(success)", 31200},
  };
  for (auto& c : cases) {
    seen = {};
    const fs::path path = file_of(31200);
    UploadRequest request;
    request.auth = auth();
    request.room = "g:7";
    request.source = draft_of_file(path);
    // The resize is passed as `before_ok`, so it happens after the request with the first size has
    // arrived and before any payload is asked for.
    serve_upload(c.received,
                 c.expected == "(success)" ? std::optional<std::string>("ok") : std::nullopt,
                 [&] { fs::resize_file(path, c.new_size); });
    auto job = start_upload(runtime, std::move(request), {}, {}, limits);
    ASSERT_TRUE(job.ok());
    EXPECT_EQ(outcome_text(finish(*job)), c.expected) << c.what;
    // A failed upload drops its connection at once: what it had queued may
    // or may not have left, but never more than the first size.
    if (c.expected == "(success)") {
      EXPECT_EQ(seen.payload.size(), c.received) << c.what;
    } else {
      EXPECT_LE(seen.payload.size(), c.received) << c.what;
    }
  }
}

TEST_F(TransferTest, RefusedUploadsStartNoSession) {
  fs::create_directories(dir / "folder");
  std::ofstream(dir / "empty.txt");
  // The link itself is created although its target does not exist; the upload has to look at what
  // the link leads to.
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  DraftAttachment none_bytes;
  none_bytes.kind = DraftAttachment::Kind::named_bytes;
  none_bytes.name = "pic.png";
  // A valid pointer to an empty vector, so the refusal comes from the length and not from missing
  // bytes.
  none_bytes.bytes = std::make_shared<const Bytes>();
  struct Case {
    const char* what;
    DraftAttachment source;
    std::string caption;
    std::string expected;
  } cases[] = {
      {"missing file", draft_of_file(dir / "missing.bin"), "", "Файл недоступен"},
      {"a folder", draft_of_file(dir / "folder"), "", "Файл недоступен"},
      {"a dangling link", draft_of_file(dir / "dangling"), "", "Файл недоступен"},
      {"an empty file", draft_of_file(dir / "empty.txt"), "", "Выберите непустой файл до 25 МБ"},
      {"empty bytes", none_bytes, "", "Выберите непустой файл до 25 МБ"},
      {"a caption of 2001 characters", draft_of_file(file_of(10)), std::string(2001, 'a'),
       "Подпись длиннее 2000 символов"},
  };
  for (auto& c : cases) {
    UploadRequest request;
    request.auth = auth();
    // No session could be opened with this endpoint, yet the expected texts are about the source
    // or the caption: those checks have to answer first.
    request.auth.endpoint_text = "no endpoint at all";
    request.room = "g:7";
    request.source = c.source;
    request.caption = c.caption;
    auto job = start_upload(runtime, std::move(request), {}, {}, limits);
    // A job that starts gives "(started)", which matches no expected text and so fails the case.
    EXPECT_EQ(job ? std::string("(started)") : job.error(), c.expected) << c.what;
  }
  // A 25 MiB file is the largest that goes.
  const fs::path big = dir / "big.bin";
  { std::ofstream(big).put('x'); }
  // Both sides of the limit. `resize_file` stretches the one-byte file to the wanted length, so 25
  // MiB need not be written by the test.
  for (auto [size, ok] : {std::pair{kMaxTransferBytes, true}, {kMaxTransferBytes + 1, false}}) {
    fs::resize_file(big, size);
    UploadRequest request;
    // The allowed size still starts a job with this endpoint, so `start_upload` itself does not
    // report a bad endpoint; only the size decides the result here.
    request.auth.endpoint_text = "no endpoint at all";
    request.source = draft_of_file(big);
    auto job = start_upload(runtime, std::move(request), {}, {}, limits);
    EXPECT_EQ(job.ok(), ok) << size;
  }
}

TEST(UploadRequest, ThePreviewIsDroppedOnlyPastTheLimit) {
  UploadRequest base;
  base.source.kind = DraftAttachment::Kind::named_bytes;
  base.source.preview = "";
  const SourceName name{"pic.png", 10};
  // Length of the written request with an empty preview. Each 'A' needs no escaping and adds
  // exactly one byte, so filling up with the difference hits the wanted length precisely.
  const std::size_t empty_length = json::write(upload_request(base, name)).size();
  for (std::size_t length : {std::size_t{22000}, std::size_t{22001}}) {
    UploadRequest r = base;
    r.source.preview = std::string(length - empty_length, 'A');
    nlohmann::json request = upload_request(r, name);
    ASSERT_EQ(json::write(request).size(), length);
    const std::string sent = fitted_upload_request(request);
    // `fitted_upload_request` empties the preview in the value it is given, which is why `request`
    // is read after the call: 22000 bytes keep the preview, 22001 lose it.
    EXPECT_EQ(request["preview"].get<std::string>().empty(), length > 22000) << length;
    EXPECT_LE(sent.size(), 22000u);
  }
}

TEST(UploadRequest, ProgressOfAJobWithoutATotalDividesByOne) {
  TransferJob job;
  job.total = 0;
  EXPECT_FLOAT_EQ(transfer_progress(job), 0.0f);
  // With a total of 0 the division is 5 / 1, and the result is held at 1.0 so that a progress bar
  // cannot overrun. With a total of 10 the same 5 bytes give 0.5.
  job.done->store(5);
  EXPECT_FLOAT_EQ(transfer_progress(job), 1.0f);
  job.total = 10;
  EXPECT_FLOAT_EQ(transfer_progress(job), 0.5f);
}

TEST_F(TransferTest, AnImageFileIsPreparedBeforeItIsSent) {
  const RgbaImage picture = solid(64, 48, 200, 40, 40);
  const Bytes png = make_png(picture);
  const fs::path path = dir / "снимок.png";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  struct Case {
    const char* what;
    // An empty function selects the program's own preparation; the others stand in for ways it can
    // go wrong.
    PrepareImage prepare;
    std::string expected;
  } cases[] = {
      {"the program's preparation", {}, "(success)"},
      {"a preparation that fails with a text",
       [](const fs::path&) { return ImagePreparation(std::string("Не удалось прочитать файл")); },
       "Не удалось прочитать файл"},
      {"a preparation that throws",
       [](const fs::path&) -> ImagePreparation { throw std::runtime_error("boom"); },
       "Не удалось подготовить изображение"},
      {"a preparation of another size",
       [](const fs::path&) {
         // Three bytes cannot be the size the file had when the upload started, so the job fails
         // instead of sending content that differs from the announced size.
         PreparedImage p{"x.png", "", std::make_shared<const Bytes>(Bytes(3))};
         return ImagePreparation(draft_of(std::move(p)));
       },
       "Размер файла изменился"},
  };
  for (auto& c : cases) {
    seen = {};
    UploadRequest request;
    request.auth = auth();
    request.room = "g:7";
    request.source.kind = DraftAttachment::Kind::image_file;
    request.source.path = path;
    // The failing cases get no server script, so their texts have to come from the preparation and
    // not from an answer.
    if (c.expected == "(success)") serve_upload(png.size(), "ok");
    auto job = start_upload(runtime, std::move(request), c.prepare, {}, limits);
    // The job starts even in the failing cases: preparation happens inside it, and its errors, a
    // thrown exception included, arrive through the reply.
    ASSERT_TRUE(job.ok());
    EXPECT_EQ(outcome_text(finish(*job)), c.expected) << c.what;
    if (c.expected != "(success)") continue;
    // The picture's file goes out byte for byte; preparation adds the preview to the request
    // without re-encoding what is sent.
    EXPECT_EQ(seen.payload, png);
    const auto request_value = nlohmann::json::parse(seen.request);
    EXPECT_EQ(request_value["name"], "снимок.png");
    EXPECT_FALSE(request_value["preview"].get<std::string>().empty());
  }
}

TEST_F(TransferTest, DroppingTheJobClosesTheConnection) {
  bool closed = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto accepted = co_await listener.accept();
        RawPeer peer{std::move(accepted), {}};
        if (!co_await peer.handshake(server.private_key)) co_return;
        (void)co_await peer.read_item_frame();
        co_await peer.send_text("ok");
        // Take no data: the client's queue fills and waits.
        closed = co_await peer.sees_close(5000ms);
      },
      asio::detached);
  UploadRequest request;
  request.auth = auth();
  request.room = "g:7";
  // Far more than the connection can take in while the server does not read, so the upload is
  // still under way when the job is dropped.
  request.source = draft_of_file(file_of(4 * 1024 * 1024));
  auto job = start_upload(runtime, std::move(request), {}, {}, limits);
  ASSERT_TRUE(job.ok());
  run_async(io, [&]() -> asio::awaitable<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // Waits for the first counted bytes, so that the drop hits a running transfer and not one
    // still connecting.
    while (job->done->load() == 0) {
      timer.expires_after(5ms);
      co_await timer.async_wait(asio::use_awaitable);
    }
  });
  // Overwriting the result destroys the job it held, and destroying the job is what cancels the
  // upload.
  job = Result<TransferJob>::failure("dropped");
  // `io` has to keep running after the drop, or the server script could not notice the closed
  // connection.
  run_async(io, [&]() -> asio::awaitable<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (!closed) {
      timer.expires_after(5ms);
      co_await timer.async_wait(asio::use_awaitable);
    }
  });
  EXPECT_TRUE(closed);
}

// [SECTION] download to a file

TEST(PartPath, ExtensionReplacedByTheNumber) {
  // Only the last extension gives way to the number, so a.tar.gz keeps its ".tar", and a name
  // without an extension just gains the suffix. The largest 64-bit number is written out in full.
  EXPECT_EQ(part_path("/tmp/report.pdf", 42), fs::path("/tmp/report.42.part"));
  EXPECT_EQ(part_path("/tmp/README", 7), fs::path("/tmp/README.7.part"));
  EXPECT_EQ(part_path("/tmp/a.tar.gz", 18446744073709551615ull),
            fs::path("/tmp/a.tar.18446744073709551615.part"));
}

// Bare file names in sorted order, because a directory is listed in no particular order and the
// tests compare whole lists.
std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(TransferTest, DownloadItemsMustHaveTheirLengthAndFailuresLeaveNothing) {
  struct Case {
    const char* what;
    std::uint64_t size;
    // Each item must hold exactly what is due next. For 15601 bytes the second item may carry only
    // 1, so another full one is a size mismatch; an item starting with 'o' instead of 0xFF is not
    // data at all.
    std::vector<Bytes> items;
    bool hang_up;
    std::string expected;
  } cases[] = {
      {"one full item", 15600, {item_of(15600)}, false, "(success)"},
      {"a full item and one byte", 15601, {item_of(15600), item_of(1)}, false, "(success)"},
      {"a full item when one byte is missing",
       15601,
       {item_of(15600), item_of(15600)},
       false,
       "Размер файла не совпадает"},
      {"a text in the middle", 20000, {item_of(15600), Bytes{'o', 'k'}}, false, "Ошибка передачи"},
      {"cut in the middle", 40000, {item_of(15600)}, true, "Передача прервана"},
      {"an empty file", 0, {}, false, "(success)"},
  };
  for (auto& c : cases) {
    seen = {};
    // The target already exists with known content, which shows both sides: success replaces it,
    // and a failure leaves it as it was.
    const fs::path target = dir / "report.pdf";
    { std::ofstream(target) << "kept"; }
    serve_download(c.items, c.hang_up);
    FileInfo file{"f1", "report.pdf", c.size};
    TransferJob job = start_download(runtime, auth(), "g:7", file, target, {}, limits);
    EXPECT_EQ(outcome_text(finish(job)), c.expected) << c.what;
    // The target being alone in the folder proves that the temporary file is gone after success
    // and failure alike.
    EXPECT_EQ(files_in(dir), std::vector<fs::path>{"report.pdf"}) << c.what;
    if (c.expected == "(success)") {
      EXPECT_EQ(fs::file_size(target), c.size) << c.what;
      EXPECT_EQ(job.done->load(), c.size) << c.what;
    } else {
      std::ifstream in(target);
      std::string kept;
      in >> kept;
      EXPECT_EQ(kept, "kept") << c.what;
    }
    EXPECT_EQ(seen.request, R"({"action":"download","name":"f1","room":"g:7","size":)" +
                                std::to_string(c.size) + R"(,"user":"lisa"})")
        << c.what;
  }
}

// Downloads killed with the program leave their temporaries; the next download
// to a name of the same stem removes them, but not the file of a download that
// still runs (here: one whose lock is held) nor files of other names.
TEST_F(TransferTest, ADownloadRemovesTheTemporariesOfKilledOnes) {
  // Numbers that `part_path` could have written, from 0 up to the largest 64-bit value.
  const std::vector<fs::path> stale = {"report.123.part", "report.18446744073709551615.part",
                                       "report.0.part"};
  // Near misses: a letter in the number, a value one past 64 bits, no number, another extension,
  // another stem. "report.pdf.5.part" has the stem "report.pdf", not "report".
  const std::vector<fs::path> kept = {"report.7.part",  // held by a running download
                                      "report.12a.part", "report.18446744073709551616.part",
                                      "report..part",    "report.5.tmp",
                                      "other.5.part",    "report.pdf.5.part"};
  for (const auto& name : stale)
    std::ofstream(dir / name) << "half a file";
  for (const auto& name : kept)
    std::ofstream(dir / name) << "x";
  // Must stay open until the download has finished, since closing it releases the lock. `flock`
  // belongs to the open file, not the process, so this lock also holds against a second open from
  // the same program.
  const os::UniqueFd running(::open((dir / "report.7.part").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(running.get(), LOCK_EX | LOCK_NB), 0);
  serve_download({item_of(10)});
  FileInfo file{"f1", "report.pdf", 10};
  TransferJob job = start_download(runtime, auth(), "g:7", file, dir / "report.pdf", {}, limits);
  EXPECT_EQ(outcome_text(finish(job)), "(success)");
  std::vector<fs::path> expected = kept;
  expected.push_back("report.pdf");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files_in(dir), expected);
}

TEST_F(TransferTest, ADownloadAboveTheLimitIsRefusedBeforeConnecting) {
  TransferAuth a = auth();
  // With an unusable endpoint, the text about the size can only come from a check made before
  // connecting.
  a.endpoint_text = "no endpoint at all";
  FileInfo file{"f1", "big.bin", kMaxTransferBytes + 1};
  // `start_download` returns a job in any case, so even this early refusal is read from the reply.
  TransferJob job = start_download(runtime, a, "g:7", file, dir / "big.bin", {}, limits);
  EXPECT_EQ(outcome_text(finish(job)), "Превышен размер файла");
  EXPECT_TRUE(files_in(dir).empty());
}

TEST_F(TransferTest, ADownloadWhoseFileCannotBeCreatedSaysSo) {
  serve_download({item_of(10)});
  FileInfo file{"f1", "a.txt", 10};
  TransferJob job =
      start_download(runtime, auth(), "g:7", file, dir / "gone" / "a.txt", {}, limits);
  // The folder "gone" does not exist, and the empty listing below shows that the download does not
  // create it either.
  EXPECT_EQ(outcome_text(finish(job)), "Не удалось создать файл");
  EXPECT_TRUE(files_in(dir).empty());
}

TEST_F(TransferTest, ADroppedDownloadRemovesItsTemporaryFile) {
  // The server sends one item and then nothing.
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto accepted = co_await listener.accept();
        RawPeer peer{std::move(accepted), {}};
        if (!co_await peer.handshake(server.private_key)) co_return;
        (void)co_await peer.read_item_frame();
        co_await peer.send_text("ok");
        co_await peer.send_frame(item_of(15600));
        seen.closed = co_await peer.sees_close(5000ms);
      },
      asio::detached);
  FileInfo file{"f1", "movie.mkv", 100000};
  // Held in an optional so that the job can be destroyed in the middle of the test.
  std::optional<TransferJob> job =
      start_download(runtime, auth(), "g:7", file, dir / "movie.mkv", {}, limits);
  run_async(io, [&]() -> asio::awaitable<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // Once the first item is counted, the temporary file must exist; 84400 bytes are still due, so
    // the job cannot finish by itself.
    while (job->done->load() < 15600) {
      timer.expires_after(5ms);
      co_await timer.async_wait(asio::use_awaitable);
    }
  });
  EXPECT_EQ(files_in(dir).size(), 1u);    // the temporary file
  remove_stale_parts(dir / "movie.mkv");  // a running download's file is not stale
  EXPECT_EQ(files_in(dir).size(), 1u);
  job.reset();
  run_async(io, [&]() -> asio::awaitable<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // The closed connection is seen by the server and the file is removed by the job, in no order
    // this test relies on, so it waits for both.
    while (!seen.closed || !files_in(dir).empty()) {
      timer.expires_after(5ms);
      co_await timer.async_wait(asio::use_awaitable);
    }
  });
  EXPECT_TRUE(files_in(dir).empty());
}

// [SECTION] in-memory fetches

TEST_F(TransferTest, VoiceMessagesMustHaveTheSizeOfTheirDuration) {
  struct Case {
    std::uint64_t ms;
    // Accepted sizes are 48 bytes per millisecond plus 44: 400 ms gives 19244 and 120000 ms gives
    // 5760044. One byte more is refused. The rows for 410, 380 and 120020 ms fit that formula as
    // well, so there it is the duration itself that is refused.
    std::uint64_t size;
    bool fetched;
  } cases[] = {
      {400, 19244, true},  {400, 19245, false},     {410, 19724, false},
      {380, 18284, false}, {120000, 5760044, true}, {120020, 5760044 + 960, false},
  };
  for (auto& c : cases) {
    seen = {};
    std::vector<Bytes> items;
    // Cuts the size into full items and a rest: 19244 becomes 15600 and 3644.
    for (std::uint64_t left = c.size; left > 0;) {
      const std::size_t n = std::size_t(std::min<std::uint64_t>(left, 15600));
      items.push_back(item_of(n));
      left -= n;
    }
    if (c.fetched) serve_download(items);
    TransferAuth a = auth();
    // A refused size must be caught before connecting: there is neither a script nor a usable
    // endpoint for it.
    if (!c.fetched) a.endpoint_text = "no endpoint at all";
    auto [sender, receiver] = make_reply<ClipFetch>();
    run_image_download(runtime, a, "g:7", FileInfo{"f1", "v.wav", c.size}, c.ms, std::move(sender),
                       {}, limits);
    auto result = wait_for(receiver);
    ASSERT_TRUE(result) << c.ms;
    if (c.fetched) {
      // A voice message comes back as shared bytes, one of the alternatives of `ClipFetch` next to
      // a picture and an error text.
      auto* wav = std::get_if<std::shared_ptr<const std::vector<std::uint8_t>>>(&*result);
      ASSERT_TRUE(wav) << c.ms;
      EXPECT_EQ((*wav)->size(), c.size);
    } else {
      EXPECT_EQ(std::get<std::string>(*result), "Проверьте размер вложения") << c.ms;
    }
  }
}

TEST(ImageLimits, ViewerPicturesShrinkToTheirBoxAndHugeSidesAreRefused) {
  const auto wide = load_image_limited(make_png(solid(5000, 1000, 10, 20, 30)));
  ASSERT_TRUE(wide);
  // The longer side shrinks to 2560 and the other by the same factor: 2560 / 5000 = 0.512, and
  // 1000 * 0.512 = 512.
  EXPECT_EQ(wide->width, 2560u);
  EXPECT_EQ(wide->height, 512u);
  // Pixels are stored as red, green, blue, alpha, so index 0 is the red value and index 3 full
  // opacity.
  EXPECT_EQ(wide->pixels[0], 10);
  EXPECT_EQ(wide->pixels[3], 255);
  const auto small = load_image_limited(make_png(solid(30, 20, 1, 2, 3)));
  ASSERT_TRUE(small);
  // A picture that already fits keeps its size; it is not enlarged to the box.
  EXPECT_EQ(small->width, 30u);
  // Refused from the header: no pixels are decoded.
  EXPECT_FALSE(load_image_limited(png_declaring(9000, 10)));
  EXPECT_FALSE(load_image_limited(Bytes{1, 2, 3}));
}

TEST_F(TransferTest, APictureIsDecodedAndABrokenOneExplained) {
  const Bytes png = make_png(solid(40, 30, 0, 200, 0));
  struct Case {
    Bytes bytes;
    bool picture;
  } cases[] = {{png, true}, {Bytes(500, 0x33), false}};
  // The broken case transfers without any error, 500 bytes in one item, so only the decoding can
  // fail.
  for (auto& c : cases) {
    std::vector<Bytes> items;
    for (std::size_t pos = 0; pos < c.bytes.size(); pos += 15600) {
      const std::size_t n = std::min<std::size_t>(15600, c.bytes.size() - pos);
      Bytes item{0xFF};
      item.insert(item.end(), c.bytes.begin() + std::ptrdiff_t(pos),
                  c.bytes.begin() + std::ptrdiff_t(pos + n));
      items.push_back(item);
    }
    serve_download(items);
    auto [sender, receiver] = make_reply<ClipFetch>();
    // No duration is passed, which makes the fetch treat the bytes as a picture and skip the voice
    // size rule.
    run_image_download(runtime, auth(), "g:7", FileInfo{"f1", "p.png", c.bytes.size()},
                       std::nullopt, std::move(sender), {}, limits);
    auto result = wait_for(receiver);
    ASSERT_TRUE(result);
    if (c.picture) {
      auto* image = std::get_if<RgbaImage>(&*result);
      ASSERT_TRUE(image);
      EXPECT_EQ(image->width, 40u);
      EXPECT_EQ(image->pixels[1], 200);
    } else {
      EXPECT_EQ(std::get<std::string>(*result),
                "Не удалось открыть изображение. Сохраните файл через меню сообщения");
    }
  }
}

TEST_F(TransferTest, AThumbnailFetchDecodesWithTheGivenDecoderAndWakesTheUi) {
  const Bytes png = make_png(solid(20, 10, 9, 9, 9));
  Bytes item{0xFF};
  item.insert(item.end(), png.begin(), png.end());
  struct Case {
    const char* what;
    // Empty selects the viewer's decoding. A decoder that refuses and one that throws must look
    // the same to the caller: a reply that holds no picture.
    PictureDecode decode;
    bool picture;
  } cases[] = {
      {"the viewer's decoding", {}, true},
      {"a decoder that refuses", [](std::span<const std::uint8_t>) { return ThumbnailOutcome(); },
       false},
      {"a decoder that throws",
       [](std::span<const std::uint8_t>) -> ThumbnailOutcome { throw std::bad_alloc(); }, false},
  };
  for (auto& c : cases) {
    serve_download({item});
    // Atomic because the job's thread raises it while the test reads it.
    std::atomic<int> woken{0};
    auto [sender, receiver] = make_reply<ThumbnailOutcome>();
    run_thumbnail_fetch(
        runtime, auth(), "g:7", FileInfo{"f1", "p.png", png.size()}, c.decode,
        [&woken] { ++woken; }, std::move(sender), limits);
    auto result = wait_for(receiver);
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(result->has_value(), c.picture) << c.what;
    // The wake follows the reply on the job's thread.
    run_async(io, [&]() -> asio::awaitable<void> {
      asio::steady_timer timer(co_await asio::this_coro::executor);
      // The wait also protects `woken`: the callback refers to this local variable, so it has to
      // have run before the case ends.
      while (woken.load() == 0) {
        timer.expires_after(5ms);
        co_await timer.async_wait(asio::use_awaitable);
      }
    });
    EXPECT_EQ(woken.load(), 1) << c.what;
  }
}

TEST_F(TransferTest, AThumbnailFetchGivesUpAtItsLimit) {
  // The limit for the whole fetch is made far shorter than the wait for one item, so only the
  // former can end the job this soon.
  limits.thumbnail = 300ms;
  limits.side.clip_item = 20s;
  // The server accepts and then sends nothing.
  serve_download({});
  auto [sender, receiver] = make_reply<ThumbnailOutcome>();
  run_thumbnail_fetch(runtime, auth(), "g:7", FileInfo{"f1", "p.png", 100}, {}, {},
                      std::move(sender), limits);
  // The script keeps the connection open for up to 3 seconds and 100 bytes stay due, so the empty
  // reply comes from the 300 ms limit and not from a hang-up.
  auto result = wait_for(receiver);
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->has_value());
}

}  // namespace
}  // namespace lumeko
