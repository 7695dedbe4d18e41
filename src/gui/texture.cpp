/*
 * Hands out shared texture handles and queues the work they cause for the renderer. Creating or
 * updating a texture adds an upload; destroying the last handle adds a release, from whichever
 * thread that happens on. Both queues, the id counter and the live count sit in one shared block
 * under a mutex. The renderer should take releases before uploads, since take_releases also
 * removes pending uploads of textures already gone.
 */
#include "gui/texture.h"

#include <algorithm>
#include <mutex>

#include "gui/context.h"

namespace lumeko {

struct TextureStore::Shared {
  std::mutex mutex;  // handles may be dropped on any thread
  // Ids start at 2: 0 is the id of an empty handle and 1 is the font atlas.
  TextureId next = kFontTexture + 1;
  std::vector<TextureUpload> uploads;
  std::vector<TextureId> releases;
  std::size_t live = 0;
};

struct Texture::Entry {
  TextureId id = 0;
  int width = 0, height = 0;
  std::string name;
  TextureOptions options;
  // Weak, so a handle neither keeps the store's state alive nor touches it after the store is
  // gone; the destructor then does nothing.
  std::weak_ptr<TextureStore::Shared> store;
  ~Entry() {
    if (auto s = store.lock()) {
      std::lock_guard lock(s->mutex);
      s->releases.push_back(id);
      --s->live;
    }
  }
};

TextureId Texture::id() const {
  return entry_ ? entry_->id : 0;
}
Vec2 Texture::size() const {
  return entry_ ? Vec2{float(entry_->width), float(entry_->height)} : Vec2{};
}

// Returns a reference, so an empty handle needs a string that outlives the call.
const std::string& Texture::name() const {
  static const std::string none;
  return entry_ ? entry_->name : none;
}

// Adding 127 before the division rounds to nearest: 200 at alpha 128 gives 25727 / 255 = 100.
// Alpha 0 clears the colour, and an incomplete pixel at the end is left alone.
void premultiply(std::vector<std::uint8_t>& rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    unsigned a = rgba[i + 3];
    if (a == 255) continue;
    for (int k = 0; k < 3; ++k)
      rgba[i + k] = std::uint8_t((rgba[i + k] * a + 127) / 255);
  }
}

namespace {

// The side limit also bounds the byte count, at most 16384 * 16384 * 4 = 2^30. Extra bytes are
// allowed.
bool valid(const Image& image) {
  return image.width > 0 && image.height > 0 && image.width <= 16384 && image.height <= 16384 &&
         image.rgba.size() >= std::size_t(image.width) * std::size_t(image.height) * 4;
}

// Needs an image that passed valid(), or the copied range could run past the pixels. Bytes beyond
// width * height * 4 are left out, and premultiplying changes only the copy.
TextureUpload make_upload(TextureId id, const Image& image, TextureOptions options) {
  TextureUpload up{
      id,
      image.width,
      image.height,
      {image.rgba.begin(), image.rgba.begin() + std::ptrdiff_t(image.width) * image.height * 4},
      options};
  if (!image.premultiplied) premultiply(up.rgba);
  return up;
}

}  // namespace

TextureStore::TextureStore() : shared_(std::make_shared<Shared>()) {}
TextureStore::~TextureStore() = default;

Texture TextureStore::create(std::string name, const Image& image, TextureOptions options) {
  if (!valid(image)) return {};
  auto e = std::make_shared<Texture::Entry>();
  e->width = image.width;
  e->height = image.height;
  e->name = std::move(name);
  e->options = options;
  e->store = shared_;
  // Taken after e is declared, so if queuing throws, the mutex is released before e is destroyed;
  // ~Entry locks the same mutex.
  std::lock_guard lock(shared_->mutex);
  e->id = shared_->next++;
  ++shared_->live;
  shared_->uploads.push_back(make_upload(e->id, image, options));
  return Texture(std::move(e));
}

Texture TextureStore::create_drawn(std::string name, int width, int height,
                                   std::shared_ptr<const TextureDrawing> drawing,
                                   TextureOptions options) {
  if (!drawing || width < 1 || height < 1 || width > kMaxDrawnTextureSide ||
      height > kMaxDrawnTextureSide)
    return {};
  auto e = std::make_shared<Texture::Entry>();
  e->width = width;
  e->height = height;
  e->name = std::move(name);
  e->options = options;
  e->store = shared_;
  std::lock_guard lock(shared_->mutex);
  e->id = shared_->next++;
  ++shared_->live;
  // The empty pixel vector goes with a shared drawing, which the queued upload keeps alive.
  shared_->uploads.push_back(TextureUpload{e->id, width, height, {}, options, std::move(drawing)});
  return Texture(std::move(e));
}

// The new size shows at once in all copies of the handle, before the upload is taken. The upload
// is added behind any earlier one for the same id, so they must be applied in order. The filter
// options from creation stay.
void TextureStore::update(const Texture& t, const Image& image) {
  if (!t || !valid(image)) return;
  t.entry_->width = image.width;
  t.entry_->height = image.height;
  std::lock_guard lock(shared_->mutex);
  shared_->uploads.push_back(make_upload(t.id(), image, t.entry_->options));
}

std::vector<TextureUpload> TextureStore::take_uploads() {
  std::lock_guard lock(shared_->mutex);
  return std::exchange(shared_->uploads, {});
}

// The returned ids can include textures that were never uploaded, because dropping a pending
// upload does not drop its release.
std::vector<TextureId> TextureStore::take_releases() {
  std::lock_guard lock(shared_->mutex);
  auto out = std::exchange(shared_->releases, {});
  // A texture created and dropped before any upload needs no upload.
  if (!out.empty()) {
    std::erase_if(shared_->uploads, [&](const TextureUpload& u) {
      return std::find(out.begin(), out.end(), u.id) != out.end();
    });
  }
  return out;
}

// Counts textures that still have a handle, whether or not they have been uploaded.
std::size_t TextureStore::live() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->live;
}

Texture load_texture(GuiContext& ctx, std::string name, const Image& image,
                     TextureOptions options) {
  return ctx.textures().create(std::move(name), image, options);
}

void update_texture(GuiContext& ctx, const Texture& texture, const Image& image) {
  ctx.textures().update(texture, image);
}

Texture draw_texture(GuiContext& ctx, std::string name, int width, int height,
                     std::shared_ptr<const TextureDrawing> drawing) {
  // Nearest filtering keeps the drawn pixels unblended when the texture is laid over the screen
  // one to one.
  return ctx.textures().create_drawn(std::move(name), width, height, std::move(drawing),
                                     {TextureFilter::Nearest, TextureFilter::Nearest, true});
}

std::size_t texture_count(GuiContext& ctx) {
  return ctx.textures().live();
}

}  // namespace lumeko
