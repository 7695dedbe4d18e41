/*
 * Turns tray input into a single pending command and makes sure a frame soon comes to take it.
 * tray_poll drives it all: it reads the window's events, fires the wake timers and presents the
 * popup's next animation frame, while tray_next_deadline tells the loop when to call again. While
 * background wake is on, wake_target publishes the main window's link to other threads; the rest
 * of the state belongs to the UI thread. Many functions do little or nothing when the tray has no
 * window.
 */
#include "tray/tray.h"

#include <atomic>

#include "tray/platform/popup.h"
// The X11 headers come last: their macros (None, Status) clash with other names.
#include "os/gui/single_instance.h"
#include "os/gui/x11_display.h"
#include "os/gui/x11_tray.h"

namespace lumeko {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kFastTick{40};
constexpr milliseconds kSlowInCall{150};
constexpr milliseconds kSlowIdle{2000};
constexpr std::uint8_t kFastTicks = 4;

// The main window while it is hidden in the tray, read by any thread.
std::atomic<const MainWindowLink*> wake_target{nullptr};

// The link is null once remove_tray has run, and its callbacks may be unset, so both are tested
// before the call.
void post_paint(const TrayState& tray) {
  if (tray.main_window && tray.main_window->post_paint) tray.main_window->post_paint();
}

void request_redraw(const TrayState& tray) {
  if (tray.main_window && tray.main_window->request_redraw) tray.main_window->request_redraw();
}

// An icon click, a show request or a tray that could not take the icon back.
void open_main_window(TrayState& tray) {
  // The command is stored before a frame is asked for, so that the frame finds it.
  tray.pending = TrayCommand::open;
  if (tray.main_window) {
    if (tray.main_window->show_and_raise) tray.main_window->show_and_raise();
    post_paint(tray);
  }
  request_redraw(tray);
}

// The next due time of a periodic timer after a tick at `due` handled at `now`:
// one period on, or one period from now when the loop fell behind.
TrayClock::time_point next_due(TrayClock::time_point due, TrayClock::time_point now,
                               milliseconds period) {
  // With a due time of 1000 ms and a period of 40, a tick handled at 1010 gives 1040, which keeps
  // the rhythm. Handled at 1100 it gives 1140, so missed ticks are dropped instead of fired in a
  // burst.
  const TrayClock::time_point next = due + period;
  return next > now ? next : now + period;
}

// Docks the standard icon again; dropping custom_icon makes the next update_tray_icon send the
// tinted one. If docking fails, the main window is opened, since a hidden one could no longer be
// reached through the icon. The caller checks that there is a window.
void redock(TrayState& tray) {
  hide_tray_popup(tray);
  tray.available = tray.window->dock(tray.standard_icon);
  tray.custom_icon.reset();
  if (!tray.available) open_main_window(tray);
}

}  // namespace

// These members are defined here because the header only declares TrayPopup and X11Tray, and
// unique_ptr needs the complete types to delete them.
TrayState::TrayState() = default;
TrayState::~TrayState() {
  // A tray dropped without remove_tray must not leave workers a window to post to.
  const MainWindowLink* mine = main_window.get();
  // The exchange clears the target only if it is still this tray's link, so dropping one tray
  // leaves a target set by another alone.
  if (mine != nullptr) wake_target.compare_exchange_strong(mine, nullptr);
}
TrayState::TrayState(TrayState&&) noexcept = default;
TrayState& TrayState::operator=(TrayState&&) noexcept = default;

// Starting again while the timers run restarts both, with all four fast ticks ahead.
void wake_timers_start(WakeTimers& t, TrayClock::time_point now, bool fast) {
  t.countdown = kFastTicks;
  t.fast_due = now + kFastTick;
  t.slow_period = fast ? kSlowInCall : kSlowIdle;
  t.slow_due = now + t.slow_period;
}

void wake_timers_stop(WakeTimers& t) {
  t.fast_due.reset();
  t.slow_due.reset();
}

