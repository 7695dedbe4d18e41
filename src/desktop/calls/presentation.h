// The screen-share strip of the conversation view and the operations around
// the desktop's one screen share: starting it for the open chat's call,
// ending it, painting the watched screen and its viewer window, and ending a
// share whose task stopped or whose call went away.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/state.h"
#include "gui/context.h"
#include "gui/geometry.h"

namespace lumeko {

// The strip takes this much below the call strip while it shows.
inline constexpr float kShareStripHeight = 56;

// Why `start_room_share` did nothing; `started` when the share runs.
enum class ShareStart : std::uint8_t {
  started,
  not_in_call,
  share_exists,
  someone_presents,
  no_presenter,
  no_room,
  no_task,
};

// Presents the monitor chosen in the screen picker (`present`), or watches
// the room's presenter; sound 12 when it starts.
ShareStart start_room_share(DesktopState& desktop, const ChatTarget& chat, bool present,
                            GuiContext& ctx);
// Ends the share, whichever kind, lifts the overlay's capture exclusion and
// clears the screen-sharing flag. No sound.
void end_screen_share(DesktopState& desktop);

// True while a watched share exists (the caller leaves the rectangle to it);
// paints the watched screen when the share's expanded flag equals `in_window`.
bool paint_share_video(DesktopState& desktop, GuiContext& ctx, const Rect& r, bool in_window);

// The strip at the running top y; the height it took (56 or 0).
float screen_share_strip(DesktopState& desktop, GuiContext& ctx, Rect pane, const ChatTarget& chat,
                         float y);

// The strip's label texts.
std::string presenting_text(const ScreenShare& share);
inline constexpr std::string_view kWatchingSuffix = " показывает экран";

// Once per frame: ends a share that no longer belongs to the open chat's call
// or to the room's presenter, polls the rest, and ends one whose task stopped
// with its final text (or "Демонстрация завершена") in the status toast.
void settle_screen_share(DesktopState& desktop, bool video_visible);
inline constexpr std::string_view kShareEndedText = "Демонстрация завершена";
inline constexpr std::string_view kShareBrokenText = "Передача прервана";
// How long a watched stream that closed waits for the room to stop naming its
// presenter before the closing counts as a lost connection.
inline constexpr std::chrono::milliseconds kStreamCloseGrace{2000};

// The viewer of an expanded watched screen share.
void screen_share_window(DesktopState& desktop, GuiContext& ctx);
// The viewer window's body in `area`: the video, and the header with the
// title and its three buttons while the pointer is active or near the top.
void screen_share_viewer(DesktopState& desktop, GuiContext& ctx, const Rect& area);
inline constexpr std::string_view kViewerTitle = "Демонстрация экрана";
inline constexpr float kViewerTopBand = 52;           // points: the pointer keeps the header here
inline constexpr double kViewerControlsDelay = 2.4;   // seconds after the last activity
inline constexpr double kViewerControlsRedraw = 0.3;  // seconds between redraws while shown
inline constexpr float kViewerHeaderDrop = 43;        // points the picture moves down

// The largest 16:9 rectangle centred in r.
Rect fit_16_9(const Rect& r);

}  // namespace lumeko
