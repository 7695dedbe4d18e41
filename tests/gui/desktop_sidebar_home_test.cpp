// The real home page drawn offscreen by the desktop's root with a session over
// plain queues: the fox mascot stands above the welcome card in both themes at
// both window sizes, and the chat icon takes its place once the mascot is
// switched off. Screenshots: <build>/screenshots/home_{dark,light}_{1136x754,900x620}.png
// and home_dark_no_mascot.png.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "desktop/desktop.h"
#include "desktop/fox/mascot.h"
#include "desktop/sidebar/home.h"
#include "desktop/sidebar/sidebar.h"
#include "gui/paint.h"
#include "tests/support/gui_harness.h"
#include "tests/support/session_fixture.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

using namespace std::chrono_literals;
using testing_support::TempFolder;
using testing_support::TestClient;

// The desktop is drawn from this y downwards and main_area() starts there too, so geometry
// computed in the tests lines up with the pixels of the page.
constexpr float kTop = 37;

// Replaces three colours only; the other fields, mascot and fox_size among them, keep Theme's
// defaults, so the fox is drawn in the light cases as well.
Theme light_theme() {
  Theme t;
  t.bg = {244, 246, 251};
  t.sidebar = {230, 234, 242};
  t.accent = {47, 111, 235};
  return t;
}

// The largest difference over red, green and blue, alpha ignored: {200, 100, 50} against {190,
// 130, 50} gives 30, which a "< 30" test rejects.
int channel_gap(Color a, Color b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

class HomeScreen : public ::testing::Test {
 protected:
  HomeScreen() : client("anna", folder) {
    desktop = new_desktop_state(std::move(client.state));
    // Reads size at each frame instead of copying it, so one page serves every window that open()
    // makes.
    page = [this](GuiContext& ctx) {
      apply_desktop_theme(desktop, ctx);
      fill_rect(window_painter(ctx), {0, 0, size.x, size.y}, 0, sidebar_color());
      ended |= desktop_entry(desktop, ctx, {0, kTop, size.x, size.y});
    };
  }
  // Must run before settle() or a screenshot, since h is null until then. Each call makes a new
  // GUI context, which needs its fonts installed again. Clearing fox_state drops the picture of
  // the previous window, so a texture found later was rendered in this one.
  void open(Vec2 window) {
    size = window;
    h = std::make_unique<test::GuiHarness>(window);
    install_fonts(h->ctx());
    desktop.fox_state = FoxState{};
  }
  // Eight frames of 50 ms move the session's clock and the GUI's clock by the same 0.4 s.
  void settle() {
    for (int i = 0; i < 8; ++i) {
      client.clock->advance(50ms);
      h->advance(0.05);
      h->frame(page);
    }
  }
  Rect main_area() {
    const float s = sidebar_width_rule(size.x, desktop.session_state.settings.sidebar_width).width;
    return {s, kTop, size.x, size.y};
  }

  TempFolder folder;
  TestClient client;
  DesktopState desktop;
  Vec2 size;
  std::unique_ptr<test::GuiHarness> h;
  test::Page page;
  // Gathered with |= over all frames, so a single true from desktop_entry survives to the check at
  // the end of the test.
  bool ended = false;
};

TEST_F(HomeScreen, TheFoxStandsAboveTheCardInBothThemesAtBothSizes) {
  struct Case {
    const char* name;
    Theme theme;
    Vec2 window;
  };
  const Case cases[] = {{"dark_1136x754", Theme{}, {1136, 754}},
                        {"dark_900x620", Theme{}, {900, 620}},
                        {"light_1136x754", light_theme(), {1136, 754}},
                        {"light_900x620", light_theme(), {900, 620}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop.session_state.settings.theme = c.theme;
    set_ui_colors(c.theme);
    open(c.window);
    settle();
    h->screenshot(std::string("home_") + c.name);
    const Image img = h->read_pixels();
    const Theme& theme = desktop.session_state.settings.theme;
    const Rect main = main_area();
    const HomeGeometry g = home_geometry(main, theme.fox_size);
    const FoxPlace at = place_fox(main, {g.cx, g.fox_y}, theme.fox_size, {0, 0});
    ASSERT_TRUE(at.valid);
    EXPECT_FLOAT_EQ(at.centre.x, g.cx);
    ASSERT_TRUE(desktop.fox_state.texture) << "the picture was rendered";
    // The figure's fur in the accent's light colour fills much of its square.
    const FoxPalette pal = fox_palette(std::uint32_t(c.theme.accent.r) << 16 |
                                       std::uint32_t(c.theme.accent.g) << 8 | c.theme.accent.b);
    const Color light =
        rgb(std::uint8_t(pal.light.r), std::uint8_t(pal.light.g), std::uint8_t(pal.light.b));
    // The side follows the scale of the placement. At scale 1 it holds 232 * 232 = 53824 pixels,
    // so the 1000 asked for below is about 2% of it.
    const Rect square = Rect::from_center(at.centre, {232 * at.scale, 232 * at.scale});
    EXPECT_GT(
        test::count_pixels(img, square, [&](Color px) { return channel_gap(px, light) < 40; }),
        1000);
    // The card's title below it is still there, in the text colour.
    EXPECT_GT(test::count_pixels(img, {main.left, g.a + 127, main.right, g.a + 165},
                                 [&](Color px) { return channel_gap(px, text_color()) < 30; }),
              40);
  }
  EXPECT_FALSE(ended);
}

TEST_F(HomeScreen, WithTheMascotOffTheChatIconStandsWhereTheFoxStood) {
  set_ui_colors(Theme{});
  // Set before the first frame: fox_state keeps what was rendered, so one frame with the mascot on
  // could leave a texture behind and fail the check below.
  desktop.session_state.settings.theme.mascot = false;
  open({1136, 754});
  settle();
  h->screenshot("home_dark_no_mascot");
  const Rect main = main_area();
  const HomeGeometry g = home_geometry(main, desktop.session_state.settings.theme.fox_size);
  const Image img = h->read_pixels();
  EXPECT_FALSE(desktop.fox_state.texture) << "no render without the mascot";
  // The square spans g.a - 34 to g.a + 34, 4624 pixels, of which about 3% must be close to the
  // accent.
  EXPECT_GT(test::count_pixels(img, Rect::from_center({g.cx, g.a}, {68, 68}),
                               [](Color px) { return channel_gap(px, accent_color()) < 12; }),
            150);
}

}  // namespace
}  // namespace lumeko
