/*
 * Plays GIF, APNG and WebP files frame by frame onto a full-size RGBA canvas and passes that
 * canvas to the sink after each frame, with the frame's delay in milliseconds. read_animation
 * picks the reader for the format. The GIF and APNG readers do the compositing and disposal
 * themselves, while the WebP decoder delivers finished canvases. One canvas is reused for all
 * calls, so a sink that wants to keep a picture has to copy it. A sink returning false, or the
 * frame limit being reached, ends the reading with ok; sizes and memory are checked before the
 * buffers are allocated.
 */
#include "profile/animation_decode.h"

#include <gif_lib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace lumeko {
namespace {

// Both limits are inclusive: with a side of 4096 and 4194304 pixels, 4096 x 1024 passes and 4096 x
// 1025 does not. The product is taken in 64 bits so it cannot wrap.
bool canvas_allowed(std::uint32_t w, std::uint32_t h, const AnimationLimits& limits) {
  if (w == 0 || h == 0 || w > limits.max_side || h > limits.max_side) return false;
  return std::uint64_t{w} * h <= limits.max_canvas_pixels;
}

// Canvas plus one frame (or saved canvas) of RGBA.
bool memory_allowed(std::uint64_t canvas_pixels, std::uint64_t frame_pixels,
                    const AnimationLimits& limits) {
  return (canvas_pixels + frame_pixels) * 4 <= limits.memory;
}

// ---- GIF ----

struct GifInput {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
};

// Feeds giflib from memory. Taking no more than what is left keeps `pos` within the data, and the
// short count at the end is how giflib notices a truncated file.
int gif_read(GifFileType* gif, GifByteType* out, int n) {
  auto* in = static_cast<GifInput*>(gif->UserData);
  const std::size_t take =
      std::min<std::size_t>(static_cast<std::size_t>(n), in->bytes.size() - in->pos);
  std::memcpy(out, in->bytes.data() + in->pos, take);
  in->pos += take;
  return static_cast<int>(take);
}

struct GifClose {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

// Makes a rectangle transparent, clipped to the canvas because a GIF frame may reach past it. The
// x < x1 test also keeps the unsigned x1 - x from wrapping.
void clear_rect(RgbaImage& canvas, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                std::uint32_t h) {
  const std::uint32_t x1 = std::min(canvas.width, x + w), y1 = std::min(canvas.height, y + h);
  for (std::uint32_t r = y; r < y1; ++r)
    if (x < x1)
      std::memset(&canvas.pixels[(std::size_t{r} * canvas.width + x) * 4], 0,
                  std::size_t{x1 - x} * 4);
}

AnimationStatus read_gif(std::span<const std::uint8_t> bytes, const AnimationLimits& limits,
                         const AnimationSink& sink) {
  // Declared before the handle, whose UserData points here, so that it is destroyed after the
  // handle is closed.
  GifInput input{bytes, 0};
  int error = 0;
  std::unique_ptr<GifFileType, GifClose> gif(DGifOpen(&input, gif_read, &error));
  if (!gif) return AnimationStatus::unreadable;
  const auto cw = static_cast<std::uint32_t>(std::max(gif->SWidth, 0));
  const auto ch = static_cast<std::uint32_t>(std::max(gif->SHeight, 0));
  if (!canvas_allowed(cw, ch, limits)) return AnimationStatus::canvas_size;
  const std::uint64_t canvas_pixels = std::uint64_t{cw} * ch;
  if (!memory_allowed(canvas_pixels, 0, limits)) return AnimationStatus::canvas_size;
  RgbaImage canvas{cw, ch, std::vector<std::uint8_t>(canvas_pixels * 4)};
  std::optional<RgbaImage> saved;
  int disposal = 0, delay_cs = 0, transparent = -1;
  struct Area {
    std::uint32_t x = 0, y = 0, w = 0, h = 0;
    int disposal = 0;
  } previous;
  std::size_t frames = 0;
  std::vector<GifPixelType> line;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return AnimationStatus::frame;
    if (type == TERMINATE_RECORD_TYPE) return AnimationStatus::ok;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) return AnimationStatus::frame;
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        // ext[0] is the block length, so the fields start at ext[1]: bit 0 says whether there is a
        // transparent index, bits 2 to 4 hold the disposal. A value of 9 gives disposal 2 with
        // transparency. The delay is little-endian, in hundredths of a second.
        disposal = (ext[1] >> 2) & 7;
        delay_cs = ext[2] | (ext[3] << 8);
        transparent = (ext[1] & 1) ? ext[4] : -1;
      }
      // The remaining sub-blocks have to be read up to the null one, or the next record type would
      // be taken from the middle of this extension.
      while (ext) {
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) return AnimationStatus::frame;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return AnimationStatus::frame;
    const GifImageDesc& d = gif->Image;
    if (d.Width <= 0 || d.Height <= 0) return AnimationStatus::frame;
    const auto fx = static_cast<std::uint32_t>(std::max(d.Left, 0));
    const auto fy = static_cast<std::uint32_t>(std::max(d.Top, 0));
    const auto fw = static_cast<std::uint32_t>(d.Width), fh = static_cast<std::uint32_t>(d.Height);
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map) return AnimationStatus::frame;
    // Every pixel of the frame is decoded, also those past the canvas, which
    // are thrown away: the frame counts as a picture of its own size, so one
    // far larger than the canvas is refused before any of it is decoded.
    const std::uint64_t frame_pixels = std::uint64_t{fw} * fh;
    // Disposal 3 needs a second canvas, so it is counted too: a 4194304 pixel canvas with a frame
    // of the same size then takes 3 * 16777216 = 50331648 bytes.
    if (!memory_allowed(canvas_pixels, frame_pixels + (disposal == 3 ? canvas_pixels : 0), limits))
      return AnimationStatus::frame;
    // The previous frame's disposal, then this frame's own save.
    if (previous.disposal == 2) clear_rect(canvas, previous.x, previous.y, previous.w, previous.h);
    if (previous.disposal == 3 && saved) canvas = *saved;
    // Taken after the previous frame's disposal and before this frame is drawn, so that restoring
    // it removes exactly this frame. Drawing first would save the very pixels that are to
    // disappear.
    if (disposal == 3) saved = canvas;
    line.resize(fw);
    std::vector<std::uint32_t> rows;
    rows.reserve(fh);
    if (d.Interlace) {
      // Interlaced rows arrive in four passes. For a height of 10 they are 0 8, then 4, then 2 6,
      // then 1 3 5 7 9.
      const std::uint32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (std::uint32_t r = start[pass]; r < fh; r += step[pass])
          rows.push_back(r);
    } else {
      for (std::uint32_t r = 0; r < fh; ++r)
        rows.push_back(r);
    }
    for (std::uint32_t r : rows) {
      if (DGifGetLine(gif.get(), line.data(), static_cast<int>(fw)) == GIF_ERROR)
        return AnimationStatus::frame;
      const std::uint32_t y = fy + r;
      // Skips instead of stopping, since a later interlace pass can return to rows inside the
      // canvas. Within a row x only grows, so there a break is enough.
      if (y >= ch) continue;
      for (std::uint32_t i = 0; i < fw; ++i) {
        const std::uint32_t x = fx + i;
        if (x >= cw) break;
        const int index = line[i];
        // Leaves what earlier frames painted. Pixel indices are never negative, so -1 for
        // `transparent` matches none.
        if (index == transparent || index >= map->ColorCount) continue;
        const GifColorType& c = map->Colors[index];
        std::uint8_t* px = &canvas.pixels[(std::size_t{y} * cw + x) * 4];
        px[0] = c.Red;
        px[1] = c.Green;
        px[2] = c.Blue;
        px[3] = 255;
      }
    }
    ++frames;
    // The sink sees the frame before its disposal, which waits until the next image arrives.
    if (!sink(canvas, static_cast<std::uint32_t>(delay_cs) * 10)) return AnimationStatus::ok;
    if (frames >= limits.max_frames) return AnimationStatus::ok;
    previous = {fx, fy, fw, fh, disposal};
    // A graphics extension applies only to the image after it, so a following image without one
    // must start from the defaults.
    disposal = 0;
    delay_cs = 0;
    transparent = -1;
  }
}

