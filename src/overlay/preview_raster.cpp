/*
 * Draws the toolkit's triangle lists on the CPU into a premultiplied pixel buffer with bytes in
 * blue, green, red, alpha order. For a frame, apply_texture_sets first brings the caller's texture
 * cache up to date, then rasterize_meshes converts the draw lists and passes them to
 * rasterize_clipped_meshes, which fills triangle by triangle. apply_texture_frees belongs after
 * that, because a mesh whose texture has left the cache is skipped and counted. Bad input is
 * reported through result codes and counters, and the rest of the frame is still drawn.
 */
#include "overlay/preview_raster.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "gui/context.h"
#include "gui/fonts.h"
#include "gui/texture.h"

namespace lumeko {
namespace {

// Compared with twice the triangle's area in square points. Thinner triangles are dropped, since
// the weights are divided by that value.
constexpr float kMinArea = 0.00001f;
// A weight this close to zero counts as lying on the edge and is settled by the tie rule.
constexpr float kEdgeEpsilon = 0.000001f;

// Truncates, so callers that want rounding add the half first.
std::uint8_t clamp_byte(float v) {
  if (!(v > 0.0f)) return 0;  // also not-a-number
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v);
}

// Nearest integer, halves away from zero, clamped to a byte: std::round without
// the library call (exact: the fraction of a float is exact).
std::uint8_t nearest_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  // Comparing the fraction avoids adding 0.5 to v, which in float arithmetic would lift 0.49999997
  // to 1. An input of 26.5 gives 27.
  const int i = static_cast<int>(v);
  return static_cast<std::uint8_t>(i + (v - static_cast<float>(i) >= 0.5f ? 1 : 0));
}

// A float pixel coordinate turned into an index range bound, saturating.
std::int64_t to_index(float v) {
  // Converting a float outside the integer's range is undefined, so huge values are cut off at a
  // bound far beyond any pixel index.
  if (std::isnan(v)) return 0;
  if (v <= -1e15f) return -1'000'000'000'000'000LL;
  if (v >= 1e15f) return 1'000'000'000'000'000LL;
  return static_cast<std::int64_t>(v);
}

// A column bound of a row's span limited to lo..hi before it becomes an integer:
// a triangle with huge corners has spans far past what an index holds, and a
// bound that is not a number (infinite corners) falls back to `otherwise`.
std::int64_t bound_within(double v, std::int64_t lo, std::int64_t hi, std::int64_t otherwise) {
  if (std::isnan(v)) return otherwise;
  if (v <= static_cast<double>(lo)) return lo;
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<std::int64_t>(v);
}

// Checks that a buffer length matches the picture size. The division keeps width * height within
// 32 bits, so the 64-bit product below cannot wrap: 65536 by 65536 is refused because 65536
// exceeds 65535.
bool fits(std::uint64_t width, std::uint64_t height, std::uint64_t per_texel, std::size_t length) {
  if (width == 0 || height == 0) return false;
  if (width > std::numeric_limits<std::uint32_t>::max() / height) return false;
  return width * height * per_texel == length;
}

// The sum is at least 0.5 (p, q >= 0 and f in 0..1), so truncation is the floor.
std::uint8_t mix_byte(std::uint8_t p, std::uint8_t q, float f) {
  // Mixing 10 and 20 at f = 0.25 gives 12.5, which becomes 13 with the added half.
  return clamp_byte(static_cast<float>(
      static_cast<int>(static_cast<float>(p) * (1.0f - f) + static_cast<float>(q) * f + 0.5f)));
}

// One texture element in red, green, blue, alpha order.
struct Texel {
  std::uint8_t c[4];
};

