// Rooms and their calls on the test server: the rooms each account belongs to
// (read from the --rooms file), the member lists with voice slots sent to
// every member whenever voice, mute or online state changes, the voice relay,
// ringing direct calls with their time-out, declines and the round-trip probe.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "wire.h"

namespace lumeko::test_server {

struct Server;
struct SignedIn;
struct LiveSession;

inline constexpr std::uint64_t max_voice_slot = 32;

struct RoomMember {
  std::string name;
  bool voice = false;
  bool muted = false;
  std::uint64_t slot = 0;  // 1..32 while in voice, else 0
};

struct ServerRoom {
  std::string id;    // "g:" + name, or "d:" + the two names in byte order
  std::string name;  // the group's name; empty for a direct chat
  std::vector<std::string> channels = {"general"};
  std::vector<RoomMember> members;
  // A direct call that rings: one member in voice, the other not yet.
  std::optional<std::chrono::steady_clock::time_point> ringing_since;
};

// The signed-in connection of one account that rooms talk to.
struct OnlineUser {
  std::shared_ptr<LiveSession> session;
  WireSender outgoing;
};

struct VoiceRooms {
  std::mutex mutex;  // guards everything below; never held with Server::mutex
  std::map<std::string, ServerRoom> rooms;   // by room id
  std::map<std::string, OnlineUser> online;  // by user name
  // An unanswered direct call is ended after this long (--ring-ms).
  std::chrono::milliseconds ring_limit{60000};
};

// Reads a JSON array of {"room", "members": [names], "channels"?}. A direct
// chat's id must name exactly its two members in byte order; a group's id is
// "g:" and its name, with at most 32 members.
bool load_rooms(VoiceRooms& voice, const std::filesystem::path& file, std::string& error);

// The connection of a signed-in account: registered at the start, with the
// member lists of its rooms sent to everyone in them; dropped at the end, when
// it also leaves any call.
void voice_signed_in(VoiceRooms& voice, const SignedIn& signed_in);
void voice_signed_out(VoiceRooms& voice, const SignedIn& signed_in);

// A voice item from a member in a room's call goes to the other members in
// that call, each record carrying the speaker's slot. Anything else is dropped.
void relay_voice_item(VoiceRooms& voice, const SignedIn& signed_in, const BinaryItem& item);

// "voice", "decline" and "probe".
void voice_request(VoiceRooms& voice, const SignedIn& signed_in, const nlohmann::json& message);

// Ends direct calls that rang past the limit; run every few milliseconds.
void expire_ringing(VoiceRooms& voice, std::chrono::steady_clock::time_point now);

}  // namespace lumeko::test_server