// ---- APNG ----

std::uint32_t be32(const std::uint8_t* p) {
  // Each byte is widened before the shift, because a first byte of 0x80 or more would not fit a
  // signed int when shifted by 24.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}
std::uint16_t be16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8)
    out.push_back(static_cast<std::uint8_t>(v >> s));
}

// Appends one PNG chunk. The length counts the data alone, while the CRC covers type and data,
// hence `start` is taken after the length is written.
void put_chunk(std::vector<std::uint8_t>& out, std::string_view type,
               std::span<const std::uint8_t> data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  const auto crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  put_be32(out, static_cast<std::uint32_t>(crc));
}

// Both members are views into the file's bytes, which must outlive the chunk.
struct Chunk {
  std::string_view type;
  std::span<const std::uint8_t> data;
};

struct FrameControl {
  std::uint32_t w = 0, h = 0, x = 0, y = 0;
  std::uint32_t delay_ms = 0;
  // Raw "fcTL" values. Dispose 1 clears the frame's rectangle after it was shown and 2 restores
  // the canvas from before it; blend 1 draws over the canvas, other values replace its pixels.
  int dispose = 0, blend = 0;
};

struct ApngFrame {
  FrameControl control;
  std::vector<std::span<const std::uint8_t>> data;  // zlib stream parts
};