// Bilinear lookup with texel centres at half positions: u = 0.5 in a texture 4 wide gives 1.5,
// halfway between columns 1 and 2. Coordinates outside 0..1 repeat the border. The size must not
// be zero, or width - 1 would wrap; rasterize_clipped_meshes checks this through fits.
Texel sample(const RasterTexture& t, float u, float v) {
  const float max_x = static_cast<float>(t.width - 1);
  const float max_y = static_cast<float>(t.height - 1);
  float tx = u * static_cast<float>(t.width) - 0.5f;
  float ty = v * static_cast<float>(t.height) - 0.5f;
  tx = std::isnan(tx) ? 0.0f : std::clamp(tx, 0.0f, max_x);
  ty = std::isnan(ty) ? 0.0f : std::clamp(ty, 0.0f, max_y);
  // tx and ty are clamped to be non-negative: truncation is the floor.
  const auto i = static_cast<std::uint32_t>(tx);
  const auto j = static_cast<std::uint32_t>(ty);
  // In the last column or row the neighbour is the texel itself, so the lookup stays inside the
  // buffer.
  const std::uint32_t i2 = std::min(i + 1, t.width - 1);
  const std::uint32_t j2 = std::min(j + 1, t.height - 1);
  const float fx = tx - static_cast<float>(i);
  const float fy = ty - static_cast<float>(j);
  auto at = [&](std::uint32_t col, std::uint32_t row) {
    return &t.texels[(static_cast<std::size_t>(row) * t.width + col) * 4];
  };
  Texel out{};
  // Four equal neighbours mix to themselves: most of a picture and every plain colour.
  const std::uint8_t* t00 = at(i, j);
  std::uint32_t q[4];
  std::memcpy(&q[0], t00, 4);
  std::memcpy(&q[1], at(i2, j), 4);
  std::memcpy(&q[2], at(i, j2), 4);
  std::memcpy(&q[3], at(i2, j2), 4);
  if (q[0] == q[1] && q[0] == q[2] && q[0] == q[3]) {
    std::memcpy(out.c, &q[0], 4);
    return out;
  }
  // Mixes along the row first and then between the rows, rounding to a byte at each step.
  for (int ch = 0; ch < 4; ++ch) {
    const std::uint8_t top = mix_byte(at(i, j)[ch], at(i2, j)[ch], fx);
    const std::uint8_t bottom = mix_byte(at(i, j2)[ch], at(i2, j2)[ch], fx);
    out.c[ch] = mix_byte(top, bottom, fy);
  }
  return out;
}

// Decides which triangle owns a pixel centre on a shared edge. Neighbours with the same
// orientation run along that edge in opposite directions, so one is excluded and the other is not:
// (5, 0) is excluded, (-5, 0) is kept. Without it, translucent shapes would show seams of pixels
// blended twice or left out.
bool excluding(float ex, float ey) {
  return ey < 0.0f || (ey == 0.0f && ex > 0.0f);
}

bool weight_covers(float weight, bool edge_excluding) {
  if (std::fabs(weight) > kEdgeEpsilon) return weight > 0.0f;
  return !edge_excluding;  // on the edge: filled by exactly one of its two triangles
}

