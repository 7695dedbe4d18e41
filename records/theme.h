// Appearance: the theme colours, backgrounds, text size, landscape, particle
// and mascot settings. Also the shape of "login-effect.json", which holds only
// some of these keys.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "records/result.h"
#include "records/rgb.h"

namespace lumeko {

namespace json {
struct Node;
}

// A background value: empty (nothing chosen), "scene:" and a scene id,
// "scene:none", or the Base64 of a picture. Immutable and cheap to copy: the
// text is shared.
class Wallpaper {
 public:
  Wallpaper() = default;
  const std::string& text() const;
  bool empty() const { return !text_ || text_->empty(); }
  bool operator==(const Wallpaper& o) const { return text() == o.text(); }

 private:
  friend Wallpaper wallpaper_from_string(std::string text);
  std::shared_ptr<const std::string> text_;
};

// The only way to make a background value: a text beginning "gif:" is never
// kept (it gives the empty value); any other text is kept unchanged.
Wallpaper wallpaper_from_string(std::string text);

// A saved palette: accent, background and sidebar colours.
using Palette = std::array<Rgb, 3>;

// The sign-in screen's look in the data folder, shared by all accounts.
inline constexpr std::string_view login_effect_file_name = "login-effect.json";

struct Theme {
  Rgb accent{116, 173, 255};
  Rgb bg{17, 23, 36};
  Rgb sidebar{12, 17, 27};
  Wallpaper wallpaper;
  std::map<std::string, Wallpaper> room_walls;  // by room id; overrides `wallpaper`
  bool compact = false;
  float bubble_opacity = 96;  // percent
  bool landscape = true;
  std::optional<Rgb> wall_color;  // none: the accent colour
  float intensity = 25;           // percent
  float font = 16;                // points
  bool animation = true;
  bool gif = true;
  bool adult_stickers = false;
  bool sharp_previews = true;
  bool particles = false;
  float particle_count = 32;
  float particle_speed = 32;
  float particle_alpha = 40;         // percent
  std::uint64_t particle_shape = 0;  // 0 dots, 1 crosses, 2 streaks
  bool sound = true;                 // master switch of the application sounds
  bool mascot = true;
  float fox_size = 100;  // percent
  float fox_energy = 58;
  std::array<float, 2> fox_offset{0, 0};  // points from the mascot's home place
  std::array<std::optional<Palette>, 3> palettes;

  bool operator==(const Theme&) const = default;
};

// From a whole JSON text ("login-effect.json"); absent keys take the defaults.
Result<Theme> read_theme(std::string_view text);
Result<Theme> theme_from_value(const nlohmann::json& value);
// Compact object; `room_walls` is left out while empty.
std::string write_theme(const Theme& theme);

// At its place inside an enclosing record.
void read_json(const json::Node& v, Theme& out);
void read_json(const nlohmann::json& v, Theme& out);
void read_json(const json::Node& v, Wallpaper& out);
void read_json(const nlohmann::json& v, Wallpaper& out);
void append_json(std::string& out, const Theme& theme);
void append_json(std::string& out, const Wallpaper& wallpaper);

}  // namespace lumeko
