// The desktop drawn offscreen with a real session over plain queues: the
// friend request dialog opens by itself and every way of closing it sends
// exactly one answer; the dialogs window over the desktop for every kind with
// its subject, in the dark and a light theme; the name field's Enter, the
// volume drag's one save and the incoming-call card with every decline route. Screenshots:
// <build>/screenshots/desktop_*.png.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <fstream>
#include <functional>
#include <thread>

#include "desktop/desktop.h"
#include "desktop/dialogs/dialogs.h"
#include "e2e/e2e.h"
#include "emoji/emoji.h"
#include "gui/paint.h"
#include "gui/texture.h"
#include "kit/emoji_paint.h"
#include "kit/emoji_picker.h"
#include "records/settings.h"
#include "session/activity.h"
#include "records/text.h"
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

// A screen share service whose shares run until dropped, with the monitors
// the test gives it; counts how often they were read.
class RunningShares : public ScreenShareService {
  class Task : public ScreenShareTask {
   public:
    std::optional<std::string> poll(ScreenShare&, bool) override { return std::nullopt; }
    void paint_frame(const Painter&, const Rect&) override {}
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
  std::vector<MonitorRect> list_monitors() override {
    ++listed;
    return monitors;
  }
  std::vector<MonitorRect> monitors;
  int listed = 0;
};
const ChatTarget kBobChat{"d:anna:bob", "bob", false, false};

Theme light_theme() {
  Theme t;
  t.bg = {244, 246, 251};
  t.sidebar = {230, 234, 242};
  t.accent = {47, 111, 235};
  return t;
}

// Within a few steps of a colour: anti-aliased text.
std::function<bool(Color)> near(Color want) {
  return [want](Color c) {
    return std::abs(c.r - want.r) < 24 && std::abs(c.g - want.g) < 24 &&
           std::abs(c.b - want.b) < 24;
  };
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

// The subjects every dialog of the window needs: bob's chat open, a call with
// him, his profile, one own message to delete, edit and forward, the manager
// flag, two monitors and a picture.
void give_every_dialog_its_subject(DesktopState& desktop, GuiContext& ctx) {
  SessionState& s = desktop.session_state;
  open_chat(desktop, kBobChat);
  Room& room = s.rooms.at(kBobChat);
  for (Member& m : room.members)
    m.voice = true;
  s.voice_room = kBobChat;
  Card card;
  card.display = "Боб";
  card.bio = "Играю по вечерам, пишу музыку и собираю старые синтезаторы.";
  card.color = {236, 120, 72};
  room.cards["bob"] = card;
  room.roles["bob"] = "Модератор";
  desktop.profile_target = "bob";
  Post own;
  own.mid = "m1";
  own.name = "anna";
  own.text = "Это сообщение исчезнет у всех";
  room.page.push_back(own);
  desktop.delete_target = DeleteTarget{kBobChat, "m1", 0};
  desktop.edit_target = EditTarget{kBobChat, "m1", 0, own.text, std::nullopt};
  desktop.forward_target = ForwardTarget{kBobChat, "m1"};
  room.manager = true;  // the management panel's subject
  auto shares = std::make_shared<RunningShares>();
  shares->monitors = {{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}};
  desktop.screen_service = shares;
  Image picture{100, 50, std::vector<std::uint8_t>(100 * 50 * 4, 0), false};
  for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
    picture.rgba[i] = 220;
    picture.rgba[i + 1] = 40;
    picture.rgba[i + 2] = 40;
    picture.rgba[i + 3] = 255;
  }
  desktop.chat_media.viewer_image = ViewerImage{
      load_texture(ctx, "chat-photo", picture), {100, 50}, FileInfo{"f", "закат.png", 9}};
}

// Every dialog of the window over the desktop in one look, each with its
// subject, its screenshot and the pixels that show its parts.
class DialogLooks : public DesktopScreen {
 protected:
  void every_dialog(const char* look_name, const Theme& look_theme) {
    feed(members_message(kBobChat.room, "bob", {member_value("anna"), member_value("bob")}));
    feed({{"t", "request"}, {"name", "bob"}, {"color", {236, 120, 72}}});
    settle();
    close_dialog(desktop);
    {
      const struct {
        const char* name;
        Theme theme;
      } look{look_name, look_theme};
      SCOPED_TRACE(look.name);
      desktop.session_state.settings.theme = look.theme;
      set_ui_colors(look.theme);
      for (std::size_t k = 0; k < kDialogKinds; ++k) {
        const auto kind = DialogKind(k);
        if (kind == DialogKind::settings) continue;
        if (desktop.dialog != DialogKind::none) close_dialog(desktop);
        settle();
        give_every_dialog_its_subject(desktop, h.ctx());
        const Color sidebar = sidebar_color(), background = background_color();
        if (kind == DialogKind::friend_request) {
          feed({{"t", "request"}, {"name", "bob"}, {"color", {236, 120, 72}}});
          settle();  // it opens by itself
        } else {
          open_dialog(desktop, kind);
        }
        settle();
        // The emoji pictures are decoded in the background.
        for (int i = 0; i < 500 && pending_sprite_decodes(h.ctx()) > 0; ++i) {
          std::this_thread::sleep_for(10ms);
          h.frame(page);
        }
        settle();
        ASSERT_EQ(desktop.dialog, kind);
        const std::string shot =
            std::string("desktop_") + look.name + "_dialog_" + std::to_string(k);
        h.screenshot(shot);
        // The backdrop darkens the sidebar by 180/255; the window is the background.
        const Color dimmed = h.pixel(5, 745);
        EXPECT_NEAR(dimmed.r, sidebar.r * 75 / 255, 2) << shot;
        EXPECT_NEAR(dimmed.b, sidebar.b * 75 / 255, 2) << shot;
        const Vec2 o = content_origin(kind);
        const Vec2 size = dialog_content_size(desktop, kind, kWindow);
        const float x0 = o.x, y0 = o.y, x1 = o.x + size.x;
        // Between the title and the body (a toast may cover the window's bottom).
        EXPECT_EQ(h.pixel(int(o.x + size.x / 2), int(o.y + 40)), background) << shot;
        // The title is written in the header.
        Image img = h.read_pixels();
        EXPECT_GT(test::count_pixels(img, {o.x, o.y, o.x + 300, o.y + 28},
                                     [&](Color c) { return c != background; }),
                  20)
            << shot;
        const auto accent_in = [&](Rect r) {
          return test::count_pixels(img, r, [](Color c) { return c == accent_color(); });
        };
        switch (kind) {
          case DialogKind::new_chat:
          case DialogKind::join_group:
          case DialogKind::create_group:
          case DialogKind::new_channel:
            // The explanation, and the primary submit button.
            EXPECT_GT(test::count_pixels(img, {x0, y0 + 50, x1, y0 + 68},
                                         [&](Color c) { return c != background; }),
                      40)
                << shot;
            EXPECT_GT(accent_in({x0, y0 + 171, x1, y0 + 217}), 5000) << shot;
            break;
          case DialogKind::profile:
            // The banner and the accent role line.
            EXPECT_GT(test::count_pixels(img, {x0, y0 + 48, x1, y0 + 200},
                                         [&](Color c) { return c != background; }),
                      20000)
                << shot;
            EXPECT_GT(test::count_pixels(img, {x0, y0 + 48, x1, y0 + 378}, near(accent_color())),
                      30)
                << shot;
            break;
          case DialogKind::member_volume:
            EXPECT_EQ(h.pixel(int(x0 + 5), int(y0 + 60)), panel_color()) << shot;
            EXPECT_EQ(h.pixel(int(x1 - 70), int(y0 + 134)), accent_tint_color()) << shot;
            // The 100 % preset is the primary one.
            EXPECT_GT(accent_in({x0 + 164, y0 + 209, x0 + 237, y0 + 244}), 1500) << shot;
            EXPECT_LT(accent_in({x0, y0 + 209, x0 + 73, y0 + 244}), 50) << shot;
            break;
          case DialogKind::delete_message:
            EXPECT_EQ(h.pixel(int(x1 - 5), int(y0 + 70)), panel_color()) << shot;
            EXPECT_EQ(h.pixel(int(x0 + 10), int(y0 + 70)), accent_color()) << shot;
            EXPECT_GT(
                test::count_pixels(img, {x0 + 202, y0 + 162, x1, y0 + 204}, near(danger_color())),
                40)
                << shot;
            break;
          case DialogKind::emoji:
            EXPECT_GT(test::count_pixels(img, {x0, y0 + 80, x1, y0 + 250},
                                         [&](Color c) { return c != background; }),
                      3000)
                << shot;
            break;
          case DialogKind::confirm_remove:
            EXPECT_GT(accent_in({x0 + 204, y0 + 126, x0 + 401, y0 + 170}), 4000) << shot;
            break;
          case DialogKind::screen_picker:
            // 720p60 is primary while nothing is chosen; the list names screen 1.
            EXPECT_GT(accent_in({x0 + 2 * (size.x - 16) / 3 + 16, y0 + 142, x1, y0 + 177}), 2000)
                << shot;
            EXPECT_LT(accent_in({x0, y0 + 142, x0 + 120, y0 + 177}), 50) << shot;
            EXPECT_EQ(desktop.share_screen_choice, (MonitorRect{0, 0, 1920, 1080}));
            break;
          case DialogKind::image_viewer: {
            // 100 x 50 drawn 2:1 across the whole width of the picture area.
            const Color red = h.pixel(int(x0 + size.x / 2), int(y0 + 47 + (size.y - 47 - 54) / 2));
            EXPECT_NEAR(red.r, 220, 3) << shot;
            EXPECT_NEAR(red.g, 40, 3) << shot;
            const Color edge = h.pixel(int(x0 + 3), int(y0 + 47 + (size.y - 47 - 54) / 2));
            EXPECT_NEAR(edge.r, 220, 3) << shot;
            EXPECT_EQ(h.pixel(int(x0 + size.x / 2), int(y0 + 47 + 3)), sidebar_color()) << shot;
            break;
          }
          case DialogKind::friend_request:
            // "Принять" in the accent, the name in the requester's colour.
            EXPECT_EQ(h.pixel(int(o.x + 207 + 12), int(o.y + 148 + 8)), accent_color());
            EXPECT_GT(
                test::count_pixels(img, {o.x, o.y + 52, o.x + 80, o.y + 80},
                                   [](Color c) { return c.r > 200 && c.g < 160 && c.b < 110; }),
                10);
            break;
          default:
            break;
        }
      }
      close_dialog(desktop);
      settle();
      h.screenshot(std::string("desktop_") + look.name);
    }
  }
};

TEST_F(DialogLooks, Dark) {
  every_dialog("dark", Theme{});
}
TEST_F(DialogLooks, Light) {
  every_dialog("light", light_theme());
}

TEST_F(DesktopScreen, NameDialogSubmitsOnEnterAndShowsTheErrorLine) {
  open_dialog(desktop, DialogKind::new_chat);
  settle();
  h.type("ab", page);
  h.tap(ImGuiKey_Enter, page);
  settle();
  EXPECT_EQ(desktop.dialog, DialogKind::new_chat);
  EXPECT_EQ(desktop.dialog_error, "Введите имя длиной от 3 до 24 символов");
  h.screenshot("desktop_name_dialog_error");
  const Vec2 o = content_origin(DialogKind::new_chat);
  EXPECT_GT(test::count_pixels(h.read_pixels(), {o.x, o.y + 134, o.x + 401, o.y + 165},
                               near(danger_color())),
            20);
  // Enter took the focus from the field; clicking elsewhere does not submit.
  h.click({o.x + 200, o.y + 40}, page);
  EXPECT_EQ(desktop.dialog, DialogKind::new_chat);
  EXPECT_TRUE(client.take_sent_of("find").empty());
  h.click({o.x + 200, o.y + 107}, page);
  h.type("c", page);
  h.tap(ImGuiKey_Enter, page);
  settle();
  EXPECT_EQ(desktop.dialog, DialogKind::none);
  const auto sent = client.take_sent_of("find");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["name"], "abc");
}

