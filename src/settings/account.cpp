// The account section: its checks, requests and replies, and its cards; see
// settings/account.h.
#include "settings/account.h"

#include <imgui.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <set>

#include "e2e/e2e.h"
#include "gui/paint.h"
#include "gui/text_layout.h"
#include "kit/buttons.h"
#include "kit/controls.h"
#include "kit/field.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "records/encoding.h"
#include "records/json.h"
#include "records/text.h"
#include "session/session.h"
#include "settings/view.h"
#include "ui/ui.h"

namespace lumeko {

namespace {

// Lengths are counted with count_chars and apply to the current password as well as to the new
// one.
constexpr std::size_t min_password_chars = 8;
// Counted after trimming, so line breaks pasted around the code do not matter.
constexpr std::size_t mail_code_bytes = 32;
constexpr float field_height = 43, button_height = 40, small_button_height = 36;

// The set is spelled out here, so trimming does not depend on the locale and a byte of a
// multi-byte UTF-8 character is never taken for a blank.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The pair an action reads its credentials from.
CredentialPair& pair_of(SecurityPage& page, std::string_view action) {
  // Every mail action, and any unknown one, ends at mail_pair. The names must stay in step with
  // account_section, otherwise a card would read one pair and show its result in another section.
  if (action == "forget") return page.session_pair;
  if (action == "disable") return page.legacy_pair;
  if (action == "password") return page.password_pair;
  return page.mail_pair;
}
const CredentialPair& pair_of(const SecurityPage& page, std::string_view action) {
  // The cast lets both overloads share one table of names. The other overload just selects a
  // member, and the result is const again on return.
  return pair_of(const_cast<SecurityPage&>(page), action);
}

// Both texts are wiped even when the card showed just the password field, as the sign-in card
// does.
void wipe_pair(CredentialPair& pair) {
  wipe_secret(pair.password);
  wipe_secret(pair.code);
}

// A trimmed copy that leaves nothing behind when it is wiped: the storage is
// taken at its final size before the bytes go in.
std::string trimmed_secret(std::string_view text) {
  // first and last close in on the text from both ends, and blanks inside it stay: " 12 34 " gives
  // "12 34". A text made of blanks alone gives an empty string, because the second loop stops
  // where the first one did.
  std::size_t first = 0, last = text.size();
  while (first < last && is_blank(text[first]))
    ++first;
  while (last > first && is_blank(text[last - 1]))
    --last;
  std::string out;
  // Growing during append could free a smaller buffer that still holds part of the secret. With
  // the room reserved first, the one buffer the caller wipes is the one that was used.
  out.reserve(last - first);
  out.append(text.substr(first, last - first));
  return out;
}

// Called when a field of the section is edited, so an old result does not stand beside new input.
// A note that belongs to another card stays.
void clear_message_of(SecurityPage& page, std::string_view section) {
  if (page.message && page.message->section == section) page.message.reset();
}

// The request text in ascending key order, written into storage reserved at
// its full size so that no partial copy of a secret is left behind.
struct RequestField {
  // Both members are views, so the strings behind them must stay alive and unwiped until
  // account_request_text has returned.
  std::string_view key, value;
};

// The span is sorted in place, so the caller's array comes back in key order. The password action
// goes in as t, action, password, factor, new and is written as action, factor, new, password, t.
std::string account_request_text(std::span<RequestField> fields) {
  std::sort(fields.begin(), fields.end(),
            [](const RequestField& a, const RequestField& b) { return a.key < b.key; });
  std::size_t size = 2;
  for (const RequestField& f : fields)
    size += f.key.size() * 6 + f.value.size() * 6 + 6;  // every byte escaped at worst
  std::string out;
  out.reserve(size);
  out += '{';
  bool first = true;
  for (const RequestField& f : fields) {
    // The comma goes before every field but the first, so none trails after the last one.
    if (!first) out += ',';
    first = false;
    json::append_string(out, f.key);
    out += ':';
    json::append_string(out, f.value);
  }
  out += '}';
  return out;
}

}  // namespace

// [SECTION] state

SecurityPage::SecurityPage(SecurityPage&& other) noexcept
    : message(std::move(other.message)),
      mail_pair(std::move(other.mail_pair)),
      password_pair(std::move(other.password_pair)),
      session_pair(std::move(other.session_pair)),
      legacy_pair(std::move(other.legacy_pair)),
      address(std::move(other.address)),
      mail_code(std::move(other.mail_code)),
      new_password(std::move(other.new_password)),
      repeat(std::move(other.repeat)),
      pending(std::move(other.pending)),
      mail_step(other.mail_step),
      contacts_open(other.contacts_open) {}

SecurityPage& SecurityPage::operator=(SecurityPage&& other) noexcept {
  // Without this test a self-assignment would wipe the very texts it is meant to keep.
  if (this == &other) return *this;
  // The old texts are wiped before their storage can be handed on or freed.
  wipe_security_page(*this);
  message = std::move(other.message);
  // The wipe above left this page's strings empty, so the swap hands zeroed storage to the other
  // page and takes its texts whole. A plain move assignment gives no promise about what remains in
  // the source's buffer.
  std::swap(mail_pair, other.mail_pair);
  std::swap(password_pair, other.password_pair);
  std::swap(session_pair, other.session_pair);
  std::swap(legacy_pair, other.legacy_pair);
  std::swap(address, other.address);
  std::swap(mail_code, other.mail_code);
  std::swap(new_password, other.new_password);
  std::swap(repeat, other.repeat);
  pending = std::move(other.pending);
  mail_step = other.mail_step;
  contacts_open = other.contacts_open;
  return *this;
}

// This also covers a moved-from page: a short text is copied out of the inline buffer by a move,
// and its bytes are cleared here.
SecurityPage::~SecurityPage() {
  wipe_security_page(*this);
}

// sodium_memzero is used because a compiler may drop an ordinary memset on storage that is about
// to be freed. Bytes past the current size count too, since a longer text may have stood there
// before.
void wipe_secret(std::string& text) {
  // capacity() + 1 covers the terminator and, for a short text, the whole
  // inline buffer.
  sodium_memzero(text.data(), text.capacity() + 1);
  // Zeroing leaves the size as it was, so without this the text would be a run of NUL characters.
  text.clear();
}

// Serves the destructor, the move assignment and the hidden mode. Dropping pending means that a
// reply still on its way finds no request to match. The address and the note are just emptied, and
// contacts_open keeps its value.
void wipe_security_page(SecurityPage& page) {
  for (CredentialPair* pair :
       {&page.mail_pair, &page.password_pair, &page.session_pair, &page.legacy_pair})
    wipe_pair(*pair);
  wipe_secret(page.mail_code);
  wipe_secret(page.new_password);
  wipe_secret(page.repeat);
  page.address.clear();
  page.message.reset();
  page.pending.reset();
  page.mail_step = 0;
}

// [SECTION] steps

std::string account_trim(std::string_view text) {
  return trimmed_secret(text);
}

// The returned views point at string literals, so they stay valid however long the caller keeps
// them.
std::string_view account_section(std::string_view action) {
  if (action == "forget") return "session";
  if (action == "disable") return "legacy";
  if (action == "password") return "password";
  return "mail";
}

// The checks run from the mail code to the new password and stop at the first failure. Nothing on
// the page changes, and the trimmed copies made for the tests are wiped before any return that
// follows them.
std::optional<std::string_view> check_account_action(const SecurityPage& page,
                                                     std::string_view action, bool factor) {
  const CredentialPair& pair = pair_of(page, action);
  // Confirming the address needs the mailed code alone: the password and second-factor checks
  // below leave this action out.
  if (action == "email_confirm") {
    std::string code = trimmed_secret(page.mail_code);
    const bool ok =
        code.size() == mail_code_bytes && std::all_of(code.begin(), code.end(), is_hex_digit);
    wipe_secret(code);
    if (!ok) return "Вставьте все 32 символа кода из письма";
  }
  if (action == "email_start" && account_trim(page.address).find('@') == std::string::npos)
    return "Введите адрес почты";
  // The password is measured as typed, without trimming, and it is sent the same way. Trimming it
  // here could reject or alter a password that really begins or ends with a blank.
  if (action != "email_confirm" && count_chars(pair.password) < min_password_chars)
    return "Введите текущий пароль Lumeko от 8 символов";
  // `factor` tells whether the account has a second factor. "forget" is left out because its card
  // draws no code field. For the rest, the trimmed code must be 6 or 26 characters long, and its
  // characters are not examined here.
  if (factor && action != "forget" && action != "email_confirm") {
    std::string code = trimmed_secret(pair.code);
    const bool ok = code.size() == 6 || code.size() == 26;
    wipe_secret(code);
    if (!ok) return "Введите действующий код 2FA";
  }
  // Three conditions share one message: the new password has at least 8 characters, equals its
  // repeat, and differs from the current one.
  if (action == "password" &&
      (count_chars(page.new_password) < min_password_chars || page.new_password != page.repeat ||
       page.new_password == pair.password))
    return "Проверьте длину и повтор нового пароля";
  return std::nullopt;
}

// The order matters: check, build the text, wipe the copies, send, and wipe the typed secrets once
// the session has accepted the request. A failed check or send leaves the fields filled, so the
// user can try again without retyping.
void send_account_action(SecurityPage& page, SessionState& session, std::string_view action) {
  if (page.pending) return;
  const std::string section(account_section(action));
  if (auto failure = check_account_action(page, action, session.factor)) {
    page.message = AccountNote{section, false, std::string(*failure)};
    return;
  }
  CredentialPair& pair = pair_of(page, action);
  std::string factor = trimmed_secret(pair.code);
  std::string confirm = trimmed_secret(page.mail_code);
  // The check accepts both cases, and the request carries lower case: "AB12" becomes "ab12".
  for (char& c : confirm)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  const std::string address = account_trim(page.address);
  // Five is the most an action fills: t, action, password, factor and one of email or new. A
  // further field for one of those actions needs a larger array.
  std::array<RequestField, 5> storage;
  std::size_t n = 0;
  storage[n++] = {"t", "account"};
  storage[n++] = {"action", action};
  if (action == "email_confirm") {
    storage[n++] = {"confirm", confirm};
  } else {
    storage[n++] = {"password", pair.password};
    // The factor is sent even when it is empty, as it is for "forget", whose card never fills the
    // code.
    storage[n++] = {"factor", factor};
    if (action == "email_start") storage[n++] = {"email", address};
    if (action == "password") storage[n++] = {"new", page.new_password};
  }
  // The fields still view factor and confirm, so those two can be wiped only after this call.
  std::string text = account_request_text(std::span(storage.data(), n));
  wipe_secret(factor);
  wipe_secret(confirm);
  const auto request = send_account_request(session, std::move(text));
  // No request number means nothing was queued. Pending stays unset, so the cards remain usable
  // and the note appears in the action's own section.
  if (!request) {
    page.message = AccountNote{section, false, std::string(account_not_sent_text)};
    return;
  }
  // From here on the secrets are gone from the page, so a refusal or time-out means typing them
  // again.
  wipe_pair(pair);
  wipe_secret(page.mail_code);
  wipe_secret(page.new_password);
  wipe_secret(page.repeat);
  // The trimmed form is kept because the code entry step shows this address to the user.
  if (action == "email_start") page.address = address;
  // The number ties the coming reply to this request, and the time starts the 30-second limit in
  // account_page_step.
  page.pending = PendingAccount{std::string(action), session.now(), *request};
  // A stale reply must not answer this request.
  session.account_message.reset();
  page.message.reset();
}

// Called for real replies and, with success false, for the time-out. A failure leaves mail_step
// alone, so the user stays on the form that sent the request.
void apply_account_reply(SecurityPage& page, std::string_view action, bool success,
                         std::string_view text) {
  page.pending.reset();
  if (success) {
    if (action == "email_start") {
      // The letter is on its way, so the mail card moves on to code entry. The address stays,
      // since that step names it.
      page.mail_step = 1;
    } else if (action == "email_confirm" || action == "email_remove") {
      page.mail_step = 0;
      page.address.clear();
    } else {
      // After a successful password change, "disable" or "forget", a half-finished mail form
      // returns to its start and loses its password and code.
      page.mail_step = 0;
      wipe_pair(page.mail_pair);
    }
    wipe_secret(page.mail_code);
  }
  page.message = AccountNote{std::string(account_section(action)), success, std::string(text)};
}

bool account_page_step(SecurityPage& page, SessionState& session) {
  // Checked before anything else, so the secrets are wiped in the first frame after sharing or
  // streamer mode begins, even while a request waits.
  if (session.sharing_screen || session.settings.games.streamer) {
    wipe_security_page(page);
    session.account_message.reset();
    return true;
  }
  // With nothing pending a reply stays in the session, and send_account_action clears it before
  // the next wait.
  if (!page.pending) return false;
  // Moving out of an optional leaves it engaged, so the reset below is what really takes the reply
  // from the session.
  if (auto reply = std::move(session.account_message)) {
    session.account_message.reset();
    // Only the reply to this request ends the wait; a late one to a request
    // that timed out is dropped.
    if (reply->request == page.pending->request) {
      // Copied because apply_account_reply resets page.pending first, and a view into it would
      // then dangle.
      const std::string action = page.pending->action;
      apply_account_reply(page, action, reply->success, reply->text);
      return false;
    }
  }
  const double waited = std::chrono::duration<double>(session.now() - page.pending->since).count();
  // Reached also when a reply with another number was just dropped. Exactly 30 seconds still
  // waits.
  if (waited > account_reply_limit_seconds) {
    // Copied for the same reason as above: the action's text lives inside page.pending.
    const std::string action = page.pending->action;
    apply_account_reply(page, action, false, account_timeout_text);
  }
  return false;
}

std::uint64_t signin_days(std::uint64_t remaining_seconds) {
  // Adding a day less one second rounds up: 0 gives 0, 1 and 86400 give 1, 86401 gives 2. Zero
  // days therefore means no time left at all, which signin_card relies on.
  return (remaining_seconds + 86399) / 86400;
}

std::pair<std::string, std::string> safety_code_lines(std::string_view code) {
  // A 71-character code splits into characters 0 to 34 and 36 to 70; the separator at 35 is
  // dropped, as the line break takes its place. With 36 characters or fewer the second line is
  // empty, and this test also keeps substr(36) from throwing.
  if (code.size() <= 36) return {std::string(code.substr(0, 35)), {}};
  return {std::string(code.substr(0, 35)), std::string(code.substr(36))};
}

// [SECTION] page

namespace {

float label_width(GuiContext& ctx, std::string_view label, float size) {
  return layout_line(ctx, label, text_font(size, true)).size.x;
}

bool card_button(GuiContext& ctx, std::string_view id, std::string_view label,
                 std::string_view icon, bool primary, float height) {
  // The padding is 44 points, or 70 with an icon, and the card's width is the limit. A label 100
  // points wide gives a button of 144 or 170.
  const float w = std::min(kit::available_width(),
                           label_width(ctx, label, 15) + (icon.empty() ? 44.0f : 70.0f));
  return button(ctx, kit::take_rect({w, height}), id, label, icon, primary);
}

// The text is laid out before any room is taken, because its height is known only once it has been
// wrapped to the available width.
void wrapped_label(GuiContext& ctx, std::string_view text, Color color, const FontChoice& font) {
  LayoutJob job;
  job.append(text, {font, color});
  job.wrap.max_width = kit::available_width();
  const Galley g = layout_text(ctx, job);
  const Rect r = kit::take_rect({kit::available_width(), g.size.y});
  kit::sense_nothing(r);
  paint_galley(window_painter(ctx), {r.left, r.top}, g, color);
}

bool secret_field(GuiContext& ctx, std::string_view id, std::string& text, std::string_view hint,
                  std::string_view icon, bool hidden) {
  const Rect r = kit::take_rect({kit::available_width(), field_height});
  return text_field(ctx, r, id, text, hint, icon, hidden).changed;
}

void status_line(SecurityPage& page, GuiContext& ctx, std::string_view section) {
  // Waiting takes precedence over a note and shows just in the section whose action was sent.
  if (page.pending && account_section(page.pending->action) == section) {
    hint_text(ctx, account_waiting_text);
    // The time-out is noticed only when a frame runs, so a repaint is asked for even if the user
    // touches nothing.
    request_repaint_after(ctx, 1.0);
    return;
  }
  if (!page.message || page.message->section != section) return;
  const bool light = is_light_theme();
  const Color color = page.message->success ? (light ? rgb(4, 119, 89) : rgb(86, 214, 167))
                                            : (light ? rgb(188, 47, 74) : rgb(255, 123, 136));
  wrapped_label(ctx, page.message->text, color, text_font(14, false));
}

bool credential_inputs(GuiContext& ctx, std::string_view section, CredentialPair& pair,
                       bool factor) {
  // The field ids "current" and "legacy-factor" repeat in several cards, and the section on the id
  // stack keeps them apart. The view has no promised terminator, hence the begin and end form.
  ImGui::PushID(section.data(), section.data() + section.size());
  // The results are joined with |= and not ||, so the second field is drawn even in a frame where
  // the first one changed.
  bool changed = secret_field(ctx, "current", pair.password, "Текущий пароль Lumeko", "lock", true);
  if (factor)
    changed |= secret_field(ctx, "legacy-factor", pair.code, "Код действующей 2FA", "lock", true);
  ImGui::PopID();
  return changed;
}

void password_card(SecurityPage& page, GuiContext& ctx, SessionState& session) {
  section_title(ctx, "Смена пароля");
  bool changed = credential_inputs(ctx, "password", page.password_pair, session.factor);
  changed |= secret_field(ctx, "new-password", page.new_password, "Новый пароль от 8 символов",
                          "lock", true);
  changed |= secret_field(ctx, "repeat-new", page.repeat, "Повторите новый пароль", "lock", true);
  // Runs before status_line, so an outdated note disappears in the same frame as the edit.
  if (changed) clear_message_of(page, "password");
  status_line(page, ctx, "password");
  if (card_button(ctx, "password", "Сменить пароль", "lock", false, button_height))
    send_account_action(page, session, "password");
}

void signin_card(SecurityPage& page, GuiContext& ctx, SessionState& session) {
  section_title(ctx, "Вход на этом компьютере");
  const std::uint64_t days = signin_days(session.remaining);
  if (days == 0) {
    hint_text(ctx, "Автоматический вход отключён.");
    status_line(page, ctx, "session");
    return;
  }
  hint_text(ctx, "Автоматический вход включён ещё на " + std::to_string(days) + " дн.");
  // No code field is asked for, which matches check_account_action skipping the factor for
  // "forget".
  if (credential_inputs(ctx, "session", page.session_pair, false))
    clear_message_of(page, "session");
  status_line(page, ctx, "session");
  if (card_button(ctx, "forget", "Отключить повторный вход", "lock", false, button_height))
    send_account_action(page, session, "forget");
}

void legacy_card(SecurityPage& page, GuiContext& ctx, SessionState& session) {
  section_title(ctx, "Ранее подключённая защита");
  hint_text(ctx,
            "Для отключения введите пароль Lumeko и действующий код. Повторно подключить "
            "приложение будет нельзя.");
  // The code field is always present here, because account_page draws this card only while
  // session.factor is set.
  if (credential_inputs(ctx, "legacy", page.legacy_pair, true)) clear_message_of(page, "legacy");
  status_line(page, ctx, "legacy");
  if (card_button(ctx, "disable", "Отключить прежнюю 2FA", "lock", false, button_height))
    send_account_action(page, session, "disable");
}

// What is drawn follows from mail_step and from whether an address is confirmed. Step 0 is the
// summary with a confirmed address and the address form without one; step 2 is the same form for a
// replacement, 1 the code entry and 3 the unlinking. The first three layouts return early, so the
// shared form below handles the rest.
void recovery_mail_section(SecurityPage& page, GuiContext& ctx, SessionState& session) {
  section_title(ctx, "Почта для сброса пароля");
  const bool confirmed = !session.email.empty();
  if (!confirmed && !session.mail_enabled) {
    hint_text(ctx, "Отправка писем временно недоступна.");
    return;
  }
  if (confirmed && page.mail_step == 0) {
    hint_text(ctx, "Подтверждена почта " + session.email);
    status_line(page, ctx, "mail");
    if (session.mail_enabled &&
        card_button(ctx, "replace-mail", "Изменить адрес", "pencil", false, button_height)) {
      // Just the step changes here; the new form is drawn on the next frame because this branch
      // returns.
      page.mail_step = 2;
      clear_message_of(page, "mail");
    }
    if (card_button(ctx, "remove-mail", "Отвязать почту", "", false, small_button_height)) {
      page.mail_step = 3;
      clear_message_of(page, "mail");
    }
    return;
  }
  if (page.mail_step == 1) {
    hint_text(ctx, "Шаг 2 из 2 · Вставьте код из письма для " + page.address + ".");
    if (secret_field(ctx, "mail-confirm", page.mail_code, "Код из письма", "lock", true))
      clear_message_of(page, "mail");
    status_line(page, ctx, "mail");
    if (card_button(ctx, "email-confirm", "Подтвердить почту", "tick", true, button_height))
      send_account_action(page, session, "email_confirm");
    if (card_button(ctx, "reset-mail", "Изменить адрес или запросить письмо снова", "back", false,
                    small_button_height)) {
      // Both values lead back to the address form: with a confirmed address step 0 would show the
      // summary instead. The typed address is kept for correction or for another letter.
      page.mail_step = confirmed ? 2 : 0;
      wipe_secret(page.mail_code);
      clear_message_of(page, "mail");
    }
    return;
  }
  if (page.mail_step == 3) {
    hint_text(ctx, "Без привязанной почты вы не сможете восстановить забытый пароль.");
  } else {
    hint_text(ctx, "Шаг 1 из 2 · Укажите адрес и введите пароль от аккаунта Lumeko.");
    if (secret_field(ctx, "email", page.address, "Адрес почты", "user", false))
      clear_message_of(page, "mail");
  }
  if (credential_inputs(ctx, "mail", page.mail_pair, session.factor))
    clear_message_of(page, "mail");
  status_line(page, ctx, "mail");
  if (page.mail_step == 3) {
    if (card_button(ctx, "email-remove", "Подтвердить отвязку", "", false, button_height))
      send_account_action(page, session, "email_remove");
  } else if (card_button(ctx, "email-start", "Получить письмо", "send", true, button_height)) {
    send_account_action(page, session, "email_start");
  }
  // Steps 2 and 3 alone get here with a nonzero value. Going back drops the password and code but
  // keeps the typed address.
  if (page.mail_step != 0 &&
      card_button(ctx, "mail-cancel", "Назад", "back", false, small_button_height)) {
    wipe_pair(page.mail_pair);
    page.mail_step = 0;
    clear_message_of(page, "mail");
  }
}

void separator(float spacing) {
  ImGui::Dummy(ImVec2(1, spacing));
  const Rect r = kit::take_rect({kit::available_width(), 1});
  kit::sense_nothing(r);
  fill_rect(window_painter(*current_context()), r, 0, divider_color());
  ImGui::Dummy(ImVec2(1, spacing));
}

void contacts_card(GuiContext& ctx, SessionState& session, std::string& notice) {
  // A closed header ends the work here, so no codes are computed for contacts that are not on
  // view.
  if (!ImGui::CollapsingHeader("Сверка контактов")) return;
  hint_text(ctx,
            "Сравните коды лично или по другому каналу. Подтверждайте смену устройства только "
            "после сверки.");
  // The dereference relies on account_page drawing this card only when the session has an
  // identity.
  e2e::Identity& identity = *session.identity;
  show_safety_code(ctx, session.user_name, as_bytes(identity.bundle), notice);
  // Shared by all rooms, so a contact met in several of them is listed once.
  std::set<std::string> shown;
  for (const ChatTarget& key : session.room_list) {
    auto room = session.rooms.find(key);
    if (room == session.rooms.end()) continue;
    const std::vector<Member>& members = room->second.members;
    ImGui::PushID(key.room.c_str());
    // The roster block appears for groups only, and only when check_group_roster returns a true
    // value; other rooms go straight to their members.
    if (key.group && check_group_roster(identity, key.room, members)) {
      separator(6);
      wrapped_label(ctx, "Группа «" + key.name + "»", text_color(), text_font(14, true));
      std::string names;
      for (const Member& m : members)
        names += (names.empty() ? "" : ", ") + m.name;
      wrapped_label(ctx, names, secondary_text_color(), text_font(13, false));
      if (card_button(ctx, "roster", "Подтвердить состав группы", "", false, small_button_height))
        if (auto failure = e2e::pin_group_roster(identity, key.room, members))
          notice = std::string(*failure);
    }
    for (const Member& m : members) {
      // The order of the tests matters: a name is recorded only after its bundle is known to be
      // present. A member without a bundle in one room can thus still be listed from a later room
      // that has it.
      if (m.name == session.user_name || m.bundle.empty() || !shown.insert(m.name).second) continue;
      ImGui::PushID(m.name.c_str());
      separator(6);
      show_safety_code(ctx, m.name, as_bytes(m.bundle), notice);
      // The code is shown for every listed contact, and the confirming button just for those where
      // check_pinned_key reports something.
      if (e2e::check_pinned_key(identity, m) &&
          card_button(ctx, "accept", "Я сверил код. Подтвердить устройство", "", false,
                      small_button_height))
        if (auto failure = e2e::accept_contact_key(identity, m)) notice = std::string(*failure);
      ImGui::PopID();
    }
    ImGui::PopID();
  }
}

}  // namespace

void show_safety_code(GuiContext& ctx, std::string_view name, std::span<const std::uint8_t> bundle,
                      std::string& notice) {
  const std::string code = e2e::device_code(bundle);
  const Rect line = kit::take_rect({kit::available_width(), 28});
  kit::sense_nothing(line);
  const Painter p = window_painter(ctx);
  // The label ends at right - 170 and the button starts at right - 160, which leaves ten points
  // between them.
  paint_label(p, {line.left, line.top, line.right - 170, line.bottom}, "@" + std::string(name), 14,
              text_color(), true);
  // The button id "copy-code" is the same for every contact, so the name makes it unique.
  ImGui::PushID(name.data(), name.data() + name.size());
  if (button(ctx, {line.right - 160, line.top, line.right, line.bottom}, "copy-code",
             "Скопировать код", "", false)) {
    ImGui::SetClipboardText(code.c_str());
    notice = "Код скопирован";
  }
  ImGui::PopID();
  const auto [first, second] = safety_code_lines(code);
  FontChoice mono{13, std::string(kMonospaceFamily)};
  wrapped_label(ctx, first + "\n" + second, secondary_text_color(), mono);
}

void account_page(SecurityPage& page, GuiContext& ctx, SessionState& session, std::string& notice) {
  // Must come before any drawing: it may wipe the page, and it applies a reply that the cards
  // should show in this same frame.
  if (account_page_step(page, session)) {
    hint_text(ctx, account_hidden_text);
    return;
  }
  // While a request waits, the four account cards are greyed out and take no input. The rules and
  // the contacts below lie outside this block and stay usable.
  ImGui::BeginDisabled(page.pending.has_value());
  settings_card(ctx, "mail-card", [&] { recovery_mail_section(page, ctx, session); });
  if (session.factor) settings_card(ctx, "legacy-card", [&] { legacy_card(page, ctx, session); });
  settings_card(ctx, "password-card", [&] { password_card(page, ctx, session); });
  settings_card(ctx, "signin-card", [&] { signin_card(page, ctx, session); });
  ImGui::EndDisabled();
  rules_card(ctx);
  if (session.identity)
    settings_card(ctx, "contacts-card", [&] { contacts_card(ctx, session, notice); });
}

}  // namespace lumeko
