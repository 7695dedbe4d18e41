// The installer wizard: the window of an interactive installation. The outer
// installer starts the program from a folder and talks to it only through
// marker files in that folder: a marker's presence is the message. The wizard
// writes "ready", "shortcut", "begin", "launch" and "closed" (each holding
// "1"), and only tests the installer's "wizard", "media", "links", "done" and
// "failed" for existence. It installs nothing and starts nothing.
//
// [SECTION] Markers
// [SECTION] The frame object
// [SECTION] The installation's state
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "gui/texture.h"

namespace lumeko {

class GuiContext;

// [SECTION] Markers

inline constexpr std::string_view kWizardMarker = "wizard";  // the installer's go-ahead
inline constexpr std::string_view kReadyMarker = "ready";
inline constexpr std::string_view kShortcutMarker = "shortcut";
inline constexpr std::string_view kBeginMarker = "begin";
inline constexpr std::string_view kMediaMarker = "media";
inline constexpr std::string_view kLinksMarker = "links";
inline constexpr std::string_view kDoneMarker = "done";
inline constexpr std::string_view kFailedMarker = "failed";
inline constexpr std::string_view kLaunchMarker = "launch";
inline constexpr std::string_view kClosedMarker = "closed";

// Whole seconds after "begin" without "done" or "failed" until the wizard
// gives the installation up.
inline constexpr std::chrono::seconds kInstallGiveUp{181};
// Redraw period while the installation runs: how soon an installer marker is seen.
inline constexpr double kInstallPollSeconds = 0.120;

// The folder the wizard runs in when it may open its window: the running
// executable's folder, holding the installer's "wizard" as a regular file
// other than the executable itself. None otherwise (the program then ends
// without a window or a marker).
std::optional<std::filesystem::path> wizard_folder(const std::filesystem::path& executable);

// [SECTION] The frame object

using WizardClock = std::chrono::steady_clock;

// What the frame object asks of its window; the program gives the real window,
// tests a fake one with their own clock.
class WizardWindow {
 public:
  virtual ~WizardWindow() = default;
  virtual WizardClock::time_point now() = 0;
  // The system asked in this frame to close the window (its close keys, the
  // window manager); cancel_close() keeps it open.
  virtual bool close_requested() = 0;
  virtual void cancel_close() = 0;
  // Closes the window once this frame is done.
  virtual void close() = 0;
  // Hands the pressed pointer to the window manager, which moves the window.
  virtual void start_move() = 0;
};

struct WizardApp {
  Texture fox;                                   // the brand fox, 128 x 128
  std::filesystem::path folder;                  // every marker lives here
  std::optional<WizardClock::time_point> start;  // when "begin" was written
  bool shortcut = true;                          // the desktop-shortcut option
  bool done = false;                             // "done" was seen; never cleared
  bool closed_written = false;

  WizardApp() = default;
  // The window is going away for any reason: "closed" unless a page wrote it.
  ~WizardApp();
  WizardApp(const WizardApp&) = delete;
  WizardApp& operator=(const WizardApp&) = delete;

  // Once per frame: the installation's state from the markers and the clock,
  // then the page.
  void update(GuiContext& ctx, WizardWindow& window);
};

// The frame object once the window exists: the fonts ("strong" and the
// proportional family), the fox texture, then "ready".
std::unique_ptr<WizardApp> create_wizard_app(GuiContext& ctx, const std::filesystem::path& folder);
// The same without the GUI: writes "ready" and returns the starting state.
std::unique_ptr<WizardApp> start_wizard_app(const std::filesystem::path& folder);

// Creates or replaces the marker with the one byte "1" through a temporary
// file beside it and a rename, so a link planted under the name is replaced,
// never followed. Errors are ignored.
void write_marker(const WizardApp& app, std::string_view name);
// Any entry under the name counts.
bool marker_exists(const WizardApp& app, std::string_view name);

// [SECTION] The installation's state

struct WizardStatus {
  bool busy = false;    // installing: closing is refused, markers polled
  bool failed = false;  // "failed" is there, or the installer gave no answer in time
  friend bool operator==(const WizardStatus&, const WizardStatus&) = default;
};

// Reads the installer's markers: before "begin" nothing; afterwards "done"
// wins (and stays), then "failed", then the give-up time.
WizardStatus wizard_status(WizardApp& app, WizardClock::time_point now);

enum class WizardPage { options, progress, done, failed };
WizardPage wizard_page(const WizardApp& app, WizardStatus status);

// 1 copying, 2 the media module ("media"), 3 shortcuts ("links").
int install_stage(const WizardApp& app);

// "Установить": "shortcut" when the option is on, then "begin".
void begin_installation(WizardApp& app, WizardClock::time_point now);
// Ends the wizard from a page: "launch" when asked, then "closed", and the
// window closes.
void finish_wizard(WizardApp& app, WizardWindow& window, bool launch);

}  // namespace lumeko
