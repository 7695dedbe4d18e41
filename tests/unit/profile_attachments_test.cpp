// Image attachments: the screenshot paste against a scripted clipboard, the
// image-file preparation and the image file names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "profile/attachments.h"
#include "profile/image_import.h"
#include "tests/unit/profile_fixtures.h"

namespace lumeko {
namespace {

using namespace fixtures;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A clipboard whose reads and sequence numbers follow a script; it counts
// the pauses instead of sleeping.
struct ScriptedClipboard {
  // The sequence script needs at least one number: with an empty one, size() - 1 would wrap around
  // and the lookup would run out of range.
  ScriptedClipboard(std::vector<std::optional<ClipboardPixels>> r, std::vector<std::uint32_t> s)
      : reads(std::move(r)), sequences(std::move(s)) {}
  std::vector<std::optional<ClipboardPixels>> reads;  // in order; past the end: none
  std::vector<std::uint32_t> sequences;               // in order; past the end: the last
  std::size_t read_count = 0, sequence_count = 0;
  std::vector<std::chrono::milliseconds> pauses;

  // The returned functions point back to this object and advance its counters, so it must stay
  // alive and in place while they are used.
  ClipboardSource source() {
    ClipboardSource s;
    s.sequence = [this] {
      const std::size_t i = std::min(sequence_count++, sequences.size() - 1);
      return sequences[i];
    };
    s.read = [this]() -> std::optional<ClipboardPixels> {
      // Counts tries past the end of the script too, so read_count is the number of reads
      // attempted and not of pictures delivered.
      const std::size_t i = read_count++;
      return i < reads.size() ? reads[i] : std::nullopt;
    };
    s.pause = [this](std::chrono::milliseconds d) { pauses.push_back(d); };
    // 2025-03-07 14:05:09 local time.
    s.now = [] {
      std::tm t{};
      // tm_year counts from 1900 and tm_mon from 0, so 125 and 2 mean March 2025. With tm_isdst at
      // -1, mktime works out daylight saving itself, and the local time in the file name comes out
      // the same in any time zone.
      t.tm_year = 125;
      t.tm_mon = 2;
      t.tm_mday = 7;
      t.tm_hour = 14;
      t.tm_min = 5;
      t.tm_sec = 9;
      t.tm_isdst = -1;
      return std::chrono::system_clock::from_time_t(std::mktime(&t));
    };
    return s;
  }
};

ClipboardPixels pixels_of(const RgbaImage& image) {
  return ClipboardPixels{image.width, image.height, image.pixels};
}
// A picture that states its sides but carries no pixels, so huge sizes can be tested without their
// memory.
ClipboardPixels declared(std::uint32_t w, std::uint32_t h) {
  return ClipboardPixels{w, h, {}};
}

TEST(Paste, APictureBecomesANamedPngWithAPreview) {
  const RgbaImage picture = solid(120, 80, 10, 200, 30);
  // The first read finds nothing and the second delivers, which costs one pause of 28 ms. The
  // sequence number stays at the expected 5 throughout. PNG is lossless, so the decoded picture
  // must equal the original exactly.
  ScriptedClipboard clip{{std::nullopt, pixels_of(picture)}, {5}};
  auto pasted = paste_screenshot(clip.source(), 5);
  ASSERT_TRUE(pasted.ok()) << pasted.error();
  EXPECT_EQ(pasted->name, "Скриншот 2025-03-07 14-05-09.png");
  EXPECT_FALSE(pasted->preview.empty());
  const auto back = decode_image_limited(*pasted->bytes, 8192);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, picture);
  EXPECT_EQ(clip.pauses, std::vector<std::chrono::milliseconds>{28ms});
}

// The sequence number is checked before a read and again after a successful one, so a picture read
// while the clipboard changed is thrown away. In "changed between tries" the empty read is
// followed by a pause, and the check before the second read then finds 7 instead of 5. There are
// at most four reads, and the pause follows each empty one, the fourth included. An empty expected
// text means success.
TEST(Paste, ChangedOrEmptyClipboardsAndTheirTries) {
  const ClipboardPixels good = pixels_of(solid(4, 4, 1, 2, 3));
  struct Case {
    const char* what;
    ScriptedClipboard clip;
    std::string expected;
    std::size_t reads;
    std::size_t pauses;
  } cases[] = {
      {"changed before the first read",
       {{good}, {6}},
       "Буфер обмена изменился. Вставьте скриншот ещё раз",
       0,
       0},
      {"changed during the read",
       {{good}, {5, 6}},
       "Буфер обмена изменился. Вставьте скриншот ещё раз",
       1,
       0},
      {"changed between tries",
       {{std::nullopt, good}, {5, 7}},
       "Буфер обмена изменился. Вставьте скриншот ещё раз",
       1,
       1},
      {"no picture at all", {{}, {5}}, "Не удалось вставить скриншот. Попробуйте ещё раз", 4, 4},
      {"the fourth read succeeds",
       {{std::nullopt, std::nullopt, std::nullopt, good}, {5}},
       "",
       4,
       3},
  };
  for (auto& c : cases) {
    auto pasted = paste_screenshot(c.clip.source(), 5);
    EXPECT_EQ(pasted ? std::string() : pasted.error(), c.expected) << c.what;
    EXPECT_EQ(c.clip.read_count, c.reads) << c.what;
    EXPECT_EQ(c.clip.pauses.size(), c.pauses) << c.what;
  }
}

// A side may be at most 16384. 16384 x 2076 keeps to that but has 34013184 pixels, which is too
// many. The buffer must match the sides exactly: 3 x 3 pixels of 4 bytes are 36, so both 35 and 37
// are refused.
TEST(Paste, ScreenshotSizes) {
  struct Case {
    const char* what;
    ClipboardPixels pixels;
    bool accepted;
  } cases[] = {
      {"16385 x 1", declared(16385, 1), false},
      {"16384 x 2076", declared(16384, 2076), false},
      {"0 x 10", declared(0, 10), false},
      {"pixels missing", ClipboardPixels{3, 3, std::vector<std::uint8_t>(35)}, false},
      {"pixels to spare", ClipboardPixels{3, 3, std::vector<std::uint8_t>(37)}, false},
      {"3 x 3", ClipboardPixels{3, 3, std::vector<std::uint8_t>(36, 200)}, true},
  };
  for (auto& c : cases) {
    ScriptedClipboard clip{{c.pixels}, {1}};
    auto pasted = paste_screenshot(clip.source(), 1);
    EXPECT_EQ(pasted.ok(), c.accepted) << c.what;
    if (!c.accepted) {
      EXPECT_EQ(pasted.error(), "Недопустимый размер скриншота") << c.what;
    }
  }
}

TEST(Paste, TheLargestScreenshotSideAndPixelCountAreAccepted) {
  // 16384 x 2000 = 32768000 pixels: within both limits.
  ClipboardPixels big{16384, 2000, std::vector<std::uint8_t>(std::size_t(16384) * 2000 * 4, 128)};
  ScriptedClipboard clip{{std::move(big)}, {1}};
  auto pasted = paste_screenshot(clip.source(), 1);
  EXPECT_TRUE(pasted.ok()) << pasted.error();
}

// What counts is the text after the last dot of the file name itself: "a.jpg.txt" is a text file,
// and the dot in "dir.png/file" belongs to the folder. A name that is nothing but ".png" still
// counts as an image.
TEST(ImageFileNames, ExtensionsCountWhateverTheirCase) {
  struct Case {
    const char* name;
    bool image;
  } cases[] = {
      {"photo.JPG", true}, {"anim.APNG", true},     {"a.png", true},      {"a.jpeg", true},
      {"a.gif", true},     {"a.webp", true},        {"a.jpg.txt", false}, {"jpg", false},
      {"a.bmp", false},    {"dir.png/file", false}, {".png", true},       {"a.", false},
  };
  for (auto& c : cases)
    EXPECT_EQ(is_image_file_name(c.name), c.image) << c.name;
}

TEST(Utf8, InvalidSequencesAreReplaced) {
  EXPECT_EQ(utf8_replacing_invalid("снимок.png"), "снимок.png");
  // The literal is split because a hex escape takes in all hex digits that follow, and "b" is one.
  // EF BF BD is the replacement character U+FFFD.
  EXPECT_EQ(utf8_replacing_invalid("a\xFF"
                                   "b"),
            "a\xEF\xBF\xBD"
            "b");
  // A lead byte whose second byte is missing becomes one replacement character. The three bytes of
  // an encoded surrogate below are replaced one by one, giving three.
  EXPECT_EQ(utf8_replacing_invalid("\xC3"), "\xEF\xBF\xBD");
  EXPECT_EQ(utf8_replacing_invalid("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

struct ImageFileTest : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // files. Clearing the folder first removes what an interrupted run with the same id may have
    // left.
    dir = fs::temp_directory_path() /
          ("lumeko-attach-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path write(const std::string& name, const Bytes& bytes) {
    const fs::path p = dir / name;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before its path is returned.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
  }
};

// The result is one of three things: a prepared picture, the path of a file to send as it is, or
// an error text. A picture that cannot be decoded is no error and becomes a plain file; only a
// file that cannot be read gives a text.
TEST_F(ImageFileTest, PicturesArePreparedAndOtherFilesStayFiles) {
  const Bytes png = make_png(solid(50, 40, 0, 0, 255));
  Bytes damaged = png;
  // Half of the PNG keeps a valid signature, so neither the name nor the first bytes give the
  // damage away; it shows only on decoding.
  damaged.resize(damaged.size() / 2);
  struct Case {
    const char* what;
    fs::path path;
    std::string kind;  // "image", "file" or the error text
  } cases[] = {
      {"a picture", write("синий.png", png), "image"},
      {"a damaged picture", write("broken.png", damaged), "file"},
      {"a picture too large to decode", write("huge.png", png_declaring(9000, 9000)), "file"},
      {"a missing file", dir / "missing.png", "Не удалось прочитать файл"},
  };
  for (auto& c : cases) {
    ImageAttachment a = load_image_attachment(c.path);
    if (c.kind == "image") {
      auto* image = std::get_if<PreparedImage>(&a);
      ASSERT_TRUE(image) << c.what;
      EXPECT_EQ(image->name, "синий.png");
      EXPECT_EQ(*image->bytes, png) << "the bytes are sent unchanged";
      EXPECT_FALSE(image->preview.empty());
    } else if (c.kind == "file") {
      auto* path = std::get_if<fs::path>(&a);
      ASSERT_TRUE(path) << c.what;
      EXPECT_EQ(*path, c.path);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(a)) << c.what;
      EXPECT_EQ(std::get<std::string>(a), c.kind) << c.what;
    }
  }
}

TEST_F(ImageFileTest, AFileAbove25MiBIsRefusedWithoutDecoding) {
  // A valid picture at the start, so only the size can refuse it.
  const fs::path p = write("big.png", make_png(solid(8, 8, 1, 1, 1)));
  // 26214400 is 25 * 1024 * 1024, the largest size accepted; one byte more is refused. resize_file
  // adds zeros after the end of the PNG, so the picture at the start stays the same for all three
  // sizes.
  for (auto [size, refused] :
       {std::pair{std::uintmax_t{26214400}, false}, std::pair{std::uintmax_t{26214401}, true},
        std::pair{std::uintmax_t{30000000}, true}}) {
    fs::resize_file(p, size);
    ImageAttachment a = load_image_attachment(p);
    if (refused) {
      ASSERT_TRUE(std::holds_alternative<std::string>(a)) << size;
      EXPECT_EQ(std::get<std::string>(a), "Выберите файл до 25 МБ");
    } else {
      // Either a picture or a plain file is accepted here, since this test is about the size limit
      // and not about how a decoder treats the added zeros.
      EXPECT_FALSE(std::holds_alternative<std::string>(a)) << size;
    }
  }
}

}  // namespace
}  // namespace lumeko
