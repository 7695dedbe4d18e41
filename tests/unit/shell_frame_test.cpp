// The per-frame update as scenarios: what each combination of window state,
// tray command and close request does to the window, the tray, the updater and
// the screens, step by step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/frame_update.h"
#include "tests/unit/shell_fake_services.h"

namespace lumeko {
namespace {

// Tests set the inputs, run app_update and compare the trace, where calls with an effect leave one
// entry each in call order. Plain queries such as minimized leave none, so adding a query to the
// frame does not disturb the expected traces.
class FakeHost : public FrameHost {
 public:
  // Inputs.
  std::optional<std::uint32_t> paste;
  TrayCommand command = TrayCommand::none;
  bool close = false, is_minimized = false, is_focused = true, tray_icon = true;
  bool hotkey = false;
  std::optional<std::string> effect_file;
  test::FakeSignInServices services;
  // What happened, in order.
  std::vector<std::string> trace;
  int effect_reads = 0;

  // The exchange hands a request out once and leaves the input empty, so a second frame on the
  // same host does not see it again. The tray command and the close request work the same way.
  std::optional<std::uint32_t> take_paste_request() override { return std::exchange(paste, {}); }
  TrayCommand take_tray_command() override {
    // Recorded even when the command is none, so the entry shows that the frame asked, not that
    // something was waiting.
    trace.push_back("take-command");
    return std::exchange(command, TrayCommand::none);
  }
  bool close_requested() override { return std::exchange(close, false); }
  bool minimized() override { return is_minimized; }
  bool focused() override { return is_focused; }
  bool tray_available() override { return tray_icon; }
  bool overlay_hotkey_registered() override { return hotkey; }
  void cancel_close() override { trace.push_back("cancel-close"); }
  void show_window() override { trace.push_back("show"); }
  void hide_window() override { trace.push_back("hide"); }
  void close_window() override { trace.push_back("close"); }
  void request_redraw() override { trace.push_back("redraw"); }
  void request_redraw_after(double s) override {
    // Seconds become whole milliseconds, cut rather than rounded: a wait of 60 s reads
    // "redraw-after 60000".
    trace.push_back("redraw-after " + std::to_string(int(s * 1000)));
  }
  void unregister_overlay_hotkey() override {
    // Clearing the flag makes overlay_hotkey_registered answer false from here on, so later
    // queries agree with the release.
    hotkey = false;
    trace.push_back("hotkey-off");
  }
  void set_background_wake(bool on, bool fast) override {
    // The speed matters only while wake-ups are on: (true, false) gives "wake slow", and (false,
    // true) still gives "wake off".
    trace.push_back(std::string("wake ") + (on ? (fast ? "fast" : "slow") : "off"));
  }
  void update_tray_icon(bool) override { trace.push_back("tray-icon"); }
  void set_tray_status_signed_out() override { trace.push_back("tray-status"); }
  void updater_tick(UpdaterState&, std::string_view, bool busy, bool force) override {
    trace.push_back(std::string("updater") + (busy ? " busy" : "") + (force ? " force" : ""));
  }
  void open_updates_window(UpdaterState&) override { trace.push_back("updates-window"); }
  void install_update(UpdaterState&) override { trace.push_back("install"); }
  void handle_tray_event(DesktopState&, bool inactive, TrayCommand c) override {
    // The number is the enumerator's value, so the expected traces depend on the numbering of
    // TrayCommand: none reads 255 and open_last_chat reads 4.
    trace.push_back("tray-event " + std::to_string(int(c)) + (inactive ? " inactive" : ""));
  }
  void pause_desktop_media(DesktopState&) override { trace.push_back("pause-media"); }
  bool desktop_background_step(DesktopState&) override {
    trace.push_back("desktop-step");
    // With a constant false, a hidden window that comes back in a scenario does so because of the
    // session's state, not because of this result.
    return false;
  }
  std::optional<std::string> read_login_effect() override {
    // Counted instead of traced, so a test can check the number of reads over several frames.
    ++effect_reads;
    return effect_file;
  }
  void apply_login_theme(const Theme&) override { trace.push_back("login-theme"); }
  void apply_desktop_theme(DesktopState&) override { trace.push_back("desktop-theme"); }
  void draw_window(AppState&, std::optional<std::uint32_t> p, bool) override {
    trace.push_back(p ? "draw paste" : "draw");
  }
  // Returns the same object each time, so requests and senders from one frame are still there for
  // the next.
  SignInServices& sign_in() override { return services; }
};

using Trace = std::vector<std::string>;

// The defaults describe a visible, signed-out window with a tray icon and no input, so a scenario
// names only what differs. Designated initialisers must follow the order of these fields. in_call,
// call_offer and ended count only together with signed_in, because make_app reads them inside that
// branch.
struct Scenario {
  const char* what = "";
  bool signed_in = false, hidden = false, minimized = false, tray_icon = true, in_call = false;
  bool call_offer = false, ended = false;
  TrayCommand command = TrayCommand::none;
  bool close = false;
  Trace trace = {};
  bool hidden_after = false, quitting_after = false, signed_in_after = false;
};

// Builds the state before the frame. The host's inputs are set separately by the test.
AppState make_app(const Scenario& s) {
  AppState app;
  app.tray = s.tray_icon;
  app.hidden = s.hidden;
  app.login.endpoint_text = test::kGoodEndpoint;
  // Filled in beforehand so that the scenarios do not depend on reading the effect file.
  app.login_effect = Theme{};
  if (s.signed_in) {
    SessionState session;
    session.audio = new_audio_engine();
    session.user_name = "anna";
    if (s.in_call) session.voice_room = ChatTarget{"g:team", "team", true, false};
    if (s.call_offer) session.call_offer = ChatTarget{"d:anna:bob", "bob", false, false};
    session.ended = s.ended;
    DeviceKey key{};
    // A recognisable key: the test of the ended session looks for this 4 in the new sign-in
    // request.
    key.fill(4);
    session.connection.device_key = noise::SecretKey(key);
    // Each signed-in app carries a room to rejoin, which lets a test follow it from an ended
    // session into the next one.
    session.rejoin = RejoinRoom{"voice", Clock::now()};
    // The session is moved away here, so its fields must be set before this line.
    app.desktop = new_desktop_state(std::move(session));
  }
  return app;
}

TEST(ShellFrame, Scenarios) {
  // The traces pin both the steps and their order. Closing in a call, for example, hands the
  // desktop command 255, cancels the close, hides the window, sets fast wake-ups and pauses media.
  // The updater then runs as busy because a voice room is set, and no draw follows because the
  // window is now hidden. Outside a call the same close gives slow wake-ups and a plain "updater".
  const Scenario scenarios[] = {
      {.what = "visible, signed out",
       .trace = {"take-command", "updater", "redraw-after 60000", "login-theme", "tray-icon",
                 "draw"}},
      {.what = "close with tray hides and keeps polling the sign-in",
       .close = true,
       .trace = {"take-command", "cancel-close", "hide", "wake slow", "updater"},
       .hidden_after = true},
      {.what = "close without tray quits and installs a ready update",
       .tray_icon = false,
       .close = true,
       .trace = {"take-command", "install", "close", "redraw"},
       .quitting_after = true},
      {.what = "close in a call hides with fast wake-ups and pauses media",
       .signed_in = true,
       .in_call = true,
       .close = true,
       .trace = {"take-command", "tray-event 255", "cancel-close", "hide", "wake fast",
                 "pause-media", "updater busy", "desktop-step"},
       .hidden_after = true,
       .signed_in_after = true},
      {.what = "close signed in outside a call",
       .signed_in = true,
       .close = true,
       .trace = {"take-command", "tray-event 255", "cancel-close", "hide", "wake slow",
                 "pause-media", "updater", "desktop-step"},
       .hidden_after = true,
       .signed_in_after = true},
      {.what = "hidden during a call: an incoming call brings the window back in the same frame",
       .signed_in = true,
       .hidden = true,
       .in_call = true,
       .call_offer = true,
       .trace = {"take-command", "tray-event 255 inactive", "updater busy", "desktop-step",
                 "wake off", "show", "redraw", "redraw-after 60000", "desktop-theme", "draw"},
       .signed_in_after = true},
      {.what = "hidden, signed in, nothing pending",
       .signed_in = true,
       .hidden = true,
       .trace = {"take-command", "tray-event 255 inactive", "updater", "desktop-step"},
       .hidden_after = true,
       .signed_in_after = true},
      {.what = "minimised in a call asks every 120 ms",
       .signed_in = true,
       .minimized = true,
       .in_call = true,
       .trace = {"take-command", "tray-event 255", "updater busy", "redraw-after 120",
                 "desktop-step"},
       .signed_in_after = true},
      {.what = "minimised signed out asks every second",
       .minimized = true,
       .trace = {"take-command", "updater", "redraw-after 1000"}},
      {.what = "session ended while hidden: the automatic sign-in takes over",
       .signed_in = true,
       .hidden = true,
       .ended = true,
       .trace = {"take-command", "tray-event 255 inactive", "updater", "desktop-step",
                 "tray-status"},
       .hidden_after = true},
      {.what = "signed out, command open from the tray",
       .hidden = true,
       .command = TrayCommand::open,
       .trace = {"take-command", "wake off", "show", "redraw", "updater", "redraw-after 60000",
                 "login-theme", "tray-icon", "draw"}},
      {.what = "signed out, check for updates opens the window and forces",
       .hidden = true,
       .command = TrayCommand::check_updates,
       .trace = {"take-command", "wake off", "show", "redraw", "updates-window", "updater force",
                 "redraw-after 60000", "login-theme", "tray-icon", "draw"}},
      {.what = "signed out, microphone toggle does nothing",
       .command = TrayCommand::toggle_mic,
       .trace = {"take-command", "updater", "redraw-after 60000", "login-theme", "tray-icon",
                 "draw"}},
      {.what = "signed out, quit from the tray",
       .command = TrayCommand::quit,
       .trace = {"take-command", "install", "close", "redraw"},
       .quitting_after = true},
      {.what = "signed in, the desktop sees every command first",
       .signed_in = true,
       .command = TrayCommand::open_last_chat,
       .trace = {"take-command", "tray-event 4", "wake off", "show", "redraw", "updater",
                 "redraw-after 60000", "desktop-theme", "draw"},
       .signed_in_after = true},
  };
  for (const Scenario& s : scenarios) {
    // All scenarios share the checks below, so the label tells which one failed.
    SCOPED_TRACE(s.what);
    // A fresh app and host per scenario keep leftover state from reaching the next one.
    AppState app = make_app(s);
    FakeHost host;
    host.is_minimized = s.minimized;
    // The same value went into app.tray in make_app, so app and host agree on the tray when the
    // frame starts.
    host.tray_icon = s.tray_icon;
    host.command = s.command;
    host.close = s.close;
    app_update(app, host);
    // Compares the whole list, so an extra, missing or reordered step fails.
    EXPECT_EQ(host.trace, s.trace);
    EXPECT_EQ(app.hidden, s.hidden_after);
    EXPECT_EQ(app.quitting, s.quitting_after);
    EXPECT_EQ(app.desktop.has_value(), s.signed_in_after);
  }
}

TEST(ShellFrame, QuittingDoesNothingMoreAndKeepsTheCommand) {
  AppState app;
  app.quitting = true;
  FakeHost host;
  host.command = TrayCommand::open;
  host.paste = 3;
  app_update(app, host);
  // An empty trace also proves that the tray command was not asked for, since asking leaves an
  // entry even for none.
  EXPECT_TRUE(host.trace.empty());
  EXPECT_EQ(host.command, TrayCommand::open);  // still pending
  EXPECT_FALSE(host.paste);                    // taken with the frame
}

// Follows one sign-in across two frames. The first drops the ended session and passes its key and
// room on; the second picks up the reply and builds a new session from them.
TEST(ShellFrame, EndedSessionStartsTheAutomaticSignIn) {
  Scenario s{.signed_in = true, .hidden = true, .ended = true};
  AppState app = make_app(s);
  app.login.user_name = "anna";
  app.login.rules_settled_for = "anna";
  // Leftover text, so that the empty check after the frame shows it was cleared.
  app.login.status_text = "old";
  FakeHost host;
  app_update(app, host);
  EXPECT_FALSE(app.desktop);
  EXPECT_TRUE(app.login.status_text.empty());
  // Stops the test here if no job was started, because the next line indexes the list.
  ASSERT_EQ(host.services.backoff_requests.size(), 1u);
  // The fake has no saved sign-in, and 4 is the byte make_app put into the ended session's key.
  EXPECT_EQ(host.services.backoff_requests[0].second[0], 4);
  // The request already went out in this same frame, so nothing is left to resume.
  EXPECT_FALSE(app.login.resume_pending);
  ASSERT_TRUE(app.login.rejoin_room);
  EXPECT_EQ(app.login.rejoin_room->room, "voice");
  // The reply arrives while still hidden: signed in again, no card drawn.
  host.services.answer_ok(4);
  // Drops the first frame's entries so that the final check covers the second frame alone.
  host.trace.clear();
  app_update(app, host);
  ASSERT_TRUE(app.desktop);
  ASSERT_TRUE(app.desktop->session_state.rejoin);
  // The fake's start_session sets no room, so this value must have been carried over from the
  // login state.
  EXPECT_EQ(app.desktop->session_state.rejoin->room, "voice");
  // A hidden frame that starts signed in also has "tray-event" and "desktop-step". Neither appears
  // here, although the desktop exists by the end of the frame.
  EXPECT_EQ(host.trace, (Trace{"take-command", "updater"}));
}

TEST(ShellFrame, HotkeyReleasedWhileSignedOut) {
  AppState app;
  app.tray = true;
  FakeHost host;
  host.hotkey = true;
  app_update(app, host);
  EXPECT_FALSE(host.hotkey);
  // Index 1 places the release directly after the tray command is taken.
  EXPECT_EQ(host.trace[1], "hotkey-off");
}

// A missing file and unreadable JSON both end in the default accent, while a valid file's numbers
// are used as they are: [10,20,30] gives Rgb{10, 20, 30}.
TEST(ShellFrame, SignInLookReadOnceWithDefaults) {
  struct Case {
    const char* what;
    std::optional<std::string> file;
    Rgb accent;
  } cases[] = {
      {"missing", std::nullopt, Rgb{0x74, 0xAD, 0xFF}},
      {"not JSON", std::string("{nope"), Rgb{0x74, 0xAD, 0xFF}},
      {"accent", std::string(R"({"accent":[10,20,30]})"), Rgb{10, 20, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Unlike in make_app, login_effect stays empty here, which is what makes the frame read the
    // file.
    AppState app;
    FakeHost host;
    host.effect_file = c.file;
    app_update(app, host);
    // The second frame must reuse the stored look. This holds for the missing file too: the
    // default is kept, so the count stays at 1 instead of growing each frame.
    app_update(app, host);
    EXPECT_EQ(host.effect_reads, 1);
    // Guards the dereference in the next check.
    ASSERT_TRUE(app.login_effect);
    EXPECT_EQ(app.login_effect->accent, c.accent);
  }
}

}  // namespace
}  // namespace lumeko
