// System fonts: the font files the program asks for by their Windows names,
// found among the Debian fonts under a font folder (injectable for tests).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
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

// A file mapped read-only: its pages are read as they are touched and may be
// dropped again by the system, so a large font that is mostly unused costs
// little memory. Unmapped when the last owner lets go.
class MappedFile {
 public:
  // None when the file is missing, unreadable, empty or larger than max_bytes.
  static std::shared_ptr<const MappedFile> open(const std::filesystem::path& path,
                                                std::uintmax_t max_bytes);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  MappedFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  const std::uint8_t* data_;
  std::size_t size_;
};

// The same file as read_system_font, mapped.
std::shared_ptr<const MappedFile> map_system_font(
    std::string_view file_name, const std::filesystem::path& folder = default_font_folder());

}  // namespace lumeko::os
