// Audio settings: devices, voice processing, levels, ringtone, the switches of
// the three groups of application sounds and push-to-talk.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "records/result.h"

namespace lumeko {

namespace json {
struct Node;
}

struct Sound {
  std::string input;        // microphone device name; empty: the system default
  std::string prior_input;  // read, never written (see the session start)
  bool denoise = false;
  bool limiter = true;
  float release = 240;  // noise-gate hold time, milliseconds
  bool feedback = true;
  bool alerts = true;
  bool calls = true;
  float ring_level = 80;       // percent
  std::uint64_t ringtone = 0;  // 0, 1, 2
  std::string output;          // output device name; empty: the system default
  float mic = 100;             // percent
  float voice = 100;           // percent
  float effects = 75;          // percent
  float gate = -58;            // decibels; -80 or lower: no gate
  bool auto_gain = false;      // key "auto"
  bool highpass = true;
  bool ptt = false;
  bool legacy_voice = false;
  std::string ptt_key = "F8";

  bool operator==(const Sound&) const = default;
};

inline Sound default_sound() {
  return Sound{};
}

Result<Sound> read_sound(std::string_view text);
Result<Sound> sound_from_value(const nlohmann::json& value);
// Compact object of 19 keys: `prior_input` is never written.
std::string write_sound(const Sound& sound);

void read_json(const json::Node& v, Sound& out);
void read_json(const nlohmann::json& v, Sound& out);
void append_json(std::string& out, const Sound& sound);

}  // namespace lumeko
