// The login and side sessions against a hand-driven server that answers what a
// case needs, including what a real server never would.
#include <nlohmann/json.hpp>
#include <thread>

#include "net/sessions_asio.h"
#include "net/sign_in_jobs.h"
#include "records/json.h"
#include "tests/support/net_loopback.h"

namespace lumeko {
namespace {

using namespace testing_support;

// What the hand-driven server does after the handshake: it gets the first
// item's bytes and may answer with frames.
using Script = std::function<asio::awaitable<void>(RawPeer&, const Bytes& first)>;

// Client and server share one io_context on the test's thread. A case first calls serve(), which
// queues the server coroutine, then runs the client with run_async, which drives both. Afterwards
// first_item holds the request as the server decrypted it, or nothing if the handshake or the read
// failed. `io` is declared before `listener` because the listener is built on it and must be
// destroyed first.
struct SessionTest : ::testing::Test {
  asio::io_context io;
  Listener listener{io};
  noise::KeyPair server = new_keys();
  NetLimits limits = fast_limits();
  std::optional<Bytes> first_item;

  Endpoint endpoint() { return endpoint_for(listener.port(), server.public_key); }
  // The same endpoint in text form, address, port, '#' and the server's public key in hex, for the
  // transfer calls that take a string.
  std::string endpoint_text() {
    return "127.0.0.1:" + std::to_string(listener.port()) + "#" + to_hex(server.public_key);
  }

