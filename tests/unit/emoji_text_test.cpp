// Cutting texts into plain runs and catalogue keys, the emoji-only look, and
// the geometry and timing of pack sheets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emoji/emoji.h"

namespace lumeko {
namespace {

// Owns its text, unlike EmojiSegment, so expected and found pieces compare by value. The defaulted
// comparison is what EXPECT_EQ uses on whole vectors: order, text and kind must all agree.
struct Seg {
  std::string text;
  bool emoji;
  bool operator==(const Seg&) const = default;
};

// GoogleTest finds this operator through the argument's type and prints failed pieces as
// plain[...] or emoji[...] instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Seg& s) {
  return os << (s.emoji ? "emoji[" : "plain[") << s.text << "]";
}

// Runs the real catalogue over the text and copies each borrowed piece, so the result stays valid
// after the text is gone.
std::vector<Seg> cut(std::string_view text) {
  std::vector<Seg> out;
  for (const EmojiSegment& s : find_emoji_segments(emoji_catalog(), text))
    out.push_back({std::string(s.text), s.emoji});
  return out;
}

Seg P(std::string t) {
  return {std::move(t), false};
}
Seg E(std::string t) {
  return {std::move(t), true};
}

TEST(EmojiSegments, MixedScriptsSequencesAndFlags) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<Seg> expected;
  };
  // Plain neighbours are expected as one run, and a broken sequence costs only its broken part: a
  // man followed by a lone joiner gives the man as emoji and U+200D as plain text.
  const Case cases[] = {
      {"empty", "", {}},
      {"prose only", "Привет, world", {P("Привет, world")}},
      {"word, blank, emoji", "Привет 😀", {P("Привет "), E("😀")}},
      {"emoji inside Latin and Cyrillic", "ok😀да", {P("ok"), E("😀"), P("да")}},
      {"two in a row", "😀😃", {E("😀"), E("😃")}},
      {"skin tone stays with its hand", "👋🏽!", {E("👋🏽"), P("!")}},
      {"lone skin-tone modifier", "🏽", {E("🏽")}},
      {"ZWJ family is one key",
       "мы 👨‍👩‍👧‍👦 дома",
       {P("мы "), E("👨‍👩‍👧‍👦"), P(" дома")}},
      {"ZWJ with variation selector", "❤️‍🔥", {E("❤️‍🔥")}},
      {"longest key: ten code points",
       "🧑🏻‍❤️‍💋‍🧑🏼",
       {E("🧑🏻‍❤️‍💋‍🧑🏼")}},
      {"ZWJ sequence missing its tail falls back to its parts", "👨‍", {E("👨"), P("\u200D")}},
      {"two flags", "🇷🇺🇫🇷", {E("🇷🇺"), E("🇫🇷")}},
      {"odd regional indicator left plain", "🇷🇺🇫", {E("🇷🇺"), P("🇫")}},
      {"subdivision flag", "🏴󠁧󠁢󠁥󠁮󠁧󠁿", {E("🏴󠁧󠁢󠁥󠁮󠁧󠁿")}},
      {"keycap", "1️⃣2", {E("1️⃣"), P("2")}},
      {"keycap without U+FE0F", "#\u20E3", {E("#\u20E3")}},
      {"digits and signs alone stay plain", "12 # * 3", {P("12 # * 3")}},
      {"alias without U+FE0F", "☺", {E("☺")}},
      {"with U+FE0F", "☺️", {E("☺️")}},
      {"pack item", "\U000F0000 и \U000F2400", {E("\U000F0000"), P(" и "), E("\U000F2400")}},
      {"private-use code point outside every pack", "\U000F01FF", {P("\U000F01FF")}},
      {"malformed bytes stay plain", "\xFF😀\xE2\x98", {P("\xFF"), E("😀"), P("\xE2\x98")}},
      {"line breaks", "😀\n😃", {E("😀"), P("\n"), E("😃")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cut(c.text), c.expected);
  }
}

// The pointer check catches gaps, overlaps and copied text. Empty pieces need their own check,
// because one would sit at the right address and pass.
TEST(EmojiSegments, SegmentsCoverTheTextWithoutGaps) {
  const std::string text =
      "Смотри 👀: 🇷🇺🇫🇷 1️⃣ ☺ и \U000F0001, then "
      "👨‍👩‍👧‍👦👍🏿 "
      "done";
  std::string joined;
  const auto segments = find_emoji_segments(emoji_catalog(), text);
  for (const EmojiSegment& s : segments) {
    EXPECT_FALSE(s.text.empty());
    EXPECT_EQ(s.text.data(), text.data() + joined.size()) << "segments borrow the text in order";
    joined += s.text;
  }
  // Needed besides the pointer check: if the last piece were missing, every earlier address would
  // still be right.
  EXPECT_EQ(joined, text);
}

