#include "desktop/fox/model.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace lumeko {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kFarDepth = -500.0f;  // every depth value before anything is drawn
constexpr std::size_t kPixels = std::size_t(kFoxSide) * kFoxSide;

// Fixed colours of the figure.
constexpr FoxColor kGold{255, 194, 79};
constexpr FoxColor kWhite{255, 255, 255};
constexpr FoxColor kInk{32, 29, 51};
constexpr FoxColor kPink{255, 155, 153};
constexpr FoxColor kPaper{255, 248, 232};  // the cream every accent is mixed into

// Shading targets: shadows lean toward a deep violet, rims toward pale sky.
constexpr FoxColor kShadowTone{53, 48, 93};
constexpr FoxColor kRimTone{210, 242, 255};

constexpr float kFlat = -1;  // fur amount of an unshaded primitive

// [SECTION] numbers

// Saturating float to int conversion; NaN gives 0.
int to_int(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0f) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

std::uint8_t to_channel(float v) {
  if (!(v > 0)) return 0;  // NaN too
  if (v >= 255) return 255;
  return static_cast<std::uint8_t>(v);
}

float clamp01(float v) {
  return std::fmin(std::fmax(v, 0.0f), 1.0f);
}

FoxColor operator+(FoxColor a, FoxColor b) {
  return {a.r + b.r, a.g + b.g, a.b + b.b};
}
FoxColor operator-(FoxColor a, FoxColor b) {
  return {a.r - b.r, a.g - b.g, a.b - b.b};
}
FoxColor operator*(FoxColor a, float k) {
  return {a.r * k, a.g * k, a.b * k};
}
FoxColor operator*(float k, FoxColor a) {
  return {k * a.r, k * a.g, k * a.b};
}
// a + (b - a) * t, per channel.
FoxColor mix(FoxColor a, FoxColor b, float t) {
  return a + (b - a) * t;
}

// [SECTION] shaped colours

// The head's cream lower face: w = clamp01(22 (v + 0.04 - 0.26 |sin(3.5 u)|)).
// Away from the scalloped edge the sine cannot change the result: below
// v + 0.04 = 0 the bracket is negative whatever it is, from 0.32 on it stays
// above 1/22.
float head_cream(float u, float v) {
  const float a = v + 0.04f;
  if (a < 0) return 0;
  if (a >= 0.32f) return 1;
  return clamp01(22 * (a - 0.26f * std::fabs(std::sin(3.5f * u))));
}

template <FoxShape kShape>
FoxColor shaped_color(const FoxPrimitive& p, float u, float v) {
  if constexpr (kShape == FoxShape::chest) {
    return p.color * (0.73f + 0.26f * clamp01(v + 0.5f) + 0.05f * u);
  } else if constexpr (kShape == FoxShape::ruff) {
    return p.color * (0.8f + 0.15f * std::sin(67 * u + 3 * v));
  } else if constexpr (kShape == FoxShape::head) {
    // Darker toward the sides, the cream lower face with a scalloped edge.
    const float m = clamp01(2 * (std::fabs(u) - 0.72f) + 0.33f * v);
    const FoxColor side = mix(p.color, p.color2, 0.4f * m);
    return mix(side, p.color3, head_cream(u, v));
  } else if constexpr (kShape == FoxShape::iris) {
    // Brown above, gold below, a dark ring and the pupil.
    const float g = clamp01(0.8f * v + 0.4f);
    FoxColor base{102 + 153 * g, 52 + 142 * g, 39 + 40 * g};
    const float r2 = u * u + v * v;
    base = mix(base, FoxColor{49, 24, 54}, clamp01(3 * (r2 - 0.72f)));
    const float pupil = clamp01(9 * (0.28f * v + r2 - 0.46f));
    return mix(FoxColor{21, 18, 39}, base, pupil);
  } else {
    return p.color;
  }
}

// The farthest a hair strand reaches from its pixel, in whole pixels: its
// offsets stay below 1.19 fur + 0.38 across and 1.65 fur down.
int strand_reach(float fur) {
  if (!(fur > 0)) return 0;
  return to_int(std::ceil(1.65f * fur + 0.38f)) + 1;
}

// to_int(std::round(v)): the nearest integer, halves away from zero, without
// the library call. Below 2^23 the truncation and the remainder are exact.
inline __attribute__((always_inline)) int round_to_int(float v) {
  if (std::fabs(v) < 8388608.0f) {
    const int t = static_cast<int>(v);
    const float r = v - static_cast<float>(t);
    return r >= 0.5f ? t + 1 : (r <= -0.5f ? t - 1 : t);
  }
  return to_int(std::round(v));
}

// The four bytes of a drawn pixel, red first, as one word in memory order.
std::uint32_t opaque_pixel(const std::uint8_t rgb[3]) {
  const std::uint8_t bytes[4] = {rgb[0], rgb[1], rgb[2], 255};
  std::uint32_t word;
  std::memcpy(&word, bytes, 4);
  return word;
}

void put(FoxCanvas& c, std::size_t index, float depth, const std::uint8_t rgb[3]) {
  c.depth[index] = depth;
  const std::uint32_t word = opaque_pixel(rgb);
  std::memcpy(&c.rgba[index * 4], &word, 4);
}

bool inside(long long col, long long row) {
  return col >= 0 && col < kFoxSide && row >= 0 && row < kFoxSide;
}

// [SECTION] row spans

// Where one primitive lands: its projected centre, the turn of its axes and
// the columns and rows it may touch.
struct Footprint {
  float px = 0, py = 0;
  float cos_t = 0, sin_t = 0;
  long long row0 = 0, row1 = -1, col0 = 0, col1 = -1;
  // u^2 + v^2 as a quadratic form in (dx, dy), in doubles, for the row spans;
  // valid is false when the radii or the centre are too odd to trust it.
  bool valid = false;
  double a = 0, b = 0, c = 0;
};

// Slack of the span test: u^2 + v^2 below 1 + kSpanSlack counts as a maybe,
// and the span grows by kSpanMarginColumns either side; the exact test of
// each pixel decides. Float rounding of u and v stays far inside both.
constexpr double kSpanSlack = 1e-3;
constexpr long long kSpanMarginColumns = 2;
// Beyond these the quadratic form is not trusted and whole rows are scanned.
constexpr double kSpanMinRadius = 1e-3;
constexpr double kSpanMaxAspect = 1e3;
constexpr double kSpanMaxCoordinate = 1e6;