  // Serves one connection with the script.
  void serve(Script script) {
    // The coroutine captures the fixture and its own copy of the script, so the caller's script
    // need not outlive serve(). It accepts one connection; each further client needs another call.
    asio::co_spawn(
        io,
        [this, script]() -> asio::awaitable<void> {
          auto accepted = co_await listener.accept();  // (not inside braces: g++ 12)
          RawPeer peer{std::move(accepted), {}};
          if (!co_await peer.handshake(server.private_key)) co_return;
          auto first = co_await peer.read_item_frame();
          if (!first) co_return;
          // Stored before the script runs, so the request can be checked even when the script
          // hangs up at once.
          first_item = *first;
          co_await script(peer, *first);
          // Keep the stream open a moment so the client reads what was sent.
          co_await peer.sees_close(300ms);
        },
        asio::detached);
  }
  static Script answer(std::string text) {
    return
        [text](RawPeer& p, const Bytes&) -> asio::awaitable<void> { co_await p.send_text(text); };
  }
  static Script hang_up() {
    // The request has been read by now, so the client loses the stream while it waits for the
    // answer and not during the handshake.
    return [](RawPeer& p, const Bytes&) -> asio::awaitable<void> {
      p.socket.close();
      co_return;
    };
  }
};

// Gives a success a text of its own, so that a case expecting a failure prints a readable mismatch
// instead of asking a good result for its error.
std::string login_failure(const Result<LoginResult>& r) {
  return r ? "(signed in)" : r.error();
}

TEST_F(SessionTest, AuthRequestIsWrittenLikeEveryRequest) {
  LoginRequest r;
  r.name = "лиса";
  r.password = "pa\"ss\\word\n";
  r.factor = "123456";
  r.create = true;
  // The order of the keys here does not matter, since nlohmann::json keeps object keys sorted. The
  // name and password bring in Cyrillic letters, a quote, a backslash and a newline, so the
  // escaping must agree with json::write as well.
  const nlohmann::json same = {
      {"t", "auth"},    {"version", 8},   {"name", r.name},     {"password", r.password},
      {"create", true}, {"recovery", ""}, {"factor", r.factor}, {"resume", false}};
  EXPECT_EQ(auth_request_text(r), json::write(same));
  // Nothing but the stored key changes here, and that turns "resume" from false to true.
  r.stored_key = noise::SecretKey{};
  EXPECT_NE(auth_request_text(r).find("\"resume\":true"), std::string::npos);
}

TEST_F(SessionTest, LoginRepliesAndTheirTexts) {
  const std::string card = R"({"display":"Лиса"})";
  // One reply and the text the user must see. A refusal's own text is passed on, except that one
  // naming the server, here in capitals, becomes a general message. Replies that cannot be
  // understood, such as bad JSON, a binary frame or an "ok" without a usable card, count as a
  // broken connection. An "activities" value that is not a boolean does not spoil the sign-in; it
  // reads as false.
  struct Case {
    const char* what;
    Script script;
    std::string expected;  // empty: signed in
    bool activities = false;
  } cases[] = {
      {"ok", answer(R"({"t":"ok","activities":true,"card":)" + card + "}"), "", true},
      {"activities not a boolean", answer(R"({"t":"ok","activities":1,"card":)" + card + "}"), "",
       false},
      {"ok without card", answer(R"({"t":"ok"})"), "Соединение прервано"},
      {"card of the wrong kind", answer(R"({"t":"ok","card":{"display":5}})"),
       "Соединение прервано"},
      {"not JSON", answer("ok"), "Соединение прервано"},
      {"refusal", answer(R"({"t":"denied","text":"Неверный пароль"})"), "Неверный пароль"},
      {"refusal mentioning the server", answer(R"({"t":"denied","text":"СЕРВЕР перегружен"})"),
       "Не удалось выполнить действие. Повторите попытку позже."},
      {"refusal without text", answer(R"({"t":"denied"})"), "Соединение прервано"},
      {"binary instead of the reply",
       [](RawPeer& p, const Bytes&) -> asio::awaitable<void> {
         // A frame starting with 0xFF is binary data, as in the chunks of a download, so it cannot
         // stand for the JSON reply.
         const std::uint8_t b[] = {0xFF, 1, 2};
         co_await p.send_frame(b);
       },
       "Соединение прервано"},
      {"closed after the handshake", hang_up(), "Соединение прервано"},
  };
  for (auto& c : cases) {
    serve(c.script);
    run_async(io, [&]() -> asio::awaitable<void> {
      LoginRequest request;
      request.endpoint = endpoint();
      request.name = "lisa";
      request.password = "secret-password";
      auto result = co_await login_session(std::move(request), limits);
      if (c.expected.empty()) {
        EXPECT_TRUE(result.ok()) << c.what << ": " << login_failure(result);
        // EXPECT_TRUE does not stop the case, so the result is tested again before it is
        // dereferenced.
        if (result) {
          EXPECT_EQ(result->card.display, "Лиса") << c.what;
          EXPECT_EQ(result->connection.activities, c.activities) << c.what;
          EXPECT_FALSE(result->connection.device_key.is_zero()) << c.what;
        }
      } else {
        EXPECT_EQ(login_failure(result), c.expected) << c.what;
      }
    });
    // Stops before the dereference below if the request did not reach the server.
    ASSERT_TRUE(first_item) << c.what;
    auto sent = json::parse(std::string(first_item->begin(), first_item->end()));
    ASSERT_TRUE(sent.ok()) << c.what;
    // The request carried no stored key, so it must not ask to resume.
    EXPECT_EQ((*sent)["resume"], false);
    EXPECT_EQ((*sent)["version"], 8);
    // Cleared so that the next case cannot pass its check with this case's request.
    first_item.reset();
  }
}

TEST_F(SessionTest, MailResetRepliesAndTheirTexts) {
  // Three failures are kept apart: valid JSON with another "t" means mail is unavailable, an
  // answer that is not JSON is a connection error, and a close without an answer asks for a server
  // update.
  struct Case {
    const char* what;
    std::string argument;
    Script script;
    std::string expected;  // empty: success
  } cases[] = {
      {"requested", "lisa", answer(R"({"t":"requested"})"), ""},
      {"empty argument keeps the blank", "", answer(R"({"t":"requested"})"), ""},
      {"other t", "lisa", answer(R"({"t":"later"})"),
       "Почта временно недоступна. Попробуйте позже."},
      {"not JSON", "lisa", answer("requested"), "Ошибка соединения"},
      {"closed without answer", "lisa", hang_up(), "Для сброса по почте обновите сервер"},
  };
  for (auto& c : cases) {
    serve(c.script);
    run_async(io, [&]() -> asio::awaitable<void> {
      auto result = co_await request_mail_reset(endpoint(), c.argument, limits);
      // Success is turned into the empty string so that one comparison covers both outcomes.
      EXPECT_EQ(result ? std::string() : result.error(), c.expected) << c.what;
    });
    ASSERT_TRUE(first_item) << c.what;
    // This request is plain text, not JSON. The blank after the tag stays even when the argument
    // is empty.
    EXPECT_EQ(std::string(first_item->begin(), first_item->end()), "lumeko-reset-v1 " + c.argument)
        << c.what;
    first_item.reset();
  }
}

// A transfer server that answers "ok" and then sends the given chunk sizes.
Script chunks(std::vector<std::size_t> sizes, bool text_instead = false) {
  return [sizes, text_instead](RawPeer& p, const Bytes&) -> asio::awaitable<void> {
    co_await p.send_text("ok");
    for (std::size_t n : sizes) {
      // In this mode the sizes merely set how many text frames are sent; their values are not
      // used.
      if (text_instead) {
        co_await p.send_text("{\"t\":\"chunk\"}");
        continue;
      }
      // One byte more than the chunk: 0xFF in front marks binary data and n bytes of content
      // follow, so a chunk of 15600 travels as 15601 bytes.
      Bytes b(n + 1, 0x33);
      b[0] = 0xFF;
      co_await p.send_frame(b);
    }
  };
}

TEST_F(SessionTest, DownloadClipChunks) {
  // Short limits, so that a case in which the server falls silent ends soon.
  SideLimits side;
  side.net = limits;
  side.clip_item = 300ms;
  side.transfer_answer = 300ms;
  // A full chunk holds 15600 bytes, so a clip of 15601 must come as 15600 and 1. The pair 15599
  // and 2 has the same sum and is still refused: the size of each chunk counts, not just the
  // total. The answer must be exactly "ok"; "OK" is taken for a refusal and shown as it stands,
  // while a refusal naming a port is replaced by the general message.
  struct Case {
    const char* what;
    std::uint64_t size;
    Script script;
    std::string expected;  // empty: the bytes arrive
  } cases[] = {
      {"one whole chunk", 15600, chunks({15600}), ""},
      {"a chunk and one byte", 15601, chunks({15600, 1}), ""},
      {"a chunk one byte short", 15601, chunks({15599, 2}), "Размер файла не совпадает"},
      {"a chunk too long", 10, chunks({11}), "Размер файла не совпадает"},
      {"a text instead of data", 10, chunks({10}, true), "Ошибка передачи"},
      {"silence after ok", 10, chunks({}), "Передача прервана"},
      {"answer in capitals", 10, answer("OK"), "OK"},
      {"refusal mentioning a port", 10, answer("tcp:47821 занят"),
       "Не удалось выполнить действие. Повторите попытку позже."},
      {"closed before the answer", 10, hang_up(), "Передача прервана"},
  };
  const noise::SecretKey device = new_keys().private_key;
  for (auto& c : cases) {
    serve(c.script);
    run_async(io, [&]() -> asio::awaitable<void> {
      TransferAuth auth;
      auth.endpoint_text = endpoint_text();
      auth.user = "lisa";
      auth.device_key = device;
      FileInfo file;
      file.id = "f1";
      file.size = c.size;
      auto result = co_await download_clip(auth, "d:lisa:sova", file, side);
      if (c.expected.empty()) {
        // gtest evaluates the streamed part only when the check fails, so error() is not called on
        // a successful result.
        EXPECT_TRUE(result.ok()) << c.what << ": " << result.error();
        if (result) {
          EXPECT_EQ(result->size(), c.size) << c.what;
        }
      } else {
        EXPECT_EQ(result ? std::string("(downloaded)") : result.error(), c.expected) << c.what;
      }
    });
    ASSERT_TRUE(first_item) << c.what;
    // The request with the user and room set, keys in ascending order.
    EXPECT_EQ(std::string(first_item->begin(), first_item->end()),
              R"({"action":"download","name":"f1","room":"d:lisa:sova","size":)" +
                  std::to_string(c.size) + R"(,"user":"lisa"})")
        << c.what;
    first_item.reset();
  }
}

TEST_F(SessionTest, ClipSizeIsCheckedBeforeConnecting) {
  // Both sides of the allowed range: an empty clip and one byte more than the maximum.
  for (std::uint64_t size : {std::uint64_t{0}, max_clip_size + 1}) {
    run_async(io, [&]() -> asio::awaitable<void> {
      TransferAuth auth;
      // This text cannot be parsed as an endpoint and no server is set up, so the size message can
      // only appear if the size is checked first.
      auth.endpoint_text = "no endpoint at all";
      FileInfo file;
      file.size = size;
      auto result = co_await download_clip(auth, "d:a:b", file);
      EXPECT_EQ(result.error(), "Проверьте размер вложения");
    });
  }
}

TEST_F(SessionTest, TransferRequestTakesTheUserAndRoomOfTheSession) {
  serve(answer("ok"));
  run_async(io, [&]() -> asio::awaitable<void> {
    TransferAuth auth;
    auth.endpoint_text = endpoint_text();
    auth.user = "lisa";
    auth.device_key = new_keys().private_key;
    nlohmann::json request = nlohmann::json::object();
    // The caller's "user" and "room" must be overwritten by auth.user and the room argument, while
    // "action" passes through untouched.
    request["user"] = "mallory";
    request["room"] = "g:other";
    request["action"] = "upload";
    SideLimits side;
    side.net = limits;
    auto opened = co_await open_transfer_timed(auth, "g:7", request, side);
    EXPECT_TRUE(opened.ok()) << opened.error();
  });
  ASSERT_TRUE(first_item);
  EXPECT_EQ(std::string(first_item->begin(), first_item->end()),
            R"({"action":"upload","room":"g:7","user":"lisa"})");
}

TEST_F(SessionTest, TransferOpeningHasItsOwnLimit) {
  // A server that accepts but never finishes the handshake.
  SideLimits side;
  side.net = limits;
  side.transfer_open = 200ms;
  // No serve() call comes before this. The listening socket lets the client connect, but nobody
  // answers its handshake, so the 200ms limit has to end the attempt.
  run_async(io, [&]() -> asio::awaitable<void> {
    TransferAuth auth;
    auth.endpoint_text = endpoint_text();
    auth.user = "lisa";
    auth.device_key = new_keys().private_key;
    auto opened = co_await open_transfer_timed(auth, "g:7", nlohmann::json::object(), side);
    EXPECT_EQ(opened.error(), "Не удалось связаться с Lumeko");
  });
}

TEST(SignInRules, BackoffScheduleAndFinalTexts) {
  // Attempts count from 1, hence pauses[n - 1]. The first goes out at once, the pause then doubles
  // up to 8, goes to 15 and stays at 20.
  const int pauses[] = {0, 1, 2, 4, 8, 15, 20, 20, 20};
  for (std::uint64_t n = 1; n <= 9; ++n)
    EXPECT_EQ(backoff_pause(n), pauses[n - 1]) << "attempt " << n;
  // A huge attempt number must stay at the cap and not overflow in the doubling.
  EXPECT_EQ(backoff_pause(1000000), 20);
  // Whether a failure ends the loop depends on the text and on the pause reached. The message
  // about another device is retried at 15 and final at 20, an expired session is final already at
  // 0, and an unreachable service is still retried at 20.
  struct Case {
    std::string text;
    int pause;
    bool final;
  } cases[] = {
      {"Сеанс истёк. Войдите снова.", 0, true},
      {std::string(not_authentic_text), 1, true},
      {"Аккаунт открыт на другом устройстве", 15, false},
      {"Аккаунт открыт на другом устройстве", 20, true},
      {"Версия устарела. Обновите приложение.", 0, true},
      {"Lumeko временно недоступен", 20, false},
      {"Не удалось связаться с Lumeko", 20, false},
      {std::string(not_authentic_text) + " ", 0, true},  // still "Обновите приложение"
  };
  for (const auto& c : cases)
    EXPECT_EQ(final_sign_in_failure(c.text, c.pause), c.final) << c.text << " at " << c.pause;
}

// The UI drops the reply while an attempt is under way and the attempt then
// ends with a text that would end the loop: the task ends without an outcome
// and without waking anybody, however seldom it looks for the cancellation.
TEST(SignInBackoff, AReplyDroppedDuringAnAttemptGetsNoOutcomeAndNoWakeUp) {
  // Steps passed between the test's thread and the server coroutine on the runtime: the server
  // sets `asked` once it has the request, the test then sets `answer`, and `served` marks the
  // coroutine's end.
  struct Shared {
    std::atomic<bool> asked{false};
    std::atomic<bool> answer{false};
    std::atomic<bool> served{false};
  };
  const auto shared = std::make_shared<Shared>();
  const noise::KeyPair server = new_keys();
  Runtime runtime{1, 1};
  asio::io_context& io = io_context_of(runtime);
  auto listener = std::make_shared<Listener>(io);
  asio::co_spawn(
      io,
      [shared, listener, key = server.private_key]() -> asio::awaitable<void> {
        auto accepted = co_await listener->accept();  // (not inside braces: g++ 12)
        RawPeer peer{std::move(accepted), {}};
        if (co_await peer.handshake(key) && co_await peer.read_item_frame()) {
          shared->asked = true;
          // Sleeping in the coroutine keeps the runtime's I/O free while the test drops the
          // receiver.
          while (!shared->answer)
            co_await sleep_for(1ms);
          co_await peer.send_text(R"({"t":"denied","text":"Сеанс истёк. Войдите снова."})");
          co_await peer.sees_close(2s);
        }
        // Set on the failure path too, so the test's last wait does not hang on a failed
        // handshake.
        shared->served = true;
      },
      asio::detached);

  SignInLimits limits;
  limits.net = fast_limits();
  limits.pause_second = 1ms;
  limits.cancel_poll = std::chrono::hours(1);  // never by looking
  // The task holds the wake-up hook, and with it this counter, while it runs.
  const auto wakes = std::make_shared<std::atomic<int>>(0);
  // Polls from the test's thread for up to 10 seconds. The state is read once more at the end, so
  // a change in the last moment still counts.
  const auto wait_for = [](const std::function<bool()>& state) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!state() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(1ms);
    return state();
  };
  {
    auto [sender, receiver] = make_reply<SignInReply>();
    const std::string endpoint =
        "127.0.0.1:" + std::to_string(listener->port()) + "#" + to_hex(server.public_key);
    // The hook owns a second reference to the counter. The receiver stays in this block and is
    // dropped at its end, after the server has seen the request and before it may answer.
    sign_in_with_backoff(
        runtime, endpoint, "lisa", {}, [w = wakes] { ++*w; }, std::move(sender), limits);
    ASSERT_TRUE(wait_for([&] { return shared->asked.load(); }));
  }
  shared->answer = true;
  // A count of 1 means the hook has been destroyed. Only then is it worth reading the counter,
  // since no later wake-up can change it.
  EXPECT_TRUE(wait_for([&] { return wakes.use_count() == 1; })) << "the task still runs";
  EXPECT_EQ(wakes->load(), 0);
  EXPECT_TRUE(wait_for([&] { return shared->served.load(); }));
}

}  // namespace
}  // namespace lumeko