std::optional<TrayClock::time_point> wake_timers_next(const WakeTimers& t) {
  // An empty optional compares as less than any time, so min may be used only when both timers
  // run.
  if (t.fast_due && t.slow_due) return std::min(*t.fast_due, *t.slow_due);
  return t.fast_due ? t.fast_due : t.slow_due;
}

// Each timer ticks at most once per call however late it is, so the result is 0, 1 or 2.
int wake_timers_fire(WakeTimers& t, TrayClock::time_point now) {
  int paints = 0;
  if (t.fast_due && *t.fast_due <= now) {
    const std::uint8_t before = t.countdown;
    if (t.countdown > 0) --t.countdown;
    // Started at 4, the countdown is 1 before the fourth tick, which still paints and then ends
    // the timer, 160 ms after the start if the loop keeps up.
    if (before <= 1) {
      t.fast_due.reset();
    } else {
      t.fast_due = next_due(*t.fast_due, now, kFastTick);
    }
    ++paints;
  }
  if (t.slow_due && *t.slow_due <= now) {
    t.slow_due = next_due(*t.slow_due, now, t.slow_period);
    ++paints;
  }
  return paints;
}

TrayState create_tray_icon(std::shared_ptr<MainWindowLink> main_window, GuiContext* gui,
                           os::IconPicture standard_icon, const std::string& display,
                           const std::string& bus) {
  TrayState tray;
  tray.main_window = std::move(main_window);
  tray.gui = gui;
  tray.standard_icon = std::move(standard_icon);
  tray.window = os::X11Tray::open(display, bus);
  // The state is returned even without a window, with available still false.
  if (!tray.window) return tray;
  tray.window->claim_instance();
  tray.available = tray.window->dock(tray.standard_icon);
  return tray;
}

// A display that can't be opened, or any answer but handed_over, gives false, and the program
// start goes on.
bool hand_over_to_running_copy(const std::string& display) {
  os::DisplayPtr d = os::open_display(display);
  return d && os::hand_over_to_running(d.get()) == os::HandOver::handed_over;
}

// There is one slot: a new command replaces one that no frame has taken yet.
void post_tray_command(TrayState& tray, TrayCommand command) {
  tray.pending = command;
  if (tray.main_window) {
    // The microphone and overlay toggles and quit leave the window where it is; the other commands
    // bring it forward.
    const bool raises = command != TrayCommand::toggle_mic &&
                        command != TrayCommand::toggle_overlay && command != TrayCommand::quit;
    if (raises && tray.main_window->show_and_raise) tray.main_window->show_and_raise();
    post_paint(tray);
  }
  request_redraw(tray);
}

TrayCommand take_tray_command(TrayState& tray) {
  // Reading also clears the slot, so a command is acted on once.
  const TrayCommand c = tray.pending;
  tray.pending = TrayCommand::none;
  return c;
}

bool tray_available(const TrayState& tray) {
  return tray.available;
}

void wake_ui(const MainWindowLink& link) {
  // The acquire load pairs with the release stores in set_background_wake and remove_tray. The
  // pointer doesn't own the link; the tray's shared_ptr keeps it alive.
  const MainWindowLink* target = wake_target.load(std::memory_order_acquire);
  if (target != nullptr && target->post_paint) {
    target->post_paint();
  } else if (link.request_redraw) {
    link.request_redraw();
  }
}

void set_background_wake(TrayState& tray, bool on, bool fast, TrayClock::time_point now) {
  if (!tray.window) return;
  if (on) {
    wake_target.store(tray.main_window.get(), std::memory_order_release);
    wake_timers_start(tray.wake, now, fast);
  } else {
    wake_target.store(nullptr, std::memory_order_release);
    wake_timers_stop(tray.wake);
  }
}

std::string tray_tooltip(std::uint64_t unread) {
  if (unread == 0) return "Lumeko";
  return "Lumeko · непрочитанных чатов " + std::to_string(unread);
}

