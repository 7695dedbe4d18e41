// The program's screen shares: the FFmpeg-backed share task behind the
// desktop's ScreenShareService, with the monitors from XRandR.
#pragma once

#include <functional>
#include <memory>

#include "desktop/state.h"
#include "media/screen_share.h"
#include "net/runtime.h"

namespace lumeko {

// Shares on the run time; wake_ui asks the UI for a frame from a task.
std::shared_ptr<ScreenShareService> ffmpeg_screen_share(Runtime& runtime,
                                                        std::function<void()> wake_ui);
// The same with services of the caller's (tests).
std::shared_ptr<ScreenShareService> ffmpeg_screen_share(ShareServices services);

// The system's monitors, sorted.
std::vector<MonitorRect> system_monitors();

}  // namespace lumeko
