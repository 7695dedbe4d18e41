// The frame object of the program and the sign-in screen's state inside it,
// with the records that pass between the sign-in jobs and the screens.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "desktop/state.h"
#include "net/reply_slot.h"
#include "net/sign_in_jobs.h"
#include "records/card.h"
#include "records/theme.h"
#include "updater/state.h"

namespace lumeko {

using Clock = std::chrono::steady_clock;
using DeviceKey = std::array<std::uint8_t, 32>;

// A sign-in job's outcome: the signed-in connection with the account's card,
// or a user-facing text; a mail-reset job's: none for success, else the text.
using SignInOutcome = SignInReply;
using ResetOutcome = ResetReply;

// The voice room a session that ended hands to the next one.
using RejoinRoom = Rejoin;

struct PendingCredentials {
  std::string password;    // wiped
  std::string reset_code;  // wiped
  Clock::time_point opened;
};

// The sign-in card's state. Secret texts are overwritten with zeros before
// they are emptied or released.
struct LoginState {
  std::optional<ReplyReceiver<ResetOutcome>> reset_job;
  std::optional<ReplyReceiver<SignInOutcome>> sign_in_job;
  std::string factor_code;  // wiped
  std::string user_name;
  std::string password;         // wiped
  std::string password_repeat;  // wiped
  std::string reset_code;       // wiped
  std::string endpoint_text;
  std::string status_text;
  std::optional<std::string> rules_settled_for;
  std::optional<PendingCredentials> pending_credentials;
  std::optional<RejoinRoom> rejoin_room;
  bool reset_mode = false;
  bool remember = false;
  bool resume_pending = false;
  DeviceKey resume_secret{};  // never shown, never logged
  bool sign_up = false;
  bool show_password = false;
  std::uint8_t rules_page = 2;  // 2 card, 1 rules to accept, 0 rules to read

  LoginState() = default;
  LoginState(const LoginState&) = delete;
  LoginState& operator=(const LoginState&) = delete;
  LoginState(LoginState&&) = default;
  LoginState& operator=(LoginState&&) = default;
  ~LoginState();
};

inline constexpr std::uint8_t kRulesPageCard = 2, kRulesPageAccept = 1, kRulesPageRead = 0;

// The frame object: one for the whole run, touched only on the UI thread.
// Members are released in reverse order: the sign-in look, then the sign-in
// state (running jobs' replies are dropped, their results discarded), then
// the desktop (the session closes), then the tray.
struct AppState {
  bool tray = false;  // the hidden tray window exists
  std::optional<DesktopState> desktop;
  LoginState login;
  std::optional<Theme> login_effect;
  UpdaterState updater;
  Clock::time_point started;
  bool hidden = false;
  bool quitting = false;
};

}  // namespace lumeko
