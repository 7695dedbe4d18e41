// A person's public profile card.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "records/result.h"
#include "records/rgb.h"

namespace lumeko {

namespace json {
struct Node;
}

struct Card {
  // The emoji status (a catalogue key), held in memory only: on the wire it
  // travels as a suffix of `mood`. Readers leave it empty, writers skip it.
  std::string emoji_status;
  std::string display;  // shown instead of the user name; empty: none
  std::string bio;
  std::string status;
  std::string mood = "В сети";
  std::string avatar;  // picture value; empty: none
  std::string cover;   // banner picture value; empty: none
  Rgb color{99, 163, 255};
  bool operator==(const Card&) const = default;
};

inline Card default_card() {
  return Card{};
}

Result<Card> read_card(std::string_view text);
Result<Card> card_from_value(const nlohmann::json& value);
void write_card(std::string& out, const Card& card);
// As a request value (its keys then come out sorted: avatar, bio, color, ...).
nlohmann::json card_to_value(const Card& card);

void read_json(const json::Node& v, Card& out);
void read_json(const nlohmann::json& v, Card& out);
inline void append_json(std::string& out, const Card& c) {
  write_card(out, c);
}

}  // namespace lumeko
