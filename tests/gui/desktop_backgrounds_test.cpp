// A chat with a background of its own, drawn by the real conversation pane
// with the desktop's particle layer over it: the landscape fills the message
// area behind the bubbles, the chat without one stays plain, and the particles
// fall over both. Screenshot: <build>/screenshots/chat_background.png.
#include <gtest/gtest.h>

#include "desktop/conversation/frame.h"
#include "desktop/desktop.h"
#include "kit/preferences_paint.h"
#include "profile/wallpaper.h"
#include "tests/support/gui_harness.h"
#include "tests/support/session_fixture.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

using namespace std::chrono_literals;
using testing_support::chat_message;
using testing_support::member_value;
using testing_support::members_message;
using testing_support::TempFolder;
using testing_support::TestClient;

constexpr Vec2 kWindow{1136, 754};
constexpr Rect kPane{300, 37, 1136, 754};

class ChatBackground : public ::testing::Test {
 public:
  ChatBackground() : h(kWindow), client("anna", folder) {
    install_fonts(h.ctx());
    desktop = new_desktop_state(std::move(client.state));
    page = [this](GuiContext& ctx) {
      apply_desktop_theme(desktop, ctx);
      fill_rect(window_painter(ctx), {0, 0, kWindow.x, kWindow.y}, 0, background_color());
      if (desktop.current_chat) conversation_view(desktop, ctx, kPane, *desktop.current_chat);
      const Theme& theme = active_theme(desktop);
      paint_particles(with_clip(foreground_painter(ctx), {0, 0, kWindow.x, kWindow.y}),
                      {0, 0, kWindow.x, kWindow.y}, theme);
    };
  }
  void feed(const nlohmann::json& message) {
    client.push(message);
    poll_server_messages(desktop.session_state, desktop.current_chat);
  }
  ChatTarget open(const std::string& room, const std::string& name) {
    feed(members_message(room, name,
                         {member_value("anna", {}, true, 1), member_value("bob", {}, true, 2)}));
    const ChatTarget key = *find_room_key(desktop.session_state, room);
    open_chat(desktop, key);
    find_room(desktop.session_state, key)->history_pending = false;
    return key;
  }
  void settle() {
    for (int i = 0; i < 6; ++i) {
      client.clock->advance(50ms);
      h.advance(0.05);
      h.frame(page);
    }
  }
  // Pixels of the empty middle of the message area that are not the plain background.
  int painted_in_empty_area() {
    const Color bg = background_color();
    return test::count_pixels(
        h.read_pixels(), {kPane.left + 40, 350, kPane.right - 40, 480}, [&](Color p) {
          return std::abs(p.r - bg.r) + std::abs(p.g - bg.g) + std::abs(p.b - bg.b) > 24;
        });
  }

  test::GuiHarness h;
  TempFolder folder;
  TestClient client;
  DesktopState desktop;
  test::Page page;
};

TEST_F(ChatBackground, TheChatShowsItsSceneBehindTheMessages) {
  Theme& theme = desktop.session_state.settings.theme;
  theme.landscape = false;  // no backdrop elsewhere: only the chat's own
  theme.particles = true;
  theme.particle_count = 60;
  theme.particle_alpha = 70;
  theme.room_walls["g:team"] = scene_value(7);  // orbit

  open("g:plain", "plain");
  feed(chat_message("g:plain", "bob", "p1", 1, "Здесь фона нет"));
  settle();
  const int plain = painted_in_empty_area();

  open("g:team", "team");
  feed(chat_message("g:team", "bob", "m1", 1, "Посмотрите на наш новый фон"));
  feed(chat_message("g:team", "anna", "m2", 2, "Орбита — красиво!"));
  settle();
  h.screenshot("chat_background");
  const int scene = painted_in_empty_area();
  const int area = int((kPane.width() - 80) * 130);
  EXPECT_GT(scene, area / 3) << "the chat's scene does not fill its message area";
  EXPECT_LT(plain, area / 20) << "the chat without a background is not plain";
  EXPECT_GT(plain, 0) << "no particles fell over the plain chat";
  // Nothing of the scene outside the message area (the sidebar's place).
  const Color bg = background_color();
  const int outside = test::count_pixels(h.read_pixels(), {20, 200, 280, 330}, [&](Color p) {
    return std::abs(p.r - bg.r) + std::abs(p.g - bg.g) + std::abs(p.b - bg.b) > 24;
  });
  EXPECT_LT(outside, 260 * 130 / 20) << "the scene spilled out of the pane";
  // The particle layer keeps the window moving.
  ASSERT_TRUE(h.last_output().repaint_after);
  EXPECT_LE(*h.last_output().repaint_after, 0.081);
}

}  // namespace
}  // namespace lumeko
