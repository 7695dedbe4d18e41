// Image attachments: the screenshot paste, the image-file preparation and the
// image file names.
#include "profile/attachments.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "os/fd.h"
#include "profile/image_import.h"

namespace lumeko {

namespace fs = std::filesystem;

namespace {

std::string text(std::string_view t) {
  return std::string(t);
}

// The length of the valid UTF-8 sequence at the start of s, or 0.
std::size_t valid_sequence(std::string_view s) {
  // Bytes are read as unsigned because char may be signed and the ranges below start at 0x80. The
  // view must not be empty: b(0) is read before any size test, and the caller's loop guarantees
  // it.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  std::uint32_t cp = 0;
  // C0 and C1 could only begin overlong two-byte forms, so the range starts at C2. That is why the
  // last check tests overlong forms for n of 3 and 4 only.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the input is invalid; this also keeps b(i) inside s.
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past 10FFFF: E0 80 80 decodes to 0, ED A0 80 to
  // D800.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

}  // namespace

std::string utf8_replacing_invalid(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t n = valid_sequence(bytes);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Dropping a single byte lets reading resume at the next one, so a valid character after a
      // broken sequence survives: E2 82 41 becomes two U+FFFD and then "A".
      bytes.remove_prefix(1);
    } else {
      out.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
    }
  }
  return out;
}

// Only the name is examined. "a.b.PNG" gives "png" and matches; a trailing dot leaves an empty
// extension, which does not.
bool is_image_file_name(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = utf8_replacing_invalid(std::string_view(name).substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  for (std::string_view known : {"png", "jpg", "jpeg", "gif", "webp", "apng"})
    if (ext == known) return true;
  return false;
}

std::string screenshot_name(std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  // The reentrant form fills our own struct, so worker threads do not share a static buffer.
  localtime_r(&t, &local);
  char buffer[96];
  const std::size_t n =
      std::strftime(buffer, sizeof buffer, "Скриншот %Y-%m-%d %H-%M-%S.png", &local);
  return std::string(buffer, n);
}

Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image) {
  using R = Result<std::vector<std::uint8_t>>;
  // libpng takes the buffer without its length and reads by the sides, so a shorter buffer has to
  // be refused here.
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != std::size_t(image.width) * image.height * 4)
    return R::failure("bad image");
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer this call only computes the size; the second call writes. Row stride 0
  // means packed rows.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr))
    return R::failure(png.message);
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr))
    return R::failure(png.message);
  out.resize(size);
  return out;
}

Result<PreparedImage> paste_screenshot(const ClipboardSource& clipboard, std::uint32_t sequence) {
  using R = Result<PreparedImage>;
  std::optional<ClipboardPixels> pixels;
  for (int attempt = 0; attempt < kClipboardReads && !pixels; ++attempt) {
    // Checked before each read, so a retry cannot take a picture copied after the user's paste.
    if (clipboard.sequence() != sequence) return R::failure(text(kClipboardChangedText));
    pixels = clipboard.read();
    if (!pixels) clipboard.pause(kClipboardRetryPause);
  }
  if (!pixels) return R::failure(text(kNoScreenshotText));
  // The clipboard may also have changed during the successful read.
  if (clipboard.sequence() != sequence) return R::failure(text(kClipboardChangedText));
  const std::uint64_t w = pixels->width, h = pixels->height;
  // Both limits matter: 16384 x 2075 is 33,996,800 pixels and passes, one more row is 34,013,184
  // and does not. Pictures delivered without pixels end here too.
  if (w < 1 || w > kScreenshotSideMax || h < 1 || h > kScreenshotSideMax ||
      w * h > kScreenshotPixelsMax || pixels->rgba.size() != w * h * 4)
    return R::failure(text(kScreenshotSizeText));
  RgbaImage image{pixels->width, pixels->height, std::move(pixels->rgba)};
  auto preview = make_preview_jpeg(drop_alpha(image));
  if (!preview) return R::failure(preview.error());
  auto png = encode_png(image);
  if (!png) return R::failure(text(kScreenshotEncodeText));
  if (png->size() > kMaxImageAttachmentBytes) return R::failure(text(kScreenshotTooLargeText));
  PreparedImage out;
  out.name = screenshot_name(clipboard.now());
  out.preview = std::move(*preview);
  out.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*png));
  return out;
}

ImageAttachment load_image_attachment(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text(kImageFileUnreadableText);
  os::UniqueFd file(fd);
  // One byte more than allowed tells a file that is too large.
  std::vector<std::uint8_t> bytes;
  const std::size_t cap = std::size_t(kMaxImageAttachmentBytes) + 1;
  std::size_t got = 0;
  for (;;) {
    // Grows by 1 MiB when full. The loop ends once got reaches cap, so the read length is never 0,
    // which would look like the end of the file.
    if (got == bytes.size()) bytes.resize(std::min(cap, got + 1048576));
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return text(kImageFileUnreadableText);
    if (n == 0) break;
    got += std::size_t(n);
    if (got >= cap) break;
  }
  bytes.resize(got);
  if (got > kMaxImageAttachmentBytes) return text(kImageFileTooLargeText);
  auto image = decode_image_limited(bytes, kAttachmentSideLimit);
  // Returning the path, not an error text, tells the caller that the file was read but has no
  // preview.
  if (!image) return path;
  auto preview = make_preview_jpeg(drop_alpha(*image));
  if (!preview) return path;
  PreparedImage out;
  out.name = utf8_replacing_invalid(path.filename().string());
  out.preview = std::move(*preview);
  // The file's own bytes are kept unchanged; the decoded picture serves only the preview.
  out.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  return out;
}

}  // namespace lumeko