void span_form(Footprint& f, const FoxPrimitive& p) {
  const double rx = std::fabs(double(p.rx)), ry = std::fabs(double(p.ry));
  if (!(rx >= kSpanMinRadius && ry >= kSpanMinRadius)) return;
  if (!(rx <= ry * kSpanMaxAspect && ry <= rx * kSpanMaxAspect)) return;
  if (!(std::fabs(double(f.px)) < kSpanMaxCoordinate &&
        std::fabs(double(f.py)) < kSpanMaxCoordinate))
    return;
  const double c = f.cos_t, s = f.sin_t;
  const double irx = 1 / (rx * rx), iry = 1 / (ry * ry);
  // u = (dx c + dy s) / rx, v = (dy c - dx s) / ry.
  f.a = c * c * irx + s * s * iry;
  f.b = c * s * (irx - iry);
  f.c = s * s * irx + c * c * iry;
  f.valid = std::isfinite(f.a) && std::isfinite(f.b) && std::isfinite(f.c) && f.a > 0;
}

// The columns of one row that may lie inside the ellipse; empty when first > last.
std::pair<long long, long long> row_span(const Footprint& f, long long row) {
  if (!f.valid) return {f.col0, f.col1};
  const double dy = (double(row) - double(f.py)) / 2;
  // a dx^2 + 2 b dy dx + c dy^2 < 1 + slack.
  const double half_b = f.b * dy;
  const double disc = half_b * half_b - f.a * (f.c * dy * dy - (1 + kSpanSlack));
  if (disc < 0) return {1, 0};
  const double root = std::sqrt(disc);
  const double dx0 = (-half_b - root) / f.a, dx1 = (-half_b + root) / f.a;
  const double first = std::floor(double(f.px) + 2 * dx0) - double(kSpanMarginColumns);
  const double last = std::ceil(double(f.px) + 2 * dx1) + double(kSpanMarginColumns);
  const long long lo = std::max<long long>(f.col0, static_cast<long long>(std::fmax(first, -1e9)));
  const long long hi = std::min<long long>(f.col1, static_cast<long long>(std::fmin(last, 1e9)));
  return {lo, hi};
}

enum class Finish : std::uint8_t { flat, smooth, furry };

// Steps 3 to 10 for the pixels of one primitive, row by row in the order of
// the plain scan (strands written by one pixel are seen by the later ones).
template <FoxShape kShape, Finish kFinish>
void raster_rows(FoxCanvas& c, const FoxPrimitive& p, const Footprint& f) {
  constexpr bool shaded = kFinish != Finish::flat;
  constexpr bool furry = kFinish == Finish::furry;
  constexpr float gloss_k = furry ? 0.13f : 0.22f;
  const float cos_t = f.cos_t, sin_t = f.sin_t;
  // A pixel can be no nearer than its depth with n_z = 1; when that already
  // loses to the stored depth the square root and the shading are skipped.
  const bool bound_rejects = p.rz >= 0;
  float* const depth_buf = c.depth.data();

  for (long long row = f.row0; row <= f.row1; ++row) {
    const auto [first, last] = row_span(f, row);
    if (first > last) continue;
    const float dy = (static_cast<float>(row) - f.py) / 2;
    const bool row_in_image = row >= 0 && row < kFoxSide;
    const float dy_sin = dy * sin_t, dy_cos = dy * cos_t;
    const float y_term = (p.y + dy) * c.ky;
    const auto j = static_cast<std::uint32_t>(round_to_int(2 * dy));
    for (long long col = first; col <= last; ++col) {
      // 3. Inside the ellipse, and the depth there.
      const float dx = (static_cast<float>(col) - f.px) / 2;
      const float u = (dx * cos_t + dy_sin) / p.rx;
      const float v = (dy_cos - dx * sin_t) / p.ry;
      const float q = 1 - u * u - v * v;
      if (!(q > 0)) continue;  // outside, or a zero radius (NaN)
      const float x_term = (p.x + dx) * c.kx;

      // 4. Early rejection of hidden pixels.
      const bool in_image = row_in_image && col >= 0 && col < kFoxSide;
      const std::size_t index = in_image ? std::size_t(row) * kFoxSide + std::size_t(col) : 0;
      const float stored = in_image ? depth_buf[index] : kFarDepth;
      if (in_image && bound_rejects && stored > (p.rz + p.z - x_term) - y_term + 0.4f) continue;
      const float nz = std::sqrt(q);
      const float depth = p.rz * nz + p.z - x_term - y_term;
      if (in_image && stored > depth + 0.4f) continue;

      // 5. The normal in the image plane.
      const float nx = u * cos_t - v * sin_t;
      const float ny = u * sin_t + v * cos_t;

      FoxColor color = shaped_color<kShape>(p, u, v);
      if constexpr (shaded) {
        // 6. Light terms.
        const float light = clamp01(-0.45f * nx - 0.73f * ny + 0.54f * nz);
        const float e = 1 - nz;
        const float edge = e * e * e;
        const float back = clamp01(0.55f * nx - 0.45f * ny + 0.14f);
        const float shade = 0.52f * light + 0.56f + 0.12f * nz + 0.42f * edge;
        const float shadow = 0.19f * (1 - light);
        const float rim = 0.72f * back * edge;
        const float l2 = light * light, l4 = l2 * l2, l8 = l4 * l4;
        const float gloss = gloss_k * (l8 * light);
        // 7. Colour.
        color = color * shade;
        color = mix(color, kShadowTone, shadow);
        color = mix(color, kRimTone, rim);
        color = mix(color, kWhite, gloss);
      }

      // 8. Fur noise: a hash of the pixel's offset from the centre.
      float g = 0;
      if constexpr (furry) {
        const auto i = static_cast<std::uint32_t>(round_to_int(2 * dx));
        std::uint32_t hash = (i * 73247831u) ^ (j * 908173u);
        hash ^= hash >> 15;
        g = static_cast<float>((hash * 2146121005u) >> 16) / 65536.0f;
        color = color * (0.962f + 0.076f * g);
      }

      // 9. Write.
      const std::uint8_t rgb[3] = {to_channel(color.r), to_channel(color.g), to_channel(color.b)};
      if (in_image && depth >= stored) put(c, index, depth, rgb);

      // 10. A hair strand.
      if (furry && g > 0.76f) {
        const float k = (g - 0.71f) * p.fur * 4.1f;
        const float sx = nx * k + 2 * (g - 0.81f);
        const float sy = (ny + 0.38f) * k;
        const int n = to_int(std::ceil(std::fmax(std::fabs(sx), std::fabs(sy))));
        for (int s = 1; s <= n; ++s) {
          const float t = static_cast<float>(s) / static_cast<float>(n);
          const long long hc = col + round_to_int(sx * t);
          const long long hr = row + round_to_int(sy * t);
          if (!inside(hc, hr)) continue;
          const std::size_t hi = std::size_t(hr) * kFoxSide + std::size_t(hc);
          const float hair_depth = depth + 0.21f * t;
          if (hair_depth >= depth_buf[hi]) put(c, hi, hair_depth, rgb);
        }
      }
    }
  }
}

