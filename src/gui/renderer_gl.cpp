/*
 * Draws the toolkit's frames with OpenGL 3.3 and owns the textures they use. draw() first runs
 * sync_textures, then asks damage_ which pixel boxes changed, and passes those with the covers in
 * occlusion_ to draw_commands. The result goes straight into the target when the caller says its
 * contents were kept, otherwise into a canvas texture that is copied to the target. kept_ records
 * which of the two holds the last tracked frame, and a mismatch forces a whole redraw.
 * Construction, destruction and the drawing calls need the GL context to be current.
 */
#include "gui/renderer_gl.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <imgui.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/context.h"
#include "gui/font_store.h"
#include "gui/occlusion.h"
#include "gui/paint.h"

namespace lumeko {

namespace {

constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
uniform mat4 u_proj;
out vec2 v_uv;
out vec4 v_color;
void main() {
  v_uv = a_uv;
  v_color = vec4(a_color.rgb * a_color.a, a_color.a);
  gl_Position = u_proj * vec4(a_pos, 0.0, 1.0);
})";

constexpr const char* kFragmentShader = R"(#version 330 core
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D u_tex;
out vec4 o_color;
void main() { o_color = v_color * texture(u_tex, v_uv); })";

// The same for a texture of one white texel, which reads (1, 1, 1, 1)
// everywhere: the colour as it is, without the texture's cost.
constexpr const char* kPlainFragmentShader = R"(#version 330 core
in vec4 v_color;
out vec4 o_color;
void main() { o_color = v_color; })";

// Returns a shader that the caller must delete. On failure the shader is deleted here and the
// driver's log, cut to 1023 characters, goes into the exception.
GLuint compile(GLenum kind, const char* src) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    glDeleteShader(s);
    throw std::runtime_error(std::string("shader: ") + log);
  }
  return s;
}

GLint filter(TextureFilter f) {
  return f == TextureFilter::Nearest ? GL_NEAREST : GL_LINEAR;
}

// Largest drawn texture read back to learn whether it is opaque, in pixels;
// a bigger one counts as not opaque.
constexpr long long kMostOpacityCheckPixels = 4LL << 20;
// Bytes read back at a time for that: small enough for the allocator to keep
// no big buffer around.
constexpr std::size_t kOpacityCheckBandBytes = 64 << 10;

// Whether every pixel of w x h RGBA bytes has full alpha.
bool all_opaque(const std::uint8_t* rgba, int w, int h) {
  if (!rgba || w <= 0 || h <= 0) return false;
  const std::size_t n = std::size_t(w) * std::size_t(h) * 4;
  // Starts at byte 3, the alpha of the first RGBA pixel, and steps from alpha to alpha.
  for (std::size_t i = 3; i < n; i += 4)
    if (rgba[i] != 255) return false;
  return true;
}

}  // namespace

GlRenderer::GlRenderer() {
  GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
  GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
  GLuint plain_fs = 0;
  // The plain program only saves time, so failing to compile it is not an error. A zero is carried
  // through instead, and the uses of plain_program_ test for it.
  try {
    plain_fs = compile(GL_FRAGMENT_SHADER, kPlainFragmentShader);
  } catch (const std::runtime_error&) {
    plain_fs = 0;  // every command then goes through the textured program
  }
  // Returns 0 after deleting a program that did not link, so the caller decides whether it can do
  // without it.
  const auto link = [&](GLuint fragment) {
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok) return program;
    glDeleteProgram(program);
    return GLuint(0);
  };
  program_ = link(fs);
  if (plain_fs) plain_program_ = link(plain_fs);
  // A shader attached to a program is merely marked here; GL frees it together with the last
  // program that uses it.
  glDeleteShader(vs);
  glDeleteShader(fs);
  if (plain_fs) glDeleteShader(plain_fs);
  if (!program_) {
    // The destructor does not run when the constructor throws, so the other program has to be
    // released by hand.
    if (plain_program_) glDeleteProgram(plain_program_);
    throw std::runtime_error("GUI shader program did not link");
  }
  proj_loc_ = glGetUniformLocation(program_, "u_proj");
  tex_loc_ = glGetUniformLocation(program_, "u_tex");
  if (plain_program_) plain_proj_loc_ = glGetUniformLocation(plain_program_, "u_proj");
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glGenBuffers(1, &ebo_);
  // Selected triangles get an index buffer of their own, so that uploading them does not overwrite
  // the list's indices, which later commands still draw from.
  glGenBuffers(1, &selection_ebo_);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  // The vertex array remembers this element buffer binding. The plain array buffer binding is not
  // part of it, but the attribute pointers below capture vbo_.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                        reinterpret_cast<void*>(offsetof(ImDrawVert, pos)));
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                        reinterpret_cast<void*>(offsetof(ImDrawVert, uv)));
  // GL_TRUE scales the colour bytes from 0..255 to 0..1 for the shader.
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert),
                        reinterpret_cast<void*>(offsetof(ImDrawVert, col)));
  glBindVertexArray(0);
}

