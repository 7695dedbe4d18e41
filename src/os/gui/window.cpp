#include "os/gui/window.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "gui/renderer_gl.h"
#include "os/gui/paste_watch.h"

namespace lumeko::os {

// The default screen of an X display (x11_display.cpp, which has Xlib).
int x11_default_screen(void* display);
// X errors no trap catches are logged, not fatal (x11_display.cpp).
void log_x_errors();

namespace {

ImGuiKey key_of(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return ImGuiKey(ImGuiKey_A + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return ImGuiKey(ImGuiKey_0 + (k - SDLK_0));
  if (k >= SDLK_F1 && k <= SDLK_F12) return ImGuiKey(ImGuiKey_F1 + (k - SDLK_F1));
  switch (k) {
    case SDLK_TAB:
      return ImGuiKey_Tab;
    case SDLK_LEFT:
      return ImGuiKey_LeftArrow;
    case SDLK_RIGHT:
      return ImGuiKey_RightArrow;
    case SDLK_UP:
      return ImGuiKey_UpArrow;
    case SDLK_DOWN:
      return ImGuiKey_DownArrow;
    case SDLK_PAGEUP:
      return ImGuiKey_PageUp;
    case SDLK_PAGEDOWN:
      return ImGuiKey_PageDown;
    case SDLK_HOME:
      return ImGuiKey_Home;
    case SDLK_END:
      return ImGuiKey_End;
    case SDLK_INSERT:
      return ImGuiKey_Insert;
    case SDLK_DELETE:
      return ImGuiKey_Delete;
    case SDLK_BACKSPACE:
      return ImGuiKey_Backspace;
    case SDLK_SPACE:
      return ImGuiKey_Space;
    case SDLK_RETURN:
      return ImGuiKey_Enter;
    case SDLK_KP_ENTER:
      return ImGuiKey_KeypadEnter;
    case SDLK_ESCAPE:
      return ImGuiKey_Escape;
    case SDLK_MINUS:
      return ImGuiKey_Minus;
    case SDLK_EQUALS:
      return ImGuiKey_Equal;
    case SDLK_COMMA:
      return ImGuiKey_Comma;
    case SDLK_PERIOD:
      return ImGuiKey_Period;
    case SDLK_SLASH:
      return ImGuiKey_Slash;
    case SDLK_SEMICOLON:
      return ImGuiKey_Semicolon;
    case SDLK_QUOTE:
      return ImGuiKey_Apostrophe;
    case SDLK_LEFTBRACKET:
      return ImGuiKey_LeftBracket;
    case SDLK_RIGHTBRACKET:
      return ImGuiKey_RightBracket;
    case SDLK_BACKSLASH:
      return ImGuiKey_Backslash;
    case SDLK_BACKQUOTE:
      return ImGuiKey_GraveAccent;
    case SDLK_LCTRL:
      return ImGuiKey_LeftCtrl;
    case SDLK_RCTRL:
      return ImGuiKey_RightCtrl;
    case SDLK_LSHIFT:
      return ImGuiKey_LeftShift;
    case SDLK_RSHIFT:
      return ImGuiKey_RightShift;
    case SDLK_LALT:
      return ImGuiKey_LeftAlt;
    case SDLK_RALT:
      return ImGuiKey_RightAlt;
    case SDLK_LGUI:
      return ImGuiKey_LeftSuper;
    case SDLK_RGUI:
      return ImGuiKey_RightSuper;
    default:
      return ImGuiKey_None;
  }
}

SDL_SystemCursor system_cursor(CursorShape s) {
  switch (s) {
    case CursorShape::PointingHand:
      return SDL_SYSTEM_CURSOR_HAND;
    case CursorShape::Text:
      return SDL_SYSTEM_CURSOR_IBEAM;
    case CursorShape::ResizeHorizontal:
      return SDL_SYSTEM_CURSOR_SIZEWE;
    case CursorShape::ResizeVertical:
      return SDL_SYSTEM_CURSOR_SIZENS;
    case CursorShape::ResizeNwSe:
      return SDL_SYSTEM_CURSOR_SIZENWSE;
    case CursorShape::ResizeNeSw:
      return SDL_SYSTEM_CURSOR_SIZENESW;
    case CursorShape::ResizeAll:
      return SDL_SYSTEM_CURSOR_SIZEALL;
    case CursorShape::Crosshair:
      return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case CursorShape::NotAllowed:
      return SDL_SYSTEM_CURSOR_NO;
    case CursorShape::Wait:
      return SDL_SYSTEM_CURSOR_WAIT;
    default:
      return SDL_SYSTEM_CURSOR_ARROW;
  }
}

SDL_HitTestResult hit_test_thunk(SDL_Window*, const SDL_Point* p, void* data) {
  auto* test = static_cast<std::function<HitArea(Vec2)>*>(data);
  if (!*test) return SDL_HITTEST_NORMAL;
  switch ((*test)({float(p->x), float(p->y)})) {
    case HitArea::Normal:
      return SDL_HITTEST_NORMAL;
    case HitArea::Drag:
      return SDL_HITTEST_DRAGGABLE;
    case HitArea::ResizeTopLeft:
      return SDL_HITTEST_RESIZE_TOPLEFT;
    case HitArea::ResizeTop:
      return SDL_HITTEST_RESIZE_TOP;
    case HitArea::ResizeTopRight:
      return SDL_HITTEST_RESIZE_TOPRIGHT;
    case HitArea::ResizeRight:
      return SDL_HITTEST_RESIZE_RIGHT;
    case HitArea::ResizeBottomRight:
      return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    case HitArea::ResizeBottom:
      return SDL_HITTEST_RESIZE_BOTTOM;
    case HitArea::ResizeBottomLeft:
      return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    case HitArea::ResizeLeft:
      return SDL_HITTEST_RESIZE_LEFT;
  }
  return SDL_HITTEST_NORMAL;
}

// The modifiers as they stood at a key event: several events read in one go
// (a quick Ctrl+A or Shift+Tab) each keep their own state, where the state of
// now would already have the modifier released.
void modifier_events(std::vector<InputEvent>& out, Uint16 m) {
  auto mod = [&](int key, bool down) {
    InputEvent e;
    e.kind = InputEvent::Kind::Key;
    e.key = key;
    e.down = down;
    out.push_back(e);
  };
  mod(ImGuiMod_Ctrl, (m & KMOD_CTRL) != 0);
  mod(ImGuiMod_Shift, (m & KMOD_SHIFT) != 0);
  mod(ImGuiMod_Alt, (m & KMOD_ALT) != 0);
  mod(ImGuiMod_Super, (m & KMOD_GUI) != 0);
}

}  // namespace

Window::Window(const WindowOptions& o) {
  // The window, its tray and its hints are X11's. When the X server cannot be
  // reached SDL would fall back to another video driver, an offscreen one
  // among them, and the program would run with a window nobody sees: the
  // start fails instead.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    throw std::runtime_error(std::string("SDL: ") + SDL_GetError());
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // Closing the window is a close request only: the program may hide to the
  // tray. A quit event then means the system asks the program to end.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // Files dragged onto the window arrive as drop events; the window then says
  // it takes drops (XdndAware).
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  if (o.frameless) flags |= SDL_WINDOW_BORDERLESS;
  if (o.resizable) flags |= SDL_WINDOW_RESIZABLE;
  flags |= o.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  window_ = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             o.width, o.height, flags);
  if (!window_) {
    std::string err = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    throw std::runtime_error("SDL window: " + err);
  }
  SDL_SetWindowMinimumSize(window_, o.min_width, o.min_height);
  gl_ = SDL_GL_CreateContext(window_);
  if (!gl_) {
    std::string err = SDL_GetError();
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    throw std::runtime_error("OpenGL 3.3 context: " + err);
  }
  // An X error (a window that went away between a request and its answer)
  // is logged; it never ends the program.
  log_x_errors();
  SDL_GL_MakeCurrent(window_, gl_);
  SDL_GL_SetSwapInterval(1);
  find_copy_sub_buffer();
  cursors_.assign(std::size_t(CursorShape::None) + 1, nullptr);
  SDL_SetWindowHitTest(window_, hit_test_thunk, &hit_test_);
  // Text input stays on: keys read before the frame that moves the focus to a
  // text field (a quick Tab and typing) would otherwise lose their characters.
  // Characters typed with no text field focused are dropped by the frame.
  SDL_StartTextInput();
}

Window::~Window() {
  for (void* c : cursors_)
    if (c) SDL_FreeCursor(static_cast<SDL_Cursor*>(c));
  SDL_SetWindowHitTest(window_, nullptr, nullptr);
  SDL_GL_DeleteContext(gl_);
  SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

std::vector<InputEvent> Window::poll(double wait_seconds) {
  std::vector<InputEvent> out;
  SDL_Event ev;
  bool have = wait_seconds > 0 ? SDL_WaitEventTimeout(&ev, int(wait_seconds * 1000 + 0.5)) != 0
                               : SDL_PollEvent(&ev) != 0;
  const Uint32 id = SDL_GetWindowID(window_);
  while (have) {
    InputEvent e;
    switch (ev.type) {
      case SDL_QUIT:
        quit_requested_ = true;
        break;
      case SDL_WINDOWEVENT:
        if (ev.window.windowID != id) break;
        if (ev.window.event == SDL_WINDOWEVENT_CLOSE) close_requested_ = true;
        if (ev.window.event == SDL_WINDOWEVENT_EXPOSED ||
            ev.window.event == SDL_WINDOWEVENT_SHOWN ||
            ev.window.event == SDL_WINDOWEVENT_RESTORED ||
            ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          exposed_ = true;
        if (ev.window.event == SDL_WINDOWEVENT_LEAVE) {
          e.kind = InputEvent::Kind::MouseLeave;
          out.push_back(e);
        }
        if (ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
            ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          e.kind = InputEvent::Kind::Focus;
          e.down = ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
          out.push_back(e);
        }
        break;
      case SDL_MOUSEMOTION:
        e.kind = InputEvent::Kind::MouseMove;
        e.pos = {float(ev.motion.x), float(ev.motion.y)};
        out.push_back(e);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (ev.button.button != SDL_BUTTON_LEFT && ev.button.button != SDL_BUTTON_RIGHT &&
            ev.button.button != SDL_BUTTON_MIDDLE)
          break;
        e.kind = InputEvent::Kind::MouseMove;
        e.pos = {float(ev.button.x), float(ev.button.y)};
        out.push_back(e);
        e.kind = InputEvent::Kind::MouseButton;
        e.down = ev.type == SDL_MOUSEBUTTONDOWN;
        e.button = ev.button.button == SDL_BUTTON_LEFT    ? MouseButton::Primary
                   : ev.button.button == SDL_BUTTON_RIGHT ? MouseButton::Secondary
                                                          : MouseButton::Middle;
        out.push_back(e);
        break;
      case SDL_MOUSEWHEEL:
        e.kind = InputEvent::Kind::Wheel;
        e.pos = {ev.wheel.preciseX, ev.wheel.preciseY};
        out.push_back(e);
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        modifier_events(out, ev.key.keysym.mod);
        const ImGuiKey k = key_of(ev.key.keysym.sym);
        if (k == ImGuiKey_None) break;
        e.kind = InputEvent::Kind::Key;
        e.key = k;
        e.down = ev.type == SDL_KEYDOWN;
        out.push_back(e);
        break;
      }
      case SDL_TEXTINPUT:
        e.kind = InputEvent::Kind::Text;
        e.text = ev.text.text;
        out.push_back(e);
        break;
      case SDL_DROPFILE:
        // X11 drag and drop (XDND): a local path per file, owned by us.
        if (ev.drop.file) {
          if (ev.drop.windowID == 0 || ev.drop.windowID == id) {
            e.kind = InputEvent::Kind::Drop;
            e.text = ev.drop.file;
            out.push_back(e);
          }
          SDL_free(ev.drop.file);
        }
        break;
      case SDL_DROPTEXT:
        SDL_free(ev.drop.file);  // a dragged text is not a file
        break;
      default:
        break;
    }
    have = SDL_PollEvent(&ev) != 0;
  }
  return out;
}

Vec2 Window::size() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  return {float(w), float(h)};
}

int Window::framebuffer_width() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  return w;
}

