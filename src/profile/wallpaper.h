// Background values: the eight landscape scenes by index and by id.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "records/theme.h"

namespace lumeko {

// In index order; the id is what follows "scene:" in a background value.
inline constexpr std::array<std::string_view, 8> kSceneIds = {"alpine",  "snow", "dawn",  "city",
                                                              "blossom", "tide", "pines", "orbit"};

// The scene index when the value is exactly "scene:" and one of the ids
// (byte for byte, so case matters); none for "scene:none", the empty value,
// pictures and unknown ids.
std::optional<std::size_t> parse_scene_id(std::string_view value);
inline std::optional<std::size_t> parse_scene_id(const Wallpaper& value) {
  return parse_scene_id(std::string_view(value.text()));
}

// "scene:" and the id of the index; callers pass 0 to 7 (others give the
// empty value).
Wallpaper scene_value(std::size_t index);

}  // namespace lumeko