GlRenderer::~GlRenderer() {
  for (auto& [id, name] : textures_)
    glDeleteTextures(1, &name);
  // The framebuffers and the canvas are made on first use, so they may not exist.
  if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
  if (canvas_framebuffer_) glDeleteFramebuffers(1, &canvas_framebuffer_);
  if (canvas_texture_) glDeleteTextures(1, &canvas_texture_);
  glDeleteBuffers(1, &vbo_);
  glDeleteBuffers(1, &ebo_);
  glDeleteBuffers(1, &selection_ebo_);
  glDeleteVertexArrays(1, &vao_);
  glDeleteProgram(program_);
  if (plain_program_) glDeleteProgram(plain_program_);
}

// 0 stands for a texture that does not exist; draw_commands skips commands that get it.
unsigned GlRenderer::gl_texture(TextureId id) const {
  auto it = textures_.find(id);
  return it == textures_.end() ? 0 : it->second;
}

bool GlRenderer::texture_white(TextureId id) const {
  auto it = white_.find(id);
  return it != white_.end() && it->second && gl_texture(id) != 0;
}

bool GlRenderer::texture_opaque(TextureId id) const {
  auto it = opaque_.find(id);
  // The GL name is asked for as well: a command with a missing texture is not drawn, so counting
  // it as a cover would leave a hole where earlier commands were cut away.
  return it != opaque_.end() && it->second && gl_texture(id) != 0;
}

void GlRenderer::sync_textures(GuiContext& ctx) {
  auto upload = [&](TextureId id, int w, int h, const std::uint8_t* pixels, TextureOptions o) {
    // The reference points into the map, so a new name is stored by glGenTextures itself.
    // Uploading again under the same id reuses the name and replaces the storage.
    GLuint& name = textures_[id];
    if (!name) glGenTextures(1, &name);
    // The id stays the same when the contents change, so the number is what tells draw()'s damage
    // test that the pixels are new.
    generations_[id] = next_generation_++;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter(o.minification));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter(o.magnification));
    const GLint wrap = o.clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    // The rows are tightly packed. Both settings are global GL state that other code may have
    // changed, so they are set before each upload.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    opaque_[id] = all_opaque(pixels, w, h);
    white_[id] = pixels && w == 1 && h == 1 && pixels[0] == 255 && pixels[1] == 255 &&
                 pixels[2] == 255 && pixels[3] == 255;
  };
  // Releases come before uploads, so an id found in both lists ends up with its new texture.
  for (TextureId id : ctx.textures().take_releases()) {
    auto it = textures_.find(id);
    if (it == textures_.end()) continue;
    glDeleteTextures(1, &it->second);
    textures_.erase(it);
    generations_.erase(id);
    opaque_.erase(id);
    white_.erase(id);
  }
  for (const TextureUpload& u : ctx.textures().take_uploads()) {
    // A drawn texture passes null pixels, which reserves storage without filling it; draw_into
    // then supplies the contents.
    upload(u.id, u.width, u.height, u.drawing ? nullptr : u.rgba.data(), u.options);
    if (u.drawing) {
      draw_into(textures_[u.id], u.width, u.height, *u.drawing);
      // Replaces the false that upload stored for null pixels. Reading back makes the CPU wait for
      // the GPU, which is why it happens once per upload and not per frame.
      opaque_[u.id] = drawn_texture_opaque(textures_[u.id], u.width, u.height);
    }
  }

  // The font atlas: the texture is its one copy once uploaded.
  if (atlas_owner_ != &ctx) atlas_version_ = 0;
  // A version number means something only for the context it came from, hence the reset when the
  // owner changes.
  atlas_owner_ = &ctx;
  if (atlas_version_ != font_atlas_version(ctx)) {
    FontAtlasUpdate update = take_font_atlas_update(ctx, atlas_version_);
    if (update.whole && update.whole->width > 0) {
      upload(kFontTexture, update.whole->width, update.whole->height, update.whole->rgba.data(),
             {});
      // The atlas's pixel buffers (the toolkit's and this copy, many MiB) are
      // gone once it is uploaded; the allocator would keep their pages.
      update.whole.reset();
      malloc_trim(0);
    }
    // Patches are written after a whole upload, into the existing storage, so they need a texture
    // that is already there.
    if (const GLuint font = gl_texture(kFontTexture); font && !update.patches.empty()) {
      glBindTexture(GL_TEXTURE_2D, font);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      for (const FontAtlasPatch& p : update.patches)
        glTexSubImage2D(GL_TEXTURE_2D, 0, p.x, p.y, p.image.width, p.image.height, GL_RGBA,
                        GL_UNSIGNED_BYTE, p.image.rgba.data());
      // One new number covers the whole batch of patches, just as a full upload would take one.
      generations_[kFontTexture] = next_generation_++;
    }
    // Glyphs come and go on the atlas: it is never taken for opaque.
    opaque_[kFontTexture] = false;
    white_[kFontTexture] = false;
    atlas_version_ = update.version;
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    // Has to follow the upload, because the test draws with the atlas itself. It tells whether
    // plain fills cover although the atlas as a whole is marked not opaque.
    white_texel_opaque_ = white_texel_samples_opaque(white.x, white.y);
  }
}

