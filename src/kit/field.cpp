/*
 * Runs and paints editable text fields on top of the ImGui frame, with its own layout, caret,
 * selection and scrolling. Per-field state lives in the context's memory under the widget id,
 * while the text belongs to the caller. Each frame text_entry syncs that state with the text,
 * measures it, handles focus, mouse and keys, measures again after an edit, then scrolls to the
 * caret and paints. The measured clusters link byte offsets to positions, and the mouse, the caret
 * and the selection all go through them. text_field wraps the entry in a frame with an icon and
 * sets its limits.
 */
#include "kit/field.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "gui/paint.h"
#include "gui/style.h"
#include "gui/text_layout.h"
#include "kit/emoji_text.h"
#include "kit/focus.h"
#include "kit/icons.h"
#include "kit/widget.h"
#include "records/text.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

// [SECTION] Geometry: where every character of the shown text sits.

struct Cluster {
  std::size_t begin = 0, end = 0;  // bytes of the text
  // Relative to the text's own left edge, before scrolling and the field's position are added. In
  // a password these describe the bullet, while begin and end still refer to the real text.
  float x = 0, w = 0;
  int row = 0;
};

struct Geometry {
  std::vector<Cluster> clusters;
  std::vector<float> row_top, row_height;  // per row, from the text's top
  float line_height = 0;                   // of an empty row
  Galley galley;                           // the shown text
  EmojiText emoji;                         // the same with catalogue pictures, when used
  bool uses_emoji = false;

  int rows() const { return static_cast<int>(row_top.size()); }
  // Rows past the laid-out ones continue at line_height, so a caret on an empty last line has a
  // place. With two rows of 18 points and a line height of 18, row 2 starts at 36 and row 3 at 54.
  float top_of(int row) const {
    if (row < rows()) return row_top[row];
    return rows() == 0 ? line_height * static_cast<float>(row)
                       : row_top.back() + row_height.back() +
                             line_height * static_cast<float>(row - rows());
  }
  float height_of(int row) const { return row < rows() ? row_height[row] : line_height; }
  // Counts at least one row, so an empty field is still one line high and its caret can be
  // centred.
  float height() const { return top_of(std::max(rows(), 1)); }
};

constexpr std::string_view kBullet = "•";

// Lays the text out and places every character (grapheme cluster) of it on
// the laid-out glyphs, which come one per scalar value, line breaks aside.
Geometry measure(GuiContext& ctx, std::string_view text, const TextEntryOptions& o,
                 float wrap_width) {
  Geometry g;
  g.line_height = layout_line(ctx, "Ag", o.font).size.y;
  const std::vector<std::size_t> bounds = char_boundaries(text);
  std::string bullets;
  if (o.password) {
    // Starts at 1 because the boundaries number one more than the characters: three characters
    // have four boundaries and give three bullets.
    for (std::size_t i = 1; i < bounds.size(); ++i)
      bullets += kBullet;
    g.galley = layout_line(ctx, bullets, o.font, o.text_color);
  } else if (o.catalogue_emoji) {
    g.emoji = split_emoji_segments(ctx, text, o.font.size, o.multiline ? wrap_width : INFINITY,
                                   o.text_color, false);
    g.galley = g.emoji.galley;
    g.uses_emoji = true;
  } else {
    LayoutJob job;
    job.append(text, {o.font, o.text_color});
    if (o.multiline) job.wrap.max_width = wrap_width;
    g.galley = layout_text(ctx, job);
  }
  struct Placed {
    float x, advance;
    int row;
  };
  std::vector<Placed> glyphs;
  for (std::size_t r = 0; r < g.galley.rows.size(); ++r) {
    const TextRow& row = g.galley.rows[r];
    g.row_top.push_back(row.top);
    // Raised to the plain line height, so the caret and the selection never shrink below a normal
    // line.
    g.row_height.push_back(std::max(row.height, g.line_height));
    for (const PlacedGlyph& pg : row.glyphs)
      glyphs.push_back({pg.x, pg.advance, int(r)});
  }
  // Characters and glyphs are walked side by side. Both must advance in the same order, or every
  // later caret position would shift.
  std::size_t next = 0;  // the next glyph
  int row = 0;
  float x_end = 0;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    Cluster c{bounds[i], bounds[i + 1], x_end, 0, row};
    const std::string_view piece = text.substr(c.begin, c.end - c.begin);
    // A line break takes no glyph. Its cluster has no width and ends the current row, and what
    // follows starts at x 0 of the next row even if no glyph ever lands there.
    if (!o.password && piece == "\n") {
      g.clusters.push_back(c);
      ++row;
      x_end = 0;
      continue;
    }
    // A letter with a separate combining accent is one character of two scalar values: it takes
    // two glyphs as plain text but a single bullet in a password.
    const std::size_t n = o.password ? 1 : count_scalars(piece);
    // Taking the row from the glyph follows soft wraps, which have no character of their own. Once
    // the glyphs run out, a cluster stays at the previous end with no width.
    if (next < glyphs.size()) {
      c.x = glyphs[next].x;
      c.row = row = glyphs[next].row;
    }
    for (std::size_t k = 0; k < n && next < glyphs.size(); ++k, ++next) {
      c.w += glyphs[next].advance;
    }
    x_end = c.x + c.w;
    g.clusters.push_back(c);
  }
  return g;
}

