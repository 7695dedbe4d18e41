/*
 * Keeps an offscreen GUI frame and the window that shows it in step. A caller sizes the bitmap,
 * runs a frame to fill the pixels, then shows them; the window is made on the first show unless
 * one was lent. last_shown_hash doubles as the visibility state, with 0 for hidden, so hiding
 * twice does nothing more. A failure while showing leaves the window hidden instead of holding an
 * old picture.
 */
#include "overlay/layered.h"

#include <limits>

#include "gui/fonts.h"
#include "gui/style.h"

namespace lumeko {

LayeredWindow new_layered_host(std::function<std::unique_ptr<os::LayeredSurface>()> make_window) {
  LayeredWindow host;
  host.make_window = std::move(make_window);
  return host;
}

LayeredWindow new_layered_host_on(os::LayeredSurface& window) {
  LayeredWindow host;
  host.window = &window;
  // show_layered_frame makes a window only for hosts that own theirs, so a lent one is never
  // replaced.
  host.owns_window = false;
  return host;
}

namespace {

std::unique_ptr<GuiContext> offscreen_copy_of(GuiContext& main) {
  auto gui = std::make_unique<GuiContext>();
  set_fonts(*gui, font_definitions(main));
  set_style(*gui, style(main));
  return gui;
}

}  // namespace

LayeredWindow new_offscreen_context(
    GuiContext& main, std::function<std::unique_ptr<os::LayeredSurface>()> make_window) {
  LayeredWindow host = new_layered_host(std::move(make_window));
  host.gui = offscreen_copy_of(main);
  return host;
}

LayeredWindow new_offscreen_context_on(GuiContext& main, os::LayeredSurface& window) {
  LayeredWindow host = new_layered_host_on(window);
  host.gui = offscreen_copy_of(main);
  return host;
}

std::optional<double> run_layered_frame(LayeredWindow& host, Vec2 size, float ppp, double time,
                                        const std::function<void(const Painter&)>& paint) {
  if (!host.gui) return std::nullopt;
  FrameInput in;
  in.time = time;
  in.screen_size = size;
  in.pixels_per_point = ppp;
  const FrameOutput out =
      run_frame(*host.gui, in, [&](GuiContext&) { paint(background_painter(*host.gui)); });
  // New textures must be in the cache before the meshes are drawn, and freed ones stay until
  // after, since this frame may still use them.
  apply_texture_sets(*host.gui, host.textures, host.atlas_version);
  rasterize_meshes(*host.gui, out.draw_data, host.textures, size.x, size.y, host.pixels);
  apply_texture_frees(*host.gui, host.textures);
  return out.repaint_after;
}

bool prepare_bitmap(LayeredWindow& host, std::uint32_t w, std::uint32_t h) {
  if (host.bitmap == LayeredWindow::Bitmap::present && host.width == w && host.height == h) {
    return true;
  }
  host.bitmap = LayeredWindow::Bitmap::none;
  host.width = host.height = 0;
  // The window takes sizes of 1 to 32767 pixels a side.
  if (w == 0 || h == 0 || w > 32767 || h > 32767) return false;
  host.bitmap = LayeredWindow::Bitmap::present;
  host.width = w;
  host.height = h;
  return true;
}

void hide_layered(LayeredWindow& host) {
  if (host.last_shown_hash == 0) return;
  host.last_shown_hash = 0;
  if (host.window != nullptr) host.window->hide();
}

bool show_layered_frame(LayeredWindow& host, int x, int y, std::uint64_t hash,
                        bool want_exclusion) {
  // The pixels must match the recorded size at 4 bytes each: 116 x 48 needs 22,272 bytes.
  if (host.bitmap != LayeredWindow::Bitmap::present ||
      host.pixels.size() != std::size_t{host.width} * host.height * 4) {
    hide_layered(host);
    return false;
  }
  if (host.window == nullptr) {
    if (!host.owns_window || !host.make_window) return false;
    host.owned_window = host.make_window();
    if (!host.owned_window) return false;
    host.window = host.owned_window.get();
  }
  // Exclusion is settled before the frame is presented, so no frame appears without the protection
  // asked for.
  if (want_exclusion != host.exclusion_applied) {
    if (!host.window->set_capture_exclusion(want_exclusion)) {
      hide_layered(host);
      return false;
    }
    host.exclusion_applied = want_exclusion;
  }
  if (!host.window->present(x, y, host.width, host.height, host.pixels)) {
    host.last_shown_hash = 1;  // so that hide_layered() does hide it
    hide_layered(host);
    return false;
  }
  // A hash of 0 would read as hidden, so it is stored as 1.
  host.last_shown_hash = hash == 0 ? 1 : hash;
  return true;
}

void apply_capture_exclusion(LayeredWindow& host, bool want) {
  // Without a window there is nothing to set; show_layered_frame applies the wish it is given once
  // one exists.
  if (host.window == nullptr || want == host.exclusion_applied) return;
  if (host.window->set_capture_exclusion(want)) {
    host.exclusion_applied = want;
  } else {
    hide_layered(host);
  }
}

}  // namespace lumeko