void GlRenderer::setup_state(const ImDrawData* data, int fb_width, int fb_height) {
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  // Alpha is blended with the same factors as colour, so the canvas keeps a correct premultiplied
  // alpha: 0.5 over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
  glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glEnable(GL_SCISSOR_TEST);
  glViewport(0, 0, fb_width, fb_height);
  use_program(data->DisplayPos.x, data->DisplayPos.y, data->DisplayPos.x + data->DisplaySize.x,
              data->DisplayPos.y + data->DisplaySize.y);
}

// The program with a projection of the area (l, t) .. (r, b), in points, onto
// the viewport, and the buffers bound.
void GlRenderer::use_program(float l, float t, float r, float b) {
  // The rows written here are the matrix's columns, as GL expects. For an area of 800 x 600 points
  // from the origin, x = 400 gives 1 - 1 = 0, y = 0 gives 1 (the top) and y = 600 gives -2 + 1 =
  // -1. The area must have a width and a height, or the divisions fail.
  const float proj[4][4] = {
      {2.0f / (r - l), 0, 0, 0},
      {0, 2.0f / (t - b), 0, 0},
      {0, 0, -1, 0},
      {(r + l) / (l - r), (t + b) / (b - t), 0, 1},
  };
  // The plain program gets its projection now, so that draw_commands can switch with glUseProgram
  // alone. program_ is bound last and stays current, which draw_commands counts on when it sets
  // current_program.
  if (plain_program_) {
    glUseProgram(plain_program_);
    glUniformMatrix4fv(plain_proj_loc_, 1, GL_FALSE, &proj[0][0]);
  }
  glUseProgram(program_);
  glUniform1i(tex_loc_, 0);
  glUniformMatrix4fv(proj_loc_, 1, GL_FALSE, &proj[0][0]);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
}

