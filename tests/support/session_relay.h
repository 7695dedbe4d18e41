// A server stand-in inside the test process: it moves requests between test
// clients and answers them the way the server does (sequence numbers per
// channel, the sender's own post echoed back, read marks by channel and
// sequence, history pages answered whole without live posts in between).
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/session_fixture.h"

namespace lumeko::testing_support {

// Requests are read from each client's sent queue, answered by handle(), and the answers pushed
// into the feeds of the users concerned. Clients take part after join(); tests fill rooms
// directly. Nothing a client sends is handled until run() is called.
class Relay {
 public:
  struct StoredPost {
    nlohmann::json message;
    std::uint64_t ch = 0;
    std::int64_t seq = 0;
  };
  struct RoomState {
    std::string name;  // group name, or empty for a direct chat
    std::vector<std::string> channels = {"general"};
    std::vector<std::string> members;
    std::vector<StoredPost> posts;
    // User name, then channel, then the sequence number of the post last marked as seen.
    std::map<std::string, std::map<std::uint64_t, std::int64_t>> seen;
    // A channel with no entry yet counts from 0, so its first post gets sequence 1.
    std::map<std::uint64_t, std::int64_t> last_seq;
  };

  // Keeps a plain pointer, so the client must stay at its address for as long as the relay is
  // used. A second client with the same user name replaces the first.
  void join(TestClient& client) { clients_[client.state.user_name] = &client; }
  std::map<std::string, std::string> bundles;  // user name -> published bundle
  std::map<std::string, RoomState> rooms;
  // Changes a sealed text on its way to one reader.
  std::function<void(const std::string& reader, nlohmann::json& message)> tamper;

  // Tells every member of the room (and only them) its member list.
  void announce(const std::string& room_id) {
    // An unknown room id throws from at(). The lists are only queued here; clients apply them at
    // their next poll.
    const RoomState& room = rooms.at(room_id);
    for (const std::string& user : room.members)
      send(user, members_for(room_id, user));
  }
  void remove_member(const std::string& room_id, const std::string& user) {
    // Erasing comes first so that announce() skips the removed user, who gets just the "removed"
    // message.
    std::erase(rooms.at(room_id).members, user);
    send(user, {{"t", "removed"}, {"room", room_id}});
    announce(room_id);
  }

  // Moves every request each client sent, then lets every client apply its
  // messages; repeats until nothing moves.
  void run() {
    // Applying messages can make a client send new requests, hence the rounds. The cap ends an
    // exchange that never settles; reaching it is not reported.
    for (int round = 0; round < 20; ++round) {
      bool moved = false;
      for (auto& [name, client] : clients_)
        for (auto& request : client->take_sent()) {
          moved = true;
          handle(name, request);
        }
      // Runs even in a round without requests, so messages queued earlier, for instance by
      // announce(), are still applied before the return.
      for (auto& [name, client] : clients_)
        poll_server_messages(client->state, std::nullopt);
      if (!moved) return;
    }
  }

 private:
  nlohmann::json members_for(const std::string& room_id, const std::string& user) const {
    const RoomState& room = rooms.at(room_id);
    nlohmann::json list = nlohmann::json::array();
    for (const std::string& m : room.members) {
      auto bundle = bundles.find(m);
      list.push_back(member_value(m, bundle == bundles.end() ? "" : bundle->second));
    }
    // A direct chat is shown under the other member's name: in a room of anna and ben, anna gets
    // "ben" and ben gets "anna".
    std::string shown = room.name;
    if (!is_group_id(room_id))
      for (const std::string& m : room.members)
        if (m != user) shown = m;
    return {{"t", "members"},
            {"room", room_id},
            {"name", shown},
            {"list", list},
            {"channels", room.channels}};
  }

  bool is_member(const std::string& room_id, const std::string& user) const {
    auto it = rooms.find(room_id);
    return it != rooms.end() && std::find(it->second.members.begin(), it->second.members.end(),
                                          user) != it->second.members.end();
  }

