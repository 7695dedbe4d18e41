// The screen-share task: one transfer session of its own that either
// publishes the own screen (FFmpeg capture and H.264 encoding, with the
// server's quality requests) or watches the room's presenter (an FFmpeg
// decoder fed with the relayed stream, its frames offered to the UI through a
// newest-frame channel). The UI keeps a ScreenShareHandle and polls it every
// frame; dropping the handle ends the task and its FFmpeg processes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "media/ffmpeg.h"
#include "media/share_cells.h"
#include "net/limits.h"
#include "net/reply_slot.h"
#include "net/runtime.h"
#include "net/side_sessions.h"
#include "net/wire.h"

namespace lumeko {

// [SECTION] frames

inline constexpr std::uint32_t kVideoWidth = 1280, kVideoHeight = 720;
inline constexpr std::size_t kLumaBytes = 921'600, kChromaBytes = 230'400;
inline constexpr std::size_t kFrameBytes = kLumaBytes + 2 * kChromaBytes;  // 1,382,400

// One decoded picture: I420, BT.601 limited range; never changed once shared.
struct VideoFrame {
  std::vector<std::uint8_t> data;
  std::uint32_t width = kVideoWidth, height = kVideoHeight;
};
using SharedFrame = std::shared_ptr<const VideoFrame>;

// The newest-frame channel: one slot and a version.
struct FrameSlot {
  std::mutex mutex;
  std::shared_ptr<VideoFrame> frame;
  std::uint64_t version = 0;
  bool sender_gone = false;
};
class FrameSender {
 public:
  explicit FrameSender(std::shared_ptr<FrameSlot> slot) : slot_(std::move(slot)) {}
  FrameSender(FrameSender&&) noexcept = default;
  FrameSender& operator=(FrameSender&&) = delete;
  ~FrameSender();
  // Puts the frame and gives back the one it replaced.
  std::shared_ptr<VideoFrame> replace(std::shared_ptr<VideoFrame> frame);

 private:
  std::shared_ptr<FrameSlot> slot_;
};
class FrameReceiver {
 public:
  explicit FrameReceiver(std::shared_ptr<FrameSlot> slot) : slot_(std::move(slot)) {}
  // The frame when the version moved since the last take and the sender is
  // still there.
  SharedFrame take_new();

 private:
  std::shared_ptr<FrameSlot> slot_;
  std::uint64_t seen_ = 0;
};

// [SECTION] options and shared cells

struct ShareOptions {
  std::optional<MonitorRect> monitor;  // none: the primary screen
  bool quality_set = false;
  std::uint8_t quality = 2;
};
VideoQuality wished_quality(const ShareOptions& options);

// [SECTION] texts

inline constexpr std::string_view kCaptureStartFailedText = "Не удалось запустить захват экрана";
inline constexpr std::string_view kCaptureEndedText = "Захват экрана завершился";
inline constexpr std::string_view kBroadcastBrokenText = "Трансляция прервана";
inline constexpr std::string_view kShowEndedText = "Показ завершён";
inline constexpr std::string_view kPresentationEndedText = "Демонстрация завершена";
inline constexpr std::string_view kViewerStartFailedText = "Не удалось запустить просмотр";
inline constexpr std::string_view kStreamStoppedText = "Видеопоток остановлен";
inline constexpr std::string_view kDecoderStoppedText = "Декодер остановился";
inline constexpr std::string_view kVideoErrorText = "Ошибка видео";
inline constexpr std::string_view kDecoderSilentText = "Декодер не отвечает";

// [SECTION] limits

struct ShareLimits {
  std::chrono::milliseconds output_deadline{3000};  // FFmpeg's output must move
  std::chrono::milliseconds drain{2000};            // the decoder ends after its input
  std::size_t read_chunk = transfer_chunk;          // bytes of H.264 per item
  SideLimits side;
};

// [SECTION] the viewer's feeder

// A quality text: exactly "q0", "q1" or "q2".
std::optional<VideoQuality> quality_text_value(std::string_view text);

// What one incoming item means for the decoder: bytes to write (may be
// empty), or the end of the share with a text.
struct FeedStep {
  std::span<const std::uint8_t> write;
  std::optional<std::string> end;
};
class ShareFeeder {
 public:
  // The written span stays valid until the next call.
  FeedStep feed(const WireItem& item, bool visible, std::atomic<std::uint8_t>& quality);
  bool waiting_for_sps() const { return waiting_for_sps_; }

 private:
  bool waiting_for_sps_ = false;
  std::vector<std::uint8_t> carry_;
};

// [SECTION] the task

struct ShareServices {
  Runtime* runtime = nullptr;
  CaptureEnvironment env;
  std::shared_ptr<EncoderChoice> encoders;
  ProbeRunner probe = run_probe_process;
  std::function<void()> wake_ui;
  ShareLimits limits;
};

// The final text of a share; none: it ended without one.
using ShareResult = std::optional<std::string>;

enum class SharePoll : std::uint8_t { running, ended };
struct SharePollResult {
  SharePoll state = SharePoll::running;
  ShareResult text;
};

class ScreenShareHandle {
 public:
  std::shared_ptr<ShareCells> cells;
  FrameReceiver frames{nullptr};
  ReplyReceiver<ShareResult> result;
  bool presenting = false;
  // Frame figures of the UI.
  std::chrono::steady_clock::time_point fps_window_start;
  std::uint64_t fps = 0, fps_window_frames = 0, frames_taken = 0;
  SharedFrame newest;
};

// Starts presenting (no peer) or watching the peer; never fails.
ScreenShareHandle start_screen_share(const ShareServices& services, TransferAuth auth,
                                     std::string room, std::optional<std::string> peer,
                                     ShareOptions options);
SharePollResult poll_screen_share(ScreenShareHandle& share, bool visible,
                                  std::chrono::steady_clock::time_point now);

}  // namespace lumeko
