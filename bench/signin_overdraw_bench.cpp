// Fragment work of the idle sign-in screen in the headless harness: the
// animated backdrop at rest, one frame every 40 ms, drawn with damage tracking.
// Per frame: the pixels of the damaged rectangles, the fragments the frame's
// draw commands make inside them (triangle areas cut to each rectangle and the
// command's clip, as the renderer sends them), and the pixels that really
// changed. Counters: per-frame means; fragments_per_px is the overdraw.
// With --breakdown the commands costing most fragments are listed on stderr.
// Run by hand: build/bench/signin_overdraw_bench [--breakdown]
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "gui/damage.h"
#include "gui/fonts.h"
#include "gui/occlusion.h"
#include "gui/paint.h"
#include "gui/renderer_gl.h"
#include "shell/login_screen.h"
#include "tests/support/gui_harness.h"
#include "tests/support/updater_fake_services.h"
#include "tests/unit/shell_fake_services.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

using bench::process_cpu_seconds;

// Set by main before the benchmarks run and read by the benchmark for its stderr listings and the
// damage map.
bool g_breakdown = false;

// Position in framebuffer pixels, kept in double so that clipping and area sums lose little
// precision.
struct Point {
  double x, y;
};

// Area of a triangle cut to a rectangle (Sutherland-Hodgman, then the shoelace).
double clipped_area(std::array<Point, 3> tri, const PixelBox& b) {
  // The polygon is cut by one side of the box after another, each cut working on what the last one
  // left. Triangle (0,0), (4,0), (0,4) in a 2 by 2 box at the origin: the cut at x = 2 leaves
  // (0,0), (2,0), (2,2), (0,4), the cut at y = 2 leaves the full square, area 4. A triangle wholly
  // outside ends as an empty polygon and gives 0.
  std::vector<Point> poly(tri.begin(), tri.end()), next;
  auto cut = [&](auto inside, auto cross) {
    next.clear();
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const Point p = poly[i], q = poly[(i + 1) % poly.size()];
      const bool pi = inside(p), qi = inside(q);
      if (pi) next.push_back(p);
      // An edge with one end inside and one outside adds its crossing point. Since the ends lie on
      // different sides, their coordinates on the cut axis differ, so at_x and at_y do not divide
      // by zero.
      if (pi != qi) next.push_back(cross(p, q));
    }
    poly.swap(next);
  };
  const auto at_x = [](Point p, Point q, double x) {
    return Point{x, p.y + (q.y - p.y) * (x - p.x) / (q.x - p.x)};
  };
  const auto at_y = [](Point p, Point q, double y) {
    return Point{p.x + (q.x - p.x) * (y - p.y) / (q.y - p.y), y};
  };
  cut([&](Point p) { return p.x >= b.x0; }, [&](Point p, Point q) { return at_x(p, q, b.x0); });
  cut([&](Point p) { return p.x <= b.x1; }, [&](Point p, Point q) { return at_x(p, q, b.x1); });
  cut([&](Point p) { return p.y >= b.y0; }, [&](Point p, Point q) { return at_y(p, q, b.y0); });
  cut([&](Point p) { return p.y <= b.y1; }, [&](Point p, Point q) { return at_y(p, q, b.y1); });
  double a = 0;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const Point p = poly[i], q = poly[(i + 1) % poly.size()];
    a += p.x * q.y - q.x * p.y;
  }
  // The shoelace sum is negative for one winding direction, so its sign is dropped and triangles
  // of either winding count alike.
  return std::abs(a) / 2;
}

// Running totals of one command over the measured frames: fragments ignores occlusion, sent
// respects it, and clear is the share of sent from triangles with no alpha at any vertex. Unlike
// these sums, reach and triangles are overwritten and show the last frame.
struct CommandCost {
  double fragments = 0, sent = 0, clear = 0;
  PixelBox reach;
  unsigned triangles = 0;
};

// Serves both for one frame and for the sum over frames. measure leaves the two changed fields at
// zero; the benchmark adds those to its sum from the image comparison.
struct FrameFigures {
  double damaged = 0, fragments = 0, sent = 0, clear = 0, changed = 0, changed_tiles_px = 0;
  double triangles = 0, triangles_sent = 0;  // triangles the driver sets up
};