// Draws a mesh into a texture exactly as a frame would draw it at the texture's
// place: the same program, blending and projection, shifted by whole pixels, so
// that every pixel sees the same triangles at the same sample positions. The
// texture's rows run bottom to top like the frame's; it is shown with its
// texture coordinates flipped.
void GlRenderer::draw_into(GLuint texture, int width, int height, const TextureDrawing& d) {
  const Mesh& mesh = d.mesh;
  const std::size_t n = mesh.vertices.size();
  for (std::uint32_t i : mesh.indices)
    if (i >= n) return;  // a broken mesh draws nothing
  // This runs from sync_textures, before the frame is drawn. draw() later reads the draw
  // framebuffer binding to learn its target, so the binding has to be put back at the end, and the
  // viewport with it.
  GLint previous_fb = 0, viewport[4] = {};
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous_fb);
  glGetIntegerv(GL_VIEWPORT, viewport);
  if (!framebuffer_) glGenFramebuffers(1, &framebuffer_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  // glClear obeys the scissor, so a rectangle left from a frame would limit the clearing.
  glDisable(GL_SCISSOR_TEST);
  glViewport(0, 0, width, height);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  // Looked up after the clear, so a source that does not exist leaves a transparent texture rather
  // than undefined memory.
  const GLuint source = gl_texture(d.source);
  if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE && source &&
      !mesh.indices.empty()) {
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    const float k = d.pixels_per_point;
    // The drawing's place is given in pixels and the mesh in points: left 30 and width 20 at 2
    // pixels per point project points 15 to 25 onto the 20 pixels.
    use_program(float(d.left) / k, float(d.top) / k, float(d.left + width) / k,
                float(d.top + height) / k);
    std::vector<ImDrawVert> vertices(n);
    for (std::size_t i = 0; i < n; ++i) {
      const MeshVertex& v = mesh.vertices[i];
      // The shader multiplies by alpha, so the premultiplied mesh colours are turned back into
      // straight ones first.
      vertices[i] = ImDrawVert{ImVec2(v.x, v.y), ImVec2(v.u, v.v), toolkit_color(unpack(v.color))};
    }
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(n * sizeof(ImDrawVert)), vertices.data(),
                 GL_STREAM_DRAW);
    // Mesh indices are 32 bits wide whatever ImDrawIdx is, hence GL_UNSIGNED_INT below. The
    // buffers are shared with frame drawing, which fills them again for every list.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices.size() * sizeof(std::uint32_t)),
                 mesh.indices.data(), GL_STREAM_DRAW);
    glBindTexture(GL_TEXTURE_2D, source);
    glDrawElements(GL_TRIANGLES, GLsizei(mesh.indices.size()), GL_UNSIGNED_INT, nullptr);
    glBindVertexArray(0);
    glUseProgram(0);
  }
  // Detached so that the framebuffer, which is reused, does not hold on to a texture that may be
  // deleted.
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previous_fb));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

// Whether plain fills (the atlas's white texel under opaque vertex colours)
// write their colour whatever is under them: a small square drawn so over
// transparency and read back. Filtering may mix the texel with its
// neighbours, so the driver's own sampling is what tells.
bool GlRenderer::white_texel_samples_opaque(float u, float v) {
  const GLuint font = gl_texture(kFontTexture);
  if (!font || !std::isfinite(u) || !std::isfinite(v)) return false;
  constexpr int kSide = 8;  // pixels of the test square
  // A temporary texture outside textures_, so the test changes no generation and no opacity flag
  // of a toolkit texture.
  GLuint target = 0;
  glGenTextures(1, &target);
  glBindTexture(GL_TEXTURE_2D, target);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  TextureDrawing square;
  square.source = kFontTexture;
  constexpr float side = kSide;
  for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, {side, 0.0f}, {side, side}, {0.0f, side}})
    square.mesh.vertices.push_back({x, y, u, v, 0xFFFFFFFFu});
  square.mesh.indices = {0, 1, 2, 0, 2, 3};
  // Drawing comes first for another reason too: it creates framebuffer_, without which
  // drawn_texture_opaque answers false.
  draw_into(target, kSide, kSide, square);
  const bool opaque = drawn_texture_opaque(target, kSide, kSide);
  glDeleteTextures(1, &target);
  return opaque;
}