// What a layout was made from; a layout is reused while all of it is equal.
// Secret entries are never cached (the key would hold the secret).
struct GeometryKey {
  std::string text;
  float wrap = 0;
  FontChoice font;
  Color color;
  bool emoji = false, multiline = false;
  // Glyph positions depend on the baked fonts, so a new atlas version must invalidate the layout
  // even when the text is unchanged.
  std::uint64_t atlas = 0;
  bool operator==(const GeometryKey&) const = default;
};

struct FieldState {
  TextEditState edit;
  float scroll_x = 0;  // points the text is moved left (single line)
  float scroll_y = 0;  // points the text is moved up (several lines)
  bool dragging = false;
  bool was_focused = false;
  bool focus_request = false;
  std::optional<GeometryKey> cached_key;
  Geometry cached;
};

// The layout of the text, made anew only when the text, the width, the font,
// the colour or the baked fonts changed.
const Geometry& geometry(GuiContext& ctx, FieldState& st, std::string_view text,
                         const TextEntryOptions& o, float wrap, Geometry& scratch) {
  // The secret's layout goes to the caller's scratch object, which must outlive the returned
  // reference. In the other case the reference points into the field's state and the next call may
  // overwrite it.
  if (o.password) {
    scratch = measure(ctx, text, o, wrap);
    return scratch;
  }
  // A single line does not wrap, so its width is stored as 0 and resizing the field does not force
  // a new layout.
  GeometryKey key{std::string(text),      o.multiline ? wrap : 0, o.font,
                  o.text_color,           o.catalogue_emoji,      o.multiline,
                  font_atlas_version(ctx)};
  if (!st.cached_key || !(*st.cached_key == key)) {
    st.cached = measure(ctx, text, o, wrap);
    st.cached_key = std::move(key);
  }
  return st.cached;
}

struct Caret {
  float x = 0;
  int row = 0;
};

// Gives the left edge of the character that starts at the offset. At a soft wrap this is the start
// of the lower row.
Caret caret_at(std::string_view text, const Geometry& g, std::size_t offset) {
  for (const Cluster& c : g.clusters) {
    if (c.begin == offset) return {c.x, c.row};
  }
  if (g.clusters.empty()) return {};
  const Cluster& last = g.clusters.back();
  // After a final line break the caret belongs on a row without characters: offset 3 in "ab\n"
  // gives x 0, row 1. Otherwise the end of the text is the right edge of its last character.
  if (text.substr(last.begin, last.end - last.begin) == "\n") return {0, last.row + 1};
  return {last.x + last.w, last.row};
}

// The inverse of caret_at. Rows outside the text are clamped, so clicking below it or pressing
// Down on the last row stays on the last row.
std::size_t offset_at(std::string_view text, const Geometry& g, float x, int row) {
  const int last_row = g.clusters.empty() ? 0 : caret_at(text, g, text.size()).row;
  row = std::clamp(row, 0, std::max(last_row, 0));
  std::optional<std::size_t> end_of_row;
  for (const Cluster& c : g.clusters) {
    if (c.row != row) continue;
    // Reached only when x is past the middle of everything before it, so the caret lands before
    // the break and stays on this row.
    if (text.substr(c.begin, c.end - c.begin) == "\n") return c.begin;
    // The middle of a character decides the side: with x 10 and width 8, a click at 13 lands
    // before it and one at 14 goes on to the next.
    if (x < c.x + c.w / 2) return c.begin;
    end_of_row = c.end;
  }
  // A row without characters is either an empty text, offset 0, or the line after a final break,
  // which is the end of the text.
  return end_of_row.value_or(row == 0 ? 0 : text.size());
}

