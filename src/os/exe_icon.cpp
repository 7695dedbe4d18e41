// The resource reader: DOS and PE headers, the section table, the resource
// tree (type, name, language), the icon group and the one icon image chosen
// from it, as a PNG or a device-independent bitmap with its mask. Every offset
// and count read from the file is checked against what was read before it is
// used, and every size has a limit.
#include "os/exe_icon.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "os/fd.h"

namespace lumeko::os {

namespace {

using Bytes = std::vector<std::uint8_t>;
// Reads n bytes at an offset of the file; none when they are not all there.
using ReadAt = std::function<std::optional<Bytes>(std::uint64_t offset, std::size_t n)>;

// Ceilings for counts and sizes that come from the file, tested before the read or allocation they
// would drive, so a damaged field cannot demand a huge buffer.
constexpr std::uint32_t max_sections = 96;
constexpr std::uint32_t max_directory_entries = 4096;
constexpr std::size_t max_group_bytes = 64 * 1024;
constexpr std::size_t max_image_bytes = 4 * 1024 * 1024;
constexpr std::uint32_t max_icon_side = 1024;  // pixels
constexpr std::uint32_t type_icon = 3;
constexpr std::uint32_t type_group_icon = 14;

// Little-endian and without a bounds check of its own: the caller must already hold the bytes up
// to at + 1. Bytes 0x34 0x12 give 0x1234.
std::uint16_t u16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// Each byte is widened before its shift, because a promoted byte is a signed int and 0x80 << 24
// does not fit in one.
std::uint32_t u32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// Big-endian, for the PNG header fields; everything else in this reader is little-endian.
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return (static_cast<std::uint32_t>(b[at]) << 24) | (static_cast<std::uint32_t>(b[at + 1]) << 16) |
         (static_cast<std::uint32_t>(b[at + 2]) << 8) | static_cast<std::uint32_t>(b[at + 3]);
}

// Maps a range of virtual addresses to file data. Only the first raw_size bytes from address are
// backed by the file.
struct Section {
  std::uint32_t address = 0;  // virtual
  std::uint32_t raw_size = 0;
  std::uint32_t raw_offset = 0;
};

// Two kinds of position meet here: read takes file offsets, read_address takes virtual ones.
// Offsets inside the resource tree count from resources, so callers add it first.
struct PeImage {
  ReadAt read;
  std::vector<Section> sections;
  std::uint32_t resources = 0;  // address of the resource tree

