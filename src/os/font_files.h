// System fonts: the font files the program asks for by their Windows names,
// found among the Debian fonts under a font folder (injectable for tests).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace lumeko::os {

// Where the Debian font packages put their TrueType files.
std::filesystem::path default_font_folder();

// The path of a font file by its Windows name ("segoeui.ttf" ...) under the
// folder; none for a name the table does not know.
std::optional<std::filesystem::path> system_font_path(
    std::string_view file_name, const std::filesystem::path& folder = default_font_folder());

// The whole file; none when it is missing, unreadable, empty or larger than 64 MiB.
std::optional<std::vector<std::uint8_t>> read_system_font(
    std::string_view file_name, const std::filesystem::path& folder = default_font_folder());

}  // namespace lumeko::os
