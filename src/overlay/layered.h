// The host of a window drawn outside the main window (tray popup, voice overlay):
// its offscreen frame's texture cache and pixel buffer, and the window the frames
// are shown in with per-pixel alpha.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gui/context.h"
#include "gui/paint.h"
#include "os/gui/layered_window.h"
#include "overlay/preview_raster.h"

namespace lumeko {

struct LayeredWindow {
  enum class Bitmap : std::uint8_t { none, present };
  Bitmap bitmap = Bitmap::none;
  std::uint32_t width = 0, height = 0;  // pixel size of the bitmap
  std::vector<std::uint8_t> pixels;     // premultiplied B, G, R, A, rows top to bottom
  // The offscreen GUI context and the textures of its frames.
  std::unique_ptr<GuiContext> gui;
  TextureCache textures;
  std::optional<std::uint64_t> atlas_version;
  // The window: owned (the overlay) or lent (the popup draws into the tray window).
  std::unique_ptr<os::LayeredSurface> owned_window;
  os::LayeredSurface* window = nullptr;
  // Makes the overlay window on the first shown frame; none for a lent window.
  std::function<std::unique_ptr<os::LayeredSurface>()> make_window;
  std::uint64_t last_shown_hash = 0;  // 0: not shown
  bool owns_window = true;
  bool exclusion_applied = false;
};

// A host without bitmap and window whose window is made by `make_window` when
// the first frame is shown.
LayeredWindow new_layered_host(std::function<std::unique_ptr<os::LayeredSurface>()> make_window);
// A host that shows its frames in a window it does not own.
LayeredWindow new_layered_host_on(os::LayeredSurface& window);

// A host with its own offscreen GUI context, which gets the main context's font
// definitions and current style once; nothing else is shared.
LayeredWindow new_offscreen_context(
    GuiContext& main, std::function<std::unique_ptr<os::LayeredSurface>()> make_window);
LayeredWindow new_offscreen_context_on(GuiContext& main, os::LayeredSurface& window);

// One frame of the host's offscreen context, size points at ppp pixels per point
// and `time` seconds, painted by `paint` on the whole frame, rasterised into the
// pixel buffer (sized by prepare_bitmap beforehand). Returns when the content
// asked to be painted again, in seconds, if it did.
std::optional<double> run_layered_frame(LayeredWindow& host, Vec2 size, float ppp, double time,
                                        const std::function<void(const Painter&)>& paint);

// Sizes the bitmap for a frame of w x h pixels; false (and no bitmap) when it
// cannot be had.
bool prepare_bitmap(LayeredWindow& host, std::uint32_t w, std::uint32_t h);

// Shows the frame in the pixel buffer at (x, y) screen pixels. When the wished
// capture exclusion cannot be applied the window stays hidden.
bool show_layered_frame(LayeredWindow& host, int x, int y, std::uint64_t hash, bool want_exclusion);
void hide_layered(LayeredWindow& host);

// Applies a changed capture-exclusion wish at once; hides the window when it fails.
void apply_capture_exclusion(LayeredWindow& host, bool want);

}  // namespace lumeko
