// The sidebar, the friends page and the home page drawn offscreen with a real
// session over plain queues: the resize handle saves once per drag and a
// double click forgets the width; the chat list builds only the rows in view;
// screenshots in both themes with no, one and 200 chats (long Cyrillic names,
// emoji in names and statuses, unread marks, the call panel), and of the
// friends page. Screenshots: <build>/screenshots/sidebar_*.png.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>

#include "desktop/desktop.h"
#include "desktop/sidebar/sidebar.h"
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
constexpr float kTop = 37;

Theme light_theme() {
  Theme t;
  t.bg = {244, 246, 251};
  t.sidebar = {230, 234, 242};
  t.accent = {47, 111, 235};
  return t;
}

class SidebarScreen : public ::testing::Test {
 protected:
  SidebarScreen() : h(kWindow), client("anna", folder) {
    install_fonts(h.ctx());
    desktop = new_desktop_state(std::move(client.state));
    page = [this](GuiContext& ctx) {
      apply_desktop_theme(desktop, ctx);
      fill_rect(window_painter(ctx), {0, 0, kWindow.x, kWindow.y}, 0, sidebar_color());
      ended |= desktop_entry(desktop, ctx, {0, kTop, kWindow.x, kWindow.y});
    };
    // The sidebar alone, for what it reports about its rows.
    sidebar_page = [this](GuiContext& ctx) {
      apply_desktop_theme(desktop, ctx);
      layout = sidebar(desktop, ctx, {0, kTop, kWindow.x, kWindow.y});
    };
  }
  SessionState& session() { return desktop.session_state; }
  void feed(const nlohmann::json& message) {
    client.push(message);
    poll_server_messages(session(), std::nullopt);
  }
  // n direct chats with friends named friend000.., every third online.
  void add_chats(int n) {
    for (int i = 0; i < n; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "friend%03d", i);
      feed(members_message(direct_room_id("anna", name), name,
                           {member_value("anna"), member_value(name, {}, i % 3 == 0)}));
    }
  }
  void settle() {
    for (int i = 0; i < 8; ++i) {
      client.clock->advance(50ms);
      h.advance(0.05);
      h.frame(page);
    }
  }
  float width() { return sidebar_width_rule(kWindow.x, session().settings.sidebar_width).width; }

  test::GuiHarness h;
  TempFolder folder;
  TestClient client;
  DesktopState desktop;
  test::Page page, sidebar_page;
  SidebarLayout layout;
  bool ended = false;
};

TEST_F(SidebarScreen, DragSavesOnceOnReleaseAndDoubleClickForgets) {
  namespace fs = std::filesystem;
  const fs::path file = session().settings_path;
  settle();
  fs::remove(file);
  const float s = width();
  EXPECT_NEAR(s, 0.3f * kWindow.x, 0.01f);
  h.move({s, 400});
  h.frame(page);
  h.press();
  h.frame(page);
  for (float x : {s + 10, s + 30, 400.0f}) {
    h.move({x, 400});
    h.frame(page);
  }
  EXPECT_EQ(session().settings.sidebar_width, 400.0f);
  EXPECT_FALSE(fs::exists(file)) << "dragging without releasing never saves";
  h.release();
  h.frame(page);
  ASSERT_TRUE(fs::exists(file)) << "the release saves";
  fs::remove(file);
  settle();
  EXPECT_FALSE(fs::exists(file)) << "saved exactly once";
  EXPECT_FLOAT_EQ(width(), 400);

  // A double click on the handle at its new place forgets the width.
  h.move({400, 500});
  h.frame(page);
  h.click({400, 500}, page);
  h.click({400, 500}, page);
  EXPECT_FALSE(session().settings.sidebar_width);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_NEAR(width(), 0.3f * kWindow.x, 0.01f);
}

TEST_F(SidebarScreen, OnlyTheVisibleRowsAreBuilt) {
  add_chats(10);
  h.settle(sidebar_page);
  const std::size_t ten = layout.rows_built;
  EXPECT_EQ(ten, 8u) << "the rows that fit between top + 153 and bottom - 87";
  add_chats(1000);
  h.settle(sidebar_page);
  EXPECT_EQ(layout.rows_built, ten);
  // A chat whose room vanished is left out, not drawn and not a crash.
  session().rooms.erase(session().room_list.front());
  h.settle(sidebar_page);
  EXPECT_EQ(layout.rows_built, ten);
}

TEST_F(SidebarScreen, ClickingTabsAndRows) {
  add_chats(2);
  settle();
  const float s = width();
  h.click({s / 2 + 40, kTop + 153 + 30}, page);  // the first row
  ASSERT_TRUE(desktop.current_chat);
  h.click({36, kTop + 12 + 70 * 2 + 30}, page);  // "Друзья"
  EXPECT_TRUE(desktop.friends_page);
  EXPECT_TRUE(desktop.current_chat) << "the chat stays behind the friends page";
  h.click({36, kTop + 12 + 30}, page);  // "Личные"
  EXPECT_FALSE(desktop.friends_page);
  EXPECT_FALSE(desktop.current_chat);
}

