// Game activity: a game as others see it (`Activity`), a known game and its
// executable (`Rule`), the voice overlay's look and place (`Options`) and the
// game-activity settings (`Games`).
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "records/result.h"

namespace lumeko {

namespace json {
struct Node;
}

// Refuses unlisted keys.
struct Activity {
  std::string title;  // required
  std::string icon;   // an image value; empty for none
  bool operator==(const Activity&) const = default;
};

struct Rule {
  Activity game;    // required
  std::string exe;  // required; empty for a game switched on by hand
  bool operator==(const Rule&) const = default;
};

struct Options {
  std::uint8_t opacity = 88;  // percent
  std::uint8_t scale = 95;    // percent
  std::uint16_t x = 12;       // thousandths of the free room, from the left
  std::uint16_t y = 55;       // thousandths, from the top
  bool speakers = false;
  bool icons = false;
  bool follow = true;
  bool operator==(const Options&) const = default;
};

// The nine games known out of the box, in priority order.
std::vector<Rule> builtin_rules();

struct Games {
  bool enabled = true;
  bool streamer = false;
  bool overlay = false;
  Options hud;
  std::vector<Rule> rules = builtin_rules();
  bool operator==(const Games&) const = default;
};

inline Games default_games() {
  return Games{};
}

Result<Activity> read_activity(std::string_view text);
Result<Activity> activity_from_value(const nlohmann::json& value);
void write_activity(std::string& out, const Activity& activity);
// As a request value: {"icon":..,"title":..}.
nlohmann::json activity_record_value(const Activity& activity);

Result<Rule> read_rule(std::string_view text);
void write_rule(std::string& out, const Rule& rule);
Result<Options> read_options(std::string_view text);
void write_options(std::string& out, const Options& options);
Result<Games> read_games(std::string_view text);
void write_games(std::string& out, const Games& games);

void read_json(const json::Node& v, Activity& out);
void read_json(const nlohmann::json& v, Activity& out);
void read_json(const json::Node& v, Rule& out);
void read_json(const nlohmann::json& v, Rule& out);
void read_json(const json::Node& v, Options& out);
void read_json(const nlohmann::json& v, Options& out);
void read_json(const json::Node& v, Games& out);
void read_json(const nlohmann::json& v, Games& out);
inline void append_json(std::string& out, const Activity& a) {
  write_activity(out, a);
}
inline void append_json(std::string& out, const Rule& r) {
  write_rule(out, r);
}
inline void append_json(std::string& out, const Options& o) {
  write_options(out, o);
}
inline void append_json(std::string& out, const Games& g) {
  write_games(out, g);
}

}  // namespace lumeko
