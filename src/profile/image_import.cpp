/*
 * Turns a picture the user picked into Base64 text within the size budget of its kind. ImagePick
 * shows the dialog, then runs a worker thread where import_image_file reads the bytes and
 * import_image_bytes either hands an animated avatar or cover to its own importer or decodes one
 * picture for recompress_image. Worker and caller meet in Shared, whose mutex guards the result.
 * poll has to be called again after the dialog closes, since it starts the worker and later
 * collects the result.
 */
#include "profile/image_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "os/fd.h"
#include "os/file_dialog.h"
#include "profile/animated_import.h"
#include "records/encoding.h"

namespace lumeko {
namespace {

constexpr std::uint32_t kShrinkPercent = 85;
constexpr std::uint32_t kPreviewBoxWidth = 380;
constexpr std::uint32_t kPreviewBoxHeight = 240;

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

std::string system_error(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

}  // namespace

ImageKind image_kind(std::string_view kind) {
  // Budgets count Base64 characters, four for each three bytes, so 6400 leaves room for a JPEG of
  // 4800 bytes. A name not listed gets the last box.
  if (kind == "avatar" || kind == "group") return {160, 160, true, 6400};
  if (kind == "cover") return {900, 300, true, 49000};
  if (kind == "game") return {72, 72, true, 4096};
  if (kind == "wall") return {1920, 1080, false, 1100000};
  return {1920, 1080, true, 1100000};
}

std::vector<RecompressTry> recompress_tries(std::string_view kind) {
  ImageKind box = image_kind(kind);
  std::vector<RecompressTry> out;
  for (int quality : kRecompressQualities) {
    out.push_back({box.width, box.height, quality});
    // Integer division rounds down, so an avatar box goes 160, 136, 115, 97, 82, 69, 58 over the
    // seven qualities.
    box.width = box.width * kShrinkPercent / 100;
    box.height = box.height * kShrinkPercent / 100;
  }
  return out;
}

bool is_animated_image(std::span<const std::uint8_t> b) {
  switch (sniff_image_format(b)) {
    case ImageFormat::gif:
      return true;
    case ImageFormat::webp:
      return b.size() > 20 && std::memcmp(b.data() + 12, "VP8X", 4) == 0 && (b[20] & 2) != 0;
    case ImageFormat::png: {
      // The signature takes 8 bytes and an empty chunk 12. From here on pos stays within the data,
      // so b.size() - pos cannot wrap.
      if (b.size() < 20) return false;
      std::size_t pos = 8;
      while (b.size() - pos >= 12) {
        const std::uint64_t length = be32(&b[pos]);
        const std::string_view type(reinterpret_cast<const char*>(&b[pos + 4]), 4);
        if (type == "acTL") return true;
        if (type == "IDAT") return false;
        // A chunk is length, type, data and checksum, 12 bytes besides its data: a 13-byte header
        // chunk moves pos from 8 to 33. The 64-bit length keeps the sum from wrapping, and a chunk
        // cut short ends the scan as not animated.
        if (length + 12 > b.size() - pos) return false;
        pos += length + 12;
      }
      return false;
    }
    default:
      return false;
  }
}

Result<std::string> recompress_image(const RgbImage& image, std::string_view kind) {
  using R = Result<std::string>;
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != std::size_t{image.width} * image.height * 3)
    return R::failure("Не удалось открыть картинку");
  if (kind == "preview") return make_preview_jpeg(image);
  const ImageKind box = image_kind(kind);
  // Each try scales the original again, so losses do not add up. A text over budget leads to the
  // next try, while an encoder error ends the import.
  for (const RecompressTry& step : recompress_tries(kind)) {
    if (step.width == 0 || step.height == 0) break;
    RgbImage scaled;
    if (box.fill) {
      scaled = scale_cover(image, step.width, step.height);
    } else {
      const ImageSize fit = fit_size(image.width, image.height, step.width, step.height);
      scaled = scale_box(image, fit.width, fit.height);
    }
    auto jpeg = encode_jpeg(scaled, step.quality);
    if (!jpeg) return R::failure(jpeg.error());
    std::string text = to_base64(*jpeg);
    if (text.size() <= box.budget) return text;
  }
  return R::failure("Не удалось сжать изображение");
}

// Unlike recompress_image, each rung scales the result of the one before, and the limit applies to
// the JPEG bytes, not to the Base64 text: 4800 bytes give 6400 characters.
Result<std::string> make_preview_jpeg(const RgbImage& image) {
  using R = Result<std::string>;
  if (image.width == 0 || image.height == 0) return R::failure("Не удалось открыть картинку");
  RgbImage current;
  if (image.width > kPreviewBoxWidth || image.height > kPreviewBoxHeight) {
    const ImageSize fit = fit_size(image.width, image.height, kPreviewBoxWidth, kPreviewBoxHeight);
    current = scale_box(image, fit.width, fit.height);
  } else {
    current = image;
  }
  for (const PreviewTry& step : kPreviewLadder) {
    // Multiplying first keeps the ratio in integers: width 300 gives 72000 / 380 = 189. The first
    // rung gives 380 x 240, which the picture already fits, so it is encoded without a second
    // scaling.
    const std::uint32_t box_h = step.width * kPreviewBoxHeight / kPreviewBoxWidth;
    if (current.width > step.width || current.height > box_h) {
      const ImageSize fit = fit_size(current.width, current.height, step.width, box_h);
      current = scale_exact(current, fit.width, fit.height);
    }
    auto jpeg = encode_jpeg(current, step.quality);
    if (!jpeg) return R::failure(jpeg.error());
    if (jpeg->size() <= kPreviewJpegMaxBytes) return to_base64(*jpeg);
  }
  return R::failure("Не удалось сжать изображение");
}

Result<std::string> import_image_bytes(std::span<const std::uint8_t> bytes, std::string_view kind) {
  using R = Result<std::string>;
  // An animation of another kind, such as "group", goes on to the decoder, which takes the first
  // frame of a GIF or WebP.
  if (is_animated_image(bytes)) {
    if (kind == "wall")
      return R::failure("Для фона выберите статичное изображение PNG, JPEG или WebP");
    if (kind == "avatar") return import_animated_avatar(bytes);
    if (kind == "cover") return import_animated_banner(bytes);
  }
  auto image = decode_image_limited(bytes, kPickedImageSideMax);
  if (!image) return R::failure("Не удалось открыть картинку");
  RgbImage rgb = drop_alpha(*image);
  // Frees the RGBA pixels before scaling allocates more.
  image.reset();
  return recompress_image(rgb, kind);
}

Result<std::string> import_image_file(const std::string& path, std::string_view kind) {
  using R = Result<std::string>;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return R::failure(system_error("Не удалось открыть файл", errno));
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kPickedFileMaxBytes)
    return R::failure("Выберите изображение до 24 МБ");
  const int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (raw < 0) return R::failure(system_error("Не удалось открыть файл", errno));
  os::UniqueFd fd(raw);
  // Read at most one byte past the limit: a file that grew since is refused.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t got = 0;
  for (;;) {
    // The buffer starts one byte larger than the file, so an unchanged file leaves room for the
    // read that returns 0. A full buffer means the file grew: 101 bytes become 202, capped at one
    // past the limit.
    if (got == bytes.size()) {
      if (bytes.size() > kPickedFileMaxBytes) return R::failure("Выберите изображение до 24 МБ");
      bytes.resize(std::min<std::size_t>(bytes.size() * 2, kPickedFileMaxBytes + 1));
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return R::failure(system_error("Не удалось прочитать файл", errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kPickedFileMaxBytes) return R::failure("Выберите изображение до 24 МБ");
  bytes.resize(got);
  return import_image_bytes(bytes, kind);
}

std::vector<std::string> image_pick_patterns(std::string_view kind) {
  std::vector<std::string> out = {"*.png", "*.jpg", "*.jpeg", "*.webp"};
  if (kind == "cover" || kind == "avatar") {
    out.push_back("*.gif");
    out.push_back("*.apng");
  }
  return out;
}

struct ImagePick::Shared {
  std::mutex mutex;
  std::optional<Result<std::string>> result;
};

ImagePick::ImagePick(std::string kind, std::function<void()> wake, std::string dialog_program)
    : kind_(std::move(kind)), wake_(std::move(wake)), shared_(std::make_shared<Shared>()) {
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::open;
  request.title = "Выберите изображение";
  request.filter_name = "Картинки";
  request.patterns = image_pick_patterns(kind_);
  dialog_ = std::make_unique<FileDialog>(std::move(request), wake_, std::move(dialog_program));
}

ImagePick::~ImagePick() {
  dialog_.reset();
  // Destroying a joinable std::thread would end the program. The worker may call its copy of wake_
  // until this returns, so whatever that uses must outlive this object.
  if (worker_.joinable()) worker_.join();
}

std::optional<ImagePick::Answer> ImagePick::poll() {
  if (dialog_) {
    auto answer = dialog_->poll();
    if (!answer) return std::nullopt;
    // An empty dialog_ marks the second phase: later calls skip this branch and look at the shared
    // result.
    dialog_.reset();
    if (answer->outcome == FileDialogAnswer::Outcome::cancelled) return Answer{Cancelled{}};
    if (answer->outcome == FileDialogAnswer::Outcome::failed)
      return Answer{Result<std::string>::failure("Не удалось открыть окно выбора файла")};
    worker_ = std::thread([shared = shared_, wake = wake_, kind = kind_, path = answer->path] {
      auto result = import_image_file(path, kind);
      {
        std::lock_guard lock(shared->mutex);
        shared->result = std::move(result);
      }
      // Called after the lock is released, so a wake that polls at once does not wait on the
      // mutex.
      if (wake) wake();
    });
    return std::nullopt;
  }
  std::lock_guard lock(shared_->mutex);
  if (!shared_->result) return std::nullopt;
  Answer out{std::move(*shared_->result)};
  // The answer is given once; later calls return none.
  shared_->result.reset();
  return out;
}

std::unique_ptr<ImagePick> pick_image(std::string kind, std::function<void()> wake) {
  return std::make_unique<ImagePick>(std::move(kind), std::move(wake));
}

}  // namespace lumeko