void set_tray_status(TrayState& tray, std::uint8_t in_call, std::uint64_t unread, bool balloon) {
  tray.in_call = in_call;
  tray.status.in_call = in_call != 0;
  tray.status.unread = unread;
  hide_tray_popup(tray);  // the popup shows what it had at opening: a change closes it
  // The status is stored even without a window; only tooltip and balloon need one.
  if (!tray.window) return;
  tray.window->set_tooltip(tray_tooltip(unread));
  if (balloon) {
    tray.window->notifier().show("Lumeko", "Новое сообщение. Нажмите, чтобы открыть чат.");
  }
}

void set_overlay_hotkey(TrayState& tray, bool on) {
  // Repeated calls with the same value do nothing. A grab that returns false leaves the flag
  // unset, so the next call with on tries again.
  if (!tray.window || on == tray.hotkey_registered) return;
  if (on) {
    tray.hotkey_registered = tray.window->hotkey().grab();
  } else {
    tray.window->hotkey().release();
    tray.hotkey_registered = false;
  }
}

// The order matters: the hotkey is released while the window still exists, the wake target is
// cleared before the link is let go, and the popup is closed before the window it gives its input
// back to is gone.
void remove_tray(TrayState& tray) {
  if (tray.window) {
    if (tray.hotkey_registered) {
      tray.window->hotkey().release();
      tray.hotkey_registered = false;
    }
    wake_target.store(nullptr, std::memory_order_release);
    wake_timers_stop(tray.wake);
    hide_tray_popup(tray);
    tray.main_window.reset();
    tray.gui = nullptr;
    tray.window->undock();
    tray.custom_icon.reset();
    tray.window.reset();
  } else {
    wake_target.store(nullptr, std::memory_order_release);
  }
  tray.available = false;
}

void handle_tray_input(TrayState& tray, const os::TrayInputEvent& e, TrayClock::time_point now) {
  switch (e.kind) {
    case os::TrayInput::icon_left_click:
    case os::TrayInput::show_request:
      open_main_window(tray);
      break;
    case os::TrayInput::icon_right_click:
      toggle_tray_popup(tray, now);
      break;
    case os::TrayInput::balloon_clicked:
      post_tray_command(tray, TrayCommand::open_last_chat);
      break;
    case os::TrayInput::hotkey:
      // The overlay toggles without the window coming forward.
      tray.pending = TrayCommand::toggle_overlay;
      post_paint(tray);
      request_redraw(tray);
      break;
    case os::TrayInput::tray_restarted:
      if (tray.window) redock(tray);
      break;
    case os::TrayInput::popup_key:
    case os::TrayInput::popup_pointer:
    case os::TrayInput::popup_focus_lost:
    case os::TrayInput::display_changed:
      handle_popup_message(tray, e, now);
      break;
  }
}

void tray_poll(TrayState& tray, TrayClock::time_point now) {
  // Input comes before the timers: if an event closes the popup, its timer is reset too and no
  // further frame is presented below.
  if (tray.window) {
    for (const os::TrayInputEvent& e : tray.window->poll())
      handle_tray_input(tray, e, now);
  }
  for (int i = wake_timers_fire(tray.wake, now); i > 0; --i)
    post_paint(tray);
  if (tray.popup_timer_due && *tray.popup_timer_due <= now) present_tray_popup(tray, now);
}

// Takes the earliest of the slow, fast and popup timers. The time may already have passed if
// tray_poll is late.
std::optional<TrayClock::time_point> tray_next_deadline(const TrayState& tray) {
  std::optional<TrayClock::time_point> next = wake_timers_next(tray.wake);
  if (tray.popup_timer_due && (!next || *tray.popup_timer_due < *next)) next = tray.popup_timer_due;
  return next;
}

std::vector<int> tray_wait_fds(const TrayState& tray) {
  std::vector<int> fds;
  if (!tray.window) return fds;
  fds.push_back(tray.window->fd());
  // A negative descriptor is left out, so the loop then waits on the X connection alone.
  if (const int bus = tray.window->notifier().fd(); bus >= 0) fds.push_back(bus);
  return fds;
}

}  // namespace lumeko