// Rebuilds one APNG frame as an ordinary PNG in memory, because libpng's simplified reader decodes
// single images: the file's header with the frame's size, the shared chunks, then the frame's data
// as "IDAT". `ihdr` must hold 13 bytes, which read_apng checks. A picture that fails to decode
// gives nullopt.
std::optional<RgbaImage> decode_frame_png(std::span<const std::uint8_t> ihdr,
                                          const std::vector<Chunk>& shared, const ApngFrame& f) {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header(ihdr.begin(), ihdr.end());
  for (int i = 0; i < 4; ++i) {
    // Only the width and height, the first 8 bytes, are replaced, big-endian; bit depth and colour
    // type stay those of the file. A width of 324 becomes 0, 0, 1, 68.
    header[i] = static_cast<std::uint8_t>(f.control.w >> (24 - 8 * i));
    header[4 + i] = static_cast<std::uint8_t>(f.control.h >> (24 - 8 * i));
  }
  put_chunk(png, "IHDR", header);
  for (const auto& c : shared)
    put_chunk(png, c.type, c.data);
  for (const auto& part : f.data)
    put_chunk(png, "IDAT", part);
  put_chunk(png, "IEND", {});
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out{f.control.w, f.control.h,
                std::vector<std::uint8_t>(std::size_t{f.control.w} * f.control.h * 4)};
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

// Does no clipping: the caller must have checked that the frame lies within the canvas. Colours
// are not premultiplied on either side.
void draw_frame(RgbaImage& canvas, const RgbaImage& frame, std::uint32_t x0, std::uint32_t y0,
                bool over) {
  for (std::uint32_t y = 0; y < frame.height; ++y) {
    for (std::uint32_t x = 0; x < frame.width; ++x) {
      const std::uint8_t* s = &frame.pixels[(std::size_t{y} * frame.width + x) * 4];
      std::uint8_t* d = &canvas.pixels[(std::size_t{y0 + y} * canvas.width + x0 + x) * 4];
      // Without `over` the source replaces the pixel, even when transparent. With it, an opaque
      // source or an empty destination needs no mixing, and a transparent source leaves the canvas
      // alone.
      if (!over || s[3] == 255 || d[3] == 0) {
        if (over && s[3] == 0) continue;
        std::memcpy(d, s, 4);
        continue;
      }
      if (s[3] == 0) continue;
      const float sa = s[3] / 255.0f, da = d[3] / 255.0f;
      // Both alphas are above zero here, so the division by `oa` is defined. Red 200 at alpha 128
      // over opaque red 100 gives 200 * 0.502 + 100 * 0.498 = 150, and the alpha stays 255.
      const float oa = sa + da * (1 - sa);
      for (int c = 0; c < 3; ++c)
        d[c] = static_cast<std::uint8_t>(
            std::clamp((s[c] * sa + d[c] * da * (1 - sa)) / oa + 0.5f, 0.0f, 255.0f));
      d[3] = static_cast<std::uint8_t>(std::clamp(oa * 255 + 0.5f, 0.0f, 255.0f));
    }
  }
}

AnimationStatus read_apng(std::span<const std::uint8_t> bytes, const AnimationLimits& limits,
                          const AnimationSink& sink) {
  // Walk the chunks once, collecting the header, the shared chunks and frames.
  std::vector<Chunk> chunks;
  std::size_t pos = 8;
  while (pos + 12 <= bytes.size()) {
    const std::uint32_t length = be32(&bytes[pos]);
    // The loop condition guarantees 12 bytes for length, type and CRC, so the subtraction cannot
    // wrap, whereas adding an untested length to `pos` first might run past the end.
    if (length > bytes.size() - pos - 12) return AnimationStatus::unreadable;
    const std::string_view type(reinterpret_cast<const char*>(&bytes[pos + 4]), 4);
    chunks.push_back({type, bytes.subspan(pos + 8, length)});
    pos += std::size_t{length} + 12;
    if (type == "IEND") break;
  }
  if (chunks.empty() || chunks[0].type != "IHDR" || chunks[0].data.size() != 13)
    return AnimationStatus::unreadable;
  const auto ihdr = chunks[0].data;
  const std::uint32_t cw = be32(ihdr.data()), ch = be32(ihdr.data() + 4);
  if (!canvas_allowed(cw, ch, limits)) return AnimationStatus::canvas_size;
  const std::uint64_t canvas_pixels = std::uint64_t{cw} * ch;
  if (!memory_allowed(canvas_pixels, 0, limits)) return AnimationStatus::canvas_size;

  // An "acTL" before the first "IDAT" makes the file animated; the default
  // image is the first frame when an "fcTL" precedes it, else it is skipped.
  bool animated = false, seen_idat = false, default_is_frame = false;
  std::vector<Chunk> shared;
  std::vector<ApngFrame> frames;
  // Stands in for the frame list when the file is not animated: the whole canvas, no delay. In an
  // animated file it collects a default image that is not a frame and is then dropped.
  ApngFrame still{{cw, ch, 0, 0, 0, 0, 0}, {}};
  for (std::size_t i = 1; i < chunks.size(); ++i) {
    const Chunk& c = chunks[i];
    if (c.type == "acTL") {
      if (!seen_idat) animated = true;
    } else if (c.type == "fcTL") {
      if (c.data.size() != 26) return AnimationStatus::frame;
      FrameControl fc;
      // The first 4 bytes are a sequence number, which is not checked; frames are taken in file
      // order.
      fc.w = be32(&c.data[4]);
      fc.h = be32(&c.data[8]);
      fc.x = be32(&c.data[12]);
      fc.y = be32(&c.data[16]);
      const std::uint32_t num = be16(&c.data[20]);
      std::uint32_t den = be16(&c.data[22]);
      // A zero denominator means hundredths of a second in APNG. The product below is at most
      // 65535000, so it fits 32 bits; 1/30 of a second gives 33 ms.
      if (den == 0) den = 100;
      fc.delay_ms = num * 1000 / den;
      fc.dispose = c.data[24];
      fc.blend = c.data[25];
      frames.push_back({fc, {}});
      if (!seen_idat) default_is_frame = true;
    } else if (c.type == "IDAT") {
      seen_idat = true;
      if (animated && default_is_frame)
        frames.front().data.push_back(c.data);
      else
        still.data.push_back(c.data);
    } else if (c.type == "fdAT") {
      if (c.data.size() < 4 || frames.empty()) return AnimationStatus::frame;
      // Drops the 4 byte sequence number, leaving zlib data that can be wrapped as "IDAT".
      frames.back().data.push_back(c.data.subspan(4));
    } else if (c.type != "IEND" && !seen_idat) {
      // Chunks such as the palette and transparency apply to every frame, so each rebuilt PNG gets
      // them.
      shared.push_back(c);
    }
  }
  if (!seen_idat) return AnimationStatus::unreadable;
  if (!animated) {
    frames.clear();
    frames.push_back(std::move(still));
  }

  RgbaImage canvas{cw, ch, std::vector<std::uint8_t>(canvas_pixels * 4)};
  std::optional<RgbaImage> saved;
  std::size_t count = 0;
  for (std::size_t i = 0; i < frames.size() && count < limits.max_frames; ++i) {
    const ApngFrame& f = frames[i];
    const FrameControl& fc = f.control;
    // Comparing with cw - fc.x after fc.x > cw was ruled out avoids the wrap that fc.x + fc.w
    // could cause.
    if (fc.w == 0 || fc.h == 0 || fc.x > cw || fc.y > ch || fc.w > cw - fc.x || fc.h > ch - fc.y ||
        f.data.empty())
      return AnimationStatus::frame;
    // Before the first frame there is only an empty canvas, so clearing its rectangle gives the
    // same result as restoring, without a saved copy.
    const int dispose = (i == 0 && fc.dispose == 2) ? 1 : fc.dispose;
    if (!memory_allowed(canvas_pixels,
                        std::uint64_t{fc.w} * fc.h + (dispose == 2 ? canvas_pixels : 0), limits))
      return AnimationStatus::frame;
    auto picture = decode_frame_png(ihdr, shared, f);
    // A still PNG that fails to decode counts as an unreadable file, a failed picture of an
    // animation as a damaged frame.
    if (!picture) return i == 0 && !animated ? AnimationStatus::unreadable : AnimationStatus::frame;
    if (dispose == 2) saved = canvas;
    draw_frame(canvas, *picture, fc.x, fc.y, fc.blend == 1);
    ++count;
    if (!sink(canvas, fc.delay_ms)) return AnimationStatus::ok;
    if (dispose == 1) clear_rect(canvas, fc.x, fc.y, fc.w, fc.h);
    // Runs after the sink, unlike in the GIF reader. The saved canvas can be moved out because the
    // next frame that needs one saves it anew.
    if (dispose == 2 && saved) canvas = std::move(*saved);
  }
  return AnimationStatus::ok;
}

// ---- WebP ----

struct AnimDecoderFree {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

AnimationStatus read_webp(std::span<const std::uint8_t> bytes, const AnimationLimits& limits,
                          const AnimationSink& sink) {
  WebPBitstreamFeatures features{};
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
    return AnimationStatus::unreadable;
  const auto cw = static_cast<std::uint32_t>(std::max(features.width, 0));
  const auto ch = static_cast<std::uint32_t>(std::max(features.height, 0));
  if (!canvas_allowed(cw, ch, limits)) return AnimationStatus::canvas_size;
  const std::uint64_t canvas_pixels = std::uint64_t{cw} * ch;
  // The decoder holds its canvas, the previous canvas and one frame.
  if (!memory_allowed(canvas_pixels * 2, canvas_pixels, limits))
    return AnimationStatus::canvas_size;
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return AnimationStatus::unreadable;
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData data{bytes.data(), bytes.size()};
  std::unique_ptr<WebPAnimDecoder, AnimDecoderFree> decoder(WebPAnimDecoderNew(&data, &options));
  if (!decoder) return AnimationStatus::unreadable;
  WebPAnimInfo info{};
  // The copy below reads cw * ch * 4 bytes from the decoder's buffer, so its canvas must match the
  // size that was checked against the limits.
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || info.canvas_width != cw ||
      info.canvas_height != ch)
    return AnimationStatus::unreadable;
  RgbaImage canvas{cw, ch, std::vector<std::uint8_t>(canvas_pixels * 4)};
  int previous = 0;
  std::size_t count = 0;
  while (count < limits.max_frames && WebPAnimDecoderHasMoreFrames(decoder.get())) {
    std::uint8_t* buffer = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &buffer, &timestamp) || !buffer)
      return AnimationStatus::frame;
    std::memcpy(canvas.pixels.data(), buffer, canvas.pixels.size());
    // The timestamp is the time at which the frame ends, counted from the start: 100 then 250
    // gives delays of 100 and 150 ms. One that runs backwards gives 0.
    const auto delay = static_cast<std::uint32_t>(std::max(timestamp - previous, 0));
    previous = timestamp;
    ++count;
    if (!sink(canvas, delay)) return AnimationStatus::ok;
  }
  return AnimationStatus::ok;
}

}  // namespace

// A format without a reader is reported as unreadable, and the sink is not called.
AnimationStatus read_animation(std::span<const std::uint8_t> bytes, ImageFormat format,
                               const AnimationLimits& limits, const AnimationSink& sink) {
  switch (format) {
    case ImageFormat::gif:
      return read_gif(bytes, limits, sink);
    case ImageFormat::png:
      return read_apng(bytes, limits, sink);
    case ImageFormat::webp:
      return read_webp(bytes, limits, sink);
    default:
      return AnimationStatus::unreadable;
  }
}

}  // namespace lumeko
