#include <gtest/gtest.h>

#include <cmath>

#include "kit/controls_math.h"

namespace lumeko {
namespace {

TEST(Slider, RoundingSendsHalvesAwayFromZero) {
  const std::pair<float, float> cases[] = {
      {-58.5f, -59}, {58.5f, 59}, {2.5f, 3},  {-2.5f, -3}, {0.5f, 1},
      {-0.5f, -1},   {13.6f, 14}, {-0.4f, 0}, {1.49f, 1},
  };
  for (auto [in, out] : cases)
    EXPECT_EQ(round_half_away(in), out) << in;
}

TEST(Slider, ValueUnderThePointer) {
  struct Case {
    float x, left, right, min, max, value;
  };
  const Case cases[] = {
      {-500, 187, 518, 0, 100, 0},    // dragged far past the left end
      {9000, 187, 518, 0, 100, 100},  // far past the right end
      {187, 187, 518, 13, 23, 13},    // exactly at the ends
      {518, 187, 518, 13, 23, 23},     {50, 0, 100, -59, -58, -59},  // -58.5 goes away from zero
      {50, 0, 100, 58, 59, 59},        {25, 0, 100, 0, 10, 3},       // 2.5 rounds up
      {41.5f, 0, 200, -100, 100, -59},  // -58.5 again, reached through the fraction
      {33, 0, 100, 0, 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(slider_value_at(c.x, c.left, c.right, c.min, c.max), c.value)
        << c.x << " on " << c.left << ".." << c.right;
  }
}

// A row of 269 points or less leaves the track no width (187 on the left, 82 on
// the right): the value stays a whole number in range instead of NaN.
TEST(Slider, TrackWithoutWidthNeverDividesByZero) {
  for (float row : {269.0f, 200.0f, 0.0f}) {
    const float left = 187, right = row - 82;
    for (float x : {-10.0f, 150.0f, 187.0f, 186.9f, 300.0f}) {
      const float v = slider_value_at(x, left, right, 8, 85);
      EXPECT_FALSE(std::isnan(v)) << row << " " << x;
      EXPECT_TRUE(v == 8 || v == 85) << row << " " << x << " gave " << v;
    }
  }
  EXPECT_EQ(slider_fraction(5, 5, 5), 0);  // an empty range
  EXPECT_EQ(slider_fraction(120, 0, 100), 1);
  EXPECT_EQ(slider_fraction(-3, 0, 100), 0);
}

TEST(Slider, ArrowKeysStopAtTheBounds) {
  struct Case {
    float v;
    bool left, right;
    float out;
  };
  const Case cases[] = {
      {100, false, true, 100}, {0, true, false, 0},
      {50, true, false, 49},   {50, false, true, 51},
      {50, true, true, 50},    {0, true, true, 1},       // left first, then right
      {100, true, true, 100},  {150, false, true, 100},  // a step toward the range lands in it
      {-7, true, false, 0},    {150, true, false, 149},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(slider_step_keys(c.v, 0, 100, c.left, c.right), c.out)
        << c.v << " " << c.left << c.right;
  }
}

TEST(Slider, ValueBoxText) {
  EXPECT_EQ(slider_value_text(13.6f, " pt"), "14 pt");
  EXPECT_EQ(slider_value_text(-58.5f, "%"), "-59%");
  EXPECT_EQ(slider_value_text(-0.2f, "%"), "0%");
  EXPECT_EQ(slider_value_text(96, ""), "96");
}

TEST(Picker, HexInputTable) {
  struct Case {
    const char* text;
    std::optional<Rgb> colour;
  };
  const Case cases[] = {
      {"#00ff7f", Rgb{0, 255, 127}},
      {"00FF7F", Rgb{0, 255, 127}},
      {"##a1B2c3", Rgb{0xA1, 0xB2, 0xC3}},
      {"#", std::nullopt},
      {"", std::nullopt},
      {"#fff", std::nullopt},      // three digits
      {"#12345", std::nullopt},    // five
      {"#1234567", std::nullopt},  // seven
      {"#12345g", std::nullopt},   // not a digit
      {"#12 456", std::nullopt},
      {"12#456", std::nullopt},  // "#" only counts in front
      {"#00ff7f ", std::nullopt},
      {"0x1234", std::nullopt},
      {"#FFFFFFFF", std::nullopt},  // four bytes
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_hex_input(c.text), c.colour) << c.text;
  EXPECT_EQ(hex_digits({0, 255, 127}), "00FF7F");
  EXPECT_EQ(hex_digits({10, 11, 12}), "0A0B0C");
}

TEST(Picker, HsvOfGreysAndPrimaries) {
  const Hsva white = hsva_from_rgb({255, 255, 255});
  EXPECT_EQ(white.h, 0);
  EXPECT_EQ(white.s, 0);
  EXPECT_NEAR(white.v, 1, 1e-6);
  EXPECT_EQ(hsva_from_rgb({0, 0, 0}), (Hsva{0, 0, 0, 1}));
  const Hsva grey = hsva_from_rgb({128, 128, 128});
  EXPECT_EQ(grey.h, 0);
  EXPECT_EQ(grey.s, 0);
  EXPECT_NEAR(grey.v, 128 / 255.0f, 1e-6);
  EXPECT_NEAR(hsva_from_rgb({0, 255, 0}).h, 1 / 3.0f, 1e-6);
  EXPECT_NEAR(hsva_from_rgb({255, 0, 255}).h, 5 / 6.0f, 1e-6);
  // Hue 1 is hue 0.
  EXPECT_EQ(rgb_from_hsva({1, 1, 1, 1}), (Rgb{255, 0, 0}));
  EXPECT_EQ(rgb_from_hsva({0, 1, 1, 1}), (Rgb{255, 0, 0}));
  EXPECT_EQ(rgb_from_hsva({0, 0, 1, 1}), (Rgb{255, 255, 255}));
  EXPECT_EQ(rgb_from_hsva({0.5f, 1, 0, 1}), (Rgb{0, 0, 0}));
}

TEST(Picker, EveryByteColourSurvivesARoundTrip) {
  int worst = 0;
  for (int r = 0; r < 256; r += 5) {
    for (int g = 0; g < 256; g += 7) {
      for (int b = 0; b < 256; b += 3) {
        const Rgb c{std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)};
        const Rgb back = rgb_from_hsva(hsva_from_rgb(c));
        worst = std::max({worst, std::abs(back.r - r), std::abs(back.g - g), std::abs(back.b - b)});
      }
    }
  }
  EXPECT_EQ(worst, 0);
}

}  // namespace
}  // namespace lumeko
