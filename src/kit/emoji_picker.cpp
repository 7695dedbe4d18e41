/*
 * Draws the emoji and sticker picker inside an ImGui child window and returns the key of an item
 * clicked in this frame, if there is one. The panel first brings the state within what is allowed,
 * then goes from top to bottom: view switch, set bar, search, groups, grid. Clicks change
 * PickerState on the spot, so the parts drawn further down already follow them. The filtered
 * results are kept in that state and rebuilt when the set, the group or the search text changes.
 * Putting a chosen key into a text is a separate step for the caller, which works on the field's
 * cursor and selection.
 */
#include "kit/emoji_picker.h"

#include <imgui.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "gui/context.h"
#include "gui/paint.h"
#include "kit/buttons.h"
#include "kit/controls.h"
#include "kit/edit.h"
#include "kit/emoji_cache.h"
#include "kit/emoji_paint.h"
#include "kit/field.h"
#include "kit/focus.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "records/text.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

constexpr float kSetBarHeight = 54;
constexpr float kTitleRowHeight = 39;
constexpr float kGroupBarHeight = 36;
constexpr float kSpacingX = 4;
constexpr float kSpacingY = 8;
// Used three times that must agree: in the row height of picker_grid, as the grid's item spacing
// and in the row pitch given to the clipper.
constexpr float kGridGap = 4;
// Left out of the column widths, so that the grid's scroll bar does not lie over the last column.
constexpr float kScrollbarRoom = 16;

// The icon is a catalogue key, painted through paint_catalog_item like the items themselves.
struct Group {
  std::string_view name;
  std::string_view icon;
};
// The position in this table is the group number that picker_refresh_results compares with each
// record's group, so changing the order would put names and icons on the wrong items.
constexpr std::array<Group, kEmojiGroups> kGroups = {{
    {"Эмоции", "😀"},
    {"Люди", "👋"},
    {"Природа", "🐼"},
    {"Еда", "🍏"},
    {"Спорт", "⚽"},
    {"Места", "🚗"},
    {"Предметы", "💡"},
    {"Символы", "❤️"},
    {"Флаги", "🏁"},
    {"Оттенки", "👍🏽"},
}};

bool white_space(char32_t c) {
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

// Maps one code point at a time without regard to locale. The result can differ in byte length
// from the input, so offsets into one do not fit the other.
std::string lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = utf8_char_at(text, i);
    append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c.value))));
    i += c.bytes;
  }
  return out;
}

// Byte offset of character index `n` (clamped to the end).
std::size_t byte_of_char(std::string_view text, std::size_t n) {
  // Characters differ in byte length, so the text is walked from its start: in "aя!" character 2
  // begins at byte 1 + 2 = 3.
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < text.size(); ++k)
    i += utf8_char_at(text, i).bytes;
  return std::min(i, text.size());
}

// The way back from byte_of_char: how many characters come before a byte offset, with an offset
// past the end counted as the end.
std::size_t chars_before(std::string_view text, std::size_t byte) {
  return count_chars(text.substr(0, std::min(byte, text.size())));
}

void paint_set_icon(const Painter& p, GuiContext& ctx, const EmojiCatalog& catalog,
                    std::uint64_t set, const Rect& square, bool hovered) {
  if (set == 0) {
    paint_catalog_item(p, square, "😀");
    return;
  }
  const auto items = category_records(catalog, static_cast<std::size_t>(set));
  if (items.empty()) return;
  const EmojiRecord& first = items.front();
  // A hovered pack goes this way even without a preview, because paint_sticker_preview then paints
  // the item itself, animated if that is on.
  if (first.has_preview || hovered) {
    paint_sticker_preview(p, first, square, hovered);
    return;
  }
  // Painted directly and not through the catalogue painters, so the texture has to be held here
  // until the frame is drawn.
  if (const auto icon = pack_icon_texture(ctx, set)) {
    hold_sprite_for_frame(ctx, *icon);
    paint_image(p, square, *icon, {0, 0, 1, 1}, kWhite, 7);
  }
}

}  // namespace

bool is_sticker_pack(std::uint64_t set) {
  return set >= kFirstStickerPack && set <= kLastStickerPack;
}

std::vector<std::uint64_t> picker_tabs(bool sticker_view, bool adult_allowed) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t s = 0; s < kEmojiCategories; ++s) {
    if (is_sticker_pack(s) != sticker_view) continue;
    if (s == kAdultCategory && !adult_allowed) continue;
    out.push_back(s);
  }
  return out;
}

