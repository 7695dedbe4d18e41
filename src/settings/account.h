// The account section of the settings window: recovery mail, the earlier
// second factor, the password and the automatic sign-in on this computer, each
// one "account" request checked here first and answered through the session;
// and the comparison of contacts' safety codes.
//
// Every secret text of the page (passwords, codes, the mail code) is wiped
// over its whole storage before it is emptied or dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gui/context.h"
#include "session/state.h"

namespace lumeko {

// [SECTION] state

inline constexpr std::string_view account_hidden_text =
    "Управление аккаунтом скрыто в режиме стримера.";
inline constexpr std::string_view account_timeout_text =
    "Нет ответа сервера. Проверьте подключение.";
inline constexpr std::string_view account_not_sent_text = "Нет соединения";
inline constexpr std::string_view account_waiting_text = "Ждём ответ сервера…";
inline constexpr double account_reply_limit_seconds = 30.0;

// A password and a second-factor code typed in one card.
struct CredentialPair {
  std::string password, code;
};

struct AccountNote {
  std::string section;  // "password", "session", "legacy" or "mail"
  bool success = false;
  std::string text;
};

struct PendingAccount {
  std::string action;
  Instant since;
  std::uint64_t request = 0;  // the session's number of the queued request
};

// The texts wipe themselves when the page is dropped or replaced.
struct SecurityPage {
  std::optional<AccountNote> message;
  CredentialPair mail_pair, password_pair, session_pair, legacy_pair;
  std::string address, mail_code, new_password, repeat;
  std::optional<PendingAccount> pending;
  std::uint8_t mail_step = 0;  // 0 start, 1 code entry, 2 replacing, 3 unlinking
  bool contacts_open = false;

  SecurityPage() = default;
  SecurityPage(const SecurityPage&) = delete;
  SecurityPage& operator=(const SecurityPage&) = delete;
  SecurityPage(SecurityPage&& other) noexcept;
  SecurityPage& operator=(SecurityPage&& other) noexcept;
  ~SecurityPage();
};

// [SECTION] steps

// The section an action belongs to ("mail" for any unknown action).
std::string_view account_section(std::string_view action);
// The local checks of an action in their order: the first failure's text.
std::optional<std::string_view> check_account_action(const SecurityPage& page,
                                                     std::string_view action, bool factor);
// Checks, sends, and sets `pending` or the error message. While a request
// waits every action is refused silently.
void send_account_action(SecurityPage& page, SessionState& session, std::string_view action);
// Ends the wait with the reply and stores the result.
void apply_account_reply(SecurityPage& page, std::string_view action, bool success,
                         std::string_view text);
// The per-frame step before drawing: hidden mode (true: the page is wiped and
// only the hint shows), then the reply or the time-out of the pending request.
// A reply is taken only when it answers the pending request; others are
// dropped.
bool account_page_step(SecurityPage& page, SessionState& session);
// Every secret zero-filled and all texts emptied; message, pending and step
// cleared.
void wipe_security_page(SecurityPage& page);
// Whole days of automatic sign-in left, rounded up.
std::uint64_t signin_days(std::uint64_t remaining_seconds);
// The two lines of a 71-character safety code: four groups, then the rest.
std::pair<std::string, std::string> safety_code_lines(std::string_view code);
// Trimmed of blanks, tabs and line breaks.
std::string account_trim(std::string_view text);
// Zero-fills the whole storage of the text (its inline buffer too), then
// empties it.
void wipe_secret(std::string& text);

// [SECTION] page

// One frame of the section; `notice` is the settings window's footer line.
void account_page(SecurityPage& page, GuiContext& ctx, SessionState& session, std::string& notice);
void show_safety_code(GuiContext& ctx, std::string_view name, std::span<const std::uint8_t> bundle,
                      std::string& notice);

}  // namespace lumeko
