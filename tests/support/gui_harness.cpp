/*
 * Runs GUI pages without a window: input is queued as events, a frame hands them to the page and
 * draws the result into an offscreen framebuffer, and the pixels are then read back, compared or
 * saved as PNG. The input methods only queue; nothing reaches the page until frame() runs, which
 * also moves a simulated clock on. Everything that touches GL first makes the harness's own
 * context current, so several harnesses can take turns on one thread. Reading before the first
 * frame gives an empty image or a transparent pixel, as the framebuffer is made by that frame.
 */
#include "tests/support/gui_harness.h"

#define GL_GLEXT_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <imgui.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "gui/renderer_gl.h"

namespace lumeko::test {

// [SECTION] Offscreen GL

OffscreenGl::OffscreenGl() {
  // An extension entry point has to be looked up at run time. When it is missing, `d` stays
  // EGL_NO_DISPLAY and the check below reports both cases.
  auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLDisplay d = EGL_NO_DISPLAY;
  if (get_platform_display)
    d = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (d == EGL_NO_DISPLAY) throw std::runtime_error("EGL: no surfaceless display");
  EGLint major = 0, minor = 0;
  if (!eglInitialize(d, &major, &minor)) throw std::runtime_error("EGL: initialize failed");
  // EGL creates OpenGL ES contexts unless told otherwise, so this must come before
  // eglCreateContext.
  if (!eglBindAPI(EGL_OPENGL_API)) throw std::runtime_error("EGL: no desktop OpenGL");
  const EGLint config_attrs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE,
                                 EGL_PBUFFER_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint n = 0;
  // Finding no config is not an error yet: the context is then requested with a null config, which
  // works where EGL supports contexts without one.
  if (!eglChooseConfig(d, config_attrs, &config, 1, &n) || n == 0) config = nullptr;
  const EGLint ctx_attrs[] = {EGL_CONTEXT_MAJOR_VERSION,
                              3,
                              EGL_CONTEXT_MINOR_VERSION,
                              3,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK,
                              EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                              EGL_NONE};
  EGLContext c = eglCreateContext(d, config, EGL_NO_CONTEXT, ctx_attrs);
  if (c == EGL_NO_CONTEXT) {
    eglTerminate(d);
    throw std::runtime_error("EGL: no OpenGL 3.3 core context");
  }
  display_ = d;
  context_ = c;
  make_current();
}

OffscreenGl::~OffscreenGl() {
  // EGL puts off destroying a context that is still current, so it is released first. Afterwards
  // this thread has no current context until another one is made current.
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display_, context_);
  // The display is shared by every context of the process: not terminated here.
}

void OffscreenGl::make_current() {
  // With no surface there is no default framebuffer to draw to; ensure_target() supplies the one
  // that frames use.
  if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_))
    throw std::runtime_error("EGL: make current failed");
}

// [SECTION] Harness

GuiHarness::GuiHarness(Vec2 size, HarnessOptions options)
    : options_(options), size_(size), gl_(std::make_unique<OffscreenGl>()) {
  ctx_ = std::make_unique<GuiContext>();
  // Both callbacks capture `this`, so the harness must stay at its address while the context
  // lives.
  ctx_->get_clipboard = [this] { return clipboard_; };
  ctx_->set_clipboard = [this](const std::string& t) { clipboard_ = t; };
  // Needs a current GL context, which the OffscreenGl constructor has already provided.
  renderer_ = std::make_unique<GlRenderer>();
}

GuiHarness::~GuiHarness() {
  // GL objects can only be deleted with their context current. The context itself, in `gl_`, goes
  // after this body, when the members are destroyed.
  gl_->make_current();
  renderer_.reset();
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (color_) glDeleteRenderbuffers(1, &color_);
  ctx_.reset();
}

void GuiHarness::resize(Vec2 size) {
  // The framebuffer keeps its old size until the next frame(), so pixels read before that are
  // still the old picture.
  size_ = size;
}

void GuiHarness::ensure_target() {
  // Rounds to the nearest pixel: 101 points at 1.5 pixels per point are 151.5, giving 152. The
  // minimum of 1 keeps the storage valid for an empty size.
  const int w = std::max(1, int(size_.x * options_.pixels_per_point + 0.5f));
  const int h = std::max(1, int(size_.y * options_.pixels_per_point + 0.5f));
  if (fbo_ && w == fb_w_ && h == fb_h_) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    return;
  }
  if (!fbo_) glGenFramebuffers(1, &fbo_);
  if (!color_) glGenRenderbuffers(1, &color_);
  glBindRenderbuffer(GL_RENDERBUFFER, color_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    throw std::runtime_error("offscreen framebuffer incomplete");
  // Stored only once the framebuffer is complete, because these sizes decide whether the next call
  // may reuse it.
  fb_w_ = w;
  fb_h_ = h;
}

void GuiHarness::move(Vec2 pos) {
  InputEvent e;
  e.kind = InputEvent::Kind::MouseMove;
  e.pos = pos;
  pending_.push_back(e);
}

