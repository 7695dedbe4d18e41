// Builds the embedded emoji and sticker catalogue from Debian's freely licensed
// sources: the Unicode emoji list (order, groups), the CLDR Russian annotations
// (names and keywords), the short English names of the common emoji shortcodes
// (labels), the Noto colour emoji font (the atlas and the pack pictures) and
// procedurally drawn packs.
//
//   lumeko-emoji-gen --emoji-test FILE --annotations FILE [--annotations FILE]
//                    --short-names FILE --font FILE --out DIR [--jobs N]
//
// Writes emoji_catalog.tsv, emoji_names.tsv, emoji_sets.tsv, stickers.bin and
// emoji_atlas.png into DIR. The same inputs always give the same bytes.
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tools/emoji_gen/font.h"
#include "tools/emoji_gen/packs.h"
#include "tools/emoji_gen/raster.h"
#include "tools/emoji_gen/sources.h"

namespace lumeko::emoji_gen {
namespace {

constexpr int kAtlasCells = 62;
// A 32-pixel picture plus one clear pixel on each side, so that scaled drawing does not pick up a
// neighbour's edge.
constexpr int kAtlasPitch = 34;
constexpr int kAtlasSide = kAtlasCells * kAtlasPitch;  // 2108
constexpr int kEmojiSide = 32;
constexpr int kMaxKeyScalars = 10;
constexpr std::size_t kMaxKeyBytes = 35;

struct Options {
  std::string emoji_test;
  std::vector<std::string> annotations;
  std::string short_names;
  std::string font;
  std::filesystem::path out;
  unsigned jobs = 0;
};

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Each option takes a value, so this is checked before the name is: a lone unknown option at
    // the end is reported as missing its value.
    if (i + 1 >= argc) throw std::runtime_error("missing value after " + arg);
    const std::string value = argv[++i];
    if (arg == "--emoji-test")
      o.emoji_test = value;
    else if (arg == "--annotations")
      o.annotations.push_back(value);
    else if (arg == "--short-names")
      o.short_names = value;
    else if (arg == "--font")
      o.font = value;
    else if (arg == "--out")
      o.out = value;
    else if (arg == "--jobs")
      o.jobs = static_cast<unsigned>(std::stoul(value));
    else
      throw std::runtime_error("unknown option " + arg);
  }
  if (o.emoji_test.empty() || o.annotations.empty() || o.short_names.empty() || o.font.empty() ||
      o.out.empty()) {
    throw std::runtime_error(
        "usage: lumeko-emoji-gen --emoji-test FILE --annotations FILE --short-names FILE "
        "--font FILE --out DIR [--jobs N]");
  }
  // hardware_concurrency may return 0 when the number is unknown; the clamp turns that into one
  // thread and stops at eight.
  if (o.jobs == 0) o.jobs = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  return o;
}

// Runs task(i, font) for i in [0, count) on `jobs` threads, each with its own
// font handle (FreeType faces are not shared between threads).
void parallel(unsigned jobs, std::size_t count, const std::string& font_path,
              const std::function<void(std::size_t, const EmojiFont&)>& task) {
  // The atomic increment gives each index to exactly one thread, so tasks may write to their own
  // slot of a shared vector without a lock.
  std::atomic<std::size_t> next{0};
  std::vector<std::exception_ptr> errors(jobs);
  std::vector<std::thread> threads;
  for (unsigned j = 0; j < jobs; ++j) {
    threads.emplace_back([&, j] {
      try {
        // Opened inside the try block, because an exception that leaves a thread function ends the
        // whole program.
        const EmojiFont font(font_path);
        for (std::size_t i = next++; i < count; i = next++)
          task(i, font);
      } catch (...) {
        errors[j] = std::current_exception();
        // Moves the counter to the end, so the other threads finish their current task and take no
        // new one.
        next = count;
      }
    });
  }
  for (std::thread& t : threads)
    t.join();
  // Looked at only after all threads are joined, since they still use these locals. When several
  // failed, the one with the lowest thread number is reported.
  for (const auto& e : errors) {
    if (e) std::rethrow_exception(e);
  }
}