void picker_apply_limits(PickerState& state, bool adult_allowed) {
  if (!adult_allowed) {
    // The remembered pack is reset as well as the current one; otherwise picker_switch_view would
    // select the adult pack again.
    if (state.last_sticker_pack == kAdultCategory) state.last_sticker_pack = kFirstStickerPack;
    if (state.current_set == kAdultCategory) {
      state.current_set = kFirstStickerPack;
      state.search.clear();
    }
  }
  // Comes after the adult step, whose replacement is itself a sticker pack. With a reaction target
  // and the adult pack selected, the set goes first to the first pack and then here to the last
  // emoji set.
  if ((state.reaction_target || state.status_mode) && is_sticker_pack(state.current_set))
    state.current_set = state.last_emoji_set;
}

void picker_switch_view(PickerState& state, bool stickers) {
  if (stickers) {
    // A remembered value below the first pack, such as 0, falls back to the first pack, so the
    // sticker view does not open on an emoji set.
    state.current_set = state.last_sticker_pack >= kFirstStickerPack + 1 ? state.last_sticker_pack
                                                                         : kFirstStickerPack;
  } else {
    state.current_set = state.last_emoji_set;
  }
  state.search.clear();
}

// The choice is remembered separately for each view, which is how picker_switch_view returns to
// the set last used there.
void picker_choose_set(PickerState& state, std::uint64_t set) {
  state.current_set = set;
  if (is_sticker_pack(set)) {
    state.last_sticker_pack = set;
  } else {
    state.last_emoji_set = set;
  }
  state.search.clear();
}

void picker_choose_group(PickerState& state, std::uint64_t group) {
  state.current_group = group;
  state.search.clear();
}

// Trims white space at both ends and lowers the rest, so "  Cat Dog " becomes "cat dog" with the
// inner space kept. A text of nothing but blanks gives an empty string, which callers treat as no
// search.
std::string normalise_search(std::string_view search) {
  std::size_t start = 0, end = search.size();
  while (start < end) {
    const Utf8Char c = utf8_char_at(search, start);
    if (!white_space(c.value)) break;
    start += c.bytes;
  }
  // Trailing white space: walk forward, remembering the end of the last non-blank.
  std::size_t last = start;
  for (std::size_t i = start; i < end;) {
    const Utf8Char c = utf8_char_at(search, i);
    i += c.bytes;
    if (!white_space(c.value)) last = i;
  }
  return lower(search.substr(start, last - start));
}

void picker_refresh_results(PickerState& state, const EmojiCatalog& catalog) {
  const std::string q = normalise_search(state.search);
  // An absent results_search means nothing was built yet, so the first call does not stop here.
  // The catalogue is not part of the comparison: the same one must be passed on each call and must
  // outlive the state, which keeps pointers to its records.
  if (state.results_search && *state.results_search == q &&
      state.results_set == state.current_set && state.results_group == state.current_group)
    return;
  state.results.clear();
  for (const EmojiRecord& r :
       category_records(catalog, static_cast<std::size_t>(state.current_set))) {
    bool keep = false;
    // A search looks through the whole set and ignores the group. Without one, the standard set
    // shows the selected group and a pack shows all its items. The name is lowered for the
    // comparison; key, label and keywords are compared as stored.
    if (!q.empty()) {
      keep = r.key.find(q) != std::string_view::npos || r.label.find(q) != std::string_view::npos ||
             lower(r.name).find(q) != std::string::npos ||
             r.keywords.find(q) != std::string_view::npos;
    } else {
      keep = state.current_set != 0 || r.group == state.current_group;
    }
    if (keep) state.results.push_back(&r);
  }
  state.results_set = state.current_set;
  state.results_group = state.current_group;
  state.results_search = q;
}

PickerGrid picker_grid(float width, float available_height, bool sticker_view) {
  PickerGrid g;
  const float inner = width - kScrollbarRoom;
  // With width 376, 360 is left for columns: 360 / 45 gives 8 emoji columns of 45, and 360 / 90
  // gives 4 sticker columns of 90. The limits of 3 and 10 make columns narrower or wider on
  // extreme widths.
  g.columns =
      std::clamp(static_cast<int>(std::floor(inner / (sticker_view ? 90.0f : 45.0f))), 3, 10);
  g.column_width = inner / static_cast<float>(g.columns);
  const float r = sticker_view ? 95.0f : 49.0f;
  // Picks the row count closest to the usual row size, then stretches the rows to fill the height.
  // For emoji in 400, 404 / 49 rounds to 8 rows of 404 / 8 - 4 = 46.5, and 8 rows with 7 gaps make
  // 400 again. In very low panels the minimum of 32 wins and the row is taller than the space.
  g.rows_fit = std::max(static_cast<int>(std::round((available_height + kGridGap) / r)), 1);
  g.row_height =
      std::max((available_height + kGridGap) / static_cast<float>(g.rows_fit) - kGridGap, 32.0f);
  return g;
}

