// The update check job against lumeko-test-server: the manifest it signs, a
// download cut and resumed, a busy service, bad packages, a refused resume,
// capitals in the digest, forged and missing signatures, an equal version, a
// copy that is not installed, a wrong server key and no server at all. Each
// case names the download requests the server saw and the files left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "tests/integration/server_process.h"
#include "updater/transfer.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ServerProcess;

// A fresh folder for each test case, deleted with all its contents when the case ends.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp replaces the XXXXXX in place, so the template has to be a modifiable string of our
    // own and not a literal.
    std::string t = (fs::temp_directory_path() / "lumeko-check-XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

// Reads in binary so that the comparison with the package is byte for byte. A file that cannot be
// opened reads as an empty string.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A log that was never written gives an empty list, which is just what the cases without download
// requests expect.
std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

constexpr std::size_t kPackageSize = 200000;

// The pattern is the same on every run. The factor 7 alone would repeat every 256 bytes, so i /
// 301 shifts it slowly: bytes 0 and 256 are both 0, but byte 512 is 1. This makes bytes written at
// the wrong offset show up in the comparison.
std::string package_bytes() {
  std::string s(kPackageSize, '\0');
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = char((i * 7 + i / 301) & 0xFF);
  return s;
}

// The defaults describe an installed copy that reaches a running server with the right key, finds
// nothing newer and sends no download request. A case names only what differs. When failure is set
// it decides the expected outcome and ready is not looked at for it.
struct Case {
  const char* what = "";
  std::vector<std::string> server_args{};
  bool installed = true;
  bool wrong_server_key = false;
  bool no_server = false;
  // What must come of it.
  std::optional<std::string> failure{};  // none: see ready
  bool ready = false;                    // else up to date
  std::vector<std::string> requests{};
  std::optional<std::uint64_t> partial_left{};  // bytes of a partial file left behind
  bool updates_folder = true;                   // the job made the updates folder
};

class UpdateCheck : public ::testing::TestWithParam<Case> {
 protected:
  // Members are destroyed in reverse order, so the runtime goes before the folder its jobs write
  // into.
  TempDir dir;
  Runtime runtime{2, 2};
};

TEST_P(UpdateCheck, OutcomeRequestsAndFiles) {
  const Case& c = GetParam();
  const fs::path state = dir.path / "server";
  const fs::path data = dir.path / "data";
  const fs::path app = dir.path / "app";
  fs::create_directories(app);
  // This empty marker beside the program is the only thing that differs for a copy that is not
  // installed.
  if (c.installed) std::ofstream(app / "Lumeko.installed");
  const std::string package = package_bytes();
  // The temporary stream closes at the end of the statement, so the whole package is on disk
  // before the server starts.
  std::ofstream(dir.path / "package.bin", std::ios::binary) << package;
  std::vector<std::string> args = c.server_args;
  // "--no-installer" is a word of this test and is not passed on: it clears the whole argument
  // list, so it cannot be combined with other server arguments. Otherwise the installer goes in
  // front of the case's own arguments.
  if (std::find(args.begin(), args.end(), "--no-installer") == args.end()) {
    args.insert(args.begin(), {"--installer", (dir.path / "package.bin").string()});
  } else {
    args.clear();
  }
  ServerProcess server(state, args);
  ASSERT_TRUE(server.ready());

  std::string endpoint = server.endpoint();
  // Keeps the address up to and including '#' and swaps only the key for 64 other hex digits, so
  // the server is still reachable and the key alone is wrong.
  if (c.wrong_server_key)
    endpoint = endpoint.substr(0, endpoint.find('#') + 1) + std::string(64, '7');
  // The endpoint is read before the stop, so the job gets a well-formed address where the server
  // no longer runs.
  if (c.no_server) server.stop();

  UpdateJobConfig config;
  config.signing_key = server.update_key();
  config.data_folder = data;
  config.program_file = app / "lumeko";
  // A constant byte and a zero jitter unit take chance out of the pauses, and the short pause unit
  // lets the cases with five pauses finish quickly.
  config.random_byte = [] { return std::uint8_t(255); };
  config.limits.pause_unit = 5ms;
  config.limits.jitter_unit = 0ms;
  config.limits.block = 10s;
  config.net.connect_attempt = 500ms;
  config.net.retry_pause_min = 5ms;
  config.net.retry_pause_spread_ms = 5;

  auto progress = std::make_shared<UpdateProgress>();
  auto [sender, receiver] = make_reply<CheckOutcome>();
  std::promise<void> woken;
  // The wake-up must come exactly once, because a second set_value on the same promise throws.
  run_update_check(
      runtime, endpoint, progress, std::move(sender), [&woken] { woken.set_value(); }, config);
  ASSERT_EQ(woken.get_future().wait_for(120s), std::future_status::ready);
  // Polled once, without a loop: the job has to deliver its reply before it calls the wake-up.
  ReplyPoll<CheckOutcome> polled = receiver.poll();
  ASSERT_EQ(polled.state, ReplyState::value);
  const CheckOutcome& outcome = *polled.value;

  const fs::path updates = data / "updates";
  if (c.failure) {
    ASSERT_TRUE(std::holds_alternative<CheckFailed>(outcome));
    EXPECT_EQ(std::get<CheckFailed>(outcome).text, *c.failure);
  } else if (c.ready) {
    ASSERT_TRUE(std::holds_alternative<ReadyUpdate>(outcome))
        << (std::holds_alternative<CheckFailed>(outcome) ? std::get<CheckFailed>(outcome).text
                                                         : "up to date");
    const ReadyUpdate& ready = std::get<ReadyUpdate>(outcome);
    EXPECT_EQ(ready.installer, updates / "Lumeko-Setup.exe");
    EXPECT_EQ(ready.manifest.size, kPackageSize);
    // EXPECT_TRUE over == keeps 200000 raw bytes out of the failure message, which EXPECT_EQ would
    // print.
    EXPECT_TRUE(read_text(ready.installer) == package) << "installer bytes differ";
    // Holds for resumed and restarted downloads too, so bytes fetched twice must not be counted
    // twice.
    EXPECT_EQ(progress->done_bytes.load(), kPackageSize);
  } else {
    EXPECT_TRUE(std::holds_alternative<UpToDate>(outcome));
  }
  // The retry counter has to be back at zero at the end of every case, including those that paused
  // and then gave up.
  EXPECT_EQ(progress->retry_number.load(), 0u);
  // "get" asks for the file from the start and "get N" resumes at byte N. A cut after 2 leaves
  // 31200 bytes, so the next line is "get 31200"; six cuts after 1 advance by 15600 each and leave
  // 6 * 15600 = 93600 bytes in the partial file.
  EXPECT_EQ(lines_of(state / "update-requests.log"), c.requests);
  EXPECT_EQ(fs::exists(updates), c.updates_folder);
  std::vector<std::string> partials;
  std::error_code ec;
  // With the error code, a missing updates folder gives an empty loop instead of an exception.
  for (const auto& e : fs::directory_iterator(updates, ec))
    if (e.path().extension() == ".part") partials.push_back(e.path().string());
  // An unset value and zero differ: unset means no .part file may remain, while zero means that
  // one must exist and be empty, as after six busy answers.
  if (c.partial_left) {
    ASSERT_EQ(partials.size(), 1u);
    EXPECT_EQ(fs::file_size(partials[0]), *c.partial_left);
  } else {
    EXPECT_TRUE(partials.empty());
  }
  if (!c.ready) {
    // The final name may appear only for a verified package, so a failed or refused download must
    // not leave it behind.
    EXPECT_FALSE(fs::exists(updates / "Lumeko-Setup.exe"));
  }
}

const std::string kBusyText = "Сейчас много загрузок. Lumeko автоматически повторит попытку позже.";

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateCheck,
    ::testing::Values(
        Case{.what = "no update offered",
             .server_args = {"--no-installer"},
             .updates_folder = false},
        Case{.what = "download and verify", .ready = true, .requests = {"get"}},
        Case{.what = "cut connection resumed",
             .server_args = {"--update-cut-after", "2"},
             .ready = true,
             .requests = {"get", "get 31200"}},
        Case{.what = "busy twice then served",
             .server_args = {"--update-busy", "2"},
             .ready = true,
             .requests = {"get", "get", "get"}},
        Case{.what = "busy after five pauses",
             .server_args = {"--update-busy", "6"},
             .failure = kBusyText,
             .requests = {"get", "get", "get", "get", "get", "get"},
             .partial_left = 0},
        Case{.what = "bad package fetched once more",
             .server_args = {"--update-corrupt", "1"},
             .ready = true,
             .requests = {"get", "get"}},
        Case{.what = "bad package twice",
             .server_args = {"--update-corrupt", "2"},
             .failure = "Повторная проверка файла не пройдена. Установка отменена.",
             .requests = {"get", "get"}},
        Case{.what = "refused resume retried at once from the start",
             .server_args = {"--update-cut-after", "2", "--update-refuse-resume", "1"},
             .ready = true,
             .requests = {"get", "get 31200", "get"}},
        Case{.what = "lost after bytes were held, five pauses",
             .server_args = {"--update-cut-after", "1", "--update-cut-count", "6"},
             .failure = "Связь потеряна. Прогресс сохранён. Lumeko повторит попытку позже.",
             .requests = {"get", "get 15600", "get 31200", "get 46800", "get 62400", "get 78000"},
             .partial_left = 93600},
        Case{.what = "digest in capitals downloads once",
             .server_args = {"--manifest-digest", "upper"},
             .ready = true,
             .requests = {"get"}},
        Case{.what = "forged signature",
             .server_args = {"--manifest-signature", "forged"},
             .failure = "Подпись обновления не совпадает",
             .updates_folder = false},
        Case{.what = "missing signature",
             .server_args = {"--manifest-signature", "missing"},
             .failure = "Подпись обновления не совпадает",
             .updates_folder = false},
        Case{.what = "same version",
             .server_args = {"--installer-version", "1.0.4"},
             .updates_folder = false},
        Case{.what = "newer but not installed",
             .server_args = {},
             .installed = false,
             .failure = "Доступна версия 1.0.5. Установите Lumeko через установщик.",
             .updates_folder = false},
        Case{.what = "wrong server key",
             .wrong_server_key = true,
             .failure = "Не удалось подтвердить подлинность Lumeko. Обновите приложение.",
             .updates_folder = false},
        Case{.what = "no server",
             .no_server = true,
             .failure = "Нет связи с сервисом обновлений. Проверим ещё раз позже.",
             .updates_folder = false}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string name;
      // Test names may hold only letters, digits and underscores, so "same version" becomes
      // "same_version". Two cases whose texts differ only in punctuation would collide. The cast
      // is needed because isalnum is undefined for negative char values.
      for (const char* p = info.param.what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

}  // namespace
}  // namespace lumeko