// [SECTION] several pixels at a time

// Steps 3 and 5 to 8 depend only on the primitive and the pixel, not on what
// is drawn already, so they are worked out for a piece of a row four (SSE2) or
// eight (AVX2, where the processor has it) columns at a time; the depth tests,
// writes and strands then go through the piece in column order. Vector
// arithmetic rounds like the scalar one and nothing is fused, so the bytes are
// the same.

// What steps 3 and 5 to 8 give for the pixels of one piece of a row.
constexpr int kPieceColumns = 256;
struct RowPiece {
  // Per four columns: which of them lie inside the ellipse and are not hidden
  // yet (bit k for column 4 i + k).
  std::uint8_t live[kPieceColumns / 4];
  // Per four columns: which of the live ones grow a hair.
  std::uint8_t hairy[kPieceColumns / 4];
  alignas(32) float depth[kPieceColumns];
  alignas(32) float nx[kPieceColumns];
  alignas(32) float ny[kPieceColumns];
  alignas(32) float g[kPieceColumns];
  // Per four columns: their red, green and blue bytes, four of each.
  alignas(32) std::uint8_t rgb[kPieceColumns * 4];
};

// The depth buffer at `width` columns of a row from col; pixels outside the
// picture read as far as can be, which hides nothing.
template <int kWidth>
void load_stored(const FoxCanvas& c, long long row, long long col, float* out) {
  for (int k = 0; k < kWidth; ++k)
    out[k] = inside(col + k, row) ? c.depth[std::size_t(row) * kFoxSide + std::size_t(col + k)]
                                  : -INFINITY;
}

struct Lanes {
  __m128 v;
};
constexpr int kLaneWidth = 4;
Lanes lanes(float x) {
  return {_mm_set1_ps(x)};
}
Lanes lane_steps() {
  return {_mm_set_ps(3, 2, 1, 0)};
}
Lanes load_lanes(const float* x) {
  return {_mm_load_ps(x)};
}
void store_lanes(float* x, Lanes a) {
  _mm_store_ps(x, a.v);
}
Lanes operator+(Lanes a, Lanes b) {
  return {_mm_add_ps(a.v, b.v)};
}
Lanes operator-(Lanes a, Lanes b) {
  return {_mm_sub_ps(a.v, b.v)};
}
Lanes operator*(Lanes a, Lanes b) {
  return {_mm_mul_ps(a.v, b.v)};
}
Lanes operator/(Lanes a, Lanes b) {
  return {_mm_div_ps(a.v, b.v)};
}
Lanes operator+(Lanes a, float b) {
  return a + lanes(b);
}
Lanes operator-(Lanes a, float b) {
  return a - lanes(b);
}
Lanes operator+(float a, Lanes b) {
  return lanes(a) + b;
}
Lanes operator-(float a, Lanes b) {
  return lanes(a) - b;
}
Lanes operator*(float a, Lanes b) {
  return lanes(a) * b;
}
// fmin (fmax (v, 0), 1): NaN gives 0 as with the scalar clamp01, since MAXPS
// returns its second operand when either is NaN.
Lanes clamp01(Lanes a) {
  return {_mm_min_ps(_mm_max_ps(a.v, _mm_setzero_ps()), _mm_set1_ps(1))};
}
Lanes abs_of(Lanes a) {
  return {_mm_andnot_ps(_mm_set1_ps(-0.0f), a.v)};
}
// sqrt (fmax (q, 0)).
Lanes sqrt_lanes(Lanes q) {
  return {_mm_sqrt_ps(_mm_max_ps(q.v, _mm_setzero_ps()))};
}
// Bit k set where lane k of a is greater than that of b.
int greater_mask(Lanes a, Lanes b) {
  return _mm_movemask_ps(_mm_cmpgt_ps(a.v, b.v));
}

// The nearest integers, halves away from zero, for values below 2^23.
__m128i round_lanes(Lanes a) {
  const __m128i t = _mm_cvttps_epi32(a.v);
  const __m128 r = _mm_sub_ps(a.v, _mm_cvtepi32_ps(t));
  const __m128i up = _mm_castps_si128(_mm_cmpge_ps(r, _mm_set1_ps(0.5f)));
  const __m128i down = _mm_castps_si128(_mm_cmple_ps(r, _mm_set1_ps(-0.5f)));
  // A true compare is -1: subtracting it adds one.
  return _mm_add_epi32(_mm_sub_epi32(t, up), down);
}

// 32-bit wrapping products lane by lane (SSE2 has only the 64-bit one).
__m128i mul_lanes(__m128i a, std::uint32_t k) {
  const __m128i kk = _mm_set1_epi32(static_cast<int>(k));
  const __m128i even = _mm_mul_epu32(a, kk);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), kk);
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// The fur hash of step 8 for columns i of a row whose part is row_hash.
Lanes fur_noise(__m128i i, std::uint32_t row_hash) {
  __m128i hash = _mm_xor_si128(mul_lanes(i, 73247831u), _mm_set1_epi32(static_cast<int>(row_hash)));
  hash = _mm_xor_si128(hash, _mm_srli_epi32(hash, 15));
  hash = _mm_srli_epi32(mul_lanes(hash, 2146121005u), 16);
  return {_mm_cvtepi32_ps(hash)};
}

// to_channel lane by lane: NaN and below 0 give 0, from 255 on 255.
__m128i channel_lanes(Lanes a) {
  return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(a.v, _mm_setzero_ps()), _mm_set1_ps(255)));
}

// Four red, four green and four blue bytes, then four unused.
void store_channels(std::uint8_t* out, Lanes r, Lanes g, Lanes b) {
  const __m128i rg = _mm_packs_epi32(channel_lanes(r), channel_lanes(g));
  const __m128i bb = _mm_packs_epi32(channel_lanes(b), _mm_setzero_si128());
  _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(rg, bb));
}

Lanes stored_depths(const FoxCanvas& c, long long row, long long col) {
  if (row >= 0 && row < kFoxSide && col >= 0 && col + 3 < kFoxSide)
    return {_mm_loadu_ps(&c.depth[std::size_t(row) * kFoxSide + std::size_t(col)])};
  alignas(16) float d[4];
  load_stored<4>(c, row, col, d);
  return {_mm_load_ps(d)};
}

#include "desktop/fox/model_lanes.inc"

