// The sign-in tasks and side sessions against the real lumeko-test-server
// program on an ephemeral loopback port.
#include <openssl/hmac.h>
#include <sodium.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "net/sessions_asio.h"
#include "net/sign_in_jobs.h"
#include "records/encoding.h"
#include "records/json.h"
#include "records/release.h"
#include "tests/integration/server_process.h"
#include "tests/support/net_loopback.h"
#include "tests/support/totp.h"
#include "tests/support/wait_reply.h"

namespace lumeko {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

// Must equal sova's factor_secret in seed_json, because the server checks the codes computed from
// this text against that entry.
constexpr const char* factor_secret_hex = "3132333435363738393031323334353637383930";
// Also the second of sova's recovery codes in seed_json. Every letter takes two bytes, so a cut by
// byte position has to fall on an even one.
const std::string cyrillic_recovery = "абвгдежзийклмнопрстуфхцчшщ";  // 26 characters, 52 bytes

// The accounts every server of these tests starts with. The tests depend on the differences: lisa
// has a mail address, tihiy has none and has activities switched off, and only sova has a second
// factor.
const char* seed_json = R"([
  {"name": "lisa", "password": "пароль-лисы1", "email": "lisa@example.test"},
  {"name": "tihiy", "password": "tihiy-password", "activities": false,
   "card": {"display": "Тихий", "bio": "молчу"}},
  {"name": "sova", "password": "sova-password", "factor_secret": "3132333435363738393031323334353637383930",
   "recovery_codes": ["abcdefghijklmnopqrstuvwxyz", "абвгдежзийклмнопрстуфхцчшщ"]}
])";

// Six digits of the time-based code, computed here on its own.
std::string totp_now() {
  return test::totp_now(factor_secret_hex);
}