// Fragments of every command inside the damaged rectangles: as the renderer
// would send them without occlusion (per rectangle, cut to the command's clip
// rectangle) and as it sends them (also cut to the command's reach and to what
// later opaque quads leave of it).
FrameFigures measure(const ImDrawData* data, const std::vector<PixelBox>& boxes,
                     const FrameOcclusion& occlusion, int fb_w, int fb_h,
                     std::map<std::string, CommandCost>& costs) {
  FrameFigures f;
  // Areas are added box by box, and fragments below are counted per box too, so their ratio stays
  // consistent.
  for (const PixelBox& b : boxes)
    f.damaged += double(b.area());
  const ImVec2 off = data->DisplayPos, scale = data->FramebufferScale;
  // Commands are numbered across all lists with callbacks left out. The number is handed to
  // occlusion.visible_parts, so it must count in the same way as FrameOcclusion does.
  std::size_t number = 0;
  std::vector<PixelBox> bounds;
  std::vector<unsigned> selected;
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) continue;
      const std::size_t command = number++;
      // Rounded outwards, so a partly covered pixel stays in: a clip from 10.3 to 20.2 at scale 1
      // and offset 0 becomes 10 to 21. The result is then held inside the framebuffer.
      const PixelBox clip = intersect({int(std::floor((cmd.ClipRect.x - off.x) * scale.x)),
                                       int(std::floor((cmd.ClipRect.y - off.y) * scale.y)),
                                       int(std::ceil((cmd.ClipRect.z - off.x) * scale.x)),
                                       int(std::ceil((cmd.ClipRect.w - off.y) * scale.y))},
                                      {0, 0, fb_w, fb_h});
      std::vector<std::array<Point, 3>> tris;
      std::vector<bool> invisible;  // all three vertices without alpha
      PixelBox reach;
      for (unsigned i = 0; i + 3 <= cmd.ElemCount; i += 3) {
        std::array<Point, 3> t;
        bool none = true;
        for (int k = 0; k < 3; ++k) {
          const ImDrawVert& v =
              list->VtxBuffer[int(cmd.VtxOffset + list->IdxBuffer[int(cmd.IdxOffset + i + k)])];
          t[std::size_t(k)] = {(v.pos.x - off.x) * scale.x, (v.pos.y - off.y) * scale.y};
          none = none && (v.col & IM_COL32_A_MASK) == 0;
        }
        invisible.push_back(none);
        // One pixel of margin is added around the rounded bounds: a triangle spanning x 10.2 to
        // 19.5 gives 9 to 21. The clip cuts the united box afterwards.
        reach = unite(reach, PixelBox{int(std::floor(std::min({t[0].x, t[1].x, t[2].x}))) - 1,
                                      int(std::floor(std::min({t[0].y, t[1].y, t[2].y}))) - 1,
                                      int(std::ceil(std::max({t[0].x, t[1].x, t[2].x}))) + 1,
                                      int(std::ceil(std::max({t[0].y, t[1].y, t[2].y}))) + 1});
        tris.push_back(t);
      }
      reach = intersect(reach, clip);
      double frags = 0, sent = 0, clear = 0;
      for (const PixelBox& b : boxes) {
        const PixelBox s = intersect(b, clip);
        if (s.empty() || intersect(reach, b).empty()) continue;
        // A piece costs another submission of the command's triangles, so a command above
        // kMostTrianglesToSplit gets a limit of 1 instead of kMostVisiblePieces.
        const std::vector<PixelBox> pieces = occlusion.visible_parts(
            command, intersect(s, reach),
            cmd.ElemCount / 3 <= kMostTrianglesToSplit ? kMostVisiblePieces : 1);
        // Counted once per damaged box the command meets: 200 triangles over two boxes add 400.
        // triangles_sent is counted per visible piece instead.
        f.triangles += cmd.ElemCount / 3;
        for (const PixelBox& p : pieces) {
          // The whole command is counted when it is too small for selection to be used, or when
          // the piece covers its entire reach and selection could drop nothing.
          if (cmd.ElemCount / 3 < kFewestTrianglesToSelect || intersect(reach, p) == reach) {
            f.triangles_sent += cmd.ElemCount / 3;
            continue;
          }
          triangle_bounds(*list, cmd, off.x, off.y, scale.x, scale.y, fb_w, fb_h, bounds);
          triangles_meeting(*list, cmd, bounds, p, selected);
          // selected holds vertex indices, three to a triangle.
          f.triangles_sent += double(selected.size() / 3);
        }
        // frags uses the box cut to the clip, sent just the visible pieces of it. A triangle
        // hidden behind a later opaque quad therefore still raises frags but adds nothing to sent.
        for (std::size_t i = 0; i < tris.size(); ++i) {
          frags += clipped_area(tris[i], s);
          for (const PixelBox& v : pieces) {
            const double a = clipped_area(tris[i], v);
            sent += a;
            if (invisible[i]) clear += a;
          }
        }
      }
      f.fragments += frags;
      f.sent += sent;
      f.clear += clear;
      // Commands without fragments stay out of the breakdown; the frame totals above have already
      // been updated.
      if (frags <= 0) continue;
      // Number, texture and clip identify a command from frame to frame, so its costs gather in
      // one entry. If any of the three changes, a new entry starts.
      char key[160];
      std::snprintf(key, sizeof key, "#%03zu tex %llu clip %d,%d-%d,%d", command,
                    (unsigned long long)cmd.GetTexID(), clip.x0, clip.y0, clip.x1, clip.y1);
      CommandCost& c = costs[key];
      c.fragments += frags;
      c.sent += sent;
      c.clear += clear;
      c.reach = reach;
      c.triangles = cmd.ElemCount / 3;
    }
  }
  return f;
}

