// GUI style and fonts: the family lists from whatever font files exist, the
// initial style, the per-frame rewrite only on a change, and the glyphs of the
// program's fixed Russian texts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "gui/context.h"
#include "gui/fonts.h"
#include "gui/style.h"
#include "os/font_files.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;

// A font folder with links to the system fonts, leaving out some files.
class FontFolder {
 public:
  // The process id and a counter make the name unique, so test processes running side by side and
  // several folders in one process do not meet.
  explicit FontFolder(std::vector<std::string> missing) {
    root_ = fs::temp_directory_path() /
            ("lumeko-fonts-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    for (const char* file : {"segoeui.ttf", "seguisb.ttf", "seguisym.ttf", "seguiemj.ttf"}) {
      if (std::find(missing.begin(), missing.end(), file) != missing.end()) continue;
      // Asked with root_, system_font_path tells where the file would lie under this folder. Its
      // parent is created first because the link cannot be made without it.
      const fs::path target = *os::system_font_path(file, root_);
      fs::create_directories(target.parent_path());
      fs::create_symlink(*os::system_font_path(file), target);
    }
    // With every file left out the loop creates nothing, and the "none" case still needs a folder
    // that exists.
    fs::create_directories(root_);
  }
  // remove_all deletes the links themselves and does not follow them, so the system's fonts stay.
  ~FontFolder() { fs::remove_all(root_); }
  const fs::path& path() const { return root_; }

 private:
  static inline int counter_ = 0;
  fs::path root_;
};

using Names = std::vector<std::string>;
const std::string kDefault(kBuiltinFontName);

// The name becomes part of the test's name, where only letters, digits and underscores are
// allowed. The order within the two lists counts, as they are compared element by element.
struct FamilyCase {
  const char* name;
  std::vector<std::string> missing;
  Names proportional, bold;
};

class UiFontFamilies : public ::testing::TestWithParam<FamilyCase> {};

