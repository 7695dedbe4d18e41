// The test server's account security and group moderation; see
// account_security.h.
#include "tests/server/account_security.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <thread>

#include "records/encoding.h"
#include "records/text.h"

namespace lumeko::test_server {

namespace {

constexpr auto mail_code_life = std::chrono::minutes(10);
// 30 * 86400 = 2592000 seconds.
constexpr std::uint64_t signin_seconds = 30 * 86400;  // automatic sign-in of a device
constexpr std::size_t min_password_chars = 8;
constexpr std::size_t max_channel_chars = 24;

namespace text {
constexpr const char* wrong_password = "Неверный пароль";
constexpr const char* factor_wrong = "Неверный код 2FA";
constexpr const char* short_password = "Минимальная длина пароля — 8 символов";
constexpr const char* no_address = "Введите адрес почты";
constexpr const char* mail_code_wrong = "Неверный или устаревший код из письма";
constexpr const char* no_mail = "Почта не привязана";
constexpr const char* unknown = "Неизвестное действие";
constexpr const char* no_right = "Нет прав на это действие";
constexpr const char* bad_channel = "Введите название канала до 24 символов";
}  // namespace text

// A missing key and a value of another type both give an empty string, so handlers need no type
// checks of their own; an empty action, for instance, ends as an unknown one.
std::string text_of(const nlohmann::json& m, const char* key) {
  auto it = m.find(key);
  return it != m.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Covers the capacity and not just the size, since a longer earlier value can leave bytes past the
// end. It has to come before clear, which only resets the length.
void wipe(std::string& s) {
  sodium_memzero(s.data(), s.capacity());
  s.clear();
}

// For "  a b " the first kept index is 2 and the last is 4, so 4 - 2 + 1 = 3 characters remain.
// Text made only of blanks gives an empty string.
std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1));
}

