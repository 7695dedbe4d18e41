// Uploads and downloads against the real lumeko-test-server program: files
// go up, are posted into their room and come down byte for byte; only the
// room's members with their own device keys may move them; an upload whose
// connection is cut leaves nothing behind.
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "media/transfer_asio.h"
#include "tests/integration/server_process.h"
#include "tests/support/net_loopback.h"
#include "tests/support/wait_reply.h"

namespace lumeko {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Each password must be the name plus "-password", because sign_in builds it that way.
const char* seed_json = R"([
  {"name": "lisa", "password": "lisa-password"},
  {"name": "sova", "password": "sova-password"},
  {"name": "volk", "password": "volk-password"}
])";
// The access cases rest on this layout: volk is outside d:lisa:sova, while lisa belongs to both
// rooms.
const char* rooms_json = R"([
  {"room": "d:lisa:sova", "members": ["lisa", "sova"]},
  {"room": "g:les", "members": ["volk", "lisa"]}
])";

// mkdtemp replaces the X's inside the string itself, so the same string is then the path. An empty
// path means that no folder was made.
fs::path fresh_folder() {
  std::string pattern = (fs::current_path() / "transfers-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

template <class T>
std::optional<T> wait_reply(ReplyReceiver<T>& reply, std::chrono::milliseconds limit = 60s) {
  return test::wait_reply(reply, limit);
}

// Folds three results into one comparable string: no reply within the limit, a reply holding an
// error text, and an empty reply, which is success.
std::string outcome_text(const std::optional<TransferOutcome>& o) {
  if (!o) return "(no reply)";
  return *o ? **o : std::string("(success)");
}

// A linear congruential generator modulo 2^32, so the same size and seed give the same bytes in
// every run. It takes the top byte of each state because the low bits repeat with short periods.
// Seed 1 gives the state 1015568748, whose top byte is 60.
Bytes pattern_bytes(std::size_t size, std::uint32_t seed) {
  Bytes out(size);
  std::uint32_t x = seed;
  for (auto& b : out) {
    x = x * 1664525u + 1013904223u;
    b = std::uint8_t(x >> 24);
  }
  return out;
}

// A file that can't be opened reads as empty, which no non-empty expectation equals.
Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct TransfersTest : ::testing::Test {
  fs::path folder = fresh_folder();
  std::unique_ptr<ServerProcess> server;
  Runtime runtime{2, 1};
  TransferLimits limits = [] {
    TransferLimits l;
    l.side.net = fast_limits();
    l.side.net.idle = 30s;
    return l;
  }();
  std::map<std::string, noise::SecretKey> keys;

  void SetUp() override { start({}); }
  // The server goes first, since its state lives in the folder. The error_code overload keeps a
  // failed removal from throwing.
  void TearDown() override {
    server.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // Also called from a test body to restart with other options. The old server must be gone first,
  // as both use the same state folder. The braces around each ofstream close the file, so its text
  // is written out before the server reads it. Signing in again replaces all the keys.
  void start(std::vector<std::string> extra) {
    server.reset();
    { std::ofstream(folder / "seed.json") << seed_json; }
    { std::ofstream(folder / "rooms.json") << rooms_json; }
    extra.insert(extra.begin(), {"--seed", (folder / "seed.json").string(), "--rooms",
                                 (folder / "rooms.json").string()});
    server = std::make_unique<ServerProcess>(folder / "state", extra);
    ASSERT_TRUE(server->ready());
    for (const char* name : {"lisa", "sova", "volk"})
      keys[name] = sign_in(name);
  }
  // A password sign-in registers the connection's key as the user's device.
  noise::SecretKey sign_in(const std::string& name) {
    asio::io_context io;
    noise::SecretKey key;
    run_async(io, [&]() -> asio::awaitable<void> {
      LoginRequest request;
      request.endpoint = *parse_endpoint(server->endpoint());
      request.name = name;
      request.password = name + "-password";
      auto result = co_await login_session(std::move(request), fast_limits());
      EXPECT_TRUE(result.ok()) << name << ": " << result.error();
      if (result) key = result->connection.device_key;
    });
    return key;
  }
  // By default the user's own key is used; auth("sova", "lisa") claims to be sova while holding
  // lisa's key.
  TransferAuth auth(const std::string& user, const std::string& key_of = "") {
    TransferAuth a;
    a.endpoint_text = server->endpoint();
    a.user = user;
    a.device_key = keys[key_of.empty() ? user : key_of];
    return a;
  }
  fs::path write(const std::string& name, const Bytes& bytes) {
    const fs::path p = folder / name;
    // The temporary stream closes at the end of this statement, so the file is complete when its
    // path is returned.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
  }
  std::string upload(TransferAuth a, const std::string& room, const fs::path& path,
                     std::string caption = "") {
    UploadRequest request;
    request.auth = std::move(a);
    request.room = room;
    request.source = draft_of_file(path);
    request.caption = std::move(caption);
    auto job = start_upload(runtime, std::move(request), {}, {}, limits);
    // A refusal to start comes back as plain text, just like a failed transfer, so tests compare
    // one string for both.
    if (!job) return job.error();
    return outcome_text(wait_reply(job->reply));
  }
  // The attachment id from the server's "upload <room> <user> <id> <size>".
  std::string uploaded_id() {
    // The space after the word keeps "upload-cut" lines from matching. From "upload d:lisa:sova
    // lisa f1 100" the fourth word, "f1", is returned.
    auto line = server->wait_for("upload ");
    if (!line) return "(no upload line)";
    std::istringstream in(*line);
    std::string word, room, user, id;
    in >> word >> room >> user >> id;
    return id;
  }
  std::string download(TransferAuth a, const std::string& room, const FileInfo& file,
                       const fs::path& target) {
    TransferJob job = start_download(runtime, std::move(a), room, file, target, {}, limits);
    return outcome_text(wait_reply(job.reply));
  }
};

TEST_F(TransfersTest, FilesComeDownAsTheyWentUp) {
  // 15600 is the unit the cut test counts in: below one, exactly one, one byte over, and 25 MiB,
  // which is 1680 units and 6400 bytes more.
  const std::size_t sizes[] = {1, 15600, 15601, 26214400};
  for (std::size_t size : sizes) {
    const Bytes bytes = pattern_bytes(size, std::uint32_t(size));
    const fs::path source = write("up.bin", bytes);
    ASSERT_EQ(upload(auth("lisa"), "d:lisa:sova", source, "подпись"), "(success)") << size;
    const std::string id = uploaded_id();
    const auto post = server->wait_for("post d:lisa:sova lisa ");
    ASSERT_TRUE(post) << size;
    EXPECT_NE(post->find("\"подпись\""), std::string::npos) << *post;
    // A folder of its own lets the entry count below reveal leftovers; it is removed before the
    // next size.
    const fs::path target = folder / "down" / "got.bin";
    fs::create_directories(target.parent_path());
    EXPECT_EQ(download(auth("sova"), "d:lisa:sova", FileInfo{id, "up.bin", size}, target),
              "(success)")
        << size;
    EXPECT_TRUE(read_file(target) == bytes) << size;
    // Nothing but the target is left in its folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), {}), 1) << size;
    fs::remove_all(target.parent_path());
  }
}

TEST_F(TransfersTest, OnlyMembersWithTheirOwnKeysMoveTheRoomsFiles) {
  ASSERT_EQ(upload(auth("lisa"), "d:lisa:sova", write("a.txt", pattern_bytes(100, 1))),
            "(success)");
  const std::string id = uploaded_id();
  const FileInfo file{id, "a.txt", 100};
  const fs::path target = folder / "taken.txt";
  // Each case gets one thing wrong. In the fourth, lisa may use g:les, so the access check passes
  // and the file lookup fails instead. In the last, 99 differs from the stored 100 and also counts
  // as not found.
  struct Case {
    const char* what;
    std::function<std::string()> run;
    std::string expected;
  } cases[] = {
      {"a stranger uploads into the room",
       [&] { return upload(auth("volk"), "d:lisa:sova", write("b.txt", pattern_bytes(5, 2))); },
       "Нет доступа к передаче"},
      {"a stranger downloads from the room",
       [&] { return download(auth("volk"), "d:lisa:sova", file, target); },
       "Нет доступа к передаче"},
      {"a member with another user's key",
       [&] { return download(auth("sova", "lisa"), "d:lisa:sova", file, target); },
       "Нет доступа к передаче"},
      {"a member asks for the file through another room",
       [&] { return download(auth("lisa"), "g:les", file, target); }, "Файл не найден"},
      {"the file under another size",
       [&] {
         return download(auth("sova"), "d:lisa:sova", FileInfo{id, "a.txt", 99}, target);
       },
       "Файл не найден"},
  };
  // The cases run here, not when the table is built. They share one target, so its absence is
  // checked after each.
  for (auto& c : cases) {
    EXPECT_EQ(c.run(), c.expected) << c.what;
    EXPECT_FALSE(fs::exists(target)) << c.what;
  }
}

TEST_F(TransfersTest, AnUploadCutInTheMiddleLeavesNothingBehind) {
  start({"--transfer-cut-after", "40"});
  // 8 MiB is 8388608 bytes, far beyond the cut at 40 * 15600 = 624000, so the connection drops
  // midway.
  const Bytes bytes = pattern_bytes(8 * 1024 * 1024, 9);
  const fs::path source = write("big.bin", bytes);
  // The cut is seen while sending, or, when the socket's buffers took the
  // rest of the file first, while waiting for the answer.
  const std::string outcome = upload(auth("lisa"), "d:lisa:sova", source);
  EXPECT_TRUE(outcome == "Соединение прервано" || outcome == "Передача прервана") << outcome;
  const auto cut = server->wait_for("upload-cut d:lisa:sova lisa ");
  ASSERT_TRUE(cut);
  EXPECT_EQ(*cut, "upload-cut d:lisa:sova lisa " + std::to_string(40 * 15600));
  // The next upload goes through and is the room's only post.
  ASSERT_EQ(upload(auth("lisa"), "d:lisa:sova", write("small.bin", pattern_bytes(10, 3))),
            "(success)");
  const auto next = server->wait_for("upload ");
  ASSERT_TRUE(next);
  // The id is still f1, so the cut upload used up no id, and 10 is the small file's size.
  EXPECT_NE(next->find(" f1 10"), std::string::npos) << *next;
}

}  // namespace
}  // namespace lumeko