  // Bytes at a virtual address, from the file data of the section holding them.
  std::optional<Bytes> read_address(std::uint64_t address, std::size_t n) const {
    // The whole range must lie in one section; one that runs past the section's file data is
    // refused. For a section at 0x3000 with raw size 0x200 and raw offset 0x800, address 0x3010
    // reads file offset 0x810. The sums are 64-bit, so they cannot wrap.
    for (const Section& s : sections) {
      if (address < s.address || address + n > std::uint64_t{s.address} + s.raw_size) continue;
      return read(std::uint64_t{s.raw_offset} + (address - s.address), n);
    }
    return std::nullopt;
  }
};

std::optional<PeImage> open_pe(ReadAt read) {
  auto dos = read(0, 64);
  if (!dos || (*dos)[0] != 'M' || (*dos)[1] != 'Z') return std::nullopt;
  // The DOS header keeps the file offset of the PE header in its last four bytes, which the
  // 64-byte read above just covers.
  const std::uint32_t pe = u32(*dos, 0x3C);
  if (pe > (1u << 24)) return std::nullopt;
  auto head = read(pe, 24);
  if (!head || std::memcmp(head->data(), "PE\0\0", 4) != 0) return std::nullopt;
  const std::uint16_t count = u16(*head, 6);
  const std::uint16_t optional_size = u16(*head, 20);
  if (count == 0 || count > max_sections) return std::nullopt;
  auto opt = read(std::uint64_t{pe} + 24, optional_size);
  // A read of zero bytes can succeed, so the size is tested as well before the two magic bytes are
  // taken.
  if (!opt || optional_size < 2) return std::nullopt;
  const std::uint16_t magic = u16(*opt, 0);
  std::size_t count_at = 0;
  // The magic tells 32-bit (0x10B) from 64-bit (0x20B) headers. Wider address fields push the
  // directory count from offset 92 to 108, and the directories follow it directly.
  if (magic == 0x10B)
    count_at = 92;
  else if (magic == 0x20B)
    count_at = 108;
  else
    return std::nullopt;
  const std::size_t dirs = count_at + 4;
  // The resource table is data directory 2.
  if (optional_size < dirs + 3 * 8 || u32(*opt, count_at) < 3) return std::nullopt;
  // The reader moves into the image here, so later reads must go through image.read. Offset 16
  // skips two directories of 8 bytes each.
  PeImage image{std::move(read), {}, u32(*opt, dirs + 16)};
  if (image.resources == 0) return std::nullopt;
  // The section table starts right after the optional header, whatever size that header declares,
  // with 40 bytes a section.
  auto table = image.read(std::uint64_t{pe} + 24 + optional_size, std::size_t{count} * 40);
  if (!table) return std::nullopt;
  for (std::size_t i = 0; i < count; ++i)
    image.sections.push_back(
        {u32(*table, i * 40 + 12), u32(*table, i * 40 + 16), u32(*table, i * 40 + 20)});
  return image;
}

// Target counts from the start of the resource tree. Its high bit tells whether it leads to
// another directory or to a data entry.
struct DirectoryEntry {
  std::uint32_t name = 0;  // high bit: a named entry
  std::uint32_t target = 0;
};

// The offset must come without its high bit. A returned list is never empty, which is what lets
// callers use front() unchecked.
std::optional<std::vector<DirectoryEntry>> read_directory(const PeImage& pe, std::uint32_t offset) {
  auto head = pe.read_address(std::uint64_t{pe.resources} + offset, 16);
  if (!head) return std::nullopt;
  // Named entries come first, then numbered ones, and both counts are added in 32 bits so that the
  // sum cannot wrap below the limit.
  const std::uint32_t n = std::uint32_t{u16(*head, 12)} + u16(*head, 14);
  if (n == 0 || n > max_directory_entries) return std::nullopt;
  auto raw = pe.read_address(std::uint64_t{pe.resources} + offset + 16, std::size_t{n} * 8);
  if (!raw) return std::nullopt;
  std::vector<DirectoryEntry> out;
  for (std::size_t i = 0; i < n; ++i)
    out.push_back({u32(*raw, i * 8), u32(*raw, i * 8 + 4)});
  return out;
}

constexpr std::uint32_t subdirectory_bit = 0x80000000u;

// The data of the first language of a resource entry at the second level.
std::optional<Bytes> resource_data(const PeImage& pe, const DirectoryEntry& name,
                                   std::size_t limit) {
  // The tree must have exactly the expected depth: the name leads to a directory of languages, and
  // the first language leads to a data entry.
  if (!(name.target & subdirectory_bit)) return std::nullopt;
  auto languages = read_directory(pe, name.target & ~subdirectory_bit);
  if (!languages || (languages->front().target & subdirectory_bit)) return std::nullopt;
  auto entry = pe.read_address(std::uint64_t{pe.resources} + languages->front().target, 16);
  if (!entry) return std::nullopt;
  // The size is tested before the read because the read allocates that many bytes.
  const std::uint32_t size = u32(*entry, 4);
  if (size == 0 || size > limit) return std::nullopt;
  // Unlike the offsets in the tree, this address is already a virtual address of the image, so
  // resources is not added.
  return pe.read_address(u32(*entry, 0), size);
}

// Gives the second level below a numbered type. A named type has its high bit set and so never
// equals one of the small type numbers.
std::optional<std::vector<DirectoryEntry>> names_of_type(const PeImage& pe,
                                                         const std::vector<DirectoryEntry>& types,
                                                         std::uint32_t type) {
  for (const DirectoryEntry& t : types)
    if (t.name == type && (t.target & subdirectory_bit))
      return read_directory(pe, t.target & ~subdirectory_bit);
  return std::nullopt;
}

// Both decoders fill pixels with exactly width * height * 4 bytes and keep each side between 1 and
// max_icon_side; the scaling indexes it on that basis.
struct Rgba {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes pixels;  // 4 bytes a pixel, rows top to bottom, straight alpha
};

// The least size, 33 bytes, is the 8-byte signature plus a complete IHDR chunk of 25. With both
// sides limited to 1024, the decoded picture takes at most 4 MiB.
std::optional<Rgba> decode_png(const Bytes& data) {
  // The size comes from the header, checked before anything is decoded.
  if (data.size() < 33 || be32(data, 8) != 13 || std::memcmp(data.data() + 12, "IHDR", 4) != 0)
    return std::nullopt;
  const std::uint32_t w = be32(data, 16);
  const std::uint32_t h = be32(data, 20);
  if (w == 0 || h == 0 || w > max_icon_side || h > max_icon_side) return std::nullopt;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return std::nullopt;
  // The output buffer is sized from w and h, while libpng writes by its own idea of the size, so
  // the two must agree before it writes.
  if (image.width != w || image.height != h) {
    png_image_free(&image);
    return std::nullopt;
  }
  // Makes libpng convert any colour type to 8-bit RGBA. The row stride of 0 passed below means
  // rows without padding.
  image.format = PNG_FORMAT_RGBA;
  Rgba out{w, h, Bytes(std::size_t{w} * h * 4)};
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

// A bitmap icon: the colour bitmap (1, 4, 8, 24 or 32 bits, bottom row first)
// and the 1-bit mask below it, where a set bit is transparent.
std::optional<Rgba> decode_dib(const Bytes& data) {
  // Covers all fixed header fields read below, so those reads need no further test.
  if (data.size() < 40) return std::nullopt;
  const std::uint32_t header = u32(data, 0);
  const auto width = static_cast<std::int32_t>(u32(data, 4));
  const auto double_height = static_cast<std::int32_t>(u32(data, 8));
  const std::uint16_t bits = u16(data, 14);
  const std::uint32_t compression = u32(data, 16);
  const std::uint32_t colours_used = u32(data, 32);
  if (header < 40 || header > data.size() || width <= 0 || double_height <= 0) return std::nullopt;
  const auto w = static_cast<std::uint32_t>(width);
  // The height field counts the colour rows and the mask rows together: 64 means an icon 32 pixels
  // high.
  const auto h = static_cast<std::uint32_t>(double_height) / 2;
  if (h == 0 || w > max_icon_side || h > max_icon_side) return std::nullopt;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return std::nullopt;
  if (compression != 0 && !(compression == 3 && bits == 32)) return std::nullopt;
  // Zero colours used means the full palette for the depth, so 4 bits give 16 entries. Bitmaps of
  // 24 and 32 bits get no palette here.
  std::uint32_t palette = bits <= 8 ? (colours_used ? colours_used : 1u << bits) : 0;
  if (palette > 256) return std::nullopt;
  // Rows are padded to whole groups of 4 bytes. A width of 17 at 24 bits needs 51 bytes and takes
  // 52; its mask row needs 3 and takes 4.
  const std::size_t colour_stride = (std::size_t{w} * bits + 31) / 32 * 4;
  const std::size_t mask_stride = (std::size_t{w} + 31) / 32 * 4;
  const std::size_t colours_at = header + (compression == 3 ? 12 : 0) + std::size_t{palette} * 4;
  const std::size_t mask_at = colours_at + colour_stride * h;
  if (mask_at > data.size()) return std::nullopt;
  // Only a 32-bit bitmap may lack its mask, since its alpha bytes can carry the transparency
  // instead.
  const bool has_mask = mask_at + mask_stride * h <= data.size();
  if (!has_mask && bits != 32) return std::nullopt;
  const std::size_t palette_at = header;

  Rgba out{w, h, Bytes(std::size_t{w} * h * 4)};
  bool any_alpha = false;
  for (std::uint32_t y = 0; y < h; ++y) {
    // Turns the picture over: output row 0 comes from stored row h - 1.
    const std::size_t row = colours_at + colour_stride * (h - 1 - y);
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* px = &out.pixels[(std::size_t{y} * w + x) * 4];
      if (bits >= 24) {
        const std::size_t at = row + std::size_t{x} * (bits / 8);
        // Stored pixels, like the palette entries below, run blue, green, red.
        px[0] = data[at + 2];
        px[1] = data[at + 1];
        px[2] = data[at];
        px[3] = bits == 32 ? data[at + 3] : 255;
        // Remembers whether the fourth byte is used at all. When it is zero throughout, the mask
        // decides below.
        any_alpha = any_alpha || (bits == 32 && px[3] != 0);
      } else {
        const std::size_t bit = std::size_t{x} * bits;
        const std::uint8_t byte = data[row + bit / 8];
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and takes the
        // upper half of the byte, x = 1 shifts by 0 and takes the lower.
        const unsigned index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        // A palette may be shorter than the depth allows; an index past its end would take pixel
        // data for a colour.
        if (index >= palette) return std::nullopt;
        const std::size_t at = palette_at + std::size_t{index} * 4;
        px[0] = data[at + 2];
        px[1] = data[at + 1];
        px[2] = data[at];
        px[3] = 255;
      }
    }
  }
  // A 32-bit bitmap with an alpha channel ignores the mask; any other uses it.
  if (bits == 32 && any_alpha) return out;
  if (!has_mask) return out;
  // A clear mask bit has to set alpha to 255 for 32-bit pixels, because theirs is zero by now; the
  // other depths are already opaque.
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::size_t row = mask_at + mask_stride * (h - 1 - y);
    for (std::uint32_t x = 0; x < w; ++x)
      if ((data[row + x / 8] >> (7 - x % 8)) & 1)
        out.pixels[(std::size_t{y} * w + x) * 4 + 3] = 0;
      else if (bits == 32)
        out.pixels[(std::size_t{y} * w + x) * 4 + 3] = 255;
  }
  return out;
}