// [SECTION] Keyboard

struct KeyCommand {
  ImGuiKey key;
  EditCommand plain, with_ctrl;
};

constexpr KeyCommand kKeyCommands[] = {
    {ImGuiKey_LeftArrow, EditCommand::left, EditCommand::word_left},
    {ImGuiKey_RightArrow, EditCommand::right, EditCommand::word_right},
    {ImGuiKey_Home, EditCommand::line_start, EditCommand::text_start},
    {ImGuiKey_End, EditCommand::line_end, EditCommand::text_end},
    {ImGuiKey_Backspace, EditCommand::backspace, EditCommand::delete_word_back},
    {ImGuiKey_Delete, EditCommand::delete_forward, EditCommand::delete_word_forward},
};

bool pressed(ImGuiKey k) {
  // The second argument turns on key repeat, so holding an arrow or Backspace keeps acting.
  return ImGui::IsKeyPressed(k, true);
}

// Typed characters of this frame as UTF-8, taken from the toolkit's queue so
// that nothing else sees them. For a secret entry the queue's storage is
// wiped as well.
std::string take_typed(bool secret) {
  ImGuiIO& io = ImGui::GetIO();
  std::string out;
  for (ImWchar c : io.InputQueueCharacters) {
    // Control characters are dropped here, except line break and tab; the editing keys are handled
    // as key presses instead.
    if (c >= 0x20 || c == '\n' || c == '\t') append_utf8(out, static_cast<char32_t>(c));
  }
  if (secret && io.InputQueueCharacters.Data) {
    // Wipes the whole capacity and not just the current size, since characters of earlier frames
    // can remain behind the end. Emptying the queue afterwards keeps the storage and erases
    // nothing.
    sodium_memzero(io.InputQueueCharacters.Data,
                   static_cast<std::size_t>(io.InputQueueCharacters.Capacity) * sizeof(ImWchar));
  }
  io.InputQueueCharacters.resize(0);
  return out;
}

}  // namespace

// Null when no state is stored for the id. Otherwise the result points into the field's stored
// state, so a change to it is what the next text_entry call works with.
TextEditState* text_entry_state(GuiContext& ctx, WidgetId id) {
  FieldState* s = ctx.memory().find<FieldState>(id);
  return s ? &s->edit : nullptr;
}

void focus_text_entry(GuiContext& ctx, WidgetId id) {
  // Only leaves a request: taking the active item needs the current window, which text_entry has
  // when it next runs for this id.
  ctx.memory().get<FieldState>(id).focus_request = true;
}

