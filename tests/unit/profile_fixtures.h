// Pictures and animations made in memory for the image import tests: GIF with
// giflib, APNG from PNG frames written by libpng, animated WebP with libwebp's
// encoder, and crafted headers that declare huge sides.
#pragma once

#include <gif_lib.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

#include "profile/image_codec.h"

namespace lumeko::fixtures {

using Bytes = std::vector<std::uint8_t>;

inline RgbaImage solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g,
                       std::uint8_t b, std::uint8_t a = 255) {
  // Widening w to size_t first keeps w * h * 4 from wrapping at 32 bits on large pictures.
  RgbaImage out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
    out.pixels[i * 4] = r;
    out.pixels[i * 4 + 1] = g;
    out.pixels[i * 4 + 2] = b;
    out.pixels[i * 4 + 3] = a;
  }
  return out;
}

// Deterministic noise over a gradient: a photo-like picture that compresses badly.
inline RgbImage noisy(std::uint32_t w, std::uint32_t h, std::uint32_t amount = 64,
                      std::uint32_t seed = 1) {
  RgbImage out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3)};
  std::uint32_t state = seed;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        // A linear congruential step, wrapping modulo 2^32, so the same seed gives the same
        // picture on any platform. It runs once per channel, even when amount is 0.
        state = state * 1664525u + 1013904223u;
        // Red grows from left to right, green from top to bottom, and blue stays at 128. A zero
        // side skips the loops, so the divisions never see it.
        const std::uint32_t base = (c == 0 ? x * 255 / w : c == 1 ? y * 255 / h : 128);
        // The noise comes from the top byte because the low bits of such a generator repeat after
        // short cycles. The test on amount avoids a modulo by zero.
        const std::uint32_t n = amount ? (state >> 24) % amount : 0;
        // The gradient is scaled down to make room for the noise: with amount 64 a base of 128
        // becomes 96, and n adds 0 to 63. amount must not exceed 256, or the unsigned subtraction
        // wraps. With 0 the plain gradient is left.
        out.pixels[(std::size_t{y} * w + x) * 3 + c] = static_cast<std::uint8_t>(
            std::min<std::uint32_t>(255, base * (256 - amount) / 256 + n));
      }
  return out;
}

// Random flat blocks of `block` pixels: detail that survives downscaling.
inline RgbImage blocks(std::uint32_t w, std::uint32_t h, std::uint32_t block, std::uint32_t seed) {
  RgbImage out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3)};
  // Rounds up, so a partial block at the right edge has its own colour: 4000 / 40 gives 100
  // columns, 4001 gives 101. block must not be zero.
  const std::uint32_t bw = (w + block - 1) / block;
  std::vector<std::uint8_t> colours(std::size_t{bw} * ((h + block - 1) / block) * 3);
  std::uint32_t state = seed;
  for (auto& c : colours)
    c = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  // Each pixel takes the colour of the block it lies in. With w 4000 and block 40, the pixel at x
  // 85, y 45 falls in column 2 of row 1, which is colour 1 * 100 + 2.
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        out.pixels[(std::size_t{y} * w + x) * 3 + c] =
            colours[(std::size_t{y / block} * bw + x / block) * 3 + c];
  return out;
}

// Input shared by the GIF, APNG and WebP writers below. They take the canvas size from width and
// height and index the frame pixels by it, so each frame must have exactly that size.
struct Animation {
  std::uint32_t width = 0, height = 0;
  std::vector<RgbaImage> frames;  // each the whole canvas, opaque
  // Runs parallel to frames: the writers read delays_ms[k] for frame k, so both vectors need the
  // same length.
  std::vector<std::uint32_t> delays_ms;
};

// Flat frames, one colour each.
inline Animation colour_frames(std::uint32_t w, std::uint32_t h, std::size_t n,
                               std::uint32_t delay_ms) {
  Animation a{w, h, {}, {}};
  for (std::size_t i = 0; i < n; ++i) {
    // The modulo binds before the addition or subtraction, so red stays within 20 to 249 and green
    // within 11 to 200. Frame 0 is (20, 200, 0) and frame 1 is (29, 193, 37). Blue repeats only
    // after 256 frames, so up to that many frames have distinct colours and fit one GIF palette.
    a.frames.push_back(solid(w, h, static_cast<std::uint8_t>(20 + i * 9 % 230),
                             static_cast<std::uint8_t>(200 - i * 7 % 190),
                             static_cast<std::uint8_t>(i * 37 % 256)));
    a.delays_ms.push_back(delay_ms);
  }
  return a;
}

