// The tray: an icon in the system tray with its popup menu, the balloon of new
// messages, the overlay hotkey, the hand-over from a second program start and the
// wake-ups that keep frames coming while the main window is hidden.
//
// Nothing here acts on the application: user actions become one pending
// TrayCommand that the next frame takes, and the tray only makes sure that such a
// frame happens soon. Everything runs on the UI thread except wake_ui().
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/gui/tray_input.h"

namespace lumeko {

class GuiContext;
namespace os {
class X11Tray;
}

enum class TrayCommand : std::uint8_t {
  open = 0,           // open the main window
  check_updates = 1,  // the frame also opens the updates window
  toggle_mic = 2,
  toggle_overlay = 3,
  open_last_chat = 4,  // the chat of the last message notification
  quit = 5,
  none = 255,
};

// What the popup shows; written by set_tray_status and update_tray_icon.
struct TrayStatus {
  std::uint64_t unread = 0;
  std::uint8_t overlay_row = 2;  // 0 overlay hidden, 1 shown, 2 no overlay row
  bool muted = false;
  bool animate = false;
  bool in_call = false;
  friend bool operator==(const TrayStatus&, const TrayStatus&) = default;
};

// The shell's main window as the tray sees it. post_paint and request_redraw may
// be called from any thread.
struct MainWindowLink {
  std::function<void()> show_and_raise;  // show normally and bring to the front
  std::function<void()> post_paint;      // make the event loop run one frame
  std::function<void()> request_redraw;  // ask the GUI context for a redraw
};

using TrayClock = std::chrono::steady_clock;

// The two background wake timers: a slow one (150 ms in a call, else 2000 ms)
// and a fast one of 40 ms that runs out after four ticks.
struct WakeTimers {
  std::optional<TrayClock::time_point> slow_due;
  std::optional<TrayClock::time_point> fast_due;
  std::chrono::milliseconds slow_period{2000};
  std::uint8_t countdown = 0;
};

void wake_timers_start(WakeTimers& t, TrayClock::time_point now, bool fast);
void wake_timers_stop(WakeTimers& t);
std::optional<TrayClock::time_point> wake_timers_next(const WakeTimers& t);
// Runs the ticks due by `now`; returns how many paint messages they post.
int wake_timers_fire(WakeTimers& t, TrayClock::time_point now);

struct TrayPopup;
struct CustomTrayIcon {
  std::uint32_t accent = 0, sidebar = 0;  // packed RGBA of the colours it was made for
  os::IconPicture picture;
};

struct TrayState {
  std::shared_ptr<MainWindowLink> main_window;
  TrayCommand pending = TrayCommand::none;
  bool available = false;  // the icon was docked into a tray
  bool hotkey_registered = false;
  std::uint8_t in_call = 0;
  TrayStatus status;
  std::unique_ptr<TrayPopup> popup;
  std::optional<CustomTrayIcon> custom_icon;
  WakeTimers wake;
  std::optional<TrayClock::time_point> popup_timer_due;  // 16 ms while the popup animates
  os::IconPicture standard_icon;
  GuiContext* gui = nullptr;            // the main GUI context; the popup needs it
  std::unique_ptr<os::X11Tray> window;  // the tray window; null when there is none

  TrayState();
  ~TrayState();
  TrayState(TrayState&&) noexcept;
  TrayState& operator=(TrayState&&) noexcept;
};

// Creates the tray window and docks the icon. Without a display or when the
// window cannot be made, the state has no window and tray_available() is false.
// `display` and `bus` name the X display and the D-Bus bus; empty: the session's.
TrayState create_tray_icon(std::shared_ptr<MainWindowLink> main_window, GuiContext* gui,
                           os::IconPicture standard_icon, const std::string& display = {},
                           const std::string& bus = {});

// At program start: when a running copy owns the tray on the display and was
// asked to show its window, true (this start should end at once).
bool hand_over_to_running_copy(const std::string& display = {});

void post_tray_command(TrayState& tray, TrayCommand command);
TrayCommand take_tray_command(TrayState& tray);
bool tray_available(const TrayState& tray);

// Any thread: paints the hidden main window, or asks the GUI for a redraw.
void wake_ui(const MainWindowLink& link);

void set_background_wake(TrayState& tray, bool on, bool fast,
                         TrayClock::time_point now = TrayClock::now());
void set_tray_status(TrayState& tray, std::uint8_t in_call, std::uint64_t unread, bool balloon);
void set_overlay_hotkey(TrayState& tray, bool on);
void remove_tray(TrayState& tray);

// The tooltip for a number of chats with unread messages.
std::string tray_tooltip(std::uint64_t unread);

// Handles one input of the tray window.
void handle_tray_input(TrayState& tray, const os::TrayInputEvent& event,
                       TrayClock::time_point now = TrayClock::now());
// Reads the tray window's input and runs the timers that are due.
void tray_poll(TrayState& tray, TrayClock::time_point now = TrayClock::now());
// When tray_poll next has timer work; none while no timer runs.
std::optional<TrayClock::time_point> tray_next_deadline(const TrayState& tray);
// What the event loop waits on besides its own events: the tray window's X
// connection and the notification bus. When one is readable, or the deadline
// has come, it calls tray_poll.
std::vector<int> tray_wait_fds(const TrayState& tray);

}  // namespace lumeko
