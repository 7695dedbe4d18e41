// The sidebar at the desktop's left: the rail with its tabs and settings
// buttons, the list panel with its header, search, filters and folders, the
// chat list and its rows, the call panel, the own profile card and the
// draggable width; the chat rows' context menu. The rules every frame applies
// (width, list filter, counters, previews, folder choices) are free functions
// here so that they can be checked without a window.
//
// Index of this header:
// - [SECTION] width
// - [SECTION] tabs
// - [SECTION] chat list
// - [SECTION] chat context menu
// - [SECTION] drawing
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/screens.h"
#include "desktop/state.h"
#include "gui/context.h"
#include "gui/geometry.h"

namespace lumeko {

// [SECTION] width

inline constexpr float kRailWidth = 72;         // points
inline constexpr float kSidebarMinWidth = 288;  // points
inline constexpr float kSidebarMaxWidth = 470;  // points, on a wide desktop
inline constexpr float kMainAreaReserve = 536;  // points the main area keeps
inline constexpr float kDefaultShare = 0.3f;    // of the desktop width
inline constexpr float kDefaultMinWidth = 312;  // points
inline constexpr float kDefaultMaxWidth = 390;  // points

struct SidebarWidth {
  float default_width = 0;
  float maximum = 0;
  float width = 0;  // s
};
// The sidebar's width in a desktop `desktop_width` points wide; a stored
// width that is not a finite number counts as none.
SidebarWidth sidebar_width_rule(float desktop_width, std::optional<float> stored);
// The stored width while the handle is dragged to `pointer_x`.
float dragged_sidebar_width(float pointer_x, const SidebarWidth& rule);

// [SECTION] tabs

enum class SidebarTab : std::uint8_t { direct = 0, groups = 1, friends = 2 };
SidebarTab selected_tab(const DesktopState& desktop);
// A click on a tab (the selected one too): the tab's page, filters emptied,
// the slide-in restarted, the open chat closed for the chat tabs, sound 6.
void select_tab(DesktopState& desktop, SidebarTab tab);
// The tab's dot: a friend request waits, or a room of the tab's kind is
// unread or marked.
bool tab_has_dot(const SessionState& session, SidebarTab tab);

// [SECTION] chat list

// Whether the chat at this index of the session's chat list is listed. A chat
// whose room is missing from the room map is not.
bool chat_list_filter(const DesktopState& desktop, std::size_t index);
// The indices that pass, in chat-list order.
std::vector<std::size_t> shown_chats(const DesktopState& desktop);
// The line of an empty chat list.
std::string_view empty_list_text(const DesktopState& desktop);

// The folder names that `folders` gives to the chats of the tab's kind.
std::set<std::string> tab_folders(const SessionState& session, bool groups);
// A chosen folder that no chat of the tab uses any more is dropped.
void prune_folder_filter(DesktopState& desktop);

std::uint64_t count_marked_rooms(const KeyedMap<ChatTarget, Room>& rooms,
                                 const std::set<std::string>& marked);
std::uint64_t count_marked_rooms_of_kind(const KeyedMap<ChatTarget, Room>& rooms,
                                         const std::set<std::string>& marked, bool groups);
// "Непрочитанные · n", or the plain word when n is 0.
std::string unread_segment_label(std::uint64_t n);

// "Группа", "Владелец", "В сети" or "Не в сети".
std::string_view presence_line(const SessionState& session, const ChatTarget& chat);
// "%H:%M" for a message of today's local date, else "%d.%m"; `now` is the
// wall clock (seconds since the epoch).
std::string format_post_time(std::int64_t time_ms, std::time_t now);
struct ChatPreview {
  std::string text;
  std::optional<std::string> time;
};
ChatPreview chat_preview(const SessionState& session, const ChatTarget& chat, std::time_t now);

// [SECTION] chat context menu

inline constexpr std::string_view kNoFolder = "Без папки";
// The built-in folders and every folder in use, each once, in byte order.
std::vector<std::string> folder_choices(const Settings& settings);
// The menu's actions; each saves the settings (a failed save leaves the
// session's notice).
void restore_hidden_posts(SessionState& session);
void toggle_marked(SessionState& session, const std::string& room);
// An empty folder removes the chat's entry.
void set_chat_folder(SessionState& session, const std::string& room, const std::string& folder);
void toggle_silent(SessionState& session, const std::string& room);
// {"t":"block","name","on"}; a request that cannot be queued leaves
// "Не удалось отправить запрос" as the session's notice.
void send_block(SessionState& session, const std::string& name, bool on);

// Draws the open context menu of one chat for this frame and carries out the
// chosen entry; the caller is inside the toolkit's popup.
void chat_context_menu(GuiContext& ctx, SessionState& session, const ChatTarget& chat);

// [SECTION] drawing

struct SidebarLayout {
  float width = 0;             // s
  Rect main;                   // what is left for the main area
  std::size_t rows_built = 0;  // chat rows built this frame (the visible ones)
};
// Draws the sidebar and the desktop's backdrop into the desktop rectangle.
SidebarLayout sidebar(DesktopState& desktop, GuiContext& ctx, Rect desktop_rect);

// Rows of the shown list from `first` up to `end`, one under the other.
void chat_list_rows(DesktopState& desktop, GuiContext& ctx, const std::vector<std::size_t>& shown,
                    std::size_t first, std::size_t end);
// The popup of the folder selector: "Все папки" and one entry per name.
void folder_filter_popup(std::string& selected, std::set<std::string> names);

// The speaking ring or the mute badge around an avatar.
void paint_voice_ring(GuiContext& ctx, Vec2 center, float radius, bool muted, bool speaking,
                      WidgetId id);

}  // namespace lumeko