// Reads a drawn texture back once, a band of rows at a time, to learn
// whether every texel is opaque.
bool GlRenderer::drawn_texture_opaque(unsigned texture, int width, int height) {
  // Multiplied as long long so that large sides do not overflow int. A 2048 x 2048 texture has
  // exactly the limit and is still read.
  if (width <= 0 || height <= 0 || (long long)width * height > kMostOpacityCheckPixels ||
      !framebuffer_)
    return false;
  GLint previous = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  bool opaque = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  // A width of 1000 takes 4000 bytes a row, so 65536 / 4000 gives 16 rows at a time. When one row
  // is larger than the band the division gives 0, and max keeps the loop moving by one row.
  const int rows = std::max(1, int(kOpacityCheckBandBytes / (std::size_t(width) * 4)));
  std::vector<std::uint8_t> band(std::size_t(width) * std::size_t(rows) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  // Stops at the first band with a pixel short of full alpha. An incomplete framebuffer skips the
  // loop and counts as not opaque.
  for (int y = 0; opaque && y < height; y += rows) {
    const int n = std::min(rows, height - y);
    glReadPixels(0, y, width, n, GL_RGBA, GL_UNSIGNED_BYTE, band.data());
    opaque = all_opaque(band.data(), width, n);
  }
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
  return opaque;
}

void GlRenderer::set_damage_tracking(bool on) {
  track_damage_ = on;
  // History is dropped when turning tracking on as well as off, so the next tracked frame is drawn
  // whole.
  damage_.invalidate();
  kept_ = Kept::Nothing;
}

void GlRenderer::render(GuiContext& ctx, const ImDrawData* data, int fb_width, int fb_height,
                        Color clear) {
  // Makes no assumption about what the target holds, so an unchanged frame is still copied to it
  // from the canvas.
  draw(ctx, data, fb_width, fb_height, clear, true, false);
}

bool GlRenderer::render_if_changed(GuiContext& ctx, const ImDrawData* data, int fb_width,
                                   int fb_height, Color clear, bool target_kept) {
  // False means that nothing was written to the target because the frame equals the one before.
  return draw(ctx, data, fb_width, fb_height, clear, false, target_kept);
}

void GlRenderer::forget_target() {
  // A frame kept on the canvas is left alone: that texture belongs to the renderer and does not
  // depend on the target.
  if (kept_ == Kept::Target) kept_ = Kept::Nothing;
}

bool GlRenderer::copy_last_frame(int fb_width, int fb_height) {
  // The canvas must hold the last frame at exactly this size; otherwise nothing is copied and the
  // caller has to draw.
  if (!track_damage_ || kept_ != Kept::Canvas || fb_width != canvas_width_ ||
      fb_height != canvas_height_)
    return false;
  GLint target = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
  copy_canvas(fb_width, fb_height, target);
  return true;
}

void GlRenderer::redraw_whole(const ImDrawData* data, int fb_width, int fb_height, Color clear) {
  // Neither syncs textures nor touches kept_ and damage_, so the tracked state stays as it was.
  // Without boxes and occlusion, commands are not cut down and all use the textured program.
  draw_commands(data, fb_width, fb_height, clear, {{0, 0, fb_width, fb_height}}, nullptr, nullptr);
}

bool GlRenderer::ensure_canvas(int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxDrawnTextureSide * 4 ||
      height > kMaxDrawnTextureSide * 4)
    return false;
  // Same size: the storage and the frame in it stay, which is what lets draw() repaint just the
  // damaged boxes.
  if (canvas_framebuffer_ && width == canvas_width_ && height == canvas_height_) return true;
  if (!canvas_texture_) glGenTextures(1, &canvas_texture_);
  if (!canvas_framebuffer_) glGenFramebuffers(1, &canvas_framebuffer_);
  glBindTexture(GL_TEXTURE_2D, canvas_texture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // draw() reads this binding after the call to find its target, so it is restored below.
  GLint previous = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, canvas_framebuffer_);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, canvas_texture_,
                         0);
  const bool complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previous));
  // An incomplete canvas is recorded as 0 x 0, which matches no valid request, so the next call
  // tries again. The new storage holds no frame, hence the reset of kept_ and damage_ either way.
  canvas_width_ = complete ? width : 0;
  canvas_height_ = complete ? height : 0;
  kept_ = Kept::Nothing;
  damage_.invalidate();
  return complete;
}

void GlRenderer::copy_canvas(int width, int height, int target) {
  GLint read = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, canvas_framebuffer_);
  // The target stays bound for drawing afterwards. That also undoes draw()'s switch to the canvas.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(target));
  // Blitting obeys the scissor as clearing does, and the whole frame has to arrive.
  glDisable(GL_SCISSOR_TEST);
  glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
}