void write_file(const std::filesystem::path& path, const void* data, std::size_t size) {
  // Written beside the target and renamed at the end, so a failed write does not leave a
  // half-written file under the final name.
  const std::filesystem::path tmp = path.string() + ".tmp";
  {
    // The inner scope closes the stream before the rename.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  std::filesystem::rename(tmp, path);
}

void write_png(const std::filesystem::path& path, const std::vector<std::uint8_t>& rgba, int w,
               int h) {
  const std::filesystem::path tmp = path.string() + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + tmp.string());
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by jumping back to this setjmp, so this branch also handles failures of
  // the calls below. Do not create objects with destructors between here and png_write_end: the
  // jump would skip them.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    throw std::runtime_error("PNG encoding failed");
  }
  png_init_io(png, f);
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y)
    png_write_row(png, rgba.data() + static_cast<std::size_t>(y) * w * 4);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes the last buffered bytes, so a full disk may only show here; the rename has to
  // wait for it.
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + tmp.string());
  std::filesystem::rename(tmp, path);
}

// The label spelt out from the English name when there is no short name:
// "grinning face" gives "grinning_face".
std::string spelt_label(const std::string& english) {
  // "woman: red hair" gives "woman_red_hair": the colon is dropped and the spaces become
  // underscores. Bytes outside ASCII pass through unchanged.
  std::string out;
  for (char c : english) {
    if (c >= 'A' && c <= 'Z')
      out += static_cast<char>(c - 'A' + 'a');
    else if (c == ' ' || c == '-')
      out += '_';
    else if (c == ':' || c == ',' || c == '.' || c == '"' || c == '\'')
      continue;
    else
      out += c;
  }
  return out.empty() ? "emoji" : out;
}

bool is_skin_tone(char32_t c) {
  return c >= 0x1F3FB && c <= 0x1F3FF;
}

bool has_skin_tone(const EmojiEntry& e) {
  return std::any_of(e.code_points.begin(), e.code_points.end(), is_skin_tone);
}

// The short name of the emoji ("grinning"); a toned form takes its base's with
// "_tone1" (light) to "_tone5" (dark) per tone, as in "wave_tone3"; an emoji
// without a short name spells its English name out.
std::string short_label(const EmojiEntry& e, const std::map<std::string, std::string>& names) {
  std::vector<char32_t> base;
  std::string tones;
  for (char32_t c : e.code_points) {
    // A tone standing alone is the emoji itself and stays in the base; otherwise there would be
    // nothing left to look up.
    if (is_skin_tone(c) && e.code_points.size() > 1) {
      // U+1F3FD gives "_tone3". A sequence with two tones gets two suffixes, in the order of its
      // code points.
      tones += "_tone" + std::to_string(c - 0x1F3FB + 1);
    } else {
      base.push_back(c);
    }
  }
  // The name is looked up without the variation selector, so the map must be keyed the same way.
  const auto it = names.find(without_fe0f(utf8(base)));
  if (it != names.end() && !it->second.empty()) return it->second + tones;
  // No tones are added here, because the English name belongs to the full sequence and not to its
  // base.
  return spelt_label(e.english_name);
}