// How much of each source cell a target cell covers, along one axis.
struct Weights {
  // For target cell i, weight[i][k] belongs to source cell first[i] + k.
  std::vector<std::uint32_t> first;
  std::vector<std::vector<double>> weight;
};

// The weights of one target cell add up to 1, apart from rounding. From 96 to 64 the step is 1.5,
// so target 0 takes 2/3 of cell 0 and 1/3 of cell 1. When enlarging from 32, each target lies
// inside one source cell and gets weight 1.
Weights axis_weights(std::uint32_t source, std::uint32_t target) {
  Weights w;
  const double step = static_cast<double>(source) / target;
  for (std::uint32_t i = 0; i < target; ++i) {
    const double from = i * step;
    const double to = from + step;
    auto first = static_cast<std::uint32_t>(from);
    std::vector<double> cells;
    // The test against source keeps a rounding error in the last interval from naming a cell past
    // the edge.
    for (std::uint32_t s = first; s < source && s < to; ++s)
      cells.push_back((std::min<double>(to, s + 1) - std::max<double>(from, s)) / step);
    w.first.push_back(first);
    w.weight.push_back(std::move(cells));
  }
  return w;
}

// Scales by area coverage with premultiplied alpha, then lays the picture
// over the backdrop colour.
IconPixels draw_over_backdrop(const Rgba& icon) {
  const Weights xs = axis_weights(icon.width, exe_icon_side);
  const Weights ys = axis_weights(icon.height, exe_icon_side);
  IconPixels out(std::size_t{exe_icon_side} * exe_icon_side * 3);
  for (std::uint32_t ty = 0; ty < exe_icon_side; ++ty)
    for (std::uint32_t tx = 0; tx < exe_icon_side; ++tx) {
      // Three colour sums, already multiplied by alpha, and the alpha sum. Without that
      // multiplication, the unseen colour of transparent pixels would tint the edges.
      double sum[4] = {0, 0, 0, 0};
      for (std::size_t j = 0; j < ys.weight[ty].size(); ++j)
        for (std::size_t i = 0; i < xs.weight[tx].size(); ++i) {
          const double wgt = ys.weight[ty][j] * xs.weight[tx][i];
          const std::uint8_t* px =
              &icon.pixels[((ys.first[ty] + j) * std::size_t{icon.width} + xs.first[tx] + i) * 4];
          const double a = px[3] / 255.0;
          for (int c = 0; c < 3; ++c)
            sum[c] += wgt * a * px[c];
          sum[3] += wgt * a;
        }
      for (int c = 0; c < 3; ++c) {
        // The backdrop fills whatever share the icon leaves open: a colour sum of 127.5 with an
        // alpha sum of 0.5 gives 127.5 + 14 = 141.5, stored as 142.
        const double v = sum[c] + (1.0 - sum[3]) * exe_icon_backdrop;
        out[(std::size_t{ty} * exe_icon_side + tx) * 3 + c] =
            static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
      }
    }
  return out;
}

