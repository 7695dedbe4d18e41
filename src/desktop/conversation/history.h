// How the conversation view moves through a room's history: the channel tabs
// of a group, the in-page search with its gallery filter, and the paging row.
// None of them keeps posts: each choice resets the view state and asks the
// server for one page.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/state.h"
#include "gui/context.h"
#include "gui/geometry.h"

namespace lumeko {

// The gallery tabs; a tab's index is sent as "gallery".
inline constexpr std::array<std::string_view, 5> kGalleryTabs = {"Все", "Фото", "Файлы", "Ссылки",
                                                                 "Голосовые"};
// The search text keeps this many characters after each edit.
inline constexpr std::size_t kPageQueryChars = 100;
// A search is sent this long after the last edit (milliseconds), and the view
// asks for a frame at least this often while one waits (seconds).
inline constexpr std::int64_t kSearchPauseMs = 330;
inline constexpr double kSearchPollSeconds = 0.065;

inline constexpr float kChannelRowHeight = 53;
inline constexpr float kSearchRowHeight = 60, kGalleryTabsHeight = 34;
inline constexpr float kLoadingRowHeight = 34, kPagingRowHeight = 39;

// What the server is asked for: the search text trimmed of white space at both
// ends and then of leading "@" characters.
std::string history_query_text(std::string_view page_query);

// Gallery off, gallery tab 0, no search text, no pending edit.
void reset_view_state(DesktopState& desktop);

// One history request of the open chat with the search text of the view;
// `mode` is "before", "after" or empty. False when nothing was queued (the
// session's notice then says so).
bool request_page(DesktopState& desktop, const ChatTarget& chat, bool files, std::string_view mode,
                  std::uint8_t gallery);

// Closes the search and the gallery, resets the view state and asks for the
// newest page (the clear button, "К последним" and the header's search toggle).
void close_search(DesktopState& desktop, const ChatTarget& chat);
// After a send that left an older view on screen: resets the view state and
// asks for the newest page; the search row stays as it is.
void jump_to_latest(DesktopState& desktop, const ChatTarget& chat);

// Picks channel n: a different channel empties the loaded posts, the reply
// target and the pending draft attachment (the picked-file queue too, unless
// a transfer runs); every pick moves the focus to the composer. True when the
// channel changed.
bool pick_channel(DesktopState& desktop, Room& room, std::uint64_t n);

// The rows at the running top y; each returns the height it took.
float channel_row(DesktopState& desktop, GuiContext& ctx, Rect pane, const ChatTarget& chat,
                  float y);
float search_row(DesktopState& desktop, GuiContext& ctx, Rect pane, const ChatTarget& chat,
                 float y);
float paging_row(DesktopState& desktop, GuiContext& ctx, Rect pane, const ChatTarget& chat,
                 float y);

}  // namespace lumeko
