// A scripted canvas for the landscape painters: records every mesh, image and
// redraw request of a frame and keeps the per-context cache.
#pragma once

#include <vector>

#include "landscape/landscape.h"

namespace lumeko::testing {

class FakeCanvas : public LandscapeCanvas {
 public:
  struct MeshCall {
    std::shared_ptr<const Mesh> mesh;
    Rect clip;
  };
  struct ImageCall {
    std::uint64_t texture;
    Rect rect;
    Color tint;
  };

  // Scripted frame state.
  Rect clip{0, 0, 4000, 3000};
  double time = 100;
  bool focused = true;
  bool minimized = false;
  bool input = false;
  LandscapeCache cache;

  // What the painters did since the last next_frame().
  std::vector<MeshCall> meshes;
  std::vector<ImageCall> images;
  std::vector<std::chrono::nanoseconds> redraws;

  void next_frame(double seconds_later, bool with_input = false) {
    frame_at(time + seconds_later, with_input);
  }
  void frame_at(double input_time, bool with_input = false) {
    time = input_time;
    input = with_input;
    meshes.clear();
    images.clear();
    redraws.clear();
  }

  Rect clip_rect() const override { return clip; }
  double input_time() const override { return time; }
  bool window_focused() const override { return focused; }
  bool viewport_minimized() const override { return minimized; }
  bool frame_has_input() const override { return input; }
  LandscapeCache& landscape_cache() override { return cache; }
  void add_mesh(std::shared_ptr<const Mesh> mesh, const Rect& r) override {
    meshes.push_back({std::move(mesh), r});
  }
  void add_image(std::uint64_t texture, const Rect& rect, Color tint) override {
    images.push_back({texture, rect, tint});
  }
  void request_redraw_after(std::chrono::nanoseconds delay) override { redraws.push_back(delay); }
};

}  // namespace lumeko::testing
