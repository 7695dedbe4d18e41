// The incoming-call card: while a call offer waits and no dialog is open, a
// modal card over everything with the caller, a hint about the microphone
// and the answer and decline buttons. Answering opens the call's chat and
// joins; the decline button, a click on the backdrop and Escape decline.
#pragma once

#include <string>

#include "desktop/state.h"
#include "gui/context.h"
#include "gui/geometry.h"

namespace lumeko {

void incoming_call(DesktopState& desktop, GuiContext& ctx, Rect desktop_rect);

// The caller's display name in the offer's room, else the user name.
std::string caller_display_name(const SessionState& session, const ChatTarget& offer);
// The line under the name: the muted microphone wins over push-to-talk.
std::string incoming_call_hint(bool muted, const Sound& sound);

// What the user did with the card this frame.
enum class CallChoice : std::uint8_t { none, answer, decline };
// Carries out the choice for the pending offer.
void act_on_call(DesktopState& desktop, CallChoice choice);

// The card's modal.
inline constexpr float kRingRadius = 26;
inline constexpr std::uint8_t kRingBackdropAlpha = 172;
inline constexpr double kRingRedraw = 0.040;  // seconds, while animations are on

}  // namespace lumeko