bool GlRenderer::draw(GuiContext& ctx, const ImDrawData* data, int fb_width, int fb_height,
                      Color clear, bool copy_unchanged, bool target_kept) {
  const ToolkitScope toolkit(ctx);
  // Must come before the damage and occlusion updates, which read the generations and opacity
  // flags it sets.
  sync_textures(ctx);
  const std::vector<PixelBox> whole{{0, 0, fb_width, fb_height}};
  const auto generation = [this](TextureId id) {
    auto it = generations_.find(id);
    return it == generations_.end() ? 0 : it->second;
  };
  const auto opaque = [this](TextureId id) { return texture_opaque(id); };
  if (track_damage_ && target_kept && fb_width > 0 && fb_height > 0) {
    last_damage_ =
        damage_.update(data, fb_width, fb_height, clear, generation, opaque, white_texel_opaque_);
    // The update above still runs when its answer is replaced by the whole frame, so that damage_
    // has this frame to compare the next one with.
    if (kept_ != Kept::Target) last_damage_ = whole;
    if (last_damage_.empty()) return false;
    occlusion_.update(data, fb_width, fb_height, opaque);
    draw_commands(data, fb_width, fb_height, clear, last_damage_, &damage_.command_boxes(),
                  &occlusion_);
    kept_ = Kept::Target;
    return true;
  }
  if (!track_damage_ || !ensure_canvas(fb_width, fb_height)) {
    // This path draws without recording the frame, so neither the kept picture nor the damage
    // history may be used next time.
    kept_ = Kept::Nothing;
    damage_.invalidate();
    last_damage_ = whole;
    draw_commands(data, fb_width, fb_height, clear, whole, nullptr, nullptr);
    return true;
  }
  // Called after ensure_canvas, which may have thrown the history away along with the old canvas.
  last_damage_ =
      damage_.update(data, fb_width, fb_height, clear, generation, opaque, white_texel_opaque_);
  if (kept_ != Kept::Canvas) last_damage_ = whole;
  if (last_damage_.empty() && !copy_unchanged) return false;
  GLint target = 0;
  // Read before the canvas is bound in its place; copy_canvas needs it as the destination.
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
  if (!last_damage_.empty()) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, canvas_framebuffer_);
    occlusion_.update(data, fb_width, fb_height, opaque);
    draw_commands(data, fb_width, fb_height, clear, last_damage_, &damage_.command_boxes(),
                  &occlusion_);
    kept_ = Kept::Canvas;
  }
  copy_canvas(fb_width, fb_height, target);
  return true;
}

