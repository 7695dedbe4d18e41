/*
 * Reads and writes the game settings and their nested parts: activities, detection rules and
 * overlay options. Each record has a key table, a reading template shared by both JSON node types,
 * and a writer. Nested records reuse the reader and writer of their own type, so a change to one
 * of them also changes the records that contain it.
 */
#include "records/games.h"

#include "records/json_record.h"

namespace lumeko {
namespace {

using json::Presence;
constexpr Presence R = Presence::required;
constexpr Presence D = Presence::defaulted;

// In this and the tables below, a key's position is the index its reader receives, so table and
// reader must change together.
constexpr json::Key kActivityKeys[] = {{"title", R}, {"icon", D}};
// Of the four shapes here, this one alone asks for unlisted keys to be refused. That also holds
// for the "game" part of a rule, which is read with the same shape.
constexpr json::Shape kActivity{"struct Activity", kActivityKeys, json::Unlisted::refuse};
constexpr json::Key kRuleKeys[] = {{"game", R}, {"exe", R}};
constexpr json::Shape kRule{"struct Rule", kRuleKeys};
constexpr json::Key kOptionsKeys[] = {{"opacity", D},  {"scale", D}, {"x", D},     {"y", D},
                                      {"speakers", D}, {"icons", D}, {"follow", D}};
constexpr json::Shape kOptions{"struct Options", kOptionsKeys};
constexpr json::Key kGamesKeys[] = {
    {"enabled", D}, {"streamer", D}, {"overlay", D}, {"hud", D}, {"rules", D}};
constexpr json::Shape kGames{"struct Games", kGamesKeys};

template <class V>
void read_activity_at(const V& v, Activity& a) {
  json::read_record(v, kActivity, [&](std::size_t i, const V& x) {
    // Two keys, so index 0 is the title and the other one the icon. A third key would land in the
    // icon unless this becomes a switch.
    json::read_json(x, i == 0 ? a.title : a.icon);
  });
}

template <class V>
void read_rule_at(const V& v, Rule& r) {
  // Index 0 is the nested activity, read directly through its own template with the same node
  // type; index 1 is the executable name.
  json::read_record(v, kRule, [&](std::size_t i, const V& x) {
    if (i == 0)
      read_activity_at(x, r.game);
    else
      json::read_json(x, r.exe);
  });
}

template <class V>
void read_options_at(const V& v, Options& o) {
  using json::read_json;
  // The seven cases follow kOptionsKeys from "opacity" at 0 to "follow" at 6.
  json::read_record(v, kOptions, [&](std::size_t i, const V& x) {
    switch (i) {
      case 0:
        read_json(x, o.opacity);
        break;
      case 1:
        read_json(x, o.scale);
        break;
      case 2:
        read_json(x, o.x);
        break;
      case 3:
        read_json(x, o.y);
        break;
      case 4:
        read_json(x, o.speakers);
        break;
      case 5:
        read_json(x, o.icons);
        break;
      case 6:
        read_json(x, o.follow);
        break;
    }
  });
}

template <class V>
void read_games_at(const V& v, Games& g) {
  using json::read_json;
  // Index 3, "hud", is a nested record and goes through read_options_at; the other four are read
  // by the read_json overload for their type.
  json::read_record(v, kGames, [&](std::size_t i, const V& x) {
    switch (i) {
      case 0:
        read_json(x, g.enabled);
        break;
      case 1:
        read_json(x, g.streamer);
        break;
      case 2:
        read_json(x, g.overlay);
        break;
      case 3:
        read_options_at(x, g.hud);
        break;
      case 4:
        read_json(x, g.rules);
        break;  // replaces the built-in list, even when empty
    }
  });
}

}  // namespace

// Builds a new vector on each call, so a caller can edit its list without touching the static
// table. Titles pair with executable file names, and the icon stays empty.
std::vector<Rule> builtin_rules() {
  static const std::pair<const char*, const char*> known[] = {
      {"Fortnite", "FortniteClient-Win64-Shipping.exe"},
      {"Counter-Strike 2", "cs2.exe"},
      {"Dota 2", "dota2.exe"},
      {"VALORANT", "VALORANT-Win64-Shipping.exe"},
      {"Roblox", "RobloxPlayerBeta.exe"},
      {"Grand Theft Auto V", "GTA5.exe"},
      {"League of Legends", "League of Legends.exe"},
      {"Apex Legends", "r5apex.exe"},
      {"Minecraft", "Minecraft.Windows.exe"},
  };
  std::vector<Rule> rules;
  // Sized from the table, so adding a game takes just a new row.
  rules.reserve(std::size(known));
  for (auto [title, exe] : known)
    rules.push_back(Rule{Activity{title, ""}, exe});
  return rules;
}

// The overloads from here on give both node types one entry point per record and hold no logic;
// reading rules belong in the templates above.
void read_json(const json::Node& v, Activity& out) {
  read_activity_at(v, out);
}
void read_json(const nlohmann::json& v, Activity& out) {
  read_activity_at(v, out);
}
void read_json(const json::Node& v, Rule& out) {
  read_rule_at(v, out);
}
void read_json(const nlohmann::json& v, Rule& out) {
  read_rule_at(v, out);
}
void read_json(const json::Node& v, Options& out) {
  read_options_at(v, out);
}
void read_json(const nlohmann::json& v, Options& out) {
  read_options_at(v, out);
}
void read_json(const json::Node& v, Games& out) {
  read_games_at(v, out);
}
void read_json(const nlohmann::json& v, Games& out) {
  read_games_at(v, out);
}

Result<Activity> read_activity(std::string_view text) {
  return json::read_text<Activity>(text);
}
Result<Activity> activity_from_value(const nlohmann::json& value) {
  return json::read_value<Activity>(value);
}
Result<Rule> read_rule(std::string_view text) {
  return json::read_text<Rule>(text);
}
Result<Options> read_options(std::string_view text) {
  return json::read_text<Options>(text);
}
Result<Games> read_games(std::string_view text) {
  return json::read_text<Games>(text);
}

void write_activity(std::string& out, const Activity& a) {
  json::ObjectWriter w(out);
  w.field("title", a.title);
  w.field("icon", a.icon);
}

// The value form of write_activity; the two must keep the same keys and fields.
nlohmann::json activity_record_value(const Activity& a) {
  return nlohmann::json::object({{"title", a.title}, {"icon", a.icon}});
}

void write_rule(std::string& out, const Rule& r) {
  json::ObjectWriter w(out);
  // w.key writes the key and returns the string to append to, so the nested record must be written
  // at once, before the next field.
  write_activity(w.key("game"), r.game);
  w.field("exe", r.exe);
}

void write_options(std::string& out, const Options& o) {
  json::ObjectWriter w(out);
  w.field("opacity", o.opacity);
  w.field("scale", o.scale);
  w.field("x", o.x);
  w.field("y", o.y);
  w.field("speakers", o.speakers);
  w.field("icons", o.icons);
  w.field("follow", o.follow);
}

void write_games(std::string& out, const Games& g) {
  json::ObjectWriter w(out);
  w.field("enabled", g.enabled);
  w.field("streamer", g.streamer);
  w.field("overlay", g.overlay);
  // "hud" is nested in the same way as "game" in write_rule and must stay between "overlay" and
  // "rules" to match the order of kGamesKeys.
  write_options(w.key("hud"), g.hud);
  w.field("rules", g.rules);
}

}  // namespace lumeko
