// The favourites dialog: the messages saved on this computer, newest first,
// each of which jumps to its post, saves its file or is removed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "desktop/state.h"
#include "gui/context.h"
#include "gui/geometry.h"

namespace lumeko {

inline constexpr std::string_view kFavouritesEmptyText =
    "Сохраняйте сообщения через правую кнопку мыши";
inline constexpr std::string_view kChannelGoneText = "Канал недоступен";
inline constexpr std::string_view kNoAccessText = "Нет доступа";

// What a row asked for this frame (at most one action a frame).
struct ShowInChat {
  ChatTarget chat;
  std::string mid;
  std::uint64_t channel = 0;
};
struct SaveFavouriteFile {
  ChatTarget chat;
  FileInfo file;
};
struct RemoveFavourite {
  std::size_t index = 0;
};
using FavouriteAction = std::variant<ShowInChat, SaveFavouriteFile, RemoveFavourite>;

// The room-map key of a bookmark's room, if the user still has it.
const ChatTarget* favourite_chat(const SessionState& session, const Bookmark& bookmark);

// Carries out a row's action; true when the dialog is to close.
bool apply_favourite_action(DesktopState& desktop, FavouriteAction action);

// The body of the favourites dialog; true when it is to close.
bool favourites_dialog(DesktopState& desktop, GuiContext& ctx, Rect body);

}  // namespace lumeko
