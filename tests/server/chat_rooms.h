// Friends, direct chats and groups on the test server: member lists with key
// bundles, posts with sequence numbers per channel (echoed to their sender),
// edits, deletions, reactions, forwards, read marks, history pages answered
// whole, cards and group photos, and groups that their owner removes for
// everyone.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "net/wire.h"

namespace lumeko::test_server {

struct Server;
struct SignedIn;
struct LiveSession;

// The connection of a signed-in account that chats send to.
struct ChatReader {
  std::shared_ptr<LiveSession> session;
  WireSender outgoing;
};

struct ChatPost {
  nlohmann::json message;  // the "chat" message as sent
  std::string mid;
  std::string author;
  std::uint64_t ch = 0;
  std::int64_t seq = 0;
  std::uint64_t revision = 0;
  bool deleted = false;
  std::map<std::string, std::vector<std::string>> reactions;
};

// A group's moderation state (see account_security.h).
struct GroupRules {
  std::vector<std::string> mods, quiet, banned;
  std::set<std::uint64_t> announcements;  // channels where only moderators post
  bool community = false;
  bool is_private = false;
};

// What the account pages show of an account, kept here so that the privacy
// message is built under the book's lock alone.
struct AccountFlags {
  bool factor = false;
  bool mail_enabled = false;
  std::string email;
  std::uint64_t remaining = 0;  // seconds the automatic sign-in stays on
};

struct ChatRoom {
  std::string id;     // "g:" + name, or "d:" + the two names in byte order
  std::string name;   // the group's name; empty for a direct chat
  std::string owner;  // groups only
  std::string invite;
  std::string photo;
  std::vector<std::string> channels = {"general"};
  std::vector<std::string> members;
  std::vector<ChatPost> posts;
  std::map<std::string, std::map<std::uint64_t, std::int64_t>> seen;
  std::map<std::uint64_t, std::int64_t> last_seq;
  // The room's voice call: its members with their muted flag (see voice_rooms.h).
  std::map<std::string, bool> call;
  GroupRules rules;
  std::optional<std::chrono::steady_clock::time_point> ringing_since;  // a direct call rings
};

// An uploaded attachment, kept in memory for the server's run.
struct StoredFile {
  std::string room;
  std::string name;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

struct ChatBook {
  std::mutex mutex;  // guards everything below; never held with Server::mutex
  std::map<std::string, ChatRoom> rooms;
  std::map<std::string, ChatReader> online;  // by user name
  std::map<std::string, std::string> bundles;
  std::map<std::string, std::set<std::string>> requests;  // asked -> askers
  std::map<std::string, nlohmann::json> privacy;          // user -> the five flags
  std::map<std::string, std::vector<std::string>> blocked;
  std::map<std::string, AccountFlags> account_flags;
  std::uint64_t next_mid = 0;
  std::map<std::string, StoredFile> files;  // by attachment id
  std::uint64_t next_file = 0;
  int uploads_cut = 0;  // uploads cut on purpose so far (see Options)
  bool upload_held = false;
  // The voice relay's impairments (see Options): items relayed per listener,
  // and the line that holds items back.
  std::map<std::string, std::uint64_t> voice_relayed;
  std::shared_ptr<struct VoiceDelay> voice_delay;
  // Screen shares by room (see share_relay.h).
  std::map<std::string, std::shared_ptr<struct RoomShare>> shares;
  std::uint64_t next_share_id = 0;
};

ChatBook& chat_book(Server& server);
void chat_signed_in(Server& server, const SignedIn& signed_in);
void chat_signed_out(Server& server, const SignedIn& signed_in);

using ChatHandler = void (*)(Server&, const std::string& user, const nlohmann::json& message);
const std::map<std::string, ChatHandler>& chat_handlers();

// With the book's lock held: every online member gets the room's list as it is.
void announce_room(ChatBook& book, const ChatRoom& room);
// With the book's lock held: a message to one user when online.
void send_to_user(ChatBook& book, const std::string& user, const nlohmann::json& message);
// With the book's lock held: whether the user is a member of the room.
bool is_room_member(const ChatBook& book, const std::string& room, const std::string& user);
// With the book's lock held: posts an uploaded file into a room's channel
// (the caption as the text, the reply by message id); false when the channel
// does not exist.
bool post_file(ChatBook& book, const std::string& room, const std::string& author,
               const nlohmann::json& upload, const nlohmann::json& file);

// With the book's lock held: the member leaves the room (as when kicked).
void remove_member(ChatBook& book, ChatRoom& room, const std::string& user);
// With the book's lock held: the account state for the user's settings pages.
nlohmann::json privacy_message(ChatBook& book, const std::string& user);
// A member's voice slot: the position in the member list, from 1.
std::uint64_t member_slot(const ChatRoom& room, const std::string& user);

}  // namespace lumeko::test_server
