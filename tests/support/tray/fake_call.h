// A voice call as the overlay sees it, with a fake audio engine whose speaking
// marks the test sets.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "overlay/overlay.h"

namespace lumeko::testing {

struct FakeCall {
  std::vector<Member> members;
  std::map<std::string, Card> cards;
  std::map<std::string, float> levels;
  std::set<std::uint64_t> speaking;  // voice slots; 0 is the own voice
  std::string room = "room-1";
  Options options = [] {
    Options o;
    o.scale = 100;
    return o;
  }();
  bool animation = false;
  bool own_muted = false;
  float voice_level = 100;

  OverlaySource source() const {
    OverlaySource s;
    s.voice_room = room;
    s.room_known = true;
    s.members = &members;
    s.cards = &cards;
    s.levels = &levels;
    s.games.overlay = true;
    s.games.hud = options;
    s.animation = animation;
    s.own_name = "me";
    s.own_card.display = "Я";
    s.own_muted = own_muted;
    s.voice_level = voice_level;
    s.speaking = [this](std::uint64_t slot) { return speaking.contains(slot); };
    return s;
  }
};

inline Member voice_member(std::string name, std::uint64_t id, bool muted = false,
                           bool voice = true) {
  Member m;
  m.name = std::move(name);
  m.id = id;
  m.voice = voice;
  m.muted = muted;
  return m;
}

}  // namespace lumeko::testing
