/*
 * Reads and writes the settings document as JSON text. Reading goes from json::read_text to the
 * template below, which stores each value by its key's position in the table and leaves nested
 * records such as the games, card, theme and audio to their own read_json overloads. Writing emits
 * the same keys in the same order, with extra care for floats, since JSON has no form for infinity
 * or NaN.
 */
#include "records/settings.h"

#include "records/json_record.h"

namespace lumeko {
namespace {

constexpr json::Presence D = json::Presence::defaulted;
// Every key is defaulted, so a document that lacks some of them still reads and those fields keep
// their initial values.
constexpr json::Key kSettingsKeys[] = {
    {"bookmarks", D}, {"hidden_posts", D},  {"marked", D}, {"last_version", D},
    {"tour_seen", D}, {"sidebar_width", D}, {"silent", D}, {"folders", D},
    {"games", D},     {"card", D},          {"theme", D},  {"audio", D},
    {"levels", D},
};
constexpr json::Shape kSettings{"struct Settings", kSettingsKeys};

bool finite(float v) {
  // A finite number minus itself is 0, while infinity minus infinity and NaN minus NaN are both
  // NaN, which equals nothing, so the test fails for them.
  return v - v == 0.0f;
}

}  // namespace

template <class V>
void read_json(const V& v, Settings& s) {
  using json::read_json;
  json::read_record(v, kSettings, [&](std::size_t i, const V& x) {
    switch (i) {
      case 0:
        read_json(x, s.bookmarks);
        break;
      case 1:
        read_json(x, s.hidden_posts);
        break;
      case 2:
        read_json(x, s.marked);
        break;
      case 3:
        read_json(x, s.last_version);
        break;
      case 4:
        read_json(x, s.tour_seen);
        break;
      case 5:
        read_json(x, s.sidebar_width);
        break;
      case 6:
        read_json(x, s.silent);
        break;
      case 7:
        read_json(x, s.folders);
        break;
      case 8:
        read_json(x, s.games);
        break;
      case 9:
        read_json(x, s.card);
        break;
      case 10:
        read_json(x, s.theme);
        break;
      case 11:
        read_json(x, s.audio);
        break;
      case 12:
        read_json(x, s.levels);
        break;
    }
  });
}

Result<Settings> read_settings(std::string_view text) {
  return json::read_text<Settings>(text);
}

std::string write_settings(const Settings& s) {
  std::string out;
  out.reserve(4096);
  {
    json::ObjectWriter w(out);
    w.field("bookmarks", s.bookmarks);
    w.field("hidden_posts", s.hidden_posts);
    w.field("marked", s.marked);
    w.field("last_version", s.last_version);
    w.field("tour_seen", s.tour_seen);
    // key() gives the string to append to, and exactly one value must follow before the next
    // field; hence null rather than nothing when there is no usable width.
    std::string& width = w.key("sidebar_width");
    if (s.sidebar_width && finite(*s.sidebar_width))
      json::append_f32(width, *s.sidebar_width);
    else
      width += "null";
    w.field("silent", s.silent);
    w.field("folders", s.folders);
    w.field("games", s.games);
    w.field("card", s.card);
    w.field("theme", s.theme);
    w.field("audio", s.audio);
    // A person without an entry plays at 100: a level that is not a number is
    // left out rather than written as something that would not read back.
    std::string& levels = w.key("levels");
    levels += '{';
    bool first = true;
    for (const auto& [name, level] : s.levels) {
      // Skipped before the comma logic, so a dropped entry leaves no stray comma: with a at NaN
      // and b at 50, first is still true at b and the object holds b alone.
      if (!finite(level)) continue;
      if (!first) levels += ',';
      first = false;
      json::append_string(levels, name);
      levels += ':';
      json::append_f32(levels, level);
    }
    levels += '}';
  }
  return out;
}

}  // namespace lumeko
