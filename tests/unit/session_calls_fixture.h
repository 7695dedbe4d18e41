// A signed-in "ann" with a direct chat with "bob" and a group "team", and the
// member lists the server sends about their calls.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/voice.h"
#include "tests/support/session_fixture.h"

namespace lumeko::testing_support {

inline nlohmann::json voice_member(std::string name, std::uint64_t slot, bool voice,
                                   bool muted = false, bool online = true) {
  return {{"name", std::move(name)}, {"id", slot},     {"online", online},
          {"host", false},           {"voice", voice}, {"muted", muted}};
}

// Table cases build a fresh scene each; fixtures derive from CallTest.
struct CallScene {
  CallScene() {
    direct_members(false, false);
    team_members(false, false, false);
    ann.take_sent();
    ann.audio->played.clear();
  }

  // "members" of the direct chat with the two voice flags.
  void direct_members(bool ann_voice, bool bob_voice, bool bob_online = true) {
    ann.apply(members_message(
        "d:ann:bob", "bob",
        {voice_member("ann", 1, ann_voice), voice_member("bob", 2, bob_voice, false, bob_online)}));
  }
  void team_members(bool ann_voice, bool bob_voice, bool cid_voice) {
    ann.apply(members_message("g:team", "team",
                              {voice_member("ann", 1, ann_voice), voice_member("bob", 2, bob_voice),
                               voice_member("cid", 3, cid_voice)}));
  }
  ChatTarget direct() const { return *find_room_key(ann.state, "d:ann:bob"); }
  ChatTarget team() const { return *find_room_key(ann.state, "g:team"); }

  // One frame with nothing from the server, `step` later.
  void frame_after(std::chrono::milliseconds step) {
    ann.clock->advance(step);
    poll_server_messages(ann.state, std::nullopt);
  }

  // Takes the raw texts of every request sent since the last call.
  std::vector<std::string> sent_texts() {
    std::vector<std::string> out;
    std::optional<WireItem> item;
    while (ann.sent.try_take(item) == TakeStatus::item)
      if (is_text(*item)) out.push_back(std::get<std::string>(*item));
    return out;
  }

  // Takes every slot of the outgoing queue; returns how many it took.
  std::size_t fill_outgoing() {
    std::size_t filled = 0;
    for (;;) {
      WireItem item = std::string("{}");
      if (ann.state.connection.outgoing.try_send(item) != SendStatus::sent) return filled;
      ++filled;
    }
  }

  TempFolder folder;
  TestClient ann{"ann", folder};
};

class CallTest : public ::testing::Test, public CallScene {};

}  // namespace lumeko::testing_support