// The same eight columns at a time, compiled for AVX2 without FMA (with GCC's
// target pragma; a clang build takes the four-column path only).
#if !defined(__clang__)
namespace wide {
#pragma GCC push_options
#pragma GCC target("avx2")

struct Lanes {
  __m256 v;
};
constexpr int kLaneWidth = 8;
Lanes lanes(float x) {
  return {_mm256_set1_ps(x)};
}
Lanes lane_steps() {
  return {_mm256_set_ps(7, 6, 5, 4, 3, 2, 1, 0)};
}
Lanes load_lanes(const float* x) {
  return {_mm256_load_ps(x)};
}
void store_lanes(float* x, Lanes a) {
  _mm256_store_ps(x, a.v);
}
Lanes operator+(Lanes a, Lanes b) {
  return {_mm256_add_ps(a.v, b.v)};
}
Lanes operator-(Lanes a, Lanes b) {
  return {_mm256_sub_ps(a.v, b.v)};
}
Lanes operator*(Lanes a, Lanes b) {
  return {_mm256_mul_ps(a.v, b.v)};
}
Lanes operator/(Lanes a, Lanes b) {
  return {_mm256_div_ps(a.v, b.v)};
}
Lanes operator+(Lanes a, float b) {
  return a + lanes(b);
}
Lanes operator-(Lanes a, float b) {
  return a - lanes(b);
}
Lanes operator+(float a, Lanes b) {
  return lanes(a) + b;
}
Lanes operator-(float a, Lanes b) {
  return lanes(a) - b;
}
Lanes operator*(float a, Lanes b) {
  return lanes(a) * b;
}
// VMAXPS and VMINPS treat NaN as MAXPS and MINPS do.
Lanes clamp01(Lanes a) {
  return {_mm256_min_ps(_mm256_max_ps(a.v, _mm256_setzero_ps()), _mm256_set1_ps(1))};
}
Lanes abs_of(Lanes a) {
  return {_mm256_andnot_ps(_mm256_set1_ps(-0.0f), a.v)};
}
Lanes sqrt_lanes(Lanes q) {
  return {_mm256_sqrt_ps(_mm256_max_ps(q.v, _mm256_setzero_ps()))};
}
int greater_mask(Lanes a, Lanes b) {
  return _mm256_movemask_ps(_mm256_cmp_ps(a.v, b.v, _CMP_GT_OS));
}
__m256i round_lanes(Lanes a) {
  const __m256i t = _mm256_cvttps_epi32(a.v);
  const __m256 r = _mm256_sub_ps(a.v, _mm256_cvtepi32_ps(t));
  const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(r, _mm256_set1_ps(0.5f), _CMP_GE_OS));
  const __m256i down = _mm256_castps_si256(_mm256_cmp_ps(r, _mm256_set1_ps(-0.5f), _CMP_LE_OS));
  return _mm256_add_epi32(_mm256_sub_epi32(t, up), down);
}
Lanes fur_noise(__m256i i, std::uint32_t row_hash) {
  __m256i hash = _mm256_xor_si256(_mm256_mullo_epi32(i, _mm256_set1_epi32(73247831)),
                                  _mm256_set1_epi32(static_cast<int>(row_hash)));
  hash = _mm256_xor_si256(hash, _mm256_srli_epi32(hash, 15));
  hash = _mm256_srli_epi32(
      _mm256_mullo_epi32(hash, _mm256_set1_epi32(static_cast<int>(2146121005u))), 16);
  return {_mm256_cvtepi32_ps(hash)};
}
__m256i channel_lanes(Lanes a) {
  return _mm256_cvttps_epi32(
      _mm256_min_ps(_mm256_max_ps(a.v, _mm256_setzero_ps()), _mm256_set1_ps(255)));
}
// The packs work within each half, so the bytes come out as two groups of
// four columns laid out as the four-column path lays them.
void store_channels(std::uint8_t* out, Lanes r, Lanes g, Lanes b) {
  const __m256i rg = _mm256_packs_epi32(channel_lanes(r), channel_lanes(g));
  const __m256i bb = _mm256_packs_epi32(channel_lanes(b), _mm256_setzero_si256());
  _mm256_store_si256(reinterpret_cast<__m256i*>(out), _mm256_packus_epi16(rg, bb));
}
Lanes stored_depths(const FoxCanvas& c, long long row, long long col) {
  if (row >= 0 && row < kFoxSide && col >= 0 && col + 7 < kFoxSide)
    return {_mm256_loadu_ps(&c.depth[std::size_t(row) * kFoxSide + std::size_t(col)])};
  alignas(32) float d[8];
  load_stored<8>(c, row, col, d);
  return {_mm256_load_ps(d)};
}

#include "desktop/fox/model_lanes.inc"

#pragma GCC pop_options
}  // namespace wide
#endif

// Whether this processor runs the eight-column path.
bool has_wide_lanes() {
#if defined(__clang__)
  return false;
#else
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#endif
}

// Whether the vector paths may take this primitive: the quadratic form
// is trusted, columns and offsets stay small integers, nothing is NaN.
bool lanes_fit(const Footprint& f, const FoxPrimitive& p, const FoxCanvas& c) {
  constexpr long long kLimit = 1 << 20;
  if (!f.valid || f.col0 < -kLimit || f.col1 > kLimit || f.row0 < -kLimit || f.row1 > kLimit)
    return false;
  for (float v : {p.x, p.y, p.z, p.rz, p.fur, c.kx, c.ky}) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// std::fmax (a NaN loses to the other value) and ceil to an int for values in
// 0..2^23, without the library calls.
float max_of(float a, float b) {
  return (a > b || b != b) ? a : b;
}
int ceil_small(float v) {
  const int t = static_cast<int>(v);
  return static_cast<float>(t) < v ? t + 1 : t;
}

// t = s / n of the strand steps, as the division gives it, four lanes for
// s = 1..4, for the short strands nearly all hairs are.
constexpr int kShortStrand = 4;
struct StrandSteps {
  alignas(16) float t[kShortStrand + 1][4];
};
constexpr StrandSteps kStrandSteps = [] {
  StrandSteps steps{};
  for (int n = 1; n <= kShortStrand; ++n) {
    for (int s = 1; s <= n; ++s)
      steps.t[n][s - 1] = static_cast<float>(s) / static_cast<float>(n);
  }
  return steps;
}();

// The rare strands longer than four steps, one step at a time.
__attribute__((noinline)) void draw_long_strand(FoxCanvas& c, long long col, long long row,
                                                float depth, float sx, float sy, float longest,
                                                const std::uint8_t rgb[3]) {
  const int n = to_int(std::ceil(longest));
  for (int s = 1; s <= n; ++s) {
    const float t = static_cast<float>(s) / static_cast<float>(n);
    const long long hc = col + round_to_int(sx * t);
    const long long hr = row + round_to_int(sy * t);
    if (!inside(hc, hr)) continue;
    const std::size_t hi = std::size_t(hr) * kFoxSide + std::size_t(hc);
    const float hair_depth = depth + 0.21f * t;
    if (hair_depth >= c.depth[hi]) put(c, hi, hair_depth, rgb);
  }
}

// Steps 4 and 9 for the pixels `lanes` of four columns inside the picture
// from `index` on, none of which grows a hair: each is written where it is
// not behind the stored depth.
void write_group(FoxCanvas& c, std::size_t index, unsigned lanes, const float* depth,
                 const std::uint8_t* rgb) {
  const __m128i lane_bits = _mm_set_epi32(8, 4, 2, 1);
  const __m128 fresh = _mm_load_ps(depth);
  float* const stored_at = &c.depth[index];
  const __m128 stored = _mm_loadu_ps(stored_at);
  const __m128i chosen =
      _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(int(lanes)), lane_bits), lane_bits);
  const __m128 take = _mm_and_ps(_mm_castsi128_ps(chosen), _mm_cmpge_ps(fresh, stored));
  _mm_storeu_ps(stored_at, _mm_or_ps(_mm_and_ps(take, fresh), _mm_andnot_ps(take, stored)));
  // Four red, four green, four blue bytes to four RGBA pixels.
  const __m128i planes = _mm_load_si128(reinterpret_cast<const __m128i*>(rgb));
  const __m128i rg = _mm_unpacklo_epi8(planes, _mm_srli_si128(planes, 4));
  const __m128i ba = _mm_unpacklo_epi8(_mm_srli_si128(planes, 8), _mm_set1_epi8(-1));
  const __m128i pixels = _mm_unpacklo_epi16(rg, ba);
  auto* const rgba_at = reinterpret_cast<__m128i*>(&c.rgba[index * 4]);
  const __m128i old = _mm_loadu_si128(rgba_at);
  const __m128i take_bytes = _mm_castps_si128(take);
  _mm_storeu_si128(
      rgba_at, _mm_or_si128(_mm_and_si128(take_bytes, pixels), _mm_andnot_si128(take_bytes, old)));
}