// Fills one triangle of either winding. Vertices and clip are in points, ppp converts them to
// pixels, and `pixels` must hold W * H * 4 bytes. Each pixel centre gets three weights that sum to
// 1; they decide coverage and interpolate texture coordinates and colour.
void fill_triangle(const RasterVertex& A, const RasterVertex& B, const RasterVertex& C,
                   const ClipRect& clip, const RasterTexture& tex, float ppp, std::uint32_t W,
                   std::uint32_t H, std::uint8_t* pixels) {
  // Twice the signed area; the sign tells the winding. Dividing the weights by it makes them
  // positive inside for both windings.
  const float t = (B.x - A.x) * (C.y - A.y) - (B.y - A.y) * (C.x - A.x);
  if (!(std::fabs(t) >= kMinArea)) return;  // also rejects not-a-number

  // The bounding box is cut to the clip and rounded outwards to whole pixels: a clip starting at
  // 10.2 points with ppp 1.5 begins at row 15. There is no finer clip test later.
  const std::int64_t row0 = std::max<std::int64_t>(
      0, to_index(std::floor(std::max(std::min({A.y, B.y, C.y}), clip.min_y) * ppp)));
  const std::int64_t row1 = std::min<std::int64_t>(
      to_index(std::ceil(std::min(std::max({A.y, B.y, C.y}), clip.max_y) * ppp)), H);
  const std::int64_t col0 = std::max<std::int64_t>(
      0, to_index(std::floor(std::max(std::min({A.x, B.x, C.x}), clip.min_x) * ppp)));
  const std::int64_t col1 = std::min<std::int64_t>(
      to_index(std::ceil(std::min(std::max({A.x, B.x, C.x}), clip.max_x) * ppp)), W);
  if (row0 >= row1 || col0 >= col1) return;

  // Turns the edges of a triangle with negative area around, so the tie rule sees one orientation.
  const float s = t > 0.0f ? 1.0f : -1.0f;
  // Each flag belongs to the edge opposite its vertex, where that vertex's weight is zero.
  const bool excl_a = excluding(s * (C.x - B.x), s * (C.y - B.y));
  const bool excl_b = excluding(s * (A.x - C.x), s * (A.y - C.y));
  const bool excl_c = excluding(s * (B.x - A.x), s * (B.y - A.y));

  // The weights are linear along a row: each row visits only the columns where
  // all three can be positive, widened by a pixel; the exact test below decides.
  const double kb = static_cast<double>(C.y - A.y) / t;
  const double kc = -static_cast<double>(B.y - A.y) / t;
  const double ka = -(kb + kc);
  for (std::int64_t py = row0; py < row1; ++py) {
    // Coverage is tested at the pixel's centre, hence the half.
    const float sy = (static_cast<float>(py) + 0.5f) / ppp;
    const float dy = sy - A.y;
    const double mb = -static_cast<double>(C.x - A.x) * dy / t;
    const double mc = static_cast<double>(B.x - A.x) * dy / t;
    const double ma = 1.0 - mb - mc;
    double lo = -1e300, hi = 1e300;  // offsets from A.x in points
    bool empty = false;
    for (auto [k, m] : {std::pair{ka, ma}, std::pair{kb, mb}, std::pair{kc, mc}}) {
      constexpr double kSlack = 1e-4;
      // A rising weight limits the span on the left, a falling one on the right, and a constant
      // one rules out the whole row when it is negative. The slack makes up for rounding
      // differences between these doubles and the float test below.
      if (k > 0) {
        lo = std::max(lo, (-kSlack - m) / k);
      } else if (k < 0) {
        hi = std::min(hi, (-kSlack - m) / k);
      } else if (m < -kSlack) {
        empty = true;
      }
    }
    // Written as a negation so that bounds that are not numbers skip the row too.
    if (empty || !(lo <= hi)) continue;
    // Column c has its centre at (c + 0.5) / ppp, so the half is subtracted before rounding: a
    // left bound at 10 points with ppp 2 gives 19.5, and the floor less one pixel starts at 18.
    const double first = std::floor((lo + A.x) * ppp - 0.5) - 1;
    const double last = std::ceil((hi + A.x) * ppp - 0.5) + 1;
    // If a bound is not a number, the span falls back to the bounding box on that side. c1 is
    // exclusive, hence last + 1.
    const std::int64_t c0 = bound_within(first, col0, col1, col0);
    const std::int64_t c1 = bound_within(last + 1, col0, col1, col1);
    std::uint8_t* row = pixels + static_cast<std::size_t>(py) * W * 4;
    for (std::int64_t px = c0; px < c1; ++px) {
      const float sx = (static_cast<float>(px) + 0.5f) / ppp;
      const float dx = sx - A.x;
      const float lb = ((C.y - A.y) * dx - (C.x - A.x) * dy) / t;
      const float lc = ((B.x - A.x) * dy - (B.y - A.y) * dx) / t;
      const float la = 1.0f - lb - lc;
      if (!weight_covers(la, excl_a) || !weight_covers(lb, excl_b) || !weight_covers(lc, excl_c)) {
        continue;
      }
      const float u = la * A.u + lb * B.u + lc * C.u;
      const float v = la * A.v + lb * B.v + lc * C.v;
      const Texel texel = sample(tex, u, v);
      const float cr = la * A.r + lb * B.r + lc * C.r;
      const float cg = la * A.g + lb * B.g + lc * C.g;
      const float cb = la * A.b + lb * B.b + lc * C.b;
      const float ca = la * A.a + lb * B.a + lc * C.a;
      // Texture and vertex alpha multiplied, still in 0..255. With 255 and 128 the result is 128,
      // and an opaque destination keeps 127 and ends at 255 again.
      const float alpha = static_cast<float>(texel.c[3]) * ca / 255.0f;
      const float keep = 1.0f - alpha / 255.0f;
      std::uint8_t* p = row + static_cast<std::size_t>(px) * 4;
      // Source-over blending of premultiplied colour: the source is added without another
      // multiplication by alpha. The destination starts with blue, so it takes texel channel 2.
      p[0] = nearest_byte(static_cast<float>(p[0]) * keep +
                          static_cast<float>(texel.c[2]) * cb / 255.0f);
      p[1] = nearest_byte(static_cast<float>(p[1]) * keep +
                          static_cast<float>(texel.c[1]) * cg / 255.0f);
      p[2] = nearest_byte(static_cast<float>(p[2]) * keep +
                          static_cast<float>(texel.c[0]) * cr / 255.0f);
      p[3] = nearest_byte(static_cast<float>(p[3]) * keep + alpha);
    }
  }
}

}  // namespace

