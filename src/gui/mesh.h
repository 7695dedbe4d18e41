// A painter mesh: what the landscape, the fox and other procedural painters
// build and the GUI draws in one call. Colours are premultiplied RGBA packed as
// r | g << 8 | b << 16 | a << 24 (the GUI toolkit's byte order); indices are 32-bit.
#pragma once

#include <cstdint>
#include <vector>

namespace lumeko {

struct MeshVertex {
  float x = 0, y = 0;  // position in points
  float u = 0, v = 0;  // texture coordinate (the white texel for plain colour)
  std::uint32_t color = 0;
};

struct Mesh {
  std::vector<MeshVertex> vertices;
  std::vector<std::uint32_t> indices;  // triangles, three per face
};

}  // namespace lumeko