TEST_F(DesktopScreen, VolumeDragChangesLiveAndSavesOnceAtTheEnd) {
  feed(members_message(kBobChat.room, "bob", {member_value("anna"), member_value("bob")}));
  settle();
  give_every_dialog_its_subject(desktop, h.ctx());
  open_dialog(desktop, DialogKind::member_volume);
  settle();
  const Vec2 o = content_origin(DialogKind::member_volume);
  const float left = o.x + 12, right = o.x + 401 - 12, cy = o.y + 181;
  const auto saved_level = [&]() -> std::optional<float> {
    std::ifstream in(desktop.session_state.settings_path);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    auto settings = read_settings(text);
    if (!settings || !settings->levels.contains("bob")) return std::nullopt;
    return settings->levels.at("bob");
  };
  const auto& levels = desktop.session_state.settings.levels;
  h.move({left + (right - left) / 2, cy});
  h.frame(page);
  h.press();
  h.frame(page);
  for (float f : {0.6f, 0.7f, 0.75f, 2.0f}) {
    h.move({left + (right - left) * f, cy});
    h.frame(page);
    ASSERT_TRUE(levels.contains("bob"));
    EXPECT_LE(levels.at("bob"), 200);
    EXPECT_EQ(saved_level(), std::nullopt) << "not saved while dragging";
  }
  EXPECT_EQ(levels.at("bob"), 200) << "beyond the end";
  h.screenshot("desktop_member_volume_drag");
  h.release();
  h.frame(page);
  EXPECT_EQ(saved_level(), 200.0f);
  // A preset saves at once; 100 % removes the entry.
  h.click({o.x + 164 + 36, o.y + 226}, page);
  EXPECT_FALSE(levels.contains("bob"));
  EXPECT_EQ(saved_level(), std::nullopt);
  // A click gives the slider the keyboard: the arrows step by one and save.
  h.click({left + (right - left) / 2, cy}, page);
  EXPECT_FALSE(levels.contains("bob")) << "the middle is 100 %";
  h.tap(ImGuiKey_RightArrow, page);
  h.tap(ImGuiKey_RightArrow, page);
  h.tap(ImGuiKey_LeftArrow, page);
  EXPECT_EQ(levels.at("bob"), 101);
  EXPECT_EQ(saved_level(), 101.0f);
  // A stored value out of range is shown and written back in range.
  desktop.session_state.settings.levels["bob"] = 900;
  settle();
  EXPECT_EQ(levels.at("bob"), 200);
  EXPECT_EQ(saved_level(), 200.0f);
}

