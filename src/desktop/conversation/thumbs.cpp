// Chat thumbnails; see thumbs.h.
//
// Index of this file:
// - [SECTION] decoding
// - [SECTION] the cache
#include "desktop/conversation/thumbs.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace lumeko {

// [SECTION] decoding

namespace {

constexpr double kLobes = 3;

// sin(px)/px has no value at 0, so the limit 1 is returned there; a tap that sits right on the
// centre needs it.
double sinc(double x) {
  if (x == 0) return 1;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

// Product of the sinc and a three times wider sinc that fades it to 0 at a distance of 3. Between
// 1 and 2 the result is negative: x = 1.5 gives about -0.212 * 0.637 = -0.135, so filtered values
// can leave 0..255.
double lanczos(double x) {
  return std::abs(x) < kLobes ? sinc(x) * sinc(x / kLobes) : 0.0;
}

// For each target index the first source index and its normalised weights.
struct Taps {
  std::vector<std::size_t> first;
  std::vector<std::size_t> count;
  std::vector<float> weights;  // count[i] weights for target i, concatenated
  // Where target i's run starts in `weights`; runs differ in length because they are cut at the
  // picture's borders.
  std::vector<std::size_t> offset;
};

// Works on one axis, so scale_lanczos calls it once for widths and once for heights. `from` must
// be at least 1, since `from - 1` is unsigned and would wrap. Example: 1336 to 668 gives ratio 2
// and support 6; target 0 has its centre at 1.0, the range -5..7 is cut to 0..7, and 8 weights are
// stored.
Taps taps_for(std::uint32_t from, std::uint32_t to) {
  Taps t;
  const double ratio = double(from) / double(to);
  const double scale = std::max(ratio, 1.0);  // the kernel widens when reducing
  const double support = kLobes * scale;
  t.first.resize(to);
  t.count.resize(to);
  t.offset.resize(to);
  for (std::uint32_t i = 0; i < to; ++i) {
    // Pixel centres lie at half positions on both scales; leaving out the 0.5 here or in the
    // distance below would shift the picture.
    const double centre = (i + 0.5) * ratio;
    const auto lo = static_cast<std::int64_t>(std::floor(centre - support));
    const auto hi = static_cast<std::int64_t>(std::ceil(centre + support));
    const std::int64_t a = std::max<std::int64_t>(lo, 0);
    const std::int64_t b = std::min<std::int64_t>(hi, from - 1);
    t.first[i] = static_cast<std::size_t>(a);
    t.offset[i] = t.weights.size();
    double sum = 0;
    for (std::int64_t j = a; j <= b; ++j) {
      const double w = lanczos((double(j) + 0.5 - centre) / scale);
      t.weights.push_back(static_cast<float>(w));
      sum += w;
    }
    t.count[i] = static_cast<std::size_t>(b - a + 1);
    // Dividing by the sum makes the weights add up to 1, so a flat colour keeps its value even at
    // a border where taps were cut off. A zero sum is left alone to avoid dividing by it.
    if (sum != 0)
      for (std::size_t k = 0; k < t.count[i]; ++k)
        t.weights[t.offset[i] + k] = static_cast<float>(t.weights[t.offset[i] + k] / sum);
  }
  return t;
}

// Rounds and then clamps, because the negative lobes can push a channel below 0 or above 255 and a
// bare cast would wrap it.
std::uint8_t to_byte(float v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

RgbaImage scale_lanczos(const RgbaImage& in, std::uint32_t w, std::uint32_t h) {
  // Columns first, then rows, through a float image.
  const Taps tx = taps_for(in.width, w);
  // New width but old height: 1336 x 548 going to 668 x 274 passes through 668 x 548. Floats keep
  // fractions and overshoot, so rounding happens once, at the end.
  std::vector<float> mid(std::size_t(w) * in.height * 4);
  for (std::uint32_t y = 0; y < in.height; ++y) {
    const std::uint8_t* row = in.pixels.data() + std::size_t(y) * in.width * 4;
    for (std::uint32_t x = 0; x < w; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < tx.count[x]; ++k) {
        const float wt = tx.weights[tx.offset[x] + k];
        const std::uint8_t* px = row + (tx.first[x] + k) * 4;
        for (int c = 0; c < 4; ++c)
          acc[c] += wt * px[c];
      }
      float* out = mid.data() + (std::size_t(y) * w + x) * 4;
      for (int c = 0; c < 4; ++c)
        out[c] = acc[c];
    }
  }
  const Taps ty = taps_for(in.height, h);
  RgbaImage out{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < ty.count[y]; ++k) {
        const float wt = ty.weights[ty.offset[y] + k];
        // Consecutive taps are one row of `mid` apart, that is w pixels, so k walks down column x.
        const float* px = mid.data() + ((ty.first[y] + k) * w + x) * 4;
        for (int c = 0; c < 4; ++c)
          acc[c] += wt * px[c];
      }
      std::uint8_t* o = out.pixels.data() + (std::size_t(y) * w + x) * 4;
      for (int c = 0; c < 4; ++c)
        o[c] = to_byte(acc[c]);
    }
  }
  return out;
}

}  // namespace

ImageSize thumbnail_size(std::uint32_t width, std::uint32_t height) {
  if (width <= kThumbnailWidth && height <= kThumbnailHeight) return {width, height};
  // The tighter side sets one factor for both: 4000 x 3000 gives min(0.167, 0.0913), hence 365 x
  // 274.
  const double k = std::min(double(kThumbnailWidth) / std::max<std::uint32_t>(width, 1),
                            double(kThumbnailHeight) / std::max<std::uint32_t>(height, 1));
  const auto side = [k](std::uint32_t v, std::uint32_t cap) {
    // A very flat picture would round to nothing: 8000 x 4 scales its height to 0.33, which rounds
    // to 0 and is raised to 1.
    return std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::lround(v * k)), 1, cap);
  };
  return {side(width, kThumbnailWidth), side(height, kThumbnailHeight)};
}