int Window::framebuffer_height() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  return h;
}

float Window::pixels_per_point() const {
  const Vec2 s = size();
  return s.x > 0 ? float(framebuffer_width()) / s.x : 1.0f;
}

double Window::now() const {
  return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency());
}

void Window::swap() {
  SDL_GL_SwapWindow(window_);
}

// Under X11 Mesa's GLX copies parts of the back buffer to the window and
// leaves the back buffer as it is: a frame that changed a little is shown
// without drawing or copying the whole window.
void Window::find_copy_sub_buffer() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::string_view(driver) != "x11") return;
  auto current_display =
      reinterpret_cast<void* (*)()>(SDL_GL_GetProcAddress("glXGetCurrentDisplay"));
  auto current_drawable =
      reinterpret_cast<unsigned long (*)()>(SDL_GL_GetProcAddress("glXGetCurrentDrawable"));
  auto extensions = reinterpret_cast<const char* (*)(void*, int)>(
      SDL_GL_GetProcAddress("glXQueryExtensionsString"));
  auto copy = reinterpret_cast<void (*)(void*, unsigned long, int, int, int, int)>(
      SDL_GL_GetProcAddress("glXCopySubBufferMESA"));
  if (!current_display || !current_drawable || !extensions || !copy) return;
  void* display = current_display();
  const unsigned long drawable = current_drawable();
  if (!display || !drawable) return;
  const char* list = extensions(display, x11_default_screen(display));
  if (!list) return;
  // A whole word of the list.
  const std::string_view names(list), wanted("GLX_MESA_copy_sub_buffer");
  bool found = false;
  for (std::size_t at = names.find(wanted); at != std::string_view::npos && !found;
       at = names.find(wanted, at + 1)) {
    const std::size_t end = at + wanted.size();
    found = (at == 0 || names[at - 1] == ' ') && (end == names.size() || names[end] == ' ');
  }
  if (!found) return;
  glx_display_ = display;
  glx_drawable_ = drawable;
  copy_sub_buffer_ = copy;
}