void GuiHarness::press(MouseButton b) {
  InputEvent e;
  e.kind = InputEvent::Kind::MouseButton;
  e.button = b;
  e.down = true;
  pending_.push_back(e);
}

void GuiHarness::release(MouseButton b) {
  InputEvent e;
  e.kind = InputEvent::Kind::MouseButton;
  e.button = b;
  e.down = false;
  pending_.push_back(e);
}

void GuiHarness::wheel(Vec2 lines) {
  InputEvent e;
  e.kind = InputEvent::Kind::Wheel;
  // The scroll amount travels in `pos`; it is not a pointer position.
  e.pos = lines;
  pending_.push_back(e);
}

void GuiHarness::key(int imgui_key, bool down) {
  InputEvent e;
  e.kind = InputEvent::Kind::Key;
  e.key = imgui_key;
  e.down = down;
  pending_.push_back(e);
}

void GuiHarness::text(const std::string& utf8) {
  InputEvent e;
  e.kind = InputEvent::Kind::Text;
  e.text = utf8;
  pending_.push_back(e);
}

void GuiHarness::leave() {
  InputEvent e;
  e.kind = InputEvent::Kind::MouseLeave;
  pending_.push_back(e);
}

void GuiHarness::focus(bool focused) {
  InputEvent e;
  e.kind = InputEvent::Kind::Focus;
  e.down = focused;
  pending_.push_back(e);
}

