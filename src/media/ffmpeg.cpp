// FFmpeg command lines, the encoder probe and the monitor order.
#include "media/ffmpeg.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "os/child_process.h"

namespace lumeko {

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

// Copies each view into the list, so a view may point into a temporary string that lives only
// until the call ends.
void add(Args& a, std::initializer_list<std::string_view> values) {
  for (std::string_view v : values)
    a.emplace_back(v);
}

std::string decimal(std::int64_t v) {
  return std::to_string(v);
}

// Digits with an optional leading "+", nothing else, in 64 bits.
std::optional<std::uint64_t> plain_number(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // from_chars stops at the first non-digit and reports overflow in ec, so both 19a and
  // 18446744073709551616 yield nothing.
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

}  // namespace

std::string_view encoder_name(VideoEncoder encoder) {
  switch (encoder) {
    case VideoEncoder::h264_nvenc:
      return "h264_nvenc";
    case VideoEncoder::h264_amf:
      return "h264_amf";
    case VideoEncoder::h264_qsv:
      return "h264_qsv";
    case VideoEncoder::libx264:
      break;
  }
  return "libx264";
}

void sort_monitors(std::vector<MonitorRect>& monitors) {
  std::stable_sort(monitors.begin(), monitors.end(),
                   [](const MonitorRect& a, const MonitorRect& b) {
                     const bool pa = a.x == 0 && a.y == 0, pb = b.x == 0 && b.y == 0;
                     if (pa != pb) return pa;
                     // Two monitors at the origin count as equal. This keeps the comparison
                     // strict, as the sort requires, and leaves them in their given order.
                     if (pa) return false;
                     if (a.x != b.x) return a.x < b.x;
                     return a.y < b.y;
                   });
}

std::string format_file_size(std::uint64_t bytes) {
  constexpr std::uint64_t kib = 1024, mib = 1024 * 1024;
  char out[48];
  if (bytes < kib) {
    std::snprintf(out, sizeof out, "%llu Б", static_cast<unsigned long long>(bytes));
  } else if (bytes < mib) {
    std::snprintf(out, sizeof out, "%.1f КБ", double(bytes) / double(kib));
  } else {
    std::snprintf(out, sizeof out, "%.1f МБ", double(bytes) / double(mib));
  }
  return out;
}

EncodingProfile encoding_profile(VideoQuality quality) {
  switch (quality) {
    case 0:
      return {854, 480, "30", "550k", "750k"};
    case 1:
      return {1280, 720, "30", "1500k", "2M"};
    default:
      return {1280, 720, "60", "2600k", "3300k"};
  }
}

// The program path and display are read once. The monitor list and screen size are asked for on
// each use, so they follow later changes.
CaptureEnvironment system_capture_environment(std::function<std::vector<MonitorRect>()> monitors) {
  CaptureEnvironment env;
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // A failed lookup is stored, not reported; ffmpeg_command returns it when a command is needed.
  env.program_file = ec ? Result<fs::path>::failure(ec.message()) : Result<fs::path>(self);
  const char* display = std::getenv("DISPLAY");
  env.display = display ? display : "";
  env.monitors = monitors;
  env.screen_size = [monitors] {
    const std::vector<MonitorRect> list = monitors ? monitors() : std::vector<MonitorRect>{};
    // The list has to be sorted with the primary monitor first, since front() is taken for it. An
    // empty list gives an empty size, which can_use_desktop_duplication refuses.
    if (list.empty()) return std::string();
    return decimal(list.front().width) + "x" + decimal(list.front().height);
  };
  return env;
}

Result<FfmpegCommand> ffmpeg_command(const CaptureEnvironment& env) {
  if (!env.program_file) return Result<FfmpegCommand>::failure(env.program_file.error());
  FfmpegCommand c;
  c.program = env.program_file->parent_path() / "media" / "ffmpeg";
  std::error_code ec;
  // The error_code form makes a missing folder count as no regular file instead of throwing.
  if (!fs::is_regular_file(c.program, ec))
    return Result<FfmpegCommand>::failure(std::string(kNoFfmpegText));
  c.nice_increment = kFfmpegNiceIncrement;
  add(c.arguments, {"-nostdin", "-hide_banner", "-loglevel", "error", "-filter_threads", "2"});
  return c;
}

// An FFmpeg option applies to the next file named after it, so the order is fixed: input options
// and input, then filter, timing and encoder, then the output. frames matters only with
// test_source, monitor and duplication only without it.
Result<FfmpegCommand> build_capture_command(const CaptureEnvironment& env, bool test_source,
                                            VideoQuality quality, VideoEncoder encoder,
                                            std::string_view frames, bool duplication,
                                            const std::optional<MonitorRect>& monitor) {
  Result<FfmpegCommand> base = ffmpeg_command(env);
  if (!base) return base;
  FfmpegCommand c = std::move(*base);
  Args& a = c.arguments;
  const EncodingProfile p = encoding_profile(quality);
  const std::string fps(p.fps);
  std::string capture_size;
  if (test_source) {
    add(a, {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=60", "-frames:v", frames});
  } else {
    std::int64_t x = 0, y = 0;
    if (monitor) {
      const std::vector<MonitorRect> list =
          env.monitors ? env.monitors() : std::vector<MonitorRect>{};
      // The chosen monitor must still have the same position and size. After a change of
      // resolution the old rectangle would grab the wrong area, so the command is refused.
      if (std::find(list.begin(), list.end(), *monitor) == list.end())
        return Result<FfmpegCommand>::failure(std::string(kScreenGoneText));
      capture_size = decimal(monitor->width) + "x" + decimal(monitor->height);
      x = monitor->x;
      y = monitor->y;
    } else {
      capture_size = env.screen_size ? env.screen_size() : std::string();
    }
    if (duplication) {
      add(a, {"-f", "lavfi", "-i", "ddagrab=output_idx=0:framerate=" + fps + ":draw_mouse=1"});
    } else {
      add(a, {"-f", "x11grab", "-draw_mouse", "1", "-framerate", fps, "-grab_x", decimal(x),
              "-grab_y", decimal(y), "-video_size", capture_size, "-i", env.display});
    }
  }
  const std::string w = decimal(p.width), h = decimal(p.height);
  std::string filter;
  if (duplication && !test_source && encoder == VideoEncoder::h264_nvenc) {
    // The sum binds tighter than the comparison, so the whole text, such as 1280x720, is compared
    // with the captured size. If they match, scaling is left out.
    filter = w + "x" + h == capture_size
                 ? "setsar=1"
                 : "scale_d3d11=width=" + w + ":height=" + h + ":format=nv12,setsar=1";
  } else if (duplication && !test_source && encoder == VideoEncoder::h264_amf) {
    filter = "vpp_amf=w=" + w + ":h=" + h + ":format=nv12,setsar=1";
  } else if (duplication && !test_source && encoder == VideoEncoder::h264_qsv) {
    filter =
        "scale_d3d11=width=" + w + ":height=" + h + ":format=nv12,hwdownload,format=nv12,setsar=1";
  } else {
    // Frames are in system memory here, so the software scaler applies. libx264 gets yuv420p and
    // the hardware encoders nv12.
    filter = "scale=" + w + ":" + h + ":flags=fast_bilinear,setsar=1,format=" +
             (encoder == VideoEncoder::libx264 ? "yuv420p" : "nv12");
  }
  add(a, {"-vf", filter, "-an"});
  // The 60 fps test source is brought to the profile's constant rate, while a real capture passes
  // each frame on with its own timing.
  if (test_source)
    add(a, {"-r", fps, "-fps_mode", "cfr"});
  else
    add(a, {"-fps_mode", "passthrough"});
  switch (encoder) {
    case VideoEncoder::h264_nvenc:
      add(a, {"-c:v", "h264_nvenc", "-preset", "p2", "-tune", "ll", "-zerolatency", "1", "-delay",
              "0"});
      break;
    case VideoEncoder::h264_amf:
      add(a, {"-c:v", "h264_amf", "-usage", "lowlatency", "-quality", "speed", "-rc", "vbr_latency",
              "-async_depth", "2", "-header_spacing", fps});
      break;
    case VideoEncoder::h264_qsv:
      add(a, {"-c:v", "h264_qsv", "-preset", "veryfast", "-async_depth", "1", "-look_ahead", "0",
              "-repeat_pps", "1"});
      break;
    case VideoEncoder::libx264:
      // repeat-headers puts the SPS and PPS before each key frame. ShareFeeder depends on this: it
      // writes nothing until it finds an SPS, so a late watcher could not start without it.
      add(a, {"-c:v", "libx264", "-threads:v", "3", "-preset", "ultrafast", "-tune", "zerolatency",
              "-x264-params", "repeat-headers=1:scenecut=0"});
      break;
  }
  // The key frame distance equals the frame rate, so at 30 fps one comes after at most 30 frames.
  // Without B-frames no picture waits for a later one, and flush_packets sends each packet to the
  // pipe at once.
  add(a, {"-g", fps, "-bf", "0", "-b:v", p.bit_rate, "-maxrate", p.max_rate, "-bufsize", "900k",
          "-flush_packets", "1", "-f", "h264", "pipe:1"});
  return c;
}

Result<FfmpegCommand> build_decoder_command(const CaptureEnvironment& env) {
  Result<FfmpegCommand> base = ffmpeg_command(env);
  if (!base) return base;
  FfmpegCommand c = std::move(*base);
  c.input_pipe = true;
  // An analysis duration of 0 means FFmpeg's default (5 s) and holds back the
  // first picture that long; 1 microsecond is the smallest that does not.
  add(c.arguments, {"-protocol_whitelist",
                    "pipe",
                    "-probesize",
                    "32768",
                    "-analyzeduration",
                    "1",
                    "-flags",
                    "low_delay",
                    "-threads",
                    "2",
                    "-f",
                    "h264",
                    "-i",
                    "pipe:0",
                    "-an",
                    "-vf",
                    "scale=1280:720:flags=fast_bilinear:out_range=tv:out_color_matrix=bt601",
                    "-fps_mode",
                    "passthrough",
                    "-pix_fmt",
                    "yuv420p",
                    "-threads:v",
                    "1",
                    "-f",
                    "rawvideo",
                    "pipe:1"});
  // The raw output carries no frame marks. Each picture is 1280 * 720 * 3 / 2 = 1382400 bytes and
  // FrameReader cuts by size alone, so the scale and pixel format above must agree with
  // kFrameBytes.
  return c;
}

bool can_use_desktop_duplication(VideoEncoder encoder, VideoQuality quality,
                                 std::string_view size) {
  if (quality == 0 || encoder == VideoEncoder::libx264) return false;
  // The size must be width, x and height: 1920x1080 passes, while an empty text, 1920x and 0x1080
  // do not.
  const std::size_t cut = size.find('x');
  if (cut == std::string_view::npos) return false;
  const auto w = plain_number(size.substr(0, cut));
  const auto h = plain_number(size.substr(cut + 1));
  if (!w || !h) return false;
  return *w >= 1 && *w <= 16384 && *h >= 1 && *h <= 16384;
}

// [SECTION] encoder probe

ProbeRun run_probe_process(const FfmpegCommand& command, std::chrono::milliseconds limit) {
  // A failed start returns this default, with no exit code and no limit reached, and EncoderChoice
  // takes it as a final failure.
  ProbeRun run;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  os::ChildProcess child = os::ChildProcess::start(
      {command.program, command.arguments, command.input_pipe, command.nice_increment});
  if (!child.running()) return run;
  const int out = child.take_output();
  // The bytes are only counted, but they must be read: a full pipe would block the child and make
  // a working encoder look like a timeout.
  char buffer[16384];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Less than a millisecond rounds to 0 and counts as over. This also keeps a negative timeout
    // from poll, which would wait without end.
    if (left.count() <= 0) {
      run.limit_reached = true;
      break;
    }
    pollfd p{out, POLLIN, 0};
    const int ready = ::poll(&p, 1, int(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t n = ::read(out, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 means the child has closed its output, though it may not have exited yet.
    if (n <= 0) break;
    run.output_bytes += std::size_t(n);
  }
  ::close(out);
  if (run.limit_reached) {
    child.kill_and_wait();
    return run;
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // The exit gets only what remains of the same deadline. A child that is still running after it
  // counts as having hit the limit.
  run.exit_code = child.wait_for(std::max(left, std::chrono::milliseconds(0)));
  if (!run.exit_code) run.limit_reached = true;
  return run;
}

// The first candidate that exits with 0 and has written output wins; libx264 is the fallback and
// is not probed. The mutex is held throughout, so other callers, also of settled, may wait for
// three probes of 1650 ms each, about 5 seconds.
VideoEncoder EncoderChoice::choose(const CaptureEnvironment& env, const ProbeRunner& run) {
  std::lock_guard lock(mutex_);
  if (settled_) return *settled_;
  bool limit_reached = false;
  for (VideoEncoder candidate : kProbeOrder) {
    Result<FfmpegCommand> command =
        build_capture_command(env, true, 2, candidate, kProbeFrames, false, std::nullopt);
    // With the test source a command fails only when FFmpeg cannot be located, which no other
    // encoder would change.
    if (!command) break;
    const ProbeRun r = run(*command, kProbeLimit);
    if (r.exit_code == 0 && r.output_bytes > 0) {
      settled_ = candidate;
      return candidate;
    }
    limit_reached = limit_reached || r.limit_reached;
  }
  // A timeout may come from a busy machine, so it leaves the choice open and the next call probes
  // again. If no probe timed out, libx264 becomes final.
  if (!limit_reached) settled_ = VideoEncoder::libx264;
  return VideoEncoder::libx264;
}

std::optional<VideoEncoder> EncoderChoice::settled() const {
  std::lock_guard lock(mutex_);
  return settled_;
}

}  // namespace lumeko
