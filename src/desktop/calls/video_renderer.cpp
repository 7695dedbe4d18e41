// The video renderer: the OpenGL path inside the GUI's draw pass and the CPU
// fallback. The renderer slot is per GUI thread; frames given to callbacks are
// kept alive until the frame after the one they were drawn in.
#define GL_GLEXT_PROTOTYPES
#include "desktop/calls/video_renderer.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <deque>

namespace lumeko {

namespace {

// I420 halves the chroma planes in both directions, so one Cb and one Cr sample cover a block of 2
// by 2 pixels.
constexpr int kPlaneWidth[3] = {1280, 640, 640};
constexpr int kPlaneHeight[3] = {720, 360, 360};
// The three planes lie back to back in the frame's bytes: luma, then Cb, then Cr.
constexpr std::size_t kPlaneOffset[3] = {0, kLumaBytes, kLumaBytes + kChromaBytes};
// The index of a name is also its texture unit and its place in the plane tables above.
constexpr const char* kSamplers[3] = {"luma", "cb", "cr"};

// Makes one triangle from the vertex number alone, with no vertex buffer. Vertices 0, 1 and 2 land
// at (-1,-1), (3,-1) and (-1,3), which covers the whole viewport. The v coordinate is flipped
// because the frame's first row is its top, while OpenGL counts upwards.
constexpr const char* kVertexSource = R"(#version 330 core
out vec2 uv;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  uv = vec2(p.x, 1.0 - p.y);
  gl_Position = vec4(2.0 * p - 1.0, 0.0, 1.0);
}
)";

// Limited range conversion: luma 16 gives 0 and luma 235 gives 219 / 255 * 1.164384, which is 1.
// It must agree with the integer version in convert_video_frame, or the two paths would show
// different colours.
constexpr const char* kFragmentSource = R"(#version 330 core
in vec2 uv;
out vec4 colour;
uniform sampler2D luma;
uniform sampler2D cb;
uniform sampler2D cr;
void main() {
  float y = 1.164384 * (texture(luma, uv).r - 16.0 / 255.0);
  float u = texture(cb, uv).r - 128.0 / 255.0;
  float v = texture(cr, uv).r - 128.0 / 255.0;
  colour = vec4(y + 1.596027 * v, y - 0.391762 * u - 0.812968 * v, y + 2.017232 * u, 1.0);
}
)";

constexpr const char* kBrokenFragmentSource = "#version 330 core\nthis does not compile\n";

// What one paint callback draws.
struct VideoPaint {
  // Holds a share of the frame, because the callback reads it later, in the draw pass.
  SharedFrame frame;
  Rect rect;
  GuiContext* ctx = nullptr;
  int drawn_in = 0;  // the toolkit frame it was added in
};

// An unset value means that no renderer was tried yet, a VideoRenderer that it works, and a string
// that its creation failed with that text.
struct Slot {
  std::optional<std::variant<VideoRenderer, std::string>> value;
  // Draw commands point at these elements. A deque keeps the others in place when one is added at
  // the back or removed at the front; a vector could move them.
  std::deque<VideoPaint> paints;  // alive until the frame after theirs
  bool broken_for_tests = false;
};

Slot& slot() {
  thread_local Slot s;
  return s;
}

std::string shader_log(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::string log(std::size_t(std::max(length, 1)), '\0');
  glGetShaderInfoLog(shader, GLsizei(log.size()), nullptr, log.data());
  return log.empty() || log[0] == '\0' ? std::string("shader failed") : log;
}

// Returns nothing on success. On failure it has already deleted the program as well as the shader,
// so the caller must just pass the log on.
std::optional<std::string> attach_shader(GLuint program, GLenum kind, const char* source) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    std::string log = shader_log(shader);
    glDeleteShader(shader);
    glDeleteProgram(program);
    return log;
  }
  glAttachShader(program, shader);
  // An attached shader is only marked for deletion here and lives on until the program goes.
  glDeleteShader(shader);
  return std::nullopt;
}