// mkdtemp fills in the X characters inside the string's own buffer, so the pattern is the folder's
// name afterwards. The path is empty when the folder could not be made.
std::filesystem::path fresh_folder() {
  std::string pattern = (std::filesystem::current_path() / "server-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

// Counts wake-ups. The hook holds its own share of the counter, so a task may call it after this
// object is gone, and a copy of a Wakes counts into the same number as the original.
struct Wakes {
  std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
  WakeUi hook() const {
    return [c = count] { ++*c; };
  }
};

// The default limit is longer than the 10 s that SignInTest gives one attempt or one reset, so a
// task's own time-out can arrive as a reply before the wait ends.
template <class T>
std::optional<T> wait_reply(ReplyReceiver<T>& reply, std::chrono::milliseconds limit = 15s) {
  return test::wait_reply(reply, limit);
}

// Turns any outcome into a text to compare. The two bracketed texts stand for outcomes without a
// failure text, so a mismatch still prints something readable.
std::string failure_of(const std::optional<SignInReply>& r) {
  if (!r) return "(no reply)";
  if (auto* t = std::get_if<std::string>(&*r)) return *t;
  return "(signed in)";
}

// Each test gets its own folder, server process and run time. The limits are a plain member, so a
// test may change them before it starts a task.
struct SignInTest : ::testing::Test {
  std::filesystem::path folder = fresh_folder();
  std::unique_ptr<ServerProcess> server;
  Runtime runtime{2, 1};
  SignInLimits limits = [] {
    SignInLimits l;
    l.attempt = 10s;
    l.reset = 10s;
    // One second of the retry schedule lasts 5 ms here, so a schedule of 50 seconds takes 250 ms.
    l.pause_second = 5ms;
    l.cancel_poll = 2ms;
    l.net = fast_limits();
    return l;
  }();

  void SetUp() override { start({}); }
  // The server goes first because its state lies inside the folder. The error code overload keeps
  // a failed removal from throwing.
  void TearDown() override {
    server.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  // Starts the server, or restarts it on the same state folder with other options. The old process
  // is dropped first: otherwise the new one would be built, and use the folder, before the
  // assignment released the old one.
  void start(std::vector<std::string> extra) {
    server.reset();
    { std::ofstream(folder / "seed.json") << seed_json; }
    extra.insert(extra.begin(), {"--seed", (folder / "seed.json").string()});
    server = std::make_unique<ServerProcess>(folder / "state", extra);
    ASSERT_TRUE(server->ready());
  }
  // The port is ephemeral, so this text changes with each start. A test that needs the address of
  // an earlier server has to copy it before restarting.
  std::string endpoint() const { return server->endpoint(); }

  // Makes one sign-in attempt and blocks until its reply. The factor comes before the recovery
  // code here, while sign_in_once takes them the other way round. Without an endpoint_text the
  // running server is used.
  std::optional<SignInReply> once(const std::string& name, const std::string& password,
                                  bool create = false, const std::string& factor = "",
                                  const std::string& recovery = "", Wakes wakes = {},
                                  std::optional<std::string> endpoint_text = std::nullopt) {
    auto [sender, receiver] = make_reply<SignInReply>();
    sign_in_once(runtime, endpoint_text.value_or(endpoint()), name, password, recovery, factor,
                 create, wakes.hook(), std::move(sender), limits);
    return wait_reply(receiver);
  }
  // Signs in with a device key instead of a password, through the task that retries by itself, so
  // the wait may span several attempts.
  std::optional<SignInReply> resume(const std::string& name, const noise::SecretKey& key,
                                    Wakes wakes = {}) {
    auto [sender, receiver] = make_reply<SignInReply>();
    std::array<std::uint8_t, 32> raw{};
    std::copy(key.bytes().begin(), key.bytes().end(), raw.begin());
    sign_in_with_backoff(runtime, endpoint(), name, raw, wakes.hook(), std::move(sender), limits);
    return wait_reply(receiver);
  }
};

bool signed_in(const std::optional<SignInReply>& r) {
  return r && std::holds_alternative<LoginResult>(*r);
}
// Ends the calling test on failure in spite of its name, so the std::get calls after it can count
// on a LoginResult. The argument is bound once to a reference because it may be a whole call of
// once(), which must not run twice.
#define EXPECT_SIGNED_IN(reply)                           \
  do {                                                    \
    const auto& reply_ = (reply);                         \
    ASSERT_TRUE(signed_in(reply_)) << failure_of(reply_); \
  } while (0)

TEST_F(SignInTest, SignUpThenPasswordThenResumeWithTheDeviceKey) {
  Wakes wakes;
  auto up = once("novichok", "восемь-букв", true, "", "", wakes);
  EXPECT_SIGNED_IN(up);
  EXPECT_EQ(*wakes.count, 1);
  auto& first = std::get<LoginResult>(*up);
  // The signed-in connection carries messages both ways. (Polled from here: the
  // connection lives on the sign-in run time.)
  ASSERT_TRUE(send_command(first.connection.outgoing, {{"t", "probe"}, {"id", 7}}));
  // (The account's own state arrives first; the answer follows it.)
  std::optional<WireItem> pong;
  // The deadline turns a missing answer into a failed comparison instead of an endless loop.
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < give_up) {
    // Only an empty queue waits. Any other status goes on to the text check, where the first item
    // that is not the privacy state ends the loop.
    if (first.connection.incoming.try_take(pong) == TakeStatus::empty) {
      std::this_thread::sleep_for(2ms);
      continue;
    }
    if (text_of(pong).find(R"("t":"privacy")") == std::string::npos) break;
    // Clears the skipped message, so that it is not left as the answer when the time runs out.
    pong.reset();
  }
  EXPECT_EQ(text_of(pong), R"({"id":7,"t":"pong"})");

  auto again = once("novichok", "восемь-букв");
  EXPECT_SIGNED_IN(again);
  const noise::SecretKey device = std::get<LoginResult>(*again).connection.device_key;
  EXPECT_FALSE(device == first.connection.device_key);  // each sign-in makes a new device key

  Wakes resume_wakes;
  auto resumed = resume("novichok", device, resume_wakes);
  EXPECT_SIGNED_IN(resumed);
  // Resuming keeps the key it was given, unlike a sign-in with the password.
  EXPECT_TRUE(std::get<LoginResult>(*resumed).connection.device_key == device);
  // Gives a surplus second wake-up time to arrive before the count is read.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(*resume_wakes.count, 1);
}

// Lisa's seed entry leaves the activities flag out, so her half of the test covers the default,
// which is on.
TEST_F(SignInTest, TheCardAndTheActivitiesFlagOfTheAccountArrive) {
  auto quiet = once("tihiy", "tihiy-password");
  EXPECT_SIGNED_IN(quiet);
  const auto& r = std::get<LoginResult>(*quiet);
  EXPECT_EQ(r.card.display, "Тихий");
  EXPECT_EQ(r.card.bio, "молчу");
  EXPECT_FALSE(r.connection.activities);
  auto loud = once("lisa", "пароль-лисы1");
  EXPECT_SIGNED_IN(loud);
  EXPECT_TRUE(std::get<LoginResult>(*loud).connection.activities);
}

TEST_F(SignInTest, EveryFailureArrivesAsItsTextWithOneWakeUp) {
  // Endpoints that fail in each way the opening can.
  asio::io_context io;
  // The system completes the connection from the listen backlog although accept is never called.
  // The client therefore connects, gets no bytes and runs into its attempt limit.
  tcp::acceptor silent(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));  // never answers
  std::uint16_t closed_port;
  {
    // Taking a port and giving it back at the end of the block yields one that was free a moment
    // ago, so connecting to it should be refused.
    tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    closed_port = a.local_endpoint().port();
  }
  tcp::acceptor hangs_up(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  // Takes one connection and closes it at once, as the socket dies at the end of the loop body.
  // The thread blocks in accept until the hang-up case below connects.
  std::thread closer([&] {
    for (int i = 0; i < 1; ++i) {
      std::error_code ec;
      auto s = hangs_up.accept(ec);
    }
  });
  // The part from the '#' on is the pinned key. Joining it to another host and port gives an
  // endpoint that differs only in where it leads.
  const std::string key = endpoint().substr(endpoint().find('#'));
  std::string wrong_key = endpoint();
  // The replacement always differs from the old character: a final '0' becomes '1', anything else
  // becomes '0'.
  wrong_key.back() = wrong_key.back() == '0' ? '1' : '0';

  // Holds for all cases below and makes the silent endpoint cost 0.4 s instead of 10 s.
  limits.attempt = 400ms;
  // The label in `what` shows which case failed. The short password has 7 characters but 12 bytes,
  // so a minimum of 8 counted in bytes would let it through.
  struct Case {
    const char* what;
    std::string endpoint, name, password;
    bool create;
    std::string expected;
  } cases[] = {
      {"wrong password", endpoint(), "lisa", "не-тот-пароль", false,
       "Неверное имя пользователя или пароль"},
      {"unknown user", endpoint(), "nikto", "какой-то-пароль", false,
       "Неверное имя пользователя или пароль"},
      {"name taken", endpoint(), "lisa", "другой-пароль", true, "Это имя уже занято"},
      {"short password", endpoint(), "kratko", "семь-б7", true,
       "Минимальная длина пароля — 8 символов"},
      {"server down", "127.0.0.1:" + std::to_string(closed_port) + key, "lisa", "пароль-лисы1",
       false, std::string(unreachable_text)},
      {"pinned key mismatch", wrong_key, "lisa", "пароль-лисы1", false,
       std::string(not_authentic_text)},
      {"time-out", "127.0.0.1:" + std::to_string(silent.local_endpoint().port()) + key, "lisa",
       "пароль-лисы1", false, "Не удалось связаться с Lumeko"},
      {"hang-up in the handshake",
       "127.0.0.1:" + std::to_string(hangs_up.local_endpoint().port()) + key, "lisa",
       "пароль-лисы1", false, "Ошибка защищённого соединения"},
      {"bad endpoint", "127.0.0.1:0" + key, "lisa", "пароль-лисы1", false,
       std::string(endpoint_invalid_text)},
  };
  for (const auto& c : cases) {
    // A new counter for each case, so that the expected count is one every time.
    Wakes wakes;
    auto reply = once(c.name, c.password, c.create, "", "", wakes, c.endpoint);
    EXPECT_EQ(failure_of(reply), c.expected) << c.what;
    EXPECT_EQ(*wakes.count, 1) << c.what;
  }
  // A std::thread that is still joinable when destroyed ends the program. The join returns because
  // the hang-up case has connected by now.
  closer.join();
}

TEST_F(SignInTest, SecondFactorCodesAndRecoveryCodes) {
  // The order matters, since all cases run against one server and a recovery code is used up by
  // its first success. The last code has 12 Cyrillic letters and "ab": 26 bytes but only 14
  // characters, so counting bytes would give it the length of a recovery code.
  struct Case {
    std::string factor;
    std::string expected;  // empty: signed in
  } cases[] = {
      {"", "Нужен код 2FA. Если поля нет, обновите Lumeko."},
      {"000000" == totp_now() ? "111111" : "000000", "Неверный код 2FA"},
      {"12345", "Неверный код 2FA"},
      {"  " + totp_now() + " ", ""},  // the task trims the code
      {"abcdefghijklmnopqrstuvwxyz", ""},
      {"abcdefghijklmnopqrstuvwxyz", "Неверный код 2FA"},  // recovery codes are single use
      {cyrillic_recovery, ""},                             // 26 characters, not bytes
      {cyrillic_recovery.substr(0, 24) + "ab", "Неверный код 2FA"},
  };
  for (const auto& c : cases) {
    // Recovery codes for the second factor go in through the same argument as the six digits. The
    // separate recovery argument carries the code from a reset letter.
    auto reply = once("sova", "sova-password", false, c.factor);
    if (c.expected.empty()) {
      EXPECT_TRUE(signed_in(reply)) << "code " << c.factor << ": " << failure_of(reply);
    } else {
      EXPECT_EQ(failure_of(reply), c.expected) << "code " << c.factor;
    }
  }
  // The second factor is asked only after the password was right.
  EXPECT_EQ(failure_of(once("sova", "not-the-password", false, totp_now())),
            "Неверное имя пользователя или пароль");
}

TEST_F(SignInTest, ResumptionNeedsADeviceKeyOfThatUser) {
  auto lisa = once("lisa", "пароль-лисы1");
  EXPECT_SIGNED_IN(lisa);
  const noise::SecretKey lisa_key = std::get<LoginResult>(*lisa).connection.device_key;
  // A well-formed key that the server has never seen, as opposed to lisa's key, which is known but
  // belongs to another user.
  auto stranger = noise::generate_keypair();
  Wakes wakes;
  // "Сеанс истёк" ends the automatic sign-in at its first attempt.
  EXPECT_EQ(failure_of(resume("tihiy", lisa_key, wakes)), "Сеанс истёк. Войдите снова.");
  EXPECT_EQ(failure_of(resume("lisa", stranger->private_key)), "Сеанс истёк. Войдите снова.");
  // Counts the first resume only, as the second one was given no counter of the test's.
  EXPECT_EQ(*wakes.count, 1);
}

TEST_F(SignInTest, AnotherDeviceIsRetriedUntilTheTwentySecondStage) {
  auto first = once("lisa", "пароль-лисы1");
  EXPECT_SIGNED_IN(first);
  const noise::SecretKey old_device = std::get<LoginResult>(*first).connection.device_key;
  // Both replies stay in scope to the end of the test, so the second device's connection is still
  // held while the first device tries to come back.
  auto second = once("lisa", "пароль-лисы1");  // replaces the first device's session
  EXPECT_SIGNED_IN(second);
  Wakes wakes;
  // The lower bound checked below is 50 times 5 ms, or 250 ms. A task that gave up at an earlier
  // stage would finish sooner.
  const auto started = std::chrono::steady_clock::now();
  auto reply = resume("lisa", old_device, wakes);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(failure_of(reply), "Аккаунт уже открыт на другом устройстве");
  // Six retried attempts paused 0+1+2+4+8+15 schedule seconds, the seventh 20 more.
  EXPECT_GE(took, 50 * limits.pause_second);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(*wakes.count, 1);
}

TEST_F(SignInTest, ARefusedVersionStopsTheAutomaticSignIn) {
  auto lisa = once("lisa", "пароль-лисы1");
  EXPECT_SIGNED_IN(lisa);
  const noise::SecretKey device = std::get<LoginResult>(*lisa).connection.device_key;
  // The key was copied out before this line empties the connection. The old connection is let go
  // before its server is replaced.
  std::get<LoginResult>(*lisa).connection = {};
  start({"--min-version", "9"});  // same state folder: same keys, but accounts start over
  limits.pause_second = 1s;       // a retry would be far slower than the answer
  Wakes wakes;
  // The 900 ms allowed below are less than one schedule second, so an answer within them cannot
  // have waited through a pause of a second or more.
  const auto started = std::chrono::steady_clock::now();
  auto reply = resume("lisa", device, wakes);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 900ms);
  EXPECT_NE(failure_of(reply).find("Обновите приложение"), std::string::npos) << failure_of(reply);
  EXPECT_EQ(*wakes.count, 1);
  EXPECT_NE(failure_of(once("lisa", "пароль-лисы1")).find("Обновите приложение"),
            std::string::npos);
}

TEST_F(SignInTest, DroppingTheReplyStopsTheAutomaticSignInSilently) {
  // A server that is down is retried for ever; only the UI can stop it.
  std::string down = endpoint();
  // The endpoint was copied before this line because endpoint() reads it from the server object.
  server.reset();
  Wakes wakes;
  // Watches the task from outside: the counter lives as long as somebody holds the hook, so it
  // expires once the task has let go of it.
  std::weak_ptr<std::atomic<int>> task_alive = wakes.count;
  {
    // The receiver lives only in this block. Leaving the block drops it, which is the signal for
    // the task to stop.
    auto [sender, receiver] = make_reply<SignInReply>();
    sign_in_with_backoff(runtime, down, "lisa", {}, wakes.hook(), std::move(sender), limits);
    // At 5 ms for a schedule second this covers 20 of them, enough for several refused attempts,
    // and still no reply may have been sent.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(receiver.poll().state, ReplyState::pending);
  }
  // The test's own share has to go as well, or the weak pointer could never expire.
  wakes.count.reset();
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  while (!task_alive.expired() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(2ms);
  EXPECT_TRUE(task_alive.expired()) << "the task still runs";
  if (auto left = task_alive.lock()) {
    EXPECT_EQ(*left, 0);
  }
}

// Walks through one reset: the letter is requested, its code read and tried altered, then used,
// then used again, and at last the old and the new password are tried without a code.
TEST_F(SignInTest, PasswordResetByMail) {
  Wakes wakes;
  auto [sender, receiver] = make_reply<ResetReply>();
  send_reset_mail(runtime, endpoint(), "lisa", wakes.hook(), std::move(sender), limits);
  // Two layers of optional: the outer one is empty when no reply came, the inner one is empty on
  // success and holds the failure text otherwise.
  auto sent = wait_reply(receiver);
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent, std::nullopt) << sent->value_or("");
  EXPECT_EQ(*wakes.count, 1);
  // The test server leaves its letters as files in the outbox, one named after each user.
  std::ifstream letter(folder / "state" / "outbox" / "lisa.txt");
  std::string line, code;
  // Looks for a line whose text after the last ": " is exactly 32 bytes long. With the separator
  // at position 4 the line must be 38 bytes long, as 38 - 4 - 2 = 32. If several lines fit, the
  // last one counts.
  while (std::getline(letter, line))
    if (auto at = line.rfind(": "); at != std::string::npos && line.size() - at - 2 == 32)
      code = line.substr(at + 2);
  ASSERT_EQ(code.size(), 32u);

  // No account, or no mail address: the same answer, no letter.
  for (const char* name : {"nikto", "tihiy"}) {
    auto [s, r] = make_reply<ResetReply>();
    send_reset_mail(runtime, endpoint(), name, {}, std::move(s), limits);
    auto answer = wait_reply(r);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, std::nullopt);
    EXPECT_FALSE(
        std::filesystem::exists(folder / "state" / "outbox" / (std::string(name) + ".txt")));
  }

  std::string wrong = code;
  // Changes one character and keeps the length, so the code is refused for its content and not for
  // its form.
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  EXPECT_EQ(failure_of(once("lisa", "новый-пароль", false, "", wrong)),
            "Неверный или устаревший код из письма");
  // The code works with spaces around it, and the wrong try just before has not used it up. The
  // password given along with it becomes the account's new one.
  EXPECT_SIGNED_IN(once("lisa", "новый-пароль", false, "", " " + code + " "));
  EXPECT_EQ(failure_of(once("lisa", "новый-пароль", false, "", code)),
            "Неверный или устаревший код из письма");  // used up
  EXPECT_EQ(failure_of(once("lisa", "пароль-лисы1")), "Неверное имя пользователя или пароль");
  EXPECT_SIGNED_IN(once("lisa", "новый-пароль"));
}

