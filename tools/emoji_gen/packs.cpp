/*
 * Plans the items of every emoji and sticker pack and draws each one as a WebP sheet of animation
 * frames. plan_items walks the fixed pack table and settles frame count, preview flag and label
 * for each item; draw_item then renders one planned item through draw_sheet, which tiles the
 * frames seven to a row and hands the pixels to encode_webp. Random choices come from a generator
 * seeded only with category and index, so any item can be drawn alone and in any order with the
 * same result. Changing the number or order of random draws changes the artwork.
 */
#include "tools/emoji_gen/packs.h"

#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "tools/emoji_gen/sources.h"

namespace lumeko::emoji_gen {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// splitmix64: a fixed, seedable generator so every build draws the same packs.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // n must be above zero, since it is the divisor. The result lies in 0..n-1.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  // Keeps the top 24 bits, which a float holds exactly, so the result can be 0 but stays below 1.
  // Code that scales it and truncates relies on that upper bound.
  float unit() { return static_cast<float>(next() >> 40) / static_cast<float>(1 << 24); }
};

// Each call restarts the item's sequence from its first draw. Category 2, index 5 seeds with
// 2000011, and the large multiplier keeps the packs' seed ranges apart.
Random item_random(const PackItem& item) {
  return Random{static_cast<std::uint64_t>(item.category) * 1000003u +
                static_cast<std::uint64_t>(item.index)};
}

// Hue is counted in turns and wraps, so callers may pass sums above 1: 1.25 means 0.25. The result
// is premultiplied, as Rgba requires. For h = 0.5 with s = v = 1, hp is 3 and x is 1, so case 3
// gives full green and blue: cyan.
Rgba hsv(float h, float s, float v, float alpha = 1.0f) {
  h = h - std::floor(h);
  const float c = v * s;
  const float hp = h * 6;
  const float x = c * (1 - std::abs(std::fmod(hp, 2.0f) - 1));
  float r = 0, g = 0, b = 0;
  // The remainder matters for a tiny negative hue: adding 1 to it can round to exactly 1, which
  // makes hp 6 and must land on red again.
  switch (static_cast<int>(hp) % 6) {
    case 0:
      r = c, g = x;
      break;
    case 1:
      r = x, g = c;
      break;
    case 2:
      g = c, b = x;
      break;
    case 3:
      g = x, b = c;
      break;
    case 4:
      r = x, b = c;
      break;
    default:
      r = c, b = x;
      break;
  }
  const float m = v - c;
  return {(r + m) * alpha, (g + m) * alpha, (b + m) * alpha, alpha};
}

// A four-pointed sparkle.
void sparkle(Image& img, float cx, float cy, float r, Rgba c) {
  // The extra pixel of reach leaves room for the soft edge beyond the tips.
  fill_shape(
      img, cx, cy, r + 1, [=](float x, float y) { return star_distance(x, y, cx, cy, r, 4, 0.3f); },
      [=](float, float) { return c; });
}