// Step 10 for a pixel of the vector paths, whose values are all finite.
inline __attribute__((always_inline)) void draw_strand(FoxCanvas& c, long long col, long long row,
                                                       float depth, float g, float fur, float nx,
                                                       float ny, const std::uint8_t rgb[3]) {
  const float k = (g - 0.71f) * fur * 4.1f;
  const float sx = nx * k + 2 * (g - 0.81f);
  const float sy = (ny + 0.38f) * k;
  const float longest = max_of(std::fabs(sx), std::fabs(sy));
  if (longest <= kShortStrand) {
    const int n = ceil_small(longest);
    if (n == 0) return;
    const Lanes t{_mm_load_ps(kStrandSteps.t[n])};
    alignas(16) std::int32_t dc[4], dr[4];
    alignas(16) float hair[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(dc), round_lanes(lanes(sx) * t));
    _mm_store_si128(reinterpret_cast<__m128i*>(dr), round_lanes(lanes(sy) * t));
    _mm_store_ps(hair, (lanes(depth) + 0.21f * t).v);
    for (int s = 0; s < n; ++s) {
      const long long hc = col + dc[s], hr = row + dr[s];
      if (!inside(hc, hr)) continue;
      const std::size_t hi = std::size_t(hr) * kFoxSide + std::size_t(hc);
      if (hair[s] >= c.depth[hi]) put(c, hi, hair[s], rgb);
    }
    return;
  }
  draw_long_strand(c, col, row, depth, sx, sy, longest, rgb);
}

template <FoxShape kShape, Finish kFinish>
void raster_rows_lanes(FoxCanvas& c, const FoxPrimitive& p, const Footprint& f) {
  constexpr bool furry = kFinish == Finish::furry;
  RowPiece piece;
  float* const depth_buf = c.depth.data();
  [[maybe_unused]] const bool wide = c.wide_lanes && has_wide_lanes();
  for (long long row = f.row0; row <= f.row1; ++row) {
    const auto [span_first, span_last] = row_span(f, row);
    if (span_first > span_last) continue;
    const float dy = (static_cast<float>(row) - f.py) / 2;
    const bool row_in_image = row >= 0 && row < kFoxSide;
    const auto j = static_cast<std::uint32_t>(round_to_int(2 * dy));
    for (long long first = span_first; first <= span_last; first += kPieceColumns) {
      const int count = static_cast<int>(std::min<long long>(kPieceColumns, span_last - first + 1));
#if !defined(__clang__)
      if (wide)
        wide::shade_piece<kShape, kFinish>(p, f, c, row, dy, j, first, count, piece);
      else
#endif
        shade_piece<kShape, kFinish>(p, f, c, row, dy, j, first, count, piece);
      for (int group = 0; group * 4 < count; ++group) {
        unsigned bits = piece.live[group];
        if (bits == 0) continue;
        const long long group_col = first + group * 4;
        if (row_in_image && group_col >= 0 && group_col + 3 < kFoxSide) {
          // The pixels before the first that grows a hair touch only their
          // own place, so they are tested and written together.
          const unsigned hairy = piece.hairy[group];
          const unsigned before = hairy == 0 ? bits : bits & ((hairy & (0u - hairy)) - 1);
          if (before != 0) {
            write_group(c, std::size_t(row) * kFoxSide + std::size_t(group_col), before,
                        &piece.depth[group * 4], &piece.rgb[group * 16]);
            bits &= ~before;
          }
        }
        for (; bits != 0; bits &= bits - 1) {
          const int lane = __builtin_ctz(bits);
          const int k = group * 4 + lane;
          const long long col = first + k;
          const float depth = piece.depth[k];
          const std::uint8_t* const bytes = &piece.rgb[group * 16];
          const std::uint8_t rgb[3] = {bytes[lane], bytes[4 + lane], bytes[8 + lane]};
          if (row_in_image && col >= 0 && col < kFoxSide) {
            const std::size_t index = std::size_t(row) * kFoxSide + std::size_t(col);
            const float stored = depth_buf[index];
            // 4 and 9.
            if (stored > depth + 0.4f) continue;
            if (depth >= stored) put(c, index, depth, rgb);
          }
          // 10.
          const float g = piece.g[k];
          if (furry && g > 0.76f)
            draw_strand(c, col, row, depth, g, p.fur, piece.nx[k], piece.ny[k], rgb);
        }
      }
    }
  }
}

