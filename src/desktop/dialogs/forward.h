// The forward dialog: every channel of every chat of the account as a
// destination, filtered by a search text; a click re-seals the message's text
// for the members of the destination room and sends one "forward" request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/state.h"
#include "gui/context.h"
#include "gui/geometry.h"

namespace lumeko {

inline constexpr std::string_view kForwardSourceGoneText = "Исходное сообщение недоступно";
inline constexpr std::string_view kNoDestinationsText = "Чаты не найдены";

// One chat and one channel of its room.
struct ForwardDestination {
  ChatTarget chat;
  std::uint64_t channel = 0;
  std::string label;  // "@name", or "@group   /   #channel"
};

// The search text trimmed and lower-cased.
std::string forward_query(std::string_view input);
// The destinations whose lower-cased label holds the query, in the order of
// the chat list and then of the channels; a room without channels gives none.
std::vector<ForwardDestination> forward_destinations(const SessionState& session,
                                                     std::string_view query);

enum class ForwardResult : std::uint8_t { sent, source_gone, failed };
// Seals the source post's text for the destination and queues the request;
// the notice text says why when it did not go (a queue that refuses says
// nothing). A channel that the destination room no longer has is refused.
ForwardResult forward_to(DesktopState& desktop, const ForwardDestination& dest);

// The body of kind 14 below the header; true when it is to close.
bool forward_dialog(DesktopState& desktop, GuiContext& ctx, Rect body);

}  // namespace lumeko
