// The mascot fox drawn in software: shaded, furry ellipsoids and chains of
// small flat dots with a depth buffer, into a 464 by 464 RGBA picture coloured
// from the accent and posed by a FoxPose.
//
// [SECTION] Pose and picture
// [SECTION] Canvas and primitives
// [SECTION] The figure
//
// Everything here is pure: the same pose and accent always give the same bytes
// (the fur noise is a hash of pixel offsets, not a random source), so the
// mascot caches a picture by its key and renders it on any thread. All
// arithmetic is in 32-bit floats; conversions of rounded or floored values to
// integers saturate, NaN giving 0.
#pragma once

#include <cstdint>
#include <vector>

namespace lumeko {

// [SECTION] Pose and picture

// What the mascot's behaviour hands the renderer each frame.
struct FoxPose {
  float time = 0;    // seconds; 0 when not animated
  float look_x = 0;  // eased gaze direction, about -1..1
  float look_y = 0;
  float head_dy = 0;    // vertical head offset, model units
  float tilt = 0;       // head roll, radians
  float eyes_open = 0;  // 0..1; at 0.12 or below the eyes are drawn closed
  float mouth = 0;      // 0..1; above 0.05 the mouth is open
  float paw_left = 0;   // how far each front paw is raised, 0..about 1.6
  float paw_right = 0;
  float paws_in = 0;      // how far raised paws move toward the middle
  float hop = 0;          // model units the whole figure rises
  float sleep = 0;        // 0..1
  float stretch = 0;      // 0..1
  bool in_voice = false;  // the headset is worn
  friend bool operator==(const FoxPose&, const FoxPose&) = default;
};

inline constexpr int kFoxSide = 464;  // pixels of either side of the picture

// Straight RGBA, rows top to bottom; a pixel is either untouched (0, 0, 0, 0)
// or drawn (alpha 255).
struct FoxImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  // The depth values the render left, not part of the picture: their memory
  // goes back to the next render with the picture's own.
  std::vector<float> depth;
};

// [SECTION] Canvas and primitives

// The drawing target: the picture, its depth values (larger is nearer; every
// value starts at -500) and the placement of model units on it. Model units are
// half-pixels: a point (x, y) lands at about (cx + 2x, cy + 2y), y downward, z
// toward the viewer.
struct FoxCanvas {
  std::vector<std::uint8_t> rgba;  // kFoxSide * kFoxSide * 4
  std::vector<float> depth;        // kFoxSide * kFoxSide
  float cx = 0, cy = 0;            // pixels
  float kx = 0;                    // depth shear: how far x moves per unit of z
  float roll = 0;                  // radians, turns the whole canvas in the image plane
  float ky = 0;
  // Eight columns at a time where the processor can; off, four. Both give
  // the same bytes.
  bool wide_lanes = true;
};

// A blank picture with the depth buffer cleared, centred at (cx, cy), no shear
// or roll.
FoxCanvas new_fox_canvas(float cx, float cy);

struct FoxColor {
  float r = 0, g = 0, b = 0;  // 0..255
  friend bool operator==(const FoxColor&, const FoxColor&) = default;
};

// Four parts take their colour from the place on the ellipse instead of one
// base colour.
enum class FoxShape : std::uint8_t { plain, chest, ruff, head, iris };

struct FoxPrimitive {
  float x = 0, y = 0, z = 0;     // centre, model units
  float rx = 0, ry = 0, rz = 0;  // radii
  float angle = 0;               // radians, in the image plane
  // Base colour. The shaped parts read more than one: the chest its cream
  // here, the ruff its dark here, the head light, dark and cream from color,
  // color2 and color3; the iris has fixed colours.
  FoxColor color, color2, color3;
  // Below 0: flat, unshaded colour. 0: smooth shading. Above 0: shading with
  // fur noise and hair strands whose length grows with the amount.
  float fur = 0;
  FoxShape shape = FoxShape::plain;
};

// Draws one primitive. Only pixels inside the picture are ever written, also
// for hair strands that start inside and end outside.
void raster_ellipse(FoxCanvas& canvas, const FoxPrimitive& primitive);

// [SECTION] The figure

// The accent's three derived colours.
struct FoxPalette {
  FoxColor light, dark, cream;
};
FoxPalette fox_palette(std::uint32_t accent_rgb);

// What each primitive of the figure stands for, so its parts can be told apart.
enum class FoxPart : std::uint8_t {
  tail,
  torso,
  thigh,
  hind_foot,
  chest,
  front_leg,
  ruff,
  pendant,
  pendant_highlight,
  pendant_chain,
  ear,
  inner_ear,
  ear_tuft,
  head,
  cheek_ruff,
  forehead_tuft,
  brow,
  eye,
  iris,
  eye_highlight,
  closed_eye,
  blush,
  muzzle,
  open_mouth,
  tongue,
  muzzle_lobe,
  mouth_line,
  whisker,
  nose,
  nose_highlight,
  headset_band,
  headset_cup,
  headset_pad,
  forearm,
  paw,
  toe_pad,
  sole_pad,
};

enum class FoxLayer : std::uint8_t { body, head };

struct FoxDraw {
  FoxPart part = FoxPart::torso;
  FoxLayer layer = FoxLayer::body;  // the plain canvas or the head's
  FoxPrimitive primitive;
};

// Where a canvas puts model units: FoxCanvas without its buffers.
struct FoxPlacement {
  float cx = 0, cy = 0, kx = 0, roll = 0, ky = 0;
  friend bool operator==(const FoxPlacement&, const FoxPlacement&) = default;
};
FoxPlacement fox_placement(const FoxPose& pose, FoxLayer layer);

// Every primitive of the figure in drawing order.
std::vector<FoxDraw> fox_draw_list(const FoxPose& pose, std::uint32_t accent_rgb);

// The picture for a pose; accent_rgb is 0xRRGGBB.
FoxImage render_fox_model(const FoxPose& pose, std::uint32_t accent_rgb);
// The same picture drawn into the memory of `buffers` (only their capacity
// counts; they are cleared first), which the returned picture then holds. The
// mascot reserves them on the UI thread, so the memory of a render on the
// blocking pool belongs to the UI thread's allocator, not to whichever pool
// thread drew: no pool thread keeps a picture's worth of memory after it.
FoxImage render_fox_model(const FoxPose& pose, std::uint32_t accent_rgb, FoxCanvas buffers);
// Buffers with room for one picture and its depth values, not yet touched.
FoxCanvas reserve_fox_canvas();

}  // namespace lumeko
