// The program's transfer and clipboard services.
#include "app/file_services.h"

#include <thread>

#include "os/gui/paste_watch.h"
#include "profile/attachments.h"

namespace lumeko {

namespace {

// The clipboard's picture as pixels; a picture whose header declares sides
// out of range comes without pixels so that the paste names its size.
std::optional<ClipboardPixels> read_clipboard_pixels() {
  auto offered = os::clipboard_image();
  if (!offered) return std::nullopt;
  // Reads the sides before decoding, so an oversized picture is turned away without its pixels
  // being unpacked.
  const auto size = read_image_size(offered->bytes);
  if (!size) return std::nullopt;
  ClipboardPixels out;
  out.width = size->width;
  out.height = size->height;
  // The product is taken in 64 bits: 70000 by 70000 is 4,900,000,000, more than 32 bits hold. The
  // early return leaves `rgba` empty, which marks the picture as refused for its size.
  if (size->width < 1 || size->width > kScreenshotSideMax || size->height < 1 ||
      size->height > kScreenshotSideMax ||
      std::uint64_t(size->width) * size->height > kScreenshotPixelsMax)
    return out;
  auto image = decode_image_limited(offered->bytes, kScreenshotSideMax);
  if (!image) return std::nullopt;
  // The decoded sides replace those of the header, so that width, height and `rgba` describe the
  // same picture.
  out.width = image->width;
  out.height = image->height;
  out.rgba = std::move(image->pixels);
  return out;
}

}  // namespace

void add_program_transfers(FileServices& files, Runtime& runtime, std::function<void()> wake,
                           std::shared_ptr<os::ClipboardSequence> clipboard) {
  // The functions stored below keep this pointer, so the run time must outlive `files` and every
  // copy of it. `wake` is copied into each of them instead.
  Runtime* rt = &runtime;
  files.wake_ui = wake;
  files.start_upload = [rt, wake](UploadRequest request) {
    return lumeko::start_upload(*rt, std::move(request), prepare_image_attachment, wake);
  };
  files.start_download = [rt, wake](TransferAuth auth, std::string room, FileInfo file,
                                    std::filesystem::path target) {
    return Result<TransferJob>(lumeko::start_download(*rt, std::move(auth), std::move(room),
                                                      std::move(file), std::move(target), wake));
  };
  files.fetch_clip = [rt, wake](TransferAuth auth, std::string room, FileInfo file,
                                std::optional<std::uint64_t> voice_ms) {
    // The sender goes with the download and the receiver goes back to the caller, so the outcome
    // travels through the pair and not through a return value.
    auto [sender, receiver] = make_reply<ClipFetch>();
    run_image_download(*rt, std::move(auth), std::move(room), std::move(file), voice_ms,
                       std::move(sender), wake);
    return std::optional<ReplyReceiver<ClipFetch>>(std::move(receiver));
  };
  files.fetch_thumbnail = [rt, wake](TransferAuth auth, std::string room, FileInfo file,
                                     PictureDecode decode) {
    auto [sender, receiver] = make_reply<ThumbnailOutcome>();
    run_thumbnail_fetch(*rt, std::move(auth), std::move(room), std::move(file), std::move(decode),
                        wake, std::move(sender));
    // A structured binding is not moved implicitly on return, so the move has to be written out.
    return std::move(receiver);
  };
  files.load_image_attachment = [](const std::filesystem::path& path) {
    return PasteResult(prepare_image_attachment(path));
  };
  // Holds a share of the clipboard counter, which keeps it alive for as long as this function is
  // stored.
  files.paste_screenshot = [clipboard](std::uint32_t request) {
    ClipboardSource source;
    // Without a counter the sequence stays at 0, so no change of the clipboard shows through it.
    source.sequence = [clipboard] { return clipboard ? clipboard->current() : 0; };
    source.read = read_clipboard_pixels;
    // Sleeps on the thread that called paste_screenshot, so the paste belongs on a worker and not
    // on the UI thread.
    source.pause = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    source.now = [] { return std::chrono::system_clock::now(); };
    auto pasted = lumeko::paste_screenshot(source, request);
    if (!pasted) return PasteResult(pasted.error());
    return PasteResult(draft_of(std::move(*pasted)));
  };
}

}  // namespace lumeko
