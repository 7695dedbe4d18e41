// Thumbnails of image attachments in the message list: fetched only when a row
// keeps asking for 260 ms, one fetch at a time, decoded to at most 668 x 274
// pixels and held as textures; failures are remembered for a minute so that a
// broken attachment is not fetched every frame. UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "gui/context.h"
#include "gui/texture.h"
#include "net/reply_slot.h"
#include "profile/image_codec.h"
#include "records/post.h"
#include "session/state.h"

namespace lumeko {

// [SECTION] limits

inline constexpr std::size_t kReadyThumbnails = 24;
inline constexpr std::size_t kFailedThumbnails = 32;
// A request must stand this long before its fetch starts.
inline constexpr std::chrono::milliseconds kThumbnailDebounce{260};
// A failed thumbnail is not fetched again before this.
inline constexpr std::chrono::seconds kThumbnailRetry{60};
// Only attachments of 1 to 25 MiB are fetched.
inline constexpr std::uint64_t kMaxThumbnailFileBytes = 26214400;
// The decoded thumbnail fits inside this box (pixels).
inline constexpr std::uint32_t kThumbnailWidth = 668;
inline constexpr std::uint32_t kThumbnailHeight = 274;
// Sides above this are refused before decoding (pixels).
inline constexpr std::uint32_t kThumbnailSideLimit = 8192;
// The redraw while a fetch runs, so that its end is polled (seconds).
inline constexpr double kThumbnailPollRedraw = 0.120;

// [SECTION] the fetch

// The picture, or none on any failure (failures carry no text).
using ThumbnailImage = std::optional<RgbaImage>;
// Decodes fetched bytes on the blocking pool.
using ThumbnailDecode = std::function<std::optional<RgbaImage>(std::span<const std::uint8_t>)>;
// Starts fetching an attachment of the room and decoding it with the given
// routine; its one reply comes through the receiver, and dropping the
// receiver aborts the fetch.
using ThumbnailFetch = std::function<ReplyReceiver<ThumbnailImage>(
    TransferAuth auth, std::string room, FileInfo file, ThumbnailDecode decode)>;

// A PNG, JPEG, WebP or GIF of at most 8192 pixels a side, scaled down with a
// three-lobe Lanczos filter to fit inside 668 x 274 keeping its aspect ratio
// (smaller pictures keep their size); none when it does not decode.
std::optional<RgbaImage> decode_thumbnail(std::span<const std::uint8_t> bytes);
// The size a picture is shown at: inside 668 x 274, rounded, at least 1 x 1.
ImageSize thumbnail_size(std::uint32_t width, std::uint32_t height);

// [SECTION] the cache

using ThumbnailKey = std::uint64_t;
// The same attachment in the same room always gives the same key.
ThumbnailKey thumbnail_key(std::string_view room, const FileInfo& file);

struct ThumbnailJob {
  ThumbnailKey key = 0;
  ReplyReceiver<ThumbnailImage> reply;  // dropping it aborts the fetch
};

struct ThumbnailCache {
  std::deque<std::pair<ThumbnailKey, Texture>> ready;       // newest first
  std::deque<std::pair<ThumbnailKey, Instant>> failed;      // newest first, the failure's moment
  std::optional<std::pair<ThumbnailKey, Instant>> pending;  // the moment first asked
  std::optional<ThumbnailJob> job;                          // the one running fetch
};

// Called by a row while it draws: the texture when the thumbnail is ready.
// Otherwise it may start the fetch (with the session's transfer credentials)
// once the same request has stood for 260 ms and nothing else is fetched, and
// asks for the redraw that lets it do so. Nothing starts unless `allowed`,
// for an empty file or one above 25 MiB, or within a minute of its failure.
std::optional<Texture> request_thumbnail(ThumbnailCache& cache, GuiContext& ctx,
                                         const SessionState& session, const std::string& room,
                                         const FileInfo& file, bool allowed,
                                         const ThumbnailFetch& fetch);
// Once per frame: a finished fetch becomes a "chat-preview" texture or a
// remembered failure (also when the fetch ended without a reply).
void poll_thumbnail_job(ThumbnailCache& cache, GuiContext& ctx, Instant now);

}  // namespace lumeko