TEST(EmojiSegments, EmojiOnlyLookAndSides) {
  struct Case {
    const char* what;
    std::string text;
    bool large;
    float font_size;
    float side;
  };
  // The small side is 1.28 times the font size, so 14 gives 17.92 and 10 gives 12.8. The large
  // side is 44 whatever the font size, and needs the flag, at least one emoji, no words and few
  // segments. Blank runs count as segments: three emoji with two blanks make five and stay large,
  // six emoji in a row do not.
  const Case cases[] = {
      {"word and emoji at 14 pt", "Привет 😀", false, 14, 17.92f},
      {"two emoji, large", "😀😀", true, 14, 44},
      {"two emoji, not large", "😀😀", false, 14, 17.92f},
      {"emoji and blanks, large", " 😀 \n😃 ", true, 16, 44},
      {"emoji and a word is not emoji-only", "😀 Привет", true, 14, 17.92f},
      {"five segments", "😀 😀 😀", true, 10, 44},
      {"six emoji stay small", "😀😀😀😀😀😀", true, 10, 12.8f},
      {"blanks only", "   ", true, 10, 12.8f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto segments = find_emoji_segments(emoji_catalog(), c.text);
    EXPECT_FLOAT_EQ(inline_emoji_side(segments, c.font_size, c.large), c.side);
  }
  // The four results fit (side + 3) * 20 / width, with the width raised to at least 10 and the
  // result held within 2..64. For side 44 and width 12 that is 47 * 20 / 12, about 78, so 64; for
  // side 0 and width 100 it is 0.6, so 2.
  EXPECT_FLOAT_EQ(emoji_placeholder_font_size(17.92f, 20.0f), 20.92f);
  EXPECT_FLOAT_EQ(emoji_placeholder_font_size(20, 5), (20 + 3) * 2.0f) << "width floor 10";
  EXPECT_FLOAT_EQ(emoji_placeholder_font_size(44, 12), 64) << "capped";
  EXPECT_FLOAT_EQ(emoji_placeholder_font_size(0, 100), 2) << "floored";
}

TEST(EmojiSheets, LayoutFrameChoiceAndRedrawTiming) {
  struct Layout {
    std::uint64_t frames, columns, rows;
  };
  // The counts sit on both sides of each step: up to seven frames share one row, the eighth opens
  // a second and the fifteenth a third. 46 frames need seven rows, the last one partly filled.
  for (const Layout& l : {Layout{1, 1, 1}, Layout{6, 6, 1}, Layout{7, 7, 1}, Layout{8, 7, 2},
                          Layout{14, 7, 2}, Layout{15, 7, 3}, Layout{46, 7, 7}}) {
    SCOPED_TRACE(l.frames);
    EXPECT_EQ(sheet_layout(l.frames).columns, l.columns);
    EXPECT_EQ(sheet_layout(l.frames).rows, l.rows);
  }

  struct Timing {
    std::uint64_t frames;
    double t;
    bool animate;
    std::uint64_t frame;
    std::optional<float> redraw;
  };
  // Frames advance at 15 per second and the wait is what is left of the current one. At 0.53 s,
  // 0.05 of a tick or about 0.003 s is left, so the floor of 0.008 s applies. A time before the
  // start counts as zero instead of wrapping backwards. A still picture asks for no redraw.
  const Timing timings[] = {
      {46, 1.0, true, 15, 1.0f / 15},    {46, 0.0, true, 0, 1.0f / 15},
      {46, 3.1, true, 0, 0.5f / 15},  // 46.5 ticks: frame 0 again, half a frame left
      {10, 0.5, true, 7, 0.5f / 15},  // 7.5 ticks
      {10, 1.0, true, 5, 1.0f / 15},  // 15 ticks: wraps after 10 frames
      {10, 0.53, true, 7, 0.008f},    // 7.95 ticks: less than the floor left
      {46, 1.0, false, 0, std::nullopt}, {1, 5.0, true, 0, std::nullopt},
      {46, -2.0, true, 0, 1.0f / 15},
  };
  for (const Timing& t : timings) {
    SCOPED_TRACE(testing::Message() << t.frames << " frames at " << t.t);
    const StickerFrame f = sticker_frame_at(t.frames, t.t, t.animate);
    EXPECT_EQ(f.frame, t.frame);
    // Fatal on purpose: the lines below dereference the found value whenever one is expected.
    ASSERT_EQ(f.redraw_after.has_value(), t.redraw.has_value());
    if (t.redraw) {
      EXPECT_NEAR(*f.redraw_after, *t.redraw, 1e-4f);
    }
  }
}

TEST(EmojiSheets, TextureCoordinatesStayHalfATexelInsideTheCell) {
  // A 46-frame sheet of 56-pixel cells: 392 x 392; frame 15 is row 2, column 1.
  const UvRect uv = sheet_frame_uv(46, 15, 392, 392);
  // Half a texel is taken off each side, so linear filtering at the edge does not blend in the
  // neighbouring frame. Here the left edge lands at pixel 56.5 instead of 56.
  EXPECT_FLOAT_EQ(uv.left, 1.0f / 7 + 0.5f / 392);
  EXPECT_FLOAT_EQ(uv.top, 2.0f / 7 + 0.5f / 392);
  EXPECT_FLOAT_EQ(uv.right, 2.0f / 7 - 0.5f / 392);
  EXPECT_FLOAT_EQ(uv.bottom, 3.0f / 7 - 0.5f / 392);
  // Pixel edges of the cell: x 56..112, y 112..168.
  EXPECT_GT(uv.left * 392, 56.0f);
  EXPECT_LT(uv.right * 392, 112.0f);
  // With a single frame the cell is the whole image, and the inset still applies.
  const UvRect single = sheet_frame_uv(1, 0, 160, 160);
  EXPECT_FLOAT_EQ(single.left, 0.5f / 160);
  EXPECT_FLOAT_EQ(single.bottom, 1 - 0.5f / 160);

  EmojiRecord r;
  r.a = 3;
  r.b = 61;
  // The expected edges fit steps of 34 pixels with a one-pixel margin: 3 * 34 + 1 = 103 and 61 *
  // 34 + 1 = 2075, each 32 pixels long, in an image of 62 * 34 = 2108.
  const UvRect atlas = atlas_uv(r, 2108, 2108);
  EXPECT_FLOAT_EQ(atlas.left * 2108, 103);
  EXPECT_FLOAT_EQ(atlas.top * 2108, 2075);
  EXPECT_FLOAT_EQ(atlas.right * 2108, 135);
  EXPECT_FLOAT_EQ(atlas.bottom * 2108, 2107);
}

}  // namespace
}  // namespace lumeko
