// The desktop's modals (a dialog, the call card, the share viewer) and the updates window at once,
// drawn offscreen in the program's order (the desktop, then the title bar with the updates window)
// over a real session on plain queues: for each pair the one opened later
// stacks on the other, only it takes Escape and Tab, and closing it returns
// to the first. Screenshots: <build>/screenshots/desktop_modal_stack_*.png.
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>

#include "desktop/calls/presentation.h"
#include "desktop/desktop.h"
#include "desktop/dialogs/dialogs.h"
#include "gui/paint.h"
#include "shell/updates_window.h"
#include "tests/support/gui_harness.h"
#include "tests/support/session_fixture.h"
#include "tests/support/updater_fake_services.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

using namespace std::chrono_literals;
using testing_support::FakeUpdaterServices;
using testing_support::member_value;
using testing_support::members_message;
using testing_support::TempFolder;
using testing_support::TestClient;

constexpr Vec2 kWindow{1136, 754};
const ChatTarget kBobChat{"d:anna:bob", "bob", false, false};
// The updates card's title "Обновления" (the card is 472 by 354, centred).
constexpr Rect kUpdatesTitle{(kWindow.x - 472) / 2 + 26, (kWindow.y - 354) / 2 + 20,
                             (kWindow.x - 472) / 2 + 170, (kWindow.y - 354) / 2 + 45};

// A watched share whose every frame is one green picture.
class GreenShares final : public ScreenShareService {
  class Task final : public ScreenShareTask {
   public:
    std::optional<std::string> poll(ScreenShare& share, bool) override {
      share.has_frame = true;
      return std::nullopt;
    }
    void paint_frame(const Painter& p, const Rect& r) override {
      fill_rect(p, r, 0, rgb(0, 200, 0));
    }
    std::shared_ptr<const ShareCells> cells() const override { return cells_; }

   private:
    std::shared_ptr<const ShareCells> cells_ = std::make_shared<ShareCells>();
  };

 public:
  std::unique_ptr<ScreenShareTask> start(const TransferAuth&, const std::string&,
                                         const std::optional<std::string>&,
                                         std::optional<MonitorRect>,
                                         std::optional<std::uint8_t>) override {
    return std::make_unique<Task>();
  }
  std::vector<MonitorRect> list_monitors() override { return {}; }
};

class DesktopModalStack : public ::testing::Test {
 protected:
  DesktopModalStack() : h(kWindow), client("anna", folder) {
    install_fonts(h.ctx());
    desktop = new_desktop_state(std::move(client.state));
    updater.endpoint = "127.0.0.1:47821#" + std::string(64, '1');
    page = [this](GuiContext& ctx) {
      apply_desktop_theme(desktop, ctx);
      fill_rect(window_painter(ctx), {0, 0, kWindow.x, kWindow.y}, 0, sidebar_color());
      (void)desktop_entry(desktop, ctx, {0, 37, kWindow.x, kWindow.y});
      (void)update_badge(ctx, updater, {0, 0, kWindow.x, 37}, false, services);
    };
    client.push(members_message(kBobChat.room, "bob", {member_value("anna"), member_value("bob")}));
    settle();
  }
  void settle(int frames = 12) {
    for (int i = 0; i < frames; ++i) {
      client.clock->advance(50ms);
      h.advance(0.05);
      h.frame(page);
    }
  }
  // Light text, not under a backdrop.
  int bright(const Rect& r) {
    return test::count_pixels(h.read_pixels(), r,
                              [](Color c) { return c.r > 200 && c.g > 200 && c.b > 200; });
  }
  bool updates_card_shown() { return bright(kUpdatesTitle) > 40; }
  // The dialog's title, not under a backdrop.
  bool dialog_shown(DialogKind kind) {
    const Vec2 size = dialog_content_size(desktop, kind, kWindow);
    const Vec2 o{kWindow.x / 2 - size.x / 2, kWindow.y / 2 - size.y / 2};
    return bright({o.x, o.y, o.x + 200, o.y + 28}) > 40;
  }
  // The call card's red decline button, not under a backdrop.
  bool call_card_shown() {
    const float top = kWindow.y / 2 - 338 / 2.0f;
    return test::count_pixels(h.read_pixels(),
                              {kWindow.x / 2 - 90, top + 270, kWindow.x / 2 - 40, top + 316},
                              [](Color c) { return c == danger_color(); }) > 200;
  }
  void ring() {
    desktop.session_state.call_offer = kBobChat;
    desktop.session_state.call_offer_at = client.clock->now;
  }
  bool ringing() { return desktop.session_state.call_offer.has_value(); }
  // Bob presents in the call of his chat; the viewer window opens at once.
  void watch_bob() {
    open_chat(desktop, kBobChat);
    desktop.session_state.voice_room = kBobChat;
    Room& room = desktop.session_state.rooms.at(kBobChat);
    for (Member& m : room.members)
      m.voice = true;
    room.presenter = "bob";
    desktop.screen_service = std::make_shared<GreenShares>();
    ASSERT_EQ(start_room_share(desktop, kBobChat, false, h.ctx()), ShareStart::started);
  }
  bool watching() { return desktop.screen_share && desktop.screen_share->expanded; }
  // The viewer's green picture, not under a backdrop.
  bool viewer_shown() {
    return test::count_pixels(h.read_pixels(), {200, 300, 260, 340},
                              [](Color c) { return c == rgb(0, 200, 0); }) == 60 * 40;
  }

