// What changed between two frames of draw data, found without reading pixels.
//
// The framebuffer is cut into square tiles. Every triangle of a frame is folded,
// in drawing order, into the hash of each tile its bounding box (cut to its
// clip rectangle) touches, together with its texture and the texture's
// generation. A tile whose hash is the same as in the frame before is covered by
// the same triangles in the same order over the same texture contents, so it
// holds the same pixels and need not be drawn again. Changed tiles are gathered
// into a few rectangles that the renderer redraws with a scissor.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "gui/geometry.h"
#include "gui/texture.h"

struct ImDrawData;

namespace lumeko {

// Pixels x0 .. x1 - 1 by y0 .. y1 - 1, rows counted from the top.
struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  long long area() const { return empty() ? 0 : (long long)(x1 - x0) * (y1 - y0); }
  friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

PixelBox intersect(const PixelBox& a, const PixelBox& b);
PixelBox unite(const PixelBox& a, const PixelBox& b);

// Side of a tile in framebuffer pixels.
inline constexpr int kDamageTilePixels = 32;
// Most rectangles a frame is redrawn in; more are merged (every rectangle
// costs the driver a pass over all the frame's triangles).
inline constexpr int kMaxDamageBoxes = 8;
// Past this share of the framebuffer the whole frame is drawn in one pass.
inline constexpr double kWholeFrameDamageShare = 0.6;

// The number a renderer gives the current contents of a texture: it changes
// whenever the texture's pixels do.
using TextureGeneration = std::function<std::uint64_t(TextureId)>;
// Whether every texel of a texture has full alpha.
using TextureOpaque = std::function<bool(TextureId)>;

class FrameDamage {
 public:
  // Hashes the frame and returns where it differs from the frame given before:
  // nothing when it is the same, the whole framebuffer for the first frame, a
  // new size, a new clear colour, a frame with draw callbacks, or after
  // invalidate(). The rectangles do not overlap. Also fills command_boxes():
  // per drawing command (callbacks left out) the pixels it can touch.
  // With `opaque`, a tile that an opaque quad (see opaque_pair_pixels, over
  // an opaque texture) covers whole forgets the triangles drawn in it before
  // the quad: its pixels no longer depend on them, so changes under an opaque
  // panel do not count. With `white_texel_opaque` (the font atlas's white
  // texel samples at full alpha) so do the plain fills of the atlas's white.
  std::vector<PixelBox> update(const ImDrawData* data, int fb_width, int fb_height, Color clear,
                               const TextureGeneration& generation,
                               const TextureOpaque& opaque = {}, bool white_texel_opaque = false);
  // The next update damages the whole framebuffer.
  void invalidate() { width_ = 0; }
  const std::vector<PixelBox>& command_boxes() const { return boxes_; }

 private:
  int width_ = 0, height_ = 0;
  std::vector<std::uint64_t> tiles_, next_;
  std::vector<PixelBox> boxes_;
};

// Gathers the marked tiles of a columns x rows grid into at most `max_boxes`
// rectangles of pixels (cut to width x height) that together cover them and
// do not overlap.
std::vector<PixelBox> damage_boxes(const std::vector<bool>& marked, int columns, int rows, int tile,
                                   int width, int height, int max_boxes);

}  // namespace lumeko