TEST_F(DesktopScreen, IncomingCallCardAndEveryDeclineRoute) {
  feed(members_message(kBobChat.room, "bob", {member_value("anna"), member_value("bob")}));
  settle();
  desktop.session_state.rooms.at(kBobChat).cards["bob"].display = "  Боб  ";
  enum Route { decline_button, backdrop, escape, answer };
  const Vec2 card{kWindow.x / 2, kWindow.y / 2};
  int n = 0;
  for (Route route : {decline_button, backdrop, escape, answer}) {
    SCOPED_TRACE(int(route));
    desktop.session_state.call_offer = kBobChat;
    desktop.session_state.call_offer_at = client.clock->now;
    settle();
    client.take_sent();
    if (n++ == 0) {
      for (const char* look : {"dark", "light"}) {
        const Theme theme = std::string(look) == "dark" ? Theme{} : light_theme();
        desktop.session_state.settings.theme = theme;
        set_ui_colors(theme);
        settle();
        h.screenshot(std::string("desktop_") + look + "_incoming_call");
        // The backdrop darkens by 172/255; the card shows both round buttons.
        const Color dimmed = h.pixel(5, 745);
        EXPECT_NEAR(dimmed.r, sidebar_color().r * 83 / 255, 2);
        Image img = h.read_pixels();
        const float top = card.y - 338 / 2.0f;
        EXPECT_GT(test::count_pixels(img, {card.x - 90, top + 270, card.x - 40, top + 316},
                                     [](Color c) { return c == danger_color(); }),
                  200);
        EXPECT_GT(test::count_pixels(img, {card.x + 40, top + 270, card.x + 90, top + 316},
                                     [](Color c) { return c == success_color(); }),
                  200);
      }
    }
    const float top = card.y - 338 / 2.0f;
    switch (route) {
      case decline_button:
        h.click({card.x - 64, top + 293}, page);
        break;
      case backdrop:
        h.click({100, 600}, page);
        break;
      case escape:
        h.tap(ImGuiKey_Escape, page);
        break;
      case answer:
        h.click({card.x + 64, top + 293}, page);
        break;
    }
    settle();
    EXPECT_FALSE(desktop.session_state.call_offer && route != answer);
    EXPECT_EQ(client.take_sent_of("decline").size(), route == answer ? 0u : 1u);
    if (route == answer) {
      EXPECT_EQ(desktop.current_chat, kBobChat);
    }
    desktop.session_state.call_offer.reset();
  }
}

