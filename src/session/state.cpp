/*
 * Builds a signed-in session from the sign-in result and gives the rest of the program its room
 * lookups, hashing and typed JSON reads. start_session derives the account's file paths, loads the
 * settings, then sets up presence, audio and identity, and takes over the connection last, before
 * it publishes the identity's key bundle. Rooms live in a hash map keyed by the whole ChatTarget,
 * while room_list holds the same keys in display order, so a bare room id is first turned into a
 * key and then looked up.
 */
#include <sodium.h>
#include <sys/stat.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "os/data_dir.h"
#include "os/protect.h"
#include "profile/preferences.h"
#include "records/encoding.h"
#include "records/json.h"
#include "session/session.h"

namespace lumeko {

bool is_group_id(std::string_view room) {
  return room.size() >= 2 && room.substr(0, 2) == "g:";
}

// Sorting the two names gives both people the same id whatever the argument order: ("bob", "anna")
// and ("anna", "bob") both give "d:anna:bob". The swap touches just the local views.
std::string direct_room_id(std::string_view a, std::string_view b) {
  if (b < a) std::swap(a, b);
  std::string id = "d:";
  id += a;
  id += ':';
  id += b;
  return id;
}

KeyedHash::KeyedHash() {
  if (sodium_init() < 0) return;  // the key stays zero: plain SipHash
  randombytes_buf(key_.data(), key_.size());
}

std::size_t KeyedHash::operator()(std::string_view text) const {
  std::uint8_t out[crypto_shorthash_BYTES];
  crypto_shorthash(out, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                   key_.data());
  std::uint64_t h = 0;
  // The digest is a byte array without the alignment of a uint64_t, so it is copied rather than
  // read through a cast pointer.
  std::memcpy(&h, out, sizeof h);
  return static_cast<std::size_t>(h);
}

std::size_t KeyedHash::operator()(std::uint64_t value) const {
  std::uint8_t bytes[8];
  std::memcpy(bytes, &value, sizeof bytes);
  return (*this)(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

// Hashes the same four fields that operator== compares, so equal keys hash alike. The zero bytes
// mark where a field ends: room "ab" with name "c" gives other bytes than room "a" with name "bc".
std::size_t KeyedHash::operator()(const ChatTarget& key) const {
  std::string text;
  text.reserve(key.room.size() + key.name.size() + 3);
  text += key.room;
  text += '\0';
  text += key.name;
  text += '\0';
  // Packs both flags into one byte from 0 to 3: a group the user does not own gives 2, an owned
  // one 3.
  text += static_cast<char>(key.group * 2 + key.own);
  return (*this)(std::string_view(text));
}

namespace {

// Splits at the first "#", so later ones stay in the key text. Without a "#" the result is empty
// and the file name starts with "-".
std::string_view key_text(std::string_view endpoint) {
  const auto hash = endpoint.find('#');
  return hash == std::string_view::npos ? std::string_view{} : endpoint.substr(hash + 1);
}

std::string lower_hex(std::string_view text) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() * 2);
  // The bytes must be unsigned: a negative char would index outside the digit table. "A" becomes
  // "41" and "a" becomes "61", so names differing just in case get separate files even where file
  // names ignore case.
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The account's settings, or the defaults when the file is missing. A file
// that is there but cannot be read or parsed is never used in part and never
// lost: it is moved aside before anything can be saved over it.
Settings load_settings_file(const std::filesystem::path& path) {
  struct stat info {};
  // lstat looks at the link itself, so a dangling symlink counts as present and is moved aside
  // below instead of being taken for a missing file.
  if (::lstat(path.c_str(), &info) != 0) return default_settings();
  if (auto bytes = os::read_private_file(path, max_settings_file)) {
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (auto settings = read_settings(text)) return std::move(*settings);
  }
  (void)os::move_aside(path, ".unreadable");
  return default_settings();
}

bool contains_krisp(std::string_view name) {
  std::string lowered(name);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lowered.find("krisp") != std::string::npos;
}

}  // namespace

// Endpoint "host#k1" with user "Bo" gives "k1-426f.json".
std::string settings_file_name(std::string_view endpoint, std::string_view user_name) {
  std::string name(key_text(endpoint));
  name += '-';
  name += lower_hex(user_name);
  name += ".json";
  return name;
}

SessionState start_session(SessionSetup setup) {
  SessionState state;
  // An empty clock leaves the steady clock that SessionState starts with. This comes before
  // presence copies the clock, so both read the same time.
  if (setup.clock) state.clock = std::move(setup.clock);
  Card card = std::move(setup.card);
  profile_media_codec(card);

  state.user_name = std::move(setup.user_name);
  state.endpoint = std::move(setup.endpoint);
  state.data_dir = setup.data_dir;
  state.settings_path = setup.data_dir / settings_file_name(state.endpoint, state.user_name);
  const std::filesystem::path identity_file = e2e::identity_path(state.settings_path);
  const std::filesystem::path login_effect = setup.data_dir / login_effect_file_name;
  // Leftover temporaries are cleared before the settings and the identity are loaded from their
  // files.
  for (const auto& stored : {state.settings_path, identity_file, login_effect})
    os::remove_stale_temporaries(stored);
  state.settings = load_settings_file(state.settings_path);

  Sound& sound = state.settings.audio;
  // The earlier input device comes back when the saved one matches. prior_input is cleared in
  // either case, so this happens once, and it must precede apply_sound_settings, which hands the
  // result to the engine.
  if (contains_krisp(sound.input)) sound.input = sound.prior_input;
  sound.prior_input.clear();

  // The card from sign-in replaces the one loaded with the settings, so this has to follow the
  // load.
  state.settings.card = std::move(card);

  state.activities = setup.connection.activities;
  state.presence.probe = std::move(setup.game_probe);
  state.presence.clock = state.clock;
  if (state.activities) restart_game_presence(state.presence, state.settings.games, std::nullopt);

  state.audio = setup.audio ? std::move(setup.audio) : new_audio_engine();
  (void)state.audio->apply_sound_settings(state.settings.audio);

  (void)os::make_private_dirs(setup.data_dir);
  // Without a key store of its own the session uses the real user's; when
  // that cannot be found the session runs without an identity.
  os::KeyStore key_store = setup.key_store;
  if (key_store.folder.empty())
    if (auto user = os::user_key_store()) key_store = *user;
  state.identity = e2e::load_identity(identity_file, state.user_name, key_store);

  // The setup's connection is emptied here, so its activities flag was read earlier. The
  // publish_key command goes through state.connection and therefore has to come after the move.
  state.connection = std::move(setup.connection);
  state.inbox = std::move(state.connection.incoming);
  if (state.identity)
    (void)send_command(state.connection.outgoing,
                       {{"t", "publish_key"}, {"bundle", state.identity->bundle}});
  return state;
}

TransferAuth transfer_auth(const SessionState& state) {
  return TransferAuth{state.endpoint, state.user_name, state.connection.device_key};
}

// The pointer refers into room_list: after move_room_to_front it may show another key, and after
// the list grows or shrinks it may dangle. Copy the key to keep it.
const ChatTarget* find_room_key(const SessionState& state, std::string_view room_id) {
  for (const ChatTarget& key : state.room_list)
    if (key.room == room_id) return &key;
  return nullptr;
}

Room* find_room(SessionState& state, const ChatTarget& key) {
  auto it = state.rooms.find(key);
  return it == state.rooms.end() ? nullptr : &it->second;
}

void move_room_to_front(SessionState& state, const ChatTarget& key) {
  auto& list = state.room_list;
  auto it = std::find(list.begin(), list.end(), key);
  if (it == list.end()) return;
  // Rotating keeps the order of the other rooms: moving C in [A, B, C] gives [C, A, B].
  std::rotate(list.begin(), it, it + 1);
}

// [SECTION] readers

std::optional<std::uint64_t> read_u64(const nlohmann::json& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end() || json::kind_of(*it) != json::Kind::unsigned_int) return std::nullopt;
  return it->get<std::uint64_t>();
}

std::optional<std::int64_t> read_i64(const nlohmann::json& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end()) return std::nullopt;
  switch (json::kind_of(*it)) {
    case json::Kind::signed_int:
      return it->get<std::int64_t>();
    case json::Kind::unsigned_int: {
      const auto v = it->get<std::uint64_t>();
      // A value above INT64_MAX would turn negative in the cast, so 9223372036854775808 reads as
      // absent.
      if (v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
      return static_cast<std::int64_t>(v);
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::string> read_text(const nlohmann::json& message, const char* key) {
  auto it = message.find(key);
  // The type is checked first because get throws on a value that is not a string.
  if (it == message.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A missing key, null, the number 1 and the string "true" all read as false.
bool read_true(const nlohmann::json& message, const char* key) {
  auto it = message.find(key);
  return it != message.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace lumeko
