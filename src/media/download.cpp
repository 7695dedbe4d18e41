// Downloads: the save-to-file job with its temporary file, and the in-memory
// fetches of a chat's voice messages, pictures and thumbnails.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "media/transfer_asio.h"
#include "net/wire.h"
#include "os/data_dir.h"
#include "os/fd.h"
#include "os/file_dialog.h"

namespace lumeko {

namespace fs = std::filesystem;

namespace {

std::string text(std::string_view t) {
  return std::string(t);
}

nlohmann::json download_request(const FileInfo& file) {
  return nlohmann::json{{"action", "download"}, {"name", file.id}, {"size", file.size}};
}

// Joins two 32-bit draws into one 64-bit number, which makes a clash between temporary names
// unlikely. It guarantees nothing by itself; O_EXCL in download_body decides.
std::uint64_t fresh_number() {
  std::random_device device;
  return (std::uint64_t(device()) << 32) ^ std::uint64_t(device());
}

}  // namespace

// Hands exactly size bytes of payload to take, piece by piece and in order. An empty result is
// success, a text is the error, and the first text from take ends the transfer unchanged. A size
// of 0 succeeds without waiting for an item.
asio::awaitable<std::optional<std::string>> receive_payloads(
    Connection& connection, std::uint64_t size, const SideLimits& limits,
    const std::function<std::optional<std::string>(std::span<const std::uint8_t>)>& take) {
  std::uint64_t received = 0;
  while (received < size) {
    // The deadline is set anew for each item, so it bounds the silence between items and not the
    // whole transfer.
    auto got = co_await recv_item_until(connection.incoming,
                                        std::chrono::steady_clock::now() + limits.clip_item);
    if (got.status != RecvStatus::item) co_return text(kTransferBrokenText);
    const auto* binary = std::get_if<BinaryItem>(&*got.value);
    if (!binary || !binary->bytes || binary->bytes->empty() ||
        (*binary->bytes)[0] != wire::binary_marker)
      co_return text(transfer_error_text);
    // Every item but the last must be full. If the chunk were 100 and the size 250, the payloads
    // would have to be 100, 100 and 50; a shorter or longer one ends the transfer.
    const std::uint64_t due = std::min<std::uint64_t>(transfer_chunk, size - received);
    // The marker byte belongs to the item but not to the payload, hence the minus one here and
    // subspan(1) below. Both rely on the check for an empty item above.
    if (binary->bytes->size() - 1 != due) co_return text(size_mismatch_text);
    if (auto failed = take(std::span<const std::uint8_t>(*binary->bytes).subspan(1)))
      co_return failed;
    received += due;
  }
  co_return std::nullopt;
}

// [SECTION] download to a file

fs::path part_path(const fs::path& target, std::uint64_t number) {
  fs::path out = target;
  const std::string suffix = "." + std::to_string(number) + ".part";
  // The number takes the place of the extension: movie.mp4 with number 7 becomes movie.7.part, and
  // README becomes README.7.part. remove_stale_parts builds the same prefix, so the two must
  // change together.
  if (out.has_extension()) {
    out.replace_extension(suffix);
  } else {
    out += suffix;
  }
  return out;
}

// Clears parts left beside the target by runs that ended without their cleanup. The prefix lacks
// the extension, so parts of movie.mp4 and movie.mkv are both candidates, and the lock test spares
// those still being written.
void remove_stale_parts(const fs::path& target) {
  constexpr std::size_t number_digits_max = 20;  // 2^64 - 1
  const fs::path name = target.has_extension() ? target.stem() : target.filename();
  os::remove_numbered_leftovers(
      target.parent_path(), name.string() + ".", ".part", number_digits_max,
      [](const os::LeftoverFile& file) {
        // A link was never made by a download; a file whose lock can be
        // taken has no running download behind it.
        os::UniqueFd fd(::open(file.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        // With O_NOFOLLOW a symbolic link fails with ELOOP and may be removed; after any other
        // failure to open, the file stays.
        if (fd.get() < 0) return errno == ELOOP;
        // LOCK_NB makes the attempt fail at once when a running download holds the lock. A lock
        // taken here goes when fd closes on return.
        return ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
      });
}

namespace {

// Deletes the temporary file when the job's state is dropped, however the job
// ended; a file of that name that the job did not create is never touched.
struct PartFile {
  fs::path path;
  bool created = false;
  PartFile() = default;
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile() {
    if (created) ::unlink(path.c_str());
  }
};

struct DownloadTask {
  TransferAuth auth;
  std::string room;
  FileInfo file;
  fs::path target;
  std::shared_ptr<std::atomic<std::uint64_t>> progress;
  TransferLimits limits;
};

// One write may accept only part of the span, so this repeats until nothing is left. After a false
// result some bytes may already be in the file.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(std::size_t(n));
  }
  return true;
}

// An empty outcome is success. Early returns leave the cleanup to the destructors, which run in
// reverse order: the descriptors close and release the lock, then PartFile deletes the file.
asio::awaitable<TransferOutcome> download_body(std::shared_ptr<DownloadTask> task) {
  DownloadTask& t = *task;
  if (t.file.size > kMaxTransferBytes) co_return text(kTooLargeText);
  auto opened =
      co_await open_transfer_timed(t.auth, t.room, download_request(t.file), t.limits.side);
  // The key is needed only to open the connection, so it is overwritten before the long transfer,
  // and after a failure too.
  t.auth.device_key = noise::SecretKey{};
  if (!opened) co_return opened.error();
  Connection connection = std::move(*opened);

  // Runs once the connection is open, so a failed connection leaves the folder untouched, and
  // before this job's own part exists.
  remove_stale_parts(t.target);
  PartFile part;
  part.path = part_path(t.target, fresh_number());
  // A fresh file of our own: never an existing file, never through a link.
  const int fd =
      ::open(part.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) co_return text(kCreateFailedText);
  // Set only after O_EXCL has succeeded. Set earlier, a name clash would make the destructor
  // delete a file of someone else.
  part.created = true;
  os::UniqueFd file(fd);
  // The lock marks the file as in use until the task ends; a second handle
  // keeps it past the close that comes before the rename.
  ::flock(file.get(), LOCK_EX | LOCK_NB);
  // Both descriptors share one open file description, and the lock belongs to that, so closing
  // file does not release it while in_use is open.
  const os::UniqueFd in_use(::dup(file.get()));
  std::uint64_t written = 0;
  // Progress advances after a whole payload is written. It counts bytes handed to the system, not
  // bytes known to be on disk.
  auto take = [&](std::span<const std::uint8_t> payload) -> std::optional<std::string> {
    if (!write_all(file.get(), payload)) return text(kSaveWriteText);
    written += payload.size();
    t.progress->store(written, std::memory_order_relaxed);
    return std::nullopt;
  };
  if (auto failed = co_await receive_payloads(connection, t.file.size, t.limits.side, take))
    co_return failed;
  // Flushing before the rename keeps the target name from appearing with contents the disk has not
  // accepted. The close is checked too, because some file systems report a write error only there.
  if (::fsync(file.get()) != 0) co_return text(kFlushFailedText);
  if (!file.close()) co_return text(kFlushFailedText);
  // Both names lie in one folder, so the rename replaces an existing target in one step; until
  // then the old file stays as it was.
  if (::rename(part.path.c_str(), t.target.c_str()) != 0) co_return text(kSaveRenameText);
  part.created = false;  // nothing is left to delete
  co_return std::nullopt;
}

}  // namespace

TransferJob start_download(Runtime& runtime, TransferAuth auth, std::string room, FileInfo file,
                           fs::path target, std::function<void()> wake, TransferLimits limits) {
  TransferJob job;
  job.file_name = safe_suggested_name(file.name, "вложение");
  // The job copies its fields from room and file before both are moved into the task below.
  job.room = room;
  job.upload = false;
  job.total = file.size;
  auto [sender, receiver] = make_reply<TransferOutcome>();
  job.reply = std::move(receiver);
  auto task = std::make_shared<DownloadTask>(DownloadTask{
      std::move(auth), std::move(room), std::move(file), std::move(target), job.done, limits});
  spawn_task(runtime, answer_unless_dropped(download_body(task), std::move(sender), std::move(wake),
                                            limits.cancel_poll));
  return job;
}

// [SECTION] in-memory fetches

RgbaImage reduce_rgba(const RgbaImage& image, std::uint32_t w, std::uint32_t h) {
  // Each output pixel is the mean of the source rectangle it covers. The source needs at least one
  // pixel on each side, since every rectangle reads at least one.
  RgbaImage out;
  out.width = std::max<std::uint32_t>(w, 1);
  out.height = std::max<std::uint32_t>(h, 1);
  out.pixels.assign(std::size_t(out.width) * out.height * 4, 0);
  const std::uint64_t sw = image.width, sh = image.height;
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const std::uint64_t y0 = y * sh / out.height;
    // Neighbouring ranges meet without gaps: 5 source rows onto 2 give rows 0 to 1 and 2 to 4.
    // When the output is larger than the source the quotients can be equal, and max then keeps one
    // row.
    const std::uint64_t y1 = std::max(y0 + 1, (y + 1) * sh / out.height);
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const std::uint64_t x0 = x * sw / out.width;
      const std::uint64_t x1 = std::max(x0 + 1, (x + 1) * sw / out.width);
      std::uint64_t sum[4] = {0, 0, 0, 0};
      for (std::uint64_t sy = y0; sy < y1; ++sy) {
        const std::uint8_t* row = image.pixels.data() + (sy * sw + x0) * 4;
        for (std::uint64_t sx = x0; sx < x1; ++sx, row += 4)
          for (int c = 0; c < 4; ++c)
            sum[c] += row[c];
      }
      // Half the count is added before the division to round to nearest: a sum of 7 over 4 samples
      // gives 9 / 4 = 2.
      const std::uint64_t n = (y1 - y0) * (x1 - x0);
      std::uint8_t* px = out.pixels.data() + (std::size_t(y) * out.width + x) * 4;
      for (int c = 0; c < 4; ++c)
        px[c] = std::uint8_t((sum[c] + n / 2) / n);
    }
  }
  return out;
}

