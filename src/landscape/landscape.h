// Landscape backdrops: eight procedurally drawn, animated scenes used as
// wallpapers, previews and panel backdrops, and the animated fox emblem.
//
// [SECTION] Colours and scene table
// [SECTION] Mesh primitives            (mesh.cpp)
// [SECTION] Colour recipes and hashing (mesh.cpp)
// [SECTION] Static layer               (scenes.cpp)
// [SECTION] Motion layer               (motion.cpp)
// [SECTION] Painter and its cache      (landscape.cpp)
// [SECTION] Fox emblem, panel backdrop (emblem.cpp)
//
// Building a layer is pure (no GUI calls): the same params and time always
// give byte-identical meshes. Only the painters talk to the GUI, through the
// small LandscapeCanvas interface.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>

#include "gui/geometry.h"
#include "gui/mesh.h"

namespace lumeko {

struct Painter;
class GuiContext;

// [SECTION] Colours and scene table

// Colours are 8-bit RGBA premultiplied by alpha. The mesh builders work on
// them packed like mesh vertex colours: r | g << 8 | b << 16 | a << 24.
constexpr std::uint32_t pack_rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b,
                                  std::uint32_t a) {
  return r | g << 8 | b << 16 | a << 24;
}
// An opaque colour from its #RRGGBB value.
constexpr std::uint32_t opaque_rgb(std::uint32_t rrggbb) {
  return pack_rgba(rrggbb >> 16 & 0xFF, rrggbb >> 8 & 0xFF, rrggbb & 0xFF, 0xFF);
}
constexpr std::uint32_t color_channel(std::uint32_t c, int i) {
  return c >> (8 * i) & 0xFF;
}
inline constexpr std::uint32_t TRANSPARENT_RGBA = 0;

// Per-channel mix of the stored values, a + (b - a) * s rounded to nearest.
// s is clamped to [0, 1] (NaN counts as 0).
std::uint32_t color_mix(std::uint32_t a, std::uint32_t b, float s);
// All four channels multiplied by f and rounded: a premultiplied colour at f
// of its opacity. f is clamped to [0, 1] (NaN counts as 0).
std::uint32_t color_fade(std::uint32_t c, float f);

struct LandscapeParams {
  Rect rect;                // the area the landscape fills, in points
  std::uint64_t scene = 0;  // row of LANDSCAPE_SCENES, 0 to 7
  Color base;               // ground colour every scene colour is mixed from
  Color accent;             // tint every scene colour is drawn toward
  float intensity = 0;      // how far colours depart from base; <= 0 paints nothing
  bool operator==(const LandscapeParams&) const = default;
};

struct LandscapeScene {
  std::string_view id;     // what follows "scene:" in background values
  std::string_view title;  // shown on preview cards
};

inline constexpr std::array<LandscapeScene, 8> LANDSCAPE_SCENES{{
    {"alpine", "Лунные горы"},
    {"snow", "Снегопад"},
    {"dawn", "Рассвет"},
    {"city", "Огни города"},
    {"blossom", "Сакура"},
    {"tide", "Прибой"},
    {"pines", "Тайга"},
    {"orbit", "Орбита"},
}};

enum SceneIndex : std::uint64_t {
  SCENE_ALPINE = 0,
  SCENE_SNOW = 1,
  SCENE_DAWN = 2,
  SCENE_CITY = 3,
  SCENE_BLOSSOM = 4,
  SCENE_TIDE = 5,
  SCENE_PINES = 6,
  SCENE_ORBIT = 7,
};

// [SECTION] Mesh primitives
// Each appends its vertices (texture coordinate (0, 0)) and then its
// triangles, indices offset by the vertices already in the mesh.

void mesh_triangle(Mesh& mesh, float ax, float ay, float bx, float by, float cx, float cy,
                   std::uint32_t color);
// A horizontal band across the whole rect width from y0 + t0 * h to y0 + t1 * h.
void mesh_quad(Mesh& mesh, const Rect& rect, float t0, float t1, std::uint32_t top,
               std::uint32_t bottom);
// A thick segment with square ends.
void mesh_line(Mesh& mesh, float x0, float y0, float x1, float y1, float width,
               std::uint32_t color);
// A filled ellipse fan: rim points centre + cos(th) * (ax, ay) + sin(th) * ratio * (ay, -ax).
void mesh_circle(Mesh& mesh, float x, float y, float ax, float ay, float ratio,
                 std::uint32_t centre_color, std::uint32_t rim_color);

// The planet rings of the orbit scene.
struct RingSet {
  float cx = 0, cy = 0;    // planet centre
  float radius = 0;        // planet radius
  LandscapeParams params;  // base, accent and intensity of the scene
};
// Five tilted half-ring bands from start_angle over half a turn (pi: the back
// halves drawn before the planet; 0: the front halves drawn after it).
void mesh_ring(Mesh& mesh, const RingSet& rings, float start_angle);

struct Direction {
  float x = 0, y = 0;  // (cos th, sin th)
};
// Unit directions at th = 2 pi i / n for n = 8, 16 or 56; n = 15 gives the
// closed table at th = 2 pi i / 14, i = 0 to 14 (the last equals the first).
// Built once, read-only afterwards. Any other n gives an empty span.
std::span<const Direction> circle_directions(int n);

