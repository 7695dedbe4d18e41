// The animated fox emblem and the panel backdrop of the sign-in screen and the
// installer wizard.
#include <cmath>

#include "landscape/internal.h"
#include "landscape/landscape.h"

namespace lumeko {

using namespace landscape_detail;

// Drawn back to front: dark halo, accent halo, then two thin rings, each followed by its orbiting
// dot. The centre never moves with time; only the rings' shading and the dots do.
Mesh fox_emblem_mesh(float cx, float cy, float size, Color accent_color, float time) {
  const std::uint32_t accent = pack(accent_color);
  Mesh mesh;
  mesh.vertices.reserve(520);
  mesh.indices.reserve(1400);
  mesh_circle(mesh, cx, cy, 1.67f * size, 0, 1, pack_rgba(9, 16, 41, 242), TRANSPARENT_RGBA);
  mesh_circle(mesh, cx, cy, 0.83f * size, 0, 1, color_fade(accent, 0.37f), TRANSPARENT_RGBA);
  const std::uint32_t white = opaque_rgb(0xFFFFFF);
  for (int k = 0; k < 2; ++k) {
    float kf = static_cast<float>(k);
    // For size 100 the rings lie at radius 61.5 and 68.3.
    float r = (0.615f + 0.068f * kf) * size;
    Strip ring(mesh);
    // 97 pairs for 96 segments: the last repeats the first angle and closes the ring.
    for (int i = 0; i <= 96; ++i) {
      float th = 2 * PI * static_cast<float>(i) / 96;
      float c = std::cos(th), s = std::sin(th);
      // Opacity swings between 0.02 and 0.34 around the ring, and the bright side turns at 0.6
      // radians a second. A full turn of th gives the same colour, so the joint doesn't show.
      std::uint32_t color = color_fade(accent, 0.18f + 0.16f * std::cos(th + 0.6f * time));
      ring.pair(cx + r * c, cy + r * s, color, cx + (r + 1) * c, cy + (r + 1) * s, color);
    }
    // The dots start almost opposite each other and run at 0.42 and 0.62 radians a second, so
    // their spacing keeps changing.
    float a = 3.1f * kf + (0.42f + 0.2f * kf) * time;
    float dx = cx + r * std::cos(a), dy = cy + r * std::sin(a);
    mesh_circle(mesh, dx, dy, 8, 0, 1, accent, TRANSPARENT_RGBA);
    mesh_circle(mesh, dx, dy, 2, 0, 1, white, accent);
  }
  return mesh;
}

Rect fox_emblem_picture_rect(float cx, float cy, float size, float time) {
  // The picture bobs 2 points up and down about every 4.1 seconds, while the rings stay at cy.
  float y = cy + 2 * std::sin(1.52f * time);
  return {cx - size / 2, y - size / 2, cx + size / 2, y + size / 2};
}

void paint_fox_emblem(LandscapeCanvas& canvas, float cx, float cy, std::uint64_t fox_texture,
                      float size, Color accent, float time) {
  // Added before the picture, so that the fox covers the halos.
  canvas.add_mesh(std::make_shared<const Mesh>(fox_emblem_mesh(cx, cy, size, accent, time)),
                  canvas.clip_rect());
  canvas.add_image(fox_texture, fox_emblem_picture_rect(cx, cy, size, time), kWhite);
}

LandscapeParams panel_backdrop_params(const Rect& rect, Color accent) {
  return LandscapeParams{rect, SCENE_ALPINE, Color{7, 13, 31, 255},
                         unpack(color_mix(pack(accent), opaque_rgb(0x6BA2FF), 0.34f)), 0.64f};
}

// Darkens the panel from the top, fading linearly to nothing at the bottom: alpha 87 at the top
// edge, about 43 halfway down.
Mesh panel_backdrop_shade(const Rect& rect) {
  Mesh mesh;
  const std::uint32_t shade = pack_rgba(2, 4, 11, 87);
  add_vertex(mesh, rect.left, rect.top, shade);
  add_vertex(mesh, rect.right, rect.top, shade);
  add_vertex(mesh, rect.left, rect.bottom, TRANSPARENT_RGBA);
  add_vertex(mesh, rect.right, rect.bottom, TRANSPARENT_RGBA);
  // Two triangles sharing the diagonal from top right (1) to bottom left (2).
  mesh.indices = {0, 1, 2, 2, 1, 3};
  return mesh;
}

void paint_panel_backdrop(LandscapeCanvas& canvas, const Rect& rect, Color accent, bool animated) {
  // The landscape goes first; the shade has to lie over it.
  paint_landscape(canvas, panel_backdrop_params(rect, accent), animated);
  canvas.add_mesh(std::make_shared<const Mesh>(panel_backdrop_shade(rect)), canvas.clip_rect());
}

}  // namespace lumeko
