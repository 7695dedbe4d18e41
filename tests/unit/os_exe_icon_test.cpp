// The icon reader of Windows program files, on small program files built here
// byte by byte (DOS and PE headers, one resource section with an icon group
// and its images): bitmap icons with a mask, with an alpha channel and with a
// palette, the choice of the image that draws best at 64 pixels, and hostile
// files (cut at every length, offsets and sizes out of range, no icon) that
// give no icon instead of a crash or a read past the end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "os/exe_icon.h"

namespace lumeko::os {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = std::uint8_t(v), b[at + 1] = std::uint8_t(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

// One image of the icon group: its resource id, the side and bits the group
// announces, and its bytes.
struct IconImage {
  std::uint16_t id = 1;
  std::uint8_t side = 2;  // 0 stands for 256
  std::uint16_t bits = 24;
  Bytes data;
};

// Where the builder put things, for tests that spoil them.
struct Layout {
  std::size_t group_entry = 0;  // file offset of the group's data entry
  std::size_t group_data = 0;   // file offset of the group's bytes
};

constexpr std::uint32_t kSectionRva = 0x1000;
constexpr std::size_t kSectionFile = 0x200;

// A 64-bit Windows program file whose only section holds the resources.
Bytes program_file(const std::vector<IconImage>& images, Layout* layout = nullptr) {
  // The resource section, offsets from its start.
  Bytes r;
  const auto dir = [&](std::size_t at, std::vector<std::pair<std::uint32_t, std::uint32_t>> e) {
    put16(r, at + 14, std::uint32_t(e.size()));
    for (std::size_t i = 0; i < e.size(); ++i) {
      put32(r, at + 16 + i * 8, e[i].first);
      put32(r, at + 16 + i * 8 + 4, e[i].second);
    }
    return at + 16 + e.size() * 8;
  };
  constexpr std::uint32_t sub = 0x80000000u;
  const std::size_t n = images.size();
  // Root (2 types) at 0; the icon type at 32, its languages after it; the group type next.
  const std::size_t icon_type = 32;
  const std::size_t icon_langs = icon_type + 16 + 8 * n;
  const std::size_t group_type = icon_langs + 24 * n;
  const std::size_t group_lang = group_type + 24;
  const std::size_t entries = group_lang + 24;  // data entries: the icons', then the group's
  const std::size_t data_at = entries + 16 * (n + 1);
  dir(0, {{3, sub | std::uint32_t(icon_type)}, {14, sub | std::uint32_t(group_type)}});
  std::vector<std::pair<std::uint32_t, std::uint32_t>> icon_names;
  for (std::size_t i = 0; i < n; ++i)
    icon_names.push_back({images[i].id, sub | std::uint32_t(icon_langs + 24 * i)});
  dir(icon_type, icon_names);
  for (std::size_t i = 0; i < n; ++i)
    dir(icon_langs + 24 * i, {{0x409, std::uint32_t(entries + 16 * i)}});
  dir(group_type, {{1, sub | std::uint32_t(group_lang)}});
  dir(group_lang, {{0x409, std::uint32_t(entries + 16 * n)}});
  std::size_t at = data_at;
  for (std::size_t i = 0; i < n; ++i) {
    put32(r, entries + 16 * i, kSectionRva + std::uint32_t(at));
    put32(r, entries + 16 * i + 4, std::uint32_t(images[i].data.size()));
    r.resize(at);
    r.insert(r.end(), images[i].data.begin(), images[i].data.end());
    at = (r.size() + 7) / 8 * 8;
  }
  Bytes group;
  put16(group, 0, 0);
  put16(group, 2, 1);
  put16(group, 4, std::uint32_t(n));
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t e = 6 + 14 * i;
    group.resize(e + 14);
    group[e] = group[e + 1] = images[i].side;
    put16(group, e + 4, 1);
    put16(group, e + 6, images[i].bits);
    put32(group, e + 8, std::uint32_t(images[i].data.size()));
    put16(group, e + 12, images[i].id);
  }
  put32(r, entries + 16 * n, kSectionRva + std::uint32_t(at));
  put32(r, entries + 16 * n + 4, std::uint32_t(group.size()));
  r.resize(at);
  r.insert(r.end(), group.begin(), group.end());
  if (layout) *layout = {kSectionFile + entries + 16 * n, kSectionFile + at};

  Bytes f(kSectionFile, 0);
  f[0] = 'M', f[1] = 'Z';
  put32(f, 0x3C, 0x40);
  f[0x40] = 'P', f[0x41] = 'E';
  const std::size_t coff = 0x44;
  put16(f, coff, 0x8664);
  put16(f, coff + 2, 1);
  put16(f, coff + 16, 240);
  const std::size_t opt = coff + 20;
  put16(f, opt, 0x20B);
  put32(f, opt + 108, 16);
  put32(f, opt + 112 + 16, kSectionRva);
  put32(f, opt + 112 + 20, std::uint32_t(r.size()));
  const std::size_t section = opt + 240;
  std::copy_n(".rsrc", 5, f.begin() + std::ptrdiff_t(section));
  put32(f, section + 8, std::uint32_t(r.size()));
  put32(f, section + 12, kSectionRva);
  put32(f, section + 16, std::uint32_t(r.size()));
  put32(f, section + 20, kSectionFile);
  f.resize(kSectionFile);
  f.insert(f.end(), r.begin(), r.end());
  return f;
}

struct Rgb {
  std::uint8_t r, g, b;
};

// A bitmap icon of w by h; pixel(x, y) gives its colour and whether the mask
// makes it transparent (y from the top). bits 24 or 32 (alpha 255 where
// opaque and 0 where transparent when `alpha`), or 8 with a palette of the
// distinct colours.
Bytes bitmap_icon(std::uint32_t w, std::uint32_t h, std::uint16_t bits,
                  const std::function<std::pair<Rgb, bool>(std::uint32_t, std::uint32_t)>& pixel,
                  bool alpha = false) {
  Bytes d(40, 0);
  put32(d, 0, 40);
  put32(d, 4, w);
  put32(d, 8, 2 * h);
  put16(d, 12, 1);
  put16(d, 14, bits);
  std::vector<std::uint32_t> palette;
  const auto key = [](Rgb c) { return std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b; };
  if (bits == 8) {
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::uint32_t k = key(pixel(x, y).first);
        if (std::find(palette.begin(), palette.end(), k) == palette.end()) palette.push_back(k);
      }
    put32(d, 32, std::uint32_t(palette.size()));
    for (std::uint32_t k : palette)
      for (int s : {0, 8, 16, 24})
        d.push_back(s == 24 ? 0 : std::uint8_t(k >> s));
  }
  const std::size_t stride = (std::size_t(w) * bits + 31) / 32 * 4;
  for (std::uint32_t row = 0; row < h; ++row) {
    const std::uint32_t y = h - 1 - row;
    Bytes line(stride, 0);
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto [c, clear] = pixel(x, y);
      if (bits == 8) {
        line[x] = std::uint8_t(std::find(palette.begin(), palette.end(), key(c)) - palette.begin());
      } else {
        std::uint8_t* p = &line[x * (bits / 8)];
        p[0] = c.b, p[1] = c.g, p[2] = c.r;
        if (bits == 32) p[3] = alpha ? (clear ? 0 : 255) : 0;
      }
    }
    d.insert(d.end(), line.begin(), line.end());
  }
  const std::size_t mask_stride = (std::size_t(w) + 31) / 32 * 4;
  for (std::uint32_t row = 0; row < h; ++row) {
    const std::uint32_t y = h - 1 - row;
    Bytes line(mask_stride, 0);
    for (std::uint32_t x = 0; x < w; ++x)
      if (pixel(x, y).second) line[x / 8] |= std::uint8_t(0x80 >> (x % 8));
    d.insert(d.end(), line.begin(), line.end());
  }
  return d;
}

