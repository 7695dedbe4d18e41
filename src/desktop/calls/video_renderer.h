// The watched screen's painter: the newest I420 frame into a rectangle of the
// GUI, through an OpenGL paint callback (three single-channel textures and a
// BT.601 shader) or, when that renderer cannot be made, converted on the CPU
// into the RGBA texture "screen".
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "gui/context.h"
#include "gui/paint.h"
#include "gui/texture.h"
#include "media/screen_share.h"

namespace lumeko {

// The fallback's state, one per share: its texture and the last frame it
// converted.
struct CpuVideoTexture {
  Texture texture;
  std::weak_ptr<const VideoFrame> converted;
};

struct VideoRenderer {
  std::weak_ptr<const VideoFrame> last_frame;
  unsigned program = 0;
  unsigned vertex_array = 0;
  std::array<unsigned, 3> textures{};  // Y, Cb, Cr
  std::uint64_t uploads = 0;           // frames uploaded, for tests
};

// The fallback's conversion of the whole frame: opaque RGBA rows top to bottom.
Image convert_video_frame(const VideoFrame& frame);

// Paints the frame into rect by the OpenGL path or the fallback.
void video_frame_to_texture(CpuVideoTexture& state, const Painter& painter, const Rect& rect,
                            const SharedFrame& frame);

// The OpenGL half; on the GUI thread with its context current.
std::variant<VideoRenderer, std::string> video_renderer_new();
void video_renderer_paint(VideoRenderer& renderer, const VideoFrame& frame,
                          const SharedFrame& identity);
bool video_renderer_failed();
// Empties this thread's renderer slot, deleting what it held.
void release_video_renderer();
// This thread's renderer, when one was made (for tests).
const VideoRenderer* current_video_renderer();
// Makes the next creation on this thread fail as a broken driver would (for
// tests of the fallback).
void break_video_renderer_for_tests(bool broken);

}  // namespace lumeko