// Start and end count characters, not bytes. The range between them is replaced: "abcd" with 1, 3
// and "X" gives "aXd". An equal or reversed pair inserts at the start position.
std::optional<std::string> insert_key(std::string_view text, std::size_t start, std::size_t end,
                                      std::string_view key) {
  const std::size_t n = count_chars(text);
  start = std::min(start, n);
  end = std::min(std::max(end, start), n);
  // The replaced characters are taken off before the limit is checked, so a full text still
  // accepts a key no longer than its selection. The clamping above ensures that the subtraction
  // cannot go below zero.
  if (n - (end - start) + count_chars(key) > kComposerMaxChars) return std::nullopt;
  const std::size_t a = byte_of_char(text, start), b = byte_of_char(text, end);
  std::string out(text.substr(0, a));
  out += key;
  out += text.substr(b);
  return out;
}

bool insert_emoji_at_cursor(WidgetId field, GuiContext& ctx, std::string& text,
                            std::string_view key) {
  TextEditState* edit = text_entry_state(ctx, field);
  // Without an edit state for the field, the key is added at the end of the text.
  std::size_t start = count_chars(text), end = start;
  if (edit) {
    // The cursor may lie on either side of the anchor, hence min and max. Both are byte offsets
    // and insert_key takes characters: in "héllo", bytes 1 to 3 become characters 1 to 2.
    const std::size_t a = chars_before(text, std::min(edit->cursor, edit->anchor));
    const std::size_t b = chars_before(text, std::max(edit->cursor, edit->anchor));
    start = a;
    end = b;
  }
  auto next = insert_key(text, start, end, key);
  // Over the length limit nothing changes: text, cursor and selection stay as they were.
  if (!next) return false;
  text = std::move(*next);
  if (edit) {
    // The caret goes right after the new key, worked out in the new text since the old offsets no
    // longer apply. Setting cursor and anchor to the same place ends the selection.
    const std::size_t caret =
        byte_of_char(text, std::min(start, count_chars(text)) + count_chars(key));
    edit->cursor = edit->anchor = caret;
  }
  return true;
}

// Paints the rows from first_row up to but not including end_row, as the clipper asks for them.
// `chosen` is written on a click and otherwise left alone, so it keeps its value over several
// calls in a frame.
void emoji_grid_row(GuiContext& ctx, std::size_t first_row, std::size_t end_row,
                    std::span<const EmojiRecord* const> items, std::size_t columns, float pitch,
                    float row_height, bool stickers, std::optional<std::string_view>& chosen) {
  const Painter p = window_painter(ctx);
  const float b = row_height;
  for (std::size_t r = first_row; r < end_row; ++r) {
    const Rect strip = kit::take_rect({kit::available_width(), b});
    const float c = strip.left, top = strip.top;
    for (std::size_t i = 0; i < columns; ++i) {
      // Items run row by row, and the last row may be short: with 10 items in 4 columns, row 2
      // holds items 8 and 9 and stops at 10.
      const std::size_t n = r * columns + i;
      if (n >= items.size()) break;
      const EmojiRecord& item = *items[n];
      const float x = c + static_cast<float>(i) * pitch;
      const Rect cell{x, top, x + pitch - 4, top + b};
      // The id comes from the item's key and not from its place in the grid, so the hover state
      // stays with the item when the filter moves it.
      const kit::Sensed s =
          kit::sense_click(ctx, cell, kit::derived_id(kit::widget_id("choose"), item.key));
      const float v = kit::amount(ctx, s.id, "hover", s.hovered || s.held);
      fill_rect(p, cell, 14,
                stickers ? mix(panel_color(), accent_tint_color(), v)
                         : kit::fade(accent_tint_color(), v));
      const float base =
          stickers ? std::min({pitch - 12, b - 10, 78.0f}) : (item.category == 0 ? 28.0f : 34.0f);
      const float side = base + 3 * v;
      // The centre rises by half of what the side grows, so the picture grows upwards from a fixed
      // bottom edge: at v = 1 it is 3 larger and its centre 1.5 higher.
      const Vec2 centre{cell.center().x, cell.center().y - 1.5f * v};
      paint_sticker_preview(p, item, Rect::from_center(centre, {side, side}), s.hovered);
      if (s.hovered && item.category == 0) kit::tooltip(item.name);
      if (s.ring) kit::paint_focus_ring(p, cell, 14);
      // The view refers to the record's own key and not to the results list, so rebuilding the
      // results does not invalidate it.
      if (s.clicked) chosen = item.key;
    }
  }
}