void Window::show_rectangles(const std::vector<PixelBox>& boxes) {
  if (!copy_sub_buffer_) return;
  const int height = framebuffer_height();
  for (const PixelBox& b : boxes)
    if (!b.empty())
      copy_sub_buffer_(glx_display_, glx_drawable_, b.x0, height - b.y1, b.x1 - b.x0, b.y1 - b.y0);
}

void Window::set_cursor(CursorShape shape) {
  if (shape == CursorShape::None) {
    SDL_ShowCursor(SDL_DISABLE);
    cursor_ = shape;
    return;
  }
  if (cursor_ == CursorShape::None) SDL_ShowCursor(SDL_ENABLE);
  if (shape == cursor_) return;
  cursor_ = shape;
  void*& c = cursors_[std::size_t(shape)];
  if (!c) c = SDL_CreateSystemCursor(system_cursor(shape));
  if (c) SDL_SetCursor(static_cast<SDL_Cursor*>(c));
}

void Window::set_hit_test(std::function<HitArea(Vec2)> test) {
  hit_test_ = std::move(test);
}

void Window::set_icon(const Image& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() < std::size_t(image.width) * image.height * 4)
    return;
  SDL_Surface* s =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(image.rgba.data()), image.width,
                                         image.height, 32, image.width * 4, SDL_PIXELFORMAT_RGBA32);
  if (!s) return;
  SDL_SetWindowIcon(window_, s);
  SDL_FreeSurface(s);
}