// Output callback for giflib. UserData is the pointer given to EGifOpen, so that vector must
// outlive the encoder. Returning n reports that the whole block was taken; giflib treats a smaller
// count as a write error.
inline int gif_write(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// A GIF of the animation (at most 256 colours over all frames; delays in
// centiseconds, so multiples of 10 ms).
inline Bytes make_gif(const Animation& a) {
  // Maps a packed 0xRRGGBB key to its palette position. Alpha is left out of the key, which is why
  // the frames have to be opaque.
  std::map<std::uint32_t, int> index;
  std::vector<GifColorType> colours;
  for (const auto& f : a.frames)
    for (std::size_t i = 0; i < f.pixels.size(); i += 4) {
      const std::uint32_t key = (std::uint32_t{f.pixels[i]} << 16) |
                                (std::uint32_t{f.pixels[i + 1]} << 8) | f.pixels[i + 2];
      // emplace leaves a known colour alone, so a palette entry is added just for new keys and the
      // stored number equals its position in colours.
      if (index.emplace(key, static_cast<int>(colours.size())).second)
        colours.push_back({f.pixels[i], f.pixels[i + 1], f.pixels[i + 2]});
    }
  // GifMakeMapObject below reads 256 entries from the array, so the palette is filled up with
  // black.
  while (colours.size() < 256)
    colours.push_back({0, 0, 0});
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, gif_write, &error);
  ColorMapObject* map = GifMakeMapObject(256, colours.data());
  // Graphic control extensions, which carry the delays, belong to GIF89a. The version has to be
  // set before the screen descriptor, because that call writes the file's signature.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, static_cast<int>(a.width), static_cast<int>(a.height), 8, 0, map);
  std::vector<GifPixelType> line(a.width);
  for (std::size_t k = 0; k < a.frames.size(); ++k) {
    const std::uint32_t cs = a.delays_ms[k] / 10;
    // Disposal method 1 leaves the frame in place, and no transparent colour is flagged. The delay
    // is little-endian: 3000 ms is 300 centiseconds, stored as 44, 1. The block applies to the
    // image that follows, so it is written before the image descriptor.
    GifByteType ext[4] = {static_cast<GifByteType>(1 << 2), static_cast<GifByteType>(cs & 0xFF),
                          static_cast<GifByteType>(cs >> 8), 0};
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(gif, 0, 0, static_cast<int>(a.width), static_cast<int>(a.height), false,
                     nullptr);
    const auto& f = a.frames[k];
    for (std::uint32_t y = 0; y < a.height; ++y) {
      for (std::uint32_t x = 0; x < a.width; ++x) {
        const std::uint8_t* p = &f.pixels[(std::size_t{y} * a.width + x) * 4];
        line[x] = static_cast<GifPixelType>(
            index[(std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]]);
      }
      EGifPutLine(gif, line.data(), static_cast<int>(a.width));
    }
  }
  // Closing writes the trailer and frees gif, so out is complete only from here on. The encoder
  // keeps its own copy of the colour map, so map is freed separately.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// Uses libpng's simplified interface in two calls: one without a buffer to learn the size, one to
// write. The row stride of 0 means tightly packed rows.
inline Bytes make_png(const RgbaImage& image) {
  png_image p{};
  p.version = PNG_IMAGE_VERSION;
  p.width = image.width;
  p.height = image.height;
  p.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&p, nullptr, &size, 0, image.pixels.data(), 0, nullptr);
  Bytes out(size);
  png_image_write_to_memory(&p, out.data(), &size, 0, image.pixels.data(), 0, nullptr);
  // Cuts the buffer to the number of bytes the second call reports.
  out.resize(size);
  return out;
}

