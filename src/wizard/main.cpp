// The program `wizard`: the folder check, the fixed window, the event loop,
// and every way out of it writing "closed" once: a page, the close button or
// keys, a termination or hang-up signal, and the X server going away.
#include <SDL.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "gui/context.h"
#include "gui/renderer_gl.h"
#include "kit/fox.h"
#include "os/gui/frame.h"
#include "os/gui/window.h"
#include "wizard/display_loss.h"
#include "wizard/pages.h"
#include "wizard/wizard.h"

namespace lumeko {

namespace {

// The signals that end the program: they are blocked in every thread and taken
// by one watcher thread, which turns them into a quit of the event loop, so
// that the loop ends the normal way and the frame object writes "closed".
class SignalWatch {
 public:
  SignalWatch() {
    sigemptyset(&set_);
    for (int s : {SIGTERM, SIGHUP, SIGINT})
      sigaddset(&set_, s);
    // Before any other thread exists, so that they all inherit the mask.
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    // A write to the lost X server's socket fails instead of ending the program.
    ::signal(SIGPIPE, SIG_IGN);
    thread_ = std::thread([this] { run(); });
  }
  ~SignalWatch() {
    stopping_ = true;
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  bool received() const { return received_; }

 private:
  void run() {
    int signal = 0;
    while (sigwait(&set_, &signal) == 0 && !stopping_) {
      received_ = true;
      // Wakes the loop's wait; a signal before the window exists is seen by
      // the loop's first look at received().
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    }
  }

  sigset_t set_{};
  std::atomic<bool> received_{false}, stopping_{false};
  std::thread thread_;
};

class ProgramWindow final : public WizardWindow {
 public:
  explicit ProgramWindow(os::Window& window) : window_(window) {}

  bool closing() const { return closing_; }

  WizardClock::time_point now() override { return WizardClock::now(); }
  bool close_requested() override { return window_.close_requested(); }
  void cancel_close() override { window_.clear_close_request(); }
  void close() override { closing_ = true; }
  void start_move() override { os::start_window_move(window_); }

 private:
  os::Window& window_;
  bool closing_ = false;
};

std::filesystem::path running_executable() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

// The longest wait between frames when nothing asks for one.
constexpr double kIdleFrameSeconds = 60;

}  // namespace

int wizard_main() {
  SignalWatch signals;
  const auto folder = wizard_folder(running_executable());
  if (!folder) return 0;

  std::unique_ptr<os::Window> window;
  try {
    window = std::make_unique<os::Window>(os::WindowOptions{.title = "Установка Lumeko",
                                                            .width = int(kWizardWidth),
                                                            .height = int(kWizardHeight),
                                                            .min_width = int(kWizardWidth),
                                                            .min_height = int(kWizardHeight),
                                                            .frameless = true,
                                                            .resizable = false});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wizard: не удалось открыть окно установки: %s\n", e.what());
    return 1;
  }
  window->set_icon(brand_fox_mask());
  GuiContext ctx;
  GlRenderer renderer;
  ProgramWindow host(*window);
  std::unique_ptr<WizardApp> app = create_wizard_app(ctx, *folder);
  {
    DisplayLossGuard display_guard(*window, *app);
    double wait = 0;
    while (!signals.received()) {
      std::vector<InputEvent> events = window->poll(wait);
      if (window->quit_requested() || signals.received()) break;
      const FrameOutput out = os::present_frame(
          *window, ctx, renderer, std::move(events), [&](GuiContext& c) { app->update(c, host); },
          rgb(0, 0, 0));
      // A close request the frame did not cancel closes the window.
      if (host.closing() || window->close_requested()) break;
      wait = os::wait_before_next_frame(out, kIdleFrameSeconds);
    }
  }
  app.reset();  // "closed", unless a page wrote it
  return 0;
}

}  // namespace lumeko

int main() {
  return lumeko::wizard_main();
}
