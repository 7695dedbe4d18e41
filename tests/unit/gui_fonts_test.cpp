// The font atlas without a renderer: sizes and characters met after the first
// bake join it in place, and what a renderer holding the atlas receives (the
// whole image, then patches) gives the same glyphs as an atlas built with them.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "gui/context.h"
#include "gui/fonts.h"
#include "gui/paint.h"
#include "gui/text_layout.h"
#include "tests/support/test_fonts.h"

namespace lumeko {
namespace {

using test::system_font;
using test::test_fonts;

constexpr Color kText = rgb(237, 242, 252);

struct Line {
  std::string text;
  float size;
};

// Frames until the fonts hold what the lines need.
void show(GuiContext& ctx, const std::vector<Line>& lines, double& time) {
  for (int i = 0; i < 4; ++i) {
    FrameInput in;
    in.time = time += 0.05;
    in.screen_size = {600, 300};
    in.pixels_per_point = 1;
    run_frame(ctx, in, [&](GuiContext& c) {
      float y = 0;
      for (const Line& l : lines) {
        paint_galley(window_painter(c), {0, y}, layout_line(c, l.text, {l.size}, kText), kText);
        y += l.size * 2;
      }
    });
  }
}

// The atlas as a renderer holds it: the whole image it took, with the patches
// that came after laid over it.
struct HeldAtlas {
  Image image;
  std::uint64_t version = 0;
  void take(GuiContext& ctx) {
    FontAtlasUpdate u = take_font_atlas_update(ctx, version);
    if (u.whole) image = std::move(*u.whole);
    for (const FontAtlasPatch& p : u.patches) {
      ASSERT_LE(p.x + p.image.width, image.width);
      ASSERT_LE(p.y + p.image.height, image.height);
      for (int row = 0; row < p.image.height; ++row)
        std::copy_n(p.image.rgba.data() + std::size_t(row) * p.image.width * 4, p.image.width * 4,
                    image.rgba.data() + (std::size_t(p.y + row) * image.width + p.x) * 4);
    }
    version = u.version;
  }
};

// A glyph's pixels in an atlas image, at its texture coordinates.
std::vector<std::uint8_t> glyph_pixels(const Image& atlas, const ImFontGlyph& g) {
  const int x0 = int(std::lround(g.U0 * atlas.width)), y0 = int(std::lround(g.V0 * atlas.height));
  const int x1 = int(std::lround(g.U1 * atlas.width)), y1 = int(std::lround(g.V1 * atlas.height));
  std::vector<std::uint8_t> out;
  for (int y = y0; y < y1; ++y)
    out.insert(out.end(), atlas.rgba.begin() + (std::ptrdiff_t(y) * atlas.width + x0) * 4,
               atlas.rgba.begin() + (std::ptrdiff_t(y) * atlas.width + x1) * 4);
  return out;
}

TEST(GuiFonts, SizesAndCharactersMetLaterMatchAnAtlasBuiltWithThem) {
  if (!system_font("segoeui.ttf")) GTEST_SKIP() << "no system font";
  const std::vector<Line> first{{"Вход", 17}};
  const std::vector<Line> later{{"Вход и выход 😀", 17}, {"Привет 😀 Lumeko…?", 31}, {"ёж.", 9.5f}};
  double time = 0;

  GuiContext grown;
  set_fonts(grown, test_fonts());
  show(grown, first, time);
  HeldAtlas held;
  held.take(grown);  // the renderer takes the atlas: the context lets go of its pixels
  ASSERT_GT(held.image.width, 0);
  EXPECT_TRUE(font_atlas_image(grown).rgba.empty()) << "one copy of the atlas";
  const auto bakes = font_bake_count(grown);
  show(grown, later, time);
  EXPECT_EQ(font_bake_count(grown), bakes) << "new sizes and characters need no full bake";
  EXPECT_GT(font_glyph_additions(grown), 0u);
  held.take(grown);

  GuiContext built;
  set_fonts(built, test_fonts());
  for (const Line& l : later)
    resolve_font(built, {l.size});
  show(built, later, time);
  EXPECT_EQ(font_bake_count(built), 1u);
  HeldAtlas reference;
  reference.take(built);

  for (const Line& l : later) {
    SCOPED_TRACE(l.text);
    const ResolvedFont a = resolve_font(grown, {l.size}), b = resolve_font(built, {l.size});
    ASSERT_NE(a.font, nullptr);
    ASSERT_NE(b.font, nullptr);
    EXPECT_EQ(a.font->FontSize, b.font->FontSize);
    EXPECT_EQ(a.font->Ascent, b.font->Ascent);
    for (char32_t c : decode_utf8(l.text)) {
      const ImFontGlyph* ga = a.font->FindGlyphNoFallback(ImWchar(c));
      const ImFontGlyph* gb = b.font->FindGlyphNoFallback(ImWchar(c));
      ASSERT_NE(ga, nullptr) << std::uint32_t(c);
      ASSERT_NE(gb, nullptr) << std::uint32_t(c);
      EXPECT_EQ(ga->Colored, gb->Colored) << std::uint32_t(c);
      EXPECT_EQ(ga->X0, gb->X0) << std::uint32_t(c);
      EXPECT_EQ(ga->Y0, gb->Y0) << std::uint32_t(c);
      EXPECT_EQ(ga->X1, gb->X1) << std::uint32_t(c);
      EXPECT_EQ(ga->Y1, gb->Y1) << std::uint32_t(c);
      EXPECT_EQ(ga->AdvanceX, gb->AdvanceX) << std::uint32_t(c);
      EXPECT_TRUE(glyph_pixels(held.image, *ga) == glyph_pixels(reference.image, *gb))
          << "pixels of U+" << std::hex << std::uint32_t(c);
    }
  }
}

// Every family a screen draws with gets the characters its texts meet, also
// after the renderer took the atlas: the proportional and the bold family
// (system fonts first) and the monospace family, which is the toolkit's
// built-in font alone (the contact-verification codes).
TEST(GuiFonts, EveryFamilyGetsTheCharactersItsTextsMeet) {
  if (!system_font("segoeui.ttf")) GTEST_SKIP() << "no system font";
  struct Case {
    std::string family;
    std::string text;
    float size;
  };
  const Case cases[] = {
      {std::string(kProportionalFamily), "Код 7F3A · ёж №5 «—»", 15},
      {"bold", "Код 7F3A · ёж №5 «—»", 17},
      {std::string(kMonospaceFamily), "0123456789ABCDEF 7F3A9C0B", 13},
      {std::string(kMonospaceFamily), "E3B0C442 98FC1C14", 21.5f},
  };
  FontDefinitions defs = test_fonts();
  defs.font_data["bold"] = {system_font("seguisb.ttf"), 0, {1, -0.082f, 0, 0}};
  defs.families["bold"] = {"bold", std::string(kBuiltinFontName), "symbol", "emoji"};
  GuiContext ctx;
  set_fonts(ctx, defs);
  double time = 0;
  show(ctx, {{"Вход", 17}}, time);
  HeldAtlas held;
  held.take(ctx);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family + " " + c.text);
    for (int i = 0; i < 4; ++i) {
      FrameInput in;
      in.time = time += 0.05;
      in.screen_size = {600, 300};
      in.pixels_per_point = 1;
      run_frame(ctx, in, [&](GuiContext& g) {
        paint_galley(window_painter(g), {0, 0}, layout_line(g, c.text, {c.size, c.family}, kText),
                     kText);
      });
      held.take(ctx);
    }
    const ResolvedFont f = resolve_font(ctx, {c.size, c.family});
    ASSERT_NE(f.font, nullptr);
    for (char32_t ch : decode_utf8(c.text)) {
      const ImFontGlyph* g = f.font->FindGlyphNoFallback(ImWchar(ch));
      ASSERT_NE(g, nullptr) << "U+" << std::hex << std::uint32_t(ch);
      if (ch == U' ') continue;
      // The renderer's copy holds the glyph's pixels.
      const std::vector<std::uint8_t> px = glyph_pixels(held.image, *g);
      bool inked = false;
      for (std::size_t k = 3; k < px.size(); k += 4)
        inked = inked || px[k] > 0;
      EXPECT_TRUE(inked) << "U+" << std::hex << std::uint32_t(ch);
    }
  }
}

// Texts full of characters no font has fill the bound on characters looked
// for; a standard letter met after that still appears.
TEST(GuiFonts, StandardCharactersAppearAfterManyUnknownOnes) {
  if (!system_font("segoeui.ttf")) GTEST_SKIP() << "no system font";
  GuiContext ctx;
  set_fonts(ctx, test_fonts());
  double time = 0;
  show(ctx, {{"Вход", 17}}, time);
  std::u32string unknown;
  for (char32_t c = 0x4E00; c < 0x4E00 + 5000; ++c)  // ideographs the test fonts lack
    unknown.push_back(c);
  want_glyphs(ctx, resolve_font(ctx, {17}), unknown);
  show(ctx, {{"ёжик", 17}}, time);
  const ResolvedFont f = resolve_font(ctx, {17});
  for (char32_t c : std::u32string_view(U"ёжик"))
    EXPECT_NE(f.font->FindGlyphNoFallback(ImWchar(c)), nullptr) << std::uint32_t(c);
}

}  // namespace
}  // namespace lumeko