// A friend request that arrives while a call rings, or is on screen when a
// call starts ringing, waits: the call card is shown and can be answered, and
// the request's dialog comes (back) once the offer is over, unanswered so far.
TEST_F(DesktopScreen, AFriendRequestWaitsWhileACallRings) {
  feed(members_message(kBobChat.room, "bob", {member_value("anna"), member_value("bob")}));
  settle();
  const Vec2 card{kWindow.x / 2, kWindow.y / 2};
  const float top = card.y - 338 / 2.0f;
  for (const bool request_first : {false, true}) {
    SCOPED_TRACE(request_first);
    const std::string name = request_first ? "early" : "late";
    if (request_first) {
      feed({{"t", "request"}, {"name", name}});
      settle();
      ASSERT_EQ(desktop.dialog, DialogKind::friend_request);
    }
    desktop.session_state.call_offer = kBobChat;
    desktop.session_state.call_offer_at = client.clock->now;
    if (!request_first) feed({{"t", "request"}, {"name", name}});
    settle();
    EXPECT_NE(desktop.dialog, DialogKind::friend_request) << "the request covers the call";
    ASSERT_TRUE(desktop.session_state.pending_request);
    h.click({card.x + 64, top + 293}, page);  // answer
    settle();
    EXPECT_FALSE(desktop.session_state.call_offer) << "the call could not be answered";
    EXPECT_EQ(desktop.current_chat, kBobChat);
    EXPECT_TRUE(client.take_sent_of("answer").empty()) << "the request was answered unseen";
    desktop.session_state.call_offer.reset();
    settle();
    EXPECT_EQ(desktop.dialog, DialogKind::friend_request) << "the request did not come back";
    const Vec2 o = content_origin(DialogKind::friend_request);
    h.click({o.x + 96, o.y + 171}, page);  // decline
    settle();
    EXPECT_EQ(client.take_sent_of("answer").size(), 1u);
    client.take_sent();
  }
}

