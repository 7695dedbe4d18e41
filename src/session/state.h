// The signed-in account's session: its connection, settings, identity, rooms,
// voice room and call state, game presence and audio engine. Used only on the
// UI thread; see session/session.h for what changes it.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "e2e/e2e.h"
#include "net/network.h"
#include "net/side_sessions.h"
#include "records/card.h"
#include "records/member.h"
#include "records/post.h"
#include "records/rgb.h"
#include "records/settings.h"
#include "session/activity.h"
#include "session/audio.h"
#include "session/limits.h"

namespace lumeko {

class Runtime;

using Instant = std::chrono::steady_clock::time_point;
// Where the session reads the time; tests step it by hand.
using SessionClock = std::function<Instant()>;

// [SECTION] rooms

// The key of a room and every reference to a chat or call.
struct ChatTarget {
  std::string room;  // "g:" + group name, or "d:" + smaller name + ":" + larger name
  std::string name;  // group name, or the other person of a direct chat
  bool group = false;
  bool own = false;  // the signed-in user owns the group
  bool operator==(const ChatTarget&) const = default;
};

inline bool room_key_eq(const ChatTarget& a, const ChatTarget& b) {
  return a == b;
}
inline ChatTarget clone_room_key(const ChatTarget& key) {
  return key;
}
bool is_group_id(std::string_view room);
// "d:" + the byte-wise smaller name + ":" + the larger.
std::string direct_room_id(std::string_view a, std::string_view b);

// Hashing for the maps the server fills: SipHash under a random key that each
// map draws when it is made, so that no sender can aim keys at one bucket.
class KeyedHash {
 public:
  KeyedHash();
  std::size_t operator()(std::string_view text) const;
  std::size_t operator()(std::uint64_t value) const;
  std::size_t operator()(const ChatTarget& key) const;

