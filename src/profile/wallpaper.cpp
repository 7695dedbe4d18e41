/*
 * Converts between scene indexes and "scene:" values through kSceneIds, whose order therefore
 * fixes what each index means.
 */
#include "profile/wallpaper.h"

#include <string>

namespace lumeko {

namespace {
constexpr std::string_view kScenePrefix = "scene:";
}

std::optional<std::size_t> parse_scene_id(std::string_view value) {
  if (!value.starts_with(kScenePrefix)) return std::nullopt;
  const std::string_view id = value.substr(kScenePrefix.size());
  // The whole rest must match: "scene:snow" gives 1, "scene:snowy" gives none.
  for (std::size_t i = 0; i < kSceneIds.size(); ++i)
    if (id == kSceneIds[i]) return i;
  return std::nullopt;
}

Wallpaper scene_value(std::size_t index) {
  if (index >= kSceneIds.size()) return Wallpaper{};
  return wallpaper_from_string(std::string(kScenePrefix) + std::string(kSceneIds[index]));
}

}  // namespace lumeko