// The exponent below 1 strengthens thin glyph edges: a coverage of 0.5 becomes 174 rather than
// 128. The ends 0 and 1 stay 0 and 255.
std::uint8_t font_coverage_byte(float coverage) {
  const float c = std::isnan(coverage) ? 0.0f : std::clamp(coverage, 0.0f, 1.0f);
  return clamp_byte(std::floor(255.0f * std::pow(c, 0.55f) + 0.5f));
}

// Stores a whole texture or patches a part of one. All checks come before the cache is written, so
// a refused change leaves the stored texture as it was.
TextureSetResult set_texture(TextureCache& cache, const TextureChange& change) {
  const TextureImage& image = change.image;
  std::vector<std::uint8_t> texels;
  if (image.format == TextureImage::Format::color) {
    if (!fits(image.width, image.height, 4, image.rgba.size())) return TextureSetResult::bad_image;
    texels = image.rgba;
  } else {
    if (!fits(image.width, image.height, 1, image.coverage.size())) {
      return TextureSetResult::bad_image;
    }
    // Coverage becomes premultiplied white, the same value in all four channels, so the vertex
    // colour alone tints the glyph.
    texels.resize(image.coverage.size() * 4);
    for (std::size_t i = 0; i < image.coverage.size(); ++i) {
      const std::uint8_t v = font_coverage_byte(image.coverage[i]);
      texels[i * 4] = texels[i * 4 + 1] = texels[i * 4 + 2] = texels[i * 4 + 3] = v;
    }
  }

  // A patch needs both coordinates; one without the other is refused.
  if (change.x.has_value() != change.y.has_value()) return TextureSetResult::bad_image;
  // Without a position the image replaces the entry or creates it, whatever size it had before.
  if (!change.x) {
    cache[change.id] = RasterTexture{image.width, image.height, std::move(texels)};
    return TextureSetResult::ok;
  }

  auto found = cache.find(change.id);
  if (found == cache.end()) return TextureSetResult::missing_texture;
  RasterTexture& target = found->second;
  const std::uint64_t x = *change.x, y = *change.y;
  // A patch must lie wholly inside: x = 3 with width 2 reaches 5 and fails in a texture 4 wide.
  // This check is what keeps the copy below within the target.
  if (x + image.width > target.width || y + image.height > target.height) {
    return TextureSetResult::patch_outside;
  }
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 4;
  for (std::uint32_t r = 0; r < image.height; ++r) {
    // Copies row by row, as the two widths may differ. For a target 8 wide, a patch at x = 2, y =
    // 1 starts at byte (8 + 2) * 4 = 40.
    std::copy_n(
        texels.begin() + static_cast<std::ptrdiff_t>(r * row_bytes), row_bytes,
        target.texels.begin() + static_cast<std::ptrdiff_t>(((y + r) * target.width + x) * 4));
  }
  return TextureSetResult::ok;
}

void free_texture(TextureCache& cache, RasterTextureKey id) {
  cache.erase(id);
}

