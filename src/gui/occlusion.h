// Which parts of a frame's draw commands a later command paints over whole.
//
// A command that ends in an axis-aligned quad of opaque vertex colour over a
// texture whose every texel is opaque replaces the pixels under it: with the
// renderer's blending (ONE, ONE_MINUS_SRC_ALPHA) its colour is written as it
// is, whatever was there. Earlier commands need not be drawn where such a
// quad covers them; the renderer cuts their scissor rectangles accordingly.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "gui/damage.h"
#include "gui/texture.h"

struct ImDrawData;
struct ImDrawList;
struct ImDrawCmd;
struct ImVec2;

namespace lumeko {

// The pixels whose centres lie inside the quad that the command's triangles
// `triangle` and `triangle + 1` make (splitting an axis-aligned rectangle
// along a diagonal, all four vertices at full alpha and, with `only_uv`, at
// that texture coordinate), cut to `scissor`; empty when they make none.
// Whether the texture is opaque is not asked here.
PixelBox opaque_pair_pixels(const ImDrawList& list, const ImDrawCmd& cmd, unsigned triangle,
                            float offset_x, float offset_y, float scale_x, float scale_y,
                            const PixelBox& scissor, const ImVec2* only_uv = nullptr);

// The pixels whose centres lie inside the largest opaque quad of the command
// (two consecutive triangles splitting an axis-aligned rectangle along a
// diagonal, all four vertices at full alpha, over an opaque texture), cut to
// `scissor`; empty when there is none. Positions are turned into pixels with
// `offset` and `scale` like the renderer does.
PixelBox opaque_quad_pixels(const ImDrawList& list, const ImDrawCmd& cmd, float offset_x,
                            float offset_y, float scale_x, float scale_y, const PixelBox& scissor,
                            bool texture_opaque);

// What is left of `area` outside `cover`: at most four rectangles that do not
// overlap (the bands above and below the cover across the whole width, then
// those left and right of it), none when cover takes all of it.
std::vector<PixelBox> uncovered_parts(const PixelBox& area, const PixelBox& cover);

// Commands of at most this many triangles may be drawn in several pieces
// around a cover; a bigger one is cut only where one rectangle stays (every
// piece costs the driver a pass over the command's triangles).
inline constexpr unsigned kMostTrianglesToSplit = 256;
// Most pieces a command is drawn in per damaged rectangle.
inline constexpr std::size_t kMostVisiblePieces = 4;

// Commands of at least this many triangles are sent per damaged piece with
// only the triangles that reach it: the driver sets up every triangle it is
// sent, also those the scissor then throws away.
inline constexpr unsigned kFewestTrianglesToSelect = 64;

// Pixel bounds of each triangle of a command, one pixel wider all round (the
// whole framebuffer for a triangle with a vertex outside the buffer or not a
// number, which is then never left out).
void triangle_bounds(const ImDrawList& list, const ImDrawCmd& cmd, float offset_x, float offset_y,
                     float scale_x, float scale_y, int fb_width, int fb_height,
                     std::vector<PixelBox>& out);
// The indices of the command's triangles whose bounds meet `piece`, in their
// order: drawn under a scissor of `piece`, they give the same pixels as all.
void triangles_meeting(const ImDrawList& list, const ImDrawCmd& cmd,
                       const std::vector<PixelBox>& bounds, const PixelBox& piece,
                       std::vector<unsigned>& out);

// Per drawing command of a frame (in drawing order, callbacks left out, the
// numbering of FrameDamage::command_boxes()) the opaque pixels it paints.
class FrameOcclusion {
 public:
  // Finds the opaque quads of the frame. A frame with draw callbacks (other
  // than the state reset) gets none: a callback may draw anything.
  void update(const ImDrawData* data, int fb_width, int fb_height, const TextureOpaque& opaque);
  // The parts of `area` that command `command` must still be drawn in: `area`
  // less what later commands cover whole, in at most `most_pieces`
  // rectangles that do not overlap (a cover that would need more is passed
  // over). None when nothing is left.
  std::vector<PixelBox> visible_parts(std::size_t command, const PixelBox& area,
                                      std::size_t most_pieces) const;

 private:
  struct Cover {
    std::size_t command;
    PixelBox pixels;
  };
  std::vector<Cover> covers_;  // in drawing order
};

}  // namespace lumeko