FieldResponse text_entry(GuiContext& ctx, const Rect& r, WidgetId id, std::string& text,
                         std::string_view hint, const TextEntryOptions& o) {
  FieldResponse resp;
  resp.id = id;
  FieldState& st = ctx.memory().get<FieldState>(id);
  const TextEditLimits limits{o.max_chars, o.multiline, o.password};
  // The caller may have replaced the text since the last frame, so this comes before any use of
  // the stored caret or selection.
  edit_sync(text, st.edit);

  ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGuiIO& io = ImGui::GetIO();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImRect bb(r.left, r.top, r.right, r.bottom);
  ImGui::ItemAdd(bb, id);
  resp.hovered = ImGui::ItemHoverable(bb, id, 0);

  const float wrap = std::max(r.width(), 1.0f);
  Geometry scratch;
  // A pointer, because the layout is fetched again after an edit and the lambdas below must then
  // see the new one.
  const Geometry* geo_now = &geometry(ctx, st, text, o, wrap, scratch);
  const float visible_h = geo_now->line_height * static_cast<float>(std::max(o.rows, 1));
  // Where the text's top left corner lands on screen. With the field at 100 and scroll_x 30 the
  // text starts at 70, so a character at x 40 shows at 110. A single line is centred vertically
  // instead of scrolled.
  const auto origin_of = [&](const Geometry& gm) {
    return Vec2{r.left - st.scroll_x,
                o.multiline ? r.top - st.scroll_y : r.top + (r.height() - gm.height()) / 2};
  };
  const auto row_under = [&](const Geometry& gm, float y) {
    int row = 0;
    while (row + 1 < gm.rows() && y >= gm.top_of(row + 1))
      ++row;
    // Below the last laid-out row this gives one row more, which is the empty line after a final
    // break if there is one; offset_at clamps it otherwise.
    if (y >= gm.top_of(gm.rows())) row = gm.rows();
    return row;
  };
  // Uses the scroll left by the previous frame, as it is updated further down, so a click is
  // matched against what was on screen.
  const auto offset_under = [&](Vec2 m) {
    const Vec2 origin = origin_of((*geo_now));
    return offset_at(text, (*geo_now), m.x - origin.x,
                     o.multiline ? row_under((*geo_now), m.y - origin.y) : 0);
  };

  // Focus: the toolkit's active item, as its own text entry keeps it; the
  // kit's focus stops follow it, and Tab moves it in and out.
  const auto take_focus = [&] {
    ImGui::SetActiveID(id, window);
    ImGui::SetFocusID(id, window);
  };
  if (st.focus_request) {
    // Cleared before use so that one request takes the focus once and does not hold it in later
    // frames.
    st.focus_request = false;
    take_focus();
    kit::set_focus(ctx, id);
  }
  const kit::FocusStop stop = kit::focus_stop(ctx, id, kit::StopKind::entry);
  if (stop.arrived) {
    take_focus();
    // Arriving by Tab selects what is there, so typing replaces it.
    if (!o.multiline) edit_command(text, st.edit, EditCommand::select_all, false, limits);
  } else if (stop.left && g.ActiveId == id) {
    ImGui::ClearActiveID();
  }
  if (io.MouseClicked[0]) {
    if (resp.hovered) {
      take_focus();
      kit::set_focus(ctx, id);
      ImGui::FocusWindow(window);
      edit_move_to(text, st.edit, offset_under({io.MousePos.x, io.MousePos.y}), io.KeyShift);
      if (io.MouseClickedCount[0] == 2) {
        // A double click goes back a word without selecting, then forward a word while extending,
        // which leaves the word selected.
        edit_command(text, st.edit, EditCommand::word_left, false, limits);
        edit_command(text, st.edit, EditCommand::word_right, true, limits);
      }
      st.dragging = true;
    } else if (g.ActiveId == id) {
      ImGui::ClearActiveID();
    }
  }
  // Read after requests, Tab and clicks have been handled, so a field focused in this frame also
  // takes this frame's keys.
  bool focused = g.ActiveId == id;
  if (!io.MouseDown[0]) st.dragging = false;
  // The frame of the press is left out: it has just placed the caret or selected a word, and
  // extending here would disturb that.
  if (focused && st.dragging && io.MouseDown[0] && !io.MouseClicked[0]) {
    edit_move_to(text, st.edit, offset_under({io.MousePos.x, io.MousePos.y}), true);
  }

  if (focused) {
    // ImGui drops an active item that is not kept alive in a frame, so this must run each frame
    // while focused.
    ImGui::KeepAliveID(id);
    // With the button up, other items may react to the pointer although this field stays active;
    // during a drag they may not.
    g.ActiveIdAllowOverlap = !io.MouseDown[0];
    g.WantTextInputNextFrame = 1;
    const bool ctrl = io.KeyCtrl, shift = io.KeyShift;
    bool changed = false;
    for (const KeyCommand& k : kKeyCommands) {
      if (pressed(k.key)) {
        changed |= edit_command(text, st.edit, ctrl ? k.with_ctrl : k.plain, shift, limits);
      }
    }
    if (o.multiline && (pressed(ImGuiKey_UpArrow) || pressed(ImGuiKey_DownArrow))) {
      // Moves by position and not by character count: the caret's x is looked up in the row above
      // or below. Going up from the first row moves to the start of the text.
      const Caret c = caret_at(text, (*geo_now), st.edit.cursor);
      const int row = c.row + (pressed(ImGuiKey_DownArrow) ? 1 : -1);
      if (row < 0) {
        edit_move_to(text, st.edit, 0, shift);
      } else {
        edit_move_to(text, st.edit, offset_at(text, (*geo_now), c.x, row), shift);
      }
    }
    if (ctrl && pressed(ImGuiKey_A))
      edit_command(text, st.edit, EditCommand::select_all, false, limits);
    if (ctrl && (pressed(ImGuiKey_C) || pressed(ImGuiKey_Insert))) {
      const std::string copied = edit_copy(text, st.edit, limits);
      // An empty result leaves the clipboard as it was, so copying without a selection does not
      // erase it.
      if (!copied.empty()) ImGui::SetClipboardText(copied.c_str());
    }
    if (ctrl && pressed(ImGuiKey_X)) {
      const std::string cut = edit_cut(text, st.edit, limits);
      if (!cut.empty()) {
        ImGui::SetClipboardText(cut.c_str());
        changed = true;
      }
    }
    if ((ctrl && pressed(ImGuiKey_V)) || (shift && pressed(ImGuiKey_Insert))) {
      if (const char* clip = ImGui::GetClipboardText()) {
        changed |= edit_insert(text, st.edit, clip, limits, false);
      }
    }
    if (ctrl && pressed(ImGuiKey_Z)) {
      changed |=
          edit_command(text, st.edit, shift ? EditCommand::redo : EditCommand::undo, false, limits);
    }
    if (ctrl && pressed(ImGuiKey_Y))
      changed |= edit_command(text, st.edit, EditCommand::redo, false, limits);
    // While Ctrl is held the keys are commands, so no typed characters are taken.
    if (!ctrl) {
      std::string typed = take_typed(o.password);
      if (!typed.empty()) changed |= edit_insert(text, st.edit, typed, limits, true);
      // The local copy of the typed secret is erased as soon as it has been inserted.
      if (o.password) wipe_text(typed);
    }
    const bool enter = pressed(ImGuiKey_Enter) || pressed(ImGuiKey_KeypadEnter);
    // With several lines Enter inserts a break and the field keeps its focus; Escape still leaves
    // it. On a single line both leave, and submitted tells Enter from Escape.
    if (enter && o.multiline) {
      changed |= edit_insert(text, st.edit, "\n", limits, true);
    } else if (enter || pressed(ImGuiKey_Escape)) {
      resp.submitted = enter;
      ImGui::ClearActiveID();
      focused = false;
    }
    if (changed) {
      resp.changed = true;
      // The caret, the scrolling and the painting below need positions that match the edited text,
      // so the layout is renewed in the same frame.
      geo_now = &geometry(ctx, st, text, o, wrap, scratch);
    }
  }
  if (focused) {
    kit::set_focus(ctx, id, stop.focused && stop.ring);
  } else {
    kit::drop_focus(ctx, id);  // Enter, Escape, or another item took the active id
  }
  resp.has_focus = focused;
  // Both edges compare with the previous frame, so was_focused may be updated only after they are
  // taken.
  resp.gained_focus = focused && !st.was_focused;
  resp.lost_focus = !focused && st.was_focused;
  st.was_focused = focused;
  if (!focused) st.dragging = false;

  // Keep the caret in view.
  const Caret caret = caret_at(text, (*geo_now), st.edit.cursor);
  if (o.multiline) {
    const float top = (*geo_now).top_of(caret.row);
    // Moves no further than needed to show the caret's row. With 54 points visible and a row at 90
    // of height 18, the scroll must lie between 54 and 90: 0 becomes 54, and 60 stays.
    st.scroll_y = std::clamp(st.scroll_y, top + (*geo_now).height_of(caret.row) - visible_h, top);
    st.scroll_y = std::max(st.scroll_y, 0.0f);
    st.scroll_x = 0;
  } else {
    // Two points are kept free so the caret still fits at the right edge. A width of 102 leaves
    // room for 100, so a caret at 250 allows a scroll from 150 to 250.
    const float room = std::max(r.width() - 2, 1.0f);
    st.scroll_x = std::clamp(st.scroll_x, caret.x - room, caret.x);
    const float end = caret_at(text, (*geo_now), text.size()).x;
    // Pulls the text back after deletions so no needless gap stays on the right: an end at 120
    // with room for 100 allows a scroll of at most 20. A text that fits is not scrolled.
    st.scroll_x = std::max(0.0f, std::min(st.scroll_x, end - room));
    st.scroll_y = 0;
  }
  const Vec2 pos = origin_of((*geo_now));

  // Paint.
  const Painter painter = with_clip(window_painter(ctx), r.expand(1));
  const Visuals& vis = style(ctx).visuals;
  if (focused && has_selection(st.edit)) {
    const std::size_t a = std::min(st.edit.cursor, st.edit.anchor),
                      b = std::max(st.edit.cursor, st.edit.anchor);
    for (const Cluster& c : (*geo_now).clusters) {
      if (c.begin < a || c.begin >= b) continue;
      const float top = pos.y + (*geo_now).top_of(c.row);
      // Drawn before the text so that the text stays readable on it. The minimum width of 3 makes
      // a selected line break visible, as its own width is 0.
      fill_rect(
          painter,
          {pos.x + c.x, top, pos.x + c.x + std::max(c.w, 3.0f), top + (*geo_now).height_of(c.row)},
          0, vis.selection.bg_fill);
    }
  }
  if (text.empty()) {
    if (!hint.empty()) {
      const Galley h = layout_line(ctx, hint, o.hint_font, o.hint_color);
      const float top = o.multiline ? r.top : r.top + (r.height() - h.size.y) / 2;
      paint_galley(painter, {r.left, top}, h, o.hint_color);
    }
  } else if (o.password) {
    paint_galley(painter, pos, (*geo_now).galley, o.text_color);
  } else {
    paint_galley(painter, pos, (*geo_now).galley, o.text_color);
    if ((*geo_now).uses_emoji)
      paint_inline_emoji(with_clip(painter, o.emoji_clip), pos.x, pos.y, (*geo_now).emoji);
  }
  if (focused) {
    // Rounding and adding half a point puts the stroke at the same place within a point wherever
    // the text sits: 100.3 becomes 100.5.
    const float x = std::round(pos.x + caret.x) + 0.5f;
    const float top = pos.y + (*geo_now).top_of(caret.row);
    line_segment(painter, {x, top + 1}, {x, top + (*geo_now).height_of(caret.row) - 1},
                 {1.5f, vis.selection.stroke.color});
  }
  if (resp.hovered) set_cursor(ctx, CursorShape::Text);
  return resp;
}