// Quadrants: red, green / blue, transparent.
std::pair<Rgb, bool> quadrants(std::uint32_t x, std::uint32_t y, std::uint32_t side) {
  const bool right = x >= side / 2, low = y >= side / 2;
  if (!right && !low) return {{220, 30, 40}, false};
  if (right && !low) return {{20, 200, 60}, false};
  if (!right) return {{30, 60, 210}, false};
  return {{255, 255, 255}, true};
}

Rgb at(const IconPixels& px, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t(y) * exe_icon_side + x) * 3;
  return {px[i], px[i + 1], px[i + 2]};
}

void expect_quadrants(const std::optional<IconPixels>& px) {
  ASSERT_TRUE(px);
  ASSERT_EQ(px->size(), std::size_t(exe_icon_side) * exe_icon_side * 3);
  const auto near = [](Rgb a, Rgb b) {
    return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1;
  };
  EXPECT_TRUE(near(at(*px, 5, 5), {220, 30, 40}));
  EXPECT_TRUE(near(at(*px, 60, 5), {20, 200, 60}));
  EXPECT_TRUE(near(at(*px, 5, 60), {30, 60, 210}));
  // Transparent: the backdrop, not the white under the mask.
  EXPECT_TRUE(near(at(*px, 60, 60), {exe_icon_backdrop, exe_icon_backdrop, exe_icon_backdrop}));
}

