// The real window under Xvfb: a frameless SDL window with an OpenGL 3.3 core
// context, the GUI drawn into it by the renderer, and SDL input turned into the
// GUI context's input events.
#include <SDL.h>
#include <gtest/gtest.h>
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gui/context.h"
#include "gui/paint.h"
#include "gui/renderer_gl.h"
#include "gui/style.h"
#include "gui/text_layout.h"
#include "os/gui/window.h"
#include "tests/support/gui_harness.h"
#include "tests/support/xdnd_source.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

// Runs real windows on an X display and checks what reaches the screen and what comes back as
// input; without a display each test is skipped before its body runs. Every test opens its own
// window, whose poll() turns queued SDL events into input events. A frame takes those events in
// begin_frame(), yields draw data from end_frame(), and is drawn by the renderer and then swapped.
// The window comes first in each test because the renderer and the direct GL calls need its
// current context.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  }
};

TEST_F(WindowTest, FramelessGl33WindowShowsTheFrame) {
  os::Window w(os::WindowOptions{});
  const Uint32 flags = SDL_GetWindowFlags(w.sdl());
  EXPECT_TRUE(flags & SDL_WINDOW_BORDERLESS);
  EXPECT_TRUE(flags & SDL_WINDOW_OPENGL);
  EXPECT_EQ(w.size(), (Vec2{1136, 754}));
  int min_w = 0, min_h = 0;
  SDL_GetWindowMinimumSize(w.sdl(), &min_w, &min_h);
  EXPECT_EQ(min_w, 900);
  EXPECT_EQ(min_h, 620);
  GLint major = 0, minor = 0, profile = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  // Folds the version into one number, 3.3 into 33 and 4.6 into 46, so a newer context passes as
  // well.
  EXPECT_GE(major * 10 + minor, 33);
  EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);

  GuiContext ctx;
  // Declared after the window and so destroyed before it, while the GL context still exists.
  GlRenderer renderer;
  const Vec2 size = w.size();
  begin_frame(ctx, {w.now(), size, w.pixels_per_point(), w.poll(0)});
  // The page sits at the origin and fills the window, so painter coordinates are window
  // coordinates.
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(size.x, size.y));
  ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
  fill_rect(window_painter(ctx), {100, 100, 300, 200}, 20, rgb(116, 173, 255));
  ImGui::End();
  const FrameOutput out = end_frame(ctx);
  renderer.render(ctx, out.draw_data, w.framebuffer_width(), w.framebuffer_height(),
                  rgb(17, 23, 36));
  std::uint8_t p[4] = {};
  // The frame is read before the swap, since the back buffer's contents are undefined afterwards.
  glReadBuffer(GL_BACK);
  // GL counts rows from the bottom, so this is the point 150 below the top: the middle of the
  // rect, well away from its rounded corners.
  glReadPixels(200, w.framebuffer_height() - 150, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  EXPECT_EQ((Color{p[0], p[1], p[2], 255}), rgb(116, 173, 255));
  glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  EXPECT_EQ((Color{p[0], p[1], p[2], 255}), dark_visuals().panel_fill);  // the page's fill
  w.swap();

  // A themed frame with text, kept as a screenshot of the real window.
  install_fonts(ctx);
  for (int i = 0; i < 3; ++i) {
    begin_frame(ctx, {w.now(), size, w.pixels_per_point(), w.poll(0)});
    set_ui_colors(nullptr);
    apply_theme_style(ctx, true);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(size.x, size.y));
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
    Painter p = window_painter(ctx);
    fill_rect(p, {0, 0, size.x, 40}, 0, sidebar_color());
    paint_galley(p, {16, 10},
                 layout_line(ctx, "Lumeko — окно под Xvfb 🦊", text_font(15, true)),
                 text_color());
    fill_rect(p, {100, 100, 300, 200}, 20, accent_color());
    ImGui::End();
    const FrameOutput o = end_frame(ctx);
    renderer.render(ctx, o.draw_data, w.framebuffer_width(), w.framebuffer_height(),
                    background_color());
    if (i == 2) {
      Image img{w.framebuffer_width(), w.framebuffer_height(), {}};
      img.rgba.resize(std::size_t(img.width) * img.height * 4);
      // Rows are packed without padding, which matches the buffer of width * height * 4 bytes.
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, img.width, img.height, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
      // GL delivers the bottom row first and the picture file wants the top one, so row y is
      // copied from row height - 1 - y.
      Image flipped = img;
      const std::size_t row = std::size_t(img.width) * 4;
      for (int y = 0; y < img.height; ++y)
        std::copy_n(img.rgba.data() + std::size_t(img.height - 1 - y) * row, row,
                    flipped.rgba.data() + std::size_t(y) * row);
      std::filesystem::create_directories(test::screenshot_dir());
      EXPECT_TRUE(test::write_png(test::screenshot_dir() / "window_xvfb.png", flipped));
    }
    w.swap();
  }
  // Nothing is read back here; the calls only have to complete on a real window.
  w.set_cursor(CursorShape::PointingHand);
  w.set_cursor(CursorShape::Text);
}