FieldResponse text_field(GuiContext& ctx, const Rect& rect, std::string_view id_text,
                         std::string& text, std::string_view hint, std::string_view icon,
                         bool password) {
  const WidgetId id = kit::widget_id(id_text);
  const bool draft = id_text == "draft";
  const Painter p = window_painter(ctx);
  // The entry gets a narrower rectangle than the frame, leaving room for the icon on the left and,
  // for some fields, for something at the right end.
  Rect tr = rect;
  tr.left += icon.empty() ? 14 : 45;
  tr.right -= (icon == "lock" || id_text == "emoji-search" || id_text == "filter") ? 42 : 13;

  TextEntryOptions o;
  o.font = text_font(16, false);
  o.hint_font = text_font(15, false);
  o.text_color = text_color();
  o.hint_color = muted_text_color();
  o.max_chars = draft ? 2000 : 220;
  o.password = password;
  if (draft) {
    o.catalogue_emoji = true;
    o.emoji_clip = p.clip.intersect(tr);
  }
  // The entry runs first (on a layer above the frame) so that a click that
  // focuses it shows on the frame in the same frame.
  ImDrawListSplitter layers;
  // Channel 0 lies below channel 1 after the merge. The text is drawn first into the upper one,
  // and the frame then goes beneath it using the focus the entry has just returned.
  layers.Split(p.list, 2);
  layers.SetCurrentChannel(p.list, 1);
  const FieldResponse resp = text_entry(ctx, tr, id, text, hint, o);
  layers.SetCurrentChannel(p.list, 0);

  const bool focused = resp.has_focus;
  // Tests the whole frame, margins and icon included. The flag is needed because the active entry
  // would otherwise block the hover test while the field is in use.
  const bool pointer_over =
      ImGui::IsMouseHoveringRect(ImVec2(rect.left, rect.top), ImVec2(rect.right, rect.bottom)) &&
      ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  const float focus = kit::amount(ctx, id, "focus", focused || pointer_over);
  if (!draft) {
    fill_rect(p, rect.expand(2), 15, kit::fade(accent_color(), 0.1f * focus));
    fill_rect(p, rect, 13, mix(panel_color(), accent_tint_color(), 0.46f * focus));
    // The outline takes the full accent colour at once on focus, while the pointer alone brings it
    // to at most 0.64 of the way.
    stroke_rect_inside(p, rect, 13,
                       {1, mix(divider_color(), accent_color(), focused ? 1.0f : 0.64f * focus)});
  }
  if (!icon.empty()) {
    paint_icon(p, rect.left + 23, rect.center().y, icon, 20,
               mix(muted_text_color(), accent_color(), focus));
  }
  // Joins the two layers back into the window's draw list, so it has to come after the last
  // drawing of the frame and icon.
  layers.Merge(p.list);
  return resp;
}

}  // namespace lumeko