// The chat menu, opened by a right click on a row and used by clicks: each
// entry does its work and closes the menu.
TEST_F(SidebarScreen, ChatMenuMarksUnreadAndBlocksByClicks) {
  namespace fs = std::filesystem;
  add_chats(2);
  settle();
  fs::remove(session().settings_path);
  (void)client.take_sent();
  ImGuiContext& g = *h.ctx().imgui();
  const Vec2 row{width() / 2 + 40, kTop + 153 + 30};
  const auto open_menu = [&] {
    h.click(row, page, MouseButton::Secondary);
    settle();
    return g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
  };
  // Where the entry of this label is: the pointer walks down the menu until
  // the entry is under it.
  const auto find_entry = [&](ImGuiWindow* menu, const char* label) -> std::optional<Vec2> {
    const ImGuiID id = menu->GetID(label);
    for (float y = menu->Pos.y + 2; y < menu->Pos.y + menu->Size.y; y += 4) {
      const Vec2 at{menu->Pos.x + 60, y};
      h.move(at);
      h.frame(page);
      if (g.HoveredId == id) return at;
    }
    return std::nullopt;
  };

  ImGuiWindow* menu = open_menu();
  ASSERT_TRUE(menu) << "a right click opens the menu";
  EXPECT_FALSE(find_entry(menu, "Вернуть все скрытые")) << "nothing is hidden";
  const auto mark = find_entry(menu, "Отметить непрочитанным");
  ASSERT_TRUE(mark);
  h.click(*mark, page);
  settle();
  EXPECT_TRUE(g.OpenPopupStack.empty()) << "the entry closes the menu";
  ASSERT_EQ(session().settings.marked.size(), 1u);
  const std::string room = *session().settings.marked.begin();
  EXPECT_TRUE(fs::exists(session().settings_path)) << "and the settings are saved";

  menu = open_menu();
  ASSERT_TRUE(menu);
  EXPECT_TRUE(find_entry(menu, "Снять отметку")) << "the entry turned round";
  const auto block = find_entry(menu, "Заблокировать");
  ASSERT_TRUE(block);
  h.click(*block, page);
  settle();
  EXPECT_TRUE(g.OpenPopupStack.empty());
  const auto sent = client.take_sent_of("block");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(direct_room_id("anna", sent[0]["name"].get<std::string>()), room);
  EXPECT_EQ(sent[0]["on"], true);
  EXPECT_EQ(session().settings.marked.size(), 1u) << "blocking changes no settings";
}

struct Look {
  const char* name;
  Theme theme;
};

TEST_F(SidebarScreen, ScreenshotsInBothThemes) {
  const Look looks[] = {{"dark", Theme{}}, {"light", light_theme()}};
  for (int chats : {0, 1, 200}) {
    if (chats == 1) {
      feed(members_message("d:anna:lena", "lena", {member_value("anna"), member_value("lena")}));
      Card& lena = session().rooms.at({"d:anna:lena", "lena", false, false}).cards["lena"];
      lena.display =
          "Александра Константиновна Преображенская 🦊";
      lena.mood = "Отошёл";
      lena.status = "На даче 🌻";
      feed(testing_support::chat_message("d:anna:lena", "lena", "m1", 1, "Приветик! 🐱🐱"));
    }
    if (chats == 200) {
      add_chats(199);
      session().settings.marked.insert(session().room_list.front().room);
      session().voice_room = ChatTarget{"d:anna:lena", "lena", false, false};
      session().settings.card.status = "Пишу код ☕";
    }
    for (const Look& look : looks) {
      const std::string shot =
          std::string("sidebar_") + look.name + "_" + std::to_string(chats) + "_chats";
      SCOPED_TRACE(shot);
      session().settings.theme = look.theme;
      set_ui_colors(look.theme);
      desktop.friends_page = false;
      settle();
      h.screenshot(shot);
      const float s = width();
      Image img = h.read_pixels();
      // The selection pill of "Личные" in the accent.
      EXPECT_EQ(h.pixel(36, int(kTop + 12 + 4)), accent_color());
      const Rect first_row{81, kTop + 153, s - 10, kTop + 153 + 64};
      if (chats == 0) {
        EXPECT_GT(test::count_pixels(img, {90, first_row.top + 17, 300, first_row.top + 35},
                                     [&](Color c) { return c != h.pixel(85, 300); }),
                  20)
            << "the empty list says so";
      } else {
        // The newest chat is unread or marked: its dot in the accent.
        // (A scroll bar beside 200 rows takes some of the row's width.)
        EXPECT_GT(test::count_pixels(img,
                                     {first_row.right - 30, first_row.top + 40,
                                      first_row.right - 10, first_row.top + 46},
                                     [&](Color c) { return c == accent_color(); }),
                  8);
      }
      if (chats == 200) {
        // The call panel's level bars in the success colour.
        EXPECT_GT(test::count_pixels(img, {94, 754 - 131, 116, 754 - 111},
                                     [&](Color c) { return c == success_color(); }),
                  4);
      }
      desktop.friends_page = true;
      settle();
      h.screenshot(std::string("friends_") + look.name + "_" + std::to_string(chats) + "_chats");
      // "Добавить" is a primary button: the accent.
      const float R = kWindow.x - 24;
      EXPECT_EQ(h.pixel(int(R - 150), int(kTop + 24 + 115)), accent_color());
    }
  }
  EXPECT_FALSE(ended);
}

}  // namespace
}  // namespace lumeko