TEST(OsExeIcon, BitmapIconsOfEachKindGiveTheSamePicture) {
  struct Case {
    const char* name;
    std::uint32_t side;
    std::uint16_t bits;
    bool alpha;
  };
  const Case cases[] = {
      {"24-bit with mask, scaled up from 2", 2, 24, false},
      {"24-bit with mask, scaled down from 128", 128, 24, false},
      {"32-bit with alpha (the mask ignored)", 64, 32, true},
      {"32-bit without alpha (the mask used)", 64, 32, false},
      {"8-bit palette", 32, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IconImage image{
        1, std::uint8_t(c.side == 256 ? 0 : c.side), c.bits,
        bitmap_icon(
            c.side, c.side, c.bits,
            [&](std::uint32_t x, std::uint32_t y) { return quadrants(x, y, c.side); }, c.alpha)};
    if (c.alpha) {
      // Alpha decides: a mask that says "clear" everywhere changes nothing.
      const std::size_t mask_bytes = (c.side + 31) / 32 * 4 * c.side;
      std::fill(image.data.end() - std::ptrdiff_t(mask_bytes), image.data.end(), 0xFF);
    }
    expect_quadrants(exe_icon_from_bytes(program_file({image})));
  }
}

TEST(OsExeIcon, TheImageThatDrawsBestAt64IsChosen) {
  const auto solid = [](std::uint32_t side, Rgb c) {
    return bitmap_icon(side, side, 24, [c](std::uint32_t, std::uint32_t) {
      return std::pair{c, false};
    });
  };
  const Rgb red{200, 0, 0}, green{0, 200, 0}, blue{0, 0, 200};
  struct Case {
    const char* name;
    std::vector<IconImage> images;
    Rgb expected;
  };
  const std::vector<Case> cases = {
      {"the smallest of at least 64",
       {{1, 16, 24, solid(16, red)}, {2, 128, 24, solid(128, blue)}, {3, 64, 24, solid(64, green)}},
       green},
      {"else the largest", {{1, 16, 24, solid(16, red)}, {2, 48, 24, solid(48, blue)}}, blue},
      {"more colour bits on a tie",
       {{1, 64, 8, solid(64, red)}, {2, 64, 24, solid(64, green)}},
       green},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto px = exe_icon_from_bytes(program_file(c.images));
    ASSERT_TRUE(px);
    const Rgb got = at(*px, 32, 32);
    EXPECT_EQ(got.r, c.expected.r);
    EXPECT_EQ(got.g, c.expected.g);
    EXPECT_EQ(got.b, c.expected.b);
  }
}

TEST(OsExeIcon, HostileFilesGiveNoIcon) {
  const IconImage image{1, 2, 24, bitmap_icon(2, 2, 24, [](std::uint32_t x, std::uint32_t y) {
                          return quadrants(x, y, 2);
                        })};
  Layout layout;
  const Bytes good = program_file({image}, &layout);
  ASSERT_TRUE(exe_icon_from_bytes(good));
  // Cut at every length: never an icon from a partial file, never a crash.
  for (std::size_t n = 0; n < good.size(); ++n)
    EXPECT_FALSE(exe_icon_from_bytes({good.data(), n})) << n;

  struct Spoil {
    const char* name;
    std::function<void(Bytes&)> apply;
  };
  const Spoil spoils[] = {
      {"no MZ", [](Bytes& f) { f[0] = 'Z'; }},
      {"PE header far past the end", [](Bytes& f) { put32(f, 0x3C, 0x00FFFFF0); }},
      {"no resource table", [](Bytes& f) { put32(f, 0x44 + 20 + 112 + 16, 0); }},
      {"too many sections", [](Bytes& f) { put16(f, 0x44 + 2, 0xFFFF); }},
      {"group bigger than its section",
       [&](Bytes& f) { put32(f, layout.group_entry + 4, 0x7FFFFFFF); }},
      {"group address before the section", [&](Bytes& f) { put32(f, layout.group_entry, 0x10); }},
      {"group names an image that is not there",
       [&](Bytes& f) { put16(f, layout.group_data + 18, 9); }},
      {"group of no images", [&](Bytes& f) { put16(f, layout.group_data + 4, 0); }},
      {"group of 65535 images", [&](Bytes& f) { put16(f, layout.group_data + 4, 0xFFFF); }},
  };
  for (const Spoil& s : spoils) {
    SCOPED_TRACE(s.name);
    Bytes f = good;
    s.apply(f);
    EXPECT_FALSE(exe_icon_from_bytes(f));
  }

  // Bitmaps that claim more than they hold.
  const auto with_image = [](Bytes data) { return program_file({{1, 2, 24, std::move(data)}}); };
  Bytes huge = image.data;
  put32(huge, 4, 100000);  // width
  EXPECT_FALSE(exe_icon_from_bytes(with_image(huge)));
  Bytes odd_bits = image.data;
  put16(odd_bits, 14, 13);
  EXPECT_FALSE(exe_icon_from_bytes(with_image(odd_bits)));
  Bytes palette_overrun =
      bitmap_icon(4, 4, 8, [](std::uint32_t x, std::uint32_t y) { return quadrants(x, y, 4); });
  put32(palette_overrun, 32, 1000);
  EXPECT_FALSE(exe_icon_from_bytes(with_image(palette_overrun)));
}

TEST(OsExeIcon, FilesOnDiskThatAreNoWindowsProgramGiveNone) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("lumeko-icon-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const Bytes good =
      program_file({{1, 2, 24, bitmap_icon(2, 2, 24, [](std::uint32_t x, std::uint32_t y) {
                       return quadrants(x, y, 2);
                     })}});
  {
    std::ofstream out(dir / "game.exe", std::ios::binary);
    out.write(reinterpret_cast<const char*>(good.data()), std::streamsize(good.size()));
  }
  expect_quadrants(read_exe_icon(dir / "game.exe"));
  EXPECT_FALSE(read_exe_icon("/proc/self/exe")) << "a Linux program";
  EXPECT_FALSE(read_exe_icon(dir / "missing.exe"));
  EXPECT_FALSE(read_exe_icon(dir)) << "a folder";
  // A pipe named like a program never holds the reader.
  ASSERT_EQ(::mkfifo((dir / "pipe.exe").c_str(), 0600), 0);
  EXPECT_FALSE(read_exe_icon(dir / "pipe.exe"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace lumeko::os