// Emoji packs: the emoji alone in a 56-pixel cell, moved by the pack's style.
void draw_emoji_frame(Image& cell, PackStyle style, const Image& emoji, float t, Random& rnd) {
  // t runs from 0 up to but not including 1 over the loop. Motions that complete whole cycles in
  // that span join the last frame to the first without a jump.
  const float mid = 0.5f * cell.width;
  // The scale at which the emoji image would be exactly as wide as the cell; the styles below take
  // a fraction of it.
  const float base = static_cast<float>(cell.width) / emoji.width;
  const float wave = std::sin(2 * kPi * t);
  switch (style) {
    case PackStyle::bounce: {
      // One hop per loop: 0 at the start, 1 at t = 0.5. With y pointing down, a 56-pixel cell puts
      // the emoji's centre at 31 when resting and at 24 at the top.
      const float hop = std::abs(std::sin(kPi * t));
      // Shrinks the emoji by up to 8% near the ground. Frame 0 is exempt, so the first picture
      // shows the emoji at its full 0.8 scale.
      const float squash = 1.0f - 0.08f * (1.0f - hop) * (t > 0 ? 1.0f : 0.0f);
      draw_image(cell, emoji, mid, mid + 3 - 7 * hop, 0.8f * base * squash, 0);
      break;
    }
    case PackStyle::wobble:
      draw_image(cell, emoji, mid, mid, 0.8f * base, 0.3f * wave);
      break;
    case PackStyle::pulse:
      draw_image(cell, emoji, mid, mid, (0.74f + 0.1f * wave) * base, 0);
      break;
    case PackStyle::spin:
      draw_image(cell, emoji, mid, mid, 0.72f * base, 2 * kPi * t);
      break;
    case PackStyle::badge: {
      // The hue holds through the loop only because the caller restarts rnd for every frame.
      const float hue = rnd.unit();
      fill_shape(
          cell, mid, mid, mid,
          [=](float x, float y) { return circle_distance(x, y, mid, mid, mid - 1); },
          [=](float, float y) {
            // Blends from the light tone at the top of the cell to the darker one at its bottom.
            return mix(hsv(hue, 0.45f, 0.98f), hsv(hue, 0.7f, 0.8f), y / (2 * mid));
          });
      draw_image(cell, emoji, mid, mid, 0.62f * base, 0);
      break;
    }
    case PackStyle::glow:
    case PackStyle::sticker: {
      // Adding t takes the halo once round the colour wheel per loop; hsv wraps sums above 1. The
      // random part has to be the same in every frame.
      const float hue = rnd.unit() + t;
      const float strength = 0.45f + 0.25f * wave;
      fill_shape(
          cell, mid, mid, mid,
          [=](float x, float y) { return circle_distance(x, y, mid, mid, mid - 1); },
          [=](float x, float y) {
            // Opacity falls with the square of the closeness to the rim: halfway out it is a
            // quarter of the strength at the centre. The clamp keeps it from going negative past
            // the rim.
            const float d = std::hypot(x - mid, y - mid) / mid;
            return hsv(hue, 0.8f, 1.0f, strength * std::max(0.0f, 1.0f - d) * (1.0f - d));
          });
      draw_image(cell, emoji, mid, mid, (0.7f + 0.04f * wave) * base, 0);
      for (int k = 0; k < 3; ++k) {
        // Three sparkles a third of a turn apart circle once per loop, while each brightens twice.
        // In a 56-pixel cell the orbit is about 21.8 pixels and the largest sparkle 5, so they
        // stay inside the 28-pixel half width.
        const float a = 2 * kPi * (t + k / 3.0f);
        const float glint = 0.5f + 0.5f * std::sin(2 * kPi * (2 * t + k / 3.0f));
        sparkle(cell, mid + 0.78f * mid * std::cos(a), mid + 0.78f * mid * std::sin(a),
                3 + 2 * glint, colour(255, 255, 255, 0.5f + 0.5f * glint));
      }
      break;
    }
  }
}

// draw_sheet casts a random number 0..4 to this type, so its bound must follow the number of
// shapes, and reordering them changes which shape an item gets.
enum class Shape { circle, square, star, heart, blob };

// Signed distance to the chosen outline, in a square cell where c is the centre on both axes. Each
// shape scales r by its own factor, so r is a nominal size and the star's tips reach past it to
// 1.08 r.
float shape_distance(Shape shape, float x, float y, float c, float r) {
  switch (shape) {
    case Shape::circle:
      return circle_distance(x, y, c, c, r);
    case Shape::square:
      return rounded_box_distance(x, y, c, c, r * 0.92f, r * 0.92f, r * 0.32f);
    case Shape::star:
      return star_distance(x, y, c, c, r * 1.08f, 5, 0.62f);
    case Shape::heart:
      return heart_distance(x, y, c, c + 4, r * 1.05f);
    case Shape::blob: {
      // The radius varies by at most 12% with the angle. Whole multiples of the angle close the
      // outline where atan2 jumps from pi to -pi. The final 0.9 tempers the radial measure, which
      // overstates the distance to a sloping edge.
      const float a = std::atan2(y - c, x - c);
      const float wobble = 0.07f * std::sin(3 * a) + 0.05f * std::cos(5 * a + 1);
      return (std::hypot(x - c, y - c) - r * (1 + wobble)) * 0.9f;
    }
  }
  return 1;
}

// Sticker packs: a die-cut sticker in a 160-pixel cell.
struct StickerLook {
  Shape shape = Shape::circle;
  // In turns, as hsv takes it; the sparkle adds half a turn for the opposite hue.
  float hue = 0;
  int motion = 0;  // 0 hop, 1 rock, 2 beat
};