FrameOutput GuiHarness::frame(const Page& page) {
  gl_->make_current();
  FrameInput in;
  in.time = time_;
  in.screen_size = size_;
  in.pixels_per_point = options_.pixels_per_point;
  in.events = std::move(pending_);
  // Leaves the queue empty before the page runs, so events queued from inside the page wait for
  // the next frame.
  pending_.clear();
  last_ = run_frame(*ctx_, in, [&](GuiContext& ctx) {
    if (!options_.page_window) {
      if (page) page(ctx);
      return;
    }
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(size_.x, size_.y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::Begin("page", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings);
    // The window took these three values at Begin, so they are popped before the page runs and its
    // own widgets keep the normal style.
    ImGui::PopStyleVar(3);
    if (page) page(ctx);
    ImGui::End();
  });
  ensure_target();
  renderer_->render(*ctx_, last_.draw_data, fb_w_, fb_h_, options_.clear);
  glFinish();
  // Advances after drawing, so the first frame sees the starting time. The clock never follows
  // real time, which keeps animations repeatable.
  time_ += options_.frame_step;
  return last_;
}

int GuiHarness::settle(const Page& page, int max_frames, double step) {
  int n = 0;
  while (n < max_frames) {
    frame(page);
    ++n;
    // Goes on only while the page wants another frame at once: a delay of 0 continues, while 0.5
    // or no request stops. A result equal to `max_frames` may therefore mean that the page had not
    // come to rest.
    if (!last_.repaint_after || *last_.repaint_after > 0) break;
    advance(step);
  }
  return n;
}

// Hover, press and release each get a frame of their own, so the page sees them as separate
// states.
void GuiHarness::click(Vec2 pos, const Page& page, MouseButton b) {
  move(pos);
  frame(page);
  press(b);
  frame(page);
  release(b);
  frame(page);
}

void GuiHarness::drag(Vec2 from, Vec2 to, const Page& page, int steps) {
  move(from);
  frame(page);
  press();
  frame(page);
  for (int i = 1; i <= steps; ++i) {
    // The last step has t = 1 and lands on the target: from x 10 to 50 in 4 steps the pointer
    // visits 20, 30, 40 and 50. With 0 steps it is released where it was pressed.
    const float t = float(i) / float(steps);
    move({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    frame(page);
  }
  release();
  frame(page);
}

void GuiHarness::tap(int imgui_key, const Page& page) {
  key(imgui_key, true);
  frame(page);
  key(imgui_key, false);
  frame(page);
}

void GuiHarness::type(const std::string& utf8, const Page& page) {
  text(utf8);
  frame(page);
  // The toolkit takes typed characters over several frames.
  settle(page, 64);
}

Image GuiHarness::read_pixels() {
  gl_->make_current();
  Image img;
  if (!fbo_) return img;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  img.width = fb_w_;
  img.height = fb_h_;
  std::vector<std::uint8_t> raw(std::size_t(fb_w_) * fb_h_ * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, fb_w_, fb_h_, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  img.rgba.resize(raw.size());
  const std::size_t row = std::size_t(fb_w_) * 4;
  // GL returns the bottom row first, while Image starts at the top: with a height of 3, row 0 is
  // taken from raw row 2.
  for (int y = 0; y < fb_h_; ++y)
    std::copy_n(raw.data() + std::size_t(fb_h_ - 1 - y) * row, row, img.rgba.data() + y * row);
  // The frame is premultiplied; an opaque clear colour leaves it opaque.
  for (std::size_t i = 0; i + 3 < img.rgba.size(); i += 4) {
    // Alpha 0 would divide by zero and 255 changes nothing. Otherwise the channel is divided by
    // alpha with rounding: 64 at alpha 128 becomes (16320 + 64) / 128 = 128. The cap covers
    // channels larger than their alpha.
    const unsigned a = img.rgba[i + 3];
    if (a == 0 || a == 255) continue;
    for (int k = 0; k < 3; ++k)
      img.rgba[i + k] = std::uint8_t(std::min(255u, (img.rgba[i + k] * 255u + a / 2) / a));
  }
  return img;
}

Image GuiHarness::read_whole_redraw() {
  gl_->make_current();
  if (!fbo_) return {};
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  // Draws the last frame's data again without running the page. The result replaces the
  // framebuffer's contents, so later reads see this redraw.
  renderer_->redraw_whole(last_.draw_data, fb_w_, fb_h_, options_.clear);
  glFinish();
  return read_pixels();
}

Color GuiHarness::pixel(int x, int y) {
  gl_->make_current();
  if (!fbo_ || x < 0 || y < 0 || x >= fb_w_ || y >= fb_h_) return kTransparent;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  std::uint8_t p[4] = {};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Flips y as read_pixels() does, but returns the stored bytes without dividing by alpha, so
  // translucent pixels can differ between the two.
  glReadPixels(x, fb_h_ - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2], p[3]};
}

std::filesystem::path GuiHarness::screenshot(const std::string& name) {
  std::filesystem::create_directories(screenshot_dir());
  const auto path = screenshot_dir() / (name + ".png");
  // Also throws when no frame has been drawn, since write_png() refuses an empty image.
  if (!write_png(path, read_pixels())) throw std::runtime_error("cannot write " + path.string());
  return path;
}

// [SECTION] Pixel checks

Color pixel_of(const Image& img, int x, int y) {
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) return kTransparent;
  const std::uint8_t* p = img.rgba.data() + (std::size_t(y) * img.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

int differing_pixels(const Image& a, const Image& b) {
  // -1 keeps a size mismatch apart from 0, which means equal pictures.
  if (a.width != b.width || a.height != b.height) return -1;
  int n = 0;
  for (std::size_t i = 0; i < a.rgba.size(); i += 4)
    n += a.rgba[i] != b.rgba[i] || a.rgba[i + 1] != b.rgba[i + 1] ||
         a.rgba[i + 2] != b.rgba[i + 2] || a.rgba[i + 3] != b.rgba[i + 3];
  return n;
}

int count_pixels(const Image& img, const Rect& area, const std::function<bool(Color)>& test) {
  int n = 0;
  // Edges are cut to whole pixels and clipped to the image; right and bottom are exclusive. Left
  // 2.7 and right 5.9 cover columns 2, 3 and 4.
  const int x0 = std::max(0, int(area.left)), y0 = std::max(0, int(area.top));
  const int x1 = std::min(img.width, int(area.right)), y1 = std::min(img.height, int(area.bottom));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      n += test(pixel_of(img, x, y));
  return n;
}

Rect ink_bounds(const Image& img, Color background, int tolerance) {
  // Starts inside out, so the first differing pixel sets all four edges; `x1` still at -1 means
  // none was found.
  int x0 = img.width, y0 = img.height, x1 = -1, y1 = -1;
  auto far = [&](std::uint8_t a, std::uint8_t b) { return std::abs(int(a) - int(b)) > tolerance; };
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const Color c = pixel_of(img, x, y);
      if (!far(c.r, background.r) && !far(c.g, background.g) && !far(c.b, background.b) &&
          !far(c.a, background.a))
        continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  if (x1 < 0) return {};
  // The far edges are exclusive: a single pixel at (4, 7) gives 4, 7, 5, 8.
  return {float(x0), float(y0), float(x1 + 1), float(y1 + 1)};
}

// [SECTION] PNG

std::filesystem::path screenshot_dir() {
  return LUMEKO_SCREENSHOT_DIR;
}

bool write_png(const std::filesystem::path& path, const Image& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() < std::size_t(image.width) * image.height * 4)
    return false;
  png_image p{};
  p.version = PNG_IMAGE_VERSION;
  p.width = png_uint_32(image.width);
  p.height = png_uint_32(image.height);
  p.format = PNG_FORMAT_RGBA;
  const bool ok = png_image_write_to_file(&p, path.c_str(), 0, image.rgba.data(), image.width * 4,
                                          nullptr) != 0;
  png_image_free(&p);
  return ok;
}

std::optional<Image> read_png(const std::filesystem::path& path) {
  png_image p{};
  p.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&p, path.c_str())) return std::nullopt;
  // Set after the header is read, which fills in the file's own format; libpng then converts
  // whatever it holds to RGBA.
  p.format = PNG_FORMAT_RGBA;
  Image img;
  img.width = int(p.width);
  img.height = int(p.height);
  img.rgba.resize(PNG_IMAGE_SIZE(p));
  if (!png_image_finish_read(&p, nullptr, img.rgba.data(), 0, nullptr)) {
    png_image_free(&p);
    return std::nullopt;
  }
  return img;
}

}  // namespace lumeko::test
