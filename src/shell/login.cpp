/*
 * Checks the sign-in card's fields, starts the sign-in and reset-mail jobs, and turns their
 * replies into a status text or a session. handle_auth_reply moves the typed secrets into
 * pending_credentials, which outlive the job so that a two-factor code can be sent with the same
 * password. submit_sign_in collects the reply and either drops them, keeps them for the code step
 * or builds the session. The automatic sign-in starts there too and ends in the same reply step.
 * LoginState carries everything between calls.
 */
#include "shell/login.h"

#include <algorithm>
#include <utility>

#include "kit/edit.h"
#include "records/secret.h"
#include "records/text.h"
#include "records/user_name.h"

namespace lumeko {

// A string's destructor frees its buffer without clearing it, so these secrets are overwritten
// first.
LoginState::~LoginState() {
  wipe_text(factor_code);
  wipe_text(password);
  wipe_text(password_repeat);
  wipe_text(reset_code);
  if (pending_credentials) {
    wipe_text(pending_credentials->password);
    wipe_text(pending_credentials->reset_code);
  }
  wipe(resume_secret.data(), resume_secret.size());
}

namespace {

// The code points of Unicode's White_Space property, so a no-break space pasted with a code is
// trimmed too; the zero-width space U+200B is not among them.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

void drop_pending_credentials(LoginState& login) {
  if (!login.pending_credentials) return;
  wipe_text(login.pending_credentials->password);
  wipe_text(login.pending_credentials->reset_code);
  login.pending_credentials.reset();
}

// Moves a secret out of its field; the field is left empty and wiped.
std::string take_secret(std::string& field) {
  // A copy and a wipe, since a moved-from short string can leave its characters in the field's own
  // buffer.
  std::string out(field);
  wipe_text(field);
  return out;
}

void lower_ascii(std::string& text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

DeviceKey device_key_of(const SessionState& session) {
  DeviceKey key{};
  const auto bytes = session.connection.device_key.bytes();
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

std::size_t scalar_count(std::string_view utf8) {
  return count_chars(utf8);
}

// One pass notes the first non-blank character and the end of the last one: for " ab " begin is 1
// and end is 3. Blank or empty text fails begin < end and gives an empty view. The result points
// into `text`, which must outlive it.
std::string_view trim_blank(std::string_view text) {
  std::size_t begin = text.size(), end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = utf8_char_at(text, at);
    if (!is_white_space(c.value)) {
      begin = std::min(begin, at);
      end = at + c.bytes;
    }
    at += c.bytes;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

bool valid_factor_code(std::string_view code) {
  const std::size_t n = scalar_count(trim_blank(code));
  return n == 6 || n == 26;
}

bool valid_reset_code(std::string_view code) {
  const std::string_view t = trim_blank(code);
  // Bytes, not characters: the hex check below admits ASCII alone, so for an accepted code the two
  // counts agree.
  if (t.size() != 32) return false;
  for (char c : t)
    if (!is_hex_digit(c)) return false;
  return true;
}

bool rules_needed(LoginState& login, SignInServices& services) {
  // Acceptance is tied to the exact user name, so typing another name brings the marker lookup
  // back.
  if (login.rules_settled_for && *login.rules_settled_for == login.user_name) return false;
  if (login.rules_page == kRulesPageAccept) return true;
  if (services.rules_marker_exists(login.endpoint_text, login.user_name)) {
    login.rules_settled_for = login.user_name;
    return false;
  }
  login.rules_page = kRulesPageAccept;
  return true;
}

std::optional<std::string> handle_auth_reply(LoginState& login, SignInServices& services) {
  // The trimmed endpoint and, below, the normalised name are stored back, because the rules
  // marker, the saved sign-in and the request all take them from LoginState.
  login.endpoint_text = std::string(trim_blank(login.endpoint_text));
  if (auto error = services.endpoint_error(login.endpoint_text)) return error;
  auto name = validate_user_name(login.user_name);
  if (!name) return name.error();
  login.user_name = *name;

  // With pending credentials this submit answers the two-factor step: the first submit emptied the
  // password field, so the code is checked instead.
  if (login.pending_credentials) {
    if (!valid_factor_code(login.factor_code)) return std::string(kFactorLengthText);
  } else if (scalar_count(login.password) < 8) {
    return std::string(kPasswordLengthText);
  }
  // In the two-factor step of a sign-up both password fields are empty and compare equal, so this
  // check passes again.
  if (login.sign_up) {
    if (login.password_repeat != login.password) return std::string(kPasswordsDifferText);
  } else if (login.reset_mode && !login.pending_credentials) {
    if (!valid_reset_code(login.reset_code)) return std::string(kResetCodeText);
  }

  // Must come before any secret leaves its field: the rules page submits again after acceptance
  // and needs the form as typed.
  if (rules_needed(login, services)) return std::nullopt;

  login.reset_job.reset();
  lower_ascii(login.reset_code);
  std::string factor = take_secret(login.factor_code);
  // Filled by the first submit only; sending another code reuses the password and does not restart
  // the time in `opened`.
  if (!login.pending_credentials) {
    login.pending_credentials = PendingCredentials{take_secret(login.password),
                                                   take_secret(login.reset_code), services.now()};
  }
  login.status_text.clear();
  wipe_text(login.password_repeat);
  login.show_password = false;

  SignInRequest request{login.endpoint_text,
                        login.user_name,
                        login.pending_credentials->password,
                        std::string(trim_blank(login.pending_credentials->reset_code)),
                        std::string(trim_blank(factor)),
                        login.sign_up};
  wipe_text(factor);
  login.sign_in_job.reset();
  login.sign_in_job = services.sign_in_once(std::move(request));
  return std::nullopt;
}

void start_reset_mail(LoginState& login, std::string normalised_name, SignInServices& services) {
  login.reset_job.reset();
  login.status_text.clear();
  login.reset_job = services.send_reset_mail(login.endpoint_text, std::move(normalised_name));
}

void reopen_chat_step(LoginState& login, SessionState& session, Clock::time_point now) {
  if (!login.reopen_chat) return;
  ReopenChat& reopen = *login.reopen_chat;
  // `since` is set when a sign-in succeeds; without it, or for another user, there is nothing to
  // wait for.
  if (reopen.user != session.user_name || !reopen.since || now - *reopen.since > kReopenChatWait) {
    login.reopen_chat.reset();
    return;
  }
  if (const ChatTarget* key = find_room_key(session, reopen.room)) {
    if (!session.chat_to_open) session.chat_to_open = *key;
    login.reopen_chat.reset();
  }
}

void cancel_sign_in(LoginState& login) {
  login.sign_in_job.reset();
  drop_pending_credentials(login);
  wipe_text(login.factor_code);
}

void forget_saved_signin(LoginState& login, SignInServices& services) {
  if (!services.delete_saved_signin(login.endpoint_text))
    login.status_text = std::string(kForgetFailedText);
}

std::optional<SessionState> submit_sign_in(LoginState& login, SignInServices& services) {
  // 1. The mail-reset reply.
  if (login.reset_job) {
    ReplyPoll<ResetOutcome> r = login.reset_job->poll();
    if (r.state == ReplyState::value) {
      login.status_text = r.value->has_value() ? **r.value : std::string(kResetMailSentText);
      login.reset_job.reset();
    } else if (r.state == ReplyState::closed) {
      login.reset_job.reset();
    }
  }
  // 2. The two-factor step expires.
  if (!login.sign_in_job && login.pending_credentials &&
      services.now() - login.pending_credentials->opened >=
          std::chrono::seconds(kFactorStepSeconds)) {
    // The time runs from the first submit, not from the request for a code: after 180 s the step
    // is still open, at 181 s it closes. A running job holds the expiry back until its reply.
    drop_pending_credentials(login);
    wipe_text(login.factor_code);
    login.status_text = std::string(kFactorExpiredText);
  }
  // 3. The automatic sign-in.
  if (login.resume_pending) {
    // resume_pending stays set while the rules wait, so a poll after acceptance goes on from here;
    // clearing it below keeps later frames from starting the job again.
    if (rules_needed(login, services)) return std::nullopt;
    login.resume_pending = false;
    login.sign_in_job.reset();
    login.sign_in_job =
        services.sign_in_with_backoff(login.endpoint_text, login.user_name, login.resume_secret);
  }
  // 4. The sign-in reply.
  if (!login.sign_in_job) return std::nullopt;
  ReplyPoll<SignInOutcome> r = login.sign_in_job->poll();
  if (r.state == ReplyState::pending) return std::nullopt;
  if (r.state == ReplyState::closed || std::holds_alternative<std::string>(*r.value)) {
    login.rejoin_room.reset();
    login.reopen_chat.reset();
    login.status_text = r.state == ReplyState::closed ? std::string(kConnectionErrorText)
                                                      : std::get<std::string>(*r.value);
    if (login.status_text.empty()) login.status_text = std::string(kConnectionErrorText);
    // The exact request text leads to the code step: the credentials stay and no error is shown.
    // Another text with "код 2FA" also keeps them, so the code can be retried; other errors drop
    // them and the password must be typed again.
    if (login.status_text == kFactorRequestText) {
      login.status_text.clear();
    } else if (login.status_text.find("код 2FA") == std::string::npos) {
      drop_pending_credentials(login);
    }
    if (login.status_text.find("Сеанс истёк") != std::string::npos)
      services.delete_saved_signin(login.endpoint_text);
    login.sign_in_job.reset();
    return std::nullopt;
  }

  // Success.
  LoginResult signed_in = std::get<LoginResult>(std::move(*r.value));
  login.sign_in_job.reset();
  // Written only after success, so an acceptance followed by a failed sign-in is remembered in
  // LoginState alone.
  if (login.rules_settled_for && *login.rules_settled_for == login.user_name)
    services.write_rules_marker(login.endpoint_text, login.user_name);
  wipe_text(login.password);
  drop_pending_credentials(login);
  wipe_text(login.factor_code);
  login.reset_job.reset();
  wipe_text(login.password_repeat);
  login.sign_up = false;
  login.show_password = false;
  login.reset_mode = false;
  wipe_text(login.reset_code);

  SessionState session =
      services.start_session(login.user_name, login.endpoint_text, std::move(signed_in));
  if (login.remember) {
    if (!services.save_saved_signin(login.endpoint_text, login.user_name, device_key_of(session)))
      session.notice = std::string(kRememberFailedText);
  } else if (!services.delete_saved_signin(login.endpoint_text)) {
    // Signing in without "remember" is the user asking to forget the old one.
    session.notice = std::string(kForgetFailedText);
  }
  session.rejoin = std::move(login.rejoin_room);
  // Moving from an optional leaves it engaged, so it is emptied explicitly.
  login.rejoin_room.reset();
  if (login.reopen_chat) {
    // The wait for the room counts from this moment, not from the end of the old session.
    if (login.reopen_chat->user == login.user_name)
      login.reopen_chat->since = services.now();
    else
      login.reopen_chat.reset();
  }
  services.start_session_reader(session);
  return session;
}

}  // namespace lumeko