TEST_F(WindowTest, SdlInputBecomesGuiEvents) {
  os::Window w(os::WindowOptions{});
  w.poll(0);  // drop the window's own start-up events
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  // The mouse and window events name their window. The text and key events below leave the id at 0
  // and are still expected to arrive.
  e.motion.windowID = SDL_GetWindowID(w.sdl());
  e.motion.x = 40;
  e.motion.y = 50;
  SDL_PushEvent(&e);
  // SDL_Event is a union, so it is cleared between events to keep one event's bytes from being
  // read as fields of the next.
  e = {};
  e.type = SDL_TEXTINPUT;
  // The text field is a fixed array in the event, so the copy is bounded; these two characters
  // take 6 bytes of UTF-8 and a terminator.
  std::snprintf(e.text.text, sizeof e.text.text, "%s", "ё😀");
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_RETURN;
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = SDL_GetWindowID(w.sdl());
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&e);

  bool moved = false, typed = false, entered = false;
  // Each flag collects over the whole batch, so other events in between do no harm.
  for (const InputEvent& ev : w.poll(0)) {
    moved |= ev.kind == InputEvent::Kind::MouseMove && ev.pos == Vec2{40, 50};
    typed |= ev.kind == InputEvent::Kind::Text && ev.text == "ё😀";
    entered |= ev.kind == InputEvent::Kind::Key && ev.key == ImGuiKey_Enter && ev.down;
  }
  EXPECT_TRUE(moved);
  EXPECT_TRUE(typed);
  EXPECT_TRUE(entered);
  // The close event shows up as a flag on the window, and only after the poll that read it.
  EXPECT_TRUE(w.close_requested());
}

// Keys read in one go keep the modifiers of their own moment: a quick
// Shift+Tab is Shift+Tab even when Shift is up again by the time they are read.
TEST_F(WindowTest, KeysCarryTheModifiersOfTheirOwnMoment) {
  os::Window w(os::WindowOptions{});
  w.poll(0);
  // Pushed events do not change SDL's own keyboard state, so Shift stays up there throughout. The
  // modifier can only come from the one stored in each event.
  ASSERT_EQ(SDL_GetModState() & KMOD_SHIFT, 0);
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_TAB;
  e.key.keysym.mod = KMOD_LSHIFT;
  SDL_PushEvent(&e);
  // The release reuses the event with Shift still set; the second press below clears the modifier.
  e.type = SDL_KEYUP;
  SDL_PushEvent(&e);
  e.key.keysym.mod = KMOD_NONE;
  e.key.keysym.sym = SDLK_TAB;
  e.type = SDL_KEYDOWN;
  SDL_PushEvent(&e);
  bool shift = false;
  std::vector<bool> tab_with_shift;
  for (const InputEvent& ev : w.poll(0)) {
    if (ev.kind != InputEvent::Kind::Key) continue;
    // Follows Shift in the order of the events, so the change of modifier must come before the Tab
    // it applies to.
    if (ev.key == ImGuiMod_Shift) shift = ev.down;
    if (ev.key == ImGuiKey_Tab && ev.down) tab_with_shift.push_back(shift);
  }
  // The first Tab has Shift and the second does not, although one poll read both.
  EXPECT_EQ(tab_with_shift, (std::vector<bool>{true, false}));
}

