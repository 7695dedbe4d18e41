// Settings controls, the colour picker, the incoming-call card and the profile
// header driven headless. Screenshots: <build>/screenshots/kit_controls_*,
// kit_call_card_*, kit_profile_header_*.
#include <imgui_internal.h>

#include <cmath>
#include <string>
#include <vector>

#include "gui/text_layout.h"
#include "kit/buttons.h"
#include "kit/controls.h"
#include "kit/widget.h"
#include "tests/gui/kit_gui_common.h"

namespace lumeko {
namespace {

using kit_test::KitGui;
using kit_test::themed;

using KitControls = KitGui;

// Lays `body` out in an area of the given width whose top left is (x, y).
void in_area(const char* id, float x, float y, float w, float h,
             const std::function<void()>& body) {
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  ImGui::BeginChild(id, ImVec2(w, h), ImGuiChildFlags_None, ImGuiWindowFlags_NoScrollbar);
  body();
  ImGui::EndChild();
}

struct SliderCase {
  float minimum, maximum, start;
};

// Track of a 501-point row at x = 20: from 207 to 439, centre line y = 37
// (the toolkit takes the pointer at whole points; 323 is the exact middle).
constexpr float kTrackLeft = 207, kTrackRight = 439, kRowY = 37;

TEST_F(KitControls, SliderDragsPastTheEndsAndRounds) {
  test::GuiHarness h({600, 120});
  install_fonts(h.ctx());
  float value = 50;
  float lo = 0, hi = 100;
  auto page = themed(kit_test::dark_theme(), [&](GuiContext&) {
    in_area("row", 20, 20, 501, 40,
            [&] { slider_row(*current_context(), "Громкость", value, lo, hi, "%"); });
  });
  h.settle(page);
  h.drag({300, kRowY}, {1500, kRowY}, page);
  EXPECT_EQ(value, 100) << "past the right end";
  h.release();
  h.frame(page);
  h.drag({300, kRowY}, {-800, kRowY}, page);
  EXPECT_EQ(value, 0) << "past the left end";
  h.release();
  h.frame(page);
  h.click({kTrackLeft + 0.25f * (kTrackRight - kTrackLeft), kRowY}, page);
  EXPECT_EQ(value, 25) << "a click jumps to the rounded value there";
  EXPECT_EQ(value, std::round(value));

  // Negative halves round away from zero: -58.5 gives -59.
  lo = -59, hi = -58;
  h.click({(kTrackLeft + kTrackRight) / 2, kRowY}, page);
  EXPECT_EQ(value, -59);
  lo = 58, hi = 59;
  h.click({(kTrackLeft + kTrackRight) / 2, kRowY}, page);
  EXPECT_EQ(value, 59);
  h.screenshot("kit_controls_slider");
}

TEST_F(KitControls, SliderArrowKeysStopAtTheBounds) {
  test::GuiHarness h({600, 120});
  install_fonts(h.ctx());
  float value = 50;
  auto page = themed(kit_test::dark_theme(), [&](GuiContext& ctx) {
    in_area("row", 20, 20, 501, 40, [&] { slider_row(ctx, "Размер", value, 13, 23, " пт"); });
  });
  h.settle(page);
  h.click({kTrackRight + 20, kRowY}, page);  // right of the track: not on it
  EXPECT_EQ(value, 50) << "outside the track nothing changes";
  h.click({kTrackRight - 1, kRowY}, page);
  EXPECT_EQ(value, 23);
  h.tap(ImGuiKey_RightArrow, page);
  EXPECT_EQ(value, 23);
  h.tap(ImGuiKey_LeftArrow, page);
  EXPECT_EQ(value, 22);
  h.click({kTrackLeft, kRowY}, page);
  EXPECT_EQ(value, 13);
  h.tap(ImGuiKey_LeftArrow, page);
  EXPECT_EQ(value, 13);
  h.tap(ImGuiKey_RightArrow, page);
  EXPECT_EQ(value, 14);
  // Without focus the keys do nothing.
  h.click({560, 100}, page);
  h.tap(ImGuiKey_RightArrow, page);
  EXPECT_EQ(value, 14);
}

// A row of 269 points or less has no track left: nothing divides by zero and
// the value is never NaN.
TEST_F(KitControls, NarrowSliderRowNeverDividesByZero) {
  for (float width : {269.0f, 250.0f, 120.0f}) {
    test::GuiHarness h({600, 120});
    install_fonts(h.ctx());
    float value = 40;
    auto page = themed(kit_test::dark_theme(), [&](GuiContext& ctx) {
      in_area("row", 20, 20, width, 40, [&] { slider_row(ctx, "Узко", value, 0, 100, "%"); });
    });
    h.settle(page);
    for (float x : {30.0f, 206.0f, 207.0f, 208.0f, 280.0f}) {
      h.click({x, kRowY}, page);
      h.drag({x, kRowY}, {x + 40, kRowY}, page);
      h.release();
      h.frame(page);
      EXPECT_FALSE(std::isnan(value)) << width << " " << x;
      EXPECT_GE(value, 0);
      EXPECT_LE(value, 100);
    }
    h.screenshot("kit_controls_narrow_slider");
  }
}

TEST_F(KitControls, ToggleFlipsInTheSameFrame) {
  for (bool animation : {true, false}) {
    test::GuiHarness h({500, 100});
    install_fonts(h.ctx());
    bool value = false, returned = false, value_at_return = false;
    float knob = -1;
    Theme t = kit_test::dark_theme();
    t.animation = animation;
    auto page = themed(t, [&](GuiContext& ctx) {
      in_area("row", 20, 20, 400, 40, [&] {
        returned = toggle_row(ctx, value, "Звуки уведомлений");
        value_at_return = value;
        knob = kit::amount(ctx, kit::widget_id("Звуки уведомлений"), "switch", value);
      });
    });
    h.settle(page);
    h.move({200, 36});
    h.frame(page);
    h.press();
    h.frame(page);
    EXPECT_FALSE(returned);
    h.release();
    h.frame(page);
    EXPECT_TRUE(returned);
    EXPECT_TRUE(value_at_return) << "flipped before the call returned";
    if (animation) {
      EXPECT_LT(knob, 1) << "the knob starts sliding";
      h.advance(0.2);
      h.frame(page);
    }
    EXPECT_EQ(knob, 1);
    h.frame(page);
    EXPECT_FALSE(returned);
    EXPECT_TRUE(value);
  }
}

TEST_F(KitControls, SegmentedControlReportsClicks) {
  test::GuiHarness h({500, 100});
  install_fonts(h.ctx());
  std::size_t selected = 1;
  std::optional<std::size_t> clicked;
  float highlight = -1;
  const std::string_view labels[] = {"Точки", "Крестики", "Штрихи"};
  auto page = themed(kit_test::dark_theme(), [&](GuiContext& ctx) {
    in_area("row", 20, 20, 400, 50, [&] {
      clicked = segmented_control(ctx, labels, selected);
      highlight = kit::animate_value(ctx, kit::derived_id(kit::widget_id(labels[0]), "highlight"),
                                     float(selected));
    });
  });
  h.settle(page);
  // Segment width (400 - 8) / 3; segment 1 spans 24 + 130.67 .. 24 + 261.33.
  h.click({24 + 196, 41}, page);
  EXPECT_EQ(clicked, std::optional<std::size_t>(1)) << "the selected segment still reports";
  h.click({24 + 330, 41}, page);
  EXPECT_EQ(clicked, std::optional<std::size_t>(2));
  h.frame(page);
  EXPECT_FALSE(clicked.has_value());
  // A new selection slides the highlight over the animation time.
  EXPECT_EQ(highlight, 1);
  selected = 2;
  h.frame(page);
  h.advance(0.085);
  h.frame(page);
  EXPECT_NEAR(highlight, 1.5, 0.05);
  h.advance(0.1);
  h.frame(page);
  EXPECT_EQ(highlight, 2);
}

struct ComboPage {
  std::string selected;
  std::vector<std::string> devices{"Микрофон USB", "Гарнитура Bluetooth"};
  bool open = false;
};

test::Page combo_page(ComboPage& c) {
  return themed(kit_test::dark_theme(), [&c](GuiContext& ctx) {
    in_area("combo", 20, 20, 400, 60, [&] {
      device_combo(ctx, "mic", c.selected, c.devices);
      c.open = device_combo_open(ctx, "mic");
    });
  });
}

// Row 20..64; the list's entries are 38 high, 8 apart, below 64 + 4 + 7.
constexpr float entry_y(int i) {
  return 64 + 4 + 7 + i * 46.0f + 19;
}

TEST_F(KitControls, ComboOpensPicksAndClosesOnItsRow) {
  test::GuiHarness h({500, 320});
  install_fonts(h.ctx());
  ComboPage c;
  auto page = combo_page(c);
  h.settle(page);
  EXPECT_FALSE(c.open);
  h.click({200, 42}, page);
  h.frame(page);
  EXPECT_TRUE(c.open);
  h.screenshot("kit_controls_combo_open");

  // Clicking the row again closes it, and the outside rule does not reopen it.
  h.click({200, 42}, page);
  EXPECT_FALSE(c.open);
  h.frame(page);
  h.frame(page);
  EXPECT_FALSE(c.open);

  // Pick the second device.
  h.click({200, 42}, page);
  h.frame(page);
  h.click({200, entry_y(2)}, page);
  h.frame(page);
  EXPECT_EQ(c.selected, "Гарнитура Bluetooth");
  EXPECT_FALSE(c.open);

  // The default entry writes the empty text.
  h.click({200, 42}, page);
  h.frame(page);
  h.click({200, entry_y(0)}, page);
  EXPECT_EQ(c.selected, "");

  // A click outside closes the list.
  h.click({200, 42}, page);
  h.frame(page);
  EXPECT_TRUE(c.open);
  h.click({480, 300}, page);
  EXPECT_FALSE(c.open);
}

// A list longer than its 202-point box scrolls and shows a scroll bar at its
// right edge, beside the entries rather than over them; the wheel and Tab
// bring the last entry into view.
TEST_F(KitControls, LongDeviceListScrollsWithABar) {
  test::GuiHarness h({500, 400});
  install_fonts(h.ctx());
  ComboPage c;
  c.devices.clear();
  for (int i = 1; i <= 9; ++i)
    c.devices.push_back("Микрофон " + std::to_string(i));
  auto page = combo_page(c);
  h.settle(page);
  h.click({200, 42}, page);
  h.settle(page);
  ASSERT_TRUE(c.open);
  h.screenshot("kit_controls_combo_long");
  // The list's frame: 20..420 wide, from 68 down by 202 + 14; the bar lies
  // inside its right edge (clear of the rounded corners here).
  const Rect bar{405, 68 + 16, 418, 68 + 200};
  const Color panel = panel_color();
  const Image img = h.read_pixels();
  EXPECT_GT(test::count_pixels(img, bar, [&](Color px) { return px != panel; }), 150)
      << "no scroll bar";
  // The selected default entry's fill stops short of the bar.
  const Color selected = test::pixel_of(img, 200, int(entry_y(0)));
  EXPECT_NE(selected, panel);
  EXPECT_EQ(test::pixel_of(img, int(bar.left) + 2, int(entry_y(0))), panel);

  // The wheel scrolls to the end, where the last entry can be picked.
  h.move({200, 200});
  h.frame(page);
  h.wheel({0, -20});
  h.settle(page);
  h.click({200, 68 + 7 + 202 - 19}, page);
  EXPECT_EQ(c.selected, "Микрофон 9");
  EXPECT_FALSE(c.open);
}

struct PickerPage {
  ColorPickerState state;
  Rgb accent{0x74, 0xAD, 0xFF}, bg{0x11, 0x17, 0x24};
};

test::Page picker_page(PickerPage& pp, const Theme& theme = kit_test::dark_theme()) {
  return themed(theme, [&pp](GuiContext& ctx) {
    in_area("picker", 20, 20, 560, 240, [&] {
      const ImVec2 o = ImGui::GetCursorScreenPos();
      color_swatch(pp.state, ctx, Rect::from_size({o.x, o.y}, {180, 51}), "Акцент", 0, pp.accent);
      color_swatch(pp.state, ctx, Rect::from_size({o.x + 190, o.y}, {180, 51}), "Фон", 1, pp.bg);
      kit::take_rect({10, 51});
      if (pp.state.open) {
        Rgb& c = pp.state.slot == 0 ? pp.accent : pp.bg;
        color_picker(pp.state, ctx, c);
      }
    });
  });
}

// The picker of a 560-point area sits at y = 20 + 51 + 8 = 79: hex input from
// (393, 175) to (554, 219), field from (24, 84) to (393, 196).
constexpr Vec2 kHexInput{460, 197};

void type_code(test::GuiHarness& h, const std::string& code, const test::Page& page) {
  h.click(kHexInput, page);
  h.key(ImGuiMod_Ctrl, true);
  h.tap(ImGuiKey_A, page);
  h.key(ImGuiMod_Ctrl, false);
  h.tap(ImGuiKey_Delete, page);
  h.type(code, page);
}

TEST_F(KitControls, PickerHexInputTable) {
  test::GuiHarness h({600, 280});
  install_fonts(h.ctx());
  PickerPage pp;
  auto page = picker_page(pp);
  h.settle(page);
  h.click({100, 45}, page);
  ASSERT_TRUE(pp.state.open);
  EXPECT_EQ(pp.state.hex, "74ADFF");
  h.screenshot("kit_controls_picker");

  struct Case {
    const char* typed;
    Rgb colour;       // after typing, starting from #74ADFF
    const char* hex;  // the text as shown
  };
  const Case cases[] = {
      {"#00ff7f", {0, 255, 127}, "#00ff7f"},      {"#10A0f0", {0x10, 0xA0, 0xF0}, "#10A0f0"},
      {"##10A0f", {0x74, 0xAD, 0xFF}, "##10A0f"}, {"#fff", {0x74, 0xAD, 0xFF}, "#fff"},
      {"12345", {0x74, 0xAD, 0xFF}, "12345"},     {"#12345g", {0x74, 0xAD, 0xFF}, "#12345g"},
      {"#00FF7F1", {0, 255, 127}, "#00FF7F"},  // the eighth character is refused
  };
  for (const auto& c : cases) {
    pp.accent = {0x74, 0xAD, 0xFF};
    type_code(h, c.typed, page);
    EXPECT_EQ(pp.accent, c.colour) << c.typed;
    EXPECT_EQ(pp.state.hex, c.hex) << c.typed;
  }

  // Closing and reopening through the swatch shows upper-case digits.
  type_code(h, "#00ff7f", page);
  h.click({100, 45}, page);
  EXPECT_FALSE(pp.state.open);
  h.click({100, 45}, page);
  EXPECT_TRUE(pp.state.open);
  EXPECT_EQ(pp.state.hex, "00FF7F");

  // The copy button copies "#" and upper-case digits.
  h.clipboard().clear();
  h.click({554 - 31 + 14, 175 + 5 + 17}, page);
  EXPECT_EQ(h.clipboard(), "#00FF7F");

  // Another swatch moves the open picker to its colour in one click.
  h.click({290, 45}, page);
  EXPECT_TRUE(pp.state.open);
  EXPECT_EQ(pp.state.slot, 1u);
  EXPECT_EQ(pp.state.hex, "111724");
}

TEST_F(KitControls, PickerDragsClampToTheField) {
  test::GuiHarness h({600, 280});
  install_fonts(h.ctx());
  PickerPage pp;
  pp.accent = {255, 255, 255};
  auto page = picker_page(pp);
  h.settle(page);
  h.click({100, 45}, page);
  EXPECT_EQ(pp.state.hsva.h, 0);
  EXPECT_EQ(pp.state.hsva.s, 0);
  EXPECT_NEAR(pp.state.hsva.v, 1, 1e-6);
  // Above the field's top and left of its left edge: value 1, saturation 0.
  h.drag({200, 150}, {-40, -40}, page);
  EXPECT_EQ(pp.state.hsva.v, 1);
  EXPECT_EQ(pp.state.hsva.s, 0);
  h.release();
  h.frame(page);
  // Hue dragged past the right end of the bar: hue 1, the same colour as 0.
  h.drag({200, 79 + 139}, {2000, 79 + 139}, page);
  EXPECT_EQ(pp.state.hsva.h, 1);
  h.release();
  h.frame(page);
  // A full-strength pick: right edge of the field at its top.
  h.drag({200, 150}, {500, 60}, page);
  h.release();
  h.frame(page);
  EXPECT_EQ(pp.accent, (Rgb{255, 0, 0}));
  EXPECT_EQ(pp.state.hex, "FF0000");
}

void show_cards(const Theme& theme, const char* call_shot, const char* header_shot) {
  {
    test::GuiHarness h({460, 380});
    install_fonts(h.ctx());
    Card card;
    card.color = {255, 145, 194};
    CallCardResult got;
    auto page = themed(theme, [&](GuiContext& ctx) {
      in_area("card", 14, 20, 432, 350, [&] {
        got =
            incoming_call_card(ctx, 0.4f, &card, "anna", "Анна Петрова", "Микрофон включён", false);
      });
    });
    h.settle(page);
    h.screenshot(call_shot);
    // The card is 416 wide (460 - 32, clamped), centred buttons at cx -/+ 64.
    const float cx = 14 + 416 / 2.0f, by = 20 + 293;
    // Each round button in its colour, its icon in the content colour that
    // contrasts with it: dark on the dark theme's bright danger and success
    // colours, light on the light theme's dark ones.
    for (const auto& [x, fill] : {std::pair{cx - 64, danger_color()}, {cx + 64, success_color()}}) {
      const Rect icon = Rect::from_center({x, by}, {26, 26});
      EXPECT_EQ(h.pixel(int(x) - 19, int(by)), fill);
      const Color content = content_color_on(fill);
      const Color other = is_bright(fill) ? rgb(0xF8, 0xFB, 0xFF) : rgb(0x0D, 0x17, 0x29);
      EXPECT_EQ(content, is_light_theme() ? rgb(0xF8, 0xFB, 0xFF) : rgb(0x0D, 0x17, 0x29));
      EXPECT_GT(kit_test::pixels_near(h, icon, content), 15) << "no icon in the content colour";
      EXPECT_EQ(kit_test::pixels_near(h, icon, other, 20), 0) << "an icon that does not contrast";
      EXPECT_GT(contrast_ratio(content, fill), contrast_ratio(other, fill))
          << "the icon takes the less readable of the two content colours";
    }
    h.click({cx - 64, by}, page);
    EXPECT_TRUE(got.declined);
    EXPECT_FALSE(got.answered);
    h.click({cx + 64, by}, page);
    EXPECT_FALSE(got.declined);
    EXPECT_TRUE(got.answered);
  }
  {
    test::GuiHarness h({460, 260});
    install_fonts(h.ctx());
    Card card;
    card.display = "Анна Петрова";
    card.status = "Рисую лисиц";
    card.mood = "Отошёл";
    card.color = {0x8E, 0x7A, 0xFF};
    card.emoji_status = "🦊";
    auto page = themed(theme, [&](GuiContext& ctx) {
      in_area("header", 80, 20, 300, 200, [&] { profile_header(ctx, card, "anna"); });
    });
    h.settle(page, 60, 0.05);
    h.screenshot(header_shot);
    // 300 wide: 172 high with a 100-point cover.
    EXPECT_TRUE(kit_test::any_pixel_differs(h, {82, 20 + 160, 378, 20 + 170}, background_color()));
    EXPECT_FALSE(kit_test::any_pixel_differs(h, {80, 20 + 174, 380, 20 + 200}, background_color()));
  }
}

TEST_F(KitControls, CardsDark) {
  show_cards(kit_test::dark_theme(), "kit_call_card_dark", "kit_profile_header_dark");
}
TEST_F(KitControls, CardsLight) {
  show_cards(kit_test::light_theme(), "kit_call_card_light", "kit_profile_header_light");
}

TEST_F(KitControls, CallCardWidthFollowsTheWindow) {
  for (auto [window, width] :
       {std::pair{300.0f, 320.0f}, std::pair{500.0f, 416.0f}, std::pair{400.0f, 368.0f}}) {
    test::GuiHarness h({window, 360});
    install_fonts(h.ctx());
    float taken = 0;
    auto page = themed(kit_test::dark_theme(), [&](GuiContext& ctx) {
      in_area("card", 0, 0, 600, 350, [&] {
        incoming_call_card(ctx, 0, nullptr, "ivan", "Иван", "Звонит", true);
        const ImGuiWindow* w = ImGui::GetCurrentWindow();
        taken = w->DC.CursorMaxPos.x - w->DC.CursorStartPos.x;
      });
    });
    h.settle(page);
    EXPECT_EQ(taken, width) << window;
  }
}

void controls_page(GuiContext& ctx, float& volume, bool& on, std::string& note, std::string& name) {
  in_area("controls", 20, 20, 560, 520, [&] {
    section_title(ctx, "Звук");
    hint_text(ctx, "Настройки применяются сразу.");
    slider_row(ctx, "Громкость", volume, 0, 100, "%");
    toggle_row(ctx, on, "Подавление шума");
    const std::string_view shapes[] = {"Точки", "Крестики", "Штрихи"};
    segmented_control(ctx, shapes, 1);
    input_row(ctx, "display", name, "Отображаемое имя", 28, false);
    input_row(ctx, "bio", note, "О себе", 200, true);
    row_button(ctx, "Экспорт темы", "download", 260);
    row_button(ctx, "Очень длинная подпись кнопки, которая не помещается", "", 260);
    std::string device;
    device_combo(ctx, "headset", device, std::vector<std::string>{});
  });
}

// A settings page worked by the keyboard alone: Tab visits every row in the
// order it is drawn (the segments one by one, the open list's entries right
// after its row) and wraps; Shift+Tab goes back; Enter and Space work the
// focused control, the arrows move the focused slider, typing goes into the
// focused input row; a control reached by Tab wears the focus ring.
struct KeyboardPage {
  bool list_open = false;
  float volume = 50;
  bool noise = false;
  std::size_t shape = 0;
  std::string name;
  int exports = 0;
  std::string device;
  std::vector<std::string> devices{"Микрофон USB", "Гарнитура Bluetooth"};
};

test::Page keyboard_page(KeyboardPage& k) {
  return themed(kit_test::dark_theme(), [&k](GuiContext& ctx) {
    // An area with a margin of 8 points, room for the rings around its rows.
    ImGui::SetCursorScreenPos(ImVec2(12, 12));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 8));
    ImGui::BeginChild("rows", ImVec2(576, 576), ImGuiChildFlags_AlwaysUseWindowPadding,
                      ImGuiWindowFlags_NoScrollbar);
    {
      slider_row(ctx, "Громкость", k.volume, 0, 100, "%");
      toggle_row(ctx, k.noise, "Подавление шума");
      const std::string_view shapes[] = {"Точки", "Крестики", "Штрихи"};
      if (auto i = segmented_control(ctx, shapes, k.shape)) k.shape = *i;
      input_row(ctx, "display", k.name, "Отображаемое имя", 28, false);
      k.exports += row_button(ctx, "Экспорт темы", "download", 260);
      device_combo(ctx, "mic", k.device, k.devices);
      k.list_open = device_combo_open(ctx, "mic");
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
  });
}

TEST_F(KitControls, KeyboardWorksTheSettingsRows) {
  test::GuiHarness h({600, 600});
  install_fonts(h.ctx());
  KeyboardPage k;
  auto page = keyboard_page(k);
  h.move({590, 590});
  h.settle(page);
  const auto tab = [&](bool back = false) {
    if (back) h.key(ImGuiMod_Shift, true);
    h.tap(ImGuiKey_Tab, page);
    if (back) h.key(ImGuiMod_Shift, false);
    h.settle(page);
  };
  const auto press = [&](ImGuiKey key) {
    h.tap(key, page);
    h.settle(page);
  };
  // Rows 560 wide from (20, 20), 8 apart: slider 20..54 (track 207..498),
  // switch 62..94, segments 102..144, input 152..194, button 202..238, combo
  // 246..290.
  tab();  // the slider: the arrows move it
  press(ImGuiKey_RightArrow);
  press(ImGuiKey_RightArrow);
  EXPECT_EQ(k.volume, 52);
  const float knob_x = 207 + 0.52f * (498 - 207);
  EXPECT_EQ(h.pixel(int(knob_x), 37 - 16), accent_color()) << "no ring around the knob";
  tab();  // the switch
  press(ImGuiKey_Space);
  EXPECT_TRUE(k.noise);
  EXPECT_EQ(k.volume, 52) << "Space is the switch's, not the slider's";
  tab();  // segment 0
  tab();  // segment 1
  tab();  // segment 2
  press(ImGuiKey_Enter);
  EXPECT_EQ(k.shape, 2u);
  h.screenshot("kit_controls_keyboard_segment");
  tab();  // the input row: typing goes in, Space too
  h.type("Анна Лис", page);
  EXPECT_EQ(k.name, "Анна Лис");
  EXPECT_TRUE(k.noise) << "the typed blank did not flip the switch";
  tab();  // the row button
  EXPECT_EQ(h.pixel(20 - 2, 220), accent_color()) << "no ring around the row button";
  press(ImGuiKey_Enter);
  press(ImGuiKey_Space);
  EXPECT_EQ(k.exports, 2);
  // The combo: Enter opens the list, Tab walks its entries, Enter picks one
  // and closes it, and the focus is back on the row.
  tab();
  press(ImGuiKey_Enter);
  ASSERT_TRUE(k.list_open);
  tab();  // the default entry
  tab();  // "Микрофон USB"
  tab();  // "Гарнитура Bluetooth"
  h.screenshot("kit_controls_keyboard_list");
  press(ImGuiKey_Enter);
  EXPECT_EQ(k.device, "Гарнитура Bluetooth");
  EXPECT_FALSE(k.list_open);
  EXPECT_EQ(h.pixel(20 - 2, 268), accent_color()) << "the focus is back on the combo row";
  // Past the last row Tab wraps to the slider; Shift+Tab goes back to the combo.
  tab();
  press(ImGuiKey_LeftArrow);
  EXPECT_EQ(k.volume, 51);
  tab(true);
  press(ImGuiKey_Space);
  EXPECT_TRUE(k.list_open);
  // A click on the row closes the list and keeps the focus there, without the
  // ring; Shift+Tab from it goes to the row button.
  h.click({200, 268}, page);
  EXPECT_FALSE(k.list_open);
  EXPECT_NE(h.pixel(20 - 2, 268), accent_color()) << "a pointer press shows no ring";
  tab(true);
  press(ImGuiKey_Enter);
  EXPECT_EQ(k.exports, 3);
}

// The settings rows in both themes, checked for what they show: the slider
// filled in the accent up to its value and its value box, the switch that is
// on, the selected segment's highlight and accent label, the input rows'
// texts, the row buttons' bodies and icon, and the default device name; every
// text reads on the surface under it.
TEST_F(KitControls, ControlsPageInBothThemes) {
  for (const auto& [theme, shot] : {std::pair{kit_test::dark_theme(), "kit_controls_dark"},
                                    std::pair{kit_test::light_theme(), "kit_controls_light"}}) {
    SCOPED_TRACE(shot);
    test::GuiHarness h({600, 560});
    install_fonts(h.ctx());
    float volume = 72;
    bool on = true;
    std::string note = "Люблю горы и лис.\nВторая строка", name = "Анна";
    auto page = themed(theme, [&](GuiContext& ctx) { controls_page(ctx, volume, on, note, name); });
    h.move({590, 550});
    h.settle(page);
    h.screenshot(shot);
    using kit_test::pixels_near;

    // Where the rows fall: title and hint, then each row 8 points below the
    // one before (the area is 560 wide from (20, 20)).
    const ImGuiStyle& st = ImGui::GetStyle();
    const float gap = st.ItemSpacing.y;
    const float title_h = layout_line(h.ctx(), "Звук", text_font(15, true)).size.y;
    const float hint_h = layout_line(h.ctx(), "Н", text_font(13, false)).size.y;
    const float slider_top = 20 + title_h + gap + hint_h + gap;
    const float toggle_top = slider_top + 34 + gap, seg_top = toggle_top + 32 + gap;
    const float name_top = seg_top + 42 + gap, bio_top = name_top + 42 + gap;
    const float button_top = bio_top + 86 + gap, combo_top = button_top + 2 * (36 + gap);

    EXPECT_GT(pixels_near(h, {20, 20, 200, 20 + title_h}, text_color(), 30), 20) << "title";
    EXPECT_GT(
        pixels_near(h, {20, 20 + title_h + gap, 300, slider_top - gap}, muted_text_color(), 30), 20)
        << "hint";

    // Slider: the bar from 207 to 498 filled in the accent up to 72 %.
    const float cy = slider_top + 17, fill_end = 207 + 0.72f * (498 - 207);
    EXPECT_EQ(h.pixel(240, int(cy)), accent_color());
    EXPECT_EQ(h.pixel(int(fill_end) + 30, int(cy)), divider_color());
    EXPECT_GT(pixels_near(h, {516, slider_top + 2, 580, slider_top + 32}, text_color(), 30), 10)
        << "the value box shows the value";
    EXPECT_GT(pixels_near(h, {20, slider_top, 200, slider_top + 34}, secondary_text_color(), 30),
              10)
        << "the slider's label";

    // Switch on: its track in the accent, the white knob at the right end.
    const float tc = toggle_top + 16;
    EXPECT_EQ(h.pixel(580 - 40, int(tc)), accent_color());
    EXPECT_EQ(h.pixel(580 - 12, int(tc)), kWhite);

    // Segment 1 of 3 is selected: highlighted, its label in the accent.
    const float seg_w = (560 - 8) / 3.0f;
    const Rect seg1{24 + seg_w, seg_top + 4, 24 + 2 * seg_w, seg_top + 38};
    EXPECT_EQ(h.pixel(int(seg1.left) + 6, int(seg1.center().y)), accent_tint_color());
    EXPECT_EQ(h.pixel(int(seg1.left - seg_w) + 6, int(seg1.center().y)), sidebar_color());
    EXPECT_GT(pixels_near(h, seg1.shrink(4), accent_color(), 30), 20);

    // The input rows show their text in the text colour on the row frame.
    EXPECT_GT(pixels_near(h, {33, name_top, 300, name_top + 42}, text_color(), 30), 20);
    EXPECT_GT(pixels_near(h, {33, bio_top + 9, 300, bio_top + 45}, text_color(), 30), 20);
    EXPECT_GE(contrast_ratio(text_color(), sidebar_color()), 4.5);

    // Row buttons: the body in the divider colour, the icon in the accent, the
    // label in the text colour.
    EXPECT_EQ(h.pixel(24, int(button_top) + 18), divider_color());
    EXPECT_GT(pixels_near(h, {20, button_top, 280, button_top + 36}, accent_color(), 30), 10)
        << "the row button's icon";
    EXPECT_GT(pixels_near(h, {20, button_top, 280, button_top + 36}, text_color(), 30), 20);
    EXPECT_GE(contrast_ratio(text_color(), divider_color()), 4.5) << "the label on the body";

    // The device row names the default device.
    EXPECT_GT(pixels_near(h, {64, combo_top, 536, combo_top + 44}, text_color(), 30), 40);
    EXPECT_GT(pixels_near(h, {20, combo_top, 64, combo_top + 44}, accent_color(), 30), 10)
        << "the device row's icon";
  }
}

// A label wider than the button minus 14 points starts 7 points from the left
// edge and is cut 5 points before the right edge.
TEST_F(KitControls, LongRowButtonLabelKeepsItsMargins) {
  test::GuiHarness h({400, 100});
  install_fonts(h.ctx());
  auto page = themed(kit_test::dark_theme(), [&](GuiContext& ctx) {
    in_area("row", 20, 20, 300, 60, [&] {
      row_button(ctx, "Очень длинная подпись кнопки, которая не помещается", "", 260);
    });
  });
  h.move({390, 90});
  h.settle(page);
  h.screenshot("kit_controls_long_row_button");
  const Color body = divider_color();
  for (int y = 33; y < 44; ++y) {  // clear of the rounded corners
    for (int x : {22, 26, 276, 278})
      EXPECT_EQ(h.pixel(x, y), body) << x << "," << y;
  }
  EXPECT_TRUE(kit_test::any_pixel_differs(h, {27, 30, 40, 46}, body));
  EXPECT_TRUE(kit_test::any_pixel_differs(h, {262, 30, 275, 46}, body));
}

TEST_F(KitControls, InputRowEditsInPlace) {
  test::GuiHarness h({600, 260});
  install_fonts(h.ctx());
  std::string one, many;
  auto page = themed(kit_test::dark_theme(), [&](GuiContext& ctx) {
    in_area("rows", 20, 20, 500, 200, [&] {
      input_row(ctx, "one", one, "Одна строка", 5, false);
      input_row(ctx, "many", many, "Несколько строк", 50, true);
    });
  });
  h.settle(page);
  h.click({200, 41}, page);
  h.type("лисица", page);
  EXPECT_EQ(one, "лисиц") << "at most 5 characters";
  h.click({200, 20 + 42 + 8 + 43}, page);
  h.type("а", page);
  h.tap(ImGuiKey_Enter, page);
  h.type("б", page);
  EXPECT_EQ(many, "а\nб");
  // Up and Down move between rows, also past the three visible ones.
  for (const char* line : {"\nвв", "\nгг", "\nдд"}) {
    h.tap(ImGuiKey_Enter, page);
    h.type(line + 1, page);
  }
  EXPECT_EQ(many, "а\nб\nвв\nгг\nдд");
  h.tap(ImGuiKey_UpArrow, page);
  h.tap(ImGuiKey_UpArrow, page);
  h.type("!", page);
  EXPECT_EQ(many, "а\nб\nвв!\nгг\nдд");
  h.tap(ImGuiKey_DownArrow, page);
  h.tap(ImGuiKey_End, page);
  h.type("?", page);
  EXPECT_EQ(many, "а\nб\nвв!\nгг?\nдд");
  h.screenshot("kit_controls_multiline");
}

}  // namespace
}  // namespace lumeko