// An empty secret matches nothing, not even another empty one. The sizes are compared first
// because sodium_memcmp needs equal lengths; it then takes the same time wherever the bytes
// differ.
bool same_secret(const std::string& a, const std::string& b) {
  return !a.empty() && a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

void print_line(const std::string& line) {
  // Output to a pipe is buffered in blocks, so without the flush a process that waits for this
  // line would not see it in time.
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// The recovery mail being linked: the address and the code of its letter.
struct MailPending {
  std::string address, code;
  std::chrono::system_clock::time_point expires{};
};

// Reads the account, so the caller holds the server's lock. The second factor counts as on while
// either the secret or a recovery code is left. The remaining time is the full period whenever a
// device is remembered; no countdown is kept here.
AccountFlags flags_of(const Server& server, const Account& account) {
  AccountFlags f;
  f.factor = !account.factor_secret.empty() || !account.recovery_codes.empty();
  f.mail_enabled = server.options.state.has_value();
  f.email = account.email;
  f.remaining = account.devices.empty() ? 0 : signin_seconds;
  return f;
}

// Copies the account's flags into the book and sends the privacy message.
// Takes the two locks one after the other, never together.
void publish_flags(Server& server, const std::string& user) {
  AccountFlags flags;
  {
    std::lock_guard lock(server.mutex);
    auto found = server.accounts.find(user);
    if (found == server.accounts.end()) return;
    flags = flags_of(server, found->second);
  }
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  // Stored before the message is built, because privacy_message is given only the book and the
  // user's name.
  book.account_flags[user] = flags;
  send_to_user(book, user, privacy_message(book, user));
}

// [SECTION] account requests

struct AccountRequest {
  std::string action, password, factor, email, confirm, fresh;
  // Wiping in the destructor covers every way out of the handler, refusals included.
  ~AccountRequest() {
    wipe(password);
    wipe(factor);
    wipe(confirm);
    wipe(fresh);
  }
};

// Checks and carries out one request under the server's lock; the refusal
// text, or empty on success.
std::string carry_out(Server& server, const std::string& user, const noise::PublicKey& device,
                      AccountRequest& r, std::map<std::string, MailPending>& mails) {
  std::lock_guard lock(server.mutex);
  auto found = server.accounts.find(user);
  // An unknown user gets the same text as a wrong password.
  if (found == server.accounts.end()) return text::wrong_password;
  Account& account = found->second;
  // The chain of actions further down has no final else, so a name added here without a branch
  // there would do nothing and still report success. A new action needs both.
  const bool known = r.action == "password" || r.action == "forget" || r.action == "disable" ||
                     r.action == "email_start" || r.action == "email_confirm" ||
                     r.action == "email_remove";
  if (!known) return text::unknown;
  // Needs the code from the letter instead of the password, which email_start has already checked.
  // The code stops working at the very moment of expiry, and a refusal leaves the pending entry as
  // it was.
  if (r.action == "email_confirm") {
    auto pending = mails.find(user);
    if (pending == mails.end() || std::chrono::system_clock::now() >= pending->second.expires ||
        !same_secret(pending->second.code, r.confirm))
      return text::mail_code_wrong;
    // The address comes from the pending entry and not from this request, so the one that gets
    // linked is the one the letter was written for.
    account.email = pending->second.address;
    wipe(pending->second.code);
    mails.erase(pending);
    return {};
  }
  if (!password_matches(account.password_hash, r.password)) return text::wrong_password;
  // Same test as in flags_of. Forgetting the device is exempt from the second factor, but it has
  // already passed the password check above.
  const bool has_factor = !account.factor_secret.empty() || !account.recovery_codes.empty();
  if (has_factor && r.action != "forget" && !accept_factor(account, r.factor))
    return text::factor_wrong;
  if (r.action == "password") {
    // Checked before the hash is replaced, so a refused password leaves the old one and the
    // remembered devices untouched.
    if (count_chars(r.fresh) < min_password_chars) return text::short_password;
    account.password_hash = hash_password(r.fresh);
    // Only the device that changed it may still resume.
    std::erase_if(account.devices, [&](const noise::PublicKey& k) { return k != device; });
  } else if (r.action == "forget") {
    // Only the device that sent the request is forgotten; the user's others stay remembered.
    account.devices.erase(device);
  } else if (r.action == "disable") {
    // clear alone would leave the secret's bytes in the buffer, so they are zeroed first.
    sodium_memzero(account.factor_secret.data(), account.factor_secret.size());
    account.factor_secret.clear();
    account.recovery_codes.clear();
  } else if (r.action == "email_start") {
    const std::string address = trimmed(r.email);
    if (address.find('@') == std::string::npos) return text::no_address;
    std::array<std::uint8_t, 16> random{};
    randombytes_buf(random.data(), random.size());
    // Each user has one pending entry, so a second request overwrites the first and the code of
    // the earlier letter stops working. The 16 random bytes become a code of 32 hex digits.
    MailPending& pending = mails[user];
    pending.address = address;
    pending.code = to_hex(random);
    pending.expires = std::chrono::system_clock::now() + mail_code_life;
    post_mail(server, user,
              "To: " + address + "\nКод подтверждения почты Lumeko: " + pending.code + "\n");
  } else if (r.action == "email_remove") {
    if (account.email.empty()) return text::no_mail;
    account.email.clear();
  }
  // Refusals have returned by now, so a rejected request does not get this far.
  save_devices(server);
  return {};
}

struct AccountDesk {
  std::mutex mutex;  // guards `mails`; taken before the server's
  std::map<std::string, MailPending> mails;
};

AccountDesk& desk() {
  // One desk for the program: the test server serves one state folder.
  static AccountDesk d;
  return d;
}

void on_account(SignedIn& s, const nlohmann::json& m) {
  AccountRequest r;
  r.action = text_of(m, "action");
  r.password = text_of(m, "password");
  r.factor = text_of(m, "factor");
  r.email = text_of(m, "email");
  r.confirm = text_of(m, "confirm");
  r.fresh = text_of(m, "new");
  const std::string& user = s.session->user;
  std::string refusal;
  {
    // Held for the whole request because carry_out reads and changes the pending mails. Both locks
    // are free again before the reply and before publish_flags, which takes the server's lock
    // itself.
    std::lock_guard lock(desk().mutex);
    refusal = carry_out(s.server, user, s.session->device, r, desk().mails);
  }
  if (!refusal.empty()) {
    // Names the user and the action but prints none of the secrets in the request.
    print_line("account " + user + " " + r.action + " refused");
    reply(s.connection, {{"t", "error"}, {"account", true}, {"text", refusal}});
    return;
  }
  print_line("account " + user + " " + r.action);
  reply(s.connection, {{"t", "account"}, {"action", r.action}});
  publish_flags(s.server, user);
}

// [SECTION] moderation

bool listed(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Erasing first means a name is never listed twice, and switching off a name that is not listed
// does nothing.
void set_listed(std::vector<std::string>& list, const std::string& name, bool on) {
  std::erase(list, name);
  if (on) list.push_back(name);
}

std::string fresh_invite() {
  std::array<std::uint8_t, 8> random{};
  randombytes_buf(random.data(), random.size());
  return to_hex(random);
}

// The refusal text, or empty when the request was carried out.
std::string moderate(ChatBook& book, ChatRoom& room, const std::string& user,
                     const nlohmann::json& m, const std::string& action) {
  // The owner has every moderator right without being in the list of moderators. The caller holds
  // the book's lock throughout.
  const bool owner = room.owner == user;
  const bool moderator = owner || listed(room.rules.mods, user);
  if (!moderator) return text::no_right;
  const std::string name = text_of(m, "name");
  const bool on = m.value("on", false);
  const auto ch_value = m.find("ch");
  // A missing, negative or non-numeric channel becomes the channel count, one past the last index.
  // With two channels that is 2, which the range checks of "announce" and "rename" refuse.
  const std::uint64_t ch = ch_value != m.end() && ch_value->is_number_unsigned()
                               ? ch_value->get<std::uint64_t>()
                               : room.channels.size();
  const bool member_action =
      action == "role" || action == "quiet" || action == "kick" || action == "ban";
  if (member_action) {
    // Nobody can act on themselves, on the owner or on someone outside the group.
    if (name == user || name == room.owner ||
        std::find(room.members.begin(), room.members.end(), name) == room.members.end())
      return text::no_right;
    // Moderators act on plain members; the owner on everyone.
    if (!owner && listed(room.rules.mods, name)) return text::no_right;
  }
  if (action == "role") {
    if (!owner) return text::no_right;
    set_listed(room.rules.mods, name, on);
    // Together with the check in "quiet", this keeps a name from being both a moderator and muted.
    if (on) std::erase(room.rules.quiet, name);
  } else if (action == "quiet") {
    if (listed(room.rules.mods, name)) return text::no_right;
    set_listed(room.rules.quiet, name, on);
  } else if (action == "kick" || action == "ban") {
    // A ban is entered whatever "on" says. The name leaves the other lists too, so a kicked member
    // who joins again comes back as a plain one. The branch returns straight after remove_member,
    // without touching the room or announcing it again.
    if (action == "ban") set_listed(room.rules.banned, name, true);
    std::erase(room.rules.mods, name);
    std::erase(room.rules.quiet, name);
    remove_member(book, room, name);
    return {};
  } else if (action == "community" || action == "private") {
    // Only an existing invitation is replaced by the new access mode; a revoked one stays empty
    // until the owner asks for a fresh code.
    if (!owner) return text::no_right;
    (action == "community" ? room.rules.community : room.rules.is_private) = on;
    // A new access mode ends the old invitation.
    if (!room.invite.empty()) room.invite = fresh_invite();
  } else if (action == "invite" || action == "revoke") {
    if (!owner) return text::no_right;
    // An empty invitation is how a revoked one is stored.
    room.invite = action == "invite" ? fresh_invite() : std::string();
  } else if (action == "announce") {
    if (ch >= room.channels.size()) return text::no_right;
    if (on)
      room.rules.announcements.insert(ch);
    else
      room.rules.announcements.erase(ch);
  } else if (action == "rename") {
    const std::string label = trimmed(text_of(m, "label"));
    if (ch >= room.channels.size()) return text::no_right;
    // The label is trimmed before it is measured, so blanks around it do not count towards the
    // limit and a label of blanks alone is refused.
    if (label.empty() || count_chars(label) > max_channel_chars) return text::bad_channel;
    room.channels[ch] = label;
  } else {
    return text::unknown;
  }
  // Reached only by changes that were carried out and left the membership alone, since refusals
  // and removals have returned already.
  announce_room(book, room);
  return {};
}

void on_moderate(SignedIn& s, const nlohmann::json& m) {
  const std::string& user = s.session->user;
  const std::string action = text_of(m, "action");
  ChatBook& book = chat_book(s.server);
  std::lock_guard lock(book.mutex);
  auto it = book.rooms.find(text_of(m, "room"));
  // An unknown room, one whose id does not start with "g:" and a sender who is not a member are
  // all dropped without a reply. The rfind at position 0 is a prefix test.
  if (it == book.rooms.end() || it->second.id.rfind("g:", 0) != 0 ||
      std::find(it->second.members.begin(), it->second.members.end(), user) ==
          it->second.members.end())
    return;
  // A copy, because the log lines below need the id after moderate has run and possibly removed a
  // member.
  const std::string room_id = it->second.id;
  const std::string refusal = moderate(book, it->second, user, m, action);
  if (!refusal.empty()) {
    send_to_user(book, user, {{"t", "error"}, {"text", refusal}});
    print_line("moderate " + room_id + " " + action + " refused");
    return;
  }
  print_line("moderate " + room_id + " " + action + " " + text_of(m, "name") + " " +
             (m.value("on", false) ? "on" : "off"));
}

// [SECTION] operator lines

void operator_line(Server& server, const std::string& line) {
  // Words are split at blanks, as in "factor anna 0a1b c1,c2", so the list of codes must contain
  // none. Words left out stay empty.
  std::istringstream in(line);
  std::string word, user, secret, codes;
  in >> word >> user >> secret >> codes;
  if (word == "factor" || word == "factor-off") {
    bool done = false;
    {
      std::lock_guard lock(server.mutex);
      auto found = server.accounts.find(user);
      auto bytes = from_hex(secret);
      // "factor" needs a known user and hex that decodes to at least one byte; "factor-off" needs
      // only the user and ignores the rest.
      if (found != server.accounts.end() && (word == "factor-off" || (bytes && !bytes->empty()))) {
        Account& account = found->second;
        account.factor_secret = word == "factor" ? *bytes : Bytes{};
        // New codes replace the old ones instead of joining them. The loop condition keeps
        // "factor-off" from adding any, and empty entries are skipped, so "a1,,b2" gives two
        // codes.
        account.recovery_codes.clear();
        std::istringstream list(codes);
        for (std::string code; word == "factor" && std::getline(list, code, ',');)
          if (!code.empty()) account.recovery_codes.insert(code);
        done = true;
      }
    }
    // Called after the block has released the server's lock, since publish_flags takes it again.
    if (done) publish_flags(server, user);
    print_line(word + " " + user + (done ? " done" : " refused"));
    return;
  }
  print_line("unknown " + word);
}

}  // namespace

const std::map<std::string, Handler>& account_handlers() {
  static const std::map<std::string, Handler> handlers = {
      {"account", on_account},
      {"moderate", on_moderate},
  };
  return handlers;
}

// Gives a client its current flags right after sign-in, without waiting for a change.
void account_signed_in(Server& server, const SignedIn& signed_in) {
  publish_flags(server, signed_in.session->user);
}

void start_operator_lines(Server& server) {
  // The thread can sit in getline for as long as the input stays open, so it is detached rather
  // than joined. It keeps a reference to the server, which must therefore outlive it. The state is
  // saved after each line, refused ones included.
  std::thread([&server] {
    for (std::string line; std::getline(std::cin, line);)
      if (!line.empty()) {
        operator_line(server, line);
        save_state(server);
      }
  }).detach();
}

// The message is made for one reader: the list of banned names goes only to the owner and
// moderators, while "restricted" tells the reader whether they are muted themselves. It does not
// cover announcement channels, which the client gets as a list.
void add_group_rules(const ChatRoom& room, const std::string& reader, nlohmann::json& message) {
  const GroupRules& r = room.rules;
  message["mods"] = r.mods;
  message["quiet"] = r.quiet;
  message["announcements"] = r.announcements;
  message["community"] = r.community;
  message["private"] = r.is_private;
  const bool manager = reader == room.owner || listed(r.mods, reader);
  message["manager"] = manager;
  if (manager) message["banned"] = r.banned;
  message["restricted"] = listed(r.quiet, reader);
}

bool is_banned(const ChatRoom& room, const std::string& user) {
  return listed(room.rules.banned, user);
}

// Muting is checked first and applies to every channel. With channel 0 as the only announcement
// channel, a plain member may post in channel 1 but not in 0, where only the owner and moderators
// may.
bool may_post(const ChatRoom& room, const std::string& user, std::uint64_t ch) {
  if (listed(room.rules.quiet, user)) return false;
  if (!room.rules.announcements.contains(ch)) return true;
  return user == room.owner || listed(room.rules.mods, user);
}

}  // namespace lumeko::test_server
