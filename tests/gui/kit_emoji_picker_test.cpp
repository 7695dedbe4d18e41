// The emoji and sticker picker in a real offscreen frame: the emoji view with
// its group bar, the sticker view, a click on an item returning its key, and
// emoji-only mode, in both themes. Screenshots: <build>/screenshots/kit_picker_*.png.
#include <chrono>
#include <string>
#include <thread>

#include "emoji/emoji.h"
#include "kit/emoji_cache.h"
#include "kit/emoji_paint.h"
#include "kit/emoji_picker.h"
#include "tests/gui/kit_gui_common.h"

namespace lumeko {
namespace {

using kit_test::themed;

class PickerGui : public kit_test::KitGui {
 protected:
  PickerGui() : h({420, 560}) { install_fonts(h.ctx()); }
  // Decodes still running on the cache's threads (a picture asked for once in
  // the first frame, before the grid knows its height, may finish and never be
  // collected: it is not waited for).
  std::size_t running() {
    SpriteTextureCache& cache = sprite_cache(h.ctx());
    std::lock_guard lock(cache.mutex);
    std::size_t n = 0;
    for (auto& [key, entry] : cache.entries) {
      if (!entry.pending) continue;
      std::lock_guard done(entry.pending->mutex);
      n += entry.pending->done ? 0 : 1;
    }
    return n;
  }
  // Frames until every picture asked for is decoded (the decoder threads are real).
  void frames_until_decoded(const test::Page& page) {
    h.frame(page);
    for (int i = 0; i < 4000 && running() > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      h.frame(page);
    }
    ASSERT_EQ(running(), 0u);
    h.settle(page);
  }
  test::GuiHarness h;
};

TEST_F(PickerGui, EmojiAndStickerViewsInBothThemes) {
  const Rect panel{10, 10, 410, 550};
  for (const bool light : {false, true}) {
    PickerState state;
    std::optional<std::string_view> chosen;
    const Theme theme = light ? kit_test::light_theme() : kit_test::dark_theme();
    auto page = themed(theme, [&](GuiContext& ctx) {
      set_emoji_display(ctx, EmojiDisplay{true, false});
      if (auto key = emoji_picker_panel(state, ctx, panel)) chosen = key;
    });
    frames_until_decoded(page);
    const std::string name = light ? "light" : "dark";
    h.screenshot("kit_picker_emoji_" + name);
    EXPECT_EQ(state.current_set, 0u);
    ASSERT_FALSE(state.results.empty());
    // The first grid cell holds a picture; the lower right of the grid area too.
    const PickerGrid grid = picker_grid(400, 100, false);
    EXPECT_EQ(grid.columns, 8);
    EXPECT_GT(kit_test::pixels_near(h, {10, 200, 410, 540}, background_color(), 10), 0);
    EXPECT_TRUE(kit_test::any_pixel_differs(h, {10, 210, 410, 540}, background_color()));

    // "Стикеры" in the segmented control (top row, right half).
    h.click({310, 31}, page);
    frames_until_decoded(page);
    EXPECT_EQ(state.current_set, 11u);
    h.screenshot("kit_picker_stickers_" + name);
    EXPECT_EQ(state.results.size(), category_records(emoji_catalog(), 11).size());
    EXPECT_TRUE(kit_test::any_pixel_differs(h, {10, 200, 410, 540}, background_color()));

    // Clicking the first sticker returns its key.
    const float grid_top = 10 + 42 + 8 + 54 + 8 + 39 + 8;
    h.click({40, grid_top + 30}, page);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, state.results.front()->key);

    // Emoji only: no segmented control, the last emoji set comes back.
    state.status_mode = true;
    h.settle(page);
    EXPECT_EQ(state.current_set, 0u);
  }
}

}  // namespace
}  // namespace lumeko