std::optional<RgbaImage> decode_thumbnail(std::span<const std::uint8_t> bytes) {
  std::optional<RgbaImage> image = decode_image_limited(bytes, kThumbnailSideLimit);
  // An empty side must stop here, as taps_for can't work from a length of 0.
  if (!image || image->width == 0 || image->height == 0) return std::nullopt;
  const ImageSize size = thumbnail_size(image->width, image->height);
  if (size.width == image->width && size.height == image->height) return image;
  return scale_lanczos(*image, size.width, size.height);
}

// [SECTION] the cache

ThumbnailKey thumbnail_key(std::string_view room, const FileInfo& file) {
  // FNV-1a over the room, the id and the size, each closed off.
  std::uint64_t h = 14695981039346656037ull;
  const auto mix = [&h](std::uint8_t byte) {
    h ^= byte;
    h *= 1099511628211ull;
  };
  for (const char c : room)
    mix(static_cast<std::uint8_t>(c));
  // The zero byte marks where the room ends; without it "ab" + "c" and "a" + "bc" would hash
  // alike.
  mix(0);
  for (const char c : file.id)
    mix(static_cast<std::uint8_t>(c));
  mix(0);
  // Lowest byte first by shifting, so the key doesn't depend on the machine's byte order.
  for (int i = 0; i < 8; ++i)
    mix(static_cast<std::uint8_t>(file.size >> (8 * i)));
  return h;
}

namespace {

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The list is newest first and may hold a key twice, so the first match is the latest failure and
// alone decides.
bool failed_recently(const ThumbnailCache& cache, ThumbnailKey key, Instant now) {
  for (const auto& [k, at] : cache.failed)
    if (k == key) return now - at < kThumbnailRetry;
  return false;
}

void remember_failure(ThumbnailCache& cache, ThumbnailKey key, Instant now) {
  cache.failed.emplace_front(key, now);
  // A failure pushed out by 32 newer ones is forgotten, and its attachment may then be fetched
  // again before its minute is over.
  while (cache.failed.size() > kFailedThumbnails)
    cache.failed.pop_back();
}

}  // namespace

std::optional<Texture> request_thumbnail(ThumbnailCache& cache, GuiContext& ctx,
                                         const SessionState& session, const std::string& room,
                                         const FileInfo& file, bool allowed,
                                         const ThumbnailFetch& fetch) {
  const ThumbnailKey key = thumbnail_key(room, file);
  // A hit doesn't move the entry, so textures leave the cache in the order they were loaded, not
  // by last use.
  for (const auto& [k, texture] : cache.ready)
    if (k == key) return texture;
  if (!allowed || file.size == 0 || file.size > kMaxThumbnailFileBytes || cache.job)
    return std::nullopt;
  const Instant now = session.now();
  if (failed_recently(cache, key, now)) return std::nullopt;
  // There is one waiting place for all rows; the first to ask sets the clock and later ones leave
  // it as it is.
  if (!cache.pending) cache.pending.emplace(key, now);
  const auto waited = now - cache.pending->second;
  if (waited < kThumbnailDebounce) {
    request_repaint_after(ctx, seconds(kThumbnailDebounce - waited));
    return std::nullopt;
  }
  // Only the key that holds the place may fetch. If A asked at 0 ms and B is the one asking at 260
  // ms, B takes the place and can start at 520 ms.
  if (cache.pending->first != key) {
    // Another request stood its time without being asked again.
    cache.pending.emplace(key, now);
    request_repaint_after(ctx, seconds(kThumbnailDebounce));
    return std::nullopt;
  }
  cache.pending.reset();
  // Without a fetch routine the key counts as failed, which stops the repaint requests for it for
  // a minute.
  if (!fetch) {
    remember_failure(cache, key, now);
    return std::nullopt;
  }
  // The key travels with the job, so the result is filed correctly even if the row that asked is
  // no longer drawn.
  cache.job = ThumbnailJob{key, fetch(transfer_auth(session), room, file, decode_thumbnail)};
  request_repaint_after(ctx, kThumbnailPollRedraw);
  return std::nullopt;
}

void poll_thumbnail_job(ThumbnailCache& cache, GuiContext& ctx, Instant now) {
  if (!cache.job) return;
  ReplyPoll<ThumbnailImage> r = cache.job->reply.poll();
  if (r.state == ReplyState::pending) {
    request_repaint_after(ctx, kThumbnailPollRedraw);
    return;
  }
  // Copied before the reset destroys the job. The reset comes before the result is judged, so
  // success and failure both free the place for the next fetch.
  const ThumbnailKey key = cache.job->key;
  cache.job.reset();
  // Two optionals are nested here: the outer one says a reply came, the inner one that it holds a
  // picture.
  const bool ok = r.state == ReplyState::value && r.value && *r.value && (*r.value)->width > 0 &&
                  (*r.value)->height > 0;
  if (!ok) {
    remember_failure(cache, key, now);
    return;
  }
  RgbaImage& picture = **r.value;
  Image image;
  image.width = static_cast<int>(picture.width);
  image.height = static_cast<int>(picture.height);
  image.rgba = std::move(picture.pixels);
  Texture texture = load_texture(ctx, "chat-preview", image,
                                 {TextureFilter::Linear, TextureFilter::Linear, true});
  cache.ready.emplace_front(key, std::move(texture));
  while (cache.ready.size() > kReadyThumbnails)
    cache.ready.pop_back();
  // The row has to draw once more to pick the texture up through request_thumbnail.
  request_repaint(ctx);
}

}  // namespace lumeko
