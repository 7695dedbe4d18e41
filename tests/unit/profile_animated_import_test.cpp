/*
 * Checks the path from an animated GIF, APNG or WebP to the sprite sheet text stored for an avatar
 * or a banner. Fixture builders make the source files in memory; import_animated_frames turns them
 * into frames of one size at a fixed rate, and the avatar and banner imports pack such frames into
 * one sheet image behind a prefix with the frame count. Separate tests cover timing, canvas
 * limits, error texts and the steps by which a sheet is shrunk to its budget. A last test feeds in
 * damaged files from a fixed random sequence, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include "profile/animated_import.h"
#include "records/encoding.h"
#include "tests/unit/profile_fixtures.h"

namespace lumeko {
namespace {

using namespace fixtures;

// Which source frame each output frame shows, by its centre colour.
std::vector<int> frame_sources(const std::vector<RgbaImage>& out, const Animation& a) {
  std::vector<int> ids;
  for (const auto& f : out) {
    const std::size_t centre = (std::size_t{f.height / 2} * f.width + f.width / 2) * 4;
    int id = -1;
    for (std::size_t k = 0; k < a.frames.size(); ++k)
      if (std::equal(f.pixels.begin() + static_cast<long>(centre),
                     f.pixels.begin() + static_cast<long>(centre) + 3, a.frames[k].pixels.begin()))
        id = static_cast<int>(k);
    ids.push_back(id);
  }
  return ids;
}

TEST(AnimatedImport, TenFramesOf100MsGiveTwelveAvatarFrames) {
  const Animation a = colour_frames(100, 100, 10, 100);
  auto frames = import_animated_frames(make_gif(a), 88, 88, 12);
  ASSERT_TRUE(frames) << frames.error();
  // Output i shows the source frame on screen at i * 1000 / 12 ms. Outputs 0 and 1 fall at 0 and
  // 83 ms, both in frame 0; outputs 6 and 7 fall at 500 and 583 ms, both in frame 5. One second of
  // source gives exactly 12 outputs.
  EXPECT_EQ(frame_sources(*frames, a), (std::vector<int>{0, 0, 1, 2, 3, 4, 5, 5, 6, 7, 8, 9}));
  // The sheet: 8 x 2 cells of 88 pixels, 704 x 176.
  auto value = import_animated_avatar(make_gif(a));
  ASSERT_TRUE(value) << value.error();
  ASSERT_TRUE(value->starts_with("ani:12:"));
  // Skips the seven characters of "ani:12:"; the rest is the sheet image in base64.
  const auto sheet = from_base64(std::string_view(*value).substr(7));
  ASSERT_TRUE(sheet);
  EXPECT_LE(sheet->size(), kAvatarSheetBudget);
  const auto sides = read_image_size(*sheet);
  ASSERT_TRUE(sides);
  EXPECT_EQ(sides->width, 704u);
  EXPECT_EQ(sides->height, 176u);
  // Cells past the last frame stay transparent black.
  const auto decoded = decode_image_limited(*sheet, 704);
  ASSERT_TRUE(decoded);
  // Twelve frames fill 12 of the 16 cells. This pixel lies in the last cell: row 100 is within the
  // second row of cells (88 to 175), and column 7 * 88 + 40 = 656 within the eighth column. The
  // byte read below is its alpha.
  const std::size_t last_cell = (std::size_t{100} * 704 + 7 * 88 + 40) * 4;
  EXPECT_EQ(decoded->pixels[last_cell + 3], 0);
}

TEST(AnimatedImport, GifApngAndWebpFormsGiveEqualFrames) {
  Animation a = colour_frames(120, 90, 7, 130);
  // Uneven delays make the three readers agree on timing as well as on pixels. They are multiples
  // of 10 ms because GIF stores delays in hundredths of a second.
  a.delays_ms[2] = 400;
  a.delays_ms[5] = 20;
  auto gif = import_animated_frames(make_gif(a), 88, 88, 12);
  auto apng = import_animated_frames(make_apng(a), 88, 88, 12);
  auto webp = import_animated_frames(make_webp_animation(a), 88, 88, 12);
  ASSERT_TRUE(gif) << gif.error();
  ASSERT_TRUE(apng) << apng.error();
  ASSERT_TRUE(webp) << webp.error();
  EXPECT_EQ(gif->size(), apng->size());
  EXPECT_EQ(gif->size(), webp->size());
  EXPECT_TRUE(*gif == *apng);
  EXPECT_TRUE(*gif == *webp);
}

// A source delay is held between 20 and 1500 ms, the total is cut at 5 seconds, and the number of
// outputs is rounded up. So 400 ms at 12 a second is 4.8 and gives 5, while 420 ms is 5.04 and
// already gives 6.
TEST(AnimatedImport, DelayClamps) {
  struct Case {
    std::uint32_t delay_ms;  // of every frame
    std::size_t frames;      // source frames
    std::size_t expected;    // avatar frames at 12 a second
  };
  const Case cases[] = {
      {0, 20, 5},                                    // 20 ms each: 400 ms
      {10, 20, 5},                                   // still 20 ms
      {20, 20, 5},   {21, 20, 6},                    // 420 ms
      {3000, 2, 36},                                 // 1500 ms each: 3 s
      {1500, 2, 36}, {1499, 2, 36}, {100, 120, 60},  // 12 seconds: five are used
  };
  for (const auto& c : cases) {
    const Animation a = colour_frames(16, 16, c.frames, c.delay_ms);
    // APNG is used here because a GIF could not hold delays such as 21 or 1499 ms.
    auto frames = import_animated_frames(make_apng(a), 88, 88, 12);
    ASSERT_TRUE(frames) << c.delay_ms << ": " << frames.error();
    EXPECT_EQ(frames->size(), c.expected) << c.delay_ms << " ms x " << c.frames;
  }
  const Animation twelve_seconds = colour_frames(30, 10, 120, 100);
  auto banner = import_animated_frames(make_gif(twelve_seconds), 324, 108, 10);
  ASSERT_TRUE(banner);
  // At 1500 ms each the two frames last 3 s, which is 36 outputs; an even split shows that the
  // clamp applies to each frame and not just to the total.
  EXPECT_EQ(banner->size(), 50u);
  // 3000 ms frames count 1500 ms: 18 outputs of each.
  const Animation slow = colour_frames(16, 16, 2, 3000);
  auto two = import_animated_frames(make_apng(slow), 88, 88, 12);
  ASSERT_TRUE(two);
  const auto ids = frame_sources(*two, slow);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 0), 18);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 1), 18);
}

// Three frames of 20 ms last 60 ms, which rounds up to a single output and would show no motion.
// The import then gives two frames, the first and the last of the source.
TEST(AnimatedImport, QuickFramesKeepTheFirstAndTheLast) {
  const Animation a = colour_frames(50, 50, 3, 20);
  auto frames = import_animated_frames(make_gif(a), 88, 88, 12);
  ASSERT_TRUE(frames) << frames.error();
  EXPECT_EQ(frame_sources(*frames, a), (std::vector<int>{0, 2}));
}

// The area limit is 4 * 1024 * 1024 = 4194304 pixels, met exactly by 4096 x 1024 and 2048 x 2048.
// 2049 x 2048 is over it with both sides allowed, 4097 x 10 is refused for its side alone, and a
// zero side gets the same text.
TEST(AnimatedImport, CanvasLimits) {
  struct Case {
    std::uint16_t w, h;
    bool refused;
  };
  const Case cases[] = {{4096, 1024, false},
                        {4097, 10, true},
                        {2049, 2048, true},
                        {2048, 2048, false},
                        {0, 10, true}};
  for (const auto& c : cases) {
    auto frames = import_animated_frames(gif_header_only(c.w, c.h), 88, 88, 12);
    ASSERT_FALSE(frames);  // one frame never passes; the question is which text
    const bool canvas = frames.error() == "GIF должен быть до 4 Мп и 4096 пикселей по стороне";
    EXPECT_EQ(canvas, c.refused) << c.w << "x" << c.h << ": " << frames.error();
  }
  // The same limits for the other two forms, from their headers alone.
  auto apng = import_animated_frames(png_declaring(60000, 60000), 88, 88, 12);
  EXPECT_EQ(apng.error(), "GIF должен быть до 4 Мп и 4096 пикселей по стороне");
  auto webp = import_animated_frames(webp_declaring(5000, 5000, true), 88, 88, 12);
  EXPECT_EQ(webp.error(), "GIF должен быть до 4 Мп и 4096 пикселей по стороне");
}

TEST(AnimatedImport, ErrorTexts) {
  const Bytes gif = make_gif(colour_frames(20, 20, 4, 100));
  const Bytes png = make_apng(colour_frames(20, 20, 4, 100));
  const Bytes webp = make_webp_animation(colour_frames(20, 20, 4, 100));
  Bytes broken_png = png;
  // The length field fills bytes 8 to 11, highest byte first, after the 8-byte signature. Flipping
  // byte 10 turns 13 into 0xFF0D = 65293.
  broken_png[10] ^= 0xFF;  // the IHDR length runs past the end
  // Thirty bytes hold the RIFF header (12) and the VP8X chunk (8 + 10), so the file announces
  // itself as WebP but ends before any frame.
  Bytes broken_webp(webp.begin(), webp.begin() + 30);
  // Keeps the 13 bytes of header and screen descriptor and the 256-colour table, then adds the
  // trailer byte 0x3B. The result is a well-formed GIF without a single frame, unlike cut_gif,
  // which ends in the middle of its data.
  Bytes empty_gif(gif.begin(), gif.begin() + 13 + 256 * 3);
  empty_gif.push_back(0x3B);
  Bytes cut_gif(gif.begin(), gif.end() - 12);
  // A still GIF with one frame: no motion.
  Bytes one_frame = make_gif(colour_frames(20, 20, 1, 100));
  // Frames that differ only outside the avatar's centre crop.
  Animation edges = colour_frames(300, 100, 2, 100);
  edges.frames[1] = edges.frames[0];
  for (std::uint32_t y = 0; y < 100; ++y)
    for (std::uint32_t x = 0; x < 50; ++x)
      edges.frames[1].pixels[(y * 300 + x) * 4] = 1;
  struct Case {
    const char* name;
    Bytes bytes;
    std::string text;
  };
  const std::string no_motion =
      "В файле нет движения в выбранной области за первые 5 секунд. Выберите анимированный "
      "оригинал.";
  const Case cases[] = {
      {"jpeg", *encode_jpeg(noisy(8, 8, 0), 80), "Неизвестный формат анимации"},
      {"png", broken_png, "Ошибка PNG"},
      {"webp", broken_webp, "Ошибка WebP"},
      {"gif header", Bytes(gif.begin(), gif.begin() + 8), "Не удалось открыть GIF"},
      {"empty gif", empty_gif, "Пустой GIF"},
      {"cut gif", cut_gif, "Повреждённый GIF"},
      {"one frame", one_frame, no_motion},
      {"motion outside the crop", make_gif(edges), no_motion},
  };
  for (const auto& c : cases) {
    auto frames = import_animated_frames(c.bytes, 88, 88, 12);
    ASSERT_FALSE(frames) << c.name;
    EXPECT_EQ(frames.error(), c.text) << c.name;
  }
  // The motion outside the avatar's crop is inside a banner's.
  EXPECT_TRUE(import_animated_frames(make_gif(edges), 324, 108, 10));
}

TEST(SpriteSheet, LadderSizesAndBudget) {
  // A banner of 7 frames: 5 columns by 2 rows, 1620 x 216.
  const SheetShape shape = sheet_shape(7, kBannerSheetColumns);
  EXPECT_EQ(shape.columns, 5u);
  EXPECT_EQ(shape.rows, 2u);
  // Each try is a cell width, a cell height and a JPEG quality. Later tries give up size as well
  // as quality, yet the cells picked out here keep the banner's 3:1 shape: 324 x 108, 273 x 91, 69
  // x 23.
  const auto tries = sprite_sheet_tries(1620, 216, 5, 2);
  ASSERT_EQ(tries.size(), 9u);
  EXPECT_EQ(tries[0], (SheetTry{324, 108, 84}));
  EXPECT_EQ(tries[2], (SheetTry{273, 91, 56}));
  EXPECT_EQ(tries[8], (SheetTry{69, 23, 22}));
  // Noise that needs smaller steps still lands within the budget.
  RgbaImage sheet = add_alpha(noisy(1620, 216, 200, 5));
  auto jpeg = encode_sprite_sheet(sheet, 30000, 5, 2);
  ASSERT_TRUE(jpeg) << jpeg.error();
  EXPECT_LE(jpeg->size(), 30000u);
  const auto sides = read_image_size(*jpeg);
  // A smaller width proves that lower quality alone was not enough. It must still divide by the 5
  // columns, or the cells could not be cut out at whole pixels.
  EXPECT_LT(sides->width, 1620u);
  EXPECT_EQ(sides->width % 5, 0u);
  // No try fits into 100 bytes, so the ladder runs out and the user is asked for a shorter GIF.
  auto none = encode_sprite_sheet(sheet, 100, 5, 2);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Для этой анимации выберите более короткий GIF");
}

TEST(SpriteSheet, BannerImportOfSevenFrames) {
  // Seven frames of 100 ms last 700 ms, which at the banner's 10 a second is 7 outputs. Five
  // columns of 324 and two rows of 108 make the 1620 x 216 sheet.
  const Animation a = colour_frames(330, 110, 7, 100);
  auto value = import_animated_banner(make_webp_animation(a));
  ASSERT_TRUE(value) << value.error();
  ASSERT_TRUE(value->starts_with("banner:7:"));
  const auto sheet = from_base64(std::string_view(*value).substr(9));
  ASSERT_TRUE(sheet);
  const auto sides = read_image_size(*sheet);
  EXPECT_EQ(sides->width, 1620u);
  EXPECT_EQ(sides->height, 216u);
}

}  // namespace
}  // namespace lumeko

namespace lumeko {
namespace {

using namespace fixtures;

// Damaged files of every form give an error text or a picture, never a crash
// (run under the sanitizers in the checked build): bytes flipped, cut short,
// lengths and sides overwritten.
TEST(AnimatedImport, DamagedFilesNeverCrash) {
  const Animation a = colour_frames(24, 16, 4, 60);
  const std::vector<Bytes> originals = {make_gif(a), make_apng(a), make_webp_animation(a),
                                        make_png(a.frames[0]), *encode_jpeg(noisy(24, 16, 30), 80)};
  // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same damage on each run.
  std::uint32_t state = 12345;
  const auto next = [&] { return state = state * 1664525u + 1013904223u; };
  for (const Bytes& original : originals) {
    for (int round = 0; round < 150; ++round) {
      Bytes b = original;
      const int edits = 1 + static_cast<int>(next() % 4);
      for (int e = 0; e < edits; ++e) {
        const std::size_t at = next() % b.size();
        switch (next() % 3) {
          case 0:
            // The mask is 1 to 255 and never 0, so this edit surely changes the byte.
            b[at] ^= static_cast<std::uint8_t>(1 + next() % 255);
            break;
          case 1:
            b[at] = 0xFF;
            break;
          default:
            // At least one byte stays, because the next edit takes a remainder by b.size() and an
            // empty file would divide by zero.
            b.resize(std::max<std::size_t>(at, 1));
            break;
        }
      }
      (void)decode_image_limited(b, 8192);
      auto frames = import_animated_frames(b, 88, 88, 12);
      if (!frames) {
        EXPECT_FALSE(frames.error().empty());
      } else {
        // Damage may leave a file readable, and that is allowed. Whatever is returned must then
        // still be full 88 x 88 RGBA frames.
        for (const auto& f : *frames)
          EXPECT_EQ(f.pixels.size(), 88u * 88u * 4u);
      }
    }
  }
}

}  // namespace
}  // namespace lumeko