// A missing file drops its own entry and leaves the order of the others: without segoeui.ttf the
// proportional list starts with the built-in font, while the bold list stays whole.
TEST_P(UiFontFamilies, ListsFollowTheFilesPresent) {
  const FamilyCase& c = GetParam();
  FontFolder folder(c.missing);
  GuiContext ctx;
  install_fonts(ctx, folder.path());
  const FontDefinitions& d = font_definitions(ctx);
  EXPECT_EQ(d.families.at("proportional"), c.proportional);
  EXPECT_EQ(d.families.at("bold"), c.bold);
  EXPECT_EQ(d.families.at("monospace"), Names{kDefault});  // left as the toolkit has it
  for (const char* n : {"regular", "bold", "symbol", "emoji"}) {
    const bool listed =
        std::find(c.proportional.begin(), c.proportional.end(), n) != c.proportional.end() ||
        std::find(c.bold.begin(), c.bold.end(), n) != c.bold.end();
    // Font data is there exactly for the fonts that a family lists: neither a name without data
    // nor data that no family uses.
    EXPECT_EQ(d.font_data.contains(n), listed) << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, UiFontFamilies,
                         ::testing::Values(FamilyCase{"all",
                                                      {},
                                                      {"regular", kDefault, "symbol", "emoji"},
                                                      {"bold", kDefault, "symbol", "emoji"}},
                                           FamilyCase{"none",
                                                      {"segoeui.ttf", "seguisb.ttf", "seguisym.ttf",
                                                       "seguiemj.ttf"},
                                                      {kDefault},
                                                      {kDefault}},
                                           FamilyCase{"no_emoji",
                                                      {"seguiemj.ttf"},
                                                      {"regular", kDefault, "symbol"},
                                                      {"bold", kDefault, "symbol"}},
                                           FamilyCase{"no_regular",
                                                      {"segoeui.ttf"},
                                                      {kDefault, "symbol", "emoji"},
                                                      {"bold", kDefault, "symbol", "emoji"}},
                                           FamilyCase{"no_bold_no_symbol",
                                                      {"seguisb.ttf", "seguisym.ttf"},
                                                      {"regular", kDefault, "emoji"},
                                                      {kDefault, "emoji"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UiFonts, RegularAndBoldSitHigherThanSymbolsAndEmoji) {
  GuiContext ctx;
  install_fonts(ctx);
  const FontDefinitions& d = font_definitions(ctx);
  // Uses the system's own fonts, as no folder is given. An assertion and not an expectation,
  // because at() throws on a missing key.
  ASSERT_TRUE(d.font_data.contains("regular"));
  EXPECT_FLOAT_EQ(d.font_data.at("regular").tweak.y_offset_factor, -0.082f);
  EXPECT_FLOAT_EQ(d.font_data.at("bold").tweak.y_offset_factor, -0.082f);
  EXPECT_FLOAT_EQ(d.font_data.at("symbol").tweak.y_offset_factor, 0.0f);
  EXPECT_FLOAT_EQ(d.font_data.at("emoji").tweak.scale, 1.0f);
  EXPECT_EQ(text_font(13, false), (FontChoice{13, "proportional"}));
  EXPECT_EQ(text_font(11.5f, true), (FontChoice{11.5f, "bold"}));
}

// Every character of the program's fixed Russian texts, beside the alphabet.
constexpr const char* kFixedTextCharacters =
    "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя"
    "0123456789 !#%()+,-./:;?@{}«»·×–—•…→−";

TEST(UiFonts, FixedRussianTextsHaveTheirGlyphsInBothFamilies) {
  GuiContext ctx;
  install_fonts(ctx);
  // Glyphs may take some frames to become ready, so the first two frames only ask for them and the
  // third must have them all.
  for (int frame = 0; frame < 3; ++frame) {
    begin_frame(ctx, {1.0 + frame, {400, 300}, 1, {}});
    for (bool bold : {false, true}) {
      const ResolvedFont f = resolve_font(ctx, text_font(14, bold));
      const bool all = want_glyphs(ctx, f, std::string_view(kFixedTextCharacters));
      if (frame == 2) {
        EXPECT_TRUE(all) << (bold ? "bold" : "regular");
      }
    }
    end_frame(ctx);
  }
  // And from the fonts themselves, not a fallback: each is in the family's first fonts.
  for (char32_t c : decode_utf8(kFixedTextCharacters)) {
    if (c == U' ') continue;
    // Either the family's own font or the symbol font will do. The built-in and the emoji font do
    // not count, so a character that only they can draw fails here.
    const bool regular = font_has_glyph(ctx, "regular", c) || font_has_glyph(ctx, "symbol", c);
    const bool bold = font_has_glyph(ctx, "bold", c) || font_has_glyph(ctx, "symbol", c);
    // The failure message names the character by its code in hex, for example 401 for Ё.
    EXPECT_TRUE(regular && bold) << std::hex << unsigned(c);
  }
}

TEST(UiStyle, InitialStyleFromTheDefaultColours) {
  // The colour record belongs to the thread and outlives a test, so it is put back to the defaults
  // before anything is compared with it.
  set_ui_colors(nullptr);
  GuiContext ctx;
  install_fonts(ctx);
  const GuiStyle& s = style(ctx);
  const Visuals& v = s.visuals;
  EXPECT_TRUE(v.dark_mode);
  EXPECT_EQ(v.override_text_color, text_color());
  EXPECT_EQ(v.panel_fill, background_color());
  EXPECT_EQ(v.extreme_bg_color, sidebar_color());
  EXPECT_EQ(v.window_fill, panel_color());
  // The initial style differs from the one a theme gives: the window stroke is still the toolkit's
  // dark one, the rounding is 20 and not 16, and the animation time 0.16 and not 0.17.
  EXPECT_EQ(v.window_stroke, dark_visuals().window_stroke);
  EXPECT_EQ(v.window_rounding, 20);
  EXPECT_EQ(v.menu_rounding, 12);
  EXPECT_EQ(v.widgets.hovered.bg_fill, rgb(0x27, 0x33, 0x46));
  EXPECT_EQ(v.widgets.inactive.bg_stroke.width, 0);
  EXPECT_EQ(v.widgets.noninteractive.bg_stroke, (Stroke{1, divider_color()}));
  // The five widget states differ in colours and strokes but share shape and size, so that a
  // button does not jump when it is hovered or pressed.
  for (const WidgetVisuals* w : {&v.widgets.noninteractive, &v.widgets.inactive, &v.widgets.hovered,
                                 &v.widgets.active, &v.widgets.open}) {
    EXPECT_EQ(w->rounding, 11);
    EXPECT_EQ(w->expansion, 0);
  }
  EXPECT_EQ(v.widgets.active.fg_stroke, (Stroke{1.8f, accent_color()}));
  EXPECT_EQ(v.widgets.open.fg_stroke, (Stroke{1.6f, secondary_text_color()}));
  EXPECT_EQ(s.spacing.item_spacing, (Vec2{9, 8}));
  EXPECT_EQ(s.spacing.button_padding, (Vec2{14, 9}));
  EXPECT_EQ(s.spacing.interact_size, (Vec2{40, 34}));
  EXPECT_EQ(s.spacing.scroll_bar_width, 5);
  EXPECT_EQ(s.body_font, (FontChoice{14, "proportional"}));
  EXPECT_FLOAT_EQ(s.animation_time, 0.16f);
}

class UiThemeStyle : public ::testing::Test {
 protected:
  UiThemeStyle() { install_fonts(ctx); }
  // Without this a light theme would stay in the thread's colour record and reach the tests that
  // follow.
  ~UiThemeStyle() override { set_ui_colors(nullptr); }
  // One frame: colours from the theme, then the style; returns the repaint request.
  std::optional<double> frame(const Theme& t) {
    begin_frame(ctx, {time += 1, {400, 300}, 1, {}});
    // The colours must be set before the style, which takes the accent tint, divider and text
    // colours from the record; the other way round it would show the previous theme.
    set_ui_colors(t);
    apply_theme_style(ctx, t.animation);
    return end_frame(ctx).repaint_after;
  }
  GuiContext ctx;
  double time = 1;
};

TEST_F(UiThemeStyle, RebuiltOnlyWhenTheKeyChanges) {
  Theme dark;
  frame(dark);
  // The first frames may ask for a repaint on account of the fonts. That has to be over before a
  // missing request can prove that the style was left alone.
  frame(dark);  // fonts settle
  EXPECT_EQ(style(ctx).visuals.window_rounding, 16);
  EXPECT_EQ(style(ctx).visuals.widgets.hovered.bg_fill, accent_tint_color());
  // An unchanged key leaves the style alone and asks for no frame.
  style(ctx).visuals.window_rounding = 99;
  EXPECT_FALSE(frame(dark).has_value());
  // The 99 serves as a mark: a rebuild would have put 16 back, as the changed accent does below.
  EXPECT_EQ(style(ctx).visuals.window_rounding, 99);
  // A changed accent rebuilds and asks for one frame.
  Theme other = dark;
  other.accent = {200, 80, 80};
  auto r = frame(other);
  ASSERT_TRUE(r.has_value());
  // A delay of 0 asks for the next frame at once, so that what was drawn in the old style does not
  // stay on the screen.
  EXPECT_EQ(*r, 0.0);
  EXPECT_EQ(style(ctx).visuals.window_rounding, 16);
  EXPECT_FALSE(frame(other).has_value());
}

TEST_F(UiThemeStyle, AnimationSwitchSetsTheAnimationTime) {
  Theme t;
  frame(t);
  EXPECT_FLOAT_EQ(style(ctx).animation_time, 0.17f);
  t.animation = false;
  frame(t);
  EXPECT_FLOAT_EQ(style(ctx).animation_time, 0.0f);
}

TEST_F(UiThemeStyle, WidgetAmountsMoveOverTheAnimationTimeOrAtOnce) {
  Theme t;
  frame(t);
  float amount = 0;
  // Takes its own time step, which frame() does not, and adds it to the fixture's clock, so time
  // never runs backwards. It holds t by reference and so sees the animation switch changed further
  // down.
  auto step = [&](bool target, double dt) {
    begin_frame(ctx, {time += dt, {400, 300}, 1, {}});
    set_ui_colors(t);
    apply_theme_style(ctx, t.animation);
    amount = animate_bool(ctx, 42, target);
    end_frame(ctx);
  };
  // The first call makes widget 42 known as off; the movement is measured from there.
  step(false, 0.01);
  step(true, 0.085);  // half of 0.17 s
  EXPECT_NEAR(amount, 0.5f, 1e-3f);
  // 0.085 + 0.1 = 0.185 s is past the 0.17 s, and the amount stops at exactly 1.
  step(true, 0.1);
  EXPECT_EQ(amount, 1.0f);
  t.animation = false;
  step(false, 0.001);  // the new animation time applies from this frame on
  EXPECT_EQ(amount, 0.0f);
}

TEST_F(UiThemeStyle, LightAndDarkSwitchTogether) {
  Theme dark;
  frame(dark);
  EXPECT_TRUE(style(ctx).visuals.dark_mode);
  // A copy, because the next frame rewrites the style in place.
  const Color dark_text = *style(ctx).visuals.override_text_color;
  Theme light;
  // Only the background makes the theme light: 3 · 244 + 6 · 246 + 250 = 2458, above the threshold
  // of 1451. The accent keeps its default.
  light.bg = {0xF4, 0xF6, 0xFA};
  light.sidebar = {255, 255, 255};
  frame(light);
  const Visuals& v = style(ctx).visuals;
  EXPECT_FALSE(v.dark_mode);
  EXPECT_NE(*v.override_text_color, dark_text);
  EXPECT_EQ(*v.override_text_color, rgb(0x1D, 0x28, 0x3D));
  EXPECT_EQ(v.panel_fill, rgb(0xF4, 0xF6, 0xFA));
  EXPECT_EQ(v.extreme_bg_color, rgb(255, 255, 255));
  EXPECT_EQ(v.window_fill, panel_color());
  // Under a theme the window stroke follows the divider colour, unlike in the initial style.
  EXPECT_EQ(v.window_stroke, (Stroke{1, divider_color()}));
  EXPECT_EQ(v.selection.bg_fill, accent_tint_color());
  EXPECT_EQ(v.widgets.active.bg_fill, accent_tint_color());
}

}  // namespace
}  // namespace lumeko
