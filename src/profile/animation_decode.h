// Frame by frame reading of GIF, APNG (our own chunk reader on top of libpng)
// and animated WebP files, each frame composed onto the animation's canvas.
// The canvas sides come from the header and are checked before any canvas or
// frame memory is allocated. Safe on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "profile/image_codec.h"

namespace lumeko {

struct AnimationLimits {
  std::uint32_t max_side = 0;           // canvas side, pixels
  std::uint64_t max_canvas_pixels = 0;  // canvas width x height
  std::size_t max_frames = 0;           // frames read at most
  std::uint64_t memory = 0;             // bytes of canvas and frame buffers together
};

enum class AnimationStatus {
  ok,           // the sink stopped the reading, or the animation ended
  unreadable,   // the decoder refused the file (or the format is not one of the three)
  canvas_size,  // a canvas side of 0 or past the limits
  frame,        // a frame that does not decode
};

// Called with the canvas after each frame and that frame's delay in
// milliseconds (numerator / denominator rounded down, as the file gives it);
// returns false to stop.
using AnimationSink = std::function<bool(const RgbaImage& canvas, std::uint32_t delay_ms)>;

AnimationStatus read_animation(std::span<const std::uint8_t> bytes, ImageFormat format,
                               const AnimationLimits& limits, const AnimationSink& sink);

}  // namespace lumeko
