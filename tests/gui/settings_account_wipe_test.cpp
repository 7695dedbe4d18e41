// The account section leaves no copy of a password in freed memory: the
// current and the new password are typed into the page's fields one key at a
// time, the change is sent with the keyboard, and the section is left; every
// heap block released meanwhile is searched for either password.
#include <gtest/gtest.h>
#include <imgui.h>
#include <sodium.h>

#include <chrono>
#include <string>
#include <string_view>

#include "gui/paint.h"
#include "settings/view.h"
#include "tests/support/gui_harness.h"
#include "tests/support/heap_scan.h"
#include "tests/support/session_fixture.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

using namespace std::chrono_literals;
using testing_support::TempFolder;
using testing_support::TestClient;
namespace scan = testing_support::heap_scan;

constexpr char kOld[] = "Old-secret-pass-5521";
constexpr char kNew[] = "New-secret-pass-7730";
static_assert(sizeof kOld == sizeof kNew);
constexpr Vec2 kScreen{1136, 754};

TEST(AccountWipe, APasswordChangeLeavesNoCopyInFreedMemory) {
  test::GuiHarness h(kScreen);
  install_fonts(h.ctx());
  TempFolder folder;
  TestClient client("anna", folder);
  client.apply({{"t", "privacy"},
                {"remaining", 86400},
                {"mail_enabled", true},
                {"factor", false},
                {"email", ""},
                {"blocked", nlohmann::json::array()}});
  SettingsView view = new_settings_view(client.state, kAccountSection);
  const test::Page page = [&](GuiContext& ctx) {
    set_ui_colors(view.theme);
    apply_theme_style(ctx, false);
    fill_rect(window_painter(ctx), {0, 0, kScreen.x, kScreen.y}, 0, accent_color());
    (void)show_settings(view, ctx, client.state);
  };
  for (int i = 0; i < 10; ++i) {
    client.clock->advance(50ms);
    h.advance(0.05);
    h.frame(page);
  }
  client.take_sent();
  const auto type_secret = [&](std::string_view secret) {
    for (char c : secret) {
      h.text(std::string(1, c));  // one key at a time, as a keyboard does
      h.frame(page);
    }
  };
  // Also without the first character: emptying a string writes its first
  // byte and leaves the rest.
  for (const char* secret : {kOld, kNew}) {
    scan::watch(secret, sizeof kOld - 1);
    scan::watch(secret + 1, sizeof kOld - 2);
  }
  scan::start();
  // The mail card's address field, then Tab to the password card's fields
  // (address, password, "Получить письмо", then current, new, repeat, button).
  h.click({104 + 500, 24 + 179}, page);
  for (int i = 0; i < 3; ++i)
    h.tap(ImGuiKey_Tab, page);
  type_secret(kOld);
  h.tap(ImGuiKey_Tab, page);
  type_secret(kNew);
  h.tap(ImGuiKey_Tab, page);
  type_secret(kNew);
  h.tap(ImGuiKey_Tab, page);
  h.tap(ImGuiKey_Enter, page);
  h.frame(page);

  // The request went out with both passwords; it is wiped here as the
  // connection wipes it once written.
  std::optional<WireItem> item;
  ASSERT_EQ(client.sent.try_take(item), TakeStatus::item);
  std::string& text = std::get<std::string>(*item);
  const bool carried = text.find(kOld) != std::string::npos &&
                       text.find(kNew) != std::string::npos &&
                       text.find("\"action\":\"password\"") != std::string::npos;
  sodium_memzero(text.data(), text.capacity());
  item.reset();
  EXPECT_TRUE(carried) << "the change did not carry both passwords";
  ASSERT_TRUE(view.security.pending);

  client.apply({{"t", "account"}, {"action", "password"}});
  for (int i = 0; i < 5; ++i)
    h.frame(page);
  switch_settings_section(view, client.state, kProfileSection);
  h.frame(page);
  EXPECT_EQ(scan::stop(), 0) << "a released block held a password";
}

}  // namespace
}  // namespace lumeko