std::optional<std::string_view> emoji_picker_panel(PickerState& state, GuiContext& ctx,
                                                   const Rect& rect) {
  const EmojiCatalog& catalog = emoji_catalog();
  const bool adult = emoji_display(ctx).show_adult_stickers.value_or(false);
  // Must run before the state is read for drawing, since settings or mode may have changed since
  // the last frame while a set no longer allowed is still selected.
  picker_apply_limits(state, adult);
  const bool emoji_only = state.reaction_target.has_value() || state.status_mode;
  std::optional<std::string_view> chosen;

  ImGui::SetCursorScreenPos(ImVec2(rect.left, rect.top));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kSpacingX, kSpacingY));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
  // The outer window does not scroll; the grid further down has a child window of its own for
  // that, so the bars and the search stay in place.
  if (ImGui::BeginChild("emoji-picker", ImVec2(rect.width(), rect.height()), false,
                        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                            ImGuiWindowFlags_NoScrollWithMouse)) {
    const Painter p = window_painter(ctx);
    const float L = rect.left, R = rect.right, W = rect.width();
    float y = rect.top;
    if (!emoji_only) {
      const std::array<std::string_view, 2> labels = {"Эмодзи", "Стикеры"};
      const bool stickers = is_sticker_pack(state.current_set);
      if (const auto clicked = segmented_control(ctx, labels, stickers ? 1 : 0))
        picker_switch_view(state, *clicked == 1);
      y = ImGui::GetCursorScreenPos().y;
    }
    // Read again after the switch above, which may just have changed the view. A click in the set
    // bar cannot make it stale, because the bar offers sets of this one view.
    const bool sticker_view = is_sticker_pack(state.current_set);

    // Set bar.
    const Rect strip{L, y, R, y + kSetBarHeight};
    fill_rect(p, strip, 16, sidebar_color());
    const auto tabs = picker_tabs(sticker_view, adult);
    const float w = W / static_cast<float>(tabs.size());
    const float cy = strip.center().y;
    for (std::size_t k = 0; k < tabs.size(); ++k) {
      const std::uint64_t set = tabs[k];
      const float cx = L + (static_cast<float>(k) + 0.5f) * w;
      // Each set gets an equal share of the bar, and its button stops growing at 66: a share of 47
      // gives a button of 44.
      const float half = std::min(w - 3, 66.0f) / 2;
      const Rect button{cx - half, cy - 23, cx + half, cy + 23};
      const kit::Sensed s = kit::sense_click(
          ctx, button, kit::derived_id(kit::widget_id("pack"), static_cast<int>(set)));
      if (s.hovered) kit::tooltip(catalog.set_titles[set]);
      const float hover = kit::amount(ctx, s.id, "hover", s.hovered);
      const float selected = kit::amount(ctx, s.id, "selected", set == state.current_set);
      // Taking the larger value keeps a selected button at full tint while the pointer is over it;
      // hovering alone reaches 0.68.
      fill_rect(p, button, 13, kit::fade(accent_tint_color(), std::max(selected, 0.68f * hover)));
      const float side = std::min(w - 8, sticker_view ? 35.0f : 28.0f) + 2 * hover;
      const Vec2 c{cx, cy - 2 * selected};
      paint_set_icon(p, ctx, catalog, set,
                     {c.x - side / 2, c.y - side / 2, c.x + side / 2, c.y + side / 2}, s.hovered);
      // The mark under the icon widens from its centre to 16 as the selection fades in, while the
      // icon moves up by 2.
      if (selected > 0)
        fill_rect(p, {cx - 8 * selected, cy + 19, cx + 8 * selected, cy + 21.5f}, 2,
                  accent_color());
      if (s.ring) kit::paint_focus_ring(p, button, 13);
      // Buttons already painted in this frame still show the old selection; the title and the grid
      // below use the new one.
      if (s.clicked) picker_choose_set(state, set);
    }
    y = strip.bottom + kSpacingY;

    // Title and search.
    const float t = std::clamp(0.38f * W, 114.0f, 182.0f);
    // The title takes 38% of the width within 114 to 182, and the search field the rest: at 400
    // wide that is 152 and 248.
    paint_label(p, {L + 4, y, L + t - 6, y + kTitleRowHeight},
                catalog.set_titles[state.current_set], 17, text_color(), true);
    text_field(ctx, {L + t, y, R, y + kTitleRowHeight}, "emoji-search", state.search,
               sticker_view ? "Поиск стикеров" : "Поиск эмодзи", "search", false);
    // The button lies over the right end of the field. Clearing here comes before the results are
    // refreshed, so the full list is back in the same frame.
    if (!state.search.empty() && icon_button(ctx, {R - 35, y + 4, R - 4, y + 35}, "clear-emoji",
                                             "x", "Очистить", muted_text_color()))
      state.search.clear();
    y += kTitleRowHeight + kSpacingY;

    // Groups of the standard set.
    if (state.current_set == 0 && normalise_search(state.search).empty()) {
      const float g = W / static_cast<float>(kEmojiGroups);
      for (std::size_t i = 0; i < kEmojiGroups; ++i) {
        const float left = L + static_cast<float>(i) * g;
        const Rect tab{left, y, left + g - 3, y + 35};
        const kit::Sensed s = kit::sense_click(
            ctx, tab, kit::derived_id(kit::widget_id("category"), static_cast<int>(i)));
        if (s.hovered) kit::tooltip(kGroups[i].name);
        if (s.hovered || i == state.current_group) fill_rect(p, tab, 10, accent_tint_color());
        const Vec2 c = tab.center();
        paint_catalog_item(p, {c.x - 11, c.y - 11, c.x + 11, c.y + 11}, kGroups[i].icon);
        if (s.ring) kit::paint_focus_ring(p, tab, 10);
        if (s.clicked) picker_choose_group(state, i);
      }
      y += kGroupBarHeight + kSpacingY;
    }

    // Placed after all the controls that change set, group or search, so the grid does not lag a
    // frame behind a click.
    picker_refresh_results(state, catalog);
    if (state.results.empty()) {
      ImGui::SetCursorScreenPos(ImVec2(L, y));
      hint_text(ctx, "Ничего не найдено");
    } else {
      // Kept at 1 or more because ImGui takes a child size of 0 or below as a request to fill the
      // space left.
      const float A = std::max(rect.bottom - y, 1.0f);
      const PickerGrid grid = picker_grid(W, A, sticker_view);
      const std::size_t count = state.results.size();
      // Rounds up, so a partly filled last row counts: 10 items in 4 columns give (10 + 3) / 4 = 3
      // rows.
      const int rows = static_cast<int>((count + grid.columns - 1) / grid.columns);
      ImGui::SetCursorScreenPos(ImVec2(L, y));
      // One scroll offset per filter.
      const std::string scroll_id = "emoji-grid-" + std::to_string(state.results_set) + "-" +
                                    std::to_string(state.results_group) + "-" +
                                    state.results_search.value_or("");
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kSpacingX, kGridGap));
      if (ImGui::BeginChild(scroll_id.c_str(), ImVec2(W, A), false,
                            ImGuiWindowFlags_NoBackground)) {
        ImGuiListClipper clipper;
        // The pitch must equal what a row really takes up, its height plus the item spacing pushed
        // above, or the rows would drift from the scroll position. Rows out of view are skipped,
        // so their pictures are not asked for.
        clipper.Begin(rows, grid.row_height + kGridGap);
        while (clipper.Step())
          emoji_grid_row(ctx, static_cast<std::size_t>(clipper.DisplayStart),
                         static_cast<std::size_t>(clipper.DisplayEnd), state.results,
                         static_cast<std::size_t>(grid.columns), grid.column_width, grid.row_height,
                         sticker_view, chosen);
      }
      // ImGui wants EndChild whatever BeginChild returned, so it stands outside the condition; the
      // same holds for the outer window.
      ImGui::EndChild();
      ImGui::PopStyleVar();
    }
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  // Matches the two style variables pushed before the outer window; the grid's own spacing was
  // already popped in its branch.
  ImGui::PopStyleVar(2);
  return chosen;
}

}  // namespace lumeko