namespace lumeko {
namespace {

// The last end to go takes the shared slot with it, whichever end that is.
TEST(ReplySlot, EitherEndMayGoLast) {
  {
    auto [sender, receiver] = make_reply<std::string>();
    { auto gone = std::move(receiver); }
    EXPECT_TRUE(sender.cancelled());
    // With the receiver gone, send reports that the answer was not delivered.
    EXPECT_FALSE(sender.send("late"));
  }
  {
    auto [sender, receiver] = make_reply<std::string>();
    EXPECT_TRUE(sender.send("answer"));
    auto polled = receiver.poll();
    EXPECT_EQ(polled.state, ReplyState::value);
    EXPECT_EQ(polled.value, "answer");
    // A value is handed out once; the next poll finds the reply closed.
    EXPECT_EQ(receiver.poll().state, ReplyState::closed);
  }
  {
    auto [sender, receiver] = make_reply<std::string>();
    { auto gone = std::move(sender); }
    // A sender dropped without an answer shows as closed, so the receiver does not wait for a
    // value that cannot come.
    EXPECT_EQ(receiver.poll().state, ReplyState::closed);
  }
}

// A sender is told of its receiver's drop once, by the drop itself; a sender
// that answered first, or whose receiver is gone already, keeps nothing.
TEST(ReplySlot, CancelWakeRunsOnceOnTheReceiversDrop) {
  {
    auto [sender, receiver] = make_reply<std::string>();
    int woken = 0;
    EXPECT_TRUE(sender.on_cancel([&] { ++woken; }));
    EXPECT_EQ(woken, 0);
    { auto gone = std::move(receiver); }
    // Read straight after the drop without waiting: the hook runs inside the receiver's
    // destruction.
    EXPECT_EQ(woken, 1);
    EXPECT_TRUE(sender.cancelled());
  }
  {
    auto [sender, receiver] = make_reply<std::string>();
    auto held = std::make_shared<int>(0);
    EXPECT_TRUE(sender.on_cancel([held] { ++*held; }));
    EXPECT_TRUE(sender.send("answer"));
    // Two references existed while the sender kept the hook. Send must release it at once and not
    // when the sender is destroyed.
    EXPECT_EQ(held.use_count(), 1) << "an answered sender lets go of its wake";
    { auto gone = std::move(receiver); }
    EXPECT_EQ(*held, 0);
  }
  {
    auto [sender, receiver] = make_reply<std::string>();
    { auto gone = std::move(receiver); }
    // A hook that comes too late is refused by the return value and is not run in place of that.
    EXPECT_FALSE(sender.on_cancel([] { ADD_FAILURE() << "kept after the drop"; }));
  }
}

}  // namespace
}  // namespace lumeko
