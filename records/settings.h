// The per-account settings document: everything the messenger remembers for
// one signed-in account on this computer.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "records/bookmark.h"
#include "records/card.h"
#include "records/games.h"
#include "records/result.h"
#include "records/sound.h"
#include "records/theme.h"

namespace lumeko {

struct Settings {
  std::vector<Bookmark> bookmarks;     // newest first
  std::set<std::string> hidden_posts;  // mids hidden on this computer
  std::set<std::string> marked;        // room ids marked unread
  std::string last_version;            // start-up notes last closed for
  bool tour_seen = false;
  std::optional<float> sidebar_width;          // none: the automatic width
  std::set<std::string> silent;                // room ids with notifications off
  std::map<std::string, std::string> folders;  // room id -> folder name
  Games games;
  Card card;
  Theme theme;
  Sound audio;
  std::map<std::string, float> levels;  // user name -> playback volume, percent
  bool operator==(const Settings&) const = default;
};

inline Settings default_settings() {
  return Settings{};
}

// The settings file's bytes. Any fault anywhere fails the whole read.
Result<Settings> read_settings(std::string_view text);
// Compact, all thirteen keys. Always reads back: a width or level that is not
// a finite number is written as absent.
std::string write_settings(const Settings& settings);

}  // namespace lumeko