 private:
  std::array<std::uint8_t, 16> key_{};
};
using ChatTargetHash = KeyedHash;

template <class K, class V>
using KeyedMap = std::unordered_map<K, V, KeyedHash>;
template <class K>
using KeyedSet = std::unordered_set<K, KeyedHash>;
// Per member name, per channel index, the read sequence.
using ReadMarks = KeyedMap<std::string, KeyedMap<std::uint64_t, std::int64_t>>;

struct Room {
  std::optional<std::uint64_t> staging_request;
  std::optional<Post> last_post;
  std::string photo;
  std::vector<Member> members;
  std::vector<std::string> channels;
  std::deque<Post> page;  // oldest first, at most 100
  std::string draft;
  std::string invite;
  std::vector<std::string> mods;
  std::vector<std::string> banned;
  std::vector<std::string> quiet;
  std::vector<std::uint64_t> announcements;
  std::string history_query;
  std::deque<Post> staging;
  std::optional<std::string> presenter;
  std::optional<Quote> reply_to;
  std::optional<Instant> history_sent_at;
  std::optional<Instant> seen_sent_at;
  KeyedMap<std::string, Card> cards;
  KeyedMap<std::string, std::string> roles;
  ReadMarks read_marks;
  KeyedSet<std::uint64_t> unread_channels;
  std::uint64_t channel = 0;
  std::uint64_t page_request = 0;
  std::uint64_t history_counter = 0;
  // The channel the request numbered `history_counter` asked for: the posts
  // of its page are of that channel, any other channel's post is live.
  std::uint64_t history_channel = 0;
  std::int64_t own_seen = 0;
  bool unread = false;
  bool restricted = false;
  bool community = false;
  bool manager = false;
  bool is_private = false;  // "private"
  bool older = false;
  bool newer = false;
  bool files_only = false;
  bool history_pending = false;
  bool page_loaded = false;
};

// [SECTION] session state

struct FriendRequest {
  std::string name;
  std::optional<Rgb> color;
};

struct RttSample {
  std::uint32_t in_time = 0;  // 0 or 1
  std::uint32_t ms = 0;
};

struct PendingProbe {
  std::uint64_t id = 0;
  Instant sent;
};

struct Rejoin {
  std::string room;
  Instant lost_at;
};

// The last result of an account request for the settings window.
struct AccountMessage {
  bool success = false;
  std::string text;
  // The number of the account request it answers (see send_account_request);
  // 0 for a reply that answers no request of this connection.
  std::uint64_t request = 0;
};

struct ReaderHandle {
  std::shared_ptr<std::atomic<std::size_t>> pending;
  std::shared_ptr<void> task;  // keeps nothing alive; marks the reader as started
  // The run time the reader runs on and how it wakes the UI: the UI's own
  // background jobs (the mascot's renders) use its blocking pool the same way.
  Runtime* runtime = nullptr;
  std::function<void()> wake_ui;
};

struct SessionState {
  std::optional<AccountMessage> account_message;
  GamePresence presence;
  std::unique_ptr<AudioEngine> audio;
  std::string user_name;
  std::string endpoint;
  Settings settings;
  std::filesystem::path settings_path;
  std::vector<ChatTarget> room_list;  // most recent first
  std::deque<FriendRequest> queued_requests;
  std::vector<std::string> blocked;
  std::string email;
  std::deque<RttSample> rtt_samples;
  std::optional<Instant> last_probe_at;
  std::optional<Instant> muted_talk_at;
  std::optional<PendingProbe> pending_probe;
  std::uint64_t probe_counter = 0;
  std::uint32_t muted_talk_frames = 0;
  std::optional<e2e::Identity> identity;
  std::optional<FriendRequest> pending_request;
  std::optional<ChatTarget> last_notification;
  std::optional<std::string> notice;
  std::optional<ChatTarget> chat_to_open;
  std::optional<ChatTarget> voice_room;
  std::optional<Rejoin> rejoin;
  std::optional<ChatTarget> call_offer;
  Instant call_offer_at{};
  std::optional<Instant> calling_since;
  std::optional<Instant> joined_at;
  // The server's side of the connection is read through `inbox`, not
  // `connection.incoming`: start_session moves the receiver there, and once the
  // session reader runs, `inbox` is the UI queue it fills (voice items go
  // straight to the engine instead).
  Connection connection;
  WireReceiver inbox;
  bool activities = false;
  KeyedMap<std::string, TimedActivity> member_activities;
  KeyedMap<ChatTarget, Room> rooms;
  std::optional<ReaderHandle> reader;
  std::uint64_t remaining = 0;
  bool sharing_screen = false;
  Privacy privacy;
  bool factor = false;
  bool mail_enabled = false;
  bool ended = false;
  // Account requests queued and replies taken on this connection: the server
  // answers them in order, so the n-th reply answers the n-th request.
  std::uint64_t account_requests = 0;
  std::uint64_t account_replies = 0;

  // Not shown to the user: where the session keeps its files and reads the time.
  std::filesystem::path data_dir;
  SessionClock clock = [] { return std::chrono::steady_clock::now(); };
  Instant now() const { return clock(); }
};

// What start_session needs besides the sign-in result.
struct SessionSetup {
  std::string user_name;
  std::string endpoint;
  Connection connection;  // with its `activities` flag
  Card card;
  std::filesystem::path data_dir;
  os::KeyStore key_store;              // empty: the real user's
  std::unique_ptr<AudioEngine> audio;  // the device engine, or a fake in tests
  SessionClock clock;                  // empty: the steady clock
  GameProbe game_probe;                // what game detection reads of the system
};

// The file names of an account: key text (after the first "#" of the
// endpoint, as written), "-", the user name's UTF-8 in lowercase hex, ".json".
std::string settings_file_name(std::string_view endpoint, std::string_view user_name);

// Never fails: every fault inside falls back to a default.
SessionState start_session(SessionSetup setup);

TransferAuth transfer_auth(const SessionState& state);

// The first room_list key with that room id; the rooms map holds it.
const ChatTarget* find_room_key(const SessionState& state, std::string_view room_id);
Room* find_room(SessionState& state, const ChatTarget& key);
void move_room_to_front(SessionState& state, const ChatTarget& key);

}  // namespace lumeko