TEST_F(SignInTest, ResetMailFailuresArriveAsTexts) {
  // The first endpoint has lost its port, so only host and key remain. The second has the last
  // character of its key changed.
  struct Case {
    std::string endpoint, expected;
  } cases[] = {
      {"127.0.0.1" + endpoint().substr(endpoint().find('#')), std::string(endpoint_invalid_text)},
      {endpoint().substr(0, endpoint().size() - 1) + (endpoint().back() == '0' ? "1" : "0"),
       std::string(not_authentic_text)},
  };
  for (const auto& c : cases) {
    Wakes wakes;
    auto [s, r] = make_reply<ResetReply>();
    send_reset_mail(runtime, c.endpoint, "lisa", wakes.hook(), std::move(s), limits);
    auto answer = wait_reply(r);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value_or("(success)"), c.expected);
    EXPECT_EQ(*wakes.count, 1);
  }
}

TEST_F(SignInTest, TransferSessionsOpenOnlyWithTheUsersDeviceKey) {
  auto lisa = once("lisa", "пароль-лисы1");
  EXPECT_SIGNED_IN(lisa);
  const noise::SecretKey device = std::get<LoginResult>(*lisa).connection.device_key;
  SideLimits side;
  side.net = fast_limits();
  side.transfer_open = 5s;
  side.transfer_answer = 5s;
  // `opens` tells whether the device key is accepted. It does not promise that the session opens.
  struct Case {
    std::string user;
    noise::SecretKey key;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"lisa", device, true},
      {"tihiy", device, false},
      {"lisa", noise::generate_keypair()->private_key, false},
  };
  asio::io_context io;
  for (const auto& c : cases) {
    const Case* k = &c;
    run_async(io, [this, k, &side]() -> asio::awaitable<void> {
      const Case& c = *k;
      TransferAuth auth;
      auth.endpoint_text = endpoint();
      auth.user = c.user;
      auth.device_key = c.key;
      // A session kind whose own checks come after the device key's: with the
      // user's key it may still be refused, but never for the key.
      nlohmann::json request = nlohmann::json::object();
      request["action"] = "watch";
      auto opened = co_await open_transfer_timed(auth, "d:lisa:tihiy", request, side);
      // Only this exact text counts as a refusal for the key. Any other error means that the key's
      // check was passed.
      const bool refused_for_the_key = !opened.ok() && opened.error() == "Нет доступа к передаче";
      EXPECT_EQ(refused_for_the_key, !c.opens)
          << c.user << ": " << (opened.ok() ? std::string("opened") : opened.error());
    });
  }
}

