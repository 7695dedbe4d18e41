// The signed-in desktop's per-frame root: it polls the session and draws the
// screens, runs the reduced step of a hidden or minimised window, the status
// toast and the frame's keyboard shortcuts. Only the frame object includes it;
// the pages read the state of desktop/state.h.
//
// Index of this header:
// - [SECTION] frame
// - [SECTION] shortcuts
// - [SECTION] status toast
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "desktop/state.h"
#include "gui/context.h"
#include "gui/geometry.h"

namespace lumeko {

// [SECTION] frame

// Every visible frame while signed in; true when the desktop must be left
// (the session ended, or the user logged out and {"t":"logout"} was queued).
bool desktop_entry(DesktopState& desktop, GuiContext& ctx, Rect rect);
bool desktop_root(DesktopState& desktop, GuiContext& ctx, Rect rect);

// The frame update's step while the window is hidden or minimised: true when
// the window must show again (a call rings) or the session ended.
bool desktop_background_step(DesktopState& desktop, GuiContext& ctx);
// Once when the window hides to the tray.
void pause_desktop_media(DesktopState& desktop);
void apply_desktop_theme(DesktopState& desktop, GuiContext& ctx);

// A recording becomes the attachment at this length (milliseconds).
inline constexpr std::int64_t kMaxRecordingMs = 120000;
// The main area slides in for this long after a page switch (seconds).
inline constexpr double kPageSlideSeconds = 0.24;
// The talking-while-muted hint shows for this long after the capture said so.
inline constexpr double kMutedHintSeconds = 1.8;

// [SECTION] shortcuts
// From SDL key codes through the window's key table to the toolkit's keys;
// each consumes its key press.

enum class Shortcut : std::uint8_t {
  tour,
  whats_new,
  chat_search,
  page_search,
  toggle_mic,
  leave_call
};

struct ShortcutKey {
  Shortcut shortcut;
  int key;  // ImGuiKey
  bool ctrl = false, shift = false;
};
// F1, F2, Ctrl+K, Ctrl+F, Ctrl+Shift+M, Ctrl+Shift+H.
std::span<const ShortcutKey> shortcut_keys();

// No dialog is open, no call rings, and the shortcut's own condition holds.
bool shortcut_allowed(const DesktopState& desktop, Shortcut shortcut);
// What the shortcut does; keyboard focus goes through the two widget ids.
void run_shortcut(DesktopState& desktop, GuiContext& ctx, Shortcut shortcut);

// The push-to-talk key of a `ptt_key` text: "F8", "F9", "F10"; anything else is V.
int push_to_talk_key(std::string_view ptt_key);

// [SECTION] status toast

inline constexpr double kToastSeconds = 2.4, kToastFadeSeconds = 0.18;

struct ToastLook {
  bool visible = false;
  float opacity = 0;
  // Seconds from now until the next frame the toast needs; 0: the next frame.
  std::optional<double> redraw_after;
};
ToastLook toast_look(const StatusToast& toast, Instant now, bool animation);

}  // namespace lumeko
