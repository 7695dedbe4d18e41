// Avatars, name colours and game badges: a person's avatar from the profile
// card with an initial-letter fallback and an optional presence dot, a group's
// square picture, a game's icon with a coloured-letter fallback, the "Играет в"
// badge and card, and the colour a person's name is written in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gui/context.h"
#include "gui/geometry.h"
#include "records/card.h"
#include "records/games.h"

namespace lumeko {

struct Painter;

// The initial-avatar palette.
inline constexpr std::array<Color, 6> avatar_palette = {
    rgb(0x9C, 0x77, 0xEF), rgb(0x27, 0xB4, 0xA6), rgb(0x50, 0x91, 0xFA),
    rgb(0xDC, 0x78, 0xA6), rgb(0xEB, 0x98, 0x5B), rgb(0x63, 0xBE, 0xE4)};

// h = h * 31 + b over the name's UTF-8 bytes taken as unsigned, wrapping in 64
// bits; the index is h mod 6.
std::size_t name_palette_index(std::string_view name);
// The first character in upper case (all of its upper-case form: "ß" gives
// "SS"), or "?" for an empty text.
std::string initial_letter(std::string_view text);
// The colour of a game's fallback icon by its exact title.
Color game_color(std::string_view title);
// The presence dot by the card's mood.
Color presence_color(std::string_view mood);

void paint_initial_avatar(const Painter& p, float cx, float cy, std::string_view name, bool online,
                          float r);
void paint_avatar(const Card& card, const Painter& p, float cx, float cy, std::string_view name,
                  bool online, float r);
void paint_room_avatar(const Painter& p, float cx, float cy, float r, std::string_view image);

// The card's colour, darkened toward the text colour when it is bright in the
// light theme.
Color user_color(const Card& card);
template <class CardMap>
Color user_color_by_name(const CardMap& cards, std::string_view user, Color fallback) {
  const auto it = cards.find(std::string(user));
  return it == cards.end() ? fallback : user_color(it->second);
}

void paint_game_icon(const Painter& p, const Rect& r, const Activity& activity);
// The game's icon and "Играет в " with the title; the rectangle's left edge
// moves 24 points right.
void paint_playing_badge(const Painter& p, Rect& r, const Activity& activity);

// A running time as hours, minutes and seconds, each with at least two digits:
// "01:00:58"; the hours do not wrap ("100:00:00").
std::string running_time_text(std::uint64_t seconds);
// The card of a game being played, over the layout's whole width, 72 points
// high: the icon, "Играет в " and the title, and the running time. It asks for
// a new frame a second later, so the time moves on while it is shown.
void activity_card(GuiContext& ctx, const Activity& activity, std::uint64_t seconds);

}  // namespace lumeko
