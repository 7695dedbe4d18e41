// Theme colours: derivation from the theme, derived colours, mixing in single
// precision, the brightness threshold and the contrast search.
#include <gtest/gtest.h>

#include <thread>

#include "ui/ui.h"

namespace lumeko {
namespace {

Theme theme(Rgb bg, Rgb sidebar, Rgb accent) {
  Theme t;
  t.bg = bg;
  t.sidebar = sidebar;
  t.accent = accent;
  return t;
}

constexpr Color hex(std::uint32_t v) {
  return rgb(v >> 16 & 0xFF, v >> 8 & 0xFF, v & 0xFF);
}

TEST(UiColors, DefaultsWithoutTheme) {
  set_ui_colors(nullptr);
  EXPECT_FALSE(is_light_theme());
  EXPECT_EQ(background_color(), hex(0x111724));
  EXPECT_EQ(sidebar_color(), hex(0x0C111B));
  EXPECT_EQ(accent_color(), hex(0x74ADFF));
}

struct Example {
  const char* name;
  Rgb bg, sidebar, accent;
  bool light;
  Color sidebar_out, accent_out, tint, divider, panel, readable;
};

class UiColorsExamples : public ::testing::TestWithParam<Example> {};

TEST_P(UiColorsExamples, DerivedColours) {
  const Example& e = GetParam();
  const Theme t = theme(e.bg, e.sidebar, e.accent);
  set_ui_colors(t);
  EXPECT_EQ(is_light_theme(), e.light);
  EXPECT_EQ(background_color(), to_color(e.bg));
  EXPECT_EQ(sidebar_color(), e.sidebar_out);
  EXPECT_EQ(accent_color(), e.accent_out);
  if (e.tint.a) {
    EXPECT_EQ(accent_tint_color(), e.tint);
  }
  if (e.divider.a) {
    EXPECT_EQ(divider_color(), e.divider);
  }
  if (e.panel.a) {
    EXPECT_EQ(panel_color(), e.panel);
  }
  if (e.readable.a) {
    EXPECT_EQ(readable_accent_color(), e.readable);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Themes, UiColorsExamples,
    ::testing::Values(
        // Nothing is adjusted; the accent reads on the sidebar at once (k = 0).
        Example{"dark_default",
                {17, 23, 36},
                {12, 17, 27},
                {116, 173, 255},
                false,
                hex(0x0C111B),
                hex(0x74ADFF),
                hex(0x273854),
                hex(0x292F3C),
                hex(0x1D2331),
                hex(0x74ADFF)},
        // A bright accent on a bright background is darkened toward #0C162D.
        Example{"light_bright_accent",
                {0xF4, 0xF6, 0xFA},
                {255, 255, 255},
                {116, 173, 255},
                true,
                hex(0xFFFFFF),
                hex(0x42659A),
                hex(0xDBE2ED),
                hex(0xD6D9E0),
                hex(0xFDFEFE),
                {0, 0, 0, 0}},
        // A dark sidebar in a light theme becomes the background with 12 % of it;
        // the readable accent is found at k = 4 toward black.
        Example{"light_dark_sidebar",
                {255, 255, 255},
                {17, 23, 36},
                {0x2F, 0x6F, 0xEB},
                true,
                hex(0xE2E3E5),
                hex(0x2F6FEB),
                {0, 0, 0, 0},
                {0, 0, 0, 0},
                {0, 0, 0, 0},
                hex(0x2659BC)},
        // A dark accent on a dark background is lightened toward white.
        Example{"dark_dark_accent",
                {17, 23, 36},
                {12, 17, 27},
                {0x20, 0x30, 0x60},
                false,
                hex(0x0C111B),
                mix(hex(0x203060), hex(0xFFFFFF), 0.48f),
                {0, 0, 0, 0},
                {0, 0, 0, 0},
                {0, 0, 0, 0},
                {0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UiColors, FixedColoursFollowTheThemeClass) {
  struct Row {
    Color (*get)();
    Color light, dark;
  };
  const Row rows[] = {
      {text_color, hex(0x1D283D), hex(0xEDF2FC)},
      {secondary_text_color, hex(0x384964), hex(0xC6D3E9)},
      {muted_text_color, hex(0x556580), hex(0x96A6C1)},
      {danger_color, hex(0xBC2F4A), hex(0xFF7B88)},
      {success_color, hex(0x047759), hex(0x56D6A7)},
  };
  set_ui_colors(theme({255, 255, 255}, {255, 255, 255}, {0x2F, 0x6F, 0xEB}));
  for (const Row& r : rows)
    EXPECT_EQ(r.get(), r.light);
  set_ui_colors(nullptr);
  for (const Row& r : rows)
    EXPECT_EQ(r.get(), r.dark);
}

TEST(UiColors, BrightnessThresholdIsAt1451) {
  // 3·R + 6·G + B: (0, 241, 5) sums to 1451, (0, 241, 4) to 1450.
  EXPECT_TRUE(is_bright(rgb(0, 241, 5)));
  EXPECT_FALSE(is_bright(rgb(0, 241, 4)));
  set_ui_colors(theme({0, 241, 5}, {0, 241, 5}, {0, 0, 0}));
  EXPECT_TRUE(is_light_theme());
  set_ui_colors(theme({0, 241, 4}, {0, 241, 4}, {255, 255, 255}));
  EXPECT_FALSE(is_light_theme());
}

TEST(UiColors, MixingIsSinglePrecisionOnStoredValues) {
  // With t = 0.14f, 25·(1 − t) + 0.5 is 22 in single precision but
  // 21.99999998… in double precision, which truncates to 21.
  EXPECT_EQ(mix(rgb(25, 0, 0), rgb(0, 0, 0), 0.14f).r, 22);
  const double t = 0.14f;
  EXPECT_EQ(int(25 * (1.0 - t) + 0 * t + 0.5), 21);
  const Color a{10, 20, 30, 40}, b{200, 100, 50, 250};
  EXPECT_EQ(mix(a, b, 0.0f), a);
  EXPECT_EQ(mix(a, b, 1.0f), b);
  EXPECT_EQ(mix(a, b, 0.5f), (Color{105, 60, 40, 145}));  // alpha mixes too
  EXPECT_EQ(mix(kBlack, kWhite, 2.0f), kWhite);           // clamped
  EXPECT_EQ(mix(kWhite, kBlack, 2.0f), (Color{0, 0, 0, 255}));
}

TEST(UiColors, ContrastSearchStopsAtTheFirstCandidateReaching4_5) {
  set_ui_colors(theme({255, 255, 255}, {17, 23, 36}, {0x2F, 0x6F, 0xEB}));
  for (int k = 0; k < 4; ++k)
    EXPECT_FALSE(contrast_step(k).passes) << k;
  const ContrastStep s = contrast_step(4);
  EXPECT_TRUE(s.passes);
  EXPECT_EQ(s.candidate, hex(0x2659BC));
  EXPECT_GE(contrast_ratio(s.candidate, sidebar_color()), 4.5f);
  EXPECT_LT(contrast_ratio(contrast_step(3).candidate, sidebar_color()), 4.5f);
  // Ratio and luminance ends.
  EXPECT_NEAR(contrast_ratio(kBlack, kWhite), 21.0f, 1e-3f);
  EXPECT_NEAR(luminance(kWhite), 1.0f, 1e-5f);
  EXPECT_EQ(luminance(kBlack), 0.0f);
  EXPECT_FLOAT_EQ(linear_channel(10), 10 / 3294.6f);
}

TEST(UiColors, TheLastStepAlwaysReads) {
  // The target itself (k = 20) reads on any sidebar: black from luminance 0.18
  // up, white below. Sweep greys across the switch.
  for (int g = 0; g <= 255; g += 3) {
    const Rgb grey{std::uint8_t(g), std::uint8_t(g), std::uint8_t(g)};
    set_ui_colors(theme(grey, grey, {128, 128, 128}));
    EXPECT_TRUE(contrast_step(20).passes) << g;
    EXPECT_GE(contrast_ratio(readable_accent_color(), sidebar_color()), 4.5f) << g;
  }
}

TEST(UiColors, EachThreadHasItsOwnRecord) {
  set_ui_colors(theme({255, 255, 255}, {255, 255, 255}, {0, 0, 0}));
  bool worker_light = true;
  std::thread([&] { worker_light = is_light_theme(); }).join();
  EXPECT_FALSE(worker_light);
  EXPECT_TRUE(is_light_theme());
  set_ui_colors(nullptr);
}

}  // namespace
}  // namespace lumeko
