// Text layout and font baking with the system fonts: wrapping, the ellipsis
// cut, sizes and characters baked on first use, colour emoji.
#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>

#include "gui/context.h"
#include "gui/fonts.h"
#include "gui/paint.h"
#include "gui/style.h"
#include "gui/text_layout.h"
#include "tests/support/gui_harness.h"
#include "tests/support/test_fonts.h"

namespace lumeko {
namespace {

using test::test_fonts;

constexpr Color kBg = rgb(17, 23, 36);
constexpr Color kText = rgb(237, 242, 252);

class GuiText : public ::testing::Test {
 protected:
  GuiText() : h({420, 160}) { set_fonts(h.ctx(), test_fonts()); }
  test::GuiHarness h;
};

TEST_F(GuiText, RowCutByWidthEndsWithEllipsisAndFits) {
  Galley g;
  auto page = [&](GuiContext& ctx) {
    LayoutJob job;
    job.append("Очень длинная подпись, которая не помещается", {{14}, kText});
    job.wrap = {120, 1, true, "…"};
    g = layout_text(ctx, job);
  };
  h.settle(page);
  ASSERT_EQ(g.rows.size(), 1u);
  EXPECT_TRUE(g.elided);
  EXPECT_EQ(g.text().back(), U'…');
  EXPECT_LE(g.size.x, 120.0f);
  EXPECT_GT(g.size.x, 100.0f);  // cut at the last character that fits, not earlier
}

TEST_F(GuiText, ClippedRowPaintsNothingOutsideItsRectangle) {
  const Rect box{40, 60, 180, 90};
  auto page = [&](GuiContext& ctx) {
    fill_rect(window_painter(ctx), {0, 0, 420, 160}, 0, kBg);
    LayoutJob job;
    job.append("Длинная подпись — шире своего прямоугольника 😀", {{18}, kText});
    job.wrap = {box.width(), 1, true, "…"};
    const Galley g = layout_text(ctx, job);
    // Placed to stick out on the left and at the top: the clip cuts it.
    paint_galley(with_clip(window_painter(ctx), box), {box.left - 10, box.top - 8}, g, kText);
  };
  h.settle(page);
  const Rect ink = test::ink_bounds(h.read_pixels(), kBg);
  ASSERT_FALSE(ink.empty());
  EXPECT_GE(ink.left, box.left);
  EXPECT_GE(ink.top, box.top);
  EXPECT_LE(ink.right, box.right);
  EXPECT_LE(ink.bottom, box.bottom);
}

TEST_F(GuiText, WrapsAtSpacesAndKeepsWordsWhole) {
  Galley g;
  auto page = [&](GuiContext& ctx) {
    LayoutJob job;
    job.append("один два три четыре пять", {{14}, kText});
    job.wrap.max_width = 90;
    g = layout_text(ctx, job);
  };
  h.settle(page);
  ASSERT_GE(g.rows.size(), 2u);
  EXPECT_FALSE(g.elided);
  std::u32string all = g.text();
  EXPECT_EQ(all.find(U"дв\n"), std::u32string::npos);
  for (const auto& r : g.rows)
    EXPECT_LE(r.width, 90.0f + 6.0f);  // a hanging space at most
}

TEST_F(GuiText, TextThatFitsIsWholeAndRunsKeepTheirColours) {
  Galley g;
  auto page = [&](GuiContext& ctx) {
    LayoutJob job;
    job.append("Анна ", {{15, "proportional"}, rgb(255, 0, 0)});
    job.append("пишет", {{15, "proportional"}, std::nullopt});
    job.wrap = {1000, 1, true, "…"};
    g = layout_text(ctx, job);
  };
  h.settle(page);
  EXPECT_FALSE(g.elided);
  EXPECT_EQ(g.text(), U"Анна пишет");
  ASSERT_EQ(g.formats.size(), 2u);
  EXPECT_EQ(g.rows[0].glyphs.front().section, 0u);
  EXPECT_EQ(g.rows[0].glyphs.back().section, 1u);
}

TEST_F(GuiText, NewSizesAndCharactersAreBakedOnceThenReused) {
  auto page = [](GuiContext& ctx) {
    Galley g = layout_line(ctx, "Привет 😀 → −", {17}, kText);
    paint_galley(window_painter(ctx), {10, 10}, g, kText);
  };
  h.settle(page);
  const auto bakes = font_bake_count(h.ctx());
  ResolvedFont f = resolve_font(h.ctx(), {17});
  ASSERT_NE(f.font, nullptr);
  EXPECT_NEAR(f.pixel_size, 17 * 1.362f,
              0.6f);  // em size to line height of Open Sans, whole pixels
  EXPECT_TRUE(want_glyphs(h.ctx(), f, std::string_view("Привет 😀 → −")));
  for (int i = 0; i < 5; ++i)
    h.frame(page);
  EXPECT_EQ(font_bake_count(h.ctx()), bakes);
}

TEST_F(GuiText, CharactersMetLaterAreAddedWithoutRebuildingTheAtlas) {
  std::string shown = "Привет";
  auto page = [&](GuiContext& ctx) {
    fill_rect(window_painter(ctx), {0, 0, 420, 160}, 0, kBg);
    for (float size : {14.0f, 22.0f}) {
      Galley g = layout_line(ctx, shown, {size}, kText);
      paint_galley(window_painter(ctx), {10, size * 3}, g, kText);
    }
  };
  h.settle(page);
  const auto bakes = font_bake_count(h.ctx());
  const auto additions = font_glyph_additions(h.ctx());
  shown = "Привет 🎉 ⌘ 中";  // an emoji, a symbol and a CJK ideograph nothing covers
  h.settle(page);
  EXPECT_EQ(font_bake_count(h.ctx()), bakes);
  EXPECT_EQ(font_glyph_additions(h.ctx()), additions + 1);
  for (float size : {14.0f, 22.0f})
    EXPECT_TRUE(want_glyphs(h.ctx(), resolve_font(h.ctx(), {size}), std::string_view("🎉")));
  // The party popper is drawn in its own colours, at both sizes.
  const Image img = h.read_pixels();
  const int coloured = test::count_pixels(img, {0, 0, 420, 160}, [](Color c) {
    return std::abs(int(c.r) - int(c.b)) > 80 || std::abs(int(c.g) - int(c.b)) > 80;
  });
  EXPECT_GT(coloured, 60);
  h.screenshot("text_added_glyphs");
}

// A size first met once the atlas exists joins it in place, and draws the same
// pixels as when the atlas is built with it: plain text, a colour emoji and a
// character outside the standard ones, at both pixel densities. The frame that
// first meets them shows them already (it is laid out again once they are in).
TEST(GuiTextSizes, ASizeAddedInPlaceDrawsAsABakedOne) {
  const auto page = [](GuiContext& ctx) {
    fill_rect(window_painter(ctx), {0, 0, 420, 160}, 0, kBg);
    paint_galley(window_painter(ctx), {10, 10}, layout_line(ctx, "Привет 😀 Lumeko", {31}, kText),
                 kText);
    paint_galley(window_painter(ctx), {10, 90}, layout_line(ctx, "Выйти из Lumeko", {13}, kText),
                 kText);
  };
  const auto before = [](GuiContext& ctx) {
    paint_galley(window_painter(ctx), {10, 10}, layout_line(ctx, "Вход", {17}, kText), kText);
  };
  for (float ppp : {1.0f, 2.0f}) {
    SCOPED_TRACE(ppp);
    // Built with the sizes: the first bake already holds 31 and 13.
    test::GuiHarness baked({420, 160}, {ppp, kBg});
    set_fonts(baked.ctx(), test_fonts());
    for (float size : {13.0f, 31.0f})
      resolve_font(baked.ctx(), {size});
    baked.settle(page);
    const Image want = baked.read_pixels();

    // Met later: an atlas holding 17 only gets 31 and 13 in place.
    test::GuiHarness later({420, 160}, {ppp, kBg});
    set_fonts(later.ctx(), test_fonts());
    later.settle(before);
    const auto bakes = font_bake_count(later.ctx());
    const auto additions = font_glyph_additions(later.ctx());
    later.frame(page);
    EXPECT_EQ(font_bake_count(later.ctx()), bakes) << "no full bake";
    EXPECT_GT(font_glyph_additions(later.ctx()), additions);
    const Image first = later.read_pixels();
    later.settle(page);
    EXPECT_EQ(font_bake_count(later.ctx()), bakes);
    const Image settled = later.read_pixels();
    ASSERT_EQ(settled.rgba.size(), want.rgba.size());
    EXPECT_TRUE(settled.rgba == want.rgba) << "same pixels as a full bake";
    EXPECT_TRUE(first.rgba == want.rgba) << "the first frame shows no stand-ins";
    const int coloured = test::count_pixels(settled, {0, 0, 420 * ppp, 160 * ppp}, [](Color c) {
      return std::abs(int(c.r) - int(c.b)) > 80 || std::abs(int(c.g) - int(c.b)) > 80;
    });
    EXPECT_GT(coloured, 100) << "the emoji in its colours";
    later.screenshot(ppp == 1 ? "text_size_in_place_1x" : "text_size_in_place_2x");
  }
}

// The toolkit's own widgets: its font holds the standard characters up front,
// and a text noted in another font is complete in the frame that shows it.
TEST_F(GuiText, ToolkitTextsHoldTheirCharactersInTheFirstFrame) {
  h.settle([](GuiContext&) {});
  const ResolvedFont body = resolve_font(h.ctx(), style(h.ctx()).body_font);
  ASSERT_NE(body.font, nullptr);
  for (char32_t c : std::u32string_view(U"AzЖёЇґ€№—«»…"))
    EXPECT_NE(body.font->FindGlyphNoFallback(ImWchar(c)), nullptr) << std::uint32_t(c);
  ImFont* shown = nullptr;
  h.frame([&](GuiContext& ctx) {
    shown = resolve_font(ctx, {23}).font;
    ImGui::PushFont(shown);
    note_toolkit_text("Ёжик ő");
    ImGui::TextUnformatted("Ёжик ő");
    ImGui::PopFont();
  });
  ASSERT_NE(shown, nullptr);
  for (char32_t c : std::u32string_view(U"Ёжикő"))
    EXPECT_NE(shown->FindGlyphNoFallback(ImWchar(c)), nullptr) << std::uint32_t(c);
}

TEST_F(GuiText, ColourEmojiKeepsItsColoursUnderAnyTextColour) {
  auto page = [](GuiContext& ctx) {
    fill_rect(window_painter(ctx), {0, 0, 420, 160}, 0, kBg);
    Galley g = layout_line(ctx, "😀", {40}, rgb(0, 0, 255));
    paint_galley(window_painter(ctx), {20, 20}, g, kText);
  };
  h.settle(page);
  // The grinning face is yellow: strong red and green, little blue.
  const Image img = h.read_pixels();
  int yellow = 0;
  for (std::size_t i = 0; i < img.rgba.size(); i += 4)
    yellow += img.rgba[i] > 200 && img.rgba[i + 1] > 150 && img.rgba[i + 2] < 100;
  EXPECT_GT(yellow, 300);
  h.screenshot("text_emoji");
}

TEST_F(GuiText, InvisibleCharactersTakeNoRoom) {
  Galley shown, plain;
  auto page = [&](GuiContext& ctx) {
    shown = layout_line(ctx, "\u2764\uFE0F a\u200Db\u00AD\x01", {14});
    plain = layout_line(ctx, "\u2764 ab", {14});
  };
  h.settle(page);
  EXPECT_EQ(shown.text(), U"\u2764 ab");
  EXPECT_FLOAT_EQ(shown.size.x, plain.size.x);
}

TEST_F(GuiText, TypedEmojiSurviveTheToolkitTextEntry) {
  // Characters past U+FFFF must not be split or replaced in a text field.
  std::string field;
  auto page = [&](GuiContext& ctx) {
    ImGui::SetCursorPos(ImVec2(10, 10));
    ImGui::PushFont(resolve_font(ctx, {16}).font);
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s", field.c_str());
    if (ImGui::InputText("##f", buf, sizeof buf)) field = buf;
    ImGui::PopFont();
  };
  h.settle(page);
  h.click({60, 20}, page);
  h.type("Ёж 😀🦊", page);
  EXPECT_EQ(field, "Ёж 😀🦊");
  h.tap(ImGuiKey_Backspace, page);
  EXPECT_EQ(field, "Ёж 😀");  // one character, all four bytes
  h.settle(page);
  h.screenshot("text_entry_emoji");
}

TEST_F(GuiText, BrokenUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(decode_utf8("a\xff"
                        "b"),
            U"a\uFFFDb");
  EXPECT_EQ(decode_utf8("\xd0"), U"\uFFFD");                      // cut short
  EXPECT_EQ(decode_utf8("\xc0\xaf"), U"\uFFFD\uFFFD");            // overlong
  EXPECT_EQ(decode_utf8("\xed\xa0\x80"), U"\uFFFD\uFFFD\uFFFD");  // surrogate
  EXPECT_EQ(decode_utf8("Ёж😀"), U"Ёж😀");
}

}  // namespace
}  // namespace lumeko
