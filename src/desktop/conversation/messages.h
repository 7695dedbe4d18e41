// The message list of the open chat: the area between the pane's upper and
// lower sections (wallpaper, the watched screen or the list), the rows drawn
// from the room's loaded posts with their cached heights, the one action a row
// or its context menu chooses per frame, and what the view does with it.
//
// Index of this header:
// - [SECTION] row actions and the frame's slot
// - [SECTION] row shapes: classification, heights, reactions, click zones
// - [SECTION] the list and its rows
// - [SECTION] context menu
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/state.h"
#include "gui/context.h"
#include "gui/geometry.h"
#include "records/post.h"
#include "session/state.h"

namespace lumeko {

// [SECTION] row actions and the frame's slot

enum class RowActionKind : std::uint8_t {
  NextVoiceSpeed = 0,
  AddToFavourites = 1,
  HideLocally = 2,
  Reply = 3,
  Forward = 4,
  ShowInChat = 5,
  MarkSeen = 6,
  React = 7,
  Edit = 8,
  DeleteForEveryone = 9,
  CopyText = 10,
  SaveFile = 11,
  OpenFile = 12,
};

// One action chosen at a message; only the fields of its kind are used.
struct RowAction {
  RowActionKind kind = RowActionKind::CopyText;
  std::string mid;                        // every kind but NextVoiceSpeed, CopyText, files
  std::optional<Quote> quote;             // Reply
  std::int64_t seq = 0;                   // MarkSeen
  std::uint64_t revision = 0;             // DeleteForEveryone
  std::optional<std::string> emoji;       // React: none opens the emoji choice
  std::string text;                       // CopyText
  std::optional<FileInfo> file;           // SaveFile, OpenFile
  std::optional<std::uint64_t> voice_ms;  // OpenFile
  bool operator==(const RowAction&) const = default;
};

// The actions by their payload.
RowAction mid_action(RowActionKind kind, std::string mid);  // favourites .. show, edit
RowAction reply_action(Quote quote);
RowAction mark_seen_action(std::int64_t seq, std::string mid);
RowAction react_action(std::optional<std::string> emoji, std::string mid);
RowAction delete_action(std::uint64_t revision, std::string mid);
RowAction copy_action(std::string text);
RowAction file_action(RowActionKind kind, FileInfo file,
                      std::optional<std::uint64_t> voice_ms = std::nullopt);
RowAction speed_action();

// Holds nothing or the one action of the frame.
using RowActionSlot = std::optional<RowAction>;

// A user action replaces whatever the slot holds (the last choice wins); a
// read mark goes only into an empty slot, so it never displaces one.
void choose_row_action(RowActionSlot& slot, RowAction action);
void offer_mark_seen(RowActionSlot& slot, std::int64_t seq, std::string mid);

// "Скрыть у меня" in progress: at most one per chat, kept in the GUI memory.
struct PendingHide {
  std::string mid;
  double started = 0;  // the GUI clock's frame time (seconds)
};
WidgetId pending_hide_id(const ChatTarget& chat);
std::optional<PendingHide> pending_hide(GuiContext& ctx, const ChatTarget& chat);
void set_pending_hide(GuiContext& ctx, const ChatTarget& chat, PendingHide hide);
void clear_pending_hide(GuiContext& ctx, const ChatTarget& chat);

// The voice message that plays now.
struct PlayingVoice {
  std::string file_id;
  float progress = 0;      // 0..1
  std::uint8_t speed = 0;  // 0 normal, 1 one and a half, 2 double
};

// Carries out the frame's action for the open chat (after the list is drawn).
void carry_out_row_action(DesktopState& desktop, GuiContext& ctx, const ChatTarget& chat,
                          const RowAction& action);

// The posts the list shows: the current channel's, not hidden here, matching
// the room's stored search query (lower-cased, in text, author or file name).
std::vector<Post*> visible_posts(Room& room, const Settings& settings);
// The read mark the view starts with when the room's newest post is hidden
// here (no row could report it).
std::optional<RowAction> hidden_newest_receipt(const Room& room, const Settings& settings);
// Receipts wait while a dialog is open, a call rings or the window is in the back.
bool receipts_allowed(const DesktopState& desktop, bool window_focused);

// Limits of the favourites list.
inline constexpr std::size_t kMaxBookmarks = 500;

// [SECTION] row shapes: classification, heights, reactions, click zones

struct RowShape {
  bool sticker = false;
  bool caption = false;  // a file message whose text is not its file name
  bool file = false;
  bool compact = false;  // the theme's compact flag for this row
  float preview = 0;     // P: 143 with an image preview
  float quote = 0;       // Q: 46 reply, 23 forward
  float wrap = 0;        // M: the text wrap limit
};
RowShape classify_row(const Post& post, float view_width, bool compact_theme);

// The body height for the laid-out text height (unused for stickers and file
// messages without caption, which need no layout).
float body_height(const RowShape& shape, float layout_height);
bool row_needs_layout(const RowShape& shape);

struct ReactionGrid {
  std::size_t per_row = 1;
  std::size_t rows = 0;
  float height = 0;  // R
};
ReactionGrid reaction_grid(float wrap, std::size_t keys);
// Chip i of n under a bubble from `left` to `right` whose bottom is `bottom`.
Rect reaction_chip_rect(const ReactionGrid& grid, std::size_t i, std::size_t n, float left,
                        float right, float bottom, bool own);

// The allocated row height, shrunk by the hide fade t_h (0..1).
float row_height(const RowShape& shape, float body, const ReactionGrid& reactions,
                 bool compact_theme, float hide);

// The bubble's width from the text layout width and the author label width.
float bubble_width(const RowShape& shape, float text_width, float label_width, bool edited,
                   bool emoji_status);

// A bubble in list coordinates.
struct BubbleBox {
  float left = 0, right = 0, top = 0, text_top = 0, bottom = 0;
};
// What a primary click at `pointer` inside the bubble chooses; `playing` is
// whether this file's voice message plays now.
std::optional<RowAction> bubble_click(const Post& post, const RowShape& shape, const BubbleBox& box,
                                      Vec2 pointer, bool playing);

// "%H:%M" and "%d.%m.%Y %H:%M" in local time; empty for a time that is not a date.
std::string post_time_text(std::int64_t time_ms, const char* format);
// "0:07", "1:30": whole seconds rounded up.
std::string voice_duration_text(std::uint64_t ms);

// [SECTION] the list and its rows

struct RowContext {
  std::vector<Post*> posts;  // visible, oldest first
  Rect view;                 // the list area
  float font = 16;
  bool compact = false;
  bool animation = true;
  float bubble_opacity = 96;
  std::optional<PendingHide> hiding;
  RowActionSlot* slot = nullptr;
  std::string own_name;
  Room* room = nullptr;
  ChatTarget chat;
  std::optional<PlayingVoice> playing;
  bool sharp_previews = false;
  SessionState* session = nullptr;
  // Thumbnails of image attachments; none: the post's own preview only.
  ThumbnailCache* thumbnails = nullptr;
  const ThumbnailFetch* fetch_thumbnail = nullptr;
};

// What one pass of the rows did: text layouts made to fill the row cache,
// layouts made to paint, rows painted.
struct RowPassStats {
  std::size_t cache_layouts = 0;
  std::size_t paint_layouts = 0;
  std::size_t painted = 0;
};

// Draws the rows from the current layout position of the scroll area; rows
// outside its visible part are placed from their cached height only.
RowPassStats message_row(GuiContext& ctx, RowContext& context);

// The message area from `top` (the end of the upper sections) to `bottom` (the
// top of the lower sections): wallpaper, the watched screen or the message list.
void conversation_message_area(DesktopState& desktop, GuiContext& ctx, Rect pane,
                               const ChatTarget& chat, float top, float bottom);
// The same, telling what the rows did (benchmarks and tests).
RowPassStats message_area_pass(DesktopState& desktop, GuiContext& ctx, Rect pane,
                               const ChatTarget& chat, float top, float bottom);

// [SECTION] context menu

struct MenuEntry {
  std::string_view icon;
  std::string_view label;
  std::optional<RowAction> action;  // none: "Скрыть у меня"
};
// The entries a post offers, in order.
std::vector<MenuEntry> message_menu_entries(const Post& post, bool own, const Room& room);
// One frame of the open menu; a chosen entry writes its action or starts the
// hide and closes the menu.
void message_menu(GuiContext& ctx, const Post& post, RowActionSlot& slot, const Room& room,
                  bool own, const ChatTarget& chat);
// A 217 x 36 menu row; true when clicked (or activated from the keyboard).
bool menu_row(GuiContext& ctx, std::string_view icon, std::string_view label);

}  // namespace lumeko