// Reads the sources, renders the standard emoji, lays out the atlas, plans and draws the packs,
// and writes the files last. An error before that point leaves earlier output as it was.
int run(const Options& opt) {
  std::vector<EmojiEntry> listed = read_emoji_test(opt.emoji_test);
  const std::map<std::string, Annotation> annotations = read_annotations(opt.annotations);
  const std::map<std::string, std::string> short_names = read_short_names(opt.short_names);

  // Render every listed emoji at atlas size; drop those the font cannot draw
  // and those outside the key limits.
  std::vector<std::vector<std::uint8_t>> cells(listed.size());
  // An empty cell marks an emoji as dropped, whether for its key length or because the font has no
  // picture. Each task writes only cells[i].
  parallel(opt.jobs, listed.size(), opt.font, [&](std::size_t i, const EmojiFont& font) {
    const EmojiEntry& e = listed[i];
    if (e.code_points.size() > kMaxKeyScalars || e.text.size() > kMaxKeyBytes) return;
    const std::uint32_t glyph = font.glyph_for(e.code_points);
    if (glyph == 0) return;
    const Image big = font.render(glyph);
    if (big.width == 0) return;
    const Image small = fit_square(big, kEmojiSide);
    cells[i].resize(kEmojiSide * kEmojiSide * 4);
    store_rgba8(small, cells[i].data(), kEmojiSide * 4, 0, 0);
  });
  std::vector<EmojiEntry> standard;
  std::vector<std::vector<std::uint8_t>> standard_cells;
  std::size_t skipped = 0;
  // Collected on one thread in list order, so the result does not depend on which thread finished
  // first. From here on the position in standard decides the atlas cell.
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (cells[i].empty()) {
      ++skipped;
      continue;
    }
    standard.push_back(std::move(listed[i]));
    standard_cells.push_back(std::move(cells[i]));
  }
  // 62 by 62 cells hold 3844 emoji.
  if (standard.size() > static_cast<std::size_t>(kAtlasCells * kAtlasCells)) {
    throw std::runtime_error("more emoji than atlas cells");
  }

  // Zero bytes are transparent, which leaves the borders and unused cells clear.
  std::vector<std::uint8_t> atlas(static_cast<std::size_t>(kAtlasSide) * kAtlasSide * 4, 0);
  for (std::size_t i = 0; i < standard.size(); ++i) {
    const int col = static_cast<int>(i % kAtlasCells);
    const int row = static_cast<int>(i / kAtlasCells);
    for (int y = 0; y < kEmojiSide; ++y) {
      // The added 1 in each direction skips the border. Emoji 63 is in column 1, row 1, so its top
      // left pixel is at 35, 35.
      std::copy_n(standard_cells[i].data() + static_cast<std::size_t>(y) * kEmojiSide * 4,
                  kEmojiSide * 4,
                  atlas.data() + (static_cast<std::size_t>(row * kAtlasPitch + 1 + y) * kAtlasSide +
                                  col * kAtlasPitch + 1) *
                                     4);
    }
  }

  // Keys and aliases are unique over the whole table.
  std::set<std::string> taken;
  // All keys go in before any alias, so an alias cannot claim the key of an emoji further down.
  for (const EmojiEntry& e : standard)
    taken.insert(e.text);
  std::vector<std::string> aliases(standard.size());
  for (std::size_t i = 0; i < standard.size(); ++i) {
    const std::string alias = without_fe0f(standard[i].text);
    // The alias stays empty when it equals the key or somebody already has it; the first emoji in
    // the list wins.
    if (alias != standard[i].text && taken.insert(alias).second) aliases[i] = alias;
  }

  std::string catalog, names;
  std::map<std::string, std::pair<std::string, std::string>> named;  // key -> (name, keywords)
  std::size_t unnamed = 0;
  for (std::size_t i = 0; i < standard.size(); ++i) {
    const EmojiEntry& e = standard[i];
    // Standard and pack rows share their columns. The third is 0 here and the pack number below;
    // the next two are the atlas column and row here, but byte offset and size in stickers.bin
    // there.
    catalog += e.text + '\t' + aliases[i] + "\t0\t" + std::to_string(i % kAtlasCells) + '\t' +
               std::to_string(i / kAtlasCells) + "\t1\t" + std::to_string(e.group) + '\t' +
               short_label(e, short_names) + '\n';
    std::string name = e.english_name, keywords;
    const auto it = annotations.find(without_fe0f(e.text));
    // Without an annotation the English name stands in, with no keywords.
    if (it != annotations.end() && !it->second.name.empty()) {
      name = it->second.name;
      keywords = it->second.keywords;
    } else {
      ++unnamed;
    }
    named[e.text] = {name, keywords};
    // One line per catalogue row, in the same order: the two files are matched by line number, so
    // each row added to one needs its line in the other.
    names += name + '\t' + keywords + '\n';
  }

  std::vector<std::vector<const EmojiEntry*>> pools(10);
  for (const EmojiEntry& e : standard) {
    // Group 9 and toned forms are kept out of the packs. The pools point into standard, which must
    // not grow or move while they are in use.
    if (e.group != 9 && !has_skin_tone(e)) pools[e.group].push_back(&e);
  }
  const std::vector<PackItem> items = plan_items(pools);
  const std::vector<PackShape>& shapes = pack_shapes();
  std::vector<EncodedItem> encoded(items.size());
  parallel(opt.jobs, items.size(), opt.font, [&](std::size_t i, const EmojiFont& font) {
    const PackItem& item = items[i];
    const Image emoji = font.render(font.glyph_for(item.label_code_points));
    // The exception passes through parallel() and ends the run: a pack item without its picture is
    // an error, unlike a standard emoji, which is just left out.
    if (emoji.width == 0) throw std::runtime_error("cannot draw the label of a pack item");
    // Categories count from 1, since 0 stands for the standard set; the shapes count from 0.
    encoded[i] = draw_item(shapes[static_cast<std::size_t>(item.category - 1)], item, emoji);
  });

  std::vector<std::uint8_t> stickers;
  std::size_t previews = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const PackItem& item = items[i];
    const PackShape& shape = shapes[static_cast<std::size_t>(item.category - 1)];
    std::string key;
    // Pack items get keys from a private use plane, 0x200 for each category: category 2, index 3
    // is U+F0203. An index of 0x200 or more would run into the next category.
    append_utf8(key, static_cast<char32_t>(0xF0000 + (item.category - 1) * 0x200 + item.index));
    // Taken before the sheet is appended, so that it is where the sheet begins.
    const std::size_t offset = stickers.size();
    stickers.insert(stickers.end(), encoded[i].sheet.begin(), encoded[i].sheet.end());
    catalog += key + "\t\t" + std::to_string(item.category) + '\t' + std::to_string(offset) + '\t' +
               std::to_string(encoded[i].sheet.size()) + '\t' + std::to_string(item.frames) +
               "\t0\t" + item.label;
    // Rows from category 6 on carry two more columns, the offset and size of the preview; both are
    // 0 when there is none.
    if (item.category >= 6) {
      if (!encoded[i].preview.empty()) {
        catalog += '\t' + std::to_string(stickers.size()) + '\t' +
                   std::to_string(encoded[i].preview.size());
        stickers.insert(stickers.end(), encoded[i].preview.begin(), encoded[i].preview.end());
        ++previews;
      } else {
        catalog += "\t0\t0";
      }
    }
    catalog += '\n';
    if (item.category <= 5) {
      // The first five packs reuse the name and keywords of the emoji they show. at() throws if
      // the label is not a standard emoji that was kept.
      const auto& [name, keywords] = named.at(item.label);
      names += name + '\t' + keywords + '\n';
    } else {
      // Later packs are named by title and number, counted from 1, so index 0 reads as "title 1".
      // The label goes into the keywords, which lets a search by emoji find them.
      names += std::string(shape.title) + ' ' + std::to_string(item.index + 1) + '\t' +
               lower_case(shape.title) + ' ' + shape.extra_keywords + ' ' + item.label + '\n';
    }
  }

  // The line position is the category: the first line is set 0, and the shapes follow from 1 in
  // the order used for drawing.
  std::string sets = "Apple\n";
  for (const PackShape& shape : shapes)
    sets += std::string(shape.title) + '\n';

  std::filesystem::create_directories(opt.out);
  write_file(opt.out / "emoji_catalog.tsv", catalog.data(), catalog.size());
  write_file(opt.out / "emoji_names.tsv", names.data(), names.size());
  write_file(opt.out / "emoji_sets.tsv", sets.data(), sets.size());
  write_file(opt.out / "stickers.bin", stickers.data(), stickers.size());
  write_png(opt.out / "emoji_atlas.png", atlas, kAtlasSide, kAtlasSide);
  std::printf(
      "emoji catalogue: %zu standard emoji (%zu the font cannot draw left out, %zu without a "
      "Russian name), %zu pack items, %zu previews, %zu bytes of pack images\n",
      standard.size(), skipped, unnamed, items.size(), previews, stickers.size());
  return 0;
}

}  // namespace
}  // namespace lumeko::emoji_gen

int main(int argc, char** argv) {
  // Bad options and failed runs both end here, with one line on stderr and exit code 1, so a build
  // step that calls the tool stops.
  try {
    return lumeko::emoji_gen::run(lumeko::emoji_gen::parse_options(argc, argv));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumeko-emoji-gen: %s\n", e.what());
    return 1;
  }
}
