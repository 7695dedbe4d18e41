// The overlay block of the settings window, drawn by the OpenGL painter.
#include <gtest/gtest.h>
#include <imgui.h>

#include "overlay/overlay.h"
#include "tests/support/gui_harness.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

// Draws the overlay block of the settings into an offscreen window and checks its mock-up through
// the edited options and the pixels. Page is the frame callback of both tests: it owns the options
// and notes on each frame where the mock-up landed. A settle has to run before mockup is read,
// since the drag points and pixel probes are computed from it. The probes rebuild the preview's
// place from its size and its position in thousandths of the free room.
struct Page {
  Options options;
  Rect mockup;
  Card own;
  void operator()(GuiContext& ctx) {
    set_ui_colors(nullptr);
    apply_theme_style(ctx, false);
    ImGui::SetCursorScreenPos(ImVec2(20, 10));
    ImGui::BeginGroup();
    ImGui::PushItemWidth(560);
    overlay_settings_page(options, ctx, "me", own, "scene:none", false, nullptr);
    // The mock-up has to be the last item the page submits, and its rectangle is read before
    // EndGroup, which makes the whole group the last item.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    mockup = {a.x, a.y, b.x, b.y};
    ImGui::PopItemWidth();
    ImGui::EndGroup();
  }
};

TEST(OverlayPage, DraggingThePreviewStopsAtTheEdges) {
  test::GuiHarness h({600, 560});
  install_fonts(h.ctx());
  Page page;
  auto run = [&](GuiContext& ctx) { page(ctx); };
  h.settle(run);
  ASSERT_NEAR(page.mockup.bottom - page.mockup.top, 200, 0.5);
  EXPECT_EQ(overlay_corner(page.options), 0u);  // the defaults: top left
  h.screenshot("tray_overlay_page");

  const Vec2 centre = page.mockup.center();
  // The pointer ends 300 points outside the mock-up, so the position has to stop at 1000, the far
  // end of the free room, on both axes.
  h.drag(centre, {page.mockup.right + 300, page.mockup.bottom + 300}, run);
  EXPECT_EQ(page.options.x, 1000);
  EXPECT_EQ(page.options.y, 1000);
  h.drag(centre, {page.mockup.left - 300, page.mockup.top - 300}, run);
  EXPECT_EQ(page.options.x, 0);
  EXPECT_EQ(page.options.y, 0);
  h.drag(centre, centre, run);  // the preview's centre on the mock-up's centre
  EXPECT_NEAR(page.options.x, 500, 2);
  EXPECT_NEAR(page.options.y, 500, 2);
}

TEST(OverlayPage, PreviewFollowsTheSwitchesAndOpacity) {
  test::GuiHarness h({600, 560});
  install_fonts(h.ctx());
  Page page;
  auto run = [&](GuiContext& ctx) { page(ctx); };
  const float s = 0.95f;  // the default scale
  struct Case {
    const char* shot;
    bool speakers, icons;
    Vec2 size;
  } cases[] = {
      {"tray_overlay_page_list", false, false, {178 * s, (68 + 38) * s}},
      {"tray_overlay_page_speakers", true, false, {178 * s, (34 + 38) * s}},
      {"tray_overlay_page_icons", false, true, {(68 + 14) * s, 48 * s}},
  };
  for (const Case& c : cases) {
    page.options = {};
    page.options.speakers = c.speakers;
    page.options.icons = c.icons;
    h.settle(run);
    h.screenshot(c.shot);
    // Preview at the top-left corner (x 12, y 55 of the free room): its panel.
    const float free_w = page.mockup.right - page.mockup.left - c.size.x;
    // For the list the preview is 106 * 0.95 = 100.7 high in a mock-up of 200, which leaves 99.3
    // free; 55 thousandths of that put its top about 5.5 down.
    const float free_h = page.mockup.bottom - page.mockup.top - c.size.y;
    const Vec2 corner{page.mockup.left + 12 * free_w / 1000, page.mockup.top + 55 * free_h / 1000};
    const Color inside = h.pixel(int(corner.x + 8), int(corner.y + c.size.y / 2));
    EXPECT_NE(inside, background_color()) << c.shot;
    EXPECT_EQ(h.pixel(int(corner.x + c.size.x + 6), int(corner.y + c.size.y / 2)),
              background_color())
        << c.shot;
  }

  // At 10 % the preview is faint but still there. The probe lies on the own
  // avatar, left of its letter.
  auto probe_at = [&](std::uint8_t opacity) {
    // The defaults also bring the list back after the icons case; the 178 by 106 below is the
    // list's size.
    page.options = {};
    page.options.opacity = opacity;
    h.settle(run);
    const float free_w = page.mockup.right - page.mockup.left - 178 * s;
    const float free_h = page.mockup.bottom - page.mockup.top - 106 * s;
    const float px = page.mockup.left + 12 * free_w / 1000 + 2 * s;
    const float py = page.mockup.top + 55 * free_h / 1000 + 2 * s;
    return h.pixel(int(px + 23 * s - 7 * s), int(py + 47 * s));
  };
  const Color full = probe_at(100), faint = probe_at(10);
  const Color bg = background_color();
  auto distance = [](Color a, Color b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
  };
  EXPECT_GT(distance(faint, bg), 6);
  // With a full distance of 100, the faint one has to lie above 6 and below 25.
  EXPECT_LT(distance(faint, bg) * 4, distance(full, bg));
}

}  // namespace
}  // namespace lumeko