TEST_F(WindowTest, PresentedFramesFollowTheRepaintRequests) {
  os::Window w(os::WindowOptions{});
  GuiContext ctx;
  GlRenderer renderer;
  bool animate = false;
  // The flag is captured by reference, so setting it later changes what the next frame asks for.
  auto ui = [&](GuiContext& c) {
    set_cursor(c, CursorShape::PointingHand);
    if (animate) request_repaint_after(c, 0.04);
  };
  FrameOutput out = os::present_frame(w, ctx, renderer, w.poll(0), ui, kBlack);
  out = os::present_frame(w, ctx, renderer, w.poll(0), ui, kBlack);  // fonts baked
  EXPECT_EQ(out.cursor, CursorShape::PointingHand);
  // Without a repaint request the wait is the full limit passed in; with one, the shorter 0.04
  // wins below.
  EXPECT_EQ(os::wait_before_next_frame(out, 60), 60);
  animate = true;
  out = os::present_frame(w, ctx, renderer, w.poll(0), ui, kBlack);
  EXPECT_DOUBLE_EQ(os::wait_before_next_frame(out, 60), 0.04);
}

TEST_F(WindowTest, WakeEndsAWaitingPoll) {
  os::Window w(os::WindowOptions{});
  w.poll(0);
  const auto start = std::chrono::steady_clock::now();
  std::thread waker([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    os::Window::wake();
  });
  // Would wait up to 5 seconds if nothing woke it. The wake comes after about 20 ms, and the limit
  // of 4 seconds tells the two apart even on a slow machine.
  w.poll(5.0);
  // The thread must be joined before it goes out of scope, or its destructor ends the program.
  waker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

// Files dragged onto the window with X drag and drop arrive as drop events
// with their local paths (spaces and Cyrillic letters come back from the URI's
// escapes), in the order dragged, and the frame lists them for that frame only.
TEST_F(WindowTest, FilesDraggedOntoTheWindowArriveAsDrops) {
  os::Window w(os::WindowOptions{});
  // The second name contains a literal plus and a literal %20: unescaping twice, or reading the
  // plus as a space, would change it.
  const std::vector<std::string> paths = {"/tmp/отчёт за май.pdf", "/tmp/a+b%20c.png"};
  // This window (its context is current, and its drawable is the X window):
  // other tests may have windows of their own on the display.
  auto current_drawable =
      reinterpret_cast<unsigned long (*)()>(SDL_GL_GetProcAddress("glXGetCurrentDrawable"));
  ASSERT_NE(current_drawable, nullptr);
  const unsigned long own = current_drawable();
  // GLX returns 0 when no drawable is current, which would leave the drag without a target.
  ASSERT_NE(own, 0u);
  testing_support::XdndSource source(paths, 200, 200, nullptr, own);
  std::vector<InputEvent> drops;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The drag needs several exchanges between source and window, so polling goes on until both
  // drops are in or the deadline passes.
  while (drops.size() < paths.size() && std::chrono::steady_clock::now() < until) {
    for (InputEvent& e : w.poll(0.05))
      if (e.kind == InputEvent::Kind::Drop) drops.push_back(std::move(e));
  }
  EXPECT_TRUE(source.found_target()) << "the window does not take drops";
  EXPECT_TRUE(source.accepted());
  // Stops here on a wrong count, since the loop below and the insertion further down index into
  // the drops.
  ASSERT_EQ(drops.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i)
    EXPECT_EQ(drops[i].text, paths[i]);
  // The end of the drag can be reported after the drops themselves, so polling continues under the
  // same deadline.
  while (!source.finished() && std::chrono::steady_clock::now() < until)
    w.poll(0.02);
  EXPECT_TRUE(source.finished()) << "the window did not end the drag";

  GuiContext ctx;
  std::vector<InputEvent> input = drops;
  InputEvent move;
  move.pos = {10, 10};
  // Puts another event between the two drops; the frame's list must still hold both paths in
  // order.
  input.insert(input.begin() + 1, move);
  begin_frame(ctx, {w.now(), w.size(), 1, input});
  EXPECT_EQ(dropped_files(ctx), paths);
  end_frame(ctx);
  // A second frame without input shows that the list is not carried over.
  begin_frame(ctx, {w.now(), w.size(), 1, {}});
  EXPECT_TRUE(dropped_files(ctx).empty()) << "a drop belongs to one frame";
  end_frame(ctx);
}

}  // namespace
}  // namespace lumeko
