// The sign-in card's checks, the reply handling, the two-factor step and its
// expiry, the automatic sign-in and the rules check, against fake jobs.
#include <gtest/gtest.h>

#include "shell/login.h"
#include "tests/unit/shell_fake_services.h"

namespace lumeko {
namespace {

using test::FakeSignInServices;
using test::kGoodEndpoint;

// Drives the sign-in card's LoginState against fake services. handle_auth_reply checks the
// filled-in fields and returns an error text or starts a job, leaving its receiver in sign_in_job;
// submit_sign_in is then called repeatedly to poll the job and returns a session on success.
// Between those calls the tests play the server, by answering or by dropping the senders, and move
// the fake clock. A job starts only once the rules are settled for the name, by a marker or by
// rules_settled_for.
enum class Mode { sign_in, sign_up, reset, factor };

// Filled by position: the six strings share one type, so swapping two in a case still compiles and
// quietly tests another field.
struct FormCase {
  const char* what;
  Mode mode;
  std::string endpoint, user, password, repeat, reset_code, factor;
  std::optional<std::string> error;  // none: a job starts
};

LoginState form(const FormCase& c, FakeSignInServices& s) {
  LoginState l;
  l.endpoint_text = c.endpoint;
  l.user_name = c.user;
  l.password = c.password;
  l.password_repeat = c.repeat;
  l.reset_code = c.reset_code;
  l.factor_code = c.factor;
  l.sign_up = c.mode == Mode::sign_up;
  l.reset_mode = c.mode == Mode::reset;
  // The factor step has no flag of its own: holding pending_credentials is what puts the card
  // there. Stamped with the current time, the step has age zero and cannot expire during the
  // check.
  if (c.mode == Mode::factor)
    l.pending_credentials = PendingCredentials{"secret-pass", "", s.now()};
  // Without this marker a valid form would stop at the rules page and no job would start.
  s.markers.insert({std::string(kGoodEndpoint), "anna"});
  return l;
}

TEST(ShellLoginForm, ChecksInOrder) {
  const std::string ep(kGoodEndpoint);
  const std::string hex32 = "0123456789abcdef0123456789ABCDEF";
  // The odd values isolate one rule each. "пароль12" and "парольп" are both 14 bytes, so only a
  // count of characters (8 against 7) tells them apart. "g" + hex32.substr(1) is 32 long again, so
  // only the hex check can refuse it. A factor code passes at 6 or 26 characters and fails at the
  // neighbours 5 and 25.
  const FormCase cases[] = {
      {"bad endpoint first", Mode::sign_in, " nope ", "x", "", "", "", "",
       "Lumeko временно недоступен. Попробуйте позже."},
      {"endpoint is trimmed", Mode::sign_in, "  " + ep + "\n", "anna", "password1", "", "", "",
       std::nullopt},
      {"bad name", Mode::sign_in, ep, "a!", "password1", "", "", "",
       "От 3 до 24 букв, цифр, дефисов или подчёркиваний"},
      {"short password", Mode::sign_in, ep, "anna", "pass123", "", "", "",
       "Минимальная длина пароля — 8 символов"},
      {"8 Cyrillic letters pass", Mode::sign_in, ep, "anna", "пароль12", "", "", "", std::nullopt},
      {"7 Cyrillic letters (14 bytes) fail", Mode::sign_in, ep, "anna", "парольп", "", "", "",
       "Минимальная длина пароля — 8 символов"},
      {"repeat differs", Mode::sign_up, ep, "anna", "password1", "password2", "", "",
       "Пароли не совпадают"},
      {"repeat equal", Mode::sign_up, ep, "anna", "password1", "password1", "", "", std::nullopt},
      {"reset code upper case", Mode::reset, ep, "anna", "password1", "", hex32, "", std::nullopt},
      {"reset code 31", Mode::reset, ep, "anna", "password1", "", hex32.substr(1), "",
       "Введите 32 символа из письма"},
      {"reset code with g", Mode::reset, ep, "anna", "password1", "", "g" + hex32.substr(1), "",
       "Введите 32 символа из письма"},
      {"reset code trimmed", Mode::reset, ep, "anna", "password1", "", " " + hex32 + " ", "",
       std::nullopt},
      {"factor 6 with spaces", Mode::factor, ep, "anna", "", "", "", "  123456 ", std::nullopt},
      {"factor 5", Mode::factor, ep, "anna", "", "", "", "12345",
       "Введите 6 цифр или резервный код"},
      {"factor 26", Mode::factor, ep, "anna", "", "", "", std::string(26, 'k'), std::nullopt},
      {"factor 25", Mode::factor, ep, "anna", "", "", "", std::string(25, 'k'),
       "Введите 6 цифр или резервный код"},
      // Six Cyrillic letters are 12 bytes: the length counts characters.
      {"factor of 6 two-byte characters", Mode::factor, ep, "anna", "", "", "", "абвгде",
       std::nullopt},
      {"factor of 3 two-byte characters (6 bytes)", Mode::factor, ep, "anna", "", "", "", "абв",
       "Введите 6 цифр или резервный код"},
      {"factor step skips the password", Mode::factor, ep, "anna", "x", "", "", "654321",
       std::nullopt},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSignInServices s;
    LoginState l = form(c, s);
    const auto error = handle_auth_reply(l, s);
    EXPECT_EQ(error, c.error);
    // A refused form must leave no trace: no request reaches the services and no receiver stays in
    // the state.
    EXPECT_EQ(s.once_requests.size(), c.error ? 0u : 1u);
    EXPECT_EQ(l.sign_in_job.has_value(), !c.error);
  }
}

// Follows a reset from the first submit into the factor step: the values are normalised, sent,
// kept in pending_credentials and wiped from the card's own fields.
TEST(ShellLoginForm, WhatEachModeSends) {
  FakeSignInServices s;
  LoginState l;
  l.endpoint_text = kGoodEndpoint;
  s.markers.insert({std::string(kGoodEndpoint), "anna"});
  // Trimmed, stripped of the @ and lowered, this becomes "anna". The marker is stored under that
  // form, so the name has to be normalised before the rules are looked up.
  l.user_name = " @Anna ";
  l.password = "  new pass  ";
  l.reset_mode = true;
  l.reset_code = "ABCDEF0123456789ABCDEF0123456789";
  // Differs from the password without causing an error, because the repeat counts only when
  // signing up. It is still cleared below.
  l.password_repeat = "zzz";
  l.show_password = true;
  l.status_text = "old";
  ASSERT_EQ(handle_auth_reply(l, s), std::nullopt);
  ASSERT_EQ(s.once_requests.size(), 1u);
  // Read only before the next request is added, so growth of the list cannot leave this reference
  // dangling; later checks index again.
  const SignInRequest& r = s.once_requests[0];
  EXPECT_EQ(r.user_name, "anna");
  EXPECT_EQ(r.password, "  new pass  ");  // passwords go unchanged
  EXPECT_EQ(r.recovery, "abcdef0123456789abcdef0123456789");
  EXPECT_EQ(r.factor, "");
  EXPECT_FALSE(r.create);
  EXPECT_EQ(l.user_name, "anna");
  EXPECT_TRUE(l.password.empty());
  EXPECT_TRUE(l.reset_code.empty());
  EXPECT_TRUE(l.password_repeat.empty());
  EXPECT_TRUE(l.status_text.empty());
  EXPECT_FALSE(l.show_password);
  ASSERT_TRUE(l.pending_credentials);
  EXPECT_EQ(l.pending_credentials->password, "  new pass  ");

  // The server asks for the code: the second submit sends the same values again.
  s.answer(std::string(kFactorRequestText));
  // The exact request text is a prompt and not a failure: the credentials stay and no status is
  // shown.
  EXPECT_EQ(submit_sign_in(l, s), std::nullopt);
  EXPECT_TRUE(l.pending_credentials);
  EXPECT_TRUE(l.status_text.empty());
  l.factor_code = " 123456 ";
  ASSERT_EQ(handle_auth_reply(l, s), std::nullopt);
  ASSERT_EQ(s.once_requests.size(), 2u);
  // The card's password and reset code were emptied by the first submit, so these values can only
  // come from pending_credentials.
  EXPECT_EQ(s.once_requests[1].password, "  new pass  ");
  EXPECT_EQ(s.once_requests[1].recovery, "abcdef0123456789abcdef0123456789");
  EXPECT_EQ(s.once_requests[1].factor, "123456");
  EXPECT_TRUE(l.factor_code.empty());
}

struct ReplyCase {
  const char* what;
  std::optional<std::string> error;  // none: the sender goes without a value
  std::string status;
  // Whether pending_credentials survives the error, so that the user can enter another code
  // without retyping the password.
  bool keeps_factor_step;
  bool deletes_saved;
};

TEST(ShellLoginReply, FailuresEndInTheStatusLine) {
  const ReplyCase cases[] = {
      {"closed without value", std::nullopt, "Ошибка подключения", false, false},
      {"empty text", std::string(), "Ошибка подключения", false, false},
      {"exact code request", std::string(kFactorRequestText), "", true, false},
      {"other text with код 2FA", "Неверный код 2FA", "Неверный код 2FA", true, false},
      {"plain refusal", "Неверный пароль", "Неверный пароль", false, false},
      {"session expired", "Сеанс истёк, войдите снова", "Сеанс истёк, войдите снова", false, true},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSignInServices s;
    // Planted so that a deletion shows: a wrong password must leave the saved sign-in alone, an
    // expired session must remove it.
    s.saved[std::string(kGoodEndpoint)] = {"anna", {}};
    LoginState l;
    l.endpoint_text = kGoodEndpoint;
    l.user_name = "anna";
    l.password = "password1";
    l.rejoin_room = RejoinRoom{"room", s.now()};
    s.markers.insert({std::string(kGoodEndpoint), "anna"});
    ASSERT_EQ(handle_auth_reply(l, s), std::nullopt);
    EXPECT_EQ(submit_sign_in(l, s), std::nullopt);  // nothing yet
    EXPECT_TRUE(l.sign_in_job);
    // Clearing the senders destroys the sending end, which the next poll sees as closed without a
    // value.
    if (c.error)
      s.answer(*c.error);
    else
      s.sign_in_senders.clear();
    EXPECT_EQ(submit_sign_in(l, s), std::nullopt);
    EXPECT_EQ(l.status_text, c.status);
    EXPECT_EQ(l.pending_credentials.has_value(), c.keeps_factor_step);
    EXPECT_EQ(s.saved.empty(), c.deletes_saved);
    EXPECT_FALSE(l.sign_in_job);
    // The room to rejoin is dropped on every failure here, even where the factor step stays open.
    EXPECT_FALSE(l.rejoin_room);
  }
}

TEST(ShellLoginReply, SuccessResetsTheCardAndRemembers) {
  struct Case {
    const char* what;
    bool remember, save_works, delete_works, had_saved;
    // Failing to save or remove the remembered sign-in does not fail the sign-in itself; the
    // session carries this text instead.
    std::optional<std::string> notice;
    bool saved_after;
  } cases[] = {
      {"remember", true, true, true, false, std::nullopt, true},
      {"remember fails", true, false, true, false, std::string(kRememberFailedText), false},
      {"no tick deletes the older one", false, true, true, true, std::nullopt, false},
      {"no tick, removal fails", false, true, false, true, std::string(kForgetFailedText), true},
      {"no tick, nothing saved", false, true, false, false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSignInServices s;
    s.save_works = c.save_works;
    s.delete_works = c.delete_works;
    if (c.had_saved) s.saved[std::string(kGoodEndpoint)] = {"old", {}};
    LoginState l;
    l.endpoint_text = kGoodEndpoint;
    l.user_name = "anna";
    l.password = "password1";
    l.password_repeat = "password1";
    l.sign_up = true;
    l.remember = c.remember;
    l.rejoin_room = RejoinRoom{"voice", s.now()};
    ASSERT_EQ(handle_auth_reply(l, s), std::nullopt);
    // No error does not mean that a job started: here the submit stopped at the rules page. It
    // must leave the typed fields in place, since the second call below sends them.
    EXPECT_EQ(l.rules_page, kRulesPageAccept);  // no marker yet
    EXPECT_TRUE(s.once_requests.empty());
    l.rules_settled_for = l.user_name;  // "Принимаю правила Lumeko"
    l.rules_page = kRulesPageCard;
    ASSERT_EQ(handle_auth_reply(l, s), std::nullopt);
    ASSERT_EQ(s.once_requests.size(), 1u);
    EXPECT_TRUE(s.once_requests[0].create);
    s.answer_ok(9);
    auto session = submit_sign_in(l, s);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->user_name, "anna");
    EXPECT_EQ(session->notice, c.notice);
    // The room moves from the card into the session, so a later sign-in cannot rejoin it again.
    ASSERT_TRUE(session->rejoin);
    EXPECT_EQ(session->rejoin->room, "voice");
    EXPECT_FALSE(l.rejoin_room);
    EXPECT_EQ(s.saved.count(std::string(kGoodEndpoint)) != 0, c.saved_after);
    // With the tick off, an entry that remains is the older "old" one whose removal failed, so its
    // contents are not compared. The 9 is the byte given to answer_ok.
    if (c.saved_after && c.remember) {
      EXPECT_EQ(s.saved[std::string(kGoodEndpoint)].first, "anna");
      EXPECT_EQ(s.saved[std::string(kGoodEndpoint)].second[0], 9);
    }
    EXPECT_TRUE(s.markers.count({std::string(kGoodEndpoint), "anna"}));
    EXPECT_FALSE(l.sign_up);
    EXPECT_FALSE(l.pending_credentials);
    EXPECT_FALSE(l.sign_in_job);
  }
}

// The age behaves as if cut to whole seconds and compared with 180: 180.999 counts as 180 and
// stays, 181 expires. Expiry drops the credentials and the half-typed code together.
TEST(ShellLoginFactor, StepExpiresFrom181Seconds) {
  struct Case {
    double seconds;
    bool expired;
  } cases[] = {{0, false}, {180, false}, {180.999, false}, {181, true}, {600, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    FakeSignInServices s;
    LoginState l;
    const auto opened = s.now();
    l.pending_credentials = PendingCredentials{"password1", "", opened};
    l.factor_code = "12";
    s.clock = opened +
              std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(c.seconds));
    submit_sign_in(l, s);
    EXPECT_EQ(!l.pending_credentials, c.expired);
    EXPECT_EQ(l.status_text, c.expired ? std::string(kFactorExpiredText) : std::string());
    EXPECT_EQ(l.factor_code.empty(), c.expired);
  }
  // A running job holds the step open.
  FakeSignInServices s;
  LoginState l;
  l.pending_credentials = PendingCredentials{"password1", "", s.now()};
  // tx has to stay alive to the end of the test. If it were dropped, the poll would see a closed
  // reply, and that failure would clear pending_credentials whatever the clock says.
  auto [tx, rx] = make_reply<SignInOutcome>();
  l.sign_in_job = std::move(rx);
  s.clock += std::chrono::seconds(500);
  submit_sign_in(l, s);
  EXPECT_TRUE(l.pending_credentials);
}

// The automatic sign-in needs no submit from the user: polling alone starts it, through the
// backoff list and with the saved secret, once the rules are settled.
TEST(ShellLoginResume, WaitsForTheRulesThenStartsOnce) {
  FakeSignInServices s;
  LoginState l;
  l.endpoint_text = kGoodEndpoint;
  l.user_name = "anna";
  l.remember = true;
  l.resume_pending = true;
  l.resume_secret.fill(3);
  // No marker: the rules page asks first, nothing starts.
  EXPECT_EQ(submit_sign_in(l, s), std::nullopt);
  EXPECT_EQ(l.rules_page, kRulesPageAccept);
  EXPECT_TRUE(l.resume_pending);
  EXPECT_TRUE(s.backoff_requests.empty());
  EXPECT_EQ(submit_sign_in(l, s), std::nullopt);
  EXPECT_TRUE(s.backoff_requests.empty());
  // Accepted.
  l.rules_settled_for = "anna";
  l.rules_page = kRulesPageCard;
  EXPECT_EQ(submit_sign_in(l, s), std::nullopt);
  ASSERT_EQ(s.backoff_requests.size(), 1u);
  EXPECT_EQ(s.backoff_requests[0].second[0], 3);
  EXPECT_FALSE(l.resume_pending);
  // Starting cleared resume_pending, so polling while the job runs must not queue a second
  // request.
  EXPECT_EQ(submit_sign_in(l, s), std::nullopt);
  EXPECT_EQ(s.backoff_requests.size(), 1u);
  s.answer_ok(3);
  auto session = submit_sign_in(l, s);
  ASSERT_TRUE(session);
  EXPECT_TRUE(s.markers.count({std::string(kGoodEndpoint), "anna"}));
  EXPECT_TRUE(s.saved.count(std::string(kGoodEndpoint)));
}

// rules_needed also writes to the state: a marker it finds is noted in rules_settled_for,
// otherwise it opens the rules page. The note holds for one name, so changing to "boris" makes it
// look again.
TEST(ShellLoginRules, MarkerSettlesOnce) {
  FakeSignInServices s;
  LoginState l;
  l.endpoint_text = kGoodEndpoint;
  l.user_name = "anna";
  s.markers.insert({std::string(kGoodEndpoint), "anna"});
  EXPECT_FALSE(rules_needed(l, s));
  EXPECT_EQ(l.rules_settled_for, "anna");
  s.markers.clear();  // settled: not looked at again for the same name
  EXPECT_FALSE(rules_needed(l, s));
  l.user_name = "boris";
  EXPECT_TRUE(rules_needed(l, s));
  EXPECT_EQ(l.rules_page, kRulesPageAccept);
}

TEST(ShellLoginForget, FailedRemovalIsReported) {
  FakeSignInServices s;
  LoginState l;
  l.endpoint_text = kGoodEndpoint;
  s.saved[std::string(kGoodEndpoint)] = {"anna", {}};
  s.delete_works = false;
  forget_saved_signin(l, s);
  EXPECT_EQ(l.status_text, kForgetFailedText);
  s.delete_works = true;
  // Cleared by hand so that the text of the failed call cannot pass for a new report.
  l.status_text.clear();
  forget_saved_signin(l, s);
  EXPECT_TRUE(l.status_text.empty());
  forget_saved_signin(l, s);  // nothing left to remove: silent
  EXPECT_TRUE(l.status_text.empty());
}

TEST(ShellLoginReset, MailReplies) {
  struct Case {
    const char* what;
    int outcome;  // 0 success, 1 error, 2 closed
    std::string status;
  } cases[] = {{"sent", 0, std::string(kResetMailSentText)},
               {"error", 1, "Нет соединения"},
               {"closed keeps the text", 2, "before"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSignInServices s;
    LoginState l;
    l.endpoint_text = kGoodEndpoint;
    l.status_text = "before";
    start_reset_mail(l, "anna", s);
    EXPECT_TRUE(l.status_text.empty());
    // Set again after the start has cleared it, to show what the reply itself does: success and
    // error replace the text, a closed reply leaves it.
    l.status_text = "before";
    ASSERT_EQ(s.reset_requests, std::vector<std::string>{"anna"});
    submit_sign_in(l, s);
    EXPECT_TRUE(l.reset_job);
    // Here an empty optional is a delivered value meaning "no error", unlike case 2, where nothing
    // is delivered.
    if (c.outcome == 0) s.reset_senders[0].send(std::nullopt);
    if (c.outcome == 1) s.reset_senders[0].send(std::string("Нет соединения"));
    if (c.outcome == 2) s.reset_senders.clear();
    submit_sign_in(l, s);
    EXPECT_FALSE(l.reset_job);
    EXPECT_EQ(l.status_text, c.status);
  }
}

// Covers the one-shot channel under the jobs: dropping the receiver cancels the sender, and only
// the first send is accepted.
TEST(ShellReplySlot, DroppedReceiverCancels) {
  auto [tx, rx] = make_reply<int>();
  EXPECT_FALSE(tx.cancelled());
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.cancelled());
  EXPECT_FALSE(tx.send(1));
  auto [tx2, rx2] = make_reply<int>();
  EXPECT_EQ(rx2.poll().state, ReplyState::pending);
  EXPECT_TRUE(tx2.send(5));
  EXPECT_FALSE(tx2.send(6));
  auto p = rx2.poll();
  ASSERT_EQ(p.state, ReplyState::value);
  EXPECT_EQ(*p.value, 5);
  // A value is handed out once; after that the receiver reads as closed, although tx2 still
  // exists.
  EXPECT_EQ(rx2.poll().state, ReplyState::closed);
}

}  // namespace
}  // namespace lumeko
