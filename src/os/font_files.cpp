#include "os/font_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace lumeko::os {

namespace {

struct Row {
  std::string_view file_name;
  std::string_view path;  // under the font folder
};

// Open Sans carries Latin and Cyrillic in the weights the interface uses;
// Noto Sans Math the arrows, the minus sign and other symbols Open Sans lacks
// (DejaVu Sans would also do, but its monochrome emoticons would come before
// the colour emoji in every family); Noto Color Emoji the colour emoji.
constexpr Row kTable[] = {
    {"segoeui.ttf", "open-sans/OpenSans-Regular.ttf"},
    {"seguisb.ttf", "open-sans/OpenSans-Semibold.ttf"},
    {"seguisym.ttf", "noto/NotoSansMath-Regular.ttf"},
    {"seguiemj.ttf", "noto/NotoColorEmoji.ttf"},
};

constexpr std::uintmax_t kMaxFontBytes = 64u << 20;

}  // namespace

std::filesystem::path default_font_folder() {
  return "/usr/share/fonts/truetype";
}

std::optional<std::filesystem::path> system_font_path(std::string_view file_name,
                                                      const std::filesystem::path& folder) {
  for (const Row& r : kTable)
    if (r.file_name == file_name) return folder / r.path;
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> read_system_font(std::string_view file_name,
                                                          const std::filesystem::path& folder) {
  auto path = system_font_path(file_name, folder);
  if (!path) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*path, ec)) return std::nullopt;
  const auto size = std::filesystem::file_size(*path, ec);
  if (ec || size == 0 || size > kMaxFontBytes) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  std::vector<std::uint8_t> bytes(size);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size))) return std::nullopt;
  return bytes;
}

std::shared_ptr<const MappedFile> MappedFile::open(const std::filesystem::path& path,
                                                   std::uintmax_t max_bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  void* data = MAP_FAILED;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      std::uintmax_t(st.st_size) <= max_bytes)
    data = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);  // the mapping stays
  if (data == MAP_FAILED) return nullptr;
  return std::shared_ptr<const MappedFile>(
      new MappedFile(static_cast<const std::uint8_t*>(data), std::size_t(st.st_size)));
}

MappedFile::~MappedFile() {
  ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

std::shared_ptr<const MappedFile> map_system_font(std::string_view file_name,
                                                  const std::filesystem::path& folder) {
  auto path = system_font_path(file_name, folder);
  return path ? MappedFile::open(*path, kMaxFontBytes) : nullptr;
}

}  // namespace lumeko::os
