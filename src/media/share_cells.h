// The cells a screen share's task and its UI handle hold together, and what
// the UI reads from them: the quality's label and whether anything moved yet.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "media/ffmpeg.h"

namespace lumeko {

// Shared by the handle and the task.
struct ShareCells {
  std::atomic<bool> visible{true};
  std::atomic<std::uint8_t> quality{2};   // the VideoQuality in force
  std::atomic<std::uint64_t> traffic{0};  // presenting: bytes sent; watching: frames decoded
};

// "480p" while the quality in force is 0, else "720p".
std::string_view quality_label(const ShareCells& cells);
// True once the first bytes were sent or the first frame was decoded.
bool share_has_data(const ShareCells& cells);

}  // namespace lumeko
