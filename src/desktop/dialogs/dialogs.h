// The dialogs window that frames every modal dialog of the desktop (what
// opening and closing one does is the state's, desktop/state.h). The
// incoming-call card's caption painter is the kit's (kit/controls.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/state.h"
#include "gui/context.h"
#include "gui/geometry.h"

namespace lumeko {

// [SECTION] dialog kinds

// The title of a kind; kind 7 and 11 depend on the desktop (open chat, reaction target).
std::string dialog_title(const DesktopState& desktop, DialogKind kind);
// The content area of a kind on a GUI screen of W by H points.
Vec2 dialog_content_size(const DesktopState& desktop, DialogKind kind, Vec2 screen);

// How a dialog was asked to close; every route runs the same close rules.
enum class CloseRoute : std::uint8_t { body, close_button, backdrop, escape };

// [SECTION] the window

// Draws the open dialog in its modal for one frame (neither none nor 3) and
// applies the close rules when it closes; true when it closed this frame.
bool dialogs_window(DesktopState& desktop, GuiContext& ctx);
// Drops the modal when the dialog ended outside the window (a chat switch).
void settle_dialog_modal(const DesktopState& desktop, GuiContext& ctx);

// The modal's frame.
inline constexpr float kDialogMargin = 24, kDialogRadius = 20;
inline constexpr double kDialogFadeSeconds = 0.14;
inline constexpr std::uint8_t kDialogBackdropAlpha = 180;
// The content opacity `seconds` after the dialog opened.
float dialog_opacity(double seconds, bool animation);

// [SECTION] dialog bodies drawn here

// Kind 10: the pending friend or chat request, answered with "Принять".
// True when the body asks to close.
bool friend_request_body(DesktopState& desktop, GuiContext& ctx, Rect content);

}  // namespace lumeko