// [SECTION] Colour recipes and hashing

float position_hash(std::uint32_t n);  // one of 0/997 .. 996/997
std::uint32_t scene_tint(const LandscapeParams& p, std::uint32_t color, float k);
std::uint32_t accent_tone(const LandscapeParams& p, float k);
// with_dawn = false is the variant that ignores the dawn scene's orange.
std::uint32_t halo_color(const LandscapeParams& p, bool with_dawn = true);
std::uint32_t halo_tone(const LandscapeParams& p, float k, bool with_dawn = true);

// [SECTION] Static layer

Mesh landscape_scene_shapes(const LandscapeParams& params);
void landscape_scene_details(const LandscapeParams& params, Mesh& mesh, bool small);

// [SECTION] Motion layer

// Vertices reserved before a motion layer is built (and three times as many
// indices): a capacity hint only, never a limit.
std::uint32_t motion_budget(const LandscapeParams& params);
Mesh landscape_motion_layer(const LandscapeParams& params, float t);
void landscape_decorations(const LandscapeParams& params, Mesh& mesh, float t, bool small);

// [SECTION] Painter and its cache

struct StaticLayerEntry {
  LandscapeParams params;
  bool animated = false;  // the effective animated flag it was built for
  std::shared_ptr<const Mesh> mesh;
};

struct MotionLayerEntry {
  LandscapeParams params;
  double last_activity = 0;  // GUI input time of the last frame with user input
  double built_at = 0;       // GUI input time when the mesh was built
  std::shared_ptr<const Mesh> mesh;
};

// The landscape entries of one GUI context, keyed by GUI ids. Lives as long as
// the context; entries no longer painted simply stay.
struct LandscapeCache {
  std::unordered_map<std::uint64_t, StaticLayerEntry> statics;
  std::unordered_map<std::uint64_t, MotionLayerEntry> motions;
};

// What the landscape painters need of the GUI for one painter (a draw target
// with its clip rectangle) within one frame.
class LandscapeCanvas {
 public:
  virtual ~LandscapeCanvas() = default;
  virtual Rect clip_rect() const = 0;
  virtual double input_time() const = 0;  // seconds
  virtual bool window_focused() const = 0;
  virtual bool viewport_minimized() const = 0;
  virtual bool frame_has_input() const = 0;       // any user input event this frame
  virtual LandscapeCache& landscape_cache() = 0;  // per-context store
  // Paints a plain-colour mesh clipped to clip.
  virtual void add_mesh(std::shared_ptr<const Mesh> mesh, const Rect& clip) = 0;
  // The same for a mesh painted unchanged frame after frame, whose shapes lie
  // inside bounds as far as they show: a canvas may draw it once into an image
  // and paint that image from then on.
  virtual void add_still_mesh(std::shared_ptr<const Mesh> mesh, const Rect& bounds,
                              const Rect& clip) {
    (void)bounds;
    add_mesh(std::move(mesh), clip);
  }
  // Paints a texture over rect with texture coordinates (0, 0) to (1, 1).
  virtual void add_image(std::uint64_t texture_id, const Rect& rect, Color tint) = 0;
  virtual void request_redraw_after(std::chrono::nanoseconds delay) = 0;
};

// 0 below 46 points high, 1 below 70, 2 below 230, 3 otherwise.
int landscape_height_class(const Rect& rect);
std::uint64_t landscape_static_id(std::uint64_t scene, bool animated, int height_class);
std::uint64_t landscape_motion_id(std::uint64_t static_id);
// Scene time of a GUI input time: wraps every 86400 s.
float landscape_scene_time(double now);

void paint_landscape(LandscapeCanvas& canvas, const LandscapeParams& params, bool animated);
// The same on a GUI painter: its clip, the frame's input time and focus, the
// context's memory for the cache (gui_canvas.cpp).
void paint_landscape(const Painter& painter, const LandscapeParams& params, bool animated);
// The shell reports a minimised window; landscapes then show their still picture.
void set_landscape_window_minimized(GuiContext& ctx, bool minimized);

// [SECTION] Fox emblem, panel backdrop

// The emblem's plain-colour part (halos, rings, dots) and the fox picture's
// square, both for centre (cx, cy), picture side size and time in seconds.
Mesh fox_emblem_mesh(float cx, float cy, float size, Color accent, float time);
Rect fox_emblem_picture_rect(float cx, float cy, float size, float time);
void paint_fox_emblem(LandscapeCanvas& canvas, float cx, float cy, std::uint64_t fox_texture,
                      float size, Color accent, float time);
void paint_fox_emblem(const Painter& painter, float cx, float cy, std::uint64_t fox_texture,
                      float size, Color accent, float time);

LandscapeParams panel_backdrop_params(const Rect& rect, Color accent);
Mesh panel_backdrop_shade(const Rect& rect);
void paint_panel_backdrop(LandscapeCanvas& canvas, const Rect& rect, Color accent, bool animated);
void paint_panel_backdrop(const Painter& painter, const Rect& rect, Color accent, bool animated);

}  // namespace lumeko
