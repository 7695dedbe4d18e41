// The sprite texture cache: GPU textures of pack items, previews, pack icons,
// animated avatars, banners and image values, made on demand from compressed
// bytes and bounded in count and size (least recently used evicted first).
//
// Two ways in:
// - cached_texture: the caller's `make` runs under the cache's lock on a miss.
// - cached_texture_decoded: the caller's `decode` runs on the cache's decoder
//   threads; the lookup that finds it finished makes the texture. Until then the
//   lookup reports `pending` and the painter draws nothing for a frame or two,
//   so decoding a large sheet never stalls the UI thread.
//
// Only the UI thread looks textures up (textures are made on the GUI thread);
// the lock is still taken for every whole lookup-or-insert step, as the cache
// is shared through the GUI context's memory.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "gui/texture.h"

namespace lumeko {

inline constexpr std::size_t kSpriteCacheMaxEntries = 256;
inline constexpr std::uint64_t kSpriteCacheMaxBytes = 64ull << 20;  // 64 MiB of texture memory

// A 64-bit key from a salt and an item's text, the same for one input in every
// run (FNV-1a with a final avalanche; the keys never leave memory).
std::uint64_t sprite_key(std::string_view salt, std::string_view text);

// Runs jobs on a few threads of its own; dropping it waits for the running jobs
// and discards the queued ones.
class DecodeWorkers {
 public:
  explicit DecodeWorkers(unsigned threads = 2);
  ~DecodeWorkers();
  DecodeWorkers(const DecodeWorkers&) = delete;
  DecodeWorkers& operator=(const DecodeWorkers&) = delete;
  void post(std::function<void()> job);

 private:
  void run();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Where a decode job leaves its picture for the UI thread.
struct DecodeSlot {
  std::mutex mutex;
  bool done = false;
  std::optional<Image> image;  // none: the bytes did not decode
};

struct SpriteCacheEntry {
  std::optional<Texture> texture;       // none: making it failed, and is not retried
  std::shared_ptr<DecodeSlot> pending;  // set while a decode runs
  std::uint64_t bytes = 0;              // width x height x 4 of the texture
  std::uint64_t last_use = 0;
};

// Makes a texture from a decoded picture (normally load_texture on the GUI
// context; tests give a store of their own).
using TextureMaker = std::function<Texture(const Image&)>;
// Hands a job to the decoder threads.
using DecodeRunner = std::function<void(std::function<void()>)>;

struct SpriteTextureCache {
  std::mutex mutex;
  std::unordered_map<std::uint64_t, SpriteCacheEntry> entries;
  std::uint64_t tick = 0;   // incremented on every lookup
  std::uint64_t bytes = 0;  // of the textures in `entries`
  std::size_t max_entries = kSpriteCacheMaxEntries;
  std::uint64_t max_bytes = kSpriteCacheMaxBytes;
  DecodeRunner run_decode;  // none: decode on the calling thread
};

// The lookup-or-insert step: on a miss `make` runs under the lock and its result
// (or the failure) is kept; then the least recently used entries are evicted
// while more than the limits are held and at least 2 entries remain.
std::optional<Texture> cached_texture(SpriteTextureCache& cache, std::uint64_t key,
                                      const std::function<std::optional<Texture>()>& make);

struct DecodedLookup {
  std::optional<Texture> texture;
  bool pending = false;  // the decode has not finished yet: ask again next frame
};
// The same with the decoding moved off the calling thread: on a miss `decode` is
// handed to the cache's runner; a later lookup that finds it done turns its
// picture into a texture with `make`.
DecodedLookup cached_texture_decoded(SpriteTextureCache& cache, std::uint64_t key,
                                     std::function<std::optional<Image>()> decode,
                                     const TextureMaker& make);

class GuiContext;

// The cache of a GUI context, created empty on first use under a fixed id of the
// context's memory, with two decoder threads of its own.
SpriteTextureCache& sprite_cache(GuiContext& ctx);
// The lookup-or-insert step on the context's cache.
std::optional<Texture> cached_texture(GuiContext& ctx, std::uint64_t key,
                                      const std::function<std::optional<Texture>()>& make);

// The context's texture maker for the cache's pictures ("sprites": linear
// filtering, clamped edges).
TextureMaker sprite_texture_maker(GuiContext& ctx, std::string name = "sprites");

}  // namespace lumeko