// Surface size in whole pixels: 120 points at ppp 1.25 give 150. Negative and not-a-number inputs
// give 0, and values at the top of the 32-bit range saturate, which keeps the cast defined.
std::uint32_t nearest_pixels(float v) {
  const float r = std::round(v);
  if (!(r > 0.0f)) return 0;
  if (r >= 4294967040.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

// Draws the meshes in the given order, later ones over earlier ones, and counts what it had to
// skip.
RasterReport rasterize_clipped_meshes(std::span<const ClippedMesh> meshes,
                                      const TextureCache& cache, float w, float h, float ppp,
                                      std::vector<std::uint8_t>& pixels) {
  RasterReport report;
  const std::uint32_t W = nearest_pixels(w * ppp);
  const std::uint32_t H = nearest_pixels(h * ppp);
  // Clears to transparent before the early return, so the buffer has the surface's size and no
  // content of the last frame even when nothing is drawn.
  pixels.assign(static_cast<std::size_t>(W) * H * 4, 0);
  if (W == 0 || H == 0 || !(ppp > 0.0f)) return report;

  for (const ClippedMesh& mesh : meshes) {
    if (mesh.callback) continue;
    auto found = cache.find(mesh.texture);
    if (found == cache.end()) {
      ++report.missing_textures;
      continue;
    }
    const RasterTexture& tex = found->second;
    // sample reads texels without a bounds check, so an entry whose size and data disagree counts
    // as missing.
    if (!fits(tex.width, tex.height, 4, tex.texels.size())) {
      ++report.missing_textures;
      continue;
    }
    // Limits the clip to the surface on a copy; the caller's mesh stays unchanged.
    ClipRect clip = mesh.clip;
    clip.min_x = std::max(clip.min_x, 0.0f);
    clip.min_y = std::max(clip.min_y, 0.0f);
    clip.max_x = std::min(clip.max_x, w);
    clip.max_y = std::min(clip.max_y, h);
    const std::size_t n = mesh.vertices.size();
    // One or two leftover indices at the end form no triangle and are ignored.
    for (std::size_t k = 0; k + 3 <= mesh.indices.size(); k += 3) {
      const std::uint32_t ia = mesh.indices[k], ib = mesh.indices[k + 1], ic = mesh.indices[k + 2];
      // Indices count from the mesh's own first vertex. One out of range drops that triangle, not
      // the mesh.
      if (ia >= n || ib >= n || ic >= n) {
        ++report.bad_triangles;
        continue;
      }
      fill_triangle(mesh.vertices[ia], mesh.vertices[ib], mesh.vertices[ic], clip, tex, ppp, W, H,
                    pixels.data());
    }
  }
  return report;
}

}  // namespace lumeko

// [SECTION] Frames of a GUI context

namespace lumeko {

// Call this before rasterizing, so that textures uploaded in this frame are found. The font atlas
// is handled apart from the uploads and converted again when its version changes.
void apply_texture_sets(GuiContext& ctx, TextureCache& cache,
                        std::optional<std::uint64_t>& atlas_version) {
  for (TextureUpload& u : ctx.textures().take_uploads()) {
    if (u.width <= 0 || u.height <= 0) continue;
    TextureChange change{u.id,
                         {TextureImage::Format::color,
                          static_cast<std::uint32_t>(u.width),
                          static_cast<std::uint32_t>(u.height),
                          std::move(u.rgba),
                          {}},
                         {},
                         {}};
    [[maybe_unused]] const TextureSetResult r = set_texture(cache, change);
  }
  const std::uint64_t version = font_atlas_version(ctx);
  // The cache is checked as well as the version, so a cache that was emptied gets its atlas back.
  if (atlas_version && *atlas_version == version && cache.contains(kFontTexture)) return;
  Image atlas = font_atlas_image(ctx);
  if (atlas.width <= 0 || atlas.height <= 0) return;
  TextureChange change{kFontTexture,
                       {TextureImage::Format::color,
                        static_cast<std::uint32_t>(atlas.width),
                        static_cast<std::uint32_t>(atlas.height),
                        std::move(atlas.rgba),
                        {}},
                       {},
                       {}};
  // The version is recorded after a successful store, so a failed one is tried again on the next
  // call.
  if (set_texture(cache, change) == TextureSetResult::ok) atlas_version = version;
}

// Run it after rasterizing: a mesh that still names a released texture would otherwise be skipped
// as missing.
void apply_texture_frees(GuiContext& ctx, TextureCache& cache) {
  for (TextureId id : ctx.textures().take_releases())
    free_texture(cache, id);
}

// Without draw data the result is a cleared buffer at one pixel per point. The horizontal
// framebuffer scale serves both axes.
RasterReport rasterize_meshes(GuiContext&, const ImDrawData* data, const TextureCache& cache,
                              float w, float h, std::vector<std::uint8_t>& pixels) {
  const float ppp = data != nullptr ? data->FramebufferScale.x : 1.0f;
  // The meshes hold spans into these vectors, so they must live until rasterize_clipped_meshes
  // returns, and a list must not grow once spans into it are taken.
  std::vector<std::vector<RasterVertex>> vertices;
  std::vector<ClippedMesh> meshes;
  RasterReport bounds;
  if (data != nullptr) {
    vertices.reserve(static_cast<std::size_t>(std::max(data->CmdListsCount, 0)));
    for (int n = 0; n < data->CmdListsCount; ++n) {
      const ImDrawList* list = data->CmdLists[n];
      std::vector<RasterVertex>& vs = vertices.emplace_back();
      vs.reserve(static_cast<std::size_t>(list->VtxBuffer.Size));
      for (const ImDrawVert& v : list->VtxBuffer) {
        // The toolkit's colours are straight; the painter premultiplies them per vertex.
        const std::uint32_t c = v.col;
        // Alpha sits in the top byte and red in the lowest. A channel of 200 at alpha 128 becomes
        // 100.
        const float a = static_cast<float>(c >> 24);
        auto pm = [a](std::uint32_t ch) {
          return static_cast<std::uint8_t>(std::round(static_cast<float>(ch & 0xFF) * a / 255.0f));
        };
        // Subtracting DisplayPos moves the viewport's origin to pixel 0, 0; the clip rectangles
        // below are shifted the same way.
        vs.push_back({v.pos.x - data->DisplayPos.x, v.pos.y - data->DisplayPos.y, v.uv.x, v.uv.y,
                      pm(c), pm(c >> 8), pm(c >> 16), static_cast<std::uint8_t>(c >> 24)});
      }
      const std::span<const RasterVertex> all(vs);
      // Needs a toolkit built with 32-bit ImDrawIdx; its default 16-bit indices would not convert
      // to this span.
      const std::span<const std::uint32_t> indices(list->IdxBuffer.Data,
                                                   static_cast<std::size_t>(list->IdxBuffer.Size));
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        ClippedMesh m;
        m.callback = cmd.UserCallback != nullptr;
        m.clip = {cmd.ClipRect.x - data->DisplayPos.x, cmd.ClipRect.y - data->DisplayPos.y,
                  cmd.ClipRect.z - data->DisplayPos.x, cmd.ClipRect.w - data->DisplayPos.y};
        m.texture = static_cast<RasterTextureKey>(cmd.GetTexID());
        // Offsets that reach past the lists draw nothing of that command.
        if (cmd.VtxOffset > all.size() || cmd.IdxOffset > indices.size() ||
            cmd.ElemCount > indices.size() - cmd.IdxOffset) {
          bounds.bad_triangles += cmd.ElemCount / 3;
          continue;
        }
        // The command's indices are relative to VtxOffset, so the span starts there and runs to
        // the end of the list.
        m.vertices = all.subspan(cmd.VtxOffset);
        m.indices = indices.subspan(cmd.IdxOffset, cmd.ElemCount);
        meshes.push_back(m);
      }
    }
  }
  RasterReport report = rasterize_clipped_meshes(meshes, cache, w, h, ppp, pixels);
  // Adds the triangles of commands refused above to those refused during drawing.
  report.bad_triangles += bounds.bad_triangles;
  return report;
}

}  // namespace lumeko
