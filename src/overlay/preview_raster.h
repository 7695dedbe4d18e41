// CPU rasteriser for the offscreen GUI frames of the tray popup and the voice
// overlay: clipped triangle meshes with per-vertex colours and bilinear texture
// sampling are blended in painting order into a premultiplied BGRA buffer, the
// same way the GPU painter of the main window blends them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

struct ImDrawData;

namespace lumeko {

class GuiContext;

// Textures are keyed by the GUI context's texture number.
using RasterTextureKey = std::uint64_t;

// Premultiplied RGBA texels, rows top to bottom.
struct RasterTexture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> texels;  // width * height * 4
};

using TextureCache = std::map<RasterTextureKey, RasterTexture>;

// The image of one texture change of a frame.
struct TextureImage {
  enum class Format : std::uint8_t { color, font };
  Format format = Format::color;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // color: premultiplied RGBA, width * height * 4
  std::vector<float> coverage;     // font: one value 0..1 per texel, width * height
};

struct TextureChange {
  RasterTextureKey id = 0;
  TextureImage image;
  // Present: the image patches the existing texture with its top-left corner here.
  std::optional<std::uint32_t> x, y;
};

enum class TextureSetResult : std::uint8_t {
  ok,
  bad_image,        // sizes and data lengths disagree, or the image is empty
  missing_texture,  // a patch for a texture the cache does not hold
  patch_outside,    // a patch that reaches past the texture's edges
};

// Creates, replaces or patches a texture; anything but ok leaves the cache unchanged.
[[nodiscard]] TextureSetResult set_texture(TextureCache& cache, const TextureChange& change);
void free_texture(TextureCache& cache, RasterTextureKey id);

// Font coverage 0..1 to the byte value of a white texel with coverage-shaped alpha.
std::uint8_t font_coverage_byte(float coverage);

struct ClipRect {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;  // points
};

struct RasterVertex {
  float x = 0, y = 0;                       // points
  float u = 0, v = 0;                       // 0..1 of the texture
  std::uint8_t r = 0, g = 0, b = 0, a = 0;  // premultiplied
};

struct ClippedMesh {
  ClipRect clip;
  RasterTextureKey texture = 0;
  std::span<const RasterVertex> vertices;
  std::span<const std::uint32_t> indices;  // three per triangle
  bool callback = false;                   // custom painting: skipped
};

// What a frame held that could not be drawn; such parts are skipped.
struct RasterReport {
  std::uint32_t missing_textures = 0;  // meshes whose texture the cache lacks
  std::uint32_t bad_triangles = 0;     // triangles with an index past the vertices
};

// Pixel count for a length in points: nearest integer, halves away from zero,
// negative and not-a-number giving 0.
std::uint32_t nearest_pixels(float points_times_ppp);

// Fills `pixels` with nearest(w*ppp) x nearest(h*ppp) premultiplied B, G, R, A
// pixels, rows top to bottom, starting fully transparent.
RasterReport rasterize_clipped_meshes(std::span<const ClippedMesh> meshes,
                                      const TextureCache& cache, float w, float h, float ppp,
                                      std::vector<std::uint8_t>& pixels);

// [SECTION] Frames of a GUI context

// The texture changes of a frame that come before rasterising: new and updated
// textures of the context, and the font atlas when it changed since
// `atlas_version` (which is then updated). The atlas is kept premultiplied, as
// the main window's painter keeps it, so that text looks the same in both.
void apply_texture_sets(GuiContext& ctx, TextureCache& cache,
                        std::optional<std::uint64_t>& atlas_version);
// The texture changes that come after rasterising: released textures.
void apply_texture_frees(GuiContext& ctx, TextureCache& cache);

// Rasterises a finished frame of the context (its draw data, w x h points at the
// frame's pixels per point) into `pixels`, as rasterize_clipped_meshes does.
RasterReport rasterize_meshes(GuiContext& ctx, const ImDrawData* data, const TextureCache& cache,
                              float w, float h, std::vector<std::uint8_t>& pixels);

}  // namespace lumeko
