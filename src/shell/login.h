// The logic behind the sign-in card: the checks and the start of an
// interactive sign-in, sign-up or password reset, the mail-reset request, the
// per-frame poll that starts the automatic sign-in, collects the jobs' replies,
// runs the two-factor step and turns a successful sign-in into a session, and
// the rules-acceptance check. Everything runs on the UI thread; what lies
// outside the state (clock, endpoint check, files, jobs) comes through
// SignInServices.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/app_state.h"

namespace lumeko {

// [SECTION] fixed texts

inline constexpr std::string_view kResetMailSentText = "Если почта привязана, код придёт на неё.";
inline constexpr std::string_view kFactorExpiredText = "Время истекло. Повторите вход.";
inline constexpr std::string_view kConnectionErrorText = "Ошибка подключения";
inline constexpr std::string_view kRememberFailedText =
    "Не удалось запомнить вход на этом компьютере";
inline constexpr std::string_view kFactorLengthText = "Введите 6 цифр или резервный код";
inline constexpr std::string_view kPasswordLengthText = "Минимальная длина пароля — 8 символов";
inline constexpr std::string_view kPasswordsDifferText = "Пароли не совпадают";
inline constexpr std::string_view kResetCodeText = "Введите 32 символа из письма";
// The saved sign-in could not be removed, so the next start would still sign
// in by itself.
inline constexpr std::string_view kForgetFailedText =
    "Не удалось удалить сохранённый вход с этого компьютера";
// The server's exact request for the second factor.
inline constexpr std::string_view kFactorRequestText =
    "Нужен код 2FA. Если поля нет, обновите Lumeko.";

// Whole seconds after which an unanswered two-factor step closes.
inline constexpr int kFactorStepSeconds = 181;

// [SECTION] services

struct SignInRequest {
  std::string endpoint_text;
  std::string user_name;
  std::string password;
  std::string recovery;
  std::string factor;
  bool create = false;
};

class SignInServices {
 public:
  virtual ~SignInServices() = default;
  virtual Clock::time_point now() = 0;
  // The endpoint parser's error text, or none when the text is a valid endpoint.
  virtual std::optional<std::string> endpoint_error(std::string_view endpoint_text) = 0;
  // Rules markers of (endpoint, user name) for the current rules edition.
  virtual bool rules_marker_exists(std::string_view endpoint_text, std::string_view user_name) = 0;
  virtual void write_rules_marker(std::string_view endpoint_text, std::string_view user_name) = 0;
  // The saved sign-in of the endpoint's server.
  virtual bool save_saved_signin(std::string_view endpoint_text, std::string_view user_name,
                                 const DeviceKey& secret) = 0;
  // False when a saved sign-in is still there afterwards.
  virtual bool delete_saved_signin(std::string_view endpoint_text) = 0;
  // The session of a successful sign-in: the data folder made, the
  // account's settings and identity loaded, a new key bundle published.
  virtual SessionState start_session(std::string user_name, std::string endpoint_text,
                                     LoginResult login) = 0;
  // The session reader that wakes the window, and the sign-in chime.
  virtual void start_session_reader(SessionState& session) = 0;
  // What the signed-in desktop's file and voice-note jobs run on.
  virtual FileServices desktop_file_services() { return default_file_services(); }
  // Where the signed-in desktop's screen shares come from.
  virtual std::shared_ptr<ScreenShareService> screen_share_service() {
    return unavailable_screen_share();
  }
  // Jobs: each starts a task and returns the receiving end of its reply.
  virtual ReplyReceiver<SignInOutcome> sign_in_once(SignInRequest request) = 0;
  virtual ReplyReceiver<SignInOutcome> sign_in_with_backoff(std::string endpoint_text,
                                                            std::string user_name,
                                                            const DeviceKey& device_key) = 0;
  virtual ReplyReceiver<ResetOutcome> send_reset_mail(std::string endpoint_text,
                                                      std::string user_name) = 0;
};

// [SECTION] operations

// True when the current user must accept the rules before signing in; opens
// the rules page with acceptance required when no marker is found.
bool rules_needed(LoginState& login, SignInServices& services);

// The card's submit. Returns an error text for `status_text`, or none.
std::optional<std::string> handle_auth_reply(LoginState& login, SignInServices& services);

// The card's "Получить код на почту" after the name was checked.
void start_reset_mail(LoginState& login, std::string normalised_name, SignInServices& services);

// The per-frame poll; a returned session is the start of the desktop.
std::optional<SessionState> submit_sign_in(LoginState& login, SignInServices& services);

// While a new session waits for the room of the chat that was open when the
// last one ended: once the room is listed it becomes the session's chat to
// open (the desktop opens it); after kReopenChatWait it is given up.
void reopen_chat_step(LoginState& login, SessionState& session, Clock::time_point now);

// "Отмена" of the waiting view: the job's result is discarded.
void cancel_sign_in(LoginState& login);

// Forgets the saved sign-in at the user's request (log-out, refused rules);
// a failure to remove it is put into `status_text`.
void forget_saved_signin(LoginState& login, SignInServices& services);

// The device key the session's connection was secured with.
DeviceKey device_key_of(const SessionState& session);

// Length checks of the card (pure).
std::size_t scalar_count(std::string_view utf8);
std::string_view trim_blank(std::string_view text);
bool valid_factor_code(std::string_view code);
bool valid_reset_code(std::string_view code);

}  // namespace lumeko
