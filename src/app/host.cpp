/*
 * Runs the desktop program and ties its screens to the window, the network run time and the user's
 * folders. main_fn builds the parts, then loops: wait for input, present one frame in which
 * app_update works through ProgramHost, and work out the next wait. ProgramHost turns requests of
 * the screens into calls on the window, tray, updater and GUI. ProgramSignIn starts sign-ins and
 * sessions and returns outcomes through reply pairs; the wake function it passes along lets a
 * finished job bring about a frame while the loop waits.
 */
#include "app/host.h"

#include <SDL.h>
#include <imgui.h>
#include <time.h>

#include <cstdio>
#include <exception>

#include "app/file_services.h"
#include "app/tray_loop.h"
#include "audio/sdl/sdl_devices.h"
#include "desktop/calls/share_service.h"
#include "desktop/calls/video_renderer.h"
#include "desktop/desktop.h"
#include "desktop/tray_events.h"
#include "desktop/workers.h"
#include "gui/paint.h"
#include "gui/renderer_gl.h"
#include "kit/emoji_paint.h"
#include "kit/fox.h"
#include "kit/preferences_media.h"
#include "lumeko_build/endpoint.h"
#include "lumeko_build/update_key.h"
#include "net/network.h"
#include "net/runtime.h"
#include "os/gui/frame.h"
#include "os/gui/window.h"
#include "session/session.h"
#include "shell/login.h"
#include "shell/title_bar.h"
#include "ui/ui.h"
#include "updater/install.h"
#include "updater/services.h"

