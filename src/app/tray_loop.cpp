#include "app/tray_loop.h"

#include <SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "app/host.h"
#include "kit/fox.h"
#include "os/gui/window.h"
#include "tray/platform/popup.h"

namespace lumeko {

// Wakes the event loop's wait when the tray window's connection or the
// notification bus has input. It watches only while armed: the loop arms it
// right before it sleeps, after the tray has read everything there was, so a
// descriptor that stays readable until the loop comes round does not spin.
class TrayWaker {
 public:
  TrayWaker(std::vector<int> fds, std::uint32_t event_type)
      : fds_(std::move(fds)), event_type_(event_type) {
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd_ >= 0) thread_ = std::thread([this] { run(); });
  }
  ~TrayWaker() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      (void)!::write(stop_fd_, &one, sizeof one);
      thread_.join();
    }
    if (stop_fd_ >= 0) ::close(stop_fd_);
  }
  TrayWaker(const TrayWaker&) = delete;
  TrayWaker& operator=(const TrayWaker&) = delete;

  std::uint32_t event_type() const { return event_type_; }

  void arm() {
    {
      std::lock_guard lock(mutex_);
      if (armed_) return;
      armed_ = true;
    }
    changed_.notify_all();
  }

 private:
  void run() {
    std::vector<int> fds = fds_;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return armed_ || stopping_; });
        if (stopping_) return;
      }
      std::vector<pollfd> watch;
      for (int fd : fds)
        watch.push_back({fd, POLLIN, 0});
      watch.push_back({stop_fd_, POLLIN, 0});
      if (::poll(watch.data(), watch.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (watch.back().revents != 0) return;
      bool ready = false;
      std::vector<int> alive;
      for (std::size_t i = 0; i + 1 < watch.size(); ++i) {
        const short r = watch[i].revents;
        // A descriptor that hung up would report itself on every round.
        if ((r & (POLLHUP | POLLERR | POLLNVAL)) == 0) alive.push_back(watch[i].fd);
        if (r != 0) ready = true;
      }
      fds = std::move(alive);
      if (!ready) continue;
      {
        std::lock_guard lock(mutex_);
        armed_ = false;
      }
      SDL_Event e{};
      e.type = event_type_;
      SDL_PushEvent(&e);
    }
  }

  std::vector<int> fds_;
  std::uint32_t event_type_;
  int stop_fd_ = -1;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false, stopping_ = false;
  std::thread thread_;
};

namespace {

std::shared_ptr<MainWindowLink> link_to(os::Window& window) {
  auto link = std::make_shared<MainWindowLink>();
  link->show_and_raise = [&window] {
    window.show();
    window.restore();
    window.raise();
  };
  // Any event in the window's queue runs one frame; pushing one is safe from
  // any thread, which a redraw request from a background job needs.
  link->post_paint = [] { os::Window::wake(); };
  link->request_redraw = [] { os::Window::wake(); };
  return link;
}

}  // namespace

AppTray::AppTray(os::Window& window, GuiContext& gui)
    : state_(create_tray_icon(link_to(window), &gui, icon_picture_32(brand_fox_mask()))) {
  if (!exists()) return;
  // The window's own wake-up is the plain first user event: keep clear of it.
  std::uint32_t type = SDL_RegisterEvents(1);
  if (type == SDL_USEREVENT) type = SDL_RegisterEvents(1);
  if (type != std::uint32_t(-1)) waker_ = std::make_unique<TrayWaker>(tray_wait_fds(state_), type);
}

AppTray::~AppTray() {
  waker_.reset();
  remove_tray(state_);
}

bool wake_waits_for_frame(double seconds_to_frame) {
  return seconds_to_frame <= kWakeJoinsFrameSeconds;
}

std::vector<InputEvent> AppTray::wait(os::Window& window, double seconds) {
  using namespace std::chrono;
  const TrayClock::time_point until =
      TrayClock::now() +
      duration_cast<TrayClock::duration>(duration<double>(std::max(seconds, 0.0)));
  for (;;) {
    // The tray's input and due timers first: what they post is a reason for a frame.
    tray_poll(state_);
    SDL_PumpEvents();
    if (waker_) SDL_FlushEvent(waker_->event_type());
    // A wait that timed out leaves the marker of the end of its poll cycle in
    // the queue; it is no reason for a frame, and the window's poll would stop
    // at it before the events behind it.
    SDL_FlushEvent(SDL_POLLSENTINEL);
    const TrayClock::time_point now = TrayClock::now();
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) {
      // A redraw a background job asks for (a finished render, new items)
      // is served by the frame already due shortly, so that the jobs'
      // pictures and the animations' own cadences share frames.
      const bool only_wakes = SDL_HasEvent(SDL_USEREVENT) &&
                              !SDL_HasEvents(SDL_FIRSTEVENT, SDL_USEREVENT - 1) &&
                              !SDL_HasEvents(SDL_USEREVENT + 1, SDL_LASTEVENT);
      if (!only_wakes || !wake_waits_for_frame(duration<double>(until - now).count())) break;
      SDL_FlushEvent(SDL_USEREVENT);
    }
    if (now >= until) break;
    TrayClock::time_point wake = until;
    if (auto due = tray_next_deadline(state_); due && *due < wake) wake = *due;
    if (waker_) waker_->arm();
    // Rounded up, so that the deadline has come when the wait ends.
    const auto ms = std::max<std::int64_t>(ceil<milliseconds>(wake - now).count(), 1);
    SDL_WaitEventTimeout(nullptr, int(std::min<std::int64_t>(ms, 24 * 3600 * 1000)));
  }
  return window.poll(0);
}

}  // namespace lumeko

// [SECTION] the frame object's tray actions

namespace lumeko {

TrayCommand ProgramHost::take_tray_command() {
  // The system ending the program quits it the way the popup's quit row does,
  // a ready update included.
  if (window_.quit_requested()) return TrayCommand::quit;
  return lumeko::take_tray_command(tray_.state());
}

bool ProgramHost::tray_available() {
  return lumeko::tray_available(tray_.state());
}

bool ProgramHost::overlay_hotkey_registered() {
  return tray_.state().hotkey_registered;
}

void ProgramHost::unregister_overlay_hotkey() {
  set_overlay_hotkey(tray_.state(), false);
}

void ProgramHost::set_background_wake(bool on, bool fast) {
  lumeko::set_background_wake(tray_.state(), on, fast);
}

void ProgramHost::update_tray_icon(bool animation) {
  // Signed out: no call, so nothing is muted and there is no overlay row.
  lumeko::update_tray_icon(tray_.state(), false, 2, animation);
}

void ProgramHost::set_tray_status_signed_out() {
  set_tray_status(tray_.state(), 0, 0, false);
}

}  // namespace lumeko
