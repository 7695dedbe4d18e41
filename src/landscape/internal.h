// Shared by the landscape sources and their tests: the frame quantities of one
// build, the hashed layout sequences and the element counters.
#pragma once

#include <cstdint>

#include "landscape/landscape.h"

namespace lumeko::landscape_detail {

inline constexpr float PI = 3.14159265358979f;

// Frame quantities of one build, all derived from the params' rect.
struct SceneFrame {
  LandscapeParams p;
  std::uint64_t scene = 0;
  float x0 = 0, y0 = 0;  // the rect's min corner
  float w = 0, h = 0;
  float s = 0;         // min(h, 0.8 w), the scene size
  float u = 0;         // s / 500, the stroke unit of props
  bool small = false;  // s < 120: thumbnails get fewer elements
  float I = 0;         // intensity

  float px(float fx) const { return x0 + fx * w; }
  float py(float fy) const { return y0 + fy * h; }
};
SceneFrame scene_frame(const LandscapeParams& params);

// One hashed draw of a family: element i reads position_hash(seed + i * step).
// Every draw of a family has its own seed and its own step, so the values of
// one element (its x, its y, its size) do not line up with each other.
struct HashSeq {
  std::uint32_t seed = 0, step = 0;
  float at(std::uint32_t i) const { return position_hash(seed + i * step); }
};

// Steps chosen so that any two of them give uncorrelated, evenly spread
// sequences over the counts used here (checked on 8 by 5 grids).
inline constexpr std::uint32_t STEP_A = 0xD3A2646Du;
inline constexpr std::uint32_t STEP_B = 0x85EBCA77u;
inline constexpr std::uint32_t STEP_C = 0x27D4EB2Fu;
inline constexpr std::uint32_t STEP_D = 0x165667B1u;
inline constexpr std::uint32_t STEP_E = 0xB55A4F09u;

// How many elements of each family a build drew; tests read them.
struct LayerCounts {
  // static layer
  int wisps = 0, nebula_blobs = 0, stars = 0, clouds = 0, mountains = 0, ridges = 0,
      ridge_trees = 0, buildings = 0, lit_windows = 0, antennas = 0, flowers = 0, twigs = 0,
      sea_bands = 0, dunes = 0, cabin_windows = 0, drifts = 0, snow_pines = 0, reeds = 0,
      bridge_hangers = 0, reflections = 0, hills = 0, lanterns = 0, lighthouses = 0,
      lake_ripples = 0, bank_pines = 0, planets = 0;
  // motion layer
  int wave_bands = 0, aurora_curtains = 0, birds = 0, meteors = 0, moons = 0, particles = 0,
      sparkles = 0, rain = 0, smoke_puffs = 0, glints = 0, cars = 0, ripple_rings = 0,
      lantern_pulses = 0, beams = 0, rays = 0, mist_banks = 0, debris = 0;
};

Mesh build_scene_shapes(const LandscapeParams& params, LayerCounts& counts);
void build_scene_details(const SceneFrame& f, Mesh& mesh, LayerCounts& counts);
Mesh build_motion_layer(const LandscapeParams& params, float t, LayerCounts& counts);
void build_decorations(const SceneFrame& f, Mesh& mesh, float t, LayerCounts& counts);
// Only the particles of the motion layer (snowflakes, petals, lights, motes).
void build_particles(const SceneFrame& f, Mesh& mesh, float t, LayerCounts& counts);

// Appends one vertex in the white texel and returns its index.
std::uint32_t add_vertex(Mesh& mesh, float x, float y, std::uint32_t color);

// A triangle strip built from vertex pairs (a, b): after the first pair each
// new pair d, d + 1 adds the triangles (d - 2, d - 1, d) and (d, d - 1, d + 1).
class Strip {
 public:
  explicit Strip(Mesh& mesh) : mesh_(mesh) {}
  void pair(float ax, float ay, std::uint32_t ca, float bx, float by, std::uint32_t cb);

 private:
  Mesh& mesh_;
  bool started_ = false;
};

// Scene tables shared by the static and the motion layer.
struct SceneBody {
  float x = 0, y = 0, radius = 0;  // fractions of the rect; radius of s
};
SceneBody scene_body(std::uint64_t scene);
// The planet rings' axis in the orbit scene and its normal.
inline constexpr float RING_AXIS_X = 0.946f, RING_AXIS_Y = -0.324f;

// Rounded mix used by the recipes: clamp to [0, 1], NaN as 0.
float clamp01(float x);

}  // namespace lumeko::landscape_detail