  test::GuiHarness h;
  TempFolder folder;
  TestClient client;
  DesktopState desktop;
  UpdaterState updater;
  FakeUpdaterServices services;
  test::Page page;
};

// A desktop modal first, then the updates window over it: Escape closes the
// updates window only, then the desktop's.
TEST_F(DesktopModalStack, TheUpdatesWindowOverADesktopModal) {
  struct Case {
    const char* name;
    std::function<void()> open;
    std::function<bool()> open_now, shown;
  };
  const std::vector<Case> cases = {
      {"dialog", [&] { open_dialog(desktop, DialogKind::new_chat); },
       [&] { return desktop.dialog == DialogKind::new_chat; },
       [&] { return dialog_shown(DialogKind::new_chat); }},
      {"call", [&] { ring(); }, [&] { return ringing(); }, [&] { return call_card_shown(); }},
      {"viewer", [&] { watch_bob(); }, [&] { return watching(); }, [&] { return viewer_shown(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.open();
    settle();
    ASSERT_TRUE(c.open_now());
    ASSERT_TRUE(c.shown());
    updater.window_open = true;  // the tray's "Проверить обновления"
    settle();
    h.screenshot(std::string("desktop_modal_stack_updates_over_") + c.name);
    EXPECT_TRUE(updates_card_shown());
    EXPECT_FALSE(c.shown()) << "the modal below is not under the updates window";
    // Tab stays in the updates window: Tab, Tab, Enter acts there.
    h.tap(ImGuiKey_Tab, page);
    h.tap(ImGuiKey_Tab, page);
    h.tap(ImGuiKey_Enter, page);
    settle();
    EXPECT_TRUE(c.open_now()) << "the keyboard reached the modal below";
    updater.window_open = true;
    settle();
    h.tap(ImGuiKey_Escape, page);
    settle();
    EXPECT_FALSE(updater.window_open);
    EXPECT_TRUE(c.open_now()) << "Escape also closed the modal below";
    EXPECT_TRUE(c.shown());
    h.tap(ImGuiKey_Escape, page);
    settle();
    EXPECT_FALSE(c.open_now());
    desktop.session_state.call_offer.reset();
    settle();
  }
}

// The updates window first, then a desktop modal opens by itself over it.
TEST_F(DesktopModalStack, ADesktopModalOverTheUpdatesWindow) {
  struct Case {
    const char* name;
    std::function<void()> open;
    std::function<bool()> open_now, shown;
  };
  const std::vector<Case> cases = {
      {"dialog", [&] { open_dialog(desktop, DialogKind::whats_new); },
       [&] { return desktop.dialog == DialogKind::whats_new; },
       [&] { return dialog_shown(DialogKind::whats_new); }},
      {"call", [&] { ring(); }, [&] { return ringing(); }, [&] { return call_card_shown(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    updater.window_open = true;
    settle();
    ASSERT_TRUE(updates_card_shown());
    c.open();
    settle();
    h.screenshot(std::string("desktop_modal_stack_") + c.name + "_over_updates");
    EXPECT_TRUE(c.open_now());
    EXPECT_TRUE(c.shown());
    EXPECT_FALSE(updates_card_shown()) << "the updates window is not below";
    h.tap(ImGuiKey_Escape, page);
    settle();
    EXPECT_FALSE(c.open_now());
    EXPECT_TRUE(updater.window_open) << "Escape also closed the updates window";
    EXPECT_TRUE(updates_card_shown());
    h.tap(ImGuiKey_Escape, page);
    settle();
    EXPECT_FALSE(updater.window_open);
  }
}

}  // namespace
}  // namespace lumeko