template <FoxShape kShape>
void raster_finished(FoxCanvas& c, const FoxPrimitive& p, const Footprint& f) {
  const bool by_lanes = lanes_fit(f, p, c);
  if (p.fur > 0) {
    if (by_lanes) return raster_rows_lanes<kShape, Finish::furry>(c, p, f);
    raster_rows<kShape, Finish::furry>(c, p, f);
  } else if (p.fur >= 0) {
    if (by_lanes) return raster_rows_lanes<kShape, Finish::smooth>(c, p, f);
    raster_rows<kShape, Finish::smooth>(c, p, f);
  } else {
    if (by_lanes) return raster_rows_lanes<kShape, Finish::flat>(c, p, f);
    raster_rows<kShape, Finish::flat>(c, p, f);
  }
}

}  // namespace

FoxCanvas new_fox_canvas(float cx, float cy) {
  FoxCanvas c;
  c.rgba.assign(kPixels * 4, 0);
  c.depth.assign(kPixels, kFarDepth);
  c.cx = cx;
  c.cy = cy;
  return c;
}

// [SECTION] raster_ellipse

void raster_ellipse(FoxCanvas& c, const FoxPrimitive& p) {
  if (c.rgba.size() != kPixels * 4 || c.depth.size() != kPixels) return;
  // 1. Projection of the sheared centre.
  Footprint f;
  const float theta = p.angle + c.roll;
  const float cos_g = std::cos(c.roll), sin_g = std::sin(c.roll);
  const float xs = p.x + (p.z - 10) * c.kx;
  const float ys = p.y + (p.z - 10) * c.ky;
  f.px = c.cx + 2 * (xs * cos_g - ys * sin_g);
  f.py = c.cy + 2 * (ys * cos_g + xs * sin_g);
  f.cos_t = std::cos(theta);
  f.sin_t = std::sin(theta);

  // 2. Bounds. Pixels outside the picture are still visited within a strand's
  // reach of it: their strands can land inside.
  const float h = 2 * (p.rx * std::fabs(f.sin_t) + p.ry * std::fabs(f.cos_t));
  const float w = 2 * (p.rx * std::fabs(f.cos_t) + p.ry * std::fabs(f.sin_t));
  const long long reach = strand_reach(p.fur);
  f.row0 = std::max<long long>(to_int(std::floor(f.py - h)), -reach);
  f.row1 = std::min<long long>(to_int(std::ceil(f.py + h)), kFoxSide - 1 + reach);
  f.col0 = std::max<long long>(to_int(std::floor(f.px - w)), -reach);
  f.col1 = std::min<long long>(to_int(std::ceil(f.px + w)), kFoxSide - 1 + reach);
  if (f.row0 > f.row1 || f.col0 > f.col1) return;
  span_form(f, p);

  switch (p.shape) {
    case FoxShape::plain:
      return raster_finished<FoxShape::plain>(c, p, f);
    case FoxShape::chest:
      return raster_finished<FoxShape::chest>(c, p, f);
    case FoxShape::ruff:
      return raster_finished<FoxShape::ruff>(c, p, f);
    case FoxShape::head:
      return raster_finished<FoxShape::head>(c, p, f);
    case FoxShape::iris:
      return raster_finished<FoxShape::iris>(c, p, f);
  }
}

// [SECTION] the figure

FoxPalette fox_palette(std::uint32_t accent_rgb) {
  const FoxColor a{static_cast<float>(accent_rgb >> 16 & 0xFF),
                   static_cast<float>(accent_rgb >> 8 & 0xFF),
                   static_cast<float>(accent_rgb & 0xFF)};
  FoxPalette p;
  p.light = a + (FoxColor{255, 255, 255} - a) * 0.08f;
  p.dark = 0.58f * a + (FoxColor{38, 26, 75} - 0.58f * a) * 0.36f;
  p.cream = kPaper + (a - kPaper) * 0.06f;
  return p;
}

namespace {

float head_roll(const FoxPose& pose) {
  return pose.tilt + 0.025f * std::sin(1.72f * pose.time) + 0.21f * pose.sleep;
}

float sway_of(const FoxPose& pose) {
  return 1.5f * std::sin(2.35f * pose.time);
}

}  // namespace

FoxPlacement fox_placement(const FoxPose& pose, FoxLayer layer) {
  const FoxPlacement body{219, 239 - 2 * pose.hop, 0, 0, 0};
  if (layer == FoxLayer::body) return body;
  const float S = pose.sleep;
  FoxPlacement head;
  head.cx = body.cx + 9 * S;
  head.cy = body.cy + 2 * (sway_of(pose) - 17 + pose.head_dy + 23 * S - 5 * pose.stretch);
  head.kx = 0.22f * pose.look_x;
  head.ky = 0.15f * pose.look_y + 0.11f * S;
  head.roll = head_roll(pose);
  return head;
}

namespace {

// Collects the figure's primitives in drawing order.
class DrawList {
 public:
  explicit DrawList(std::vector<FoxDraw>& out) : out_(out) {}
  FoxLayer layer = FoxLayer::body;

  void add(FoxPart part, float x, float y, float z, float rx, float ry, float rz, float angle,
           FoxColor color, float fur) {
    FoxDraw d;
    d.part = part;
    d.layer = layer;
    d.primitive = FoxPrimitive{x, y, z, rx, ry, rz, angle, color, {}, {}, fur, FoxShape::plain};
    out_.push_back(d);
  }
  void shaped(FoxPart part, FoxShape shape, float x, float y, float z, float rx, float ry, float rz,
              float fur, FoxColor c1, FoxColor c2 = {}, FoxColor c3 = {}) {
    add(part, x, y, z, rx, ry, rz, 0, c1, fur);
    out_.back().primitive.shape = shape;
    out_.back().primitive.color2 = c2;
    out_.back().primitive.color3 = c3;
  }
  // 73 flat dots along a curve for t = -1..1 in steps of 1/36; the radius
  // shrinks toward the ends as r (1 - 0.42 t^2).
  template <class Curve>
  void dots(FoxPart part, float radius, float z, FoxColor color, Curve curve) {
    for (int k = -36; k <= 36; ++k) {
      const float t = static_cast<float>(k) / 36;
      const auto [x, y] = curve(t);
      const float r = radius * (1 - 0.42f * t * t);
      add(part, x, y, z, r, r, 0.12f, 0, color, kFlat);
    }
  }

