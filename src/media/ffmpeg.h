// FFmpeg as child processes: the command lines of screen capture with H.264
// encoding and of decoding to raw frames, the once-a-run encoder probe, the
// desktop-duplication rule and the monitor order. FFmpeg is the program
// media/ffmpeg beside ours; it is started with argument vectors only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/result.h"

namespace lumeko {

// 0 "q0" 480p30, 1 "q1" 720p30, 2 "q2" 720p60; above 2 counts as 2.
using VideoQuality = std::uint8_t;

enum class VideoEncoder : std::uint8_t { h264_nvenc = 0, h264_amf = 1, h264_qsv = 2, libx264 = 3 };
std::string_view encoder_name(VideoEncoder encoder);
inline bool is_hardware(VideoEncoder e) {
  return e != VideoEncoder::libx264;
}

struct MonitorRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const MonitorRect&) const = default;
};

// The primary monitor (at 0, 0) first, then by x, then by y; stable.
void sort_monitors(std::vector<MonitorRect>& monitors);

// A size as people read it, everywhere an attachment shows one: bytes below
// 1 KiB ("1023 Б"), then kibibytes ("1.5 КБ") and mebibytes ("25.0 МБ") with
// one decimal, rounded to nearest.
std::string format_file_size(std::uint64_t bytes);

struct EncodingProfile {
  int width = 0, height = 0;
  std::string_view fps, bit_rate, max_rate;
};
EncodingProfile encoding_profile(VideoQuality quality);

// A process to start: FFmpeg, its arguments after its own name, and whether
// standard input is a pipe from us (else /dev/null). Standard output is always
// a pipe to us and standard error is discarded; it runs at lower priority.
struct FfmpegCommand {
  std::filesystem::path program;
  std::vector<std::string> arguments;
  bool input_pipe = false;
  int nice_increment = 0;
};

// What the commands need to know about this machine.
struct CaptureEnvironment {
  Result<std::filesystem::path> program_file = Result<std::filesystem::path>::failure("");
  std::string display;                                 // the X display to grab, as ":0"
  std::function<std::vector<MonitorRect>()> monitors;  // sorted
  std::function<std::string()> screen_size;            // the primary screen, "1920x1080"
};
// This process's file, $DISPLAY, and the given monitor list.
CaptureEnvironment system_capture_environment(std::function<std::vector<MonitorRect>()> monitors);

inline constexpr std::string_view kNoFfmpegText =
    "Нет media/ffmpeg. Установите полную версию Lumeko";
inline constexpr std::string_view kScreenGoneText = "Экран отключён. Выберите источник заново";
inline constexpr int kFfmpegNiceIncrement = 5;

Result<FfmpegCommand> ffmpeg_command(const CaptureEnvironment& env);
Result<FfmpegCommand> build_capture_command(const CaptureEnvironment& env, bool test_source,
                                            VideoQuality quality, VideoEncoder encoder,
                                            std::string_view frames, bool duplication,
                                            const std::optional<MonitorRect>& monitor);
Result<FfmpegCommand> build_decoder_command(const CaptureEnvironment& env);

bool can_use_desktop_duplication(VideoEncoder encoder, VideoQuality quality, std::string_view size);

// [SECTION] encoder probe

inline constexpr std::chrono::milliseconds kProbeLimit{1650};
inline constexpr std::string_view kProbeFrames = "6";

struct ProbeRun {
  std::optional<int> exit_code;  // none: could not start or hit the limit
  bool limit_reached = false;
  std::size_t output_bytes = 0;
};
// Runs one probe command to its end within the limit.
using ProbeRunner = std::function<ProbeRun(const FfmpegCommand&, std::chrono::milliseconds)>;
ProbeRun run_probe_process(const FfmpegCommand& command, std::chrono::milliseconds limit);

// The hardware encoders tried, in order (an encoder this FFmpeg lacks fails
// its probe at once).
inline constexpr VideoEncoder kProbeOrder[] = {VideoEncoder::h264_nvenc, VideoEncoder::h264_amf,
                                               VideoEncoder::h264_qsv};

// The run's encoder choice: settled once, shared by every share.
class EncoderChoice {
 public:
  // The settled choice, or a probe now (one caller at a time; the others wait
  // and then see its result).
  VideoEncoder choose(const CaptureEnvironment& env, const ProbeRunner& run);
  std::optional<VideoEncoder> settled() const;

 private:
  mutable std::mutex mutex_;
  std::optional<VideoEncoder> settled_;
};

}  // namespace lumeko
