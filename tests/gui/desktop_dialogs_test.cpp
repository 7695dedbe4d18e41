// The desktop drawn offscreen with a real session over plain queues: the
// friend request dialog opens by itself and every way of closing it sends
// exactly one answer; the dialogs window over the desktop for every kind, in
// the dark and a light theme. Screenshots: <build>/screenshots/desktop_*.png.
#include <gtest/gtest.h>
#include <imgui.h>

#include "desktop/desktop.h"
#include "desktop/dialogs.h"
#include "gui/paint.h"
#include "tests/support/gui_harness.h"
#include "tests/support/session_fixture.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

using namespace std::chrono_literals;
using testing_support::member_value;
using testing_support::members_message;
using testing_support::TempFolder;
using testing_support::TestClient;

constexpr Vec2 kWindow{1136, 754};

Theme light_theme() {
  Theme t;
  t.bg = {244, 246, 251};
  t.sidebar = {230, 234, 242};
  t.accent = {47, 111, 235};
  return t;
}

class DesktopScreen : public ::testing::Test {
 protected:
  DesktopScreen() : h(kWindow), client("anna", folder) {
    install_fonts(h.ctx());
    desktop = new_desktop_state(std::move(client.state));
    page = [this](GuiContext& ctx) {
      apply_desktop_theme(desktop, ctx);
      fill_rect(window_painter(ctx), {0, 0, kWindow.x, kWindow.y}, 0, sidebar_color());
      ended |= desktop_entry(desktop, ctx, {0, 37, kWindow.x, kWindow.y});
    };
  }
  void feed(const nlohmann::json& message) { client.push(message); }
  // Frames with the session's clock moving alongside, past every fade.
  void settle() {
    for (int i = 0; i < 12; ++i) {
      client.clock->advance(50ms);
      h.advance(0.05);
      h.frame(page);
    }
  }
  Vec2 content_origin(DialogKind kind) {
    const Vec2 size = dialog_content_size(desktop, kind, kWindow);
    return {kWindow.x / 2 - size.x / 2, kWindow.y / 2 - size.y / 2};
  }

  test::GuiHarness h;
  TempFolder folder;
  TestClient client;
  DesktopState desktop;
  test::Page page;
  bool ended = false;
};

TEST_F(DesktopScreen, EveryWayOfClosingTheRequestDialogAnswersOnce) {
  enum Route { close_button, backdrop, escape, decline, accept };
  const Route routes[] = {close_button, backdrop, escape, decline, accept};
  int n = 0;
  for (Route route : routes) {
    SCOPED_TRACE(int(route));
    const std::string name = "asker" + std::to_string(n++);
    feed({{"t", "request"}, {"name", name}});
    settle();
    ASSERT_EQ(desktop.dialog, DialogKind::friend_request) << "it did not open by itself";
    const Vec2 o = content_origin(DialogKind::friend_request);
    switch (route) {
      case close_button:
        h.click({o.x + 401 - 17, o.y + 14}, page);
        break;
      case backdrop:
        h.click({150, 500}, page);
        break;
      case escape:
        h.tap(ImGuiKey_Escape, page);
        break;
      case decline:
        h.click({o.x + 96, o.y + 171}, page);
        break;
      case accept:
        h.click({o.x + 304, o.y + 171}, page);
        break;
    }
    settle();
    EXPECT_EQ(desktop.dialog, DialogKind::none);
    const auto answers = client.take_sent_of("answer");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]["name"], name);
    EXPECT_EQ(answers[0]["accept"], route == accept);
  }
  EXPECT_FALSE(ended);
}

TEST_F(DesktopScreen, DialogsOverTheDesktopInBothThemes) {
  feed(members_message("d:anna:bob", "bob", {member_value("anna"), member_value("bob")}));
  feed({{"t", "request"}, {"name", "bob"}, {"color", {236, 120, 72}}});
  struct Look {
    const char* name;
    Theme theme;
  } looks[] = {{"dark", Theme{}}, {"light", light_theme()}};
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    desktop.session_state.settings.theme = look.theme;
    set_ui_colors(look.theme);
    const Color sidebar = sidebar_color(), background = background_color();
    for (std::size_t k = 0; k < kDialogKinds; ++k) {
      const auto kind = DialogKind(k);
      if (kind == DialogKind::settings) continue;
      if (desktop.dialog != DialogKind::none) close_dialog(desktop);
      if (kind == DialogKind::friend_request) {
        feed({{"t", "request"}, {"name", "bob"}, {"color", {236, 120, 72}}});
        settle();  // it opens by itself
      } else {
        open_dialog(desktop, kind);
      }
      settle();
      ASSERT_EQ(desktop.dialog, kind);
      const std::string shot = std::string("desktop_") + look.name + "_dialog_" + std::to_string(k);
      h.screenshot(shot);
      // The backdrop darkens the sidebar by 180/255; the window is the background.
      const Color dimmed = h.pixel(5, 745);
      EXPECT_NEAR(dimmed.r, sidebar.r * 75 / 255, 2) << shot;
      EXPECT_NEAR(dimmed.b, sidebar.b * 75 / 255, 2) << shot;
      const Vec2 o = content_origin(kind);
      const Vec2 size = dialog_content_size(desktop, kind, kWindow);
      EXPECT_EQ(h.pixel(int(o.x + size.x / 2), int(o.y + size.y - 4)), background) << shot;
      // The title is written in the header.
      Image img = h.read_pixels();
      EXPECT_GT(test::count_pixels(img, {o.x, o.y, o.x + 300, o.y + 28},
                                   [&](Color c) { return c != background; }),
                20)
          << shot;
      if (kind == DialogKind::friend_request) {
        // "Принять" in the accent, the name in the requester's colour.
        EXPECT_EQ(h.pixel(int(o.x + 207 + 12), int(o.y + 148 + 8)), accent_color());
        EXPECT_GT(test::count_pixels(img, {o.x, o.y + 52, o.x + 80, o.y + 80},
                                     [](Color c) { return c.r > 200 && c.g < 160 && c.b < 110; }),
                  10);
      }
    }
    close_dialog(desktop);
    settle();
    h.screenshot(std::string("desktop_") + look.name);
  }
}

}  // namespace
}  // namespace lumeko
