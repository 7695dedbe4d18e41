/*
 * Holds the arithmetic behind sliders and colour editing, without painting or stored state. The
 * slider functions turn a pointer position into a value and a value into a track fraction or text.
 * The colour functions go between 8-bit RGB, hue, saturation and value, and hexadecimal digits.
 * Hue and saturation are computed on linear channels while the value is stored encoded, so both
 * directions must use the same decode and encode pair.
 */
#include "kit/controls_math.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumeko {

float round_half_away(float v) {
  return std::round(v);
}

float slider_value_at(float x, float left, float right, float minimum, float maximum) {
  const float width = right - left;
  float f;
  // The negated test also catches a width that is not a number. Without a width, points left of
  // the track give the minimum and others the maximum.
  if (!(width > 0)) {
    f = x < left ? 0.0f : 1.0f;
  } else {
    f = std::clamp((x - left) / width, 0.0f, 1.0f);
  }
  return round_half_away(minimum + f * (maximum - minimum));
}

float slider_fraction(float value, float minimum, float maximum) {
  if (!(maximum > minimum)) return 0;
  return std::clamp((value - minimum) / (maximum - minimum), 0.0f, 1.0f);
}

float slider_step_keys(float value, float minimum, float maximum, bool left, bool right) {
  // Left is applied first, so both keys at the minimum end one unit above it.
  if (left) value = std::max(value - 1, minimum);
  if (right) value = std::min(value + 1, maximum);
  return value;
}

std::string slider_value_text(float value, std::string_view suffix) {
  const float r = round_half_away(value);
  char buf[64];
  // Rounding -0.4 gives negative zero, which would print as "-0"; the comparison replaces it with
  // plain zero.
  std::snprintf(buf, sizeof buf, "%.0f", r == 0 ? 0.0 : static_cast<double>(r));
  return std::string(buf) + std::string(suffix);
}

namespace {

float decode_srgb(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float encode_srgb(float x) {
  return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}

std::uint8_t to_byte(float c) {
  // Adding 0.5 makes the truncating cast round to nearest, and clamping first keeps it in a byte's
  // range: 0.5 becomes 128.
  return static_cast<std::uint8_t>(std::clamp(c * 255.0f + 0.5f, 0.0f, 255.0f));
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Hsva hsva_from_rgb(Rgb c) {
  const float r = decode_srgb(c.r / 255.0f), g = decode_srgb(c.g / 255.0f),
              b = decode_srgb(c.b / 255.0f);
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  Hsva out;
  out.v = encode_srgb(mx);
  out.s = mx == 0 ? 0 : 1 - mn / mx;
  const float range = mx - mn;
  // A grey has no hue, so h keeps its default.
  if (range > 0) {
    float h;
    if (mx == r) {
      h = (g - b) / range;
    } else if (mx == g) {
      h = (b - r) / range + 2;
    } else {
      h = (r - g) / range + 4;
    }
    h /= 6;
    // Magenta gives (0 - 1) / 1 = -1, then -1/6, which wraps to 5/6.
    out.h = h < 0 ? h + 1 : h;
  }
  return out;
}

Rgb rgb_from_hsva(const Hsva& hsva) {
  const float v = decode_srgb(hsva.v), s = hsva.s;
  float h6 = std::fmod(hsva.h, 1.0f) * 6;
  // fmod keeps the sign: a hue of -0.25 gives -1.5 and becomes 4.5.
  if (h6 < 0) h6 += 6;
  // A tiny negative hue can round up to exactly 6 after the addition, so the sector is capped at
  // 5.
  const int i = std::min(static_cast<int>(h6), 5);
  const float f = h6 - static_cast<float>(i);
  const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  float r, g, b;
  switch (i) {
    case 0:
      r = v, g = t, b = p;
      break;
    case 1:
      r = q, g = v, b = p;
      break;
    case 2:
      r = p, g = v, b = t;
      break;
    case 3:
      r = p, g = q, b = v;
      break;
    case 4:
      r = t, g = p, b = v;
      break;
    default:
      r = v, g = p, b = q;
      break;
  }
  return {to_byte(encode_srgb(r)), to_byte(encode_srgb(g)), to_byte(encode_srgb(b))};
}

std::string hex_digits(Rgb c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X", c.r, c.g, c.b);
  return buf;
}

std::optional<Rgb> parse_hex_input(std::string_view text) {
  // Leading hash signs are dropped, however many; exactly six digits must remain, so "#FF8000"
  // gives 255, 128, 0 and a three-digit form gives nothing.
  while (!text.empty() && text.front() == '#')
    text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::uint8_t bytes[3];
  for (int i = 0; i < 3; ++i) {
    const int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return Rgb{bytes[0], bytes[1], bytes[2]};
}

}  // namespace lumeko
