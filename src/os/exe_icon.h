// The first icon of a Windows program file (".exe"), read from its resources
// by our own bounds-checked reader, drawn 64 by 64 over the colour
// (28, 28, 28) wherever it is transparent. Files that are not Windows
// programs, and programs without an icon, give none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace lumeko::os {

inline constexpr std::uint32_t exe_icon_side = 64;  // pixels
inline constexpr std::uint8_t exe_icon_backdrop = 28;

// 64 x 64 pixels of red, green and blue, rows top to bottom.
using IconPixels = std::vector<std::uint8_t>;

std::optional<IconPixels> read_exe_icon(const std::filesystem::path& file);
std::optional<IconPixels> exe_icon_from_bytes(std::span<const std::uint8_t> file);

}  // namespace lumeko::os