TEST_F(DesktopScreen, ScreenListClosesAloneOnEscapeAndTheChosenMonitorStarts) {
  feed(members_message(kBobChat.room, "bob", {member_value("anna"), member_value("bob")}));
  settle();
  give_every_dialog_its_subject(desktop, h.ctx());
  auto& shares = dynamic_cast<RunningShares&>(*desktop.screen_service);
  open_dialog(desktop, DialogKind::screen_picker);
  settle();
  for (int i = 0; i < 20; ++i)
    h.frame(page);
  EXPECT_EQ(shares.listed, 1) << "the monitors are read when the picker opens, not per frame";
  const Vec2 o = content_origin(DialogKind::screen_picker);
  h.click({o.x + 200, o.y + 75}, page);
  settle();
  EXPECT_EQ(shares.listed, 2) << "unfolding the list reads them again";
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_GE(g.OpenPopupStack.Size, 2) << "the list did not unfold";
  h.screenshot("desktop_screen_picker_list");
  h.tap(ImGuiKey_Escape, page);
  settle();
  EXPECT_EQ(desktop.dialog, DialogKind::screen_picker) << "Escape closed the dialog";
  EXPECT_EQ(g.OpenPopupStack.Size, 1) << "the list stayed";

  // The second monitor from the list, then "Начать показ".
  h.click({o.x + 200, o.y + 75}, page);
  settle();
  ASSERT_GE(g.OpenPopupStack.Size, 2);
  const ImRect inner = g.OpenPopupStack.back().Window->InnerRect;
  h.click({inner.Min.x + 40, inner.Min.y + 0.75f * (inner.Max.y - inner.Min.y)}, page);
  settle();
  EXPECT_EQ(desktop.share_screen_choice, (MonitorRect{1920, 0, 2560, 1440}));
  // Unplugged after it was chosen: "Начать показ" reads the list again and
  // starts nothing; plugged back in, it starts.
  shares.monitors = {{0, 0, 1920, 1080}};
  h.click({o.x + 300, o.y + 259}, page);
  settle();
  EXPECT_EQ(desktop.dialog, DialogKind::screen_picker);
  EXPECT_FALSE(desktop.screen_share);
  shares.monitors = {{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}};
  h.click({o.x + 300, o.y + 259}, page);
  settle();
  EXPECT_EQ(desktop.dialog, DialogKind::none);
  ASSERT_TRUE(desktop.screen_share);
  EXPECT_TRUE(desktop.screen_share->presenting);
}

