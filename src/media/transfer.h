// Attachment transfers, each over a transfer session of its own: the upload
// of a file, image, pasted screenshot or voice message, the save-to-file
// download, the in-memory fetch of a chat's voice message or picture and the
// thumbnail fetch. Every job runs on the async run time, reports once through
// a one-shot reply slot and stops at its next wait once the UI drops the
// receiving end. Uploads and save-to-file downloads also count their bytes in
// a shared counter that the UI reads every frame.
//
// Index of this header:
// - [SECTION] limits and texts
// - [SECTION] records
// - [SECTION] upload
// - [SECTION] download to a file
// - [SECTION] in-memory fetches
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "net/limits.h"
#include "net/reply_slot.h"
#include "net/runtime.h"
#include "net/side_sessions.h"
#include "profile/attachments.h"
#include "profile/image_codec.h"
#include "records/post.h"
#include "records/result.h"

namespace lumeko {

// [SECTION] limits and texts

inline constexpr std::uint64_t kMaxTransferBytes = max_clip_size;  // 25 MiB
inline constexpr std::size_t kMaxUploadRequestBytes = 22000;       // serialized request
inline constexpr std::uint32_t kClipSideLimit = 8192;              // pixels, decoding
inline constexpr std::uint32_t kViewerSideMax = 2560;              // pixels, shown
inline constexpr std::uint64_t kVoiceMsMin = 400;
inline constexpr std::uint64_t kVoiceMsMax = 120000;
inline constexpr std::uint64_t kVoiceMsStep = 20;
inline constexpr std::uint64_t kVoiceBytesPerMs = 48;  // 24 kHz, 16-bit mono
inline constexpr std::uint64_t kWavHeaderBytes = 44;
inline constexpr std::string_view kVoiceFileName = "Голосовое сообщение.wav";

// Every wait of the transfer jobs; tests shrink them.
struct TransferLimits {
  SideLimits side;
  std::chrono::milliseconds thumbnail{30000};  // the whole in-memory thumbnail fetch
  std::chrono::milliseconds cancel_poll{25};   // how often a job looks for its receiver
};

inline constexpr std::string_view kFileMissingText = "Файл недоступен";
inline constexpr std::string_view kFileSizeText = "Выберите непустой файл до 25 МБ";
inline constexpr std::string_view kCaptionTooLongText = "Подпись длиннее 2000 символов";
inline constexpr std::string_view kPrepareFailedText = "Не удалось подготовить изображение";
inline constexpr std::string_view kSizeChangedText = "Размер файла изменился";
inline constexpr std::string_view kNotPreparedText = "Изображение не подготовлено";
inline constexpr std::string_view kOpenFailedText = "Не удалось открыть файл";
inline constexpr std::string_view kReadFailedText = "Ошибка чтения файла";
inline constexpr std::string_view kQueueClosedText = "Соединение прервано";
inline constexpr std::string_view kTransferBrokenText = "Передача прервана";
inline constexpr std::string_view kTooLargeText = "Превышен размер файла";
inline constexpr std::string_view kCreateFailedText = "Не удалось создать файл";
inline constexpr std::string_view kSaveWriteText = "Ошибка записи файла";
inline constexpr std::string_view kFlushFailedText = "Ошибка сохранения";
inline constexpr std::string_view kSaveRenameText = "Не удалось сохранить файл";
inline constexpr std::string_view kClipSizeText = "Проверьте размер вложения";
inline constexpr std::string_view kPictureFailedText =
    "Не удалось открыть изображение. Сохраните файл через меню сообщения";

// [SECTION] records

// The composer's single pending attachment and the source of an upload.
struct DraftAttachment {
  enum class Kind { file, image_file, voice_note, named_bytes };
  Kind kind = Kind::file;
  std::filesystem::path path;                              // file, image file
  std::string name;                                        // named bytes
  std::string preview;                                     // named bytes: Base64 JPEG or empty
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // voice note, named bytes
  std::uint64_t voice_ms = 0;                              // voice note
};
DraftAttachment draft_of(PreparedImage image);
DraftAttachment draft_of_file(std::filesystem::path path);

// An error text, or what an image file turns into before it is sent: a
// prepared image, or the same path as a plain file.
using ImagePreparation = std::variant<std::string, DraftAttachment>;
using PrepareImage = std::function<ImagePreparation(const std::filesystem::path&)>;
// `load_image_attachment` as an attachment: the program's preparation.
ImagePreparation prepare_image_attachment(const std::filesystem::path& path);

// A transfer's one outcome: nothing on success, else the error text.
using TransferOutcome = std::optional<std::string>;

// The one running upload or download, owned by the UI. Dropping it (and with
// it `reply`) cancels the transfer.
struct TransferJob {
  std::string file_name;
  std::string room;
  std::uint64_t channel = 0;
  bool upload = true;
  std::shared_ptr<std::atomic<std::uint64_t>> done =
      std::make_shared<std::atomic<std::uint64_t>>(0);  // bytes
  std::uint64_t total = 0;                              // bytes
  std::shared_ptr<void> task;
  ReplyReceiver<TransferOutcome> reply;
  // An upload keeps what a failure puts back into the composer.
  std::optional<DraftAttachment> attachment;
  std::optional<Quote> reply_to;
};

// What an upload sends: the attachment, the sealed caption (may be empty),
// the reply target and the silent flag, into a room's channel.
struct UploadRequest {
  TransferAuth auth;
  std::string room;
  std::uint64_t channel = 0;
  DraftAttachment source;
  std::string caption;
  std::optional<Quote> reply;
  bool silent = false;
};

struct SourceName {
  std::string name;
  std::uint64_t size = 0;
};
// The display name and size of an attachment: a voice note is
// "Голосовое сообщение.wav", named bytes have their own name, a file or image
// file is measured on disk now (following links; anything but a regular file,
// or a path without a final component, gives none).
std::optional<SourceName> upload_source_name(const DraftAttachment& source);

enum class PollState { pending, done };
struct TransferPoll {
  PollState state = PollState::pending;
  TransferOutcome outcome;  // set when done
};
// Takes the job's result once it is there; a job whose task ended without an
// answer gives "Передача прервана".
TransferPoll poll_transfer(TransferJob& job);
// Bytes done over the total (a total of 0 counts as 1), 0 to 1.
float transfer_progress(const TransferJob& job);

// [SECTION] upload

// The request of an upload before the session adds "user" and "room".
nlohmann::json upload_request(const UploadRequest& request, const SourceName& source);
// The serialized request; its preview emptied when it would be longer than
// 22000 bytes.
std::string fitted_upload_request(nlohmann::json& request);

// Checks the source and caption and starts the upload; on failure nothing
// runs and the source is dropped. Image files are prepared by `prepare` (empty:
// `prepare_image_attachment`) on the blocking pool first; `wake` asks the UI for a frame when the
// job ends.
Result<TransferJob> start_upload(Runtime& runtime, UploadRequest request, PrepareImage prepare,
                                 std::function<void()> wake, TransferLimits limits = {});

// [SECTION] download to a file

// The temporary file beside the target: its extension replaced by the number
// and ".part" (report.pdf -> report.<n>.part; README -> README.<n>.part).
std::filesystem::path part_path(const std::filesystem::path& target, std::uint64_t number);
// Deletes the temporary files that downloads to this target (or to a name with
// the same stem) left when they were killed: every "<stem>.<number>.part" beside
// it that no running download holds. Called when a download starts.
void remove_stale_parts(const std::filesystem::path& target);

// Starts saving an attachment to `target`; every check happens in the task.
// The file's name is shown as its safe final component.
TransferJob start_download(Runtime& runtime, TransferAuth auth, std::string room, FileInfo file,
                           std::filesystem::path target, std::function<void()> wake,
                           TransferLimits limits = {});

// [SECTION] in-memory fetches

// Every target pixel the mean of the source pixels it covers.
RgbaImage reduce_rgba(const RgbaImage& image, std::uint32_t w, std::uint32_t h);
// Decodes with the side limit 8192 and shrinks to fit within 2560 x 2560
// (fast reduction, aspect ratio kept); none when the bytes do not decode.
std::optional<RgbaImage> load_image_limited(std::span<const std::uint8_t> bytes);

// A chat's voice message (its WAV bytes) or picture, or an error text.
using ClipFetch =
    std::variant<std::string, std::shared_ptr<const std::vector<std::uint8_t>>, RgbaImage>;
// Fetches a voice message (with its duration) or a picture of a room into
// memory; the picture is decoded with `load_image_limited` on the blocking pool.
void run_image_download(Runtime& runtime, TransferAuth auth, std::string room, FileInfo file,
                        std::optional<std::uint64_t> voice_ms, ReplySender<ClipFetch> reply,
                        std::function<void()> wake, TransferLimits limits = {});

// Decodes a fetched thumbnail on the blocking pool; none: it cannot be shown.
using PictureDecode = std::function<std::optional<RgbaImage>(std::span<const std::uint8_t>)>;
// The picture, or none on any failure (no text).
using ThumbnailOutcome = std::optional<RgbaImage>;
// Fetches an attachment into memory within 30 s (decoding not counted),
// decodes it with `decode` (empty: `load_image_limited`) on the blocking pool,
// puts the outcome into `reply` and then calls `wake`. Dropping the receiver
// aborts the fetch.
void run_thumbnail_fetch(Runtime& runtime, TransferAuth auth, std::string room, FileInfo file,
                         PictureDecode decode, std::function<void()> wake,
                         ReplySender<ThumbnailOutcome> reply, TransferLimits limits = {});

}  // namespace lumeko