 private:
  std::vector<FoxDraw>& out_;
};

struct Pair {
  float x, y;
};

void add_body(DrawList& d, const FoxPose& pose, const FoxPalette& pal) {
  const float S = pose.sleep;
  const float sway = sway_of(pose);
  const float s = std::sin(2.2f * pose.time);
  const float c = std::cos(2.2f * pose.time + 1);

  // Tail, from its tip down to the root.
  for (int i = 32; i >= 0; --i) {
    const float h = static_cast<float>(i) / 32;
    const float r = 20 * std::pow(std::fmax(std::sin(kPi * h), 0.0f), 0.66f) + 6 * (1 - h);
    const FoxColor color = mix(mix(pal.dark, pal.light, std::fmin(1.0f, 1.52f * h)), pal.cream,
                               clamp01(7 * (h - 0.63f)));
    d.add(FoxPart::tail, 5 * h * s + 58 * std::sin(2.06f * h) + 16,
          -80 * h * h + 59 + 7 * std::sin(4 * h) + 4 * h * c, 12 * h - 56, r, 1.08f * r, r, 0,
          color, 3);
  }
  d.add(FoxPart::torso, 0, 42 + 9 * S, -6, 34, 40 - 9 * S, 30, 0, pal.dark, 3);
  for (float side : {-1.0f, 1.0f}) {
    d.add(FoxPart::thigh, 27 * side, 60, -4, 16, 19, 14, 0.42f * side, pal.light, 2);
    d.add(FoxPart::hind_foot, 30 * side, 76, 7, 13, 7, 13, 0.13f * side, pal.cream, 1.4f);
  }
  d.shaped(FoxPart::chest, FoxShape::chest, 0, 43 + 9 * S, 6, 25, 33 - 8 * S, 20, 3.2f, pal.cream);
  const FoxColor leg = mix(pal.light, pal.dark, 0.22f);
  d.add(FoxPart::front_leg, -18, 51 - 11 * pose.paw_left, 15, 10, 23 - 13 * pose.paw_left, 10,
        -0.2f, leg, 1.7f);
  d.add(FoxPart::front_leg, 18, 51 - 11 * pose.paw_right, 15, 10, 23 - 13 * pose.paw_right, 10,
        0.2f, leg, 1.7f);
  d.shaped(FoxPart::ruff, FoxShape::ruff, 0, 25 + sway, 16, 33, 10, 22, 0, pal.dark);
  d.add(FoxPart::pendant, 0, 35 + sway, 39, 6.8f, 7.4f, 3, 0, kGold, 0);
  d.add(FoxPart::pendant_highlight, -1.6f, 32.8f + sway, 43, 1.4f, 1.4f, 0.12f, 0, kWhite, kFlat);
  d.dots(FoxPart::pendant_chain, 0.75f, 44, kInk, [&](float t) {
    return Pair{3 * t, 36 + t * t + sway};
  });
}

void add_ears(DrawList& d, const FoxPose& pose, const FoxPalette& pal) {
  const float S = pose.sleep;
  for (float side : {-1.0f, 1.0f}) {
    const float twitch = 0.12f * clamp01(18 * std::cos(3 * pose.time + side) - 17);
    for (int i = 0; i <= 17; ++i) {
      const float u = static_cast<float>(i) / 17;
      const float r = 24 * std::pow(1 - u, 0.74f) + 2.4f;
      const float x = side * (32 + 19 * u + 27 * u * twitch);
      const float y = -25 - 42 * u + 3 * S * u;
      d.add(FoxPart::ear, x, y, -14 - 5 * u, r, 6, 0.63f * r, 0,
            mix(pal.light, pal.dark, clamp01(1.7f * u - 0.25f)), 1.7f);
      if (u < 0.84f) {
        d.add(FoxPart::inner_ear, x, y + 2, -7 - 6 * u, 0.68f * r, 4.2f, 0.442f * r, 0,
              FoxColor{255 - 121.5f * u, 155 - 80.25f * u, 153 - 56.25f * u}, 0.7f);
      }
    }
    d.add(FoxPart::ear_tuft, 34 * side, -37, 10, 3.3f, 9, 3, 0.6f * side, pal.cream, 1.7f);
    d.add(FoxPart::ear_tuft, 37 * side, -38, 10, 3.3f, 10, 3, 0.36f * side, pal.cream, 1.7f);
    d.add(FoxPart::ear_tuft, 40 * side, -39, 10, 3.3f, 11, 3, 0.12f * side, pal.cream, 1.7f);
    d.add(FoxPart::ear_tuft, 43 * side, -40, 10, 3.3f, 12, 3, -0.12f * side, pal.cream, 1.7f);
  }
}

void add_eyes(DrawList& d, const FoxPose& pose, const FoxPalette& pal) {
  const float E = pose.eyes_open;
  const float lx = pose.look_x, ly = pose.look_y;
  for (float side : {-1.0f, 1.0f}) {
    d.add(FoxPart::brow, 22.4f * side, -20 - 2 * E, 32, 6, 2.6f, 2, 0.06f * side,
          mix(kPaper, pal.light, 0.24f), 1.2f);
    if (E > 0.12f) {
      d.add(FoxPart::eye, 20 * side, -2, 36, 10.3f, 12.7f * E, 5, 0.08f * side, kInk, 0);
      d.shaped(FoxPart::iris, FoxShape::iris, 20 * side + 2 * lx, -1.5f + 1.7f * ly * E, 41, 8.6f,
               10.7f * E, 3, kFlat, kInk);
      const float P = -2 + 1.7f * ly * E;
      d.add(FoxPart::eye_highlight, 20 * side + 2 * lx - 2.9f, P - 4.7f * E, 45, 3, 3.6f * E, 0.1f,
            0, kWhite, kFlat);
      d.add(FoxPart::eye_highlight, 20 * side + 2 * lx + 4, P + 2.8f * E, 45, 1.35f * E, 1.35f * E,
            0.12f, 0, kWhite, kFlat);
    } else {
      // Asleep the lids curve down; closed in a smile they arch up.
      const float Y = pose.sleep > 0.4f ? 2.6f : -3.6f;
      d.dots(FoxPart::closed_eye, 1.55f, 42, kInk, [&](float t) {
        return Pair{20 * side + 9 * t, -1 + Y * (1 - t * t)};
      });
    }
    d.add(FoxPart::blush, 33 * side, 10, 33, 6.2f, 2.6f, 1, 0, mix(kPink, pal.cream, 0.22f), 0);
  }
}

void add_face(DrawList& d, const FoxPose& pose, const FoxPalette& pal, std::uint32_t accent_rgb) {
  d.add(FoxPart::muzzle, 0, 20, 36, 15, 10, 7, 0, pal.cream, 1);
  if (pose.mouth > 0.05f) {
    d.add(FoxPart::open_mouth, 0, 20, 45, 6.7f, 2 + 7 * pose.mouth, 2, 0, kInk, kFlat);
    d.add(FoxPart::tongue, 0, 21.5f + 3 * pose.mouth, 47, 4.4f, 4 * pose.mouth, 1, 0, kPink, 0);
  }
  for (float side : {-1.0f, 1.0f}) {
    d.add(FoxPart::muzzle_lobe, 8 * side, 14, 37, 14, 10, 10, -0.17f * side, pal.cream, 1);
    d.dots(FoxPart::mouth_line, 0.86f, 49, kInk, [&](float t) {
      return Pair{5 * side + 5 * t, 17 + 2.7f * (1 - t * t)};
    });
    const FoxColor whisker{157, 121, 112};
    d.add(FoxPart::whisker, 11 * side, 12, 48, 0.6f, 0.6f, 0.12f, 0, whisker, kFlat);
    d.add(FoxPart::whisker, 14 * side, 14, 48, 0.6f, 0.6f, 0.12f, 0, whisker, kFlat);
    d.add(FoxPart::whisker, 11 * side, 16, 48, 0.6f, 0.6f, 0.12f, 0, whisker, kFlat);
  }
  d.add(FoxPart::nose, 0, 9, 48, 6.4f, 4.3f, 3.6f, 0, kInk, 0);
  d.add(FoxPart::nose, 0, 11, 48, 4, 3.7f, 3, 0, kInk, 0);
  d.add(FoxPart::nose_highlight, -1.9f, 7.6f, 52, 2.5f, 0.94f, 1, -0.22f, FoxColor{173, 187, 222},
        kFlat);
  if (pose.in_voice) {
    d.dots(FoxPart::headset_band, 3.6f, 22, kInk, [](float t) {
      return Pair{53 * t, -2 - 40 * (1 - t * t)};
    });
    const FoxColor accent{static_cast<float>(accent_rgb >> 16 & 0xFF),
                          static_cast<float>(accent_rgb >> 8 & 0xFF),
                          static_cast<float>(accent_rgb & 0xFF)};
    for (float side : {-1.0f, 1.0f}) {
      d.add(FoxPart::headset_cup, 52 * side, 1, 19, 10, 18, 12, 0, kInk, 0);
      d.add(FoxPart::headset_pad, 55 * side, 1, 28, 5.5f, 12, 5, 0, accent, 0);
    }
  }
}

void add_head(DrawList& d, const FoxPose& pose, const FoxPalette& pal, std::uint32_t accent_rgb) {
  add_ears(d, pose, pal);
  d.shaped(FoxPart::head, FoxShape::head, 0, 0, 0, 52, 42, 40, 2.2f, pal.light, pal.dark,
           pal.cream);
  for (float side : {-1.0f, 1.0f}) {
    d.add(FoxPart::cheek_ruff, 37 * side, 10, 9, 21, 10, 11, -0.18f * side, pal.cream, 2.4f);
    d.add(FoxPart::cheek_ruff, 34 * side, 17, 9, 19.5f, 10, 11, -0.36f * side, pal.cream, 2.4f);
    d.add(FoxPart::cheek_ruff, 31 * side, 24, 9, 18, 10, 11, -0.54f * side, pal.cream, 2.4f);
  }
  d.add(FoxPart::forehead_tuft, -7, -36, 7, 7, 11, 7, -0.65f, pal.light, 2);
  d.add(FoxPart::forehead_tuft, 0, -37.8186f, 7, 7, 11, 7, -0.52f, mix(pal.light, kWhite, 0.1f), 2);
  d.add(FoxPart::forehead_tuft, 7, -34.4864f, 7, 7, 11, 7, -0.39f, mix(pal.light, kWhite, 0.2f), 2);
  add_eyes(d, pose, pal);
  add_face(d, pose, pal, accent_rgb);
}

void add_paws(DrawList& d, const FoxPose& pose, const FoxPalette& pal) {
  for (float side : {-1.0f, 1.0f}) {
    const float p = side < 0 ? pose.paw_left : pose.paw_right;
    const float X = side * (15 + p * (18 - 26 * pose.paws_in));
    const float Y = 74 - 72 * p + 5 * pose.stretch;
    if (p > 0.08f) {
      const float sx = 19 * side, sy = 49;
      const float ddx = X - sx, ddy = Y - sy;
      const float half = std::sqrt(ddx * ddx + ddy * ddy) / 2;
      d.add(FoxPart::forearm, (sx + X) / 2, (sy + Y) / 2, 45, 9, half + 5, 8, -std::atan2(ddx, ddy),
            pal.light, 1.6f);
    }
    d.add(FoxPart::paw, X, Y, 55, 11.3f, 9 + 3 * p, 9, 0, pal.cream, 1.3f);
    const float T = Y + 3 - 9 * p;
    const FoxColor pad = p > 0.55f ? kPink : pal.cream;
    d.add(FoxPart::toe_pad, X - 5.7f, T + 1, 61, 3.8f, 4.2f, 2.7f, 0, pad, 0);
    d.add(FoxPart::toe_pad, X, T, 61, 3.8f, 4.2f, 2.7f, 0, pad, 0);
    d.add(FoxPart::toe_pad, X + 5.7f, T + 1, 61, 3.8f, 4.2f, 2.7f, 0, pad, 0);
    if (p > 0.55f) d.add(FoxPart::sole_pad, X, Y + 3, 65, 5, 4, 1, 0, kPink, 0);
  }
}

}  // namespace

