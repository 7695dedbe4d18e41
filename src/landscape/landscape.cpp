// The landscape painter and its per-context cache of built layers.
#include "landscape/landscape.h"

#include <algorithm>
#include <cmath>

#include "landscape/internal.h"

namespace lumeko {

namespace {

// Each step can be undone, so different inputs never give the same output.
std::uint64_t mix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Appends other's triangles after mesh's, renumbering their indices.
void append_mesh(Mesh& mesh, const Mesh& other) {
  // Taken before the insertion: with 4 vertices already present, the other mesh's index 2 becomes
  // 6.
  auto offset = static_cast<std::uint32_t>(mesh.vertices.size());
  mesh.vertices.insert(mesh.vertices.end(), other.vertices.begin(), other.vertices.end());
  mesh.indices.reserve(mesh.indices.size() + other.indices.size());
  for (std::uint32_t index : other.indices)
    mesh.indices.push_back(index + offset);
}

bool rect_is_empty(const Rect& r) {
  // Negated comparisons, so that a NaN edge also counts as empty.
  return !(r.left < r.right) || !(r.top < r.bottom);
}

}  // namespace

int landscape_height_class(const Rect& rect) {
  float h = rect.bottom - rect.top;
  if (h < 46) return 0;
  if (h < 70) return 1;
  if (h < 230) return 2;
  return 3;
}

std::uint64_t landscape_static_id(std::uint64_t scene, bool animated, int height_class) {
  // Mixing after each field makes the id depend on which field holds a value, not just on their
  // combination.
  std::uint64_t id = mix64(0x6C616E6473636170ull ^ scene);
  id = mix64(id ^ (animated ? 1u : 0u));
  return mix64(id ^ static_cast<std::uint64_t>(static_cast<std::uint32_t>(height_class)));
}

std::uint64_t landscape_motion_id(std::uint64_t static_id) {
  std::uint64_t id = mix64(static_id ^ 0x6D6F74696F6E0000ull);
  // The motion id is kept distinct from the static id even if the hash returns its input.
  return id == static_id ? id + 1 : id;
}

float landscape_scene_time(double now) {
  // Wrapped as a double before narrowing, since a float loses fractions of a second at large
  // times. 86410 gives 10, and -10 gives 86390.
  double t = std::fmod(now, 86400.0);
  if (t < 0) t += 86400.0;
  if (!(t < 86400.0)) t = 0;  // also NaN
  return static_cast<float>(t);
}

// Paints a cached static layer and, when live, a motion layer over it that is rebuilt at a limited
// rate.
void paint_landscape(LandscapeCanvas& canvas, const LandscapeParams& params, bool animated) {
  const Rect& r = params.rect;
  if (rect_is_empty(r)) return;
  const Rect outer = canvas.clip_rect();
  Rect clip{std::max(r.left, outer.left), std::max(r.top, outer.top),
            std::min(r.right, outer.right), std::min(r.bottom, outer.bottom)};
  if (rect_is_empty(clip)) return;  // wholly beside the clip rectangle
  // Also turns away a NaN intensity.
  if (!(params.intensity > 0)) return;

  // The height class is part of the key, so a 60-point preview and a full-size wallpaper of one
  // scene keep separate entries.
  const std::uint64_t static_id =
      landscape_static_id(params.scene, animated, landscape_height_class(r));
  // The key holds the requested flag but the entry stores this effective one, so losing focus
  // rebuilds the same entry as a still picture.
  const bool live = animated && canvas.window_focused() && !canvas.viewport_minimized();
  LandscapeCache& cache = canvas.landscape_cache();

  StaticLayerEntry& still = cache.statics[static_id];
  if (!still.mesh || !(still.params == params) || still.animated != live) {
    Mesh mesh = landscape_scene_shapes(params);
    // A still landscape is one mesh showing the moving parts at time 0.
    if (!live) append_mesh(mesh, landscape_motion_layer(params, 0));
    still = StaticLayerEntry{params, live, std::make_shared<const Mesh>(std::move(mesh))};
  }
  canvas.add_still_mesh(still.mesh, r, clip);
  if (!live) return;

  const bool input = canvas.frame_has_input();
  const double time = canvas.input_time();
  auto found = cache.motions.find(landscape_motion_id(static_id));
  const bool known = found != cache.motions.end();
  // An entry seen for the first time counts as active now and starts at the faster rate.
  double last_activity = input ? time : known ? found->second.last_activity : time;
  // More than 7 seconds without input lowers the rate from 25 to about 12 builds a second.
  double interval = time - last_activity > 7 ? 0.083 : 0.04;
  MotionLayerEntry entry;
  double age = known ? time - found->second.built_at : 0;
  // Changed params rebuild at once, whatever the age; a negative age, from a clock that went back,
  // does too.
  if (known && found->second.params == params && age >= 0 && age < interval) {
    entry = found->second;
  } else {
    entry.mesh =
        std::make_shared<const Mesh>(landscape_motion_layer(params, landscape_scene_time(time)));
    entry.built_at = time;
  }
  entry.params = params;
  entry.last_activity = last_activity;
  cache.motions[landscape_motion_id(static_id)] = entry;

  // Only the rest of the interval is waited: a mesh built 0.03 s ago at interval 0.04 asks for a
  // redraw in 0.01 s. The floor keeps the delay positive.
  double delay = std::max(interval - (time - entry.built_at), 0.001);
  canvas.request_redraw_after(std::chrono::nanoseconds(std::llround(delay * 1e9)));
  canvas.add_mesh(entry.mesh, clip);
}

}  // namespace lumeko
