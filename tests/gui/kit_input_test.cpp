// Buttons and text fields driven headless: clicks, hover and press amounts over
// the animation time, typing, pasting and deleting Cyrillic and emoji, focus,
// password wiping and inline emoji placeholders.
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "kit/buttons.h"
#include "kit/edit.h"
#include "kit/field.h"
#include "kit/widget.h"
#include "tests/gui/kit_gui_common.h"

namespace lumeko {
namespace {

using kit_test::KitGui;
using kit_test::themed;

using KitInput = KitGui;

// The test writes `pointer_over` and `held`, the page writes the rest. Both flags must be set by
// hand to match the harness pointer before the next frame, or the amounts would be asked for under
// another condition than the button's own. `clicks` adds up over frames, while `hover` and `press`
// hold the last frame's values.
struct ButtonProbe {
  int clicks = 0;
  float hover = 0, press = 0;
  bool pointer_over = false, held = false;
};

// The button's amounts read back under the same identities and conditions.
test::Page button_page(ButtonProbe& probe, bool animation) {
  Theme t = kit_test::dark_theme();
  t.animation = animation;
  // The probe is captured by reference, so it must outlive the page; the theme is copied into the
  // page by `themed`.
  return themed(t, [&probe](GuiContext& ctx) {
    probe.clicks += button(ctx, {100, 100, 260, 140}, "b", "Войти", "", true);
    const WidgetId id = kit::widget_id("b");
    probe.hover = kit::amount(ctx, id, "hover", probe.pointer_over);
    probe.press = kit::amount(ctx, id, "press", probe.held);
  });
}

TEST_F(KitInput, ButtonHoverPressAndClick) {
  test::GuiHarness h({400, 240});
  install_fonts(h.ctx());
  ButtonProbe probe;
  auto page = button_page(probe, true);
  h.move({20, 20});
  h.settle(page);
  // One point inside the left edge at x = 100: accent at rest, but outside the body once that
  // shrinks.
  const Color body = h.pixel(101, 120);
  EXPECT_EQ(body, accent_color());
  EXPECT_EQ(probe.hover, 0);

  probe.pointer_over = true;
  h.move({180, 120});
  // The hover starts in this frame, so the 0.085 s that follow are half of 0.17 s. The next 0.1 s
  // bring the total to 0.185 s, past the end, which is why the amount is then compared with
  // exactly 1.
  h.frame(page);
  h.advance(0.085);
  h.frame(page);
  EXPECT_NEAR(probe.hover, 0.5, 0.05) << "half way through the 0.17 s animation";
  h.advance(0.1);
  h.frame(page);
  EXPECT_EQ(probe.hover, 1);
  EXPECT_TRUE(h.last_output().cursor == CursorShape::PointingHand);

  probe.held = true;
  h.press();
  h.frame(page);
  EXPECT_EQ(probe.clicks, 0) << "a press alone is no click";
  h.advance(0.2);
  h.frame(page);
  EXPECT_EQ(probe.press, 1);
  // The left edge moves from 100 to 101.7, so the sampled pixel at x = 101 is no longer covered by
  // the full body colour.
  EXPECT_NE(h.pixel(101, 120), body) << "the pressed body shrinks by 1.7 points a side";

  probe.held = false;
  h.release();
  h.frame(page);
  EXPECT_EQ(probe.clicks, 1);
  h.frame(page);
  EXPECT_EQ(probe.clicks, 1) << "one click per release";

  // Pressed on the button, released elsewhere: no click.
  h.press();
  h.frame(page);
  // The pointer leaves while the button is still held; (350, 220) lies right of and below the
  // button, which ends at (260, 140).
  h.move({350, 220});
  h.frame(page);
  h.release();
  h.frame(page);
  EXPECT_EQ(probe.clicks, 1);
}

TEST_F(KitInput, WithoutAnimationAmountsJump) {
  test::GuiHarness h({400, 240});
  install_fonts(h.ctx());
  ButtonProbe probe;
  auto page = button_page(probe, false);
  h.move({20, 20});
  h.settle(page);
  probe.pointer_over = true;
  h.move({180, 120});
  // No `advance` call here, unlike in the animated test: with animation off, hover must reach 1
  // without waiting out the 0.17 s.
  h.frame(page);
  h.frame(page);
  EXPECT_EQ(probe.hover, 1);
}

// With neither label nor icon there is nothing to lay out inside the button, yet its rectangle
// must still take the click. No fonts are installed here.
TEST_F(KitInput, EmptyButtonStillClicks) {
  test::GuiHarness h({200, 120});
  int clicks = 0;
  auto page = themed(kit_test::dark_theme(), [&](GuiContext& ctx) {
    clicks += button(ctx, {20, 20, 120, 60}, "empty", "", "", false);
  });
  h.settle(page);
  h.click({70, 40}, page);
  EXPECT_EQ(clicks, 1);
}

// `text_field` edits `text` and `secret` in place. The two responses are overwritten on each
// frame, so a flag such as `submitted` has to be checked before another frame runs.
struct FieldPage {
  std::string text, secret;
  FieldResponse name, pw;
  std::size_t draft_limit = 0;
};

test::Page field_page(FieldPage& f) {
  return themed(kit_test::dark_theme(), [&f](GuiContext& ctx) {
    f.name = text_field(ctx, {20, 20, 380, 66}, "name", f.text, "Имя", "user", false);
    f.pw = text_field(ctx, {20, 90, 380, 136}, "password", f.secret, "Пароль", "lock", true);
  });
}

// Dear ImGui tracks the modifier and the physical Ctrl key separately, so both are sent. The
// closing frame takes in their release; without it, text typed next could still be handled as if
// Ctrl were down.
void with_ctrl(test::GuiHarness& h, int key, const test::Page& page) {
  h.key(ImGuiMod_Ctrl, true);
  h.key(ImGuiKey_LeftCtrl, true);
  h.tap(key, page);
  h.key(ImGuiKey_LeftCtrl, false);
  h.key(ImGuiMod_Ctrl, false);
  h.frame(page);
}

TEST_F(KitInput, TypingDeletingAndMovingKeepEmojiWhole) {
  test::GuiHarness h({400, 160});
  install_fonts(h.ctx());
  FieldPage f;
  auto page = field_page(f);
  h.settle(page);
  h.click({200, 43}, page);
  EXPECT_TRUE(f.name.has_focus);
  h.type("Привет 👍🏽🇷🇺", page);
  EXPECT_EQ(f.text, "Привет 👍🏽🇷🇺");
  // The flag is two code points, so a delete that worked by code point would leave half of it
  // behind.
  h.tap(ImGuiKey_Backspace, page);
  EXPECT_EQ(f.text, "Привет 👍🏽") << "the flag goes whole";
  h.tap(ImGuiKey_LeftArrow, page);
  h.type("ё", page);
  EXPECT_EQ(f.text, "Привет ё👍🏽") << "the cursor stepped over the toned thumb";
  // The caret stands between "ё" and the thumb, so Delete takes the thumb together with its skin
  // tone, again two code points.
  h.tap(ImGuiKey_Delete, page);
  EXPECT_EQ(f.text, "Привет ё");
  h.tap(ImGuiKey_Home, page);
  h.tap(ImGuiKey_Delete, page);
  EXPECT_EQ(f.text, "ривет ё");
  // One undo step brings back only the last deletion, the "П", and not the thumb deleted before
  // it.
  with_ctrl(h, ImGuiKey_Z, page);
  EXPECT_EQ(f.text, "Привет ё");

  // Pasting: cut at the limit of 220 characters.
  with_ctrl(h, ImGuiKey_A, page);
  h.clipboard() = std::string(300 * 2, '\0');
  h.clipboard().clear();
  // 300 letters of two bytes each, 80 more than the field takes. Everything was selected
  // beforehand, so the paste replaces the old text instead of adding to it.
  for (int i = 0; i < 300; ++i)
    h.clipboard() += "ж";
  with_ctrl(h, ImGuiKey_V, page);
  EXPECT_EQ(count_scalars(f.text), 220u);
  // 220 letters at two bytes each make 440 bytes: the limit counts characters, not bytes, and the
  // cut does not split one.
  EXPECT_EQ(f.text.size(), 440u);
  h.type("ы", page);
  EXPECT_EQ(count_scalars(f.text), 220u) << "typing at the limit is refused";
  EXPECT_EQ(f.text.find("ы"), std::string::npos);

  // Copying puts the selection on the clipboard.
  with_ctrl(h, ImGuiKey_A, page);
  // Emptied first, since the clipboard still holds the 300 pasted letters; a match can then only
  // come from the copy.
  h.clipboard().clear();
  with_ctrl(h, ImGuiKey_C, page);
  EXPECT_EQ(h.clipboard(), f.text);
}

TEST_F(KitInput, FocusMovesAndEnterSubmits) {
  test::GuiHarness h({400, 200});
  install_fonts(h.ctx());
  FieldPage f;
  auto page = field_page(f);
  h.settle(page);
  // The outline turns to the accent in the frame of the click itself.
  h.move({200, 43});
  h.frame(page);
  h.press();
  h.frame(page);
  EXPECT_TRUE(f.name.has_focus);
  // x = 20 is the field's left edge and y = 43 its middle height, so this samples the outline away
  // from the corners.
  EXPECT_EQ(h.pixel(20, 43), accent_color());
  h.release();
  h.frame(page);
  h.click({200, 113}, page);
  EXPECT_FALSE(f.name.has_focus);
  EXPECT_TRUE(f.pw.has_focus);
  h.click({200, 180}, page);  // outside every field
  EXPECT_FALSE(f.pw.has_focus);
  h.type("x", page);
  EXPECT_EQ(f.text, "");
  EXPECT_EQ(f.secret, "") << "typing without focus edits nothing";

  h.click({200, 43}, page);
  h.type("a", page);
  // Enter is pressed and followed by a single frame, because `submitted` and `lost_focus` are read
  // from the response of that very frame.
  h.key(ImGuiKey_Enter, true);
  h.frame(page);
  EXPECT_TRUE(f.name.submitted);
  EXPECT_TRUE(f.name.lost_focus);
  h.key(ImGuiKey_Enter, false);
  h.frame(page);
  EXPECT_FALSE(f.name.has_focus);
}

// A quick chord often arrives in one read with the modifier let go before the
// key: "Ctrl down, A down, Ctrl up, A up". The key still counts with its
// modifier, and what is typed next lands after it. (The modifier alone went
// down a frame earlier, as a person's fingers do.)
TEST_F(KitInput, ChordsReadInOneGoKeepTheirModifier) {
  test::GuiHarness h({400, 200});
  install_fonts(h.ctx());
  FieldPage f;
  auto page = field_page(f);
  h.settle(page);
  h.click({200, 43}, page);
  h.type("ab", page);
  // Only the modifier's press gets a frame of its own. The other four events stay queued, and the
  // text the caller adds next queues behind them, so the caller must run frames afterwards for any
  // of it to take effect.
  const auto chord = [&](int mod, int mod_key, int key) {
    h.key(mod, true);
    h.key(mod_key, true);
    h.frame(page);
    h.key(key, true);
    h.key(mod, false);
    h.key(mod_key, false);
    h.key(key, false);
  };
  chord(ImGuiMod_Ctrl, ImGuiKey_LeftCtrl, ImGuiKey_A);
  h.text("new");
  h.settle(page);
  EXPECT_EQ(f.text, "new") << "Ctrl+A selected what was there";

  h.tap(ImGuiKey_Tab, page);
  h.settle(page);
  ASSERT_TRUE(f.pw.has_focus);
  chord(ImGuiMod_Shift, ImGuiKey_LeftShift, ImGuiKey_Tab);
  h.text("x");
  h.settle(page);
  EXPECT_TRUE(f.name.has_focus) << "Shift+Tab went back";
  // Had the Shift been lost, Tab would not have gone back and the "x" could have landed in the
  // password.
  EXPECT_EQ(f.secret, "");
  EXPECT_EQ(f.text, "x") << "arriving by Tab selects, so typing replaces";
}

TEST_F(KitInput, PasswordFieldKeepsNoCopy) {
  test::GuiHarness h({400, 200});
  install_fonts(h.ctx());
  FieldPage f;
  auto page = field_page(f);
  h.settle(page);
  h.click({200, 113}, page);
  h.type("пароль😀", page);
  EXPECT_EQ(f.secret, "пароль😀");
  h.screenshot("kit_password_field");

  // No copy to the clipboard, no history to undo into.
  h.clipboard() = "untouched";
  with_ctrl(h, ImGuiKey_A, page);
  with_ctrl(h, ImGuiKey_C, page);
  with_ctrl(h, ImGuiKey_X, page);
  EXPECT_EQ(h.clipboard(), "untouched");
  // Ctrl+X must not delete either: a cut that only skipped the clipboard would have emptied the
  // field.
  EXPECT_EQ(f.secret, "пароль😀");
  const WidgetId id = f.pw.id;
  // The pointer is kept and read again after the wipe, to see the caret of this same field.
  TextEditState* st = text_entry_state(h.ctx(), id);
  ASSERT_NE(st, nullptr);
  EXPECT_TRUE(st->undo.empty());
  EXPECT_TRUE(st->redo.empty());

  // The toolkit's queue of typed characters is wiped behind us.
  const ImGuiIO& io = ImGui::GetIO();
  const ImWchar* q = io.InputQueueCharacters.Data;
  // The buffer is null until something has been queued. The check runs over the capacity, not the
  // size, because emptying the queue leaves old characters in its storage.
  if (q) {
    EXPECT_TRUE(
        std::all_of(q, q + io.InputQueueCharacters.Capacity, [](ImWchar c) { return c == 0; }));
  }

  // The caller clears the secret after use.
  wipe_text(f.secret);
  // The field needs a frame to see that its text was emptied from outside and to bring the caret
  // back to 0.
  h.frame(page);
  const char* data = f.secret.data();
  // Covers the whole capacity and the terminator, since the size alone would say nothing about
  // bytes left behind a shortened string.
  EXPECT_TRUE(std::all_of(data, data + f.secret.capacity() + 1, [](char c) { return c == 0; }));
  EXPECT_EQ(st->cursor, 0u);
  with_ctrl(h, ImGuiKey_Z, page);
  EXPECT_EQ(f.secret, "") << "undo cannot bring the secret back";
}

// The draft lays catalogue emoji out as transparent placeholders and paints
// the catalogue's pictures over them; editing keeps the emoji's bytes.
TEST_F(KitInput, DraftShowsCatalogueEmojiAsPictures) {
  test::GuiHarness h({500, 120});
  install_fonts(h.ctx());
  std::string draft = "ok 😀 и 👍🏽 🦊";
  auto page = themed(kit_test::dark_theme(), [&](GuiContext& ctx) {
    text_field(ctx, {20, 30, 480, 90}, "draft", draft, "Сообщение", "", false);
  });
  h.settle(page, 60, 0.05);
  h.screenshot("kit_draft_emoji");
  EXPECT_TRUE(kit_test::any_pixel_differs(h, {60, 40, 200, 80}, background_color()));

  h.click({460, 60}, page);
  h.tap(ImGuiKey_End, page);
  h.tap(ImGuiKey_Backspace, page);
  EXPECT_EQ(draft, "ok 😀 и 👍🏽 ");
  // The first of these two takes the space, the second the thumb with its skin tone.
  h.tap(ImGuiKey_Backspace, page);
  h.tap(ImGuiKey_Backspace, page);
  EXPECT_EQ(draft, "ok 😀 и ");
  h.type("👍🏽", page);
  EXPECT_EQ(draft, "ok 😀 и 👍🏽");
  // One step over the thumb and one over the space, so the "x" lands right after "и".
  h.tap(ImGuiKey_LeftArrow, page);
  h.tap(ImGuiKey_LeftArrow, page);
  h.type("x", page);
  EXPECT_EQ(draft, "ok 😀 иx 👍🏽") << "the caret stepped over the picture in one move";
  h.screenshot("kit_draft_emoji_edited");
}

TEST_F(KitInput, DraftAcceptsTwoThousandCharacters) {
  test::GuiHarness h({500, 120});
  install_fonts(h.ctx());
  std::string draft, other;
  // The two calls differ only in id, rectangle and string, and the same paste gives 2000
  // characters in one and 220 in the other. The long limit goes with the id "draft", so renaming
  // it here would break the test.
  auto page = themed(kit_test::dark_theme(), [&](GuiContext& ctx) {
    text_field(ctx, {20, 10, 480, 50}, "draft", draft, "", "", false);
    text_field(ctx, {20, 60, 480, 100}, "other", other, "", "", false);
  });
  h.settle(page);
  std::string many;
  for (int i = 0; i < 2100; ++i)
    many += "я";
  h.clipboard() = many;
  h.click({200, 30}, page);
  with_ctrl(h, ImGuiKey_V, page);
  EXPECT_EQ(count_scalars(draft), 2000u);
  h.click({200, 80}, page);
  with_ctrl(h, ImGuiKey_V, page);
  EXPECT_EQ(count_scalars(other), 220u);
}

}  // namespace
}  // namespace lumeko