// The composer's emoji button opens the real picker ("Выбрать для чата"): an
// emoji found by the search replaces the draft's selection and the caret
// follows it; a sticker of another pack than the first is sent at once as
// a sealed message and the draft stays; "Добавить реакцию" offers no sticker
// view and reacts with an emoji; a 1,999-character draft takes a two-character
// emoji only in place of a selected character.
TEST_F(DesktopScreen, ChosenEmojiGoesIntoTheDraftAndAStickerIsSent) {
  const std::string own = desktop.session_state.identity->bundle;
  feed(
      members_message(kBobChat.room, "bob", {member_value("anna", own), member_value("bob", own)}));
  settle();
  open_chat(desktop, kBobChat);
  Room& room = desktop.session_state.rooms.at(kBobChat);
  room.draft = "Привет мир";
  settle();
  // The composer of the pane right of the sidebar.
  const float Lc = 0.3f * kWindow.x + 24, Rc = kWindow.x - 24, T = kWindow.y - 91;
  const auto select_back = [&](int chars) {
    h.click({Lc + 200, T + 35}, page);
    h.tap(ImGuiKey_End, page);
    h.key(ImGuiMod_Shift, true);
    h.key(ImGuiKey_LeftShift, true);
    h.frame(page);
    for (int i = 0; i < chars; ++i)
      h.tap(ImGuiKey_LeftArrow, page);
    h.key(ImGuiMod_Shift, false);
    h.key(ImGuiKey_LeftShift, false);
    h.frame(page);
  };
  const Vec2 o = content_origin(DialogKind::emoji);
  const float panel_top = o.y + 47,
              panel_w = dialog_content_size(desktop, DialogKind::emoji, kWindow).x;
  const float search_y = panel_top + 42 + 8 + 54 + 8 + 20;
  // The cell of a result: the grid starts under the title row (no group bar
  // while searching).
  const auto click_result = [&](std::string_view key, float grid_top, bool stickers) {
    const auto& results = desktop.picker.results;
    const auto at = std::find_if(results.begin(), results.end(),
                                 [&](const EmojiRecord* r) { return r->key == key; });
    ASSERT_NE(at, results.end()) << "not among the results";
    const PickerGrid grid = picker_grid(panel_w, 300, stickers);
    const auto i = std::size_t(at - results.begin());
    ASSERT_LT(i, std::size_t(grid.columns)) << "not in the first row";
    h.click({o.x + (float(i) + 0.5f) * grid.column_width, grid_top + 20}, page);
    settle();
  };
  const auto open_from_composer = [&] {
    h.click({Rc - 75, T + 35}, page);
    settle();
    ASSERT_EQ(desktop.dialog, DialogKind::emoji);
    EXPECT_EQ(dialog_title(desktop, DialogKind::emoji), "Выбрать для чата");
  };
  const auto search = [&](std::string_view text) {
    h.click({o.x + 182 + 120, search_y}, page);
    h.type(std::string(text), page);
    settle();
  };

  // "мир" selected, then the panda by its name.
  select_back(3);
  open_from_composer();
  const std::string panda = "🐼";
  const EmojiRecord* panda_record = catalog_lookup(panda);
  ASSERT_NE(panda_record, nullptr);
  search(panda_record->name);
  // The panda's picture in the only cell, once its decode (a thread of the
  // sprite cache) is in.
  const float grid_top = panel_top + 42 + 8 + 54 + 8 + 39 + 8;
  const auto cell_ink = [&] {
    return test::count_pixels(h.read_pixels(), {o.x + 4, grid_top + 4, o.x + 40, grid_top + 44},
                              [](Color c) { return !near(background_color())(c); });
  };
  for (int i = 0; i < 4000 && cell_ink() < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    h.frame(page);
  }
  h.screenshot("desktop_emoji_search");
  EXPECT_GE(cell_ink(), 100) << "the panda is not shown";
  click_result(panda, panel_top + 42 + 8 + 54 + 8 + 39 + 8, false);
  EXPECT_EQ(desktop.dialog, DialogKind::none);
  EXPECT_EQ(room.draft, "Привет " + panda) << "the selection was not replaced";
  EXPECT_TRUE(client.take_sent_of("chat").empty());
  h.type("!", page);
  EXPECT_EQ(room.draft, "Привет " + panda + "!") << "the caret is not after the emoji";

  // A sticker of the fourth pack of the sticker view.
  client.take_sent();
  open_from_composer();
  h.click({o.x + 0.75f * panel_w, panel_top + 21}, page);  // "Стикеры"
  settle();
  ASSERT_EQ(desktop.picker.current_set, 11u);
  const float tab_w = panel_w / 12;  // packs 11..23 without the adult one
  h.click({o.x + 3.5f * tab_w, panel_top + 42 + 8 + 27}, page);
  settle();
  ASSERT_EQ(desktop.picker.current_set, 14u);
  const std::string sticker(category_records(emoji_catalog(), 14).front().key);
  click_result(sticker, panel_top + 42 + 8 + 54 + 8 + 39 + 8, true);
  EXPECT_EQ(desktop.dialog, DialogKind::none);
  const auto sent = client.take_sent_of("chat");
  ASSERT_EQ(sent.size(), 1u);
  nlohmann::json received = sent[0];
  received["name"] = "anna";
  received["mid"] = "m9";
  received["revision"] = 0;
  EXPECT_EQ(e2e::unseal_text(*desktop.session_state.identity, received), sticker);
  EXPECT_EQ(room.draft, "Привет " + panda + "!");

  // As a reaction: the set bar at the top, and the emoji goes out as one.
  desktop.picker.reaction_target = std::pair<std::string, std::string>{kBobChat.room, "m1"};
  open_dialog(desktop, DialogKind::emoji);
  settle();
  EXPECT_EQ(dialog_title(desktop, DialogKind::emoji), "Добавить реакцию");
  EXPECT_EQ(desktop.picker.current_set, 0u) << "a sticker pack is no reaction";
  EXPECT_EQ(h.pixel(int(o.x + panel_w / 2), int(panel_top + 3)), sidebar_color())
      << "the view switch is offered";
  h.screenshot("desktop_emoji_reaction");
  h.click({o.x + 182 + 120, panel_top + 54 + 8 + 20}, page);
  h.type(std::string(panda_record->name), page);
  settle();
  click_result(panda, panel_top + 54 + 8 + 39 + 8, false);
  EXPECT_EQ(desktop.dialog, DialogKind::none);
  const auto reactions = client.take_sent_of("react");
  ASSERT_EQ(reactions.size(), 1u);
  EXPECT_EQ(reactions[0]["mid"], "m1");
  EXPECT_EQ(reactions[0]["emoji"], panda);
  EXPECT_FALSE(desktop.picker.reaction_target);

  // 1,999 characters: a two-character emoji only in place of a selection.
  const std::string heart = "\xE2\x9D\xA4\xEF\xB8\x8F";  // ❤️, two characters
  const EmojiRecord* heart_record = catalog_lookup(heart);
  ASSERT_NE(heart_record, nullptr);
  std::string long_draft;
  for (int i = 0; i < 1999; ++i)
    long_draft += "ж";
  room.draft = long_draft;
  settle();
  select_back(0);
  open_from_composer();
  h.click({o.x + 0.25f * panel_w, panel_top + 21}, page);  // "Эмодзи"
  search(heart_record->name);
  click_result(heart, panel_top + 42 + 8 + 54 + 8 + 39 + 8, false);
  EXPECT_EQ(room.draft, long_draft) << "the draft went past 2000 characters";
  ASSERT_TRUE(desktop.toast);
  EXPECT_EQ(desktop.toast->message, "В сообщении максимум 2000 символов");
  EXPECT_EQ(desktop.dialog, DialogKind::none);
  select_back(1);
  open_from_composer();
  click_result(heart, panel_top + 42 + 8 + 54 + 8 + 39 + 8, false);
  EXPECT_EQ(room.draft, long_draft.substr(0, long_draft.size() - 2) + heart);
  EXPECT_EQ(count_chars(room.draft), 2000u);
}

