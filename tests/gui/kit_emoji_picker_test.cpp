// The emoji and sticker picker in a real offscreen frame: the emoji view with
// its group bar, the sticker view, a click on an item returning its key, and
// emoji-only mode, in both themes. Screenshots: <build>/screenshots/kit_picker_*.png.
#include <chrono>
#include <cstdlib>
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

// Pixels of the area that differ from `c` by more than `tolerance` in a channel.
int pixels_off(test::GuiHarness& h, const Rect& area, Color c, int tolerance) {
  return test::count_pixels(h.read_pixels(), area, [&](Color p) {
    return std::abs(p.r - c.r) > tolerance || std::abs(p.g - c.g) > tolerance ||
           std::abs(p.b - c.b) > tolerance;
  });
}

// Warm pixels (the yellow of a smiling face).
int yellow_pixels(test::GuiHarness& h, const Rect& area) {
  return test::count_pixels(h.read_pixels(), area,
                            [](Color p) { return p.r > 200 && p.g > 140 && p.b < 90; });
}

class PickerGui : public kit_test::KitGui {
 protected:
  PickerGui() : h({420, 560}) { install_fonts(h.ctx()); }
  // Decodes still running: the emoji atlas, and the cache's pictures (a
  // picture asked for once in the first frame, before the grid knows its
  // height, may finish and never be collected: it is not waited for).
  std::size_t running() {
    SpriteTextureCache& cache = sprite_cache(h.ctx());
    std::size_t pending = 0, unfinished = 0;
    {
      std::lock_guard lock(cache.mutex);
      for (auto& [key, entry] : cache.entries) {
        if (!entry.pending) continue;
        ++pending;
        std::lock_guard done(entry.pending->mutex);
        unfinished += entry.pending->done ? 0 : 1;
      }
    }
    const std::size_t atlas = pending_sprite_decodes(h.ctx()) - pending;
    return atlas + unfinished;
  }
  // Frames until every picture asked for is decoded (the decoder threads are real).
  void frames_until_decoded(const test::Page& page) {
    h.frame(page);
    for (int i = 0; i < 8000 && running() > 0; ++i) {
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
    // The grid starts below the segmented control, the set bar, the title
    // row and the group bar; its first cell shows the first emoji's face.
    const PickerGrid grid = picker_grid(400, 100, false);
    EXPECT_EQ(grid.columns, 8);
    const float emoji_top = 10 + 42 + 8 + 54 + 8 + 39 + 8 + 36 + 8;
    EXPECT_EQ(state.results.front()->key, "😀");
    EXPECT_GT(yellow_pixels(h, {10, emoji_top, 10 + grid.column_width, emoji_top + 45}), 150)
        << "the first cell shows no emoji";
    // Every cell of the first row holds a picture.
    for (int j = 0; j < grid.columns; ++j) {
      const float x = 10 + float(j) * grid.column_width;
      EXPECT_GT(pixels_off(h, {x, emoji_top, x + grid.column_width - 4, emoji_top + 45},
                           background_color(), 40),
                60)
          << "cell " << j;
    }

    // "Стикеры" in the segmented control (top row, right half).
    h.click({310, 31}, page);
    frames_until_decoded(page);
    EXPECT_EQ(state.current_set, 11u);
    h.screenshot("kit_picker_stickers_" + name);
    EXPECT_EQ(state.results.size(), category_records(emoji_catalog(), 11).size());
    // The first sticker cell shows a picture over its panel-coloured fill.
    const float grid_top = 10 + 42 + 8 + 54 + 8 + 39 + 8;
    const PickerGrid sticker_grid = picker_grid(400, 550 - grid_top, true);
    const Rect first_cell{10 + 6, grid_top + 6, 10 + sticker_grid.column_width - 10,
                          grid_top + sticker_grid.row_height - 6};
    EXPECT_GT(pixels_off(h, first_cell, panel_color(), 30), 300) << "no sticker picture";

    // Clicking the first sticker returns its key.
    h.click({40, grid_top + 30}, page);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, state.results.front()->key);

    // Emoji only: no segmented control, the last emoji set comes back.
    state.status_mode = true;
    h.settle(page);
    EXPECT_EQ(state.current_set, 0u);
  }
}

// As "Добавить реакцию" in the dialogs window at its smallest (a 360-point
// body 298 points high): the set bar at the top with the emoji sets only,
// searching finds emoji of the standard set, a sticker pack chosen before
// gives way, and a click returns a standard emoji's key.
TEST_F(PickerGui, ReactionModeOffersEmojiOnlyInTheSmallestDialog) {
  const Rect panel{20, 20, 380, 318};
  PickerState state;
  picker_choose_set(state, 15);  // stickers were chosen last time
  state.reaction_target = std::pair<std::string, std::string>{"d:anna:bob", "m7"};
  std::optional<std::string_view> chosen;
  auto page = themed(kit_test::dark_theme(), [&](GuiContext& ctx) {
    set_emoji_display(ctx, EmojiDisplay{true, true});
    if (auto key = emoji_picker_panel(state, ctx, panel)) chosen = key;
  });
  frames_until_decoded(page);
  h.screenshot("kit_picker_reaction");
  EXPECT_EQ(state.current_set, 0u) << "a sticker pack is no reaction";
  // The set bar starts at the top: its strip's colour right under the edge.
  EXPECT_EQ(h.pixel(200, 24), sidebar_color()) << "a view switch above the set bar";
  // Fourteen emoji tabs: the last one (set 26) sits at the right end.
  const float tab_w = 360.0f / 14;
  h.click({20 + 13.5f * tab_w, 20 + 27}, page);
  frames_until_decoded(page);
  EXPECT_EQ(state.current_set, 26u);
  h.click({20 + 0.5f * tab_w, 20 + 27}, page);
  EXPECT_EQ(state.current_set, 0u);

  // A search in the title row, then the only match is chosen.
  h.click({300, 20 + 54 + 8 + 20}, page);
  h.type("панда", page);
  frames_until_decoded(page);
  ASSERT_EQ(state.results.size(), 1u);
  const float grid_top = 20 + 54 + 8 + 39 + 8;
  EXPECT_GT(pixels_off(h, {20, grid_top, 60, grid_top + 40}, background_color(), 40), 60)
      << "the panda is not shown";
  h.click({40, grid_top + 20}, page);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, "🐼");
  const EmojiRecord* record = catalog_lookup(*chosen);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->category, 0u);
}

}  // namespace
}  // namespace lumeko