// The sticker's backing (soft shadow, white rim, coloured face), the same in every frame.
Image draw_sticker_backing(int side, const StickerLook& look) {
  // The three layers must be painted from back to front. For a side of 160 the face radius is 57.6
  // and the rim adds 7.2.
  Image cell(side, side);
  const float mid = 0.5f * side;
  const float r = 0.36f * side;
  const float rim = 0.045f * side;
  const float reach = mid;
  // Subtracting 3 and 6 moves the shadow right and down. Dividing the distance by 4 stretches the
  // one-pixel edge ramp to four pixels, which is what makes the shadow soft.
  fill_shape(
      cell, mid, mid, reach,
      [&](float x, float y) { return shape_distance(look.shape, x - 3, y - 6, mid, r + rim) / 4; },
      [](float, float) { return colour(20, 24, 40, 0.28f); });
  // A full white shape, of which the face painted next leaves just the outer ring visible.
  fill_shape(
      cell, mid, mid, reach,
      [&](float x, float y) { return shape_distance(look.shape, x, y, mid, r + rim); },
      [](float, float) { return colour(255, 255, 255); });
  const float hue = look.hue;
  fill_shape(
      cell, mid, mid, reach,
      [&](float x, float y) { return shape_distance(look.shape, x, y, mid, r); },
      [=](float x, float y) {
        // 0 at the top of the nominal face, 1 at its bottom. The clamp covers outlines that reach
        // beyond r, such as the star's tips.
        const float k = std::clamp((y - (mid - r)) / (2 * r), 0.0f, 1.0f);
        const Rgba c = mix(hsv(hue, 0.35f, 1.0f), hsv(hue + 0.06f, 0.75f, 0.86f), k);
        // a soft highlight towards the top left
        const float hl = std::max(
            0.0f, 1.0f - std::hypot(x - (mid - 0.35f * r), y - (mid - 0.4f * r)) / (0.5f * r));
        return mix(c, colour(255, 255, 255), 0.35f * hl);
      });
  return cell;
}

void draw_sticker_frame(Image& cell, const StickerLook& look, const Image& emoji, float t) {
  // Expects the cell to hold a copy of the backing already; just the emoji and a sparkle move on
  // top of it.
  const float mid = 0.5f * cell.width;
  const float wave = std::sin(2 * kPi * t);
  const float r = 0.36f * cell.width;
  const float base = static_cast<float>(cell.width) / emoji.width;
  float dy = 0, angle = 0, scale = 0.56f;
  switch (look.motion) {
    case 0:
      dy = -10 * std::abs(std::sin(kPi * t));
      break;
    case 1:
      angle = 0.25f * wave;
      break;
    default:
      scale += 0.06f * wave;
      break;
  }
  draw_image(cell, emoji, mid, mid + dy, scale * base, angle);
  // Frame 0 has no sparkle, so neither a preview nor a single-frame sticker shows one. At 160
  // pixels the orbit of 66.2 plus the radius of 7 stays within the half width of 80.
  if (t > 0) {
    const float a = 2 * kPi * t;
    sparkle(cell, mid + 1.15f * r * std::cos(a), mid + 1.15f * r * std::sin(a), 7,
            hsv(look.hue + 0.5f, 0.3f, 1.0f, 0.95f));
  }
}

// Returns the encoded sheet and, if preview is not null, also stores the encoded first frame
// there.
std::vector<std::uint8_t> draw_sheet(const PackShape& shape, const PackItem& item,
                                     const Image& emoji, std::vector<std::uint8_t>* preview) {
  // Fewer than seven frames make a narrower sheet: 3 frames give 3 by 1 cells, 46 give 7 by 7.
  const int cols = std::min(item.frames, 7);
  const int rows = (item.frames + 6) / 7;
  const int cell = shape.cell;
  // Zeroed so that cells after the last frame stay transparent: 46 frames leave three of 49 empty.
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(cols * cell) * rows * cell * 4, 0);
  // The order of these draws fixes each item's look. A new draw belongs after the existing ones,
  // otherwise hue and motion shift.
  Random setup = item_random(item);
  StickerLook look;
  look.shape = static_cast<Shape>(setup.below(5));
  look.hue = setup.unit();
  look.motion = setup.below(3);
  // This category is limited to two shapes. The extra draw comes last, so hue and motion are
  // unaffected.
  if (item.category == 19) look.shape = setup.below(2) == 0 ? Shape::heart : Shape::blob;
  // The emoji at its drawing size once, so every frame samples a near-scale image.
  const Image small = fit_square(emoji, cell);
  // Drawn once and copied for each frame; the other styles start from a transparent cell.
  const Image backing =
      shape.style == PackStyle::sticker ? draw_sticker_backing(cell, look) : Image(cell, cell);
  for (int f = 0; f < item.frames; ++f) {
    Image frame = backing;
    // Stops one step short of 1: four frames give 0, 0.25, 0.5 and 0.75, so the loop does not show
    // its first pose twice.
    const float t = static_cast<float>(f) / static_cast<float>(item.frames);
    // Restarted inside the loop on purpose: a generator shared between frames would give each
    // frame a different hue.
    Random rnd = item_random(item);
    if (shape.style == PackStyle::sticker) {
      draw_sticker_frame(frame, look, small, t);
    } else {
      draw_emoji_frame(frame, shape.style, small, t, rnd);
    }
    // Frame 9 goes to column 2, row 1, which is pixel (112, 56) for 56-pixel cells. The stride is
    // in bytes, the position in pixels.
    store_rgba8(frame, rgba.data(), cols * cell * 4, (f % 7) * cell, (f / 7) * cell);
    if (f == 0 && preview != nullptr) {
      // Scaling happens on the premultiplied floats, before the conversion to bytes, so
      // transparent surroundings do not tint the edges.
      const Image still = shape.preview_side == cell
                              ? frame
                              : resize_area(frame, shape.preview_side, shape.preview_side);
      std::vector<std::uint8_t> px(static_cast<std::size_t>(still.width) * still.height * 4);
      store_rgba8(still, px.data(), still.width * 4, 0, 0);
      *preview = encode_webp(px.data(), still.width, still.height);
    }
  }
  return encode_webp(rgba.data(), cols * cell, rows * cell);
}

}  // namespace

