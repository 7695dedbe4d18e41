/*
 * Checks how pictures become the Base64 text kept in a profile, and which files are refused before
 * costly decoding. Most inputs are built in memory by the fixtures, passed to an import or decode
 * function, and judged by the sides, length or prefix of the result. The file and dialog tests
 * share a fixture that gives each test its own temporary folder, and two stored files come from
 * the source tree. Later tests cover the decoder's limits on side length and on memory. Error
 * texts are compared literally, so a change of wording in the importer shows up here.
 */
#include <gtest/gtest.h>
#include <lumeko_source_paths.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "profile/animated_import.h"
#include "profile/image_import.h"
#include "records/encoding.h"
#include "tests/unit/profile_fixtures.h"

namespace lumeko {
namespace {

using namespace fixtures;

// Decodes the text, checks that it holds a JPEG and returns the sides from its header. An
// unreadable header yields a default ImageSize, so the caller's own comparison reports it.
ImageSize jpeg_sides(const std::string& base64) {
  const auto bytes = from_base64(base64);
  EXPECT_TRUE(bytes);
  EXPECT_EQ(sniff_image_format(*bytes), ImageFormat::jpeg);
  return read_image_size(*bytes).value_or(ImageSize{});
}

// Each box side is the previous one times 0.85, rounded down: 160, 136, 115, 97, 82, 69, 58. The
// kinds differ in their first box but share the qualities, so checking one rung of the others,
// such as 900 x 300 to 765 x 255 for the cover, covers the same rule.
TEST(ImageImport, LaddersOfBoxesAndQualities) {
  const std::vector<RecompressTry> avatar = {{160, 160, 86}, {136, 136, 77}, {115, 115, 66},
                                             {97, 97, 55},   {82, 82, 47},   {69, 69, 38},
                                             {58, 58, 28}};
  EXPECT_EQ(recompress_tries("avatar"), avatar);
  EXPECT_EQ(recompress_tries("group"), avatar);
  EXPECT_EQ(recompress_tries("cover")[1], (RecompressTry{765, 255, 77}));
  EXPECT_EQ(recompress_tries("game")[2], (RecompressTry{51, 51, 66}));
  EXPECT_EQ(recompress_tries("wall")[6], (RecompressTry{722, 406, 28}));
  // The preview heights are derived from the ladder's widths in the ratio 380 : 240 with integer
  // division, so a width of 380 gives 240.
  const std::uint32_t preview_heights[] = {240, 189, 151, 121, 96, 70, 50};
  for (std::size_t i = 0; i < 7; ++i)
    EXPECT_EQ(kPreviewLadder[i].width * 240 / 380, preview_heights[i]) << i;
}

// "wall" keeps the whole picture, scaled by the smaller ratio: 100 x 50 grows by 19.2 to 1920 x
// 960, and 3000 x 1000 shrinks by 0.64 to 1920 x 640. The other kinds here fill their box and lose
// what sticks out.
TEST(ImageImport, BoxesFillOrFit) {
  struct Case {
    std::uint32_t w, h;
    const char* kind;
    ImageSize expected;
  };
  const Case cases[] = {
      {100, 50, "wall", {1920, 960}},  // enlarged to fit
      {100, 50, "cover", {900, 300}},  // covers the box, cropped
      {4000, 3000, "avatar", {160, 160}},
      {300, 900, "game", {72, 72}},
      {3000, 1000, "wall", {1920, 640}},
      {640, 480, "something", {1920, 1080}},  // any other kind fills the full-HD box
  };
  for (const auto& c : cases) {
    // Noise 0 leaves a smooth gradient that compresses well, so the first rung fits the budget and
    // the expected sides are those of the full box.
    auto value = recompress_image(noisy(c.w, c.h, 0), c.kind);
    ASSERT_TRUE(value) << c.kind << " " << value.error();
    const auto sides = jpeg_sides(*value);
    EXPECT_EQ(sides.width, c.expected.width) << c.kind << " " << c.w << "x" << c.h;
    EXPECT_EQ(sides.height, c.expected.height) << c.kind << " " << c.w << "x" << c.h;
    // The budget counts Base64 characters, not JPEG bytes; four characters carry three bytes.
    EXPECT_LE(value->size(), image_kind(c.kind).budget);
  }
}

TEST(ImageImport, NoisyPhotoWalksDownTheLadderWithinBudget) {
  // A noisy 4000 x 3000 photo misses the first avatar try and lands on a
  // smaller box of the ladder, within 6400 characters.
  auto value = recompress_image(blocks(4000, 3000, 40, 7), "avatar");
  ASSERT_TRUE(value) << value.error();
  EXPECT_LE(value->size(), 6400u);
  const auto sides = jpeg_sides(*value);
  EXPECT_LT(sides.width, 160u);
  // The width has to equal one of the rungs, which shows that the result comes from the ladder and
  // not from some other size.
  bool on_ladder = false;
  for (const auto& t : recompress_tries("avatar"))
    on_ladder |= t.width == sides.width;
  EXPECT_TRUE(on_ladder) << sides.width;
}

TEST(ImageImport, PreviewStartsUnscaledOrFitted) {
  auto smooth = make_preview_jpeg(drop_alpha(solid(380, 240, 90, 120, 200)));
  ASSERT_TRUE(smooth) << smooth.error();
  EXPECT_EQ(jpeg_sides(*smooth).width, 380u);
  EXPECT_EQ(jpeg_sides(*smooth).height, 240u);
  // Fitting 600 x 100 into 380 x 240 scales by 380 / 600, so the height is 63.3, rounded to 63.
  auto wide = make_preview_jpeg(drop_alpha(solid(600, 100, 90, 120, 200)));
  ASSERT_TRUE(wide);
  EXPECT_EQ(jpeg_sides(*wide).width, 380u);
  EXPECT_EQ(jpeg_sides(*wide).height, 63u);
  auto rough = make_preview_jpeg(noisy(1200, 800, 200, 3));
  ASSERT_TRUE(rough) << rough.error();
  // The preview limit applies to the decoded JPEG bytes, hence the from_base64; the budget of the
  // other kinds counts characters.
  EXPECT_LE(from_base64(*rough)->size(), kPreviewJpegMaxBytes);
  EXPECT_LT(jpeg_sides(*rough).width, 380u);
  auto via_kind = recompress_image(drop_alpha(solid(380, 240, 90, 120, 200)), "preview");
  ASSERT_TRUE(via_kind);
  // The "preview" kind must give exactly the same text as a direct call to make_preview_jpeg.
  EXPECT_EQ(*via_kind, *smooth);
}

TEST(ImageImport, AnimationSniffing) {
  const Bytes png = make_png(solid(4, 4, 9, 9, 9));
  Bytes actl_after_idat = png;  // an "acTL" chunk placed after the first "IDAT"
  {
    // The file is rebuilt chunk by chunk, so its CRCs stay valid and the position of "acTL" is the
    // single difference. It marks an animation only when it stands before the first "IDAT".
    auto chunks = png_chunks(png);
    actl_after_idat = png_signature();
    for (auto& c : chunks) {
      put_chunk(actl_after_idat, c.type, c.data);
      if (c.type == "IDAT") put_chunk(actl_after_idat, "acTL", Bytes(8, 0));
    }
  }
  Bytes webp_flag_clear = webp_declaring(10, 10, false);
  struct Case {
    const char* name;
    Bytes bytes;
    bool animated;
  };
  // A GIF counts as animated even with one frame. The cut PNG keeps 19 bytes, the signature and 11
  // bytes of its first chunk, so the scan has to stop at the end of the data. An extended WebP
  // counts by its flag, not by having a "VP8X" chunk.
  const Case cases[] = {
      {"gif still", gif_header_only(4, 4), true},
      {"apng", make_apng(colour_frames(4, 4, 2, 100)), true},
      {"png still", png, false},
      {"png acTL after IDAT", actl_after_idat, false},
      {"png cut short", Bytes(png.begin(), png.begin() + 19), false},
      {"webp animated", make_webp_animation(colour_frames(4, 4, 2, 100)), true},
      {"webp vp8x flag clear", webp_flag_clear, false},
      {"webp plain", make_webp_still(solid(4, 4, 1, 1, 1)), false},
      {"jpeg", *encode_jpeg(noisy(8, 8, 0), 80), false},
      {"empty", {}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_animated_image(c.bytes), c.animated) << c.name;
}

TEST(ImageImport, AnimatedFilesAreRoutedByKind) {
  const Bytes webp = make_webp_animation(colour_frames(40, 40, 3, 100));
  auto wall = import_image_bytes(webp, "wall");
  ASSERT_FALSE(wall);
  EXPECT_EQ(wall.error(), "Для фона выберите статичное изображение PNG, JPEG или WebP");
  auto group = import_image_bytes(webp, "group");  // the first frame as a still picture
  ASSERT_TRUE(group) << group.error();
  EXPECT_EQ(jpeg_sides(*group).width, 160u);
  auto avatar = import_image_bytes(webp, "avatar");
  ASSERT_TRUE(avatar) << avatar.error();
  // 300 ms at 12 a second is 3.6 frames, which gives 4.
  EXPECT_TRUE(avatar->starts_with("ani:4:")) << avatar->substr(0, 12);  // 300 ms at 12 a second
  // The same 300 ms makes three cover frames against four for the avatar, so the kinds don't share
  // a frame count. The 60 x 20 canvas has the cover's 3 : 1 shape.
  auto cover = import_image_bytes(make_gif(colour_frames(60, 20, 3, 100)), "cover");
  ASSERT_TRUE(cover) << cover.error();
  EXPECT_TRUE(cover->starts_with("banner:3:")) << cover->substr(0, 12);
  auto junk = import_image_bytes(Bytes{1, 2, 3, 4}, "avatar");
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error(), "Не удалось открыть картинку");
}

// The folder name holds the process id and the test name, so tests running at the same time don't
// touch each other's files. TearDown removes it with its contents.
class ImportFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("lumeko-import-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Writes the bytes, fills up with zeros to pad_to, and returns the path. A pad_to at or below
  // the data size adds nothing. The stream closes on return, so the file is complete when the
  // caller opens it.
  std::string write(const std::string& name, const Bytes& bytes, std::size_t pad_to = 0) {
    const auto path = (dir_ / name).string();
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    if (pad_to > bytes.size()) {
      const std::string zeros(pad_to - bytes.size(), '\0');
      f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(ImportFiles, TwentyFourMebibyteBoundary) {
  // A PNG padded after its end: the decoder stops at "IEND".
  const Bytes png = make_png(solid(50, 50, 200, 10, 10));
  // The limit is inclusive: a file of exactly kPickedFileMaxBytes is imported, and one more byte
  // is refused.
  auto exact = import_image_file(write("exact.png", png, kPickedFileMaxBytes), "avatar");
  ASSERT_TRUE(exact) << exact.error();
  auto over = import_image_file(write("over.png", png, kPickedFileMaxBytes + 1), "avatar");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "Выберите изображение до 24 МБ");
  // A folder gets the same message as a file that is too large, while a path that doesn't exist
  // gets the message about opening.
  auto folder = import_image_file(dir_.string(), "avatar");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Выберите изображение до 24 МБ");
  auto missing = import_image_file((dir_ / "none.png").string(), "avatar");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Не удалось открыть файл")) << missing.error();
  auto link_target = write("real.png", png);
  // A symbolic link to a regular picture is followed.
  std::filesystem::create_symlink(link_target, dir_ / "link.png");
  EXPECT_TRUE(import_image_file((dir_ / "link.png").string(), "avatar"));
}

// The dialog is a stand-in script; the file is read and decoded on the pick's
// own thread, which wakes the UI when the answer is there.
TEST_F(ImportFiles, PickRunsTheDialogThenImportsOffTheUiThread) {
  const std::string picture = write("photo.png", make_png(solid(300, 200, 10, 200, 90)));
  // Builds a shell script that first saves its arguments, one per line, to "args", then runs body.
  // The test can so check what the dialog was given as well as how its answer is used.
  const auto script = [&](const std::string& body) {
    const auto path = (dir_ / "dialog").string();
    // The temporary stream closes at the end of this statement. Linux refuses to run a file that
    // is still open for writing, so the script has to be closed before it is started.
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (dir_ / "args").string()
                        << "'\n"
                        << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  };
  // Polls every 5 ms for up to 3000 rounds, about 15 seconds, so a pick that hangs fails the test
  // instead of blocking the run.
  const auto answer_of = [](ImagePick& pick) -> std::optional<ImagePick::Answer> {
    for (int i = 0; i < 3000; ++i) {
      if (auto a = pick.poll()) return a;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  };
  // Atomic because the callback may run on the pick's thread while the test runs on this one. It
  // stands outside the block so that it outlives the pick that refers to it.
  std::atomic<int> wakes{0};
  {
    ImagePick pick(
        "avatar", [&] { ++wakes; }, script("echo '" + picture + "'"));
    auto answer = answer_of(pick);
    ASSERT_TRUE(answer);
    // Two layers are unwrapped: the answer must be a result and not a cancellation, and that
    // result must hold a value and not an error.
    auto* value = std::get_if<Result<std::string>>(&*answer);
    ASSERT_TRUE(value);
    ASSERT_TRUE(*value) << value->error();
    EXPECT_EQ(jpeg_sides(**value).width, 160u);
  }
  EXPECT_GE(wakes.load(), 1);
  std::ifstream args(dir_ / "args");
  const std::string text((std::istreambuf_iterator<char>(args)), {});
  EXPECT_NE(text.find("*.apng"), std::string::npos) << text;
  EXPECT_NE(text.find("Картинки"), std::string::npos) << text;
  // A dialog that exits with 1 counts as cancelled, not as an error. The empty callback shows that
  // a pick works without one.
  ImagePick cancelled("wall", {}, script("exit 1"));
  auto answer = answer_of(cancelled);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(std::holds_alternative<ImagePick::Cancelled>(*answer));
}

TEST(ImageImport, DialogPatternsByKind) {
  // A "*.webp" file can still be animated, so the pattern list alone doesn't keep animations away
  // from a wall; the importer checks the content too.
  EXPECT_EQ(image_pick_patterns("wall"),
            (std::vector<std::string>{"*.png", "*.jpg", "*.jpeg", "*.webp"}));
  EXPECT_EQ(image_pick_patterns("avatar").size(), 6u);
  EXPECT_EQ(image_pick_patterns("cover").back(), "*.apng");
  EXPECT_EQ(image_pick_patterns("game").size(), 4u);
}

// Small files declaring huge sides are refused from their headers.
TEST(ImageDecode, DecompressionBombsAndSideLimits) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint32_t limit;
    bool decodes;
  };
  // Most refused rows go past a limit in a header, some by a single pixel, such as 8193 against
  // 8192 or 705 against 704. The "real" rows make sure that ordinary pictures of the same formats
  // still decode.
  const Case cases[] = {
      {"png 100000 sides", png_declaring(100000, 100000), 8192, false},
      {"png 8193 x 1", png_declaring(8193, 1), 8192, false},
      {"png 0 x 5", png_declaring(0, 5), 8192, false},
      {"png real", make_png(solid(30, 20, 1, 2, 3)), 8192, true},
      {"png over a 20 limit", make_png(solid(30, 20, 1, 2, 3)), 20, false},
      {"jpeg 60000 sides", jpeg_declaring(60000, 60000), 8192, false},
      {"jpeg 9000 x 10", jpeg_declaring(9000, 10), 8192, false},
      {"jpeg real", *encode_jpeg(noisy(40, 30, 0), 80), 8192, true},
      {"jpeg over a 704 limit", *encode_jpeg(noisy(705, 2, 0), 80), 704, false},
      {"webp canvas 16M sides", webp_declaring(1u << 24, 1u << 24, false), 8192, false},
      {"webp animated 16M sides", webp_declaring(1u << 24, 1u << 24, true), 8192, false},
      {"webp canvas 9000 sides", webp_declaring(9000, 9000, false), 8192, false},
      {"webp animated 9000 sides", webp_declaring(9000, 9000, true), 8192, false},
      {"webp over a 16 limit", make_webp_still(solid(33, 17, 5, 6, 7)), 16, false},
      {"webp real", make_webp_still(solid(33, 17, 5, 6, 7)), 8192, true},
      {"gif 65535 sides", gif_header_only(65535, 65535), 8192, false},
      {"gif 1621 with a 1620 limit", gif_header_only(1621, 4), 1620, false},
      {"gif real", make_gif(colour_frames(10, 10, 2, 100)), 8192, true},
      {"unknown", Bytes(64, 0x42), 8192, false},
  };
  for (const auto& c : cases) {
    auto image = decode_image_limited(c.bytes, c.limit);
    EXPECT_EQ(image.has_value(), c.decodes) << c.name;
  }
  const auto first = decode_image_limited(make_gif(colour_frames(10, 10, 2, 100)), 8192);
  ASSERT_TRUE(first);
  // A still decode of an animation returns its first frame. Exact equality is possible because a
  // flat colour passes through the GIF palette unchanged.
  EXPECT_EQ(*first, colour_frames(10, 10, 2, 100).frames[0]);
}

TEST(ImageDecode, ProgressiveJpegCountsItsCoefficients) {
  // 1600 x 1600 within a 2000-pixel limit (24 MiB): 10 MB of RGBA fits, but a
  // progressive file also holds its coefficients (about 25.6 MB in all).
  const RgbImage picture{1600, 1600, std::vector<std::uint8_t>(1600 * 1600 * 3, 120)};
  // The total is 10 bytes a pixel: 1600 x 1600 x 10 = 25,600,000, just over the 25,165,824 allowed
  // for a limit of 2000. The baseline file needs 10,240,000 for its RGBA and passes.
  const auto encode = [&](int flags) {
    tjhandle tj = tjInitCompress();
    // A null buffer makes tjCompress2 allocate the output, which belongs to the caller. It is
    // copied into Bytes before tjFree releases it.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, picture.pixels.data(), 1600, 0, 1600, TJPF_RGB, &out, &size, TJSAMP_420, 80,
                flags);
    Bytes bytes(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
  };
  // Markers without a length (RST0-7, TEM) may stand between the start of the
  // file and the frame header; the decoder skips them, and so must the count.
  const auto marker_first = [](Bytes jpeg, std::uint8_t marker) {
    // Offset 2 is directly behind the start-of-image marker, ahead of the other segments.
    const std::uint8_t bytes[] = {0xFF, marker};
    jpeg.insert(jpeg.begin() + 2, std::begin(bytes), std::end(bytes));
    return jpeg;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint32_t limit;
    bool decodes;
  };
  // The same progressive files decode under the larger limit, so the refusals come from the memory
  // count and not from the inserted marker.
  const Case cases[] = {
      {"baseline", encode(0), 2000, true},
      {"progressive", encode(TJFLAG_PROGRESSIVE), 2000, false},
      {"progressive, larger limit", encode(TJFLAG_PROGRESSIVE), 8192, true},
      {"progressive after RST0", marker_first(encode(TJFLAG_PROGRESSIVE), 0xD0), 2000, false},
      {"progressive after RST7", marker_first(encode(TJFLAG_PROGRESSIVE), 0xD7), 2000, false},
      {"progressive after TEM", marker_first(encode(TJFLAG_PROGRESSIVE), 0x01), 2000, false},
      {"progressive after RST0, larger limit", marker_first(encode(TJFLAG_PROGRESSIVE), 0xD0), 8192,
       true},
      {"baseline after RST0", marker_first(encode(0), 0xD0), 2000, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode_image_limited(c.bytes, c.limit).has_value(), c.decodes) << c.name;
}

Bytes data_file(const std::string& name) {
  const std::string path = std::string(LUMEKO_SOURCE_DIR) + "/tests/unit/data/" + name;
  Bytes out;
  gzFile file = gzopen(path.c_str(), "rb");  // reads plain files as they are
  // A missing file is a non-fatal failure with an empty result, since ASSERT_ macros can't be used
  // in a function that returns a value.
  EXPECT_TRUE(file) << path;
  if (!file) return out;
  std::uint8_t buffer[1 << 16];
  int n = 0;
  // gzread returns 0 at the end and a negative number on an error; both end the loop.
  while ((n = gzread(file, buffer, sizeof buffer)) > 0)
    out.insert(out.end(), buffer, buffer + n);
  gzclose(file);
  return out;
}

// Files of a few kilobytes that would take hundreds of megabytes or many
// seconds to decode (tests/unit/data/make_decoder_bombs.py writes them) are
// refused from their headers, before the decoding starts.
TEST(ImageDecode, SmallFilesThatCostFarMoreAreRefused) {
  // 8192 x 8192 progressive with an RST0 before the frame header: 256 MiB of
  // RGBA and 128 MiB of coefficients.
  const Bytes jpeg = data_file("progressive_8192_rst.jpg");
  // The sides are within the limit of 8192, so the refusal below has to come from memory: 384 MiB
  // are needed and 256 MiB allowed.
  ASSERT_EQ(read_image_size(jpeg), (ImageSize{8192, 8192}));
  EXPECT_FALSE(decode_image_limited(jpeg, 8192));
  // A 1 x 1 screen with a 65535 x 65535 frame: 4.3 billion pixels to decode.
  const Bytes gif = data_file("gif_frame_past_screen.gif.gz");
  // The 1 x 1 screen passes a check of the sides, so the frame's own size has to be counted. The
  // animated import reads frames by another entry point and must refuse the file as well.
  ASSERT_EQ(read_image_size(gif), (ImageSize{1, 1}));
  EXPECT_FALSE(decode_image_limited(gif, 8192));
  const auto frames = import_animated_frames(gif, 88, 88, 12);
  ASSERT_FALSE(frames);
  EXPECT_EQ(frames.error(), "Повреждённый GIF");
}

// A GIF frame reaching past the screen within the decoding budget is drawn
// where it meets the screen.
TEST(ImageDecode, GifFramePastTheScreenIsCut) {
  // Written with giflib directly because make_gif gives its frames the size of the screen.
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, gif_write, &error);
  GifColorType colours[2] = {{0, 0, 0}, {250, 10, 20}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  EGifPutScreenDesc(gif, 4, 3, 1, 0, map);
  EGifPutImageDesc(gif, 0, 0, 40, 30, false, nullptr);
  // The whole 40 x 30 frame is palette entry 1, (250, 10, 20). Cut to the 4 x 3 screen, it must
  // equal a solid picture of that colour.
  std::vector<GifPixelType> line(40, 1);
  for (int y = 0; y < 30; ++y)
    EGifPutLine(gif, line.data(), 40);
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  const auto image = decode_image_limited(out, 8192);
  ASSERT_TRUE(image);
  EXPECT_EQ(*image, solid(4, 3, 250, 10, 20));
}

// The limit is a step, not a slope: 24 MiB for a side limit of 2000, and 256 MiB from 2001 on. The
// larger value is exactly the RGBA of an 8192 x 8192 picture, 8192 x 8192 x 4.
TEST(ImageDecode, MemoryLimitFollowsTheSideLimit) {
  EXPECT_EQ(decode_memory_limit(2000), 25165824u);
  EXPECT_EQ(decode_memory_limit(2001), 268435456u);
  EXPECT_EQ(decode_memory_limit(8192), 268435456u);
}

}  // namespace
}  // namespace lumeko
