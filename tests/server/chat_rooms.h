// Friends, direct chats and groups on the test server: member lists with key
// bundles, posts with sequence numbers per channel (echoed to their sender),
// edits, deletions, reactions, forwards, read marks, history pages answered
// whole, cards and group photos, and ownership that passes on when the owner
// leaves.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "wire.h"

namespace lumeko::test_server {

struct Server;
struct SignedIn;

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
};

struct ChatBook {
  std::mutex mutex;  // guards everything below; never held with Server::mutex
  std::map<std::string, ChatRoom> rooms;
  std::map<std::string, WireSender> online;
  std::map<std::string, std::string> bundles;
  std::map<std::string, std::set<std::string>> requests;  // asked -> askers
  std::uint64_t next_mid = 0;
};

ChatBook& chat_book(Server& server);
void chat_signed_in(Server& server, const SignedIn& signed_in);
void chat_signed_out(Server& server, const SignedIn& signed_in);

using ChatHandler = void (*)(Server&, const std::string& user, const nlohmann::json& message);
const std::map<std::string, ChatHandler>& chat_handlers();

}  // namespace lumeko::test_server
