// Accounts, rooms and posts kept in the state folder's "state.json", so that a
// restarted server (after a crash, or the program that started it quitting)
// knows every account, friendship, group and message again. Written whole
// after every change; uploaded files and calls live for one run only.
#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "os/data_dir.h"
#include "records/json.h"
#include "tests/server/chat_rooms.h"
#include "tests/server/server.h"

namespace lumeko::test_server {

namespace {

// Turns the accounts and the chat book into one JSON object and back. save_state copies each part
// under its own lock and writes the file; load_state reads it once at the start, before any client
// is served. The converters work in pairs, so a key written by account_value or room_value must
// match the one read by account_of or room_of. Accounts tolerate missing optional fields, while a
// room with a missing field is dropped. Without a state folder both directions do nothing.
inline constexpr const char* kStateFile = "state.json";
// A state file larger than this is not read.
inline constexpr std::size_t kMaxStateBytes = 256u << 20;

// Devices and a pending reset code are not written here: devices are stored by save_devices, and a
// mailed code does not outlive a restart. The secret goes out as hex because raw bytes need not be
// valid UTF-8, which JSON strings require.
nlohmann::json account_value(const Account& a) {
  return {{"name", a.name},
          {"password_hash", a.password_hash},
          {"card", card_to_value(a.card)},
          {"activities", a.activities},
          {"email", a.email},
          {"factor_secret", to_hex(a.factor_secret)},
          {"recovery_codes", a.recovery_codes}};
}

// Only the name and the password hash are required. The null default makes a missing key fail the
// string test just as a wrong type does.
std::optional<Account> account_of(const nlohmann::json& v) {
  if (!v.is_object() || !v.value("name", nlohmann::json()).is_string() ||
      !v.value("password_hash", nlohmann::json()).is_string())
    return std::nullopt;
  Account a;
  a.name = v["name"].get<std::string>();
  a.password_hash = v["password_hash"].get<std::string>();
  if (auto card = v.find("card"); card != v.end())
    if (auto read = card_from_value(*card)) a.card = std::move(*read);
  // An account saved without this field counts as having activities on.
  a.activities = v.value("activities", true);
  a.email = v.value("email", std::string());
  if (auto secret = from_hex(v.value("factor_secret", std::string()))) a.factor_secret = *secret;
  if (auto codes = v.find("recovery_codes"); codes != v.end() && codes->is_array())
    for (const auto& c : *codes)
      if (c.is_string()) a.recovery_codes.insert(c.get<std::string>());
  return a;
}

// The caller holds the book's lock. The voice call and the ringing time are left out, so a
// restored room has no call. A field added to ChatRoom that should survive a restart needs a line
// here and one in room_of.
nlohmann::json room_value(const ChatRoom& r) {
  nlohmann::json posts = nlohmann::json::array();
  for (const ChatPost& p : r.posts)
    posts.push_back({{"message", p.message},
                     {"mid", p.mid},
                     {"author", p.author},
                     {"ch", p.ch},
                     {"seq", p.seq},
                     {"revision", p.revision},
                     {"deleted", p.deleted},
                     {"reactions", p.reactions}});
  // JSON object keys are strings, so channel numbers are written as text: if anna has read channel
  // 0 up to 41, this gives {"anna":{"0":41}}. channel_number turns the keys back.
  nlohmann::json seen = nlohmann::json::object();
  for (const auto& [user, channels] : r.seen)
    for (const auto& [ch, seq] : channels)
      seen[user][std::to_string(ch)] = seq;
  nlohmann::json last = nlohmann::json::object();
  for (const auto& [ch, seq] : r.last_seq)
    last[std::to_string(ch)] = seq;
  return {{"id", r.id},
          {"name", r.name},
          {"owner", r.owner},
          {"invite", r.invite},
          {"photo", r.photo},
          {"channels", r.channels},
          {"members", r.members},
          {"posts", std::move(posts)},
          {"seen", std::move(seen)},
          {"last_seq", std::move(last)},
          {"mods", r.rules.mods},
          {"quiet", r.rules.quiet},
          {"banned", r.rules.banned},
          {"announcements", r.rules.announcements},
          {"community", r.rules.community},
          {"private", r.rules.is_private}};
}

// The whole key must be used up: for "3x" stoull returns 3 with used at 1 while the size is 2, so
// there is no number. Keys without digits or too large for the type make stoull throw, which gives
// the same result.
std::optional<std::uint64_t> channel_number(const std::string& key) {
  try {
    std::size_t used = 0;
    const unsigned long long n = std::stoull(key, &used);
    if (used != key.size()) return std::nullopt;
    return n;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The room as saved; none when it does not read as one. Saved by this
// server, so a fault means a damaged file: the room is left out, never half read.
std::optional<ChatRoom> room_of(const nlohmann::json& v) {
  // at() throws on a missing key and get() on a wrong type, both as the exception caught below, so
  // one faulty post drops the entire room. Because r is local until it is returned, nothing half
  // filled reaches the book.
  try {
    ChatRoom r;
    r.id = v.at("id").get<std::string>();
    r.name = v.at("name").get<std::string>();
    r.owner = v.at("owner").get<std::string>();
    r.invite = v.at("invite").get<std::string>();
    r.photo = v.at("photo").get<std::string>();
    r.channels = v.at("channels").get<std::vector<std::string>>();
    r.members = v.at("members").get<std::vector<std::string>>();
    for (const auto& p : v.at("posts")) {
      ChatPost post;
      post.message = p.at("message");
      post.mid = p.at("mid").get<std::string>();
      post.author = p.at("author").get<std::string>();
      post.ch = p.at("ch").get<std::uint64_t>();
      post.seq = p.at("seq").get<std::int64_t>();
      post.revision = p.at("revision").get<std::uint64_t>();
      post.deleted = p.at("deleted").get<bool>();
      post.reactions = p.at("reactions").get<std::map<std::string, std::vector<std::string>>>();
      r.posts.push_back(std::move(post));
    }
    // A key that is not a channel number is skipped by itself, and the rest of the room is still
    // read.
    for (const auto& [user, channels] : v.at("seen").items())
      for (const auto& [ch, seq] : channels.items())
        if (auto n = channel_number(ch)) r.seen[user][*n] = seq.get<std::int64_t>();
    for (const auto& [ch, seq] : v.at("last_seq").items())
      if (auto n = channel_number(ch)) r.last_seq[*n] = seq.get<std::int64_t>();
    r.rules.mods = v.at("mods").get<std::vector<std::string>>();
    r.rules.quiet = v.at("quiet").get<std::vector<std::string>>();
    r.rules.banned = v.at("banned").get<std::vector<std::string>>();
    r.rules.announcements = v.at("announcements").get<std::set<std::uint64_t>>();
    r.rules.community = v.at("community").get<bool>();
    r.rules.is_private = v.at("private").get<bool>();
    // A room without an id, channels or members cannot be used, even when each field has the right
    // type.
    if (r.id.empty() || r.channels.empty() || r.members.empty()) return std::nullopt;
    return r;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// Call it with neither the server's nor the book's lock held, since it takes both, one after the
// other. The whole state is written each time, and a failed write is ignored, so the next call
// tries again with everything.
void save_state(Server& server) {
  if (!server.options.state) return;
  // Held from the first copy to the end of the write. Otherwise one connection could take its
  // copy, a second could copy newer state and write it, and the first would then put the older
  // state back.
  std::lock_guard order(server.save_mutex);
  nlohmann::json all = nlohmann::json::object();
  {
    std::lock_guard lock(server.mutex);
    nlohmann::json accounts = nlohmann::json::array();
    for (const auto& [name, account] : server.accounts)
      accounts.push_back(account_value(account));
    all["accounts"] = std::move(accounts);
  }
  {
    // The server's lock has been released by the closing brace above, because the book's lock must
    // not be held together with it.
    ChatBook& book = chat_book(server);
    std::lock_guard lock(book.mutex);
    nlohmann::json rooms = nlohmann::json::array();
    for (const auto& [id, room] : book.rooms)
      rooms.push_back(room_value(room));
    all["rooms"] = std::move(rooms);
    all["bundles"] = book.bundles;
    all["requests"] = book.requests;
    all["privacy"] = book.privacy;
    all["blocked"] = book.blocked;
    // The counters are saved along with the posts so that ids given out after a restart do not
    // repeat saved ones.
    all["next_mid"] = book.next_mid;
    all["next_file"] = book.next_file;
  }
  (void)os::save_private_file(*server.options.state / kStateFile, all.dump());
}

// A missing, unreadable, oversized or unparsable file leaves the server as it was. Accounts are
// filled in without the server's lock, which works because main calls this before it starts the
// accept loop; it must not be called later.
void load_state(Server& server) {
  if (!server.options.state) return;
  auto bytes = os::read_private_file(*server.options.state / kStateFile, kMaxStateBytes);
  if (!bytes) return;
  auto value = json::parse(std::string(bytes->begin(), bytes->end()));
  if (!value || !value->is_object()) return;
  const nlohmann::json& all = *value;
  if (auto accounts = all.find("accounts"); accounts != all.end() && accounts->is_array())
    for (const auto& entry : *accounts)
      if (auto account = account_of(entry)) {
        const std::string name = account->name;
        // An entry replaces an account of the same name, so of two entries with one name the later
        // one stays.
        server.accounts[name] = std::move(*account);
      }
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  if (auto rooms = all.find("rooms"); rooms != all.end() && rooms->is_array())
    for (const auto& entry : *rooms)
      if (auto room = room_of(entry)) {
        const std::string id = room->id;
        book.rooms[id] = std::move(*room);
      }
  // The contains() tests are needed because [] on a const object does not add a missing key and
  // may not be used with one. Each get() builds the full map before the assignment, so a failed
  // read leaves that map as it was.
  try {
    if (all.contains("bundles"))
      book.bundles = all["bundles"].get<std::map<std::string, std::string>>();
    if (all.contains("requests"))
      book.requests = all["requests"].get<std::map<std::string, std::set<std::string>>>();
    if (all.contains("privacy"))
      book.privacy = all["privacy"].get<std::map<std::string, nlohmann::json>>();
    if (all.contains("blocked"))
      book.blocked = all["blocked"].get<std::map<std::string, std::vector<std::string>>>();
    // Taking the larger value keeps a counter from going back: with 5 in the book and 3 in the
    // file it stays 5. A missing key reads as 0 and changes nothing.
    book.next_mid = std::max(book.next_mid, all.value("next_mid", std::uint64_t{0}));
    book.next_file = std::max(book.next_file, all.value("next_file", std::uint64_t{0}));
  } catch (const nlohmann::json::exception&) {
    // A damaged part is left out; the rooms and accounts read above stay.
  }
}

}  // namespace lumeko::test_server
