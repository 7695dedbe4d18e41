// The resumable download against a scripted update service on in-memory
// queues: every edge case with the exact request the client sends, the
// result, and the lengths of the files it leaves in the updates folder.
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "records/encoding.h"
#include "updater/transfer_asio.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test works in a folder of its own. The destructor removes the tree even when an assertion
// ends the test early, and remove_all deletes a symbolic link itself without following it.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp writes the chosen name over the six X characters, so it needs a modifiable buffer.
    // The result points into t, and path takes its copy before t goes out of scope.
    std::string t = (fs::temp_directory_path() / "lumeko-download-XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

// Repeatable test bytes: i = 7 gives 917 + 1 = 918, kept as 150, and with salt 99 it gives 249.
// Another salt therefore changes every byte but not the length. The i / 7 term makes neighbouring
// 15600-byte blocks differ at each offset by 132 or 133, so a block written in the wrong place
// spoils the file.
Bytes make_package(std::size_t n, std::uint8_t salt = 0) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i)
    b[i] = static_cast<std::uint8_t>((i * 131 + i / 7 + salt) & 0xFF);
  return b;
}

std::string sha256_hex(const Bytes& b) {
  unsigned char out[32];
  crypto_hash_sha256(out, b.data(), b.size());
  return to_hex(std::span<const std::uint8_t>(out, 32));
}

