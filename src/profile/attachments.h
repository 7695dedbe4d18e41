// Image attachments: a screenshot pasted from the clipboard and an image file
// picked for sending become a prepared image (name, small preview JPEG,
// bytes); which file names count as images. Both preparations block and run
// on worker threads, never on the UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "profile/image_codec.h"
#include "records/result.h"

namespace lumeko {

// [SECTION] limits and texts

inline constexpr std::uint64_t kMaxImageAttachmentBytes = 26214400;  // 25 MiB
inline constexpr std::uint32_t kAttachmentSideLimit = 8192;          // pixels, decoding
inline constexpr std::uint32_t kScreenshotSideMax = 16384;           // pixels
inline constexpr std::uint64_t kScreenshotPixelsMax = 34000000;
inline constexpr int kClipboardReads = 4;
inline constexpr std::chrono::milliseconds kClipboardRetryPause{28};

inline constexpr std::string_view kClipboardChangedText =
    "Буфер обмена изменился. Вставьте скриншот ещё раз";
inline constexpr std::string_view kNoScreenshotText =
    "Не удалось вставить скриншот. Попробуйте ещё раз";
inline constexpr std::string_view kScreenshotSizeText = "Недопустимый размер скриншота";
inline constexpr std::string_view kScreenshotUnreadableText = "Не удалось прочитать скриншот";
inline constexpr std::string_view kScreenshotEncodeText = "Не удалось сохранить скриншот";
inline constexpr std::string_view kScreenshotTooLargeText = "Скриншот больше 25 МБ";
inline constexpr std::string_view kImageFileUnreadableText = "Не удалось прочитать файл";
inline constexpr std::string_view kImageFileTooLargeText = "Выберите файл до 25 МБ";

// [SECTION] records

// A picture ready to send: display name, preview (Base64 JPEG, may be empty)
// and the bytes.
struct PreparedImage {
  std::string name;
  std::string preview;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

// The clipboard's picture as read: its sides and 4 bytes a pixel (RGBA, rows
// top to bottom). A picture whose sides alone are refused may come without
// pixels.
struct ClipboardPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// The clipboard facility and the clock of a paste.
struct ClipboardSource {
  std::function<std::uint32_t()> sequence;               // changes with the clipboard
  std::function<std::optional<ClipboardPixels>()> read;  // none: no picture now
  std::function<void(std::chrono::milliseconds)> pause;  // between reads
  std::function<std::chrono::system_clock::time_point()> now;
};

// [SECTION] functions

// Valid UTF-8: every invalid sequence becomes U+FFFD.
std::string utf8_replacing_invalid(std::string_view bytes);

// "png", "jpg", "jpeg", "gif", "webp", "apng" after the last dot of the final
// component, ASCII case ignored.
bool is_image_file_name(const std::filesystem::path& path);

// "Скриншот %Y-%m-%d %H-%M-%S.png" in local time.
std::string screenshot_name(std::chrono::system_clock::time_point at);

Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image);

// Up to four reads 28 ms apart, each after checking that the clipboard is
// still the one the user pasted; the picture checked, previewed and encoded
// as PNG.
Result<PreparedImage> paste_screenshot(const ClipboardSource& clipboard, std::uint32_t sequence);

// A prepared image of the file's bytes; the path itself when the picture
// cannot be previewed; an error text when the file cannot be read or is
// larger than 25 MiB (read up to one byte more, never decoded then).
using ImageAttachment = std::variant<std::string, PreparedImage, std::filesystem::path>;
ImageAttachment load_image_attachment(const std::filesystem::path& path);

}  // namespace lumeko