const std::vector<PackShape>& pack_shapes() {
  using S = PackStyle;
  // The values follow the field order of PackShape, so both must change together. The category is
  // part of the random seed: renumbering a pack redraws it. The last column holds indexes into the
  // pools given to plan_items.
  static const std::vector<PackShape> shapes = {
      {1, "Живые смайлы", "smiles", 133, 56, 6, 45, 0, 0, S::bounce, {0}},
      {2, "Жесты", "hands", 199, 56, 1, 46, 0, 0, S::wobble, {1}},
      {3, "Зверята", "animals", 125, 56, 13, 18, 0, 0, S::pulse, {2}},
      {4, "Значки", "badges", 192, 56, 1, 1, 0, 0, S::badge, {6, 5}},
      {5, "Вкусняшки", "food", 45, 56, 13, 33, 0, 0, S::spin, {3}},
      {6, "Знаки", "символы signs", 200, 56, 1, 24, 0, 0, S::pulse, {7}},
      {7, "Природа в движении", "погода nature", 183, 56, 1, 45, 0, 0, S::wobble, {2}},
      {8, "Праздник", "party", 200, 56, 1, 46, 0, 0, S::bounce, {4, 6}},
      {9, "В дороге", "путешествия travel", 200, 56, 1, 45, 0, 0, S::bounce, {5}},
      {10, "Флажки", "страны flags", 200, 56, 1, 46, 0, 0, S::wobble, {8}},
      {11, "Лисёнок", "лиса fox lisenok", 54, 160, 7, 46, 54, 88, S::sticker, {2}},
      {12, "Приветы", "привет hello", 9, 160, 1, 1, 0, 0, S::sticker, {1}},
      {13, "Котопёс", "кот пёс cat dog", 75, 160, 11, 45, 75, 88, S::sticker, {0}},
      {14, "Кактус и друзья", "кактус cactus", 50, 160, 19, 46, 50, 88, S::sticker, {3}},
      {15, "Офис", "работа office", 93, 160, 1, 46, 8, 88, S::sticker, {6}},
      {16, "Открытки", "cards", 45, 160, 1, 1, 0, 0, S::sticker, {7}},
      {17, "Пиксели", "pixels", 27, 160, 1, 1, 0, 0, S::sticker, {4}},
      {18, "Реакции", "reactions", 84, 160, 1, 1, 0, 0, S::sticker, {0}},
      {19, "После полуночи", "18+", 93, 160, 1, 1, 0, 0, S::sticker, {0, 3}},
      {20, "Пингвины", "пингвин penguin", 31, 160, 12, 44, 31, 88, S::sticker, {2}},
      {21, "Спорт", "sport", 50, 160, 4, 44, 50, 88, S::sticker, {4}},
      {22, "Кухня", "еда kitchen", 72, 160, 1, 1, 0, 0, S::sticker, {3}},
      {23, "Лисы в деле", "лиса fox", 105, 160, 13, 43, 105, 88, S::sticker, {1, 0}},
      {24, "Неон", "neon", 50, 56, 31, 46, 50, 56, S::glow, {0}},
      {25, "Мерцание", "блеск sparkle", 40, 56, 46, 46, 40, 56, S::glow, {7}},
      {26, "Пульс", "pulse", 50, 56, 46, 46, 50, 56, S::glow, {2}},
  };
  return shapes;
}