void BM_SignInIdleOverdraw(benchmark::State& state) {
  const Vec2 size{1136, 754};
  test::GuiHarness h(size);
  bench::SignInScreen screen;
  const test::Page page = [&](GuiContext& ctx) { screen.paint(ctx, size); };
  install_fonts(h.ctx());
  h.focus(true);
  // The page is settled and then run for ten more frames, 0.4 s of harness time, so that start-up
  // painting stays out of the idle figures.
  h.settle(page);
  for (int i = 0; i < 10; ++i) {
    h.advance(0.04);
    h.frame(page);
  }
  std::map<std::string, CommandCost> costs;
  FrameFigures sum;
  double cpu = 0;
  long frames = 0;
  // Baseline for the first measured frame; later frames compare with their predecessor.
  Image before = h.read_pixels();
  const int fb_w = int(size.x), fb_h = int(size.y);
  std::map<std::string, int> box_counts;
  for (auto _ : state) {
    h.advance(0.04);
    const double start = process_cpu_seconds();
    const FrameOutput out = h.frame(page);
    (void)h.pixel(0, 0);
    // The span ends after a pixel has been read back, so that drawing the frame falls inside it
    // and not in the analysis below.
    cpu += process_cpu_seconds() - start;
    // The analysis costs far more than a frame and is kept out of the reported time.
    state.PauseTiming();
    const std::vector<PixelBox>& boxes = h.renderer().last_damage();
    // Rebuilt from the draw data just painted, with the renderer's own answer on which textures
    // are opaque, because measure needs the occlusion of this very frame.
    FrameOcclusion occlusion;
    occlusion.update(out.draw_data, fb_w, fb_h,
                     [&](TextureId id) { return h.renderer().texture_opaque(id); });
    const FrameFigures f = measure(out.draw_data, boxes, occlusion, fb_w, fb_h, costs);
    if (g_breakdown && frames < 3)
      for (const PixelBox& b : boxes)
        std::fprintf(stderr, "frame %ld box %d,%d-%d,%d\n", frames, b.x0, b.y0, b.x1, b.y1);
    const Image after = h.read_pixels();
    double changed = 0;
    // Tiles of 32 pixels, rounded up: 1136 by 754 gives 36 columns and 24 rows, 864 tiles. Pixel
    // (1135, 753) falls into tile 23 * 36 + 35 = 863, the last one.
    std::vector<bool> tiles(std::size_t((fb_w + 31) / 32) * std::size_t((fb_h + 31) / 32));
    for (int y = 0; y < fb_h; ++y)
      for (int x = 0; x < fb_w; ++x) {
        const std::size_t i = (std::size_t(y) * fb_w + x) * 4;
        if (std::memcmp(&before.rgba[i], &after.rgba[i], 4) != 0) {
          ++changed;
          tiles[std::size_t(y / 32) * std::size_t((fb_w + 31) / 32) + std::size_t(x / 32)] = true;
        }
      }
    double tile_px = 0;
    for (std::size_t i = 0; i < tiles.size(); ++i)
      if (tiles[i]) {
        const int c = int(i % std::size_t((fb_w + 31) / 32)),
                  r = int(i / std::size_t((fb_w + 31) / 32));
        // Edge tiles are cut to the framebuffer: the bottom right one counts 16 * 18 = 288 pixels,
        // not 1024.
        tile_px += double(
            intersect({c * 32, r * 32, c * 32 + 32, r * 32 + 32}, {0, 0, fb_w, fb_h}).area());
      }
    // One map per run, taken at the sixth measured frame.
    if (g_breakdown && frames == 5) {
      // The changed pixels (white) against the damaged rectangles (blue).
      Image map{fb_w, fb_h, std::vector<std::uint8_t>(after.rgba.size(), 0), false};
      for (std::size_t i = 0; i < map.rgba.size(); i += 4) {
        const bool moved = std::memcmp(&before.rgba[i], &after.rgba[i], 4) != 0;
        // Unmoved pixels are dimmed to a quarter, so their red is at most 63. The blue pass below
        // relies on this: a red of 255 marks a changed pixel, which it leaves white.
        map.rgba[i] = map.rgba[i + 1] = moved ? 255 : after.rgba[i + 1] / 4;
        map.rgba[i + 2] = moved ? 255 : after.rgba[i + 2] / 4;
        map.rgba[i + 3] = 255;
      }
      for (const PixelBox& b : boxes)
        for (int y = b.y0; y < b.y1; ++y)
          for (int x = b.x0; x < b.x1; ++x) {
            std::uint8_t* px = &map.rgba[(std::size_t(y) * fb_w + x) * 4];
            // Blue is raised by 120 and capped at 255 before it is narrowed to a byte, which would
            // otherwise wrap.
            if (px[0] != 255) px[2] = std::uint8_t(std::min(255, px[2] + 120));
          }
      std::fprintf(stderr, "damage map: %s\n",
                   test::screenshot_dir().append("signin_overdraw_damage.png").c_str());
      test::write_png(test::screenshot_dir() / "signin_overdraw_damage.png", map);
    }
    // Must follow the damage map, which still compares both images.
    before = after;
    sum.damaged += f.damaged;
    sum.fragments += f.fragments;
    sum.sent += f.sent;
    sum.clear += f.clear;
    sum.triangles += f.triangles;
    sum.triangles_sent += f.triangles_sent;
    sum.changed += changed;
    sum.changed_tiles_px += tile_px;
    ++frames;
    state.ResumeTiming();
  }
  const double n = double(std::max(frames, 1L));
  state.counters["damaged_px"] = sum.damaged / n;
  state.counters["fragments"] = sum.fragments / n;
  // A ratio of the totals, not a mean of per-frame ratios, so frames with much damage weigh more.
  // With no damage it is 0.
  state.counters["fragments_per_px"] = sum.damaged > 0 ? sum.fragments / sum.damaged : 0;
  state.counters["sent"] = sum.sent / n;
  state.counters["sent_clear"] = sum.clear / n;
  state.counters["triangles"] = sum.triangles / n;
  state.counters["triangles_sent"] = sum.triangles_sent / n;
  state.counters["sent_per_px"] = sum.damaged > 0 ? sum.sent / sum.damaged : 0;
  state.counters["changed_px"] = sum.changed / n;
  state.counters["changed_tiles_px"] = sum.changed_tiles_px / n;
  state.counters["cpu_ms"] = cpu / n * 1e3;
  if (g_breakdown) {
    // The map is ordered by key, so its entries are copied to be sorted by cost, dearest first.
    std::vector<std::pair<std::string, CommandCost>> sorted(costs.begin(), costs.end());
    std::sort(sorted.begin(), sorted.end(),
              [](auto& a, auto& b) { return a.second.fragments > b.second.fragments; });
    std::fprintf(stderr, "%-44s %10s %6s %10s %10s %22s %6s\n", "command", "frags/frm", "share",
                 "sent/frm", "clear/frm", "reach", "tris");
    for (std::size_t i = 0; i < std::min<std::size_t>(sorted.size(), 40); ++i) {
      const auto& [key, c] = sorted[i];
      // Totals are divided by the frame count, while the share is taken of the whole run. The
      // floor of 1.0 guards the division when nothing was drawn.
      std::fprintf(stderr, "%-44s %10.0f %5.1f%% %10.0f %10.0f %5d,%4d-%5d,%4d %6u\n", key.c_str(),
                   c.fragments / n, 100 * c.fragments / std::max(sum.fragments, 1.0), c.sent / n,
                   c.clear / n, c.reach.x0, c.reach.y0, c.reach.x1, c.reach.y1, c.triangles);
    }
  }
}
// The fixed count makes runs average the same 50 frames and ensures that the frame for the damage
// map is reached.
BENCHMARK(BM_SignInIdleOverdraw)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
}  // namespace lumeko

// Takes --breakdown out before the library parses the arguments; BENCHMARK_MAIN would reject it as
// unrecognised.
int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--breakdown") == 0)
      lumeko::g_breakdown = true;
    else
      args.push_back(argv[i]);
  }
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
