// The desktop's side of a share task: polling it into the ScreenShare record
// and painting its newest frame with the video renderer.
#include "desktop/calls/share_service.h"

#include "desktop/calls/video_renderer.h"
#include "os/gui/monitors.h"

namespace lumeko {

namespace {

// Adapts the screen-share functions, which work on a handle, to the task and service interfaces
// the desktop uses. The service holds the shared services and turns each start into a task owning
// one handle. Polling advances that handle and copies its figures into the share record, and
// painting then draws whatever frame the latest poll left there.
class FfmpegShareTask final : public ScreenShareTask {
 public:
  explicit FfmpegShareTask(ScreenShareHandle handle) : handle_(std::move(handle)) {}

  std::optional<std::string> poll(ScreenShare& share, bool visible) override {
    SharePollResult r = poll_screen_share(handle_, visible, std::chrono::steady_clock::now());
    share.fps = float(handle_.fps);
    share.has_frame = handle_.newest != nullptr;
    // The figures above are copied even on the last poll. A stop without text becomes an empty
    // string, which the caller tells apart from still running.
    if (r.state == SharePoll::running) return std::nullopt;
    return r.text.value_or(std::string());
  }

  void paint_frame(const Painter& painter, const Rect& rect) override {
    video_frame_to_texture(cpu_, painter, rect, handle_.newest);
  }
  std::shared_ptr<const ShareCells> cells() const override { return handle_.cells; }

 private:
  CpuVideoTexture cpu_;  // before the handle: the texture outlives nothing of the task
  ScreenShareHandle handle_;
};

class FfmpegShareService final : public ScreenShareService {
 public:
  explicit FfmpegShareService(ShareServices services) : services_(std::move(services)) {}

  std::unique_ptr<ScreenShareTask> start(const TransferAuth& auth, const std::string& room,
                                         const std::optional<std::string>& presenter,
                                         std::optional<MonitorRect> screen,
                                         std::optional<std::uint8_t> quality) override {
    ShareOptions options;
    options.monitor = screen;
    // Keeps a chosen quality distinct from the default: no choice gives false and 2, while a
    // choice of 2 gives true and 2.
    options.quality_set = quality.has_value();
    options.quality = quality.value_or(2);
    return std::make_unique<FfmpegShareTask>(
        start_screen_share(services_, auth, room, presenter, options));
  }
  std::vector<MonitorRect> list_monitors() override {
    // An empty function would throw when called, so it counts as having no monitors.
    return services_.env.monitors ? services_.env.monitors() : std::vector<MonitorRect>{};
  }

 private:
  ShareServices services_;
};

}  // namespace

std::vector<MonitorRect> system_monitors() {
  std::vector<MonitorRect> out;
  for (const os::Monitor& m : os::list_monitors())
    out.push_back({m.x, m.y, m.width, m.height});
  sort_monitors(out);
  return out;
}

std::shared_ptr<ScreenShareService> ffmpeg_screen_share(ShareServices services) {
  return std::make_shared<FfmpegShareService>(std::move(services));
}

// The runtime is kept as a plain pointer and must outlive the service. One encoder choice is made
// here and shared by every share the service starts.
std::shared_ptr<ScreenShareService> ffmpeg_screen_share(Runtime& runtime,
                                                        std::function<void()> wake_ui) {
  ShareServices services;
  services.runtime = &runtime;
  services.env = system_capture_environment(system_monitors);
  services.encoders = std::make_shared<EncoderChoice>();
  services.wake_ui = std::move(wake_ui);
  return ffmpeg_screen_share(std::move(services));
}

}  // namespace lumeko