// An existing file is emptied first. The stream is a temporary, so the bytes are flushed and the
// file closed by the end of the statement, before the code under test opens it.
void write_file(const fs::path& p, std::span<const std::uint8_t> bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Stream buffer iterators take the bytes raw, without skipping blanks. A file that cannot be
// opened reads as empty.
Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What happens to a file of the updates folder before the call.
enum class Partial { none, prefix, garbage, folder, link };

// One row of the table. The defaults describe a plain run, so a row names only what differs from
// it. Designated initializers must follow the order of the members, so moving a member here means
// reordering the rows too.
struct Case {
  const char* what = "";
  // With blocks of 15600 this is six full blocks (93600 bytes) and a last one of 6400.
  std::size_t size = 100000;        // package bytes
  Partial partial = Partial::none;  // the partial file of this digest
  std::size_t partial_length = 0;   // its length (prefix: the package's first bytes)
  bool installer_good = false;      // a verified "Lumeko-Setup.exe" is there already
  bool installer_bad = false;       // one of the right length but wrong bytes
  // Handed to download_update as it is. With a partial file present the client then sends a plain
  // "get" instead of "get N", and must pass over the leading bytes it already holds.
  bool fresh_start = false;
  // The service: blocks from this offset (none: nothing), in this form.
  std::optional<std::size_t> blocks_from{};
  std::size_t garbage_blocks = 0;           // the first blocks sent carry other bytes
  // Counted in blocks, not bytes, and only looked at when blocks_from is set.
  std::optional<std::size_t> stop_after{};  // blocks sent before the rest of the script
  std::vector<WireItem> then{};             // items after the blocks
  bool close = true;                        // the service ends the session afterwards
  // What must come of it.
  std::vector<std::string> requests{};
  std::optional<DownloadFault> fault{};          // none: the installer's path
  std::optional<std::uint64_t> partial_after{};  // none: no partial file afterwards
  std::uint64_t done_after = 0;
};

WireItem text_item(std::string t) {
  return WireItem{std::move(t)};
}
// The bytes become the whole item, without make_binary_item, which builds the well-formed blocks.
// That is how the table sends empty, short and wrongly marked items.
WireItem raw_item(Bytes b) {
  return WireItem{BinaryItem{std::make_shared<const Bytes>(std::move(b))}};
}

DownloadFault final_text(std::string_view t) {
  return {DownloadFaultKind::final, std::string(t)};
}
// An expected fault with an empty text, for outcomes told apart by their kind. Faults of the kind
// final go through final_text, since their message is part of the expectation.
DownloadFault kind(DownloadFaultKind k) {
  return {k, {}};
}

class Download : public ::testing::TestWithParam<Case> {
 protected:
  Runtime runtime{1, 2};
  TempDir dir;

  // Bridges the coroutine to the test's thread: it runs on the runtime, its completion handler
  // fills the promise, and the test blocks on the future. An exception thrown in the coroutine
  // comes out of get() here.
  template <class T>
  T run_on_runtime(asio::awaitable<T> task) {
    // The handler holds this local by reference. The frame must outlive it, which is why get()
    // still waits for the result after the 60 s expectation has failed.
    std::promise<T> done;
    auto future = done.get_future();
    // The strand keeps the steps of the coroutine from running at the same time. When it throws,
    // the handler gets a default-constructed value beside the exception, so e has to be looked at
    // first.
    asio::co_spawn(asio::make_strand(io_context_of(runtime)), std::move(task),
                   [&done](std::exception_ptr e, T value) {
                     if (e)
                       done.set_exception(e);
                     else
                       done.set_value(std::move(value));
                   });
    EXPECT_EQ(future.wait_for(60s), std::future_status::ready);
    return future.get();
  }
};

TEST_P(Download, RequestsResultAndFiles) {
  const Case& c = GetParam();
  const Bytes package = make_package(c.size);
  const Release manifest{"1.0.5", c.size, sha256_hex(package), std::string(128, '0')};
  // The name is derived from the digest by the client's own function, so the file placed here is
  // the very one the client looks for when it wants to resume.
  const fs::path partial = dir.path / partial_file_name(manifest.sha256);
  const fs::path installer = dir.path / "Lumeko-Setup.exe";
  const fs::path elsewhere = dir.path / "elsewhere";
  // The link's target is a complete, correct package. A client that followed the link would find a
  // full file and succeed, so the expected fault shows that the link itself is refused.
  write_file(elsewhere, package);

  switch (c.partial) {
    case Partial::none:
      break;
    case Partial::prefix:
      write_file(partial, std::span(package).first(c.partial_length));
      break;
    case Partial::garbage:
      // Built at its own length instead of cut from the package, so it can also be longer than the
      // package, as with 100001 bytes.
      write_file(partial, make_package(c.partial_length, 99));
      break;
    case Partial::folder:
      fs::create_directory(partial);
      break;
    case Partial::link:
      fs::create_symlink(elsewhere, partial);
      break;
  }
  if (c.installer_good) write_file(installer, package);
  // The length is right and each byte is off by 7, so the digest alone tells this installer from a
  // good one.
  if (c.installer_bad) write_file(installer, make_package(c.size, 7));

  // The service's side of the session: everything it says is queued up front.
  WireChannel to_service = new_wire_channel(), to_client = new_wire_channel();
  Connection session;
  session.outgoing = to_service.sender;
  session.incoming = std::move(to_client.receiver);
  // The test lets go of its own handle on the request queue, leaving the sending end to the
  // session.
  to_service.sender.reset();
  if (c.blocks_from) {
    std::size_t sent = 0;
    // Starting at 31200 this sends 15600 bytes at 31200, 46800, 62400 and 78000, then 6400 at
    // 93600. The offset must be the one the client is expected to ask for, since blocks carry no
    // position.
    for (std::size_t pos = *c.blocks_from; pos < c.size; pos += 15600, ++sent) {
      // Tested before the send, so a value of 2 lets exactly two blocks through, 31200 bytes from
      // offset 0.
      if (c.stop_after && sent == *c.stop_after) break;
      const std::size_t n = std::min<std::size_t>(15600, c.size - pos);
      // The other package has the same size, so its blocks line up with the real ones. In the
      // fresh start row the first two differ from the 31200 bytes held, and the digest matches
      // only if the client drops them.
      const Bytes source = sent < c.garbage_blocks ? make_package(c.size, 55) : package;
      WireItem item = make_binary_item(std::span(source).subspan(pos, n));
      // Nothing reads the queue yet, so it must have room for the whole script, up to seven blocks
      // for 100000 bytes.
      ASSERT_EQ(to_client.sender.try_send(item), SendStatus::sent);
    }
  }
  for (WireItem item : c.then)
    ASSERT_EQ(to_client.sender.try_send(item), SendStatus::sent);
  // Items queued before the close still reach the client. After a resumed request the difference
  // matters: a close with nothing received is resume_refused, while one block before it makes the
  // fault connection_lost.
  if (c.close) to_client.sender.reset();

  UpdateProgress progress;
  UpdateLimits limits;
  // Waited out in full by the row that leaves the session open after one block. It must stay well
  // below the 60 s limit of run_on_runtime.
  limits.block = 300ms;
  const DownloadResult result = run_on_runtime(
      download_update(runtime, session, manifest, progress, dir.path, c.fresh_start, limits));

  std::vector<std::string> requests;
  std::optional<WireItem> item;
  // Taken without waiting once the call is over. The whole list is compared, so a second request
  // fails a row just as a missing one does, and a binary item from the client makes std::get
  // throw.
  while (to_service.receiver.try_take(item) == TakeStatus::item)
    requests.push_back(std::get<std::string>(*item));
  EXPECT_EQ(requests, c.requests);

  if (c.fault) {
    ASSERT_TRUE(std::holds_alternative<DownloadFault>(result));
    EXPECT_EQ(std::get<DownloadFault>(result), *c.fault);
  } else {
    // The streamed operands are evaluated only when the assertion fails, so reading the fault here
    // does not throw on success.
    ASSERT_TRUE(std::holds_alternative<fs::path>(result))
        << std::get<DownloadFault>(result).text << " kind "
        << int(std::get<DownloadFault>(result).kind);
    EXPECT_EQ(std::get<fs::path>(result), installer);
    EXPECT_EQ(read_file(installer), package);
  }
  EXPECT_EQ(progress.total_bytes.load(), c.size);
  // Bytes already held count as done: a resume from 31200 that receives one block ends at 46800.
  // An installer found valid at the start leaves the counter at 0.
  EXPECT_EQ(progress.done_bytes.load(), c.done_after);
  std::error_code ec;
  // Looks at the entry itself instead of a link's target, and the error code keeps a missing file
  // from throwing.
  const auto status = fs::symlink_status(partial, ec);
  if (c.partial == Partial::folder || c.partial == Partial::link) {
    // Left as it was, and the link's target untouched.
    EXPECT_TRUE(c.partial == Partial::folder ? fs::is_directory(status) : fs::is_symlink(status));
    EXPECT_EQ(read_file(elsewhere), package);
  } else if (c.partial_after) {
    ASSERT_TRUE(fs::is_regular_file(status)) << "no partial file";
    // Zero is not the same as none: after a plain request answered with another text, an empty
    // partial file must still be there.
    EXPECT_EQ(fs::file_size(partial), *c.partial_after);
    const Bytes held = read_file(partial);
    EXPECT_TRUE(std::equal(held.begin(), held.end(), package.begin())) << "partial bytes differ";
  } else {
    // Reached after a success and also after a full-size file with the wrong digest, which must
    // not be offered for resuming again.
    EXPECT_FALSE(fs::exists(status)) << "partial file left behind";
  }
}

using K = DownloadFaultKind;

// A resume starts at the partial length rounded down to whole blocks: 40000 / 15600 is 2, so the
// file is cut to 31200 and the request is "get 31200", while 46800 is exactly three blocks and
// stays. A partial file of the full size is checked at once with no request; one byte more and it
// is emptied and fetched from the start.
INSTANTIATE_TEST_SUITE_P(
    Cases, Download,
    ::testing::Values(
        Case{.what = "fresh download", .blocks_from = 0, .requests = {"get"}, .done_after = 100000},
        Case{.what = "partial of 40000 cut to 31200 and resumed",
             .partial = Partial::prefix,
             .partial_length = 40000,
             .blocks_from = 31200,
             .requests = {"get 31200"},
             .done_after = 100000},
        Case{.what = "partial on a block boundary kept whole",
             .partial = Partial::prefix,
             .partial_length = 46800,
             .blocks_from = 46800,
             .requests = {"get 46800"},
             .done_after = 100000},
        Case{.what = "partial longer than the package emptied",
             .partial = Partial::garbage,
             .partial_length = 100001,
             .blocks_from = 0,
             .requests = {"get"},
             .done_after = 100000},
        Case{.what = "partial of the full size verified without a request",
             .partial = Partial::prefix,
             .partial_length = 100000,
             .close = false,
             .requests = {},
             .done_after = 100000},
        Case{.what = "bad partial of the full size deleted",
             .partial = Partial::garbage,
             .partial_length = 100000,
             .close = false,
             .requests = {},
             .fault = kind(K::bad_package),
             .done_after = 100000},
        Case{.what = "valid installer already there",
             .installer_good = true,
             .close = false,
             .requests = {},
             .done_after = 0},
        Case{.what = "installer of the right length but wrong bytes replaced",
             .installer_bad = true,
             .blocks_from = 0,
             .requests = {"get"},
             .done_after = 100000},
        Case{.what = "fresh start skips the blocks already held",
             .partial = Partial::prefix,
             .partial_length = 31200,
             .fresh_start = true,
             .blocks_from = 0,
             .garbage_blocks = 2,  // written, they would spoil the file
             .requests = {"get"},
             .done_after = 100000},
        Case{.what = "one block of exactly 15600",
             .size = 15600,
             .blocks_from = 0,
             .requests = {"get"},
             .done_after = 15600},
        Case{.what = "15601 bytes as 15600 and 1",
             .size = 15601,
             .blocks_from = 0,
             .requests = {"get"},
             .done_after = 15601},
        Case{.what = "a block one byte short",
             .blocks_from = 0,
             .stop_after = 2,
             .then = {raw_item([] {
               // One mark byte and 15599 of data, where the block due at offset 31200 has 15600.
               Bytes b(15600, 0xFF);
               return b;
             }())},
             .requests = {"get"},
             .fault = final_text("Неверный размер блока обновления"),
             .partial_after = 31200,
             .done_after = 31200},
        Case{.what = "a binary item without 0xFF",
             .blocks_from = 0,
             .stop_after = 1,
             .then = {raw_item(Bytes(15601, 0x00))},
             .requests = {"get"},
             .fault = final_text("Неожиданный ответ при загрузке обновления"),
             .partial_after = 15600,
             .done_after = 15600},
        Case{.what = "an empty binary item",
             .then = {raw_item(Bytes{})},
             .requests = {"get"},
             .fault = final_text("Неожиданный ответ при загрузке обновления"),
             .partial_after = 0},
        Case{.what = "another text",
             .then = {text_item("nope")},
             .requests = {"get"},
             .fault = final_text("Неожиданный ответ при загрузке обновления"),
             .partial_after = 0},
        Case{.what = "busy",
             .partial = Partial::prefix,
             .partial_length = 15600,
             .then = {text_item("busy")},
             .requests = {"get 15600"},
             .fault = kind(K::server_busy),
             .partial_after = 15600,
             .done_after = 15600},
        Case{.what = "session closed mid-transfer keeps the blocks",
             .blocks_from = 0,
             .stop_after = 3,
             .requests = {"get"},
             .fault = kind(K::connection_lost),
             .partial_after = 46800,
             .done_after = 46800},
        Case{.what = "closed right after a resumed request",
             .partial = Partial::prefix,
             .partial_length = 31200,
             .requests = {"get 31200"},
             .fault = kind(K::resume_refused),
             .partial_after = 31200,
             .done_after = 31200},
        Case{.what = "closed after a resumed request sent something",
             .partial = Partial::prefix,
             .partial_length = 31200,
             .blocks_from = 31200,
             .stop_after = 1,
             .requests = {"get 31200"},
             .fault = kind(K::connection_lost),
             .partial_after = 46800,
             .done_after = 46800},
        Case{.what = "no item in time",
             .blocks_from = 0,
             .stop_after = 1,
             .close = false,
             .requests = {"get"},
             .fault = kind(K::connection_lost),
             .partial_after = 15600,
             .done_after = 15600},
        Case{.what = "a folder in place of the partial file",
             .partial = Partial::folder,
             .close = false,
             .requests = {},
             .fault = final_text("Недоступен временный файл обновления")},
        Case{.what = "a link in place of the partial file",
             .partial = Partial::link,
             .close = false,
             .requests = {},
             .fault = final_text("Недоступен временный файл обновления")}),
    [](const ::testing::TestParamInfo<Case>& info) {
      // Test names may hold only letters, digits and underscores, and must be unique. Two
      // descriptions that differ only in punctuation would collide.
      std::string name;
      // isalnum is undefined for negative values, hence the cast to unsigned char.
      for (const char* p = info.param.what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// The cleaning of the folder is a side effect of an ordinary download. Each name below departs
// from the pattern in one respect, so a looser or stricter match shows up as one particular file
// lost or kept.
TEST(DownloadFolder, StalePartialFilesGoOthersStay) {
  Runtime runtime{1, 1};
  TempDir dir;
  const Bytes package = make_package(15600);
  const Release manifest{"1.0.5", 15600, sha256_hex(package), std::string(128, '0')};
  const std::string other_small = "lumeko-" + std::string(64, 'b') + ".part";
  const std::string other_caps = "lumeko-" + std::string(64, 'C') + ".part";
  const std::string short_name = "lumeko-" + std::string(63, 'b') + ".part";
  const std::string not_hex = "lumeko-" + std::string(63, 'b') + "g.part";
  const std::string prefix_case = "Lumeko-" + std::string(64, 'b') + ".part";
  // This name and the next match the pattern fully. They must stay because of what they are, a
  // folder and a link, not because of their spelling.
  const std::string as_folder = "lumeko-" + std::string(64, 'd') + ".part";
  const std::string as_link = "lumeko-" + std::string(64, 'e') + ".part";
  for (const auto& n : {other_small, other_caps, short_name, not_hex, prefix_case})
    write_file(dir.path / n, package);
  fs::create_directory(dir.path / as_folder);
  fs::create_symlink(dir.path / short_name, dir.path / as_link);

  WireChannel to_service = new_wire_channel(), to_client = new_wire_channel();
  Connection session;
  session.outgoing = to_service.sender;
  session.incoming = std::move(to_client.receiver);
  WireItem block = make_binary_item(package);
  // The only block is the whole package, and the sender is kept, so the session never closes. The
  // client has to finish on the byte count.
  ASSERT_EQ(to_client.sender.try_send(block), SendStatus::sent);
  UpdateProgress progress;
  std::promise<DownloadResult> done;
  asio::co_spawn(asio::make_strand(io_context_of(runtime)),
                 download_update(runtime, session, manifest, progress, dir.path, false, {}),
                 [&](std::exception_ptr, DownloadResult r) { done.set_value(std::move(r)); });
  auto future = done.get_future();
  ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(std::holds_alternative<fs::path>(future.get()));

  EXPECT_FALSE(fs::exists(dir.path / other_small));
  EXPECT_FALSE(fs::exists(dir.path / other_caps));
  for (const auto& n : {short_name, not_hex, prefix_case})
    EXPECT_TRUE(fs::exists(dir.path / n)) << n;
  EXPECT_TRUE(fs::is_directory(dir.path / as_folder));
  EXPECT_TRUE(fs::is_symlink(dir.path / as_link));
  EXPECT_TRUE(fs::is_regular_file(dir.path / "Lumeko-Setup.exe"));
}

}  // namespace
}  // namespace lumeko
