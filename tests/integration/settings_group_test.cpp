// The group management cards against lumeko-test-server: the owner's cards
// drawn offscreen over a session of her own, driven by Tab and Enter, and a
// member's headless session that sees each change the server makes: the
// access switches and a fresh invitation code, a channel added and renamed,
// a muted member, and a ban that removes the member and keeps him out.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "gui/paint.h"
#include "kit/controls.h"
#include "settings/group_pages.h"
#include "settings/view.h"
#include "tests/integration/server_process.h"
#include "tests/support/e2e_client.h"
#include "tests/support/gui_harness.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

using namespace std::chrono_literals;
using namespace lumeko::testing_support;

constexpr Vec2 kScreen{560, 980};
constexpr const char* kRoom = "g:club";

class GroupAgainstServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(folder_.root / "seed.json") << R"([
      {"name": "anna", "password": "anna-password"},
      {"name": "bob", "password": "bob-password"}])";
    server_.emplace(folder_.root / "server",
                    std::vector<std::string>{"--seed", (folder_.root / "seed.json").string()});
    ASSERT_TRUE(server_->ready()) << "no test server";
    anna_.sign_in(server_->endpoint(), "anna", "anna-password");
    bob_.sign_in(server_->endpoint(), "bob", "bob-password");
    ASSERT_TRUE(send_command(anna_.state.connection.outgoing, {{"t", "create"}, {"name", "club"}}));
    ASSERT_TRUE(anna_.frames_until([&] { return room(anna_) && !room(anna_)->invite.empty(); }));
    ASSERT_TRUE(send_command(bob_.state.connection.outgoing,
                             {{"t", "join"}, {"name", "club"}, {"invite", room(anna_)->invite}}));
    ASSERT_TRUE(bob_.frames_until([&] { return room(bob_) != nullptr; }));
    install_fonts(h_.ctx());
    page_ = [this](GuiContext& ctx) {
      poll_server_messages(anna_.state, std::nullopt);
      set_ui_colors(Theme{});
      apply_theme_style(ctx, false);
      fill_rect(window_painter(ctx), {0, 0, kScreen.x, kScreen.y}, 0, background_color());
      const Room* r = room(anna_);
      if (!r) return;
      ImGui::SetCursorScreenPos(ImVec2(20, 20));
      ImGui::BeginChild("cards", ImVec2(520, 940));
      const ModerationContext t{&anna_.state.connection.outgoing, kRoom, r, &error_};
      settings_card(ctx, "access", [&] { group_access_section(ctx, t, "club"); });
      settings_card(ctx, "channel", [&] { channel_section(ctx, t, new_name_); });
      for (const Member& m : r->members)
        if (m.name != "anna")
          settings_card(ctx, m.name, [&] {
            show_member_actions(ctx, m.name, true,
                                std::find(r->mods.begin(), r->mods.end(), m.name) != r->mods.end(),
                                t, pending_);
          });
      ImGui::EndChild();
    };
    h_.settle(page_);
  }
  void TearDown() override {
    if (server_) server_->stop();
  }
  static Room* room(HeadlessClient& c) {
    const ChatTarget* key = find_room_key(c.state, kRoom);
    return key ? find_room(c.state, *key) : nullptr;
  }
  // Tab from the current stop to the n-th (counted from 1), then Enter.
  void activate(int stop) {
    for (; current_ < stop; ++current_)
      h_.tap(ImGuiKey_Tab, page_);
    ASSERT_EQ(current_, stop) << "the focus only moves forward here";
    h_.tap(ImGuiKey_Enter, page_);
    h_.frame(page_);
  }
  // Anna's frames run until the condition holds (bob's session is polled too).
  bool until(const std::function<bool()>& done) {
    return eventually([&] {
      h_.frame(page_);
      poll_server_messages(bob_.state, std::nullopt);
      return done();
    });
  }

  TempFolder folder_;
  std::optional<ServerProcess> server_;
  HeadlessClient anna_, bob_;
  test::GuiHarness h_{kScreen};
  test::Page page_;
  std::string error_, new_name_, pending_;
  int current_ = 0;
};

TEST_F(GroupAgainstServer, TheOwnersChangesReachTheMember) {
  const std::string first_code = room(anna_)->invite;
  // Stops: community 1, private 2, renew 3, revoke 4, copy 5; announce 6,
  // name 7, rename 8; bob: moderator 9, mute 10, kick 11, ban 12, confirm 13.
  activate(1);
  ASSERT_TRUE(until([&] { return room(bob_)->community; })) << "bob did not see the community";
  activate(2);
  ASSERT_TRUE(until([&] { return room(bob_)->is_private; }));
  // A new access mode ends the old code; anna sees the new one.
  ASSERT_TRUE(until([&] { return room(anna_)->invite != first_code; }));
  EXPECT_TRUE(room(bob_)->invite.empty()) << "a member was told the code";

  // A channel added (the group's own request), then renamed from the card.
  ASSERT_TRUE(send_command(anna_.state.connection.outgoing,
                           {{"t", "channel"}, {"room", kRoom}, {"name", "news"}}));
  ASSERT_TRUE(until([&] { return room(bob_)->channels.size() == 2; }));
  activate(6);  // "Публикуют только модераторы"
  ASSERT_TRUE(until([&] {
    const auto& a = room(bob_)->announcements;
    return std::find(a.begin(), a.end(), 0u) != a.end();
  }));
  for (; current_ < 7; ++current_)
    h_.tap(ImGuiKey_Tab, page_);
  h_.type("Объявления", page_);
  activate(8);
  ASSERT_TRUE(until([&] { return room(bob_)->channels.at(0) == "Объявления"; }));
  EXPECT_TRUE(new_name_.empty());

  activate(10);  // mute bob
  ASSERT_TRUE(until([&] { return room(bob_)->restricted; })) << "bob was not muted";
  activate(12);  // arm the ban
  EXPECT_EQ(pending_, "ban:bob");
  activate(13);  // "Подтвердить блокировку"
  ASSERT_TRUE(until([&] { return room(bob_) == nullptr; })) << "bob is still in the group";
  EXPECT_TRUE(until([&] { return room(anna_)->banned == std::vector<std::string>{"bob"}; }));
  EXPECT_TRUE(error_.empty()) << error_;

  // The ban keeps him out, even with the current code.
  bob_.state.notice.reset();
  ASSERT_TRUE(send_command(bob_.state.connection.outgoing,
                           {{"t", "join"}, {"name", "club"}, {"invite", room(anna_)->invite}}));
  ASSERT_TRUE(until([&] { return bob_.state.notice.has_value(); }));
  EXPECT_EQ(room(bob_), nullptr);
  h_.screenshot("settings_group_server_dark");
}

}  // namespace
}  // namespace lumeko