void paint_video_callback(const ImDrawList*, const ImDrawCmd* cmd) {
  Slot& s = slot();
  const auto* paint = static_cast<const VideoPaint*>(cmd->UserCallbackData);
  // The renderer is made at the first draw, where the OpenGL context is sure to be current.
  if (!s.value) s.value = video_renderer_new();
  auto* renderer = std::get_if<VideoRenderer>(&*s.value);
  if (!renderer) {
    // This frame shows no video. The repaint brings another pass, in which video_frame_to_texture
    // sees the failure and takes the CPU path.
    if (paint->ctx) request_repaint(*paint->ctx);
    return;
  }
  // The viewport is the callback's rectangle, clipped like the toolkit's draw.
  const ImDrawData* data = ImGui::GetDrawData();
  const ImVec2 off = data ? data->DisplayPos : ImVec2(0, 0);
  const ImVec2 scale = data ? data->FramebufferScale : ImVec2(1, 1);
  const float fb_height = data ? data->DisplaySize.y * scale.y : 0;
  const Rect& r = paint->rect;
  const GLint x = GLint(std::lround((r.left - off.x) * scale.x));
  // Both edges are rounded and the width is their difference, so rectangles that touch also touch
  // in pixels. At scale 1.5, edges 10 and 21 become 15 and 32, a width of 17.
  const GLint w = GLint(std::lround((r.right - off.x) * scale.x)) - x;
  const GLint top = GLint(std::lround((r.top - off.y) * scale.y));
  const GLint h = GLint(std::lround((r.bottom - off.y) * scale.y)) - top;
  // OpenGL measures from the bottom: in a framebuffer 1000 high, a picture with top 100 and height
  // 360 starts at 540.
  glViewport(x, GLint(fb_height) - top - h, w, h);
  const float cx0 = (cmd->ClipRect.x - off.x) * scale.x, cy0 = (cmd->ClipRect.y - off.y) * scale.y;
  const float cx1 = (cmd->ClipRect.z - off.x) * scale.x, cy1 = (cmd->ClipRect.w - off.y) * scale.y;
  // An empty clip must not reach glScissor, which rejects a negative size.
  if (cx1 <= cx0 || cy1 <= cy0) return;
  glEnable(GL_SCISSOR_TEST);
  glScissor(GLint(cx0), GLint(fb_height - cy1), GLsizei(cx1 - cx0), GLsizei(cy1 - cy0));
  glDisable(GL_BLEND);
  video_renderer_paint(*renderer, *paint->frame, paint->frame);
  glEnable(GL_BLEND);
}

}  // namespace

Image convert_video_frame(const VideoFrame& frame) {
  Image image;
  image.width = int(frame.width);
  image.height = int(frame.height);
  image.rgba.assign(std::size_t(image.width) * std::size_t(image.height) * 4, 0);
  // Alpha is filled in first, so the early return for a frame of another size already has its
  // opaque black picture.
  for (std::size_t i = 3; i < image.rgba.size(); i += 4)
    image.rgba[i] = 255;
  if (frame.data.size() < kFrameBytes || frame.width != kVideoWidth || frame.height != kVideoHeight)
    return image;  // opaque black
  const std::uint8_t* d = frame.data.data();
  std::uint8_t* out = image.rgba.data();
  for (std::size_t i = 0; i < kLumaBytes; ++i) {
    // Two luma rows of 1280 share one chroma row of 640. The pixel at x 5, y 3 has i = 3845, so j
    // = 1 * 640 + 5 / 2 = 642.
    const std::size_t j = (i / 2560) * 640 + (i % 1280) / 2;
    const std::int32_t Y = d[i], U = d[kLumaBytes + j], V = d[kLumaBytes + kChromaBytes + j];
    // Fixed point with 8 fraction bits. The constants fold in the offsets and a rounding half:
    // -298 * 16 + 128 = -4640. Luma 235 with neutral chroma gives (70030 - 4640) >> 8 = 255. Luma
    // below 16 comes out negative, hence the clamp.
    const std::int32_t c = 298 * Y;
    const std::int32_t R = (c + 409 * (V - 128) - 4640) >> 8;
    const std::int32_t G = (c - 100 * U - 208 * (V - 128) + 8160) >> 8;
    const std::int32_t B = (c + 516 * U - 70688) >> 8;
    out[4 * i] = std::uint8_t(std::clamp(R, 0, 255));
    out[4 * i + 1] = std::uint8_t(std::clamp(G, 0, 255));
    out[4 * i + 2] = std::uint8_t(std::clamp(B, 0, 255));
  }
  return image;
}

void video_frame_to_texture(CpuVideoTexture& state, const Painter& painter, const Rect& rect,
                            const SharedFrame& frame) {
  if (!frame || !painter.ctx || !painter.list) return;
  if (!video_renderer_failed()) {
    Slot& s = slot();
    const int now = ImGui::GetFrameCount();
    // In frame 10 this drops the paints of frame 8 and earlier and keeps those of frame 9, whose
    // draw data may still be in use.
    while (!s.paints.empty() && s.paints.front().drawn_in < now - 1)
      s.paints.pop_front();
    s.paints.push_back({frame, rect, painter.ctx, now});
    // The clip is pushed so that the callback's command carries it in ClipRect, from which the
    // scissor is set.
    painter.list->PushClipRect(ImVec2(painter.clip.left, painter.clip.top),
                               ImVec2(painter.clip.right, painter.clip.bottom), true);
    painter.list->AddCallback(paint_video_callback, &s.paints.back());
    painter.list->PopClipRect();
    return;
  }
  // Compares which frame it is, not its pixels, so repainting an unchanged picture costs no
  // conversion. An expired pointer locks to null and counts as a new frame.
  if (state.converted.lock() != frame) {
    Image image = convert_video_frame(*frame);
    if (!state.texture)
      state.texture = load_texture(*painter.ctx, "screen", image);
    else
      update_texture(*painter.ctx, state.texture, image);
    state.converted = frame;
  }
  if (state.texture) paint_image(painter, rect, state.texture);
}

