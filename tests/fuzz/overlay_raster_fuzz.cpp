// The software rasteriser on any meshes: the frame size, scale, clip
// rectangles, corners (huge, infinite and not-a-number values included),
// texture coordinates, colours and indices all come from the input. It must
// end, fill exactly the buffer's bytes and never draw outside the frame.
#include <cstdint>
#include <vector>

#include "overlay/preview_raster.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumeko;
  fuzz::Input in(data, size);
  // A small frame: the rasteriser's cost grows with its area, not with the input.
  const float w = static_cast<float>(in.byte() % 64 + 1);
  const float h = static_cast<float>(in.byte() % 64 + 1);
  const float ppp = static_cast<float>(in.byte() % 4 + 1) / 2;
  TextureCache cache;
  const std::uint8_t tw = in.byte() % 4 + 1, th = in.byte() % 4 + 1;
  TextureImage image{TextureImage::Format::color, tw, th, {}, {}};
  const auto texels = in.bytes(std::size_t{tw} * th * 4);
  image.rgba.assign(texels.begin(), texels.end());
  image.rgba.resize(std::size_t{tw} * th * 4);
  (void)set_texture(cache, {1, image, {}, {}});

  std::vector<std::vector<RasterVertex>> vertices;
  std::vector<std::vector<std::uint32_t>> indices;
  std::vector<ClippedMesh> meshes;
  const std::size_t mesh_count = in.byte() % 4;
  for (std::size_t m = 0; m < mesh_count; ++m) {
    ClippedMesh mesh;
    mesh.clip = {in.real(), in.real(), in.real(), in.real()};
    mesh.texture = in.byte() % 3;  // 1 is in the cache
    auto& vs = vertices.emplace_back(in.byte() % 8);
    for (RasterVertex& v : vs) {
      v = {in.real(), in.real(), in.real(), in.real(), in.byte(), in.byte(), in.byte(), in.byte()};
    }
    auto& is = indices.emplace_back(in.byte() % 13);
    for (std::uint32_t& i : is)
      i = in.byte() % 9;
    mesh.vertices = vs;
    mesh.indices = is;
    meshes.push_back(mesh);
  }
  std::vector<std::uint8_t> pixels;
  (void)rasterize_clipped_meshes(meshes, cache, w, h, ppp, pixels);
  if (pixels.size() != std::size_t{nearest_pixels(w * ppp)} * nearest_pixels(h * ppp) * 4) {
    __builtin_trap();
  }
  return 0;
}