// The empty SetUp leaves the server unstarted, so each test calls start() with its own options.
// Until then there is no server object, and endpoint() must not be called.
struct UpdateTest : SignInTest {
  void SetUp() override {}
  // Held by the fixture so that the session stays open for further requests after open_update has
  // returned.
  std::optional<Connection> session;

  // Opens an update session and reads the service's first answer.
  asio::awaitable<std::optional<std::string>> open_update() {
    auto opened = co_await open_update_session(endpoint(), fast_limits());
    EXPECT_TRUE(opened.ok()) << opened.error();
    if (!opened) co_return std::nullopt;
    session.emplace(std::move(*opened));
    auto text = co_await recv_text_until(session->incoming, std::chrono::steady_clock::now() + 5s);
    // A closed session and a time-out both end as an empty result, which the callers treat as a
    // failure.
    if (text.status != RecvStatus::item) co_return std::nullopt;
    co_return std::move(*text.value);
  }
};

TEST_F(UpdateTest, TheSignedManifestAndTheInstallerBlocks) {
  // 40000 bytes make two full blocks of 15600 and a short last one of 8800, so both block sizes
  // are covered.
  Bytes installer(2 * 15600 + 8800);
  // Random content makes a repeated, swapped or shifted block show up in the comparison.
  randombytes_buf(installer.data(), installer.size());
  {
    // The inner block closes the stream, so the whole file is on disk before the server is started
    // with it.
    std::ofstream out(folder / "setup.bin", std::ios::binary);
    out.write(reinterpret_cast<const char*>(installer.data()),
              static_cast<std::streamsize>(installer.size()));
  }
  start({"--installer", (folder / "setup.bin").string(), "--installer-version", "1.2.3"});
  auto key = from_hex(server->update_key());
  ASSERT_TRUE(key && key->size() == 32);
  asio::io_context io;
  run_async(io, [&]() -> asio::awaitable<void> {
    auto text = co_await open_update();
    // The ordinary ASSERT macros leave with a plain return, which a coroutine does not allow, so
    // the CO_ forms are used in here.
    CO_ASSERT_TRUE(text);
    auto release = read_release(*text);
    CO_ASSERT_TRUE(release.ok());
    EXPECT_EQ(release->version, "1.2.3");
    EXPECT_EQ(release->size, installer.size());
    // The signature covers this exact text, rebuilt from the manifest's values: a fixed first
    // line, the version, the size (40000) and the hash, each ended by a line break. One differing
    // byte makes the check fail.
    const std::string signed_text = "Lumeko Windows x64 setup v1\n1.2.3\n" +
                                    std::to_string(installer.size()) + "\n" + release->sha256 +
                                    "\n";
    auto signature = from_hex(release->signature);
    // The verification takes bare pointers and reads 64 bytes of signature and 32 of key whatever
    // their real sizes, so both lengths are checked beforehand.
    CO_ASSERT_TRUE(signature && signature->size() == 64);
    EXPECT_EQ(crypto_sign_verify_detached(
                  signature->data(), reinterpret_cast<const unsigned char*>(signed_text.data()),
                  signed_text.size(), key->data()),
              0);
    // From the start, then resumed from the second block.
    for (std::size_t from : {std::size_t{0}, std::size_t{15600}}) {
      // A start at zero is asked for by the bare word, any other by its offset, as in "get 15600".
      WireItem get{from ? "get " + std::to_string(from) : std::string("get")};
      CO_ASSERT_TRUE(session->outgoing.try_send(get) == SendStatus::sent);
      Bytes got;
      while (from + got.size() < installer.size()) {
        auto item =
            co_await recv_item_until(session->incoming, std::chrono::steady_clock::now() + 5s);
        CO_ASSERT_TRUE(item.status == RecvStatus::item && !is_text(*item.value));
        const auto& bytes = *std::get<BinaryItem>(*item.value).bytes;
        // Each item is one leading byte and then a block, hence the minus one here and the skipped
        // byte below. From zero the blocks are 15600, 15600 and 8800 bytes long; from 15600 they
        // are 15600 and 8800.
        EXPECT_EQ(bytes.size() - 1,
                  std::min<std::size_t>(15600, installer.size() - from - got.size()));
        got.insert(got.end(), bytes.begin() + 1, bytes.end());
      }
      EXPECT_TRUE(std::equal(got.begin(), got.end(), installer.begin() + static_cast<long>(from)));
    }
    // An offset off the block boundaries is refused by closing the session.
    WireItem odd{std::string("get 100")};
    CO_ASSERT_TRUE(session->outgoing.try_send(odd) == SendStatus::sent);
    auto end = co_await recv_item_until(session->incoming, std::chrono::steady_clock::now() + 5s);
    // The status has to be closed: running into the 5 s limit would not count as a refusal.
    EXPECT_EQ(end.status, RecvStatus::closed);
  });
}

TEST_F(UpdateTest, NoInstallerMeansNone) {
  start({});
  asio::io_context io;
  run_async(io, [&]() -> asio::awaitable<void> {
    auto answer = co_await open_update();
    // The answer is an optional, so a session that gave no text at all fails here too.
    EXPECT_EQ(answer, "none");
  });
}

TEST_F(UpdateTest, TheServerKeepsItsKeysInItsStateFolder) {
  start({});
  // Both are copies, because the next start() destroys the server object that the returned
  // references point into.
  const std::string endpoint_before = endpoint(), update_key_before = server->update_key();
  start({});
  // Only the part from the '#' on is compared, since each start picks a new port.
  EXPECT_EQ(endpoint().substr(endpoint().find('#')),
            endpoint_before.substr(endpoint_before.find('#')));
  EXPECT_EQ(server->update_key(), update_key_before);
  for (const char* name : {"server.key", "update.key"}) {
    // The mask keeps just the permission bits for owner, group and others. Exactly read and write
    // for the owner must remain, so one extra bit fails the test.
    const auto perms = std::filesystem::status(folder / "state" / name).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << name;
  }
}

}  // namespace
}  // namespace lumeko
