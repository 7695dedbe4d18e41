// Textures of a GUI context. A texture is created from RGBA pixels at any time
// on the GUI thread; the renderer uploads it before it is drawn and deletes it
// after the last handle is gone. Handles are shared: copies refer to one texture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/geometry.h"
#include "gui/mesh.h"

namespace lumeko {

class GuiContext;

using TextureId = unsigned long long;         // the toolkit's texture number (ImTextureID)
inline constexpr TextureId kFontTexture = 1;  // the font atlas, with the white texel

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
  bool premultiplied = false;      // straight alpha unless set
};

enum class TextureFilter { Linear, Nearest };

struct TextureOptions {
  TextureFilter magnification = TextureFilter::Linear;
  TextureFilter minification = TextureFilter::Linear;
  bool clamp = true;  // clamp to the edges; repeat otherwise
  friend bool operator==(const TextureOptions&, const TextureOptions&) = default;
};

class Texture {
 public:
  Texture() = default;
  TextureId id() const;
  Vec2 size() const;
  explicit operator bool() const { return entry_ != nullptr; }
  const std::string& name() const;
  friend bool operator==(const Texture& a, const Texture& b) { return a.id() == b.id(); }

  struct Entry;

 private:
  friend class TextureStore;
  explicit Texture(std::shared_ptr<Entry> e) : entry_(std::move(e)) {}
  std::shared_ptr<Entry> entry_;
};

// Loads pixels as a texture named for debugging. An image with a zero or
// negative side or too few bytes gives an empty handle.
Texture load_texture(GuiContext& ctx, std::string name, const Image& image,
                     TextureOptions options = {});
// Replaces the pixels of a texture (the size may change).
void update_texture(GuiContext& ctx, const Texture& texture, const Image& image);
// Number of live textures of the context (not counting the font atlas).
std::size_t texture_count(GuiContext& ctx);

// A picture the renderer draws once into a texture of its own instead of
// uploading pixels: a mesh drawn the way a frame draws it, so the texture, laid
// pixel for pixel over the same place, shows what drawing the mesh there would.
struct TextureDrawing {
  Mesh mesh;              // positions in points; colours premultiplied
  TextureId source = 0;   // the texture the mesh's coordinates read
  int left = 0, top = 0;  // the texture's top-left pixel, in frame pixels
  float pixels_per_point = 1;
};
// Largest side of a drawn texture, in pixels.
inline constexpr int kMaxDrawnTextureSide = 4096;
// A texture of width by height pixels holding the drawing over transparency;
// an empty handle when a side is not in 1 .. kMaxDrawnTextureSide.
Texture draw_texture(GuiContext& ctx, std::string name, int width, int height,
                     std::shared_ptr<const TextureDrawing> drawing);

// What the renderer takes from the store each frame.
struct TextureUpload {
  TextureId id;
  int width, height;
  std::vector<std::uint8_t> rgba;  // premultiplied; empty for a drawn texture
  TextureOptions options;
  std::shared_ptr<const TextureDrawing> drawing = {};  // drawn by the renderer instead
};

class TextureStore {
 public:
  TextureStore();
  ~TextureStore();
  Texture create(std::string name, const Image& image, TextureOptions options);
  Texture create_drawn(std::string name, int width, int height,
                       std::shared_ptr<const TextureDrawing> drawing, TextureOptions options);
  void update(const Texture& t, const Image& image);
  std::vector<TextureUpload> take_uploads();
  std::vector<TextureId> take_releases();
  std::size_t live() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// Converts straight alpha to premultiplied alpha in place (rounded).
void premultiply(std::vector<std::uint8_t>& rgba);

}  // namespace lumeko