void Window::show() {
  SDL_ShowWindow(window_);
}
void Window::hide() {
  SDL_HideWindow(window_);
}
void Window::minimize() {
  SDL_MinimizeWindow(window_);
}
void Window::restore() {
  SDL_RestoreWindow(window_);
}
void Window::raise() {
  SDL_RaiseWindow(window_);
}
bool Window::visible() const {
  return (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) != 0;
}
bool Window::minimized() const {
  return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0;
}

std::string Window::clipboard() const {
  // Another program's text is read over a connection of its own (SDL takes no
  // text in pieces and may hand back what an earlier owner gave); what this
  // program copied itself SDL keeps at hand.
  const auto self = x_client_of(window_);
  if (self) {
    const ClipboardOwner owner = clipboard_owner(self);
    if (owner == ClipboardOwner::none) return {};
    if (owner == ClipboardOwner::other) return clipboard_text();
  }
  char* t = SDL_GetClipboardText();
  std::string s = t ? t : "";
  SDL_free(t);
  return s;
}

void Window::set_clipboard(const std::string& text) {
  SDL_SetClipboardText(text.c_str());
}

void Window::attach_clipboard(GuiContext& ctx) {
  ctx.get_clipboard = [this] { return clipboard(); };
  ctx.set_clipboard = [this](const std::string& t) { set_clipboard(t); };
}