  void send(const std::string& user, nlohmann::json message) {
    auto it = clients_.find(user);
    // Members who never joined as clients are skipped, so a room may list users that have no
    // session.
    if (it != clients_.end()) it->second->push(message);
  }

  void handle(const std::string& from, const nlohmann::json& request) {
    const std::string t = request.value("t", "");
    // Handled before the membership check because a key belongs to the user, not to a room.
    if (t == "publish_key") {
      bundles[from] = request.value("bundle", "");
      return;
    }
    const std::string room_id = request.value("room", "");
    // Requests from outsiders or for unknown rooms get no answer. The check also guarantees that
    // at() below finds the room.
    if (!is_member(room_id, from)) return;
    RoomState& room = rooms.at(room_id);
    if (t == "chat") {
      const std::uint64_t ch = request.value("ch", std::uint64_t{0});
      // Each channel counts separately. The third post in channel 2 of room "r" gets sequence 3
      // and the mid "r/2/3".
      const std::int64_t seq = ++room.last_seq[ch];
      nlohmann::json post = {
          {"t", "chat"},
          {"room", room_id},
          {"name", from},
          {"mid", room_id + "/" + std::to_string(ch) + "/" + std::to_string(seq)},
          {"seq", seq},
          {"ch", ch},
          {"text", request.value("text", "")},
          {"reply", request.contains("reply") ? request["reply"] : nullptr},
          {"time", 1700000000000 + seq}};
      // Stored before tamper runs, so history pages return the text as it was sent.
      room.posts.push_back(StoredPost{post, ch, seq});
      for (const std::string& user : room.members) {
        // Each reader gets a separate copy, so a change made for one doesn't reach the others; the
        // sender's echo is never changed.
        nlohmann::json copy = post;
        if (tamper && user != from) tamper(user, copy);
        send(user, copy);
      }
    } else if (t == "seen") {
      const std::string mid = request.value("mid", "");
      // The mid is looked up to find channel and sequence; one that matches no post changes
      // nothing and is not answered.
      for (const StoredPost& p : room.posts)
        if (p.message["mid"] == mid) {
          room.seen[from][p.ch] = p.seq;
          for (const std::string& user : room.members)
            send(user,
                 {{"t", "seen"}, {"room", room_id}, {"name", from}, {"ch", p.ch}, {"seq", p.seq}});
        }
    } else if (t == "history") {
      const std::uint64_t ch = request.value("ch", std::uint64_t{0});
      const auto id = request.value("request", std::uint64_t{0});
      // Reset, posts and "loaded" are queued within this one call, so no live post can fall
      // between them. Both ends carry the client's request id.
      send(from, {{"t", "reset"}, {"room", room_id}, {"request", id}});
      for (const StoredPost& p : room.posts)
        if (p.ch == ch) send(from, p.message);
      // Covers all channels of the room, not just the requested one. Channel numbers become
      // strings because JSON object keys must be: ben at post 3 of channel 0 gives {"ben": {"0":
      // 3}}.
      nlohmann::json seen = nlohmann::json::object();
      for (const auto& [user, channels] : room.seen)
        for (const auto& [c, seq] : channels)
          seen[user][std::to_string(c)] = seq;
      send(from, {{"t", "loaded"},
                  {"room", room_id},
                  {"request", id},
                  {"older", false},
                  {"newer", false},
                  {"seen", seen}});
    }
  }

  // Ordered by user name, so run() visits clients in the same order each time, whatever the order
  // of joining.
  std::map<std::string, TestClient*> clients_;
};

// Only queues the request on the client's side; it reaches the other members at the next run().
inline std::optional<std::string> send_sealed(TestClient& client, const std::string& room_id,
                                              std::uint64_t ch, const std::string& text) {
  return send_sealed(client.state, room_id, ch, text);
}

}  // namespace lumeko::testing_support