// The profile of a member who plays shows the game in the activity card
// ("Играет в …" and the running time on the accent tint), between the header
// and the bio, in the taller dialog.
TEST_F(DesktopScreen, TheProfileDialogShowsTheGameInTheActivityCard) {
  feed(members_message(kBobChat.room, "bob", {member_value("anna"), member_value("bob")}));
  settle();
  open_chat(desktop, kBobChat);
  Card card;
  card.display = "Боб";
  card.bio = "играю по вечерам";
  desktop.session_state.rooms.at(kBobChat).cards["bob"] = card;
  desktop.session_state.member_activities["bob"] =
      new_timed_activity(Activity{"Factorio", ""}, desktop.session_state.now(), 3599);
  desktop.profile_target = "bob";
  open_dialog(desktop, DialogKind::profile);
  settle();
  ASSERT_EQ(desktop.dialog, DialogKind::profile);
  const Vec2 size = dialog_content_size(desktop, DialogKind::profile, kWindow);
  EXPECT_EQ(size.y, 459);
  const Vec2 o = content_origin(DialogKind::profile);
  h.screenshot("desktop_profile_activity");
  // The card: 72 high under the 72 + 401/3 header, 6 below it, tinted at its right end.
  const float header_bottom = o.y + 48 + 72 + 401.0f / 3;
  int tinted = 0;
  for (float y = header_bottom; y < header_bottom + 100; y += 1)
    tinted += h.pixel(int(o.x + size.x - 20), int(y)) == accent_tint_color();
  EXPECT_GT(tinted, 50) << "no activity card on the accent tint";
  // Its title in the card's strong text colour.
  EXPECT_GT(test::count_pixels(h.read_pixels(),
                               {o.x + 74, header_bottom, o.x + size.x - 10, header_bottom + 60},
                               near(rgb(237, 242, 252))),
            40)
      << "no \"Играет в\" title";
}