std::variant<VideoRenderer, std::string> video_renderer_new() {
  const GLuint program = glCreateProgram();
  if (auto e = attach_shader(program, GL_VERTEX_SHADER, kVertexSource)) return *e;
  if (auto e = attach_shader(program, GL_FRAGMENT_SHADER,
                             slot().broken_for_tests ? kBrokenFragmentSource : kFragmentSource))
    return *e;
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(std::size_t(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, GLsizei(log.size()), nullptr, log.data());
    glDeleteProgram(program);
    return log;
  }
  VideoRenderer r;
  r.program = program;
  // The core profile refuses to draw without a bound vertex array, even though this one has no
  // attributes.
  glGenVertexArrays(1, &r.vertex_array);
  glGenTextures(3, r.textures.data());
  if (const GLenum e = glGetError(); e != GL_NO_ERROR || !r.vertex_array || !r.textures[2]) {
    glDeleteProgram(program);
    return std::string("OpenGL error ") + std::to_string(e);
  }
  glUseProgram(program);
  for (int i = 0; i < 3; ++i) {
    const GLint location = glGetUniformLocation(program, kSamplers[i]);
    if (location >= 0) glUniform1i(location, i);
    glActiveTexture(GLenum(GL_TEXTURE0 + i));
    glBindTexture(GL_TEXTURE_2D, r.textures[std::size_t(i)]);
    // The default minifying filter expects mipmaps; without this setting the textures would be
    // incomplete and sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Only reserves the storage; video_renderer_paint fills it in place.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, kPlaneWidth[i], kPlaneHeight[i], 0, GL_RED,
                 GL_UNSIGNED_BYTE, nullptr);
  }
  glActiveTexture(GL_TEXTURE0);
  return r;
}

void video_renderer_paint(VideoRenderer& r, const VideoFrame& frame, const SharedFrame& identity) {
  glUseProgram(r.program);
  glBindVertexArray(r.vertex_array);
  const bool fresh = r.last_frame.lock() != identity;
  if (fresh && frame.data.size() >= kFrameBytes) {
    // The planes are tightly packed, and a row length left set by other OpenGL code would skew the
    // picture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  }
  for (int i = 0; i < 3; ++i) {
    glActiveTexture(GLenum(GL_TEXTURE0 + i));
    glBindTexture(GL_TEXTURE_2D, r.textures[std::size_t(i)]);
    // A frame with too few bytes is not read, and the textures keep their former content.
    if (fresh && frame.data.size() >= kFrameBytes)
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kPlaneWidth[i], kPlaneHeight[i], GL_RED,
                      GL_UNSIGNED_BYTE, frame.data.data() + kPlaneOffset[i]);
  }
  if (fresh) ++r.uploads;
  r.last_frame = identity;
  glActiveTexture(GL_TEXTURE0);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
}

// Also false before the first attempt, so the first paint goes the OpenGL way.
bool video_renderer_failed() {
  const Slot& s = slot();
  return s.value && std::holds_alternative<std::string>(*s.value);
}

// Needs the OpenGL context current, and must not run between adding a paint and drawing it, since
// it frees what the callback points at. It also forgets a failure, so the next paint tries OpenGL
// again.
void release_video_renderer() {
  Slot& s = slot();
  if (s.value)
    if (auto* r = std::get_if<VideoRenderer>(&*s.value)) {
      glDeleteProgram(r->program);
      glDeleteVertexArrays(1, &r->vertex_array);
      glDeleteTextures(3, r->textures.data());
    }
  s.value.reset();
  s.paints.clear();
}

const VideoRenderer* current_video_renderer() {
  const Slot& s = slot();
  return s.value ? std::get_if<VideoRenderer>(&*s.value) : nullptr;
}

// Takes effect when a renderer is next made; one already in the slot stays until it is released.
void break_video_renderer_for_tests(bool broken) {
  slot().broken_for_tests = broken;
}

}  // namespace lumeko