void Window::wake() {
  SDL_Event e{};
  e.type = SDL_USEREVENT;
  SDL_PushEvent(&e);
}

FrameOutput present_frame(Window& w, GuiContext& ctx, GlRenderer& renderer,
                          std::vector<InputEvent> events,
                          const std::function<void(GuiContext&)>& ui, Color clear) {
  FrameInput in;
  in.time = w.now();
  in.screen_size = w.size();
  in.pixels_per_point = w.pixels_per_point();
  in.events = std::move(events);
  FrameOutput out = run_frame(ctx, in, ui);
  const int fb_width = w.framebuffer_width(), fb_height = w.framebuffer_height();
  const bool exposed = w.take_exposed();
  if (w.keeps_back_buffer()) {
    // The back buffer follows a new window size only at a swap; the frame is
    // then drawn whole into the new one.
    if (w.shown_width_ != 0 && (fb_width != w.shown_width_ || fb_height != w.shown_height_)) {
      w.swap();
      renderer.forget_target();
    }
    const bool changed =
        renderer.render_if_changed(ctx, out.draw_data, fb_width, fb_height, clear, true);
    // A hidden window puts nothing: showing it again exposes it, and the
    // whole frame goes then.
    const bool shown = w.visible();
    if (shown && (exposed || w.shown_width_ == 0))
      w.show_rectangles({{0, 0, fb_width, fb_height}});
    else if (shown && changed)
      w.show_rectangles(renderer.last_damage());
    w.shown_width_ = fb_width;
    w.shown_height_ = fb_height;
  } else {
    // A frame like the one on screen is not drawn or swapped again, unless
    // the window system asks for the window's contents.
    const bool changed = renderer.render_if_changed(ctx, out.draw_data, fb_width, fb_height, clear);
    if (changed || ((exposed || !w.visible()) && renderer.copy_last_frame(fb_width, fb_height)))
      w.swap();
  }
  w.set_cursor(out.cursor);
  return out;
}

double wait_before_next_frame(const FrameOutput& out, double longest) {
  return out.repaint_after ? std::clamp(*out.repaint_after, 0.0, longest) : longest;
}

}  // namespace lumeko::os