// The very first frame of a dialog already has the whole backdrop (black at
// alpha 180 over the desktop) under its window; with animations on the
// window then fades in over it, and the backdrop stays as it was.
TEST_F(DesktopScreen, ADialogsFirstFrameIsDrawnOverItsWholeBackdrop) {
  const Vec2 spot{36, 400};  // the rail, far from the dialog
  for (const bool animation : {false, true}) {
    SCOPED_TRACE(animation ? "animation on" : "animation off");
    desktop.session_state.settings.theme.animation = animation;
    settle();
    ASSERT_EQ(desktop.dialog, DialogKind::none);
    const Color before = h.pixel(int(spot.x), int(spot.y));
    const auto dimmed = [&](Color c) {
      const auto near = [](int got, int bright) {
        return std::abs(got - (bright * (255 - 180) + 127) / 255) <= 2;
      };
      return near(c.r, before.r) && near(c.g, before.g) && near(c.b, before.b);
    };

    h.key(ImGuiKey_F2, true);  // "Что нового?"
    h.frame(page);
    ASSERT_EQ(desktop.dialog, DialogKind::whats_new);
    h.screenshot(std::string("desktop_dialog_first_frame_") + (animation ? "animated" : "still"));
    const Color first = h.pixel(int(spot.x), int(spot.y));
    EXPECT_TRUE(dimmed(first)) << "no backdrop in the first frame: " << int(first.r) << ","
                               << int(first.g) << "," << int(first.b) << " over " << int(before.r)
                               << "," << int(before.g) << "," << int(before.b);
    const Vec2 o = content_origin(DialogKind::whats_new);
    const Color margin = h.pixel(int(o.x - 12), int(o.y + 200));  // inside the window's margin
    if (!animation) {
      EXPECT_EQ(margin, background_color()) << "the window is not shown";
    }
    h.key(ImGuiKey_F2, false);

    // The fade-in's end: the window in full over the same backdrop.
    settle();
    EXPECT_EQ(h.pixel(int(spot.x), int(spot.y)), first)
        << "the backdrop changed after its first frame";
    EXPECT_EQ(h.pixel(int(o.x - 12), int(o.y + 200)), background_color());
    h.tap(ImGuiKey_Escape, page);
    settle();
  }
}

}  // namespace
}  // namespace lumeko