namespace lumeko {

namespace {}  // namespace

// Saved sign-ins are filed under the server key and not under the endpoint text, so two spellings
// that carry the same key lead to the same saved sign-in. An endpoint that cannot be parsed has no
// key.
std::optional<ServerKey> endpoint_server_key(std::string_view text) {
  Result<Endpoint> endpoint = parse_endpoint(text);
  if (!endpoint) return std::nullopt;
  return endpoint->server_key;
}

// [SECTION] sign-in services

ProgramSignIn::ProgramSignIn(Runtime& runtime, std::optional<os::UserFolders> folders,
                             std::shared_ptr<os::ClipboardSequence> clipboard)
    : runtime_(runtime),
      folders_(std::move(folders)),
      wake_([] { os::Window::wake(); }),
      clipboard_(std::move(clipboard)) {}

Clock::time_point ProgramSignIn::now() {
  return Clock::now();
}

// The result is the complaint itself: nullopt means that the endpoint parses, a string is the
// parser's message.
std::optional<std::string> ProgramSignIn::endpoint_error(std::string_view endpoint_text) {
  Result<Endpoint> endpoint = parse_endpoint(endpoint_text);
  if (endpoint) return std::nullopt;
  return endpoint.error();
}

// The `lumeko::` prefix is needed here and in the similar methods below: inside the class the
// member of the same name hides the free function. Without user folders the answer is false, as if
// the rules had not been accepted yet.
bool ProgramSignIn::rules_marker_exists(std::string_view e, std::string_view u) {
  return folders_ && lumeko::rules_marker_exists(*folders_, e, u);
}

void ProgramSignIn::write_rules_marker(std::string_view e, std::string_view u) {
  if (folders_) lumeko::write_rules_marker(*folders_, e, u);
}

// True only if there are folders, the endpoint has a key and the write succeeds. The order of the
// && chain keeps the empty optionals from being dereferenced.
bool ProgramSignIn::save_saved_signin(std::string_view e, std::string_view u,
                                      const DeviceKey& secret) {
  const auto key = endpoint_server_key(e);
  return folders_ && key && lumeko::save_saved_signin(*folders_, *key, u, secret);
}

// The opposite default to saving: with no folders or no key, save_saved_signin cannot have stored
// anything, so there is nothing to delete and the answer is true.
bool ProgramSignIn::delete_saved_signin(std::string_view e) {
  const auto key = endpoint_server_key(e);
  return !folders_ || !key || lumeko::delete_saved_signin(*folders_, *key);
}

SessionState ProgramSignIn::start_session(std::string user_name, std::string endpoint_text,
                                          LoginResult login) {
  SessionSetup setup;
  setup.user_name = std::move(user_name);
  setup.endpoint = std::move(endpoint_text);
  setup.connection = std::move(login.connection);
  setup.card = std::move(login.card);
  // Without user folders `data_dir` keeps its default and the session starts all the same.
  if (folders_) setup.data_dir = os::data_dir(*folders_);
  setup.audio = audio::make_device_audio_engine();
  return lumeko::start_session(std::move(setup));
}

// Starts from the default services and replaces some of them. add_program_transfers comes last, so
// its functions win over a default in the same slot.
FileServices ProgramSignIn::desktop_file_services() {
  FileServices files = default_file_services();
  // Voice notes record on a second engine of their own on the devices.
  files.make_recording_engine = [] { return audio::make_device_audio_engine(); };
  // The system's file dialog (zenity), run on the job's worker thread.
  files.pick_files = [](bool save, const std::string& name) {
    return pick_files_with_dialog(save, name);
  };
  add_program_transfers(files, runtime_, wake_, clipboard_);
  return files;
}

std::shared_ptr<ScreenShareService> ProgramSignIn::screen_share_service() {
  // Made at the first request and kept; later calls get the same service, and callers share its
  // ownership.
  if (!screen_shares_) screen_shares_ = ffmpeg_screen_share(runtime_, wake_);
  return screen_shares_;
}

void ProgramSignIn::start_session_reader(SessionState& session) {
  spawn_session_reader(session, runtime_, wake_);
  play_event_sound(session, SoundKind::sign_in);
}

ReplyReceiver<SignInOutcome> ProgramSignIn::sign_in_once(SignInRequest request) {
  // The sender moves into the sign-in job and the receiver goes to the caller, who collects the
  // outcome from it. The two methods below work the same way.
  auto [tx, rx] = make_reply<SignInOutcome>();
  lumeko::sign_in_once(runtime_, std::move(request.endpoint_text), std::move(request.user_name),
                       std::move(request.password), std::move(request.recovery),
                       std::move(request.factor), request.create, wake_, std::move(tx));
  // The explicit move is required, as a structured binding does not count as a local variable to
  // be moved on return.
  return std::move(rx);
}

ReplyReceiver<SignInOutcome> ProgramSignIn::sign_in_with_backoff(std::string endpoint_text,
                                                                 std::string user_name,
                                                                 const DeviceKey& device_key) {
  auto [tx, rx] = make_reply<SignInOutcome>();
  lumeko::sign_in_with_backoff(runtime_, std::move(endpoint_text), std::move(user_name), device_key,
                               wake_, std::move(tx));
  return std::move(rx);
}

ReplyReceiver<ResetOutcome> ProgramSignIn::send_reset_mail(std::string endpoint_text,
                                                           std::string user_name) {
  auto [tx, rx] = make_reply<ResetOutcome>();
  lumeko::send_reset_mail(runtime_, std::move(endpoint_text), std::move(user_name), wake_,
                          std::move(tx));
  return std::move(rx);
}

// Prepares the sign-in screen. With user folders and a usable endpoint it looks for a saved
// sign-in; one that is found fills in the name and the secret and sets `resume_pending`. Otherwise
// the screen starts with the endpoint alone.
AppState create_app(std::string_view default_endpoint, ProgramSignIn& sign_in) {
  AppState app;
  // Trimmed before the key is derived, so blanks around the default endpoint do not affect the
  // lookup.
  app.login.endpoint_text = std::string(trim_blank(default_endpoint));
  const auto key = endpoint_server_key(app.login.endpoint_text);
  if (sign_in.folders() && key) {
    remove_stale_signin_temporaries(*sign_in.folders(), *key);
    if (auto saved = load_saved_signin(*sign_in.folders(), *key)) {
      app.login.user_name = saved->user_name;
      app.login.resume_secret = saved->secret;
      app.login.remember = true;
      app.login.resume_pending = true;
    }
  }
  app.started = Clock::now();
  return app;
}

// [SECTION] the window

ProgramHost::ProgramHost(os::Window& window, GuiContext& ctx, ProgramSignIn& sign_in, AppTray& tray,
                         UpdaterServices& updater, std::shared_ptr<os::ClipboardSequence> clipboard)
    : window_(window),
      ctx_(ctx),
      sign_in_(sign_in),
      tray_(tray),
      updater_(updater),
      paste_(std::move(clipboard)) {}

void ProgramHost::updater_tick(UpdaterState& updater, std::string_view endpoint_text, bool busy,
                               bool force) {
  lumeko::updater_tick(updater, updater_, endpoint_text, busy, force);
}

void ProgramHost::install_update(UpdaterState& updater) {
  // The program ends whatever comes of it.
  (void)lumeko::install_update(updater, false, updater_);
}

// A press of the close button is reported once, since reading it clears the flag. The window's own
// request is left standing until cancel_close clears it.
bool ProgramHost::close_requested() {
  const bool requested = window_.close_requested() || close_button_;
  close_button_ = false;
  return requested;
}

bool ProgramHost::minimized() {
  return window_.minimized();
}

bool ProgramHost::focused() {
  return os::window_focused(window_);
}

void ProgramHost::cancel_close() {
  window_.clear_close_request();
}

// The window may be hidden, minimized or behind others, and each of the three calls deals with one
// of these states.
void ProgramHost::show_window() {
  window_.show();
  window_.restore();
  window_.raise();
}

void ProgramHost::hide_window() {
  window_.hide();
}

// Only lowers a flag and destroys nothing, so it may be called in the middle of a frame; that
// frame is still finished.
void ProgramHost::close_window() {
  running_ = false;
}

void ProgramHost::request_redraw() {
  request_repaint(ctx_);
}

void ProgramHost::request_redraw_after(double seconds) {
  request_repaint_after(ctx_, seconds);
}

std::optional<std::string> ProgramHost::read_login_effect() {
  if (!sign_in_.folders()) return std::nullopt;
  // The limit is 64 * 1024 = 65536 bytes. Missing folders and a failed read both give nullopt, and
  // the text is returned unparsed.
  auto bytes =
      os::read_private_file(os::data_dir(*sign_in_.folders()) / login_effect_file_name, 64 * 1024);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

void ProgramHost::apply_login_theme(const Theme& theme) {
  set_ui_colors(theme);
  apply_theme_style(ctx_, theme.animation);
}

void ProgramHost::apply_desktop_theme(DesktopState& desktop) {
  lumeko::apply_desktop_theme(desktop, ctx_);
}

void ProgramHost::handle_tray_event(DesktopState& desktop, bool inactive, TrayCommand command) {
  // The link lives on this stack frame, so the pointer passed on is good only during the call. A
  // null pointer tells the handler that there is no tray.
  TrayWindowLink link(tray_.state());
  lumeko::handle_tray_event(desktop, tray_.exists() ? &link : nullptr, inactive, command);
}

void ProgramHost::pause_desktop_media(DesktopState& desktop) {
  lumeko::pause_desktop_media(desktop);
}

bool ProgramHost::desktop_background_step(DesktopState& desktop) {
  return lumeko::desktop_background_step(desktop, ctx_);
}

void ProgramHost::draw_window(AppState& app, std::optional<std::uint32_t> paste, bool busy) {
  const Vec2 size = screen_size(ctx_);
  // Position and size have to be set before Begin, because ImGui applies them to the next window
  // begun. Setting them in every frame makes the root window follow a resize.
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(size.x, size.y));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::Begin("lumeko-root", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoScrollWithMouse);
  // Begin has already taken both values for this window. Popping them here keeps windows begun
  // inside login_screen from losing their padding and border; the count must match the two pushes
  // above.
  ImGui::PopStyleVar(2);
  // The window has the NoBackground flag, so this fill is its background and must come before
  // anything else is drawn.
  fill_rect(window_painter(ctx_), {0, 0, size.x, size.y}, 0, sidebar_color());
  login_screen(ctx_, app, *this, paste, busy);
  // ImGui requires End for every Begin, whatever Begin returned, which is why its result is not
  // looked at.
  ImGui::End();
  // The emoji atlas is big; it stays only while emoji are being painted.
  release_unused_emoji_atlas(ctx_);
}

bool ProgramHost::maximized() {
  return os::window_maximized(window_);
}

void ProgramHost::toggle_maximized() {
  os::toggle_maximized(window_);
}

void ProgramHost::minimize() {
  window_.minimize();
}

void ProgramHost::start_move() {
  os::start_window_move(window_);
}

// [SECTION] program entry

#ifdef LUMEKO_FRAME_TRACE
// A test copy of the program tells every frame on stdout: the monotonic clock
// in milliseconds and whether the window is shown. Watchers of a hidden
// window's wakes read these lines; the window itself puts nothing then.
void trace_frame(const os::Window& window) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Whole milliseconds: 2 s and 345678901 ns give 2000 + 345 = 2345.
  const long long ms = (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
  std::printf("frame %lld %s\n", ms, window.visible() ? "shown" : "hidden");
  // Output into a pipe is buffered in blocks; without the flush a watcher would get the lines late
  // and in bunches.
  std::fflush(stdout);
}
#endif

// Returns 0 after a handover or a normal end and 1 if the window cannot be made. Locals are
// destroyed in reverse order, so their order here matters: the run time comes first and outlives
// the sign-in, updater and host objects built on it.
int main_fn() {
  // A running copy shows its window instead.
  if (hand_over_to_running_copy()) return 0;
  // The run time for the program's tasks, kept for the whole run.
  Runtime runtime;
  // Declared outside the try block so that the window lives on after it, while an exception from
  // its constructor is still caught.
  std::unique_ptr<os::Window> window;
  try {
    window = std::make_unique<os::Window>(os::WindowOptions{});
  } catch (const std::exception&) {
    return 1;
  }
  window->set_icon(brand_fox_mask());
  GuiContext ctx;
  install_fonts(ctx);
  install_profile_media_painters(ctx);
  window->attach_clipboard(ctx);
  // Declared after the window and therefore destroyed before it, while the window's GL context
  // still exists.
  GlRenderer renderer;

  // One count of clipboard changes for the paste chord and the paste worker.
  auto clipboard = std::make_shared<os::ClipboardSequence>();
  ProgramSignIn sign_in(runtime, os::current_user_folders(), clipboard);
  AppTray tray(*window, ctx);  // dropped after the frame object
  AppState app = create_app(kDefaultEndpoint, sign_in);
  app.tray = tray.exists();
  // The updater's jobs run on the same run time; its redraws are the GUI's.
  std::optional<std::filesystem::path> data_folder;
  // Stays empty when there are no user folders, and the updater is told so through the empty
  // optional.
  if (sign_in.folders()) data_folder = os::data_dir(*sign_in.folders());
  ProgramUpdaterServices updater(
      runtime, kUpdateKey, data_folder, [] { os::Window::wake(); },
      [&ctx](double seconds) {
        // A delay of zero or less asks for a frame at once, anything above it for a timed one. The
        // reference to `ctx` holds because the updater is declared later and goes first.
        if (seconds <= 0)
          request_repaint(ctx);
        else
          request_repaint_after(ctx, seconds);
      });
  ProgramHost host(*window, ctx, sign_in, tray, updater, clipboard);
  // The borders resize through the window manager at once; presses in the
  // drag area reach the GUI, which starts the move on a drag and sees double
  // clicks (a window manager in the middle of a move would swallow them).
  window->set_hit_test([&](Vec2 p) {
    // The area is worked out afresh for each query from the current size and the maximized state,
    // so nothing has to be updated after a resize.
    const os::HitArea area = window_hit_area(p, window->size(), os::window_maximized(*window));
    return area == os::HitArea::Drag ? os::HitArea::Normal : area;
  });

  // Zero lets the first pass go on to its frame without a delay.
  double wait = 0;
  while (host.running()) {
    std::vector<InputEvent> events = tray.wait(*window, wait);
    // app_update runs inside this call, so the screens change state and draw within the same frame
    // and see the events just collected.
    const FrameOutput out = os::present_frame(
        *window, ctx, renderer, std::move(events), [&](GuiContext&) { app_update(app, host); },
        rgb(0, 0, 0));
#ifdef LUMEKO_FRAME_TRACE
    trace_frame(*window);
#endif
    // Derived from the frame just presented, so what that frame asked for decides how long the
    // next pass may sleep.
    wait = os::wait_before_next_frame(out, 60.0);
  }
  // The video renderer's objects go while the window's context is current.
  release_video_renderer();
  return 0;
}

}  // namespace lumeko