// Most significant byte first, as PNG stores its integers: 258 becomes 0, 0, 1, 2.
inline void put_be32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8)
    out.push_back(static_cast<std::uint8_t>(v >> s));
}
// Writes length, type, data and CRC. The length counts the data alone, while the CRC covers type
// and data, so start is taken after the length field. type must have four characters.
inline void put_chunk(Bytes& out, std::string_view type, const Bytes& data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  put_be32(out, static_cast<std::uint32_t>(
                    crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// The stored CRC isn't kept, since put_chunk computes a new one when the chunk is written again.
struct PngChunk {
  std::string type;
  Bytes data;
};
// Walks the chunks from just after the 8-byte signature. A chunk takes its data length plus 12
// bytes, so a 13-byte IHDR puts the next chunk at 8 + 25 = 33. The length field is taken as it
// stands, so the input must be a complete PNG.
inline std::vector<PngChunk> png_chunks(const Bytes& png) {
  std::vector<PngChunk> out;
  for (std::size_t pos = 8; pos + 12 <= png.size();) {
    const std::uint32_t len = (std::uint32_t{png[pos]} << 24) |
                              (std::uint32_t{png[pos + 1]} << 16) |
                              (std::uint32_t{png[pos + 2]} << 8) | png[pos + 3];
    out.push_back({std::string(reinterpret_cast<const char*>(&png[pos + 4]), 4),
                   Bytes(png.begin() + static_cast<long>(pos + 8),
                         png.begin() + static_cast<long>(pos + 8 + len))});
    pos += len + 12;
  }
  return out;
}
inline Bytes png_signature() {
  return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
}

// An APNG whose default image is the first frame; delays as ms / 1000 s.
inline Bytes make_apng(const Animation& a) {
  Bytes out = png_signature();
  // One counter numbers both fcTL and fdAT chunks, while IDAT has no number. Three frames with one
  // IDAT each give fcTL 0, IDAT, fcTL 1, fdAT 2, fcTL 3, fdAT 4.
  std::uint32_t seq = 0;
  for (std::size_t k = 0; k < a.frames.size(); ++k) {
    const auto chunks = png_chunks(make_png(a.frames[k]));
    if (k == 0) {
      // PNG puts IHDR first, so it is chunks[0]. This single header serves the later frames too,
      // which therefore need the same size and pixel format.
      put_chunk(out, "IHDR", chunks[0].data);
      Bytes actl;
      put_be32(actl, static_cast<std::uint32_t>(a.frames.size()));
      // A play count of 0 means endless looping.
      put_be32(actl, 0);
      put_chunk(out, "acTL", actl);
    }
    Bytes fctl;
    put_be32(fctl, seq++);
    put_be32(fctl, a.width);
    put_be32(fctl, a.height);
    put_be32(fctl, 0);
    put_be32(fctl, 0);
    const std::uint32_t delay = a.delays_ms[k];
    // The delay numerator has 16 bits, so a frame can last at most 65535 ms. The denominator 1000
    // is written as 3, 232.
    fctl.push_back(static_cast<std::uint8_t>(delay >> 8));
    fctl.push_back(static_cast<std::uint8_t>(delay));
    fctl.push_back(1000 >> 8);
    fctl.push_back(1000 & 0xFF);
    fctl.push_back(0);  // dispose: none
    fctl.push_back(0);  // blend: source
    put_chunk(out, "fcTL", fctl);
    for (const auto& c : chunks) {
      // Frame data alone is carried over; other chunks libpng wrote are dropped.
      if (c.type != "IDAT") continue;
      if (k == 0) {
        put_chunk(out, "IDAT", c.data);
      } else {
        // Later frames hold the same compressed data as an IDAT, with a sequence number in front.
        Bytes fdat;
        put_be32(fdat, seq++);
        fdat.insert(fdat.end(), c.data.begin(), c.data.end());
        put_chunk(out, "fdAT", fdat);
      }
    }
  }
  put_chunk(out, "IEND", {});
  return out;
}

// A lossless animated WebP.
inline Bytes make_webp_animation(const Animation& a) {
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  WebPAnimEncoder* enc =
      WebPAnimEncoderNew(static_cast<int>(a.width), static_cast<int>(a.height), &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  // Keeps the colour values under fully transparent pixels, which the encoder may otherwise
  // change.
  config.exact = 1;
  int t = 0;
  for (std::size_t k = 0; k < a.frames.size(); ++k) {
    WebPPicture pic;
    WebPPictureInit(&pic);
    // Makes the import fill the ARGB buffer that lossless coding works on, instead of YUV planes.
    pic.use_argb = 1;
    pic.width = static_cast<int>(a.width);
    pic.height = static_cast<int>(a.height);
    WebPPictureImportRGBA(&pic, a.frames[k].pixels.data(), static_cast<int>(a.width) * 4);
    // t is the frame's start time and grows after the call, so three frames of 100 ms start at 0,
    // 100 and 200.
    WebPAnimEncoderAdd(enc, &pic, t, &config);
    WebPPictureFree(&pic);
    t += static_cast<int>(a.delays_ms[k]);
  }
  // The call without a picture gives the end time, 300 in that example. It is what sets the last
  // frame's duration.
  WebPAnimEncoderAdd(enc, nullptr, t, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(enc, &data);
  // Copied before WebPDataClear releases the assembled file.
  Bytes out(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(enc);
  return out;
}

inline Bytes make_webp_still(const RgbaImage& image) {
  return *encode_webp_lossless(image);
}

// A GIF header declaring a logical screen, with one 1 x 1 frame.
inline Bytes gif_header_only(std::uint16_t w, std::uint16_t h) {
  Bytes out = {'G',
               'I',
               'F',
               '8',
               '9',
               'a',
               static_cast<std::uint8_t>(w & 0xFF),
               static_cast<std::uint8_t>(w >> 8),
               static_cast<std::uint8_t>(h & 0xFF),
               static_cast<std::uint8_t>(h >> 8),
               0x80,
               0,
               0};
  // Gives the colours (0, 40, 80) and (120, 160, 200).
  for (int i = 0; i < 6; ++i)
    out.push_back(static_cast<std::uint8_t>(i * 40));  // 2 colours
  const std::uint8_t frame[] = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
  out.insert(out.end(), std::begin(frame), std::end(frame));
  return out;
}

// A PNG whose header declares w x h over the compressed data of a tiny picture.
inline Bytes png_declaring(std::uint32_t w, std::uint32_t h) {
  auto chunks = png_chunks(make_png(solid(2, 2, 1, 2, 3)));
  Bytes out = png_signature();
  for (auto& c : chunks) {
    // put_chunk recomputes the CRC over the changed header, so a decoder can't reject the file for
    // a bad checksum before it looks at the sides. Width takes bytes 0 to 3 and height bytes 4 to
    // 7, both big-endian.
    if (c.type == "IHDR") {
      Bytes d = c.data;
      for (int i = 0; i < 4; ++i) {
        d[i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
        d[4 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
      }
      put_chunk(out, "IHDR", d);
    } else {
      put_chunk(out, c.type, c.data);
    }
  }
  return out;
}

// A JPEG whose frame header (SOF) declares w x h.
inline Bytes jpeg_declaring(std::uint16_t w, std::uint16_t h) {
  Bytes out = *encode_jpeg(RgbImage{8, 8, std::vector<std::uint8_t>(8 * 8 * 3, 90)}, 80);
  // Looks for the baseline (C0) or progressive (C2) frame marker after the two-byte start marker.
  // Marker, length and precision take five bytes, then height comes before width. The loop bound
  // keeps i + 8 inside the file, and the break leaves later bytes alone.
  for (std::size_t i = 2; i + 9 < out.size(); ++i) {
    if (out[i] == 0xFF && (out[i + 1] == 0xC0 || out[i + 1] == 0xC2)) {
      out[i + 5] = static_cast<std::uint8_t>(h >> 8);
      out[i + 6] = static_cast<std::uint8_t>(h);
      out[i + 7] = static_cast<std::uint8_t>(w >> 8);
      out[i + 8] = static_cast<std::uint8_t>(w);
      break;
    }
  }
  return out;
}

// An extended WebP ("VP8X") whose canvas is declared as w x h around a tiny
// lossless picture; `animated` sets the animation flag.
inline Bytes webp_declaring(std::uint32_t w, std::uint32_t h, bool animated) {
  const Bytes still = make_webp_still(solid(2, 2, 1, 2, 3));
  // Skips the 12-byte RIFF header, as the new file gets its own.
  Bytes body(still.begin() + 12, still.end());  // the "VP8L" chunk
  Bytes out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0};
  out.push_back(animated ? 2 : 0);
  out.insert(out.end(), {0, 0, 0});
  // The canvas sides are stored minus one in 24 bits, low byte first: 9000 is written as 8999, and
  // 1 << 24 is the largest side that fits.
  for (std::uint32_t v : {w - 1, h - 1})
    for (int i = 0; i < 3; ++i)
      out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  // The animated form gets an ANIM chunk but no frames, so its declared canvas is nearly all a
  // decoder has to go by.
  if (animated) {
    const std::uint8_t anim[] = {'A', 'N', 'I', 'M', 6, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    out.insert(out.end(), std::begin(anim), std::end(anim));
  } else {
    out.insert(out.end(), body.begin(), body.end());
  }
  // The RIFF size excludes the first 8 bytes, the tag and the size itself. It is known only now,
  // so it replaces the zeros written at the start.
  const auto riff = static_cast<std::uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i)
    out[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
  return out;
}

}  // namespace lumeko::fixtures
