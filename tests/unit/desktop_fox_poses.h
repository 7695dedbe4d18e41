// The table of fox poses whose pictures are pinned by hash and shown on the
// contact sheet: each pose the mascot's actions reach at their peak, plus the
// extremes of the palette.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "desktop/fox/model.h"

namespace lumeko::fox_test {

inline constexpr std::uint32_t kDefaultAccent = 0x74ADFF;  // the default theme's

struct PoseCase {
  std::string_view name;
  FoxPose pose;
  std::uint32_t accent = kDefaultAccent;
};

inline FoxPose awake() {
  FoxPose p;
  p.eyes_open = 1;
  return p;
}

inline std::vector<PoseCase> pose_table() {
  std::vector<PoseCase> t;
  const auto add = [&](std::string_view name, FoxPose p, std::uint32_t accent = kDefaultAccent) {
    t.push_back({name, p, accent});
  };
  add("rest", awake());
  {
    FoxPose p = awake();
    p.time = 1.3f;  // sway, tail and ear twitch move with time
    p.look_x = -0.8f;
    p.look_y = -0.5f;
    p.tilt = -0.12f;
    add("look up left", p);
  }
  {
    FoxPose p = awake();
    p.time = 7.9f;
    p.look_x = 0.7f;
    p.look_y = 0.6f;
    p.tilt = 0.105f;
    add("look down right", p);
  }
  {
    FoxPose p;  // eyes shut, not asleep: arched lids
    p.time = 3.8f;
    add("blink", p);
  }
  {
    FoxPose p;
    p.time = 60;
    p.sleep = 1;
    add("asleep", p);
  }
  {
    FoxPose p;  // a click at the top of its hop
    p.time = 2.2f;
    p.hop = 14;
    p.head_dy = -3;
    p.mouth = 0.54f;
    p.paw_left = 0.66f;
    p.paw_right = 0.69f;
    add("hop", p);
  }
  {
    FoxPose p;
    p.time = 4.1f;
    p.head_dy = -3;
    p.mouth = 0.54f;
    p.paw_right = 0.9f;
    add("star", p);
  }
  {
    FoxPose p = awake();
    p.time = 5.5f;
    p.head_dy = 2.4f;
    p.tilt = 0.19f;
    p.paw_right = 1.0f;
    add("wave", p);
  }
  {
    FoxPose p;
    p.time = 9.3f;
    p.eyes_open = 0.01f;
    p.head_dy = -1.8f;
    p.tilt = -0.09f;
    p.paw_left = 0.9f;
    p.paws_in = 1;
    add("paws together", p);
  }
  {
    FoxPose p;
    p.time = 11.2f;
    p.mouth = 1;
    add("yawn", p);
  }
  {
    FoxPose p = awake();
    p.time = 0.4f;
    p.stretch = 1;
    p.paw_left = 0.35f;
    p.paw_right = 0.35f;
    add("waking", p);
  }
  {
    FoxPose p = awake();
    p.time = 12.6f;
    p.paw_right = 0.82f;
    add("message", p);
  }
  {
    FoxPose p = awake();
    p.time = 13.0f;
    p.head_dy = -6;
    p.mouth = 0.43f;
    add("call", p);
  }
  {
    FoxPose p = awake();
    p.time = 14.7f;
    p.look_x = 0.3f;
    p.in_voice = true;
    add("headset", p);
  }
  add("black accent", awake(), 0x000000);
  add("white accent", awake(), 0xFFFFFF);
  add("orange accent", awake(), 0xFF7A45);
  return t;
}

// FNV-1a over the picture's bytes.
inline std::uint64_t picture_hash(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace lumeko::fox_test
