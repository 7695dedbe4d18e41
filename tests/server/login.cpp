// The "auth" exchange: sign-up, sign-in with a password (with the second factor
// or a reset code from a mail), resumption with a device key; then the
// signed-in connection until it ends or a newer sign-in replaces it.
#include <sodium.h>

#include "records/json.h"
#include "records/text.h"
#include "tests/server/account_security.h"
#include "tests/server/chat_rooms.h"
#include "tests/server/server.h"
#include "tests/server/voice_rooms.h"

namespace lumeko::test_server {

// The texts a refused sign-in gets.
namespace text {
// Takes a sign-in request from JSON to a decision and then runs the connection. serve_login has
// read_fields take the request apart and decide check it against the accounts under the server's
// lock; a refusal is answered with one of these texts and ends the exchange. On success the new
// session stands in the server's live table, and a loop passes binary items to the voice relay and
// JSON messages to the handler for their "t". A later sign-in to the same account sets the old
// session's kicked flag, which that loop polls.
constexpr const char* old_version = "Версия Lumeko устарела. Обновите приложение.";
constexpr const char* bad_name = "Недопустимое имя пользователя";
constexpr const char* name_taken = "Это имя уже занято";
constexpr const char* short_password = "Минимальная длина пароля — 8 символов";
constexpr const char* wrong_password = "Неверное имя пользователя или пароль";
constexpr const char* factor_needed = "Нужен код 2FA. Если поля нет, обновите Lumeko.";
constexpr const char* factor_wrong = "Неверный код 2FA";
constexpr const char* reset_wrong = "Неверный или устаревший код из письма";
constexpr const char* session_expired = "Сеанс истёк. Войдите снова.";
constexpr const char* other_device = "Аккаунт уже открыт на другом устройстве";
constexpr const char* bad_request = "Неверный запрос";
}  // namespace text

namespace {

constexpr std::size_t max_devices = 16;

// Upper case is refused, not lowered: "anna_1" passes, "Anna" does not. The length of 3 to 24 is
// counted by count_chars, not in bytes, so Cyrillic names get the same room as Latin ones.
bool valid_user_name(std::string_view name) {
  const std::size_t n = count_chars(name);
  if (n < 3 || n > 24) return false;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = utf8_char_at(name, i);
    const char32_t v = c.value;
    // ё needs its own test because U+0451 lies outside the range а to я (U+0430 to U+044F).
    const bool ok = (v >= U'a' && v <= U'z') || (v >= U'0' && v <= U'9') ||
                    (v >= U'а' && v <= U'я') || v == U'ё' || v == U'-' || v == U'_';
    // A byte of 0x80 or more that was taken alone is no complete UTF-8 character, so it is refused
    // whatever value it was given.
    if (!ok || (c.bytes == 1 && static_cast<unsigned char>(name[i]) >= 0x80)) return false;
    i += c.bytes;
  }
  return true;
}

// Clears the whole capacity, not just the current length, so bytes left by an earlier, longer
// value go too. This has to come before clear(), which only resets the length.
void wipe(std::string& s) {
  if (s.capacity()) sodium_memzero(s.data(), s.capacity());
  s.clear();
}

struct AuthFields {
  bool create = false, resume = false;
  std::string name, password, recovery, factor;
  std::uint64_t version = 0;
  // Runs on every way out, refusals included. Pass the struct by reference, as decide takes it: a
  // copy would hold the secrets a second time.
  ~AuthFields() {
    wipe(password);
    wipe(recovery);
    wipe(factor);
  }
};

// All seven fields must be present with the right type, even those the request does not use: a
// plain sign-in still sends "recovery" and "factor" as strings. Strings are moved out of the JSON,
// so auth is no longer intact afterwards, also when this returns false.
bool read_fields(nlohmann::json& auth, AuthFields& f) {
  const auto str = [&auth](const char* key, std::string& out) {
    auto it = auth.find(key);
    if (it == auth.end() || !it->is_string()) return false;
    out = std::move(it->get_ref<std::string&>());
    return true;
  };
  const auto flag = [&auth](const char* key, bool& out) {
    auto it = auth.find(key);
    if (it == auth.end() || !it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
  };
  auto version = auth.find("version");
  if (version == auth.end() || !version->is_number_unsigned()) return false;
  f.version = version->get<std::uint64_t>();
  return str("name", f.name) && str("password", f.password) && str("recovery", f.recovery) &&
         str("factor", f.factor) && flag("create", f.create) && flag("resume", f.resume);
}

// Decides under the lock; returns the refusal text or none, and the account's
// reply fields on success.
struct Decision {
  std::string refusal;
  std::shared_ptr<LiveSession> session;
  Card card;
  bool activities = false;
};

// Checks that need no account come first, then the hash, then everything else under one lock held
// to the end. A name found free is therefore still free when the account is added, and two
// sign-ups for one name cannot both succeed.
Decision decide(Server& server, AuthFields& f, const noise::PublicKey& device) {
  Decision d;
  const auto refuse = [&d](const char* t) {
    d.refusal = t;
    return d;
  };
  if (f.version < server.options.min_version || f.version > server.options.max_version)
    return refuse(text::old_version);
  if (!valid_user_name(f.name)) return refuse(text::bad_name);
  // Hash outside the lock: it is the slow part.
  std::string new_hash;
  if (f.create || !f.recovery.empty()) {
    if (count_chars(f.password) < 8) return refuse(text::short_password);
    new_hash = hash_password(f.password);
  }
  std::lock_guard lock(server.mutex);
  auto found = server.accounts.find(f.name);
  if (f.resume) {
    if (found == server.accounts.end() || !found->second.devices.count(device))
      return refuse(text::session_expired);
    // Resuming gives way to a live session on another device, while the same device may replace
    // its own. A password sign-in skips this test and takes over from whichever device is live.
    auto live = server.live.find(f.name);
    if (live != server.live.end() && live->second->device != device)
      return refuse(text::other_device);
  } else if (f.create) {
    if (found != server.accounts.end()) return refuse(text::name_taken);
    Account account;
    account.name = f.name;
    account.password_hash = std::move(new_hash);
    found = server.accounts.emplace(f.name, std::move(account)).first;
  } else {
    // An unknown name gets the same text as a wrong password, so the answer does not tell which of
    // the two it was.
    if (found == server.accounts.end()) return refuse(text::wrong_password);
    Account& account = found->second;
    if (!f.recovery.empty()) {
      // The sizes are compared before sodium_memcmp, which reads that many bytes from both
      // buffers. An empty reset_code means that none is pending. A valid code stands in for the
      // old password, but the second factor below is still asked for.
      const bool valid =
          !account.reset_code.empty() && std::chrono::system_clock::now() < account.reset_expires &&
          f.recovery.size() == account.reset_code.size() &&
          sodium_memcmp(f.recovery.data(), account.reset_code.data(), f.recovery.size()) == 0;
      if (!valid) return refuse(text::reset_wrong);
    } else if (!password_matches(account.password_hash, f.password)) {
      return refuse(text::wrong_password);
    }
    if (!account.factor_secret.empty() || !account.recovery_codes.empty()) {
      if (f.factor.empty()) return refuse(text::factor_needed);
      if (!accept_factor(account, f.factor)) return refuse(text::factor_wrong);
    }
    // Applied after the factor check on purpose: a client refused with factor_needed can repeat
    // the request with the same mailed code.
    if (!f.recovery.empty()) {
      // A new password by mail: the code is used up and no device may resume.
      wipe(account.reset_code);
      account.password_hash = std::move(new_hash);
      account.devices.clear();
    }
  }
  Account& account = found->second;
  // A known device pushes nothing out. With 16 stored, a new one first removes an entry, so the
  // count stays at 16.
  if (!account.devices.count(device) && account.devices.size() >= max_devices)
    account.devices.erase(account.devices.begin());
  account.devices.insert(device);
  save_devices(server);
  // A newer sign-in of the account replaces the live one.
  auto& live = server.live[f.name];
  // The slot is null when nobody was live. The old session object survives in its own serve_login,
  // which sees the flag within about 100 ms and leaves its loop.
  if (live) live->kicked = true;
  live = std::make_shared<LiveSession>();
  live->user = f.name;
  live->device = device;
  d.session = live;
  d.card = account.card;
  d.activities = account.activities;
  return d;
}

}  // namespace

void reply(Connection& connection, const nlohmann::json& message) {
  (void)send_command(connection.outgoing, message);
}

asio::awaitable<void> serve_login(Server& server, AcceptedConnection accepted,
                                  nlohmann::json auth) {
  Connection& connection = accepted.connection;
  AuthFields fields;
  const bool readable = read_fields(auth, fields);
  // Drops what is left of the request now, since this coroutine's frame lasts as long as the
  // connection.
  auth = nullptr;
  if (!readable) {
    reply(connection, {{"t", "denied"}, {"text", text::bad_request}});
    co_return;
  }
  Decision d = decide(server, fields, accepted.client_key);
  if (!d.refusal.empty()) {
    reply(connection, {{"t", "denied"}, {"text", d.refusal}});
    co_return;
  }
  save_state(server);  // a new account, or a password set by mail
  // Written by hand with the keys in alphabetical order, the order nlohmann's default object uses.
  // It is queued before the two signed_in calls below, so nothing they send can come ahead of it.
  std::string ok = "{\"activities\":";
  json::append_bool(ok, d.activities);
  ok += ",\"card\":";
  write_card(ok, d.card);
  ok += ",\"t\":\"ok\"}";
  WireItem item{std::move(ok)};
  (void)connection.outgoing.try_send(item);

  SignedIn signed_in{server, d.session, connection};
  chat_signed_in(server, signed_in);
  account_signed_in(server, signed_in);
  const auto& handlers = signed_in_handlers();
  for (;;) {
    // The 100 ms limit wakes the loop on a silent connection too, so that a replaced session ends
    // and ringing calls expire without traffic from this client.
    auto got = co_await receive_until(
        connection.incoming, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    if (got.status == RecvStatus::closed || d.session->kicked) break;
    expire_ringing(server, std::chrono::steady_clock::now());
    if (got.status != RecvStatus::item) continue;
    if (const auto* binary = std::get_if<BinaryItem>(&*got.value)) {
      relay_voice_item(server, signed_in, *binary);
      continue;
    }
    auto message = json::parse(std::get<std::string>(*got.value));
    // Text that is not an object, or has no known "t", is dropped without an answer and the
    // connection goes on.
    if (!message || !message->is_object()) continue;
    auto t = message->find("t");
    if (t == message->end() || !t->is_string()) continue;
    if (auto h = handlers.find(t->get<std::string>()); h != handlers.end()) {
      h->second(signed_in, *message);
      // save_state takes the server's and the book's locks itself, so a handler must have released
      // both by the time it returns.
      save_state(server);
    }
  }
  voice_signed_out(server, signed_in);
  chat_signed_out(server, signed_in);
  std::lock_guard lock(server.mutex);
  // Erases the slot only if it still holds this session. When device B has replaced device A, A's
  // loop ends later, finds B's session here and must leave it.
  if (auto live = server.live.find(d.session->user);
      live != server.live.end() && live->second == d.session)
    server.live.erase(live);
}

}  // namespace lumeko::test_server
