// Screen shares over transfer sessions: one presenter per room ("publish")
// whose H.264 items go to every watcher ("watch"), the quality in force (the
// lowest any of them wished) asked of the presenter and told to the watchers,
// and the room's member lists naming the presenter under "share".
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "net/asio.h"

namespace lumeko::test_server {

struct Server;

// The share of one room, kept in the chat book under its lock.
struct RoomShare {
  std::string presenter;
  std::uint64_t presenter_id = 0;
  WireSender to_presenter;
  std::uint8_t presenter_wish = 2;
  std::uint8_t asked = 2;     // the quality last asked of the presenter
  std::uint8_t in_force = 2;  // the quality the presenter last confirmed
  struct Watcher {
    std::string user;
    std::uint8_t wish = 2;
    QueueSender<WireItem> items;  // dropped: the watcher's session ends
  };
  std::map<std::uint64_t, Watcher> watchers;
};

bool is_share_request(const nlohmann::json& hello);
// Serves an opened transfer session whose request is "publish" or "watch";
// answers "ok" or a refusal itself.
asio::awaitable<void> serve_share(Server& server, Connection& connection, nlohmann::json hello);

}  // namespace lumeko::test_server
