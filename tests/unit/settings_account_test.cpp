// The account section without a window: the local checks and what each
// action sends, the wait for the reply with its time-out on a stepped clock,
// replies that answer an earlier request, hidden mode, the wiping of every
// secret over its whole storage, and the safety-code layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "e2e/e2e.h"
#include "records/encoding.h"
#include "session/session.h"
#include "settings/account.h"
#include "tests/support/session_fixture.h"

namespace lumeko {
namespace {

using namespace std::chrono_literals;
using testing_support::TempFolder;
using testing_support::TestClient;

// Plays a user of the account cards against a recording client: inputs are typed straight into a
// SecurityPage, send_account_action checks and queues them, and the tests read the queued request
// back. Answers take the other way, through client.apply into the session state and from there
// into the page at the next account_page_step. Between the two, page.pending marks the wait and
// page.message holds what the user is told, so these two fields tell the states apart. Time moves
// only when a test advances the client's clock.
constexpr const char* kPassword = "old-password";
// 32 hex digits with capitals only in the second half, so a confirmation that skipped the lowering
// would send ...ABCDEF and fail the comparison.
constexpr const char* kMailCode = "0123456789abcdef0123456789ABCDEF";

// The folder is declared before the client because members are built in declaration order and the
// client's constructor takes it; swapping the two would hand over a folder that does not exist
// yet. Destruction runs the other way, so the client goes first.
class AccountSection : public ::testing::Test {
 protected:
  AccountSection() : client("anna", folder) {}
  SessionState& session() { return client.state; }
  // The one account request sent since the last look, or null.
  nlohmann::json sent_request() {
    // Taking empties what was recorded, so each call sees only requests queued since the one
    // before. Two or more requests also give null, which makes a doubled send fail the comparison
    // with the expected object.
    auto sent = client.take_sent_of("account");
    if (sent.size() != 1) return nullptr;
    return sent.front();
  }
  void reply(const std::string& action) { client.apply({{"t", "account"}, {"action", action}}); }
  void refuse(const std::string& text) {
    client.apply({{"t", "error"}, {"account", true}, {"text", text}});
  }