// Clears each of the (non-overlapping) boxes and draws the frame's commands
// inside them; `command_boxes`, when given, tells per command where it can
// draw, so that a command is sent only for the boxes it reaches, and only
// where `occlusion`, when given, does not find it painted over.
void GlRenderer::draw_commands(const ImDrawData* data, int fb_width, int fb_height, Color clear,
                               const std::vector<PixelBox>& boxes,
                               const std::vector<PixelBox>* command_boxes,
                               const FrameOcclusion* occlusion) {
  const PixelBox frame{0, 0, fb_width, fb_height};
  glViewport(0, 0, fb_width, fb_height);
  glClearColor(clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, clear.a / 255.0f);
  glEnable(GL_SCISSOR_TEST);
  for (const PixelBox& b : boxes) {
    // Boxes count rows from the top and GL from the bottom: rows 10 to 30 of a 600 pixel frame
    // become a scissor at y = 570 with height 20.
    glScissor(b.x0, fb_height - b.y1, b.x1 - b.x0, b.y1 - b.y0);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glDisable(GL_SCISSOR_TEST);
  // Without draw data the boxes are left in the clear colour.
  if (!data || fb_width <= 0 || fb_height <= 0) return;
  setup_state(data, fb_width, fb_height);
  const ImVec2 off = data->DisplayPos;
  const ImVec2 scale = data->FramebufferScale;
  std::size_t command = 0;
  std::vector<PixelBox> pieces, bounds;
  std::vector<unsigned> selected;
  std::size_t bounds_of = std::size_t(-1);  // the command `bounds` holds
  GLuint current_program = program_;
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    // Each list replaces the buffers' contents, and the offsets in its commands count from the
    // start of that list.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(list->VtxBuffer.Size) * GLsizeiptr(sizeof(ImDrawVert)),
                 list->VtxBuffer.Data, GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 GLsizeiptr(list->IdxBuffer.Size) * GLsizeiptr(sizeof(ImDrawIdx)),
                 list->IdxBuffer.Data, GL_STREAM_DRAW);
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) {
        if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
          setup_state(data, fb_width, fb_height);
        } else {
          // A callback may leave any GL state behind, including another program or other buffers,
          // so all of it is set again. current_program below has to follow.
          cmd.UserCallback(list, &cmd);
          setup_state(data, fb_width, fb_height);
        }
        current_program = program_;
        continue;
      }
      // Counted before the skips, like in FrameOcclusion::update, so the number finds the right
      // entry in command_boxes and among the covers.
      const std::size_t number = command++;
      const bool known = command_boxes && number < command_boxes->size();
      // Without a known box the command is taken to reach the whole frame.
      const PixelBox reach = known ? (*command_boxes)[number] : frame;
      const float x0 = (cmd.ClipRect.x - off.x) * scale.x, y0 = (cmd.ClipRect.y - off.y) * scale.y;
      const float x1 = (cmd.ClipRect.z - off.x) * scale.x, y1 = (cmd.ClipRect.w - off.y) * scale.y;
      if (x1 <= x0 || y1 <= y0 || cmd.ElemCount == 0) continue;
      const GLuint tex = gl_texture(cmd.GetTexID());
      if (!tex) continue;  // released or never uploaded: draw nothing rather than garbage
      // Rounded outwards exactly as FrameOcclusion::update does. If this rectangle were smaller, a
      // cover could claim pixels that are not painted.
      const GLint sx0 = GLint(std::floor(x0)), sy0 = GLint(std::floor(y0));
      const GLint sx1 = GLint(std::ceil(x1)), sy1 = GLint(std::ceil(y1));
      glBindTexture(GL_TEXTURE_2D, tex);
      // Colour alone where the texture is one white texel (not for the
      // whole redraw, which shows what the plain drawing gives).
      const GLuint program =
          occlusion && plain_program_ && texture_white(cmd.GetTexID()) ? plain_program_ : program_;
      if (program != current_program) {
        glUseProgram(program);
        current_program = program;
      }
      for (const PixelBox& b : boxes) {
        if (intersect(reach, b).empty()) continue;
        const PixelBox s = intersect({sx0, sy0, sx1, sy1}, b);
        if (s.empty()) continue;
        // Nothing is drawn outside the command's reach; what later commands
        // paint over whole need not be drawn either.
        pieces.assign(1, s);
        // A command of 200 triangles may be split into four pieces around a cover; one of 300 gets
        // a limit of one piece, so covers that would split it are passed over.
        if (known && occlusion)
          pieces = occlusion->visible_parts(
              number, intersect(s, reach),
              cmd.ElemCount / 3 <= kMostTrianglesToSplit ? kMostVisiblePieces : 1);
        for (const PixelBox& p : pieces) {
          glScissor(p.x0, fb_height - p.y1, p.x1 - p.x0, p.y1 - p.y0);
          // A big command reaching beyond the piece: only its triangles
          // there are sent.
          if (known && cmd.ElemCount / 3 >= kFewestTrianglesToSelect &&
              intersect(reach, p) != reach) {
            // The bounds are worked out when a piece first needs them and reused for the command's
            // other boxes and pieces.
            if (bounds_of != number) {
              triangle_bounds(*list, cmd, off.x, off.y, scale.x, scale.y, fb_width, fb_height,
                              bounds);
              bounds_of = number;
            }
            triangles_meeting(*list, cmd, bounds, p, selected);
            // If every triangle reaches the piece there is nothing to gain from a second upload,
            // and the normal draw below is used.
            if (selected.size() < cmd.ElemCount) {
              if (!selected.empty()) {
                glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, selection_ebo_);
                glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                             GLsizeiptr(selected.size() * sizeof(unsigned)), selected.data(),
                             GL_STREAM_DRAW);
                glDrawElementsBaseVertex(GL_TRIANGLES, GLsizei(selected.size()), GL_UNSIGNED_INT,
                                         nullptr, GLint(cmd.VtxOffset));
                // The normal draws read the list's indices, so its buffer has to be bound again
                // before the next piece.
                glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
              }
              // Also taken when no triangle was selected: the piece then needs no draw call at
              // all.
              continue;
            }
          }
          // GL wants the start as a byte offset: an index offset of 6 with 16-bit indices is 12.
          // The vertex offset is added by the driver.
          glDrawElementsBaseVertex(
              GL_TRIANGLES, GLsizei(cmd.ElemCount),
              sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
              reinterpret_cast<void*>(std::uintptr_t(cmd.IdxOffset * sizeof(ImDrawIdx))),
              GLint(cmd.VtxOffset));
        }
      }
    }
  }
  glDisable(GL_SCISSOR_TEST);
  glBindVertexArray(0);
  glUseProgram(0);
}

}  // namespace lumeko
