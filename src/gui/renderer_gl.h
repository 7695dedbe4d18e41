// OpenGL 3.3 core renderer of a GUI context's draw data, with premultiplied
// alpha throughout: textures are stored premultiplied, vertex colours are
// premultiplied in the vertex shader, blending is ONE, ONE_MINUS_SRC_ALPHA.
// Needs a current GL 3.3 context for its whole life (window or offscreen).
#pragma once

#include <cstdint>
#include <unordered_map>

#include "gui/geometry.h"
#include "gui/texture.h"

struct ImDrawData;

namespace lumeko {

class GuiContext;

class GlRenderer {
 public:
  GlRenderer();
  ~GlRenderer();
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  // Uploads pending textures of the context and draws the frame into the bound
  // framebuffer of the given size in pixels, after clearing it to `clear`.
  void render(GuiContext& ctx, const ImDrawData* data, int fb_width, int fb_height, Color clear);
  // GL name of a texture of the last rendered context (0 when unknown).
  unsigned gl_texture(TextureId id) const;

 private:
  void sync_textures(GuiContext& ctx);
  void setup_state(const ImDrawData* data, int fb_width, int fb_height);
  void use_program(float left, float top, float right, float bottom);
  void draw_into(unsigned texture, int width, int height, const TextureDrawing& drawing);

  unsigned program_ = 0, vao_ = 0, vbo_ = 0, ebo_ = 0;
  unsigned framebuffer_ = 0;  // for drawn textures, made on first use
  int proj_loc_ = -1, tex_loc_ = -1;
  std::unordered_map<TextureId, unsigned> textures_;
  std::uint64_t atlas_version_ = 0;
  const void* atlas_owner_ = nullptr;
};

}  // namespace lumeko
