// The emoji and sticker picker: a bar of set tabs, the set's title and a
// search field, the group bar of the standard set, and a scrolling grid of the
// matching items. A click on an item returns its key. Redrawn every frame from
// the picker's state, which its owner keeps between openings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "emoji/emoji.h"
#include "gui/geometry.h"
#include "gui/memory.h"

namespace lumeko {

class GuiContext;

inline constexpr std::uint64_t kFirstStickerPack = 11;
inline constexpr std::uint64_t kLastStickerPack = 23;
inline constexpr std::size_t kEmojiGroups = 10;
inline constexpr std::size_t kComposerMaxChars = 2000;

struct PickerState {
  std::string search;
  std::vector<const EmojiRecord*> results;  // the grid's items, in catalogue order
  // Set when the person reacts to a message (room, message id): emoji only.
  std::optional<std::pair<std::string, std::string>> reaction_target;
  std::uint64_t results_set = 0;
  std::uint64_t results_group = 0;
  std::optional<std::string> results_search;  // none: `results` never computed
  std::uint64_t last_emoji_set = 0;           // 0, 1..10 or 24..26
  std::uint64_t last_sticker_pack = 0;        // 11..23; 0: none yet
  std::uint64_t current_set = 0;              // 0..26
  std::uint64_t current_group = 0;            // 0..9, in set 0
  bool status_mode = false;                   // the profile's emoji status: emoji only
};

bool is_sticker_pack(std::uint64_t set);
// The set tabs of a view in ascending order.
std::vector<std::uint64_t> picker_tabs(bool sticker_view, bool adult_allowed);
// The adult pack put away when not allowed, and sticker packs when only emoji
// may be chosen.
void picker_apply_limits(PickerState& state, bool adult_allowed);
void picker_switch_view(PickerState& state, bool stickers);
void picker_choose_set(PickerState& state, std::uint64_t set);
void picker_choose_group(PickerState& state, std::uint64_t group);
// The search text trimmed of white space and lower-cased.
std::string normalise_search(std::string_view search);
// Recomputes `results` when the set, group or search changed since last time.
void picker_refresh_results(PickerState& state, const EmojiCatalog& catalog);

struct PickerGrid {
  int columns = 3;
  float column_width = 0;
  int rows_fit = 1;
  float row_height = 32;
};
PickerGrid picker_grid(float width, float available_height, bool sticker_view);

// The text with the selection (characters start..end) replaced by the key, or
// none when the result would pass 2000 characters.
std::optional<std::string> insert_key(std::string_view text, std::size_t start, std::size_t end,
                                      std::string_view key);

// Paints rows first_row..end_row of the item grid at the cursor, one strip
// of the available width and `row_height` high each: cells `pitch` apart
// (4 points between them) that grow and lift while the pointer is over or
// presses them; a click stores the item's key in `chosen`. Standard emoji
// show their Russian name as a tooltip.
void emoji_grid_row(GuiContext& ctx, std::size_t first_row, std::size_t end_row,
                    std::span<const EmojiRecord* const> items, std::size_t columns, float pitch,
                    float row_height, bool stickers, std::optional<std::string_view>& chosen);

// Draws the picker into the rectangle; the key of the item clicked in this
// frame (borrowed from the catalogue), or none. With a reaction target or in
// status mode it offers the emoji sets only.
std::optional<std::string_view> emoji_picker_panel(PickerState& state, GuiContext& ctx,
                                                   const Rect& rect);

// Puts the key into the text field's text at its caret (replacing a
// selection; appending without a caret); false when the text would pass 2000
// characters.
bool insert_emoji_at_cursor(WidgetId field, GuiContext& ctx, std::string& text,
                            std::string_view key);

}  // namespace lumeko
