/*
 * Keeps textures under 64-bit keys and drops the least recently used ones when a count or byte
 * limit is passed. A texture is either made on the spot under the cache's lock, or decoded by a
 * job first and turned into a texture by a later lookup on the caller's thread. Job and cache
 * entry meet in a shared DecodeSlot with its own mutex, so a job does not need the cache's lock.
 * The cache and its two worker threads live in the GUI context's memory, set up on first use.
 */
#include "kit/emoji_cache.h"

#include <algorithm>

#include "gui/context.h"

namespace lumeko {

std::uint64_t sprite_key(std::string_view salt, std::string_view text) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  auto feed = [&h](std::string_view s) {
    for (char c : s) {
      // Without the cast, a signed char would sign-extend bytes from 0x80 up and give other keys
      // on such platforms.
      h ^= static_cast<unsigned char>(c);
      h *= 0x100000001B3ull;
    }
  };
  feed(salt);
  h ^= 0xFF;  // the salt ends here: ("ab", "c") and ("a", "bc") differ
  h *= 0x100000001B3ull;
  feed(text);
  // The shifts and multiplications spread each input bit over the whole key.
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

DecodeWorkers::DecodeWorkers(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i)
    threads_.emplace_back([this] { run(); });
}

DecodeWorkers::~DecodeWorkers() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    // Queued jobs are dropped and their slots stay undone; a job already running is finished
    // before join() returns.
    jobs_.clear();
  }
  wake_.notify_all();
  for (std::thread& t : threads_)
    t.join();
}

void DecodeWorkers::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  // Notified after the lock is released, so the woken worker need not wait for it.
  wake_.notify_one();
}

void DecodeWorkers::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      // Stopping takes precedence over queued jobs.
      if (stop_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs without the lock, so other workers and post() can go on during a long decode.
    job();
  }
}

namespace {

std::uint64_t texture_bytes(const std::optional<Texture>& t) {
  if (!t || !*t) return 0;
  const Vec2 size = t->size();
  // Counts four bytes per pixel: 64 x 64 gives 16384.
  return static_cast<std::uint64_t>(size.x) * static_cast<std::uint64_t>(size.y) * 4;
}

// Removes the least recently used entries while the cache holds more than its
// limits; the entry touched last is never the one removed.
void evict(SpriteTextureCache& cache) {
  // A single entry stays even if it alone exceeds the byte limit.
  while (cache.entries.size() >= 2 &&
         (cache.entries.size() > cache.max_entries || cache.bytes > cache.max_bytes)) {
    auto oldest = cache.entries.begin();
    for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it) {
      if (it->second.last_use < oldest->second.last_use) oldest = it;
    }
    cache.bytes -= oldest->second.bytes;
    cache.entries.erase(oldest);  // a frame still drawing it keeps its own handle
  }
}

// Expects an entry not yet counted, since its bytes are added without taking old ones off. A
// failure is stored as an entry without a texture, so later lookups do not try again.
void store(SpriteTextureCache& cache, SpriteCacheEntry& entry, std::optional<Texture> texture) {
  if (texture && !*texture) texture.reset();  // an empty handle is a failure too
  entry.bytes = texture_bytes(texture);
  entry.texture = std::move(texture);
  entry.pending.reset();
  cache.bytes += entry.bytes;
}

}  // namespace

std::optional<Texture> cached_texture(SpriteTextureCache& cache, std::uint64_t key,
                                      const std::function<std::optional<Texture>()>& make) {
  // Held while make() runs, so two threads asking for one key make it once; make() must not use
  // this cache itself.
  std::lock_guard lock(cache.mutex);
  ++cache.tick;
  if (auto it = cache.entries.find(key); it != cache.entries.end()) {
    it->second.last_use = cache.tick;
    return it->second.texture;
  }
  SpriteCacheEntry& entry = cache.entries[key];
  entry.last_use = cache.tick;
  store(cache, entry, make());
  std::optional<Texture> out = entry.texture;
  evict(cache);
  return out;
}

DecodedLookup cached_texture_decoded(SpriteTextureCache& cache, std::uint64_t key,
                                     std::function<std::optional<Image>()> decode,
                                     const TextureMaker& make) {
  std::lock_guard lock(cache.mutex);
  ++cache.tick;
  auto it = cache.entries.find(key);
  if (it == cache.entries.end()) {
    SpriteCacheEntry& entry = cache.entries[key];
    entry.last_use = cache.tick;
    // Shared ownership lets the entry be evicted while its job still runs: the job then fills a
    // slot nobody reads.
    auto slot = std::make_shared<DecodeSlot>();
    entry.pending = slot;
    auto job = [slot, decode = std::move(decode)] {
      std::optional<Image> image = decode();
      std::lock_guard done(slot->mutex);
      slot->image = std::move(image);
      slot->done = true;
    };
    if (cache.run_decode) {
      cache.run_decode(std::move(job));
    } else {
      // Without a runner the decode happens here, and the result is picked up further down in the
      // same call.
      job();
    }
    evict(cache);  // a new pending entry counts against the entry limit; it is the newest
    it = cache.entries.find(key);
  }
  SpriteCacheEntry& entry = it->second;
  entry.last_use = cache.tick;
  if (entry.pending) {
    std::optional<Image> image;
    {
      std::lock_guard done(entry.pending->mutex);
      // Still decoding: the caller is told it is pending and asks again later.
      if (!entry.pending->done) return {std::nullopt, true};
      image = std::move(entry.pending->image);
    }
    std::optional<Texture> texture;
    if (image) texture = make(*image);
    store(cache, entry, std::move(texture));
    std::optional<Texture> out = entry.texture;
    // A pending entry counted no bytes, so the byte limit can be passed only now.
    evict(cache);
    return {std::move(out), false};
  }
  return {entry.texture, false};
}

namespace {
constexpr WidgetId kSpriteCacheId = 0x5C7E7A11;  // fixed id in the context's memory

struct SharedSpriteCache {
  std::shared_ptr<SpriteTextureCache> cache;
  std::shared_ptr<DecodeWorkers> workers;
};
}  // namespace

SpriteTextureCache& sprite_cache(GuiContext& ctx) {
  SharedSpriteCache& shared = ctx.memory().get<SharedSpriteCache>(kSpriteCacheId);
  if (!shared.cache) {
    shared.cache = std::make_shared<SpriteTextureCache>();
    shared.workers = std::make_shared<DecodeWorkers>(2);
    // A weak pointer, so the cache does not keep the threads alive; once they are gone, a job is
    // dropped.
    std::weak_ptr<DecodeWorkers> workers = shared.workers;
    shared.cache->run_decode = [workers](std::function<void()> job) {
      if (auto w = workers.lock()) w->post(std::move(job));
    };
  }
  return *shared.cache;
}

std::optional<Texture> cached_texture(GuiContext& ctx, std::uint64_t key,
                                      const std::function<std::optional<Texture>()>& make) {
  return cached_texture(sprite_cache(ctx), key, make);
}

// The returned function holds a reference to the context and must not outlive it.
TextureMaker sprite_texture_maker(GuiContext& ctx, std::string name) {
  return
      [&ctx, name = std::move(name)](const Image& image) { return load_texture(ctx, name, image); };
}

}  // namespace lumeko
