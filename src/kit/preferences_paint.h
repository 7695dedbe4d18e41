// Painters of the appearance settings: a background value (a landscape scene,
// a picture veiled with the background colour, or nothing) into a rectangle,
// and the falling particles drawn over a whole window.
#pragma once

#include <cstddef>
#include <vector>

#include "gui/geometry.h"
#include "records/theme.h"

namespace lumeko {

struct Painter;

// Paints the background value into the rectangle with the theme's intensity,
// colours and landscape switch: "scene:none" paints nothing; a picture covers
// the rectangle (corner radius in points) under a veil of the background
// colour that thins as the intensity grows; an empty value or a "scene:" one
// paints that landscape scene (scene 0 when the id names none, and only with
// the theme's landscape switch on), tinted with the theme's wall colour or
// else its accent. Intensity 0 or less paints nothing. The scene moves only
// when the theme's animation switch and `animate` are both on.
void paint_wallpaper(const Wallpaper& value, const Painter& p, const Rect& rect, float radius,
                     const Theme& theme, bool animate);

// [SECTION] particles

// At most this many particles fall at once; their speed (points per second at
// full depth) and opacity (percent) are held inside these bounds.
inline constexpr std::size_t kMaxParticles = 88;
inline constexpr float kParticleSpeedMin = 8, kParticleSpeedMax = 85;
inline constexpr float kParticleAlphaMin = 4, kParticleAlphaMax = 85;
// The particle layer's next frame (seconds), with and without input focus.
inline constexpr double kParticleFrame = 0.040;
inline constexpr double kParticleFrameUnfocused = 0.080;

// One particle of a frame: its centre, its size and its premultiplied colour.
struct Particle {
  Vec2 at;
  float size = 0;
  Color color;
};
// Where the theme's particles are at time t (seconds) inside the rectangle:
// every one a function of its index and the time alone.
std::vector<Particle> particle_frame(const Rect& rect, const Theme& theme, double t);

// Paints the theme's particles over the rectangle at the frame's time, as
// dots, crosses or streaks, and asks for the next frame; nothing while the
// theme's particles are off or the rectangle cannot show.
void paint_particles(const Painter& p, const Rect& rect, const Theme& theme);

}  // namespace lumeko