// The result keeps the table's pack order, with each pack's items by rising index.
std::vector<PackItem> plan_items(const std::vector<std::vector<const EmojiEntry*>>& pools) {
  std::vector<PackItem> items;
  for (const PackShape& shape : pack_shapes()) {
    std::vector<const EmojiEntry*> pool;
    // Groups are joined in the listed order; at() throws if pools lacks the group.
    for (int g : shape.label_groups)
      pool.insert(pool.end(), pools.at(g).begin(), pools.at(g).end());
    // An empty pool would make the label lookup below divide by zero.
    if (pool.empty()) throw std::runtime_error("no emoji to label pack items with");
    // Spreads the previews evenly. 93 items with 8 previews give step 11, so items 0, 11, up to 77
    // get one; item 88 also divides by 11 but is cut off by the limit on i / step. Step 0 means no
    // previews.
    const int step = shape.previews > 0 ? shape.items / shape.previews : 0;
    for (int i = 0; i < shape.items; ++i) {
      PackItem item;
      item.category = shape.category;
      item.index = i;
      Random rnd = item_random(item);
      if (shape.min_frames == shape.max_frames) {
        item.frames = shape.min_frames;
      } else if (i == 0) {
        item.frames = shape.max_frames;  // both ends of the range occur in every pack
      } else if (i == 1) {
        item.frames = shape.min_frames;
      } else {
        // Most items are short loops, a few run long: the cube leans towards the low end.
        const float u = rnd.unit();
        // With a range of 1..46 and u = 0.5 this adds 0.125 * 46 = 5.75, cut to 5, giving 6
        // frames. The + 1 lets the maximum itself occur, and u below 1 keeps the sum from passing
        // it.
        item.frames = shape.min_frames +
                      static_cast<int>(u * u * u *
                                       static_cast<float>(shape.max_frames - shape.min_frames + 1));
      }
      item.preview = step > 0 && i % step == 0 && i / step < shape.previews;
      // Where just some items have previews, those items get at least two frames. Packs that
      // preview every item keep their planned counts.
      if (item.preview && shape.previews < shape.items) item.frames = std::max(item.frames, 2);
      // Starts each pack 7 entries further per category number, so packs sharing a group do not
      // begin with the same emoji. The remainder wraps round, and labels repeat once the pool is
      // used up.
      const EmojiEntry* label =
          pool[static_cast<std::size_t>(i + shape.category * 7) % pool.size()];
      item.label = label->text;
      item.label_code_points = label->code_points;
      items.push_back(std::move(item));
    }
  }
  return items;
}

EncodedItem draw_item(const PackShape& shape, const PackItem& item, const Image& emoji) {
  EncodedItem out;
  // An item without a preview leaves out.preview empty.
  out.sheet = draw_sheet(shape, item, emoji, item.preview ? &out.preview : nullptr);
  return out;
}

// Expects tightly packed rows of width * 4 bytes and leaves the caller's buffer alone.
std::vector<std::uint8_t> encode_webp(const std::uint8_t* rgba, int width, int height) {
  WebPConfig config;
  if (!WebPConfigPreset(&config, WEBP_PRESET_DRAWING, 60))
    throw std::runtime_error("libwebp version mismatch");
  // Set after the preset, which fills the whole config and would overwrite them. Method 0 is
  // libwebp's fastest; an alpha quality below 100 makes transparency lossy too.
  config.method = 0;
  config.alpha_compression = 1;
  config.alpha_filtering = 0;
  config.alpha_quality = 70;
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) throw std::runtime_error("libwebp version mismatch");
  // The import reads the size from the picture, so it must be set first.
  picture.width = width;
  picture.height = height;
  if (!WebPPictureImportRGBA(&picture, rgba, width * 4)) {
    WebPPictureFree(&picture);
    throw std::runtime_error("out of memory importing a picture");
  }
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  // The result is kept in a flag so that the picture and the writer are released before any throw
  // for a failed encode.
  const bool ok = WebPEncode(&config, &picture) != 0;
  WebPPictureFree(&picture);
  std::vector<std::uint8_t> out;
  // Copies the bytes before the writer's memory is freed below.
  if (ok) out.assign(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  if (!ok) throw std::runtime_error("WebP encoding failed");
  return out;
}

}  // namespace lumeko::emoji_gen