std::vector<FoxDraw> fox_draw_list(const FoxPose& pose, std::uint32_t accent_rgb) {
  std::vector<FoxDraw> out;
  out.reserve(640);
  const FoxPalette pal = fox_palette(accent_rgb);
  DrawList d(out);
  d.layer = FoxLayer::body;
  add_body(d, pose, pal);
  d.layer = FoxLayer::head;
  add_head(d, pose, pal, accent_rgb);
  d.layer = FoxLayer::body;
  add_paws(d, pose, pal);
  return out;
}

FoxCanvas reserve_fox_canvas() {
  FoxCanvas c;
  c.rgba.reserve(kPixels * 4);
  c.depth.reserve(kPixels);
  return c;
}

FoxImage render_fox_model(const FoxPose& pose, std::uint32_t accent_rgb) {
  return render_fox_model(pose, accent_rgb, FoxCanvas{});
}

FoxImage render_fox_model(const FoxPose& pose, std::uint32_t accent_rgb, FoxCanvas canvas) {
  const FoxPlacement places[2] = {fox_placement(pose, FoxLayer::body),
                                  fox_placement(pose, FoxLayer::head)};
  canvas.rgba.assign(kPixels * 4, 0);
  canvas.depth.assign(kPixels, kFarDepth);
  for (const FoxDraw& d : fox_draw_list(pose, accent_rgb)) {
    const FoxPlacement& at = places[d.layer == FoxLayer::body ? 0 : 1];
    canvas.cx = at.cx;
    canvas.cy = at.cy;
    canvas.kx = at.kx;
    canvas.roll = at.roll;
    canvas.ky = at.ky;
    raster_ellipse(canvas, d.primitive);
  }
  return FoxImage{kFoxSide, kFoxSide, std::move(canvas.rgba), std::move(canvas.depth)};
}

}  // namespace lumeko
