// The rows of the message list: each post's shape and cached body height, the
// bubble with its author line, time, marks, quote, body, ticks and reaction
// chips, the hover tools and the one action a row chooses in a frame. Rows
// outside the visible part are placed from their cached height alone.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <numbers>

#include "desktop/conversation/frame.h"
#include "desktop/conversation/messages.h"
#include "desktop/names.h"
#include "emoji/emoji.h"
#include "gui/fonts.h"
#include "gui/paint.h"
#include "kit/avatar.h"
#include "kit/emoji_paint.h"
#include "kit/emoji_text.h"
#include "kit/focus.h"
#include "kit/icons.h"
#include "kit/media.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "media/ffmpeg.h"
#include "overlay/alpha_scope.h"
#include "records/text.h"
#include "ui/ui.h"

namespace lumeko {

namespace {

// Geometry of the rows (points).
constexpr float kStickerSide = 144, kStickerBubble = 196, kStickerBody = 186;
// The preview, quote and forward values are heights added to a row. The picture itself is painted
// 137 high, which leaves 6 of its 143 free.
constexpr float kPreviewHeight = 143, kReplyQuote = 46, kForwardLine = 23;
constexpr float kTextWrap = 610, kFileWrap = 358, kWrapShare = 0.72f;
// A step is the chip plus a gap of 4: 56 + 4 = 60 across and 30 + 4 = 34 down.
constexpr float kChipWidth = 56, kChipHeight = 30, kChipStep = 60, kChipRowStep = 34;
constexpr float kAvatarColumn = 46, kMinQuotedWidth = 270;
// Shared by the arrival, the reaction pulse and the hide fade.
constexpr double kAnimationSeconds = 0.18;

// Sticker categories of the catalogue.
constexpr std::uint64_t kFirstStickerCategory = 11, kLastStickerCategory = 23;

Color scaled(Color c, float f) {
  return kit::fade(c, f);
}

float seconds_since(Instant now, const std::optional<Instant>& at) {
  // A missing time counts as long past, so an animation measured from it is over.
  if (!at) return 1e9f;
  return std::chrono::duration<float>(now - *at).count();
}

const Card* author_card(const Room& room, const std::string& name) {
  const auto it = room.cards.find(name);
  return it == room.cards.end() ? nullptr : &it->second;
}

std::string author_label(const Card* card, const std::string& name, bool own) {
  if (own) return "Вы";
  return person_title(card, name);
}

// A member has read the post when their mark for the room's current channel is at or past its
// sequence number: a mark of 12 covers posts 12 and 11 but not 13. The user and members without a
// mark are left out.
std::vector<std::string> readers_of(const Room& room, const Post& post, const std::string& own) {
  std::vector<std::string> readers;
  for (const Member& m : room.members) {
    if (m.name == own) continue;
    const auto marks = room.read_marks.find(m.name);
    if (marks == room.read_marks.end()) continue;
    const auto seen = marks->second.find(room.channel);
    if (seen != marks->second.end() && seen->second >= post.seq) readers.push_back(m.name);
  }
  return readers;
}

std::string joined_names(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ", ";
    out += "@" + n;
  }
  return out;
}

float pixels_per_point() {
  return ImGui::GetIO().DisplayFramebufferScale.x;
}

// The 32 is the bubble's inner margin, 16 on either side. Measuring and painting both come through
// here, so the cached height matches the painted lines.
EmojiText lay_out_text(GuiContext& ctx, const Post& post, const RowShape& shape, float font) {
  return split_emoji_segments(ctx, post.text, font, shape.wrap - 32, text_color(), true);
}

// The body height from the cache, laying the text out when the cache is stale:
// measured for another width, font size or scale, or measured before the
// atlas had the text's glyphs and the atlas changed since.
float cached_body(GuiContext& ctx, Post& post, const RowShape& shape, float font,
                  RowPassStats& stats) {
  const float scale = pixels_per_point();
  const std::uint64_t atlas = font_atlas_version(ctx);
  // Height and the provisional flag are filled in after the layout; the other fields are the
  // conditions the height is valid for. The text is not among them, so a change to a post's text,
  // file or preview has to drop row_cache.
  const RowCache key{shape.wrap, font, scale, 0, false, atlas};
  // A final height outlives atlas changes; a provisional one is measured again once the atlas
  // version moves on.
  if (const auto& c = post.row_cache; c && c->width == key.width && c->font == key.font &&
                                      c->scale == key.scale &&
                                      (!c->provisional || c->atlas == atlas))
    return c->height;
  float layout_height = 0;
  if (row_needs_layout(shape)) {
    layout_height = lay_out_text(ctx, post, shape, font).galley.size.y;
    ++stats.cache_layouts;
  }
  RowCache cache = key;
  cache.height = body_height(shape, layout_height);
  // Read after the layout, so that glyphs the layout may have asked for count as well.
  cache.provisional = fonts_need_bake(ctx);
  post.row_cache = cache;
  return cache.height;
}

// The pointer over a row's avatar, nothing above it; the hover is kept under
// "mini" and the message id.
bool avatar_hovered(GuiContext& ctx, const Rect& square, const std::string& mid) {
  ImGui::PushID(mid.c_str());
  // Only the hover is used. The avatar takes no keyboard focus and a click on it does nothing
  // here.
  const kit::Sensed s = kit::sense_click(ctx, square, kit::widget_id("mini"), CursorShape::Default,
                                         kit::Focusable::no);
  ImGui::PopID();
  return s.hovered;
}

struct RowPaint {
  GuiContext& ctx;
  RowContext& rc;
  Painter p;
};

void paint_tools(RowPaint& rp, const Post& post, const BubbleBox& b, bool own, WidgetId tools_id) {
  GuiContext& ctx = rp.ctx;
  // The area reaches 42 past both sides of the bubble, so the pointer can cross to the tools
  // without them fading. They span 37 to 5 left of an own bubble, or 3 to 35 right of another's.
  const Rect area{b.left - 42, b.top - 1, b.right + 42, b.bottom + 1};
  const bool inside = area.contains({ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y}) &&
                      ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  const float shown = kit::amount(ctx, tools_id, "tools", inside);
  // Fully faded tools return before sense_click, so invisible buttons take no clicks.
  if (shown <= 0) return;
  const float x = own ? b.left - 37 : b.right + 3;
  const bool can_edit = own && !post.forward;
  struct Tool {
    std::string_view icon, tip;
    RowActionKind kind;
  };
  const Tool tools[] = {{"smile", "Добавить реакцию", RowActionKind::React},
                        {"pencil", "Изменить сообщение", RowActionKind::Edit}};
  const AlphaScope fade(rp.p, shown);
  // Editing is the second tool and is left out for foreign and forwarded posts.
  for (int i = 0; i < (can_edit ? 2 : 1); ++i) {
    const float y = b.top + 1 + 30 * float(i);
    const Rect r{x, y, x + 32, y + 29};
    const kit::Sensed s = kit::sense_click(ctx, r, kit::derived_id(tools_id, i));
    const float hover = kit::amount(ctx, s.id, "hover", s.hovered || s.held);
    fill_rect(rp.p, r, 10, scaled(panel_color(), 0.62f + 0.38f * hover));
    paint_icon(rp.p, r.center().x, r.center().y, tools[i].icon, 17 + hover,
               mix(muted_text_color(), ui_colors().accent, hover));
    if (s.hovered) kit::tooltip(tools[i].tip);
    if (s.clicked)
      choose_row_action(*rp.rc.slot, tools[i].kind == RowActionKind::React
                                         ? react_action(std::nullopt, post.mid)
                                         : mid_action(RowActionKind::Edit, post.mid));
  }
}

void paint_reactions(RowPaint& rp, const Post& post, const ReactionGrid& grid, const BubbleBox& b,
                     bool own, float pulse) {
  const std::size_t n = post.reactions.size();
  std::size_t i = 0;
  for (const auto& [key, users] : post.reactions) {
    // Chips that are skipped below still advance i, so the slot of a chip does not depend on what
    // is visible.
    const Rect chip = reaction_chip_rect(grid, i, n, b.left, b.right, b.bottom, own);
    ++i;
    if (!is_visible(rp.p, chip)) continue;  // neither painted nor interactive
    ImGui::PushID(key.c_str());
    const kit::Sensed s = kit::sense_click(rp.ctx, chip, kit::widget_id("reaction"));
    ImGui::PopID();
    const float hover = kit::amount(rp.ctx, s.id, "hover", s.hovered || s.focused);
    const bool mine = std::find(users.begin(), users.end(), rp.rc.own_name) != users.end();
    const Color accent = ui_colors().accent;
    fill_rect(rp.p, chip, 12,
              mix(mine ? accent_tint_color() : panel_color(), text_color(), 0.07f * hover));
    stroke_rect_inside(rp.p, chip, 12, {1, mine ? accent : divider_color()});
    // The pulse runs from 0 to 1 and the sine is zero at both ends: the picture grows from 21 to
    // 26 at the halfway point and returns to 21. Hovering adds up to 2.
    const float side = 21 + 2 * hover + 5 * std::sin(std::numbers::pi_v<float> * pulse);
    paint_catalog_item(rp.p, Rect::from_center({chip.left + 17, chip.center().y}, {side, side}),
                       key);
    paint_text_centered(rp.p, {chip.left + 29, chip.top, chip.left + 51, chip.bottom},
                        std::to_string(users.size()), 13, mine ? accent : secondary_text_color(),
                        true);
    if (s.focused) kit::paint_focus_ring(rp.p, chip, 12);
    if (s.hovered) kit::tooltip(joined_names(users));
    if (s.clicked) choose_row_action(*rp.rc.slot, react_action(key, post.mid));
  }
}

// Files up to this size are fetched for a thumbnail as soon as their row
// shows; larger ones only while the pointer is over the row (bytes).
constexpr std::uint64_t kThumbnailAtOnceBytes = 8388608;

std::optional<Texture> row_thumbnail(RowPaint& rp, const FileInfo& file, const BubbleBox& b) {
  RowContext& rc = rp.rc;
  // Without an image file name or one of the services, the caller falls back to the small preview
  // in the post.
  if (!rc.thumbnails || !rc.session || !rc.fetch_thumbnail || !is_image_file_name(file.name))
    return std::nullopt;
  const ImGuiIO& io = ImGui::GetIO();
  const bool over =
      Rect{b.left, b.top, b.right, b.bottom}.contains({io.MousePos.x, io.MousePos.y}) &&
      ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  // With sharp previews off, neither a small file nor the pointer allows a fetch.
  const bool allowed = rc.sharp_previews && (file.size <= kThumbnailAtOnceBytes || over);
  return request_thumbnail(*rc.thumbnails, rp.ctx, *rc.session, rc.chat.room, file, allowed,
                           *rc.fetch_thumbnail);
}

void paint_file_body(RowPaint& rp, const Post& post, const RowShape& shape, const BubbleBox& b,
                     const EmojiText* caption) {
  const Painter& p = rp.p;
  const float left = b.left, w = b.right - b.left, right = b.right;
  // Everything under the picture is placed from here: 143 lower with a preview, at text_top
  // without one.
  const float body_top = b.text_top + shape.preview;
  const Color sidebar = ui_colors().sidebar;
  const Color accent = ui_colors().accent;
  if (shape.preview > 0) {
    const Rect r = Rect::from_size({left + 12, b.text_top + 33}, {w - 24, 137});
    fill_rect(p, r, 12, sidebar);
    // The picture's thumbnail once fetched, the post's own small preview
    // until then.
    if (is_visible(p, r)) {
      std::optional<Texture> t = row_thumbnail(rp, *post.file, b);
      if (!t) t = paint_image_value(rp.ctx, post.preview, false);
      if (t) {
        const Vec2 size = t->size();
        if (size.x > 0 && size.y > 0) {
          // The smaller ratio fits the whole picture without cropping. In a frame of 334 by 137, a
          // 400 by 100 picture gets k = 0.835 and is painted 334 by 83.5, centred. Small pictures
          // are enlarged by the same rule. The size check above avoids a division by zero.
          const float k = std::min(r.width() / size.x, r.height() / size.y);
          const Rect fit = Rect::from_center(r.center(), {size.x * k, size.y * k});
          paint_image(p, fit, *t, {0, 0, 1, 1}, kWhite, 9);
        }
      }
    }
  }
  // body_height reserves this space, and bubble_click treats clicks from 85 down as caption
  // clicks; the three have to move together.
  if (caption) paint_emoji_galley(p, left + 16, body_top + 88, *caption);
  const Rect tile = Rect::from_size({left + 13, body_top + 37}, {42, 42});
  fill_rect(p, tile, 12, sidebar);
  const FileInfo& file = *post.file;
  if (post.voice_ms) {
    const bool playing = rp.rc.playing && rp.rc.playing->file_id == file.id;
    paint_icon(p, tile.center().x, tile.center().y, playing ? "stop" : "play", 22, accent);
    const Rect track = Rect::from_size({left + 68, body_top + 48}, {w - 129, 5});
    fill_rect(p, track, 3, divider_color());
    const std::string total = voice_duration_text(*post.voice_ms);
    if (playing) {
      const float f = std::clamp(rp.rc.playing->progress, 0.0f, 1.0f);
      fill_rect(p, {track.left, track.top, track.left + track.width() * f, track.bottom}, 3,
                accent);
      // Half of a 65000 ms message is 32500 ms; since voice_duration_text rounds up, the line
      // reads "0:33 / 1:05".
      const auto at = std::uint64_t(double(*post.voice_ms) * f);
      paint_label(p, Rect::from_size({left + 66, body_top + 58}, {w - 169, 23}),
                  voice_duration_text(at) + " / " + total, 12, secondary_text_color(), true);
      // The offsets that bound this chip, 101 to 54 from the right and 56 to 79 down, appear again
      // in bubble_click, which has to follow when it moves.
      const Rect chip = Rect::from_size({right - 101, body_top + 56}, {47, 23});
      fill_rect(p, chip, 10, accent_tint_color());
      static constexpr std::string_view kSpeeds[] = {"1×", "1,5×", "2×"};
      // The limit of 2 keeps the index inside the table.
      paint_text_centered(p, chip, kSpeeds[std::min<std::uint8_t>(rp.rc.playing->speed, 2)], 12,
                          accent, true);
    } else {
      paint_text_at(p, {left + 68, body_top + 70}, "Голосовое  ·  " + total, 13,
                    secondary_text_color(), true);
    }
  } else {
    paint_icon(p, tile.center().x, tile.center().y, "file", 23, accent);
    paint_label(p, Rect::from_size({left + 66, body_top + 36}, {w - 118, 22}), file.name, 15,
                text_color(), true);
    paint_text_at(p, {left + 66, body_top + 69}, format_file_size(file.size) + "  ·  Сохранить", 13,
                  muted_text_color(), false);
    paint_icon(p, right - 28, body_top + 58, "download", 22, accent);
  }
}

// Paints one visible row and senses its input.
void paint_row(RowPaint& rp, Post& post, const RowShape& shape, const ReactionGrid& grid,
               const Rect& row, std::size_t index, float hide, RowPassStats& stats) {
  GuiContext& ctx = rp.ctx;
  RowContext& rc = rp.rc;
  const Room& room = *rc.room;
  const Instant now = rc.session ? rc.session->now() : Instant{};
  const bool own = post.name == rc.own_name;
  const Card* card = author_card(room, post.name);
  const std::string label = author_label(card, post.name, own);

  // The text is laid out again for painting, since the cache keeps a height and no glyphs. This
  // happens for visible rows alone.
  std::optional<EmojiText> text;
  if (row_needs_layout(shape)) {
    text = lay_out_text(ctx, post, shape, rc.font);
    ++stats.paint_layouts;
  }
  const float label_width = layout_line(ctx, label, text_font(14, true)).size.x;
  const float w = bubble_width(shape, text ? text->galley.size.x : 0, label_width,
                               post.revision != 0, card && !card->emoji_status.empty());

  // Progress from 0 to 1 over 0.18 s, so 0.09 s after arrival it is 0.5. With animation off or no
  // arrival time it is 1 at once.
  const float t_a =
      rc.animation && post.arrived_at
          ? std::min(1.0f, seconds_since(now, post.arrived_at) / float(kAnimationSeconds))
          : 1.0f;
  const float t_r =
      rc.animation && post.reactions_changed_at
          ? std::min(1.0f, seconds_since(now, post.reactions_changed_at) / float(kAnimationSeconds))
          : 1.0f;
  // Keeps frames coming until both animations have ended.
  if (t_a < 1 || t_r < 1) request_repaint(ctx);

  BubbleBox b;
  // Own bubbles end at the row's right edge; others leave 46 on the left for the avatar.
  b.left = own ? row.right - w : row.left + kAvatarColumn;
  b.right = b.left + w;
  // A new bubble rises into place: 8 too low at the start, 1 at half time, 0 at the end. The row's
  // own slot does not move.
  b.top = row.top + std::pow(1 - t_a, 3.0f) * 8;
  b.text_top = b.top + shape.quote;
  // message_row calls cached_body for this post before painting it, so the height is there and
  // current.
  const float body = post.row_cache ? post.row_cache->height : 0;
  // These terms must match row_height, which adds the chips and the gap below the bubble.
  b.bottom = b.top + body + shape.quote - (shape.compact ? 9 : 0);

  Painter p = rp.p;
  // While a row hides, its slot shrinks but the bubble keeps its full height; the clip stops it
  // from covering the next row. The helpers paint through rp.p, so it takes the clipped painter
  // too.
  if (hide > 0) p = with_clip(p, row);
  rp.p = p;
  // A hide overrides the arrival, which fades in from 0.35.
  const float opacity = hide > 0 ? 1 - hide : (t_a < 1 ? 0.35f + 0.65f * t_a : 1.0f);
  const AlphaScope fade(p, opacity);
  const Color accent = ui_colors().accent;

  // Avatar of others; with a card, the author's hover card while the
  // pointer rests on it.
  if (!own) {
    // The avatar stands at the foot of the bubble, level with its last lines however tall it is.
    const float cx = row.left + 17, cy = b.bottom - 18;
    if (card) {
      paint_avatar(*card, p, cx, cy, post.name, false, 17);
      if (avatar_hovered(ctx, Rect::from_center({cx, cy}, {34, 34}), post.mid)) {
        ImGui::BeginTooltip();
        author_hover_card(ctx, *card, post);
        ImGui::EndTooltip();
      }
    } else {
      paint_initial_avatar(p, cx, cy, post.name, false, 17);
    }
  }

  // The automatic read mark of the newest post once its bottom is in view.
  const bool history_plain =
      !room.history_pending && !room.newer && room.history_query.empty() && !room.files_only;
  // Only the last post of a plain, newest page can move the read mark; a search, the gallery or an
  // older page would mark unseen posts as read. One unit of slack absorbs rounding. The offer
  // repeats each frame until own_seen catches up.
  if (history_plain && post.seq > room.own_seen && !room.page.empty() &&
      room.page.back().mid == post.mid && b.bottom <= rc.view.bottom + 1)
    offer_mark_seen(*rc.slot, post.seq, post.mid);

  ImGui::PushID(post.mid.c_str());
  const WidgetId tools_id = kit::widget_id("tools");
  // A post without a message id gets no tools, because their actions need the id.
  if (!post.mid.empty()) paint_tools(rp, post, b, own, tools_id);
  if (!post.reactions.empty()) paint_reactions(rp, post, grid, b, own, t_r);
  ImGui::PopID();

  // The bubble's input.
  const Rect bubble{b.left, b.top, b.right, b.bottom};
  // The separator keeps neighbouring parts apart: without it, room "ab" with name "c" and room "a"
  // with name "bc" would share an id.
  const std::string key = "message" + rc.chat.room + "\x1f" + rc.chat.name + "\x1f" +
                          std::to_string(room.channel) + "\x1f" + std::to_string(index) + "\x1f" +
                          std::to_string(post.time);
  const kit::Sensed s = kit::sense_click(ctx, bubble, ImGui::GetID(key.c_str()));
  const float h = kit::amount(ctx, s.id, "hover", s.hovered || s.focused);
  const ImGuiIO& io = ImGui::GetIO();
  const Vec2 pointer{io.MousePos.x, io.MousePos.y};
  const bool playing = rc.playing && post.file && rc.playing->file_id == post.file->id;
  if (s.clicked) {
    // Keyboard activation acts as a click at the bubble's centre-left.
    const Vec2 at = bubble.contains(pointer) ? pointer : Vec2{b.left + 1, b.bottom - 1};
    // The fallback point lies just inside the bottom-left corner, clear of the quote and the copy
    // button. From there a text or captioned post is copied, a voice message without caption is
    // opened and other files are saved.
    if (std::optional<RowAction> a = bubble_click(post, shape, b, at, playing))
      choose_row_action(*rc.slot, std::move(*a));
  }
  const bool copy_keys = io.KeyCtrl && ImGui::IsKeyPressed(ImGuiKey_C, false);
  // A focused bubble takes Ctrl+C. A merely hovered one takes it when no widget has focus or is
  // active, so copying from a text field is left alone.
  if (copy_keys && (s.focused || (s.hovered && kit::focused_id(ctx) == 0 && kit::active_id() == 0)))
    choose_row_action(*rc.slot, copy_action(post.text));
  const std::string menu = "message-menu" + key;
  if (s.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopup(menu.c_str());
  // Pushed before the popup begins, so the menu's rows stand 2 apart.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 2));
  if (ImGui::BeginPopup(menu.c_str())) {
    message_menu(ctx, post, *rc.slot, room, own, rc.chat);
    ImGui::EndPopup();
  }
  ImGui::PopStyleVar();
  // The tooltip stays away while the menu is open. Delivery status is added just for own posts
  // that have a sequence number.
  if (s.hovered && !ImGui::IsPopupOpen(menu.c_str())) {
    std::string tip = post_time_text(post.time, "%d.%m.%Y %H:%M");
    if (own && post.seq != 0) {
      const std::vector<std::string> readers = readers_of(room, post, rc.own_name);
      tip += readers.empty() ? " · Отправлено" : " · Прочитали " + joined_names(readers);
    }
    kit::tooltip(tip);
  }

  // The bubble.
  const float opacity_pct = std::clamp(rc.bubble_opacity, 72.0f, 100.0f) / 100;
  const Color fill =
      scaled(mix(own ? accent_tint_color() : panel_color(), text_color(), 0.035f * h), opacity_pct);
  const CornerRadii radii = own ? CornerRadii(17, 17, 17, 5) : CornerRadii(17, 17, 5, 17);
  const Color outline =
      own ? scaled(accent, 0.16f + 0.4f * h) : mix(divider_color(), accent, 0.44f * h);
  paint_rect(p, bubble, radii, fill, {1, outline});
  if (s.ring) kit::paint_focus_ring(p, bubble, 17);

  // Author line, time, edited mark, copy icon, ticks.
  const float name_top = b.top + (shape.compact ? 3 : 7);
  // The right 112 belong to the time and the icon, and the edited mark takes 18 more. bubble_width
  // reserves at least 126 beside the label, so the name is cut short only when the wrap limit
  // narrows the bubble.
  Rect name_rect{b.left + 16, name_top, b.left + 16 + w - 112 - (post.revision ? 18.0f : 0.0f),
                 name_top + 22};
  paint_name_with_badge(card, p, name_rect, label, 14, card ? user_color(*card) : accent, true);
  const float line_y = name_top + 11;
  const std::string time = post_time_text(post.time, "%H:%M");
  // An empty time comes from a date out of range and is not painted.
  if (!time.empty())
    paint_text_centered(p, Rect::from_center({b.right - 65, line_y}, {0, 0}), time, 12,
                        muted_text_color(), false);
  if (post.revision != 0) {
    paint_icon(p, b.right - 96, b.top + 18, "pencil", 13, muted_text_color());
    if (std::abs(pointer.x - (b.right - 96)) <= 8 && std::abs(pointer.y - (b.top + 18)) <= 9 &&
        s.hovered)
      kit::tooltip("Изменено");
  }
  // The copy icon and the ticks share this corner: the icon fades in with the hover, and the ticks
  // leave once the hover is halfway.
  if (h > 0) paint_icon(p, b.right - 22, b.top + 18, "copy", 15 + 2 * h, scaled(accent, h));
  if (own && h < 0.5f && post.seq > 0) {
    const bool read = !readers_of(room, post, rc.own_name).empty();
    paint_icon(p, b.right - 24, b.top + 18, "tick", 15, read ? accent : muted_text_color());
    // A second tick, 5 further right, means that at least one member has read the post.
    if (read) paint_icon(p, b.right - 19, b.top + 18, "tick", 15, accent);
  }

  // Reply quote or forward line.
  if (post.reply) {
    // The box is 42 high inside the 46 that the quote adds to the row. A compact row starts it 5
    // higher because its header is shorter.
    const Rect box =
        Rect::from_size({b.left + 12, b.top + (shape.compact ? 25.0f : 30.0f)}, {w - 24, 42});
    fill_rect(p, box, 8, scaled(ui_colors().sidebar, 0.7f));
    fill_rect(p, Rect::from_size({box.left, box.top + 3}, {3, 36}), 2, accent);
    paint_label(p, {b.left + 22, box.top + 1, b.left + w - 21, box.top + 21},
                "@" + post.reply->name, 13, accent, true);
    paint_label(p, {b.left + 22, box.top + 20, b.left + w - 21, box.top + 40},
                first_line(post.reply->text, 400), 13, secondary_text_color(), false);
  } else if (post.forward) {
    const float y = b.top + (shape.compact ? 24.0f : 30.0f);
    paint_label(p, Rect::from_size({b.left + 16, y}, {w - 32, 21}),
                "Переслано от @" + *post.forward, 13, accent, true);
  }

  // Body.
  if (shape.sticker) {
    // The sticker is centred: a bubble of 196 leaves 26 on either side of 144.
    paint_catalog_item(p,
                       Rect::from_size({b.left + (w - kStickerSide) / 2, b.text_top + 33},
                                       {kStickerSide, kStickerSide}),
                       post.text);
  } else if (!post.file) {
    if (text)
      paint_emoji_galley(p, b.left + 16, b.text_top + (shape.compact ? 27.0f : 33.0f), *text);
  } else {
    paint_file_body(rp, post, shape, b, shape.caption && text ? &*text : nullptr);
  }
  ++stats.painted;
}

}  // namespace

// [SECTION] shapes

RowShape classify_row(const Post& post, float view_width, bool compact_theme) {
  RowShape s;
  s.file = post.file.has_value();
  // Only text of exactly four bytes is looked up, and it counts as a sticker when its record's
  // category lies from 11 to 23, both included. Anything else stays ordinary text.
  if (!s.file && post.text.size() == 4) {
    const EmojiRecord* record = catalog_lookup(post.text);
    s.sticker = record && record->category >= kFirstStickerCategory &&
                record->category <= kLastStickerCategory;
  }
  // A file post whose text is just the file name has no caption, so the name is not shown twice.
  s.caption = s.file && post.text != post.file->name;
  s.preview = s.file && !post.preview.empty() ? kPreviewHeight : 0;
  // A reply takes precedence over a forward, as in paint_row, so the height fits the one line that
  // is painted.
  s.quote = post.reply ? kReplyQuote : (post.forward ? kForwardLine : 0);
  s.compact = compact_theme && !s.sticker && !s.file;
  // At a view width of 800 the share is 576, which text keeps and files cut to 358. At 900 it is
  // 648, and text is cut to 610.
  s.wrap = std::min(kWrapShare * view_width, s.file ? kFileWrap : kTextWrap);
  return s;
}

bool row_needs_layout(const RowShape& shape) {
  // Measuring and painting both ask this, so text is laid out for painting exactly when its height
  // was counted.
  return !shape.sticker && (!shape.file || shape.caption);
}

float body_height(const RowShape& shape, float layout_height) {
  // A text 20 high gives 70. A file without caption gives 94, or 143 + 94 = 237 with a preview; a
  // caption 20 high adds 30 more.
  if (shape.sticker) return kStickerBody;
  if (!shape.file) return layout_height + 50;
  return shape.preview + 94 + (shape.caption ? layout_height + 10 : 0);
}

ReactionGrid reaction_grid(float wrap, std::size_t keys) {
  ReactionGrid g;
  // The last chip in a row needs no gap, hence the 4: a wrap of 576 gives 580 / 60, so 9 chips.
  // The minimum of 1 keeps a narrow row from dividing by zero below.
  g.per_row = std::max<std::size_t>(1, std::size_t(std::floor((wrap + 4) / kChipStep)));
  // Rounds up: 10 keys at 9 per row take 2 rows, 68 high. No keys take no height.
  g.rows = (keys + g.per_row - 1) / g.per_row;
  g.height = float(g.rows) * kChipRowStep;
  return g;
}

Rect reaction_chip_rect(const ReactionGrid& grid, std::size_t i, std::size_t n, float left,
                        float right, float bottom, bool own) {
  const std::size_t c = i % grid.per_row, r = i / grid.per_row;
  float x0 = left;
  // Own chips line up with the bubble's right edge, in a short last row too. With 10 chips at 9
  // per row, the tenth is alone in row 1, starts at right - 56 and ends at right.
  if (own) {
    const std::size_t in_row = std::min(grid.per_row, n - r * grid.per_row);
    x0 = right + 4 - kChipStep * float(in_row);
  }
  return Rect::from_size({x0 + kChipStep * float(c), bottom + 4 + kChipRowStep * float(r)},
                         {kChipWidth, kChipHeight});
}

float row_height(const RowShape& shape, float body, const ReactionGrid& reactions,
                 bool compact_theme, float hide) {
  const float gap = compact_theme ? 1 : 4;
  // Hiding shrinks the whole slot: a height of 74 is 37 at half fade, so the rows below slide up.
  return (body + shape.quote - (shape.compact ? 9 : 0) + reactions.height + gap) * (1 - hide);
}

float bubble_width(const RowShape& shape, float text_width, float label_width, bool edited,
                   bool emoji_status) {
  if (shape.sticker) return kStickerBubble;
  if (shape.file) return shape.wrap;
  // The wider of text and author line decides. Text of 100 and a label of 60 give max(132, 186) =
  // 186, or 204 when edited.
  float w = std::max(text_width + 32, label_width + (edited ? 18 : 0) + (emoji_status ? 152 : 126));
  w = std::min(w, shape.wrap);
  // A quote or forward line widens a short bubble to 270, but never past the wrap.
  if (shape.quote > 0) w = std::max(w, std::min(shape.wrap, kMinQuotedWidth));
  return w;
}

std::optional<RowAction> bubble_click(const Post& post, const RowShape& shape, const BubbleBox& b,
                                      Vec2 at, bool playing) {
  // The tests run in order of precedence. The quote band comes first, so it wins over the copy
  // button where both cover the heights 28 to 34.
  if (post.reply && at.y >= b.top + 28 && at.y < b.top + 74)
    return mid_action(RowActionKind::ShowInChat, post.reply->mid);
  const bool in_copy_button =
      at.x >= b.right - 39 && at.x <= b.right - 5 && at.y >= b.top + 2 && at.y <= b.top + 34;
  const bool in_caption = shape.caption && at.y >= b.text_top + shape.preview + 85;
  // A post without a file is copied by a click anywhere else in the bubble.
  if (!post.file || in_copy_button || in_caption) return copy_action(post.text);
  if (playing && at.x >= b.right - 101 && at.x <= b.right - 54 && at.y >= b.text_top + 56 &&
      at.y <= b.text_top + 79)
    return speed_action();
  // For a voice message, all but the right 51 opens the file; for a picture, the preview area
  // does. Clicks on the rest of the bubble save it.
  if ((post.voice_ms && at.x < b.right - 51) ||
      (!post.voice_ms && shape.preview > 0 && at.y < b.text_top + shape.preview + 32))
    return file_action(RowActionKind::OpenFile, *post.file, post.voice_ms);
  return file_action(RowActionKind::SaveFile, *post.file);
}

std::string post_time_text(std::int64_t time_ms, const char* format) {
  // Outside the years 1..9999 no calendar date is shown.
  constexpr std::int64_t kLimitSeconds = 253402300799;
  // Rounds down for negative times too: -1 ms gives second -1, while -1000 ms gives -1 without a
  // further step.
  const std::int64_t seconds = time_ms / 1000 - (time_ms % 1000 < 0 ? 1 : 0);
  if (seconds < -62135596800 || seconds > kLimitSeconds) return {};
  const std::time_t t = std::time_t(seconds);
  std::tm tm{};
  // The time is shown in the local time zone; a failed conversion yields an empty string, like a
  // date out of range.
  if (!localtime_r(&t, &tm)) return {};
  char out[32];
  // strftime returns 0 when the result does not fit into 32 bytes, which also ends as an empty
  // string.
  const std::size_t n = std::strftime(out, sizeof out, format, &tm);
  return std::string(out, n);
}

std::string voice_duration_text(std::uint64_t ms) {
  // A started second counts in full: 1 ms reads "0:01" and 65000 ms "1:05". Minutes run on past
  // the hour, so 3600000 ms reads "60:00".
  const std::uint64_t s = ms / 1000 + (ms % 1000 ? 1 : 0);
  char out[32];
  std::snprintf(out, sizeof out, "%llu:%02llu", static_cast<unsigned long long>(s / 60),
                static_cast<unsigned long long>(s % 60));
  return out;
}

// [SECTION] the pass

RowPassStats message_row(GuiContext& ctx, RowContext& rc) {
  RowPassStats stats;
  const float W = rc.view.width();
  const float spacing = rc.compact ? 3 : 9;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // The visible part of the scroll area, from the first row's top.
  const ImRect clip = ImGui::GetCurrentWindow()->InnerClipRect;
  // Both bounds are relative to the first row's top, the same scale as y, so the loop can compare
  // them directly.
  const float visible_top = clip.Min.y - origin.y, visible_bottom = clip.Max.y - origin.y;
  float y = 0;
  bool first = true;
  RowPaint rp{ctx, rc, window_painter(ctx)};
  for (std::size_t index = 0; index < rc.posts.size(); ++index) {
    Post& post = *rc.posts[index];
    const RowShape shape = classify_row(post, W, rc.compact);
    float hide = 0;
    if (rc.hiding && rc.hiding->mid == post.mid) {
      // The start time was taken from the same frame clock when the menu entry was chosen.
      const double elapsed = frame_time(ctx) - rc.hiding->started;
      hide = rc.animation ? std::min(1.0f, float(elapsed / kAnimationSeconds)) : 1.0f;
      request_repaint(ctx);
      if (hide >= 1) {
        // A finished hide turns into the real action. Skipping the rest leaves the row without
        // height or spacing, and the choice is repeated each frame while the pending hide and the
        // post remain.
        choose_row_action(*rc.slot, mid_action(RowActionKind::HideLocally, post.mid));
        continue;
      }
    }
    // Rows out of view need their height too, so a stale cache costs a layout even there; a valid
    // one costs none.
    const float body = cached_body(ctx, post, shape, rc.font, stats);
    const ReactionGrid grid = reaction_grid(shape.wrap, post.reactions.size());
    const float H = row_height(shape, body, grid, rc.compact, hide);
    // Spacing goes before a row and not after it, so the list has none at either end.
    if (!first) y += spacing;
    first = false;
    const float top = y;
    y += H;
    // A row out of view takes its place from the cache and nothing else.
    if (top + H < visible_top || top > visible_bottom) continue;
    const Rect row = Rect::from_size({origin.x, origin.y + top}, {W - 14, H});
    // The cursor is moved to the row before its widgets are sensed; the position for the next row
    // comes from y, not from the cursor.
    ImGui::SetCursorScreenPos(ImVec2(row.left, row.top));
    paint_row(rp, post, shape, grid, row, index, hide, stats);
    // Drops the clip that a hiding row left in the shared painter, which would otherwise cut off
    // the next row.
    rp.p = window_painter(ctx);
  }
  // The content's extent for the scroll area.
  ImGui::SetCursorScreenPos(origin);
  // Items placed by hand do not reliably size the scroll area, so one blank item spans the full
  // height, rows out of view included. An empty list still takes 1.
  ImGui::Dummy(ImVec2(W - 14, std::max(y, 1.0f)));
  return stats;
}

}  // namespace lumeko