  TempFolder folder;
  TestClient client;
  SecurityPage page;
};

// Whether every byte of a text's storage (inline buffer included) is zero.
bool storage_is_zero(const std::string& s) {
  // Emptying a string changes its length and terminator and can leave the old characters behind,
  // so the scan runs to capacity() instead of size(). The bound is inclusive because the storage
  // has one more byte for the terminator: a capacity of 15 means 16 bytes to look at.
  for (std::size_t i = 0; i <= s.capacity(); ++i)
    if (s.data()[i] != 0) return false;
  return true;
}

TEST_F(AccountSection, ChecksComeFirstAndEachActionSendsItsKeys) {
  // One row per attempt, filled by position. The six strings are what the user typed, in the order
  // password, code, address, mail code, new password and repeat; exactly one of refusal and
  // expected carries the outcome.
  struct Case {
    const char* what;
    const char* action;
    bool factor;
    std::string password, code, address, mail_code, fresh, repeat;
    const char* refusal;      // nullptr: sent
    nlohmann::json expected;  // the request when sent
  };
  const std::string cyrillic8 = "пароль12";  // 8 characters, 14 bytes
  const std::string cyr8 = "абвгдежз";       // 8 characters, 16 bytes
  // The rows sit on the edges of the rules: a code of 6 digits or 26 letters passes and one of 7
  // does not, and a mail code needs 32 hex digits, so substr(1) makes one of 31 and a leading g
  // spoils one of full length. Surrounding blanks are cut. Forgetting sends an empty factor even
  // with two-factor on, and confirming mail sends neither password nor factor.
  const Case cases[] = {
      {"7 characters", "password", false, "1234567", "", "", "", "new-pass-1", "new-pass-1",
       "Введите текущий пароль Lumeko от 8 символов", nullptr},
      {"8 Cyrillic characters",
       "forget",
       false,
       cyr8,
       "",
       "",
       "",
       "",
       "",
       nullptr,
       {{"t", "account"}, {"action", "forget"}, {"password", cyr8}, {"factor", ""}}},
      {"forget never asks for a code",
       "forget",
       true,
       kPassword,
       "",
       "",
       "",
       "",
       "",
       nullptr,
       {{"t", "account"}, {"action", "forget"}, {"password", kPassword}, {"factor", ""}}},
      {"a 6-digit code",
       "disable",
       true,
       kPassword,
       " 123456 ",
       "",
       "",
       "",
       "",
       nullptr,
       {{"t", "account"}, {"action", "disable"}, {"password", kPassword}, {"factor", "123456"}}},
      {"a 26-character recovery code",
       "disable",
       true,
       kPassword,
       "abcdefghijklmnopqrstuvwxyz",
       "",
       "",
       "",
       "",
       nullptr,
       {{"t", "account"},
        {"action", "disable"},
        {"password", kPassword},
        {"factor", "abcdefghijklmnopqrstuvwxyz"}}},
      {"a 7-character code", "disable", true, kPassword, "1234567", "", "", "", "",
       "Введите действующий код 2FA", nullptr},
      {"new password: the change",
       "password",
       false,
       kPassword,
       "",
       "",
       "",
       cyrillic8,
       cyrillic8,
       nullptr,
       {{"t", "account"},
        {"action", "password"},
        {"password", kPassword},
        {"factor", ""},
        {"new", cyrillic8}}},
      {"new password equal to the current one", "password", false, kPassword, "", "", "", kPassword,
       kPassword, "Проверьте длину и повтор нового пароля", nullptr},
      {"repeat differs", "password", false, kPassword, "", "", "", "new-pass-1", "new-pass-2",
       "Проверьте длину и повтор нового пароля", nullptr},
      {"new password of 7", "password", false, kPassword, "", "", "", "1234567", "1234567",
       "Проверьте длину и повтор нового пароля", nullptr},
      {"password with two-factor but no code", "password", true, kPassword, "", "", "",
       "new-pass-1", "new-pass-1", "Введите действующий код 2FA", nullptr},
      {"mail address trimmed",
       "email_start",
       false,
       kPassword,
       "",
       "  me@example.org ",
       "",
       "",
       "",
       nullptr,
       {{"t", "account"},
        {"action", "email_start"},
        {"password", kPassword},
        {"factor", ""},
        {"email", "me@example.org"}}},
      {"mail address without @", "email_start", false, kPassword, "", "me.example.org", "", "", "",
       "Введите адрес почты", nullptr},
      {"mail code trimmed and lowered",
       "email_confirm",
       true,
       "",
       "",
       "",
       std::string(" ") + kMailCode + "\n",
       "",
       "",
       nullptr,
       {{"t", "account"},
        {"action", "email_confirm"},
        {"confirm", "0123456789abcdef0123456789abcdef"}}},
      {"mail code of 31", "email_confirm", false, "", "", "", std::string(kMailCode).substr(1), "",
       "", "Вставьте все 32 символа кода из письма", nullptr},
      {"mail code with g", "email_confirm", false, "", "", "",
       "g" + std::string(kMailCode).substr(1), "", "", "Вставьте все 32 символа кода из письма",
       nullptr},
      {"unlinking",
       "email_remove",
       false,
       kPassword,
       "",
       "",
       "",
       "",
       "",
       nullptr,
       {{"t", "account"}, {"action", "email_remove"}, {"password", kPassword}, {"factor", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new page for each row, because a wait left by the row before would block the next send.
    page = SecurityPage{};
    session().factor = c.factor;
    std::string action = c.action;
    // The reference picks the credentials of the card that the action belongs to, with the three
    // mail actions sharing the last one. It is used again below to see whether the send emptied
    // them or left them alone.
    CredentialPair& pair = action == "forget"     ? page.session_pair
                           : action == "disable"  ? page.legacy_pair
                           : action == "password" ? page.password_pair
                                                  : page.mail_pair;
    pair = {c.password, c.code};
    page.address = c.address;
    page.mail_code = c.mail_code;
    page.new_password = c.fresh;
    page.repeat = c.repeat;
    send_account_action(page, session(), action);
    const nlohmann::json sent = sent_request();
    if (c.refusal) {
      EXPECT_TRUE(sent.is_null()) << sent;
      ASSERT_TRUE(page.message);
      EXPECT_EQ(page.message->text, c.refusal);
      EXPECT_EQ(page.message->section, account_section(action));
      EXPECT_FALSE(page.message->success);
      EXPECT_FALSE(page.pending);
      EXPECT_EQ(pair.password, c.password) << "inputs stay after a refusal";
    } else {
      // Whole objects are compared, so a surplus key such as an unneeded password fails too.
      EXPECT_EQ(sent, c.expected);
      ASSERT_TRUE(page.pending);
      EXPECT_EQ(page.pending->action, action);
      EXPECT_FALSE(page.message);
      EXPECT_TRUE(pair.password.empty() && pair.code.empty() && page.mail_code.empty() &&
                  page.new_password.empty() && page.repeat.empty());
      session().account_message.reset();  // as if answered
      apply_account_reply(page, action, true, "ok");
    }
  }
}

TEST_F(AccountSection, TheRequestIsWrittenWithItsKeysInAscendingOrder) {
  client.take_sent();  // what the session sent at its start
  page.password_pair = {kPassword, ""};
  page.new_password = page.repeat = "new\"pass\\word";
  send_account_action(page, session(), "password");
  // Read from the queue as text, because a parsed object no longer shows the key order or the
  // escapes. try_take yields the oldest item, hence the draining at the top.
  std::optional<WireItem> item;
  ASSERT_EQ(client.sent.try_take(item), TakeStatus::item);
  EXPECT_EQ(
      std::get<std::string>(*item),
      R"({"action":"password","factor":"","new":"new\"pass\\word","password":"old-password","t":"account"})");
}

TEST_F(AccountSection, OneRequestWaitsForItsReplyOrThirtySeconds) {
  page.session_pair = {kPassword, ""};
  send_account_action(page, session(), "forget");
  ASSERT_FALSE(sent_request().is_null());
  // A second click while it waits sends nothing.
  page.password_pair = {kPassword, ""};
  page.new_password = page.repeat = "new-pass-1";
  send_account_action(page, session(), "password");
  EXPECT_TRUE(client.take_sent_of("account").empty());
  // A blocked click leaves the inputs alone; the send after the time-out below relies on them
  // still being there.
  EXPECT_EQ(page.password_pair.password, kPassword);

  // The limit is exclusive: at exactly 30.000 s the wait goes on, and one more millisecond ends
  // it. The check runs in account_page_step, so the page notices nothing until that is called.
  client.clock->advance(30s);
  EXPECT_FALSE(account_page_step(page, session()));
  EXPECT_TRUE(page.pending) << "30.0 s still waits";
  client.clock->advance(1ms);
  account_page_step(page, session());
  EXPECT_FALSE(page.pending);
  ASSERT_TRUE(page.message);
  EXPECT_EQ(page.message->text, account_timeout_text);
  EXPECT_EQ(page.message->section, "session");

  // The next request goes out; the late reply to the first one arrives and
  // must not answer it.
  send_account_action(page, session(), "password");
  ASSERT_FALSE(sent_request().is_null());
  // This reply names forget while the page waits for password, so accepting it would report a
  // change of password that the server has not confirmed.
  reply("forget");
  account_page_step(page, session());
  EXPECT_TRUE(page.pending) << "the late reply answered the new request";
  EXPECT_FALSE(page.message);
  // Its own reply, an error, ends the wait.
  refuse("Неверный пароль");
  account_page_step(page, session());
  EXPECT_FALSE(page.pending);
  ASSERT_TRUE(page.message);
  // The error carried no action name, so its section has to come from the request that was
  // waiting.
  EXPECT_EQ(page.message->section, "password");
  EXPECT_FALSE(page.message->success);
  EXPECT_EQ(page.message->text, "Неверный пароль");
}

TEST_F(AccountSection, ARequestThatCannotBeQueuedKeepsTheInputs) {
  // Replacing the receiver drops the reading end of the queue, so the session's next send is
  // refused.
  client.sent = WireReceiver{};  // the connection is gone
  page.password_pair = {kPassword, ""};
  page.new_password = page.repeat = "new-pass-1";
  send_account_action(page, session(), "password");
  ASSERT_TRUE(page.message);
  EXPECT_EQ(page.message->text, account_not_sent_text);
  // A wait without a queued request would block the page for 30 s with no reply to come.
  EXPECT_FALSE(page.pending);
  EXPECT_EQ(page.password_pair.password, kPassword);
  EXPECT_EQ(page.new_password, "new-pass-1");
}

TEST_F(AccountSection, RepliesMoveTheMailSteps) {
  struct Case {
    const char* action;
    std::uint8_t step_before;
    bool success;
    std::uint8_t step_after;
    bool address_kept;
  };
  // Starting leads to step 1 and keeps the address, and its failure leaves the step where it was.
  // Confirming or unlinking ends at 0 with the address gone, while a changed password also returns
  // to 0 but keeps the address.
  for (const Case& c :
       {Case{"email_start", 0, true, 1, true}, Case{"email_start", 2, false, 2, true},
        Case{"email_confirm", 1, true, 0, false}, Case{"email_remove", 3, true, 0, false},
        Case{"password", 2, true, 0, true}}) {
    SCOPED_TRACE(c.action);
    page = SecurityPage{};
    page.mail_step = c.step_before;
    page.address = "me@example.org";
    // Filled by hand, although a real send would have emptied the pair, so that the row where the
    // reply itself clears it stands out.
    page.mail_pair = {kPassword, "123456"};
    page.mail_code = kMailCode;
    page.pending = PendingAccount{c.action, session().now(), 1};
    apply_account_reply(page, c.action, c.success, "text");
    EXPECT_FALSE(page.pending);
    EXPECT_EQ(page.mail_step, c.step_after);
    EXPECT_EQ(page.address.empty(), !c.address_kept);
    EXPECT_EQ(page.mail_code.empty(), c.success);
    // Another section's success also drops what was typed in the mail card.
    EXPECT_EQ(page.mail_pair.password.empty(), c.success && std::string(c.action) == "password");
    ASSERT_TRUE(page.message);
    EXPECT_EQ(page.message->section, account_section(c.action));
  }
}

TEST_F(AccountSection, HiddenModeWipesEveryTextOverItsWholeStorage) {
  // The two switches that hide the page are tried one at a time, since turning both on would not
  // show that each is enough.
  for (const bool sharing : {true, false}) {
    SCOPED_TRACE(sharing ? "sharing the screen" : "streamer mode");
    page = SecurityPage{};
    // A long secret lives on the heap, a short one in the string's own buffer.
    page.password_pair = {"a-long-password-beyond-the-inline-buffer", "123456"};
    page.mail_pair = {"short-pw", "abcdefghijklmnopqrstuvwxyz"};
    page.new_password = page.repeat = "another-long-new-password-on-the-heap";
    page.mail_code = kMailCode;
    page.address = "me@example.org";
    page.mail_step = 2;
    page.message = AccountNote{"mail", false, "x"};
    page.pending = PendingAccount{"email_start", session().now(), 1};
    session().account_message = AccountMessage{true, "Почта отвязана", 1};
    session().sharing_screen = sharing;
    session().settings.games.streamer = !sharing;
    // Kept to tell wiping in place from assigning a new string: freed storage could still hold the
    // password although the new string is empty.
    const char* heap = page.password_pair.password.data();
    EXPECT_TRUE(account_page_step(page, session()));
    EXPECT_EQ(page.password_pair.password.data(), heap) << "the storage was replaced, not wiped";
    for (const std::string* s :
         {&page.password_pair.password, &page.password_pair.code, &page.mail_pair.password,
          &page.mail_pair.code, &page.new_password, &page.repeat, &page.mail_code}) {
      EXPECT_TRUE(s->empty());
      EXPECT_TRUE(storage_is_zero(*s));
    }
    EXPECT_TRUE(page.address.empty());
    EXPECT_FALSE(page.message);
    EXPECT_FALSE(page.pending);
    EXPECT_EQ(page.mail_step, 0);
    EXPECT_FALSE(session().account_message);
  }
}

TEST_F(AccountSection, AQueuedRequestWipesTheSecretsItCarried) {
  page.password_pair = {"a-long-password-beyond-the-inline-buffer", ""};
  page.new_password = page.repeat = "another-long-new-password-on-the-heap";
  send_account_action(page, session(), "password");
  ASSERT_TRUE(page.pending);
  EXPECT_TRUE(storage_is_zero(page.password_pair.password));
  EXPECT_TRUE(storage_is_zero(page.new_password));
  EXPECT_TRUE(storage_is_zero(page.repeat));
}

TEST(AccountPieces, SignInDaysAndTheSafetyCode) {
  // Days round up, so one second past 86400 already counts as the second day, while 0 stays 0.
  for (auto [seconds, days] : {std::pair<std::uint64_t, std::uint64_t>{0, 0},
                               {1, 1},
                               {86400, 1},
                               {86401, 2},
                               {30 * 86400, 30}})
    EXPECT_EQ(signin_days(seconds), days) << seconds;

  const std::string code = e2e::device_code(as_bytes("age1example.0011"));
  // Eight groups of 8 digits and seven blanks between them: 8 * 8 + 7 = 71.
  ASSERT_EQ(code.size(), 71u);
  // The split falls on the blank in the middle: four groups and three blanks fill indexes 0 to 34,
  // index 35 is dropped, and the second line starts at 36.
  const auto [first, second] = safety_code_lines(code);
  EXPECT_EQ(first, code.substr(0, 35));
  EXPECT_EQ(second, code.substr(36));
  EXPECT_EQ(first.size(), 35u);
  EXPECT_EQ(second.size(), 35u);
  EXPECT_EQ(code[35], ' ');
  for (std::size_t g = 0; g < 8; ++g) {
    const std::string group = code.substr(g * 9, 8);
    EXPECT_EQ(group.find_first_not_of("0123456789ABCDEF"), std::string::npos) << group;
  }
}

TEST(AccountPieces, SectionsOfTheActions) {
  EXPECT_EQ(account_section("forget"), "session");
  EXPECT_EQ(account_section("disable"), "legacy");
  EXPECT_EQ(account_section("password"), "password");
  // Mail is the fallback and not only a match, so an unknown action lands there too.
  for (const char* a : {"email_start", "email_confirm", "email_remove", "anything"})
    EXPECT_EQ(account_section(a), "mail") << a;
}

}  // namespace
}  // namespace lumeko