// The group entry that draws best at 64 pixels: the smallest of at least 64
// (0 stands for 256), else the largest; more colour bits on a tie.
std::optional<std::uint16_t> choose_image(const Bytes& group) {
  // The group has a 6-byte header, with type 1 for icons, followed by 14 bytes for each image.
  if (group.size() < 6 || u16(group, 0) != 0 || u16(group, 2) != 1) return std::nullopt;
  const std::uint16_t n = u16(group, 4);
  if (n == 0 || group.size() < 6 + std::size_t{n} * 14) return std::nullopt;
  std::optional<std::uint16_t> best;
  std::uint32_t best_side = 0, best_bits = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = 6 + i * 14;
    const std::uint32_t side = group[at] ? group[at] : 256;
    const std::uint32_t bits = u16(group, at + 6);
    // Reaching 64 counts first, then the side, then the bits. Sides 32, 48 and 256 choose 256; 32
    // and 48 alone choose 48. On a full tie the earlier entry stays.
    const auto better = [&] {
      if (!best) return true;
      const bool big = side >= exe_icon_side, best_big = best_side >= exe_icon_side;
      if (big != best_big) return big;
      if (side != best_side) return big ? side < best_side : side > best_side;
      return bits > best_bits;
    };
    if (better()) {
      // The entry ends with the number of the icon resource that holds the image, which icon_of
      // then looks up.
      best = u16(group, at + 12);
      best_side = side;
      best_bits = bits;
    }
  }
  return best;
}

