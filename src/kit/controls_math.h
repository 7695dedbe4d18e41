// The arithmetic behind the settings controls and the colour picker, kept
// apart from painting so that it can be checked without a GUI context.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/rgb.h"

namespace lumeko {

// [SECTION] Slider

// Halves go away from zero: -58.5 gives -59, 2.5 gives 3.
float round_half_away(float v);

// The value under the pointer at x on a track from `left` to `right`: the
// fraction along the track (clamped to 0..1) scaled onto minimum..maximum and
// rounded to a whole number. A track of no width (a row too narrow for it)
// gives the minimum left of its position and the maximum from it on, never
// a division by zero.
float slider_value_at(float x, float left, float right, float minimum, float maximum);

// Where the knob sits for a value: 0..1, clamped; 0 when the range is empty.
float slider_fraction(float value, float minimum, float maximum);

// The arrow keys of a focused slider: Left first, then Right, each one step of
// 1 kept within minimum..maximum.
float slider_step_keys(float value, float minimum, float maximum, bool left, bool right);

// The value box: the value with no decimal places (halves away from zero)
// followed directly by the suffix.
std::string slider_value_text(float value, std::string_view suffix);

// [SECTION] Colour picker

// Hue and saturation in linear light, value gamma-encoded; each 0..1, hue as a
// fraction of a full turn.
struct Hsva {
  float h = 0, s = 0, v = 0, a = 1;
  bool operator==(const Hsva&) const = default;
};

Hsva hsva_from_rgb(Rgb c);
Rgb rgb_from_hsva(const Hsva& hsva);

// Six uppercase hexadecimal digits, no "#".
std::string hex_digits(Rgb c);

// A typed code: every leading "#" dropped, then exactly six hexadecimal
// digits (either case). Anything else gives none.
std::optional<Rgb> parse_hex_input(std::string_view text);

}  // namespace lumeko
