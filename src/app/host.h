// The program's side of the frame object: the real window, the data folder
// and the jobs behind the per-frame update, the sign-in screen and the
// sign-in logic.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/runtime.h"
#include "net/sign_in_jobs.h"
#include "os/data_dir.h"
#include "os/gui/paste_watch.h"
#include "shell/frame_update.h"
#include "shell/login_screen.h"
#include "shell/saved_signin.h"

namespace lumeko {

namespace os {
class Window;
}
class AppTray;

// The server key of an endpoint text; none when the text is no endpoint.
std::optional<ServerKey> endpoint_server_key(std::string_view endpoint_text);

class ProgramSignIn final : public SignInServices {
 public:
  ProgramSignIn(Runtime& runtime, std::optional<os::UserFolders> folders,
                std::shared_ptr<os::ClipboardSequence> clipboard);
  const std::optional<os::UserFolders>& folders() const { return folders_; }

  Clock::time_point now() override;
  FileServices desktop_file_services() override;
  std::shared_ptr<ScreenShareService> screen_share_service() override;
  std::optional<std::string> endpoint_error(std::string_view endpoint_text) override;
  bool rules_marker_exists(std::string_view endpoint_text, std::string_view user_name) override;
  void write_rules_marker(std::string_view endpoint_text, std::string_view user_name) override;
  bool save_saved_signin(std::string_view endpoint_text, std::string_view user_name,
                         const DeviceKey& secret) override;
  bool delete_saved_signin(std::string_view endpoint_text) override;
  SessionState start_session(std::string user_name, std::string endpoint_text,
                             LoginResult login) override;
  void start_session_reader(SessionState& session) override;
  ReplyReceiver<SignInOutcome> sign_in_once(SignInRequest request) override;
  ReplyReceiver<SignInOutcome> sign_in_with_backoff(std::string endpoint_text,
                                                    std::string user_name,
                                                    const DeviceKey& device_key) override;
  ReplyReceiver<ResetOutcome> send_reset_mail(std::string endpoint_text,
                                              std::string user_name) override;

 private:
  Runtime& runtime_;
  std::optional<os::UserFolders> folders_;
  WakeUi wake_;  // from a task: one more frame, also while hidden
  std::shared_ptr<ScreenShareService> screen_shares_;  // one encoder choice a run
  std::shared_ptr<os::ClipboardSequence> clipboard_;   // the pastes' change count
};

// The frame object's start: the built-in endpoint and the saved sign-in.
AppState create_app(std::string_view default_endpoint, ProgramSignIn& sign_in);

class ProgramHost final : public FrameHost, public ScreenHost {
 public:
  ProgramHost(os::Window& window, GuiContext& ctx, ProgramSignIn& sign_in, AppTray& tray,
              UpdaterServices& updater, std::shared_ptr<os::ClipboardSequence> clipboard);

  bool running() const { return running_; }

  // FrameHost
  std::optional<std::uint32_t> take_paste_request() override { return paste_.take(); }
  TrayCommand take_tray_command() override;
  bool close_requested() override;
  bool minimized() override;
  bool focused() override;
  bool tray_available() override;
  bool overlay_hotkey_registered() override;
  void cancel_close() override;
  void show_window() override;
  void hide_window() override;
  void close_window() override;
  void request_redraw() override;
  void request_redraw_after(double seconds) override;
  void unregister_overlay_hotkey() override;
  void set_background_wake(bool on, bool fast) override;
  void update_tray_icon(bool animation) override;
  void set_tray_status_signed_out() override;
  void updater_tick(UpdaterState& updater, std::string_view endpoint_text, bool busy,
                    bool force) override;
  void open_updates_window(UpdaterState& updater) override { updater.window_open = true; }
  void install_update(UpdaterState& updater) override;
  void handle_tray_event(DesktopState& desktop, bool inactive, TrayCommand command) override;
  void pause_desktop_media(DesktopState& desktop) override;
  bool desktop_background_step(DesktopState& desktop) override;
  std::optional<std::string> read_login_effect() override;
  void apply_login_theme(const Theme& theme) override;
  void apply_desktop_theme(DesktopState& desktop) override;
  void draw_window(AppState& app, std::optional<std::uint32_t> paste, bool busy) override;
  SignInServices& sign_in() override { return sign_in_; }

  // ScreenHost
  bool maximized() override;
  void toggle_maximized() override;
  void minimize() override;
  void request_close() override { close_button_ = true; }
  void start_move() override;
  UpdaterServices& updater_services() override { return updater_; }

 private:
  os::Window& window_;
  GuiContext& ctx_;
  ProgramSignIn& sign_in_;
  AppTray& tray_;
  UpdaterServices& updater_;
  bool running_ = true;
  bool close_button_ = false;
  os::PasteWatch paste_;
};

// The program: one window, its event loop, the frame object. Exit status 0,
// or 1 when the window or its OpenGL context could not be made.
int main_fn();

}  // namespace lumeko