std::optional<RgbaImage> load_image_limited(std::span<const std::uint8_t> bytes) {
  auto image = decode_image_limited(bytes, kClipSideLimit);
  if (!image) return std::nullopt;
  if (std::max(image->width, image->height) <= kViewerSideMax) return image;
  const ImageSize fit = fit_size(image->width, image->height, kViewerSideMax, kViewerSideMax);
  return reduce_rgba(*image, fit.width, fit.height);
}

namespace {

// Duration and size must agree exactly: one header plus a fixed number of bytes per millisecond.
// The range test comes first, so the product is formed only for a bounded ms.
bool voice_size_ok(std::uint64_t ms, std::uint64_t size) {
  return ms >= kVoiceMsMin && ms <= kVoiceMsMax && ms % kVoiceMsStep == 0 &&
         size == ms * kVoiceBytesPerMs + kWavHeaderBytes;
}

struct FetchTask {
  Runtime& runtime;
  TransferAuth auth;
  std::string room;
  FileInfo file;
  TransferLimits limits;
};

asio::awaitable<Result<Bytes>> fetch_bytes(FetchTask& t) {
  auto got = co_await download_clip(t.auth, t.room, t.file, t.limits.side);
  t.auth.device_key = noise::SecretKey{};
  co_return got;
}

// Impossible sizes are refused before a connection is made. With voice_ms the fetched bytes are
// the result; without it they are decoded as a picture.
asio::awaitable<ClipFetch> clip_body(std::shared_ptr<FetchTask> task,
                                     std::optional<std::uint64_t> voice_ms) {
  FetchTask& t = *task;
  if (voice_ms && !voice_size_ok(*voice_ms, t.file.size)) co_return text(kClipSizeText);
  if (t.file.size < 1 || t.file.size > kMaxTransferBytes) co_return text(kClipSizeText);
  auto bytes = co_await fetch_bytes(t);
  if (!bytes) co_return bytes.error();
  auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
  if (voice_ms) co_return shared;
  // The closure owns a share of the bytes, so they last as long as the decoding, even if this
  // coroutine is dropped first.
  auto op = [shared] { return load_image_limited(*shared); };
  std::optional<RgbaImage> image;
  try {
    image = co_await run_blocking(t.runtime, std::move(op));
  } catch (const std::exception&) {
    image.reset();
  }
  if (!image) co_return text(kPictureFailedText);
  co_return std::move(*image);
}

// A thumbnail gives no reason for a failure: timeout, failed fetch, failed decoding and exception
// all end as an empty result.
asio::awaitable<ThumbnailOutcome> thumbnail_body(std::shared_ptr<FetchTask> task,
                                                 PictureDecode decode) {
  FetchTask& t = *task;
  auto fetched = co_await within_limit(fetch_bytes(t), t.limits.thumbnail);
  // The outer value is missing when the time limit has passed, the inner one when the fetch
  // failed. Decoding comes later and is outside this limit.
  if (!fetched || !*fetched) co_return std::nullopt;
  auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(**fetched));
  auto op = [shared, decode]() -> ThumbnailOutcome {
    return decode ? decode(*shared) : load_image_limited(*shared);
  };
  try {
    auto image = co_await run_blocking(t.runtime, std::move(op));
    co_return image;
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

}  // namespace

void run_image_download(Runtime& runtime, TransferAuth auth, std::string room, FileInfo file,
                        std::optional<std::uint64_t> voice_ms, ReplySender<ClipFetch> reply,
                        std::function<void()> wake, TransferLimits limits) {
  auto task = std::make_shared<FetchTask>(
      FetchTask{runtime, std::move(auth), std::move(room), std::move(file), limits});
  spawn_task(runtime, answer_unless_dropped(clip_body(task, voice_ms), std::move(reply),
                                            std::move(wake), limits.cancel_poll));
}

void run_thumbnail_fetch(Runtime& runtime, TransferAuth auth, std::string room, FileInfo file,
                         PictureDecode decode, std::function<void()> wake,
                         ReplySender<ThumbnailOutcome> reply, TransferLimits limits) {
  auto task = std::make_shared<FetchTask>(
      FetchTask{runtime, std::move(auth), std::move(room), std::move(file), limits});
  spawn_task(runtime, answer_unless_dropped(thumbnail_body(task, std::move(decode)),
                                            std::move(reply), std::move(wake), limits.cancel_poll));
}

}  // namespace lumeko
