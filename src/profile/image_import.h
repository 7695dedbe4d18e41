// Pictures the user picks for a profile, a group, a game or a background:
// chosen in the system's file dialog, checked and decoded with hard limits,
// animated avatars and covers turned into sprite sheets, still pictures
// re-encoded as JPEG to the box and budget of their kind. The file is read and
// decoded on a thread of its own; the UI polls for the answer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "profile/image_codec.h"
#include "records/result.h"

namespace lumeko {

class FileDialog;

struct ImageKind {
  std::uint32_t width = 0;  // box, pixels
  std::uint32_t height = 0;
  bool fill = true;        // cover the box and cut the overflow; else fit inside
  std::size_t budget = 0;  // Base64 characters
};
ImageKind image_kind(std::string_view kind);

inline constexpr std::uint64_t kPickedFileMaxBytes = 25165824;  // 24 MiB
inline constexpr std::uint32_t kPickedImageSideMax = 8192;      // pixels
inline constexpr std::size_t kPreviewJpegMaxBytes = 4800;

// The quality ladder of still re-encoding and the preview ladder (box width,
// quality; the box height is width x 240 / 380).
inline constexpr int kRecompressQualities[7] = {86, 77, 66, 55, 47, 38, 28};
struct PreviewTry {
  std::uint32_t width;
  int quality;
};
inline constexpr PreviewTry kPreviewLadder[7] = {{380, 78}, {300, 62}, {240, 51}, {192, 43},
                                                 {152, 35}, {112, 28}, {80, 25}};

// The boxes and qualities `recompress_image` tries for a kind, in order.
struct RecompressTry {
  std::uint32_t width;
  std::uint32_t height;
  int quality;
  bool operator==(const RecompressTry&) const = default;
};
std::vector<RecompressTry> recompress_tries(std::string_view kind);

// Whether the bytes are an animation: any GIF, a WebP with the animation flag
// of its "VP8X" header, a PNG with "acTL" before its first "IDAT".
bool is_animated_image(std::span<const std::uint8_t> bytes);

// Scales into the kind's box, drops alpha, and walks the quality ladder,
// shrinking the box by 15 % after each try that misses the budget. The kind
// "preview" is `make_preview_jpeg`.
Result<std::string> recompress_image(const RgbImage& image, std::string_view kind);
// A small JPEG (at most 4800 bytes) in Base64 for an image attachment.
Result<std::string> make_preview_jpeg(const RgbImage& image);

// Steps after the file is read: animation routing, decoding, re-encoding.
Result<std::string> import_image_bytes(std::span<const std::uint8_t> bytes, std::string_view kind);
// The whole import of a chosen file: size and type checks, reading, then
// `import_image_bytes`. Blocking: run it off the UI thread.
Result<std::string> import_image_file(const std::string& path, std::string_view kind);

// The dialog's filter patterns for a kind.
std::vector<std::string> image_pick_patterns(std::string_view kind);

// A pick in progress: the file dialog, then the import on a thread of its own.
// Dropping it closes a dialog still shown and waits for a running import.
class ImagePick {
 public:
  struct Cancelled {};
  using Answer = std::variant<Cancelled, Result<std::string>>;

  ImagePick(std::string kind, std::function<void()> wake,
            std::string dialog_program = "/usr/bin/zenity");
  ~ImagePick();
  ImagePick(const ImagePick&) = delete;
  ImagePick& operator=(const ImagePick&) = delete;

  // The answer once there is one: cancelled, a value, or an error text.
  std::optional<Answer> poll();

  struct Shared;

 private:
  std::string kind_;
  std::function<void()> wake_;
  std::unique_ptr<FileDialog> dialog_;
  std::shared_ptr<Shared> shared_;
  std::thread worker_;
};

// Opens the dialog for a kind ("avatar", "cover", "group", "game", "wall").
std::unique_ptr<ImagePick> pick_image(std::string kind, std::function<void()> wake = {});

}  // namespace lumeko