std::optional<IconPixels> icon_of(ReadAt read) {
  auto pe = open_pe(std::move(read));
  if (!pe) return std::nullopt;
  auto types = read_directory(*pe, 0);
  if (!types) return std::nullopt;
  auto groups = names_of_type(*pe, *types, type_group_icon);
  auto icons = names_of_type(*pe, *types, type_icon);
  if (!groups || !icons) return std::nullopt;
  // Only the first group is considered, and a failure from here on gives no icon instead of trying
  // another group or image.
  auto group = resource_data(*pe, groups->front(), max_group_bytes);
  if (!group) return std::nullopt;
  auto id = choose_image(*group);
  if (!id) return std::nullopt;
  for (const DirectoryEntry& e : *icons) {
    if (e.name != *id) continue;
    auto data = resource_data(*pe, e, max_image_bytes);
    if (!data) return std::nullopt;
    static constexpr std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The image's own first bytes decide the decoder; a bitmap in an icon starts directly with its
    // header size.
    const bool png = data->size() >= 8 && std::memcmp(data->data(), png_signature, 8) == 0;
    auto image = png ? decode_png(*data) : decode_dib(*data);
    if (!image) return std::nullopt;
    return draw_over_backdrop(*image);
  }
  return std::nullopt;
}

}  // namespace

std::optional<IconPixels> exe_icon_from_bytes(std::span<const std::uint8_t> file) {
  // The lambda only views the caller's bytes, which is enough because icon_of finishes with it
  // before returning.
  return icon_of([file](std::uint64_t offset, std::size_t n) -> std::optional<Bytes> {
    // Compared by subtraction, since offset + n could wrap.
    if (offset > file.size() || n > file.size() - offset) return std::nullopt;
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(offset),
                 file.begin() + static_cast<std::ptrdiff_t>(offset + n));
  });
}

std::optional<IconPixels> read_exe_icon(const std::filesystem::path& file) {
  // Non-blocking, so that a path naming a pipe cannot hold the caller; only a
  // regular file is read.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  // Closes the descriptor on every return. The lambda below merely borrows it and is done before
  // owner goes.
  UniqueFd owner(fd);
  struct stat info {};
  // Asks about the open descriptor, not the path, so the answer holds for the very file that is
  // read.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  return icon_of([fd, size](std::uint64_t offset, std::size_t n) -> std::optional<Bytes> {
    if (offset > size || n > size - offset) return std::nullopt;
    Bytes out(n);
    std::size_t done = 0;
    // pread may deliver less than asked, so it is repeated from where it stopped. If the file has
    // shrunk since its size was taken, it returns 0 and the read fails.
    while (done < n) {
      const ssize_t got =
          ::pread(fd, out.data() + done, n - done, static_cast<off_t>(offset + done));
      if (got <= 0) return std::nullopt;
      done += static_cast<std::size_t>(got);
    }
    return out;
  });
}

}  // namespace lumeko::os
